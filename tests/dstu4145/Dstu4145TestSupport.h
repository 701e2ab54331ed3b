// Helpers shared by the DSTU 4145 tests: hex forms and the known-answer files.
#pragma once

#include "outside/dstu4145/Dstu4145.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace dstu4145::test {

// Reads two digits at a time; a trailing odd digit is dropped and std::stoul throws on a pair that
// is not hex.
inline std::vector<std::uint8_t> fromHex(const std::string& hex)
{
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Lowercase, two digits per byte, high nibble first.
inline std::string toHex(const std::uint8_t* p, std::size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

template <class C> std::string toHex(const C& c)
{
    return toHex(c.data(), c.size());
}

// A big-endian hex number as little-endian bytes of the given width.
inline Bytes leFromNumber(std::string hex)
{
    // An odd length gets a leading zero so digits pair from the low end: "abc" becomes {0x0a,
    // 0xbc}.
    if (hex.size() % 2 != 0) {
        hex = "0" + hex;
    }
    const auto be = fromHex(hex);
    Bytes out{};
    // Reverses into little-endian order; bytes beyond the width of Bytes, the most significant
    // ones, are dropped and unused high bytes stay zero.
    for (std::size_t i = 0; i < be.size() && i < out.size(); ++i) {
        out[i] = be[be.size() - 1 - i];
    }
    return out;
}

inline std::vector<std::uint8_t> leFromNumber(const std::string& hex, std::size_t width)
{
    const Bytes b = leFromNumber(hex);
    // Keeps the lowest width bytes; width must not exceed the size of Bytes.
    return std::vector<std::uint8_t>(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(width));
}

inline Point pointFromNumbers(const std::string& x, const std::string& y)
{
    Point p;
    p.infinity = false;
    p.x = leFromNumber(x);
    p.y = leFromNumber(y);
    return p;
}

inline std::string str(const QJsonValue& v)
{
    return v.toString().toStdString();
}

inline QJsonObject loadVectors(const char* name)
{
    // The file sits under QAX_SHARED_DIR/vectors; a missing file gives an empty object, which
    // callers test with isEmpty.
    QFile f(QString::fromUtf8(QAX_SHARED_DIR) + "/vectors/" + QString::fromUtf8(name));
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Deterministic bytes for the random source (splitmix64).
class TestRandom
{
public:
    explicit TestRandom(std::uint64_t seed)
        : state_(seed)
    {}

    // Each call advances the state by a fixed increment and mixes it, so a seed fixes the whole
    // sequence.
    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    RandomSource source()
    {
        // The function captures this, so the TestRandom must outlive it; each byte is the low byte
        // of a fresh next() and it always reports success.
        return [this](std::span<std::uint8_t> out) {
            for (auto& b : out) {
                b = static_cast<std::uint8_t>(next());
            }
            return true;
        };
    }

private:
    std::uint64_t state_;
};

} // namespace dstu4145::test
