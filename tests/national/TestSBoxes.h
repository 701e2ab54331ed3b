/*
 * Holds the named substitution tables used by the known-answer cases, along with byte helpers that
 * build their inputs and compare their outputs. sboxNamed finds a table by a linear scan over
 * kSBoxes. fromHex and toHex convert between hex text and bytes. byteRange makes counting or
 * constant byte runs.
 */
#pragma once

// Substitution tables of the known-answer cases, rows K1..K8.

#include "outside/gost/Gost28147.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace national_test {

// Pairs a lookup key with a table. The name views a string literal, so it stays valid for the
// whole run.
struct NamedSBox
{
    std::string_view name;
    gost::SBox sbox;
};

// Each entry gives its table as eight rows of sixteen values in aggregate braces. The five names
// are distinct; if one were repeated, sboxNamed would return the first match. Being inline, this
// is one array shared by every file that includes this header.
inline const NamedSBox kSBoxes[] = {
    {"dstu4145_default",
     {{{{10, 9, 13, 6, 14, 11, 4, 5, 15, 1, 3, 12, 7, 0, 8, 2},
        {8, 0, 12, 4, 9, 6, 7, 11, 2, 3, 1, 15, 5, 14, 10, 13},
        {15, 6, 5, 8, 14, 11, 10, 4, 12, 0, 3, 7, 2, 9, 1, 13},
        {3, 8, 13, 9, 6, 11, 15, 0, 2, 5, 12, 10, 4, 14, 1, 7},
        {15, 8, 14, 9, 7, 2, 0, 13, 12, 6, 1, 5, 11, 4, 3, 10},
        {2, 8, 9, 7, 5, 15, 0, 11, 12, 1, 13, 14, 10, 3, 6, 4},
        {3, 8, 11, 5, 6, 4, 14, 10, 2, 12, 1, 7, 9, 15, 13, 0},
        {1, 2, 3, 14, 6, 13, 11, 8, 15, 10, 12, 5, 7, 9, 0, 4}}}}},
    {"gostr3411_94_test",
     {{{{4, 10, 9, 2, 13, 8, 0, 14, 6, 11, 1, 12, 7, 15, 5, 3},
        {14, 11, 4, 12, 6, 13, 15, 10, 2, 3, 8, 1, 0, 7, 5, 9},
        {5, 8, 1, 13, 10, 3, 4, 2, 14, 15, 12, 7, 6, 0, 9, 11},
        {7, 13, 10, 1, 0, 8, 9, 15, 14, 4, 6, 12, 11, 2, 5, 3},
        {6, 12, 7, 1, 5, 15, 13, 8, 4, 10, 9, 14, 0, 3, 11, 2},
        {4, 11, 10, 0, 7, 2, 1, 13, 3, 6, 8, 5, 9, 12, 15, 14},
        {13, 11, 4, 1, 3, 15, 5, 9, 0, 10, 14, 7, 6, 8, 2, 12},
        {1, 15, 13, 0, 5, 7, 10, 4, 9, 2, 3, 14, 6, 11, 8, 12}}}}},
    {"gostr3411_94_cryptopro",
     {{{{10, 4, 5, 6, 8, 1, 3, 7, 13, 12, 14, 0, 9, 2, 11, 15},
        {5, 15, 4, 0, 2, 13, 11, 9, 1, 7, 6, 3, 12, 14, 10, 8},
        {7, 15, 12, 14, 9, 4, 1, 0, 3, 11, 5, 2, 6, 10, 8, 13},
        {4, 10, 7, 12, 0, 15, 2, 8, 14, 1, 6, 5, 13, 11, 9, 3},
        {7, 6, 4, 11, 9, 12, 2, 10, 1, 8, 0, 14, 15, 13, 3, 5},
        {7, 6, 2, 4, 13, 9, 15, 0, 10, 1, 5, 11, 8, 14, 12, 3},
        {13, 14, 4, 1, 7, 0, 5, 10, 3, 12, 8, 15, 6, 2, 9, 11},
        {1, 3, 10, 9, 5, 11, 4, 15, 8, 6, 7, 14, 13, 0, 2, 12}}}}},
    {"gost28147_cryptopro_a",
     {{{{9, 6, 3, 2, 8, 11, 1, 7, 10, 4, 14, 15, 12, 0, 13, 5},
        {3, 7, 14, 9, 8, 10, 15, 0, 5, 2, 6, 12, 11, 4, 13, 1},
        {14, 4, 6, 2, 11, 3, 13, 8, 12, 15, 5, 10, 0, 7, 1, 9},
        {14, 7, 10, 12, 13, 1, 3, 9, 0, 2, 11, 4, 15, 8, 5, 6},
        {11, 5, 1, 9, 8, 13, 15, 0, 14, 4, 2, 3, 12, 7, 10, 6},
        {3, 10, 13, 12, 1, 2, 0, 11, 7, 5, 9, 4, 8, 15, 14, 6},
        {1, 13, 2, 9, 7, 10, 6, 0, 8, 12, 4, 5, 15, 3, 11, 14},
        {11, 10, 15, 5, 0, 12, 14, 8, 6, 2, 3, 9, 1, 7, 13, 4}}}}},
    {"tc26_param_z",
     {{{{12, 4, 6, 2, 10, 5, 11, 9, 14, 8, 13, 7, 0, 3, 15, 1},
        {6, 8, 2, 3, 9, 10, 5, 12, 1, 14, 4, 7, 11, 13, 0, 15},
        {11, 3, 5, 8, 2, 15, 10, 13, 14, 1, 7, 4, 12, 9, 6, 0},
        {12, 8, 2, 1, 13, 4, 15, 6, 7, 0, 10, 5, 3, 14, 9, 11},
        {7, 15, 5, 10, 8, 1, 6, 13, 0, 9, 3, 14, 11, 4, 2, 12},
        {5, 13, 15, 6, 9, 2, 12, 10, 11, 7, 8, 1, 4, 3, 14, 0},
        {8, 14, 2, 5, 6, 9, 1, 12, 15, 4, 11, 0, 13, 10, 3, 7},
        {1, 7, 14, 13, 0, 5, 8, 3, 4, 15, 10, 6, 9, 12, 11, 2}}}}},
};

// Returns a reference into the static array, so callers may keep it. An unknown name throws
// std::invalid_argument whose message is that name.
inline const gost::SBox& sboxNamed(std::string_view name)
{
    for (const auto& s : kSBoxes) {
        if (s.name == name) {
            return s.sbox;
        }
    }
    // Copies the view into a std::string because the exception needs an owned, null-terminated
    // message.
    throw std::invalid_argument(std::string(name));
}

// Reads the text two characters at a time and accepts upper- or lower-case digits. Any other
// character throws invalid_argument("hex"). Empty text gives an empty vector. With an odd length
// the loop stops before the last character, so "a1F" yields only {0xA1}.
inline std::vector<uint8_t> fromHex(std::string_view hex)
{
    std::vector<uint8_t> out;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        throw std::invalid_argument("hex");
    };
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        // The first character is the high nibble: "3c" gives 3 << 4 | 12 = 0x3C.
        out.push_back(static_cast<uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    }
    return out;
}

// Writes two lower-case digits per byte, so 0xA7 becomes "a7". A length of zero gives an empty
// string, and data must hold length bytes.
inline std::string toHex(const uint8_t* data, std::size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < length; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

inline std::string toHex(const std::vector<uint8_t>& v)
{
    return toHex(v.data(), v.size());
}

// Makes count bytes. They either count up from first, wrapping modulo 256, or all equal first when
// constant is set. For example, byteRange(3, 254) gives {254, 255, 0}, and byteRange(2, 7, true)
// gives {7, 7}.
inline std::vector<uint8_t> byteRange(std::size_t count, uint8_t first = 0, bool constant = false)
{
    std::vector<uint8_t> v(count);
    for (std::size_t i = 0; i < count; ++i) {
        v[i] = constant ? first : static_cast<uint8_t>(first + i);
    }
    return v;
}

} // namespace national_test
