/*
 * Converts text between windows-1251, UTF-8 and UTF-16 by way of code points. Each conversion
 * decodes one code point at a time, using decodeUtf8, decodeUtf16, or cp1251ToCodePoint for a
 * single byte. It then encodes that code point again with appendUtf8, appendUtf16 or
 * codePointToCp1251. Malformed Unicode decodes to U+FFFD, which codePointToCp1251 does not find
 * and so writes as '?'. Only the 64 bytes 0x80..0xBF need the table; the rest of the code page is
 * computed.
 */
#include "platform/Text.h"

#include <array>

namespace platform {
namespace {

// Upper half of windows-1251 (0x80..0xBF); 0xC0..0xFF are U+0410..U+044F in order.
constexpr std::array<char16_t, 64> kUpper = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[pos], advancing pos; malformed input (overlong forms, surrogates, values
// past U+10FFFF, truncated sequences) consumes one byte and yields U+FFFD.
char32_t decodeUtf8(std::string_view text, std::size_t& pos)
{
    // Every caller loops while pos < text.size(), so the lead byte is in range.
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
        minimum = 0x10000;
    } else {
        // Continuation bytes 0x80..0xBF and leads from 0xF8 up start no sequence.
        ++pos;
        return kReplacement;
    }
    // Each fault consumes just one byte, so the next byte is read as a fresh lead. For example, E2
    // 82 41 gives U+FFFD, U+FFFD and then A.
    if (text.size() - pos < length) {
        ++pos;
        return kReplacement;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[pos + i]);
        if ((c & 0xC0) != 0x80) {
            ++pos;
            return kReplacement;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms fall below minimum, as C0 80 gives 0, which is below 0x80. Leads F5..F7
    // decode past 0x10FFFF, and ED A0 80 yields the surrogate 0xD800.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return kReplacement;
    }
    pos += length;
    return cp;
}

void appendUtf8(std::string& out, char32_t cp)
{
    // Handles code points up to U+10FFFF, which covers everything the decoders yield.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void appendUtf16(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        // For example, U+1F600 leaves 0xF600, which splits into 0x3D and 0x200 and gives the pair
        // D83D DE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

// Decodes one code point of UTF-16 at text[pos]; a lone surrogate yields U+FFFD.
char32_t decodeUtf16(std::u16string_view text, std::size_t& pos)
{
    const char16_t unit = text[pos++];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        // A high surrogate without a following low one consumes only itself, so the next unit is
        // decoded on its own.
        if (pos < text.size() && text[pos] >= 0xDC00 && text[pos] <= 0xDFFF) {
            const char16_t low = text[pos++];
            return 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{low} - 0xDC00);
        }
        return kReplacement;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        return kReplacement;
    }
    return unit;
}

} // namespace

char32_t cp1251ToCodePoint(unsigned char byte)
{
    if (byte < 0x80) {
        return byte;
    }
    if (byte >= 0xC0) {
        // Bytes 0xC0..0xFF run in order, so 0xC0 is U+0410 and 0xFF is U+044F.
        return 0x0410 + (byte - 0xC0);
    }
    return kUpper[byte - 0x80];
}

char codePointToCp1251(char32_t codePoint)
{
    if (codePoint < 0x80) {
        return static_cast<char>(codePoint);
    }
    if (codePoint >= 0x0410 && codePoint <= 0x044F) {
        return static_cast<char>(0xC0 + (codePoint - 0x0410));
    }
    // A linear search of the 64 table entries, where the first match gives the byte.
    for (std::size_t i = 0; i < kUpper.size(); ++i) {
        if (kUpper[i] == codePoint) {
            return static_cast<char>(0x80 + i);
        }
    }
    return '?';
}

std::string cp1251ToUtf8(std::string_view text)
{
    std::string out;
    // The reserve is a hint only: Cyrillic letters take two bytes each, but code points at U+0800
    // and above take three, so the string may still grow.
    out.reserve(text.size() * 2);
    for (const char c : text) {
        appendUtf8(out, cp1251ToCodePoint(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string utf8ToCp1251(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        out += codePointToCp1251(decodeUtf8(text, pos));
    }
    return out;
}

std::u16string cp1251ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Every code point from cp1251ToCodePoint is below U+10000, because the table holds
        // char16_t and the letter range ends at U+044F. One unit per byte therefore suffices.
        out += static_cast<char16_t>(cp1251ToCodePoint(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string utf16ToCp1251(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        out += codePointToCp1251(decodeUtf16(text, pos));
    }
    return out;
}

std::u16string utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    // No code point takes more UTF-16 units than it had UTF-8 bytes: a four-byte sequence gives
    // two units and a malformed byte gives one. This reserve is therefore never exceeded.
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        appendUtf16(out, decodeUtf8(text, pos));
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    // A unit can need up to three UTF-8 bytes, so the string may grow past this reserve.
    out.reserve(text.size() * 2);
    std::size_t pos = 0;
    while (pos < text.size()) {
        appendUtf8(out, decodeUtf16(text, pos));
    }
    return out;
}

bool isValidUtf8(std::string_view text)
{
    // Empty text counts as valid.
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t before = pos;
        const char32_t cp = decodeUtf8(text, pos);
        // A genuine U+FFFD takes three bytes; the replacement for a fault takes one.
        if (cp == kReplacement && pos - before == 1) {
            return false;
        }
    }
    return true;
}

} // namespace platform
