#pragma once
// File names as the system has them: bytes, which need not be valid UTF-8. A byte that is not
// part of a valid UTF-8 sequence is held in a QString as a lone low surrogate, U+DC80 to
// U+DCFF (no valid UTF-8 text decodes to one), so that the name comes back byte for byte.
// QFile::decodeName would turn such a byte into U+FFFD, and the file could not be found again.

#include <QByteArray>
#include <QString>

// The name of the bytes `name`, every byte that is not valid UTF-8 kept as above.
inline QString PathFromBytes(const QByteArray& name) {
    QString path;
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.constData());
    const qsizetype size = name.size();
    qsizetype at = 0;
    while (at < size) {
        const unsigned char lead = bytes[at];
        int length = lead < 0x80                    ? 1
                     : lead >= 0xC2 && lead <= 0xDF ? 2
                     : (lead & 0xF0) == 0xE0        ? 3
                     : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                    : 0;
        bool valid = length > 0 && at + length <= size;
        for (int i = 1; valid && i < length; ++i)
            valid = (bytes[at + i] & 0xC0) == 0x80;
        if (valid && length == 3) {  // no overlong form, no surrogate
            valid =
                !(lead == 0xE0 && bytes[at + 1] < 0xA0) && !(lead == 0xED && bytes[at + 1] >= 0xA0);
        } else if (valid && length == 4) {  // no overlong form, nothing beyond U+10FFFF
            valid =
                !(lead == 0xF0 && bytes[at + 1] < 0x90) && !(lead == 0xF4 && bytes[at + 1] >= 0x90);
        }
        if (valid) {
            path += QString::fromUtf8(name.constData() + at, length);
            at += length;
        } else {
            path += QChar(char16_t(0xDC00 + bytes[at]));
            ++at;
        }
    }
    return path;
}

// The bytes of `path`: its text as UTF-8, a lone U+DC80 to U+DCFF as the byte it stands for.
inline QByteArray PathBytes(const QString& path) {
    QByteArray bytes;
    qsizetype start = 0;  // of the text not yet taken
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path[i].unicode();
        const bool afterHigh = i > 0 && path[i - 1].isHighSurrogate();
        if (c >= 0xDC80 && c <= 0xDCFF && !afterHigh) {
            bytes += path.mid(start, i - start).toUtf8();
            bytes += char(c - 0xDC00);
            start = i + 1;
        }
    }
    bytes += path.mid(start).toUtf8();
    return bytes;
}
