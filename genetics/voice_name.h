#pragma once
// Names as a voice can hold them. The name field of the voice block (positions 190-199,
// voice.h) lies inside a system-exclusive message, so each of its bytes is a 7-bit data byte;
// of those, a name uses the printable ASCII characters 0x20-0x7E (space to '~'). A byte of
// 0x80 or above there would damage the voice (CheckVoiceBlock), and a control character or
// DEL shows as nothing.
//
// ToPrintableName turns any text into such a name: every character that has a printable form
// takes it (ä -> a, é -> e, ß -> ss, Æ -> AE, Ł -> L, the typographic quotes and dashes ->
// ' " -), combining marks are dropped, control characters become spaces, and a character
// without a form ("日", "€") becomes '?' and is listed, so that a dialog can refuse it. The
// table covers the Latin letters of Latin-1, Latin Extended-A and Windows-1252; a caller with
// Unicode decomposition at hand (Qt's NFKD) decomposes first and hands the result on.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The characters a voice name is made of: 0x20-0x7E.
constexpr bool IsPrintableNameByte(unsigned char byte) {
    return byte >= 0x20 && byte <= 0x7E;
}

struct PrintableName {
    std::string text;                  // printable ASCII only (IsPrintableNameByte), uncut
    std::vector<std::string> refused;  // the characters without a printable form, as UTF-8,
                                       // each once, in the order of their first appearance
    bool changed = false;              // text differs from the input

    bool Ok() const { return refused.empty(); }
};

// The input is UTF-8. A byte that does not begin a well-formed UTF-8 sequence (an overlong
// form, a surrogate, a sequence cut short) is taken as one character of Windows-1252, which
// is Latin-1 with the typographic signs in 0x80-0x9F: names in older files and other editors'
// voices come that way. Nothing is cut to any length: callers keep what fits.
PrintableName ToPrintableName(std::string_view input);

// The printable form of one character (a Unicode code point): its ASCII replacement (empty for
// a combining mark, a soft hyphen or a zero-width character, which are dropped; a space for a
// control character), or nullptr when it has none. A printable ASCII character is itself.
const char* PrintableFormOf(char32_t character);
