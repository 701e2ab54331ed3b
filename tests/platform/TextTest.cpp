/*
 * Tests the conversions in platform/Text between CP1251, UTF-8 and UTF-16. A table of text pairs
 * must round-trip both ways and through UTF-16. Unmappable or malformed input must become '?'.
 * Every byte must agree with iconv, and UTF-16 surrogate pairs and isValidUtf8 are checked.
 */
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <iconv.h>

namespace {

using namespace platform;

TEST(Cp1251, RoundTripTable)
{
    // Each pair is a CP1251 byte string and the same text in UTF-8; an embedded NUL is built with
    // an explicit length of 3 so it is not cut.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"plain ASCII 123", "plain ASCII 123"},
        {"\xCF\xF0\xE8\xE2\xB3\xF2", "Привіт"},
        {"\xA5\xB4\xAA\xBA\xAF\xBF\xB2\xB3", "ҐґЄєЇїІі"},
        {"\xA8\xB8\xB9", "Ёё№"},
        {"\x88\x96\x97\xAB\xBB", "€–—«»"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& [narrow, utf8] : cases) {
        SCOPED_TRACE(utf8);
        EXPECT_EQ(cp1251ToUtf8(narrow), utf8);
        EXPECT_EQ(utf8ToCp1251(utf8), narrow);
        // Both forms also pass through UTF-16 and back, so each converter is checked against its
        // inverse.
        EXPECT_EQ(utf16ToCp1251(cp1251ToUtf16(narrow)), narrow);
        EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(utf8)), utf8);
    }
}

TEST(Cp1251, CharactersOutsideTheCodePageBecomeQuestionMarks)
{
    const std::pair<std::string, std::string> cases[] = {
        {"漢字", "??"},
        {"Ω≈", "??"},
        {"ж😀ж", "\xE6?\xE6"},    // one character outside the BMP is one '?'
        {"\xFF\xC0z", "??z"},    // malformed UTF-8
        {"\xED\xA0\x80", "???"}, // an encoded surrogate is malformed
        {"\xC0\xAF", "??"},      // overlong form
    };
    for (const auto& [utf8, narrow] : cases) {
        SCOPED_TRACE(narrow);
        EXPECT_EQ(utf8ToCp1251(utf8), narrow);
    }
    // A lone high surrogate becomes one '?', and the 'a' after it is kept.
    EXPECT_EQ(utf16ToCp1251(std::u16string(1, char16_t(0xD800)) + u"a"), "?a");
    // A lone low surrogate becomes a three-byte replacement sequence, the same one isValidUtf8
    // accepts below.
    EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}

// Every assigned byte agrees with the C library's converter, and comes back unchanged.
TEST(Cp1251, AgreesWithIconvForEveryByte)
{
    iconv_t cd = ::iconv_open("UTF-8", "CP1251");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    // Byte 0 is left out; the table test covers an embedded NUL.
    for (int b = 1; b < 256; ++b) {
        const std::string narrow(1, static_cast<char>(b));
        // The round trip is checked for every byte, the unassigned one included, before the
        // comparison with iconv.
        EXPECT_EQ(utf8ToCp1251(cp1251ToUtf8(narrow)), narrow) << b;
        if (b == 0x98) {
            continue; // unassigned in the code page
        }
        char in[1] = {static_cast<char>(b)};
        char out[8] = {};
        char* inp = in;
        char* outp = out;
        std::size_t inLeft = 1;
        std::size_t outLeft = sizeof out;
        ASSERT_NE(::iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<std::size_t>(-1)) << b;
        // iconv counts outLeft down, so sizeof out minus outLeft is the number of UTF-8 bytes it
        // wrote.
        EXPECT_EQ(cp1251ToUtf8(narrow), std::string(out, sizeof out - outLeft)) << b;
    }
    ::iconv_close(cd);
}

TEST(Utf, SupplementaryCharactersSurviveUtf16)
{
    const std::string text = "a😀б";
    const std::u16string wide = utf8ToUtf16(text);
    // Four UTF-16 units: one for 'a', one for the Cyrillic letter, and two for the emoji as a
    // surrogate pair.
    EXPECT_EQ(wide.size(), 4u);
    EXPECT_EQ(utf16ToUtf8(wide), text);
    EXPECT_TRUE(isValidUtf8(text));
    EXPECT_TRUE(isValidUtf8("\xEF\xBF\xBD"));
    EXPECT_FALSE(isValidUtf8("\xE6"));
    EXPECT_FALSE(isValidUtf8("a\x80"));
}

} // namespace
