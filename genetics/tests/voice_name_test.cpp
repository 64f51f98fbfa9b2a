/*
 * Tests that names in UTF-8, Latin-1 or Windows-1252 become printable ASCII before they reach a
 * voice. The first three tests look at the conversion alone: known inputs, the per-character
 * table, then two-byte sequences in bulk. The others follow a name into an OChromosome through
 * SetName, through SetData, and by a direct PutVoiceName that converts nothing. They read the
 * result from positions 190-199 of the voice block, and where the name came from text they also
 * check that the block is still well formed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "genetics/chromosome.h"
#include "genetics/voice_name.h"

namespace {

using Strings = std::vector<std::string>;

// Makes stray bytes visible in failure output: 0xE4 shows as \xE4, while printable text stays as
// it is.
std::string Printable(const std::string& text) {
    std::string shown;
    // The unsigned type matters: a signed char of 0xE4 would widen to a negative int and print as
    // FFFFFFE4.
    for (const unsigned char c : text) {
        if (IsPrintableNameByte(c)) {
            shown += static_cast<char>(c);
        } else {
            // An escape takes four characters and a NUL, so it fits.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        }
    }
    return shown;
}

TEST(VoiceName, ConvertsToPrintableAscii) {
    struct Case {
        const char* what;
        std::string input;
        std::string text;
        Strings refused;
    };
    // clang-format off
    const Case cases[] = {
        {"printable ASCII stays",       "Warm Bell ~{}|",             "Warm Bell ~{}|",   {}},
        {"empty",                       "",                           "",                 {}},
        {"the user's name, UTF-8",      "Gl\xC3\xA4ss",               "Glass",            {}},
        {"the same name, Latin-1",      "Gl\xE4ss",                   "Glass",            {}},
        {"German",                      "Stra\xC3\x9F" "e \xC3\x96l",  "Strasse Ol",       {}},
        {"capital sharp s",             "\xE1\xBA\x9E",               "SS",               {}},
        {"French",                      "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e", "Creme brulee", {}},
        {"Danish and Norwegian",        "\xC3\x86r\xC3\xB8 \xC3\x85",  "AEro A",           {}},
        {"Polish",                      "\xC5\x81\xC3\xB3" "d\xC5\xBA", "Lodz",            {}},
        {"Czech",                       "\xC5\x98" "e\xC5\xA1\xC3\xAD", "Resi",            {}},
        {"ligature oe, Icelandic thorn", "\xC5\x93uvre \xC3\x9E" "or", "oeuvre THor",      {}},
        {"Romanian comma below",        "\xC8\x98" "ase",             "Sase",             {}},
        {"decomposed: a and a combining diaeresis", "Gla\xCC\x88ss",  "Glass",            {}},
        {"typographic quotes and dashes",
         "\xE2\x80\x9CPad\xE2\x80\x9D \xE2\x80\x93 it\xE2\x80\x99s",   "\"Pad\" - it's",   {}},
        {"ellipsis, no-break space",    "Pad\xE2\x80\xA6\xC2\xA0" "2", "Pad... 2",         {}},
        {"soft hyphen and zero-width space drop", "Bra\xC2\xADss\xE2\x80\x8B", "Brass",   {}},
        {"control characters become spaces", "A\tB\x01" "C\x7F",      "A B C ",           {}},
        {"Windows-1252 quotes, dash",   "\x93Pad\x94 \x96 1",          "\"Pad\" - 1",      {}},
        {"Windows-1252 letters",        "\x8A" "koda \x9C",            "Skoda oe",         {}},
        {"an overlong form is two bytes", "\xC0\xAF",                  "A-",               {}},
        {"a cut-off sequence is bytes", "ab\xC3",                      "abA",              {}},
        {"no form: CJK",                "\xE6\x97\xA5\xE6\x9C\xAC Pad", "?? Pad",
         {"\xE6\x97\xA5", "\xE6\x9C\xAC"}},
        {"no form: listed once",        "\xE2\x82\xAC" "1 \xE2\x82\xAC" "2", "?1 ?2",     {"\xE2\x82\xAC"}},
        {"no form: a four-byte character", "\xF0\x9F\x8E\xB9", "?",                 {"\xF0\x9F\x8E\xB9"}},
        {"no form: Greek",              "\xCE\xB1" "lpha",            "?lpha",            {"\xCE\xB1"}},
        {"no form: Windows-1252 euro",  "\x80" "5",                    "?5",               {"\xE2\x82\xAC"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PrintableName name = ToPrintableName(c.input);
        EXPECT_EQ(Printable(name.text), Printable(c.text));
        // A refused character is listed once and as UTF-8, whatever encoding it came in: the
        // single Windows-1252 byte 0x80 is expected back as E2 82 AC.
        EXPECT_EQ(name.refused, c.refused);
        EXPECT_EQ(name.Ok(), c.refused.empty());
        // Changed and refused are separate results: turning an umlaut into a plain letter changes
        // the name, yet it stays Ok.
        EXPECT_EQ(name.changed, c.input != c.text);
        for (const unsigned char byte : name.text)
            EXPECT_TRUE(IsPrintableNameByte(byte)) << int(byte);
    }
}

TEST(VoiceName, EveryCharacterOfTheTablesIsPrintable) {
    // Covers code points up to 0xFFFF. A null form means the character has none and is skipped; an
    // empty form would pass, since it adds no bytes.
    for (char32_t c = 0; c < 0x10000; ++c) {
        const char* form = PrintableFormOf(c);
        if (form == nullptr)
            continue;
        for (const char* p = form; *p != '\0'; ++p)
            ASSERT_TRUE(IsPrintableNameByte(static_cast<unsigned char>(*p)))
                << std::hex << std::uint32_t(c);
    }
    // Printable ASCII must map to itself, or a name that is already fine would be altered.
    for (char32_t c = 0x20; c < 0x7F; ++c)
        EXPECT_EQ(std::string(PrintableFormOf(c)), std::string(1, static_cast<char>(c)));
    // The accented letters of Latin-1 and Latin Extended-A must each have a form, so that none of
    // them ends up as a question mark.
    for (char32_t c = 0x00C0; c <= 0x017F; ++c) {
        if (c != 0x00D7 && c != 0x00F7) {  // × and ÷ are signs
            EXPECT_NE(PrintableFormOf(c), nullptr) << std::hex << std::uint32_t(c);
        }
    }
}

TEST(VoiceName, EveryByteSequenceComesOutPrintable) {
    // Every byte alone, and every pair: whatever the input, nothing else comes out.
    for (int a = 0; a < 256; ++a) {
        // A first byte below 0x80 is a whole character in UTF-8, so seven second bytes (0, 37, ...
        // 222) are enough there. From 0x80 up, all 256 are tried.
        for (int b = 0; b < 256; b += (a < 0x80 ? 37 : 1)) {
            // The braces make a string of exactly two bytes, so a zero byte is kept as input and
            // does not end the text.
            const std::string input{static_cast<char>(a), static_cast<char>(b)};
            for (const unsigned char byte : ToPrintableName(input).text)
                ASSERT_TRUE(IsPrintableNameByte(byte)) << a << " " << b;
        }
    }
}

TEST(VoiceName, SetNameStoresThePrintableForm) {
    struct Case {
        std::string text, name, field;
    };
    // Each row gives the input, the full name of up to thirty characters, and the ten that fit the
    // voice: "Grosse Orgel" has twelve, so its field ends at "Grosse Org".
    const Case cases[] = {
        {"Gl\xC3\xA4ss", "Glass", "Glass     "},
        {"Gl\xE4ss", "Glass", "Glass     "},
        {"Gro\xC3\x9F"
         "e Orgel",
         "Grosse Orgel", "Grosse Org"},
        // ß takes two characters: the name is cut at thirty after the conversion.
        {std::string(29, 'x') + "\xC3\x9F", std::string(29, 'x') + "s", std::string(10, 'x')},
        {"\xE6\x97\xA5 Bell", "? Bell", "? Bell    "},
        {"Tab\tbed", "Tab bed", "Tab bed   "},
    };
    for (const Case& c : cases) {
        OChromosome individual;
        individual.SetName(c.text.c_str());
        EXPECT_EQ(std::string(individual.name), c.name);
        // The field has no terminator, so it is read by its length.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(individual.data.data() + 190), 10),
                  c.field);
        EXPECT_TRUE(CheckVoiceBlock(individual.data.data(), individual.data.size()).Ok());
    }
}

TEST(VoiceName, SetDataNamesAfterThePrintableFormOfTheField) {
    OChromosome source;
    std::uint8_t* field = source.data.data() + 190;
    // The control bytes 0x01, 0x7F and 0x1F are below 0x80 and so legal in a dump, but they are
    // not printable and must come out as spaces.
    const std::uint8_t bytes[10] = {'A', 0x01, 'B', 0x7F, 'C', ' ', ' ', ' ', 0x1F, ' '};
    std::copy(std::begin(bytes), std::end(bytes), field);
    OChromosome individual;
    individual.SetData(source.data.data());
    EXPECT_STREQ(individual.name, "A B C     ");
    // The field inside the copied block must be rewritten too, so that name and voice agree.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(individual.data.data() + 190), 10),
              "A B C     ");
}

TEST(VoiceName, PutVoiceNameNeverWritesWhatAVoiceCannotHold) {
    OChromosome individual;
    // This skips the conversion of SetName, so 0xE4 becomes a question mark here and not the
    // letter a.
    PutVoiceName(individual.data.data(), "Gl\xE4ss");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(individual.data.data() + 190), 10),
              "Gl?ss     ");
    EXPECT_TRUE(CheckVoiceBlock(individual.data.data(), individual.data.size()).Ok());
}

}  // namespace
