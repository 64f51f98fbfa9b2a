#pragma once
// Long paths shortened for message boxes and menus: the middle goes, so that the start of the
// path and the file name stay readable and a box never grows past the screen.

#include <QChar>
#include <QString>

inline constexpr int BoxPathCharacters = 80;   // in a message box
inline constexpr int MenuPathCharacters = 80;  // in a menu entry

// `path` as it stands when it has at most `characters` characters, else its start and its end
// with "…" between them, `characters` in all.
inline QString ElidedPath(const QString& path, int characters = BoxPathCharacters) {
    if (path.size() <= characters)
        return path;
    const int head = (characters - 1) / 2;
    return path.left(head) + QChar(0x2026) + path.right(characters - 1 - head);
}
