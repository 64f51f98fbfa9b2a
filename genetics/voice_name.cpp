#include "genetics/voice_name.h"

#include <algorithm>
#include <cstdint>

namespace {

// Each printable ASCII character as a string of its own, for PrintableFormOf.
struct AsciiStrings {
    char text[0x7F - 0x20][2] = {};
    constexpr AsciiStrings() {
        for (int c = 0x20; c < 0x7F; ++c)
            text[c - 0x20][0] = static_cast<char>(c);
    }
};
constexpr AsciiStrings Ascii;

// clang-format off
// U+00A0-U+00FF (Latin-1): the signs and letters. nullptr: no printable form.
constexpr const char* Latin1[0x60] = {
    // A0-AF: NBSP ¡ ¢ £ ¤ ¥ ¦ § ¨ © ª « ¬ SHY ® ¯
    " ",  "!",   nullptr, nullptr, nullptr, nullptr, "|",   nullptr,
    "\"", "(C)", "a",     "<<",    nullptr, "",      "(R)", "-",
    // B0-BF: ° ± ² ³ ´ µ ¶ · ¸ ¹ º » ¼ ½ ¾ ¿
    nullptr, "+-", "2",   "3",   "'",   "u",   nullptr, ".",
    ",",     "1",  "o",   ">>",  "1/4", "1/2", "3/4",   "?",
    // C0-CF: À Á Â Ã Ä Å Æ Ç È É Ê Ë Ì Í Î Ï
    "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I",  "I",
    // D0-DF: Ð Ñ Ò Ó Ô Õ Ö × Ø Ù Ú Û Ü Ý Þ ß
    "D", "N", "O", "O", "O", "O", "O",  "x", "O", "U", "U", "U", "U", "Y", "TH", "ss",
    // E0-EF: à á â ã ä å æ ç è é ê ë ì í î ï
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",
    // F0-FF: ð ñ ò ó ô õ ö ÷ ø ù ú û ü ý þ ÿ
    "d", "n", "o", "o", "o", "o", "o",  "/", "o", "u", "u", "u", "u", "y", "th", "y",
};

// U+0100-U+017F (Latin Extended-A): every letter has a form.
constexpr const char* LatinExtendedA[0x80] = {
    // 0100: Ā ā Ă ă Ą ą Ć ć Ĉ ĉ Ċ ċ Č č Ď ď
    "A", "a", "A", "a", "A", "a", "C",  "c",  "C", "c", "C",  "c", "C", "c", "D", "d",
    // 0110: Đ đ Ē ē Ĕ ĕ Ė ė Ę ę Ě ě Ĝ ĝ Ğ ğ
    "D", "d", "E", "e", "E", "e", "E",  "e",  "E", "e", "E",  "e", "G", "g", "G", "g",
    // 0120: Ġ ġ Ģ ģ Ĥ ĥ Ħ ħ Ĩ ĩ Ī ī Ĭ ĭ Į į
    "G", "g", "G", "g", "H", "h", "H",  "h",  "I", "i", "I",  "i", "I", "i", "I", "i",
    // 0130: İ ı Ĳ ĳ Ĵ ĵ Ķ ķ ĸ Ĺ ĺ Ļ ļ Ľ ľ Ŀ
    "I", "i", "IJ", "ij", "J", "j", "K", "k",  "k", "L", "l",  "L", "l", "L", "l", "L",
    // 0140: ŀ Ł ł Ń ń Ņ ņ Ň ň ŉ Ŋ ŋ Ō ō Ŏ ŏ
    "l", "L", "l", "N", "n", "N", "n",  "N",  "n", "'n", "N", "n", "O", "o", "O", "o",
    // 0150: Ő ő Œ œ Ŕ ŕ Ŗ ŗ Ř ř Ś ś Ŝ ŝ Ş ş
    "O", "o", "OE", "oe", "R", "r", "R", "r", "R", "r", "S",  "s", "S", "s", "S", "s",
    // 0160: Š š Ţ ţ Ť ť Ŧ ŧ Ũ ũ Ū ū Ŭ ŭ Ů ů
    "S", "s", "T", "t", "T", "t", "T",  "t",  "U", "u", "U",  "u", "U", "u", "U", "u",
    // 0170: Ű ű Ų ų Ŵ ŵ Ŷ ŷ Ÿ Ź ź Ż ż Ž ž ſ
    "U", "u", "U", "u", "W", "w", "Y",  "y",  "Y", "Z", "z",  "Z", "z", "Z", "z", "s",
};

// Single characters elsewhere: the Windows-1252 signs, spaces, quotes and dashes, and the
// Latin letters that Unicode decomposition leaves whole.
struct Form {
    char32_t character;
    const char* form;
};
constexpr Form Others[] = {
    {0x0192, "f"},  {0x0218, "S"},  {0x0219, "s"},  {0x021A, "T"},   {0x021B, "t"},   // ƒ Ș ș Ț ț
    {0x02C6, "^"},  {0x02DC, "~"},  {0x1E9E, "SS"},                                    // ˆ ˜ ẞ
    {0x2002, " "},  {0x2003, " "},  {0x2009, " "},  {0x200A, " "},   {0x202F, " "},   // spaces
    {0x200B, ""},   {0xFEFF, ""},                                                      // zero width
    {0x2010, "-"},  {0x2011, "-"},  {0x2012, "-"},  {0x2013, "-"},   {0x2014, "-"},   // dashes
    {0x2015, "-"},  {0x2212, "-"},
    {0x2018, "'"},  {0x2019, "'"},  {0x201A, "'"},  {0x201B, "'"},   {0x2032, "'"},   // quotes
    {0x201C, "\""}, {0x201D, "\""}, {0x201E, "\""}, {0x201F, "\""},  {0x2033, "\""},
    {0x2039, "<"},  {0x203A, ">"},
    {0x2022, "*"},  {0x2026, "..."}, {0x2044, "/"}, {0x2122, "TM"},                    // • … ⁄ ™
};

// Windows-1252's characters for the bytes 0x80-0x9F (0: undefined there, a control character).
constexpr char32_t Windows1252[0x20] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};
// clang-format on

bool IsCombiningMark(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
           (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
           (c >= 0xFE20 && c <= 0xFE2F);
}

bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// One character from `input` at `at`, which moves past it: a well-formed UTF-8 sequence, else
// the byte there as Windows-1252.
char32_t NextCharacter(std::string_view input, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(input[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    char32_t c = 0, smallest = 0;
    if (lead < 0x80) {
        ++at;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, c = lead & 0x1F, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, c = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, c = lead & 0x07, smallest = 0x10000;
    }
    bool wellFormed = length != 0 && at + length <= input.size();
    for (std::size_t i = 1; wellFormed && i < length; ++i) {
        wellFormed = (byte(at + i) & 0xC0) == 0x80;
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    wellFormed = wellFormed && c >= smallest && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    if (wellFormed) {
        at += length;
        return c;
    }
    ++at;
    if (lead <= 0x9F)
        return Windows1252[lead - 0x80] != 0 ? Windows1252[lead - 0x80] : lead;
    return lead;  // Latin-1
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

const char* PrintableFormOf(char32_t c) {
    if (c >= 0x20 && c < 0x7F)
        return Ascii.text[c - 0x20];
    if (IsControl(c))
        return " ";
    if (IsCombiningMark(c))
        return "";
    if (c >= 0xA0 && c <= 0xFF)
        return Latin1[c - 0xA0];
    if (c >= 0x100 && c <= 0x17F)
        return LatinExtendedA[c - 0x100];
    for (const Form& other : Others) {
        if (other.character == c)
            return other.form;
    }
    return nullptr;
}

PrintableName ToPrintableName(std::string_view input) {
    PrintableName name;
    name.text.reserve(input.size());
    for (std::size_t at = 0; at < input.size();) {
        const std::size_t from = at;
        const char32_t c = NextCharacter(input, at);
        const char* form = PrintableFormOf(c);
        if (form == nullptr) {
            std::string character;
            AppendUtf8(character, c);
            if (std::find(name.refused.begin(), name.refused.end(), character) ==
                name.refused.end())
                name.refused.push_back(character);
            form = "?";
        }
        const std::string_view original = input.substr(from, at - from);
        name.changed = name.changed || original != form;
        name.text += form;
    }
    return name;
}
