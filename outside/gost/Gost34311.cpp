#include "outside/gost/Gost34311.h"

#include "qax/Boundary.h"

#include <array>
#include <cstring>
#include <utility>

namespace gost {

namespace {

// C3 of the key generation, in memory order.
constexpr uint8_t kC3[32] = {0x00, 0xff, 0x00, 0xff, 0x00, 0xff, 0x00, 0xff, 0xff, 0x00, 0xff,
                             0x00, 0xff, 0x00, 0xff, 0x00, 0x00, 0xff, 0xff, 0x00, 0xff, 0x00,
                             0x00, 0xff, 0xff, 0x00, 0x00, 0x00, 0xff, 0xff, 0x00, 0xff};

using WordMasks = std::array<uint16_t, 16>;

// The shuffle psi is linear over the sixteen 16-bit words: word k of psi^n(Y) is the XOR of the words of Y
// whose bits are set in mask k. Composing the step's psi^61, psi^62 and psi^74 at compile time leaves straight
// XORs at run time.
constexpr WordMasks psiPower(int n)
{
    WordMasks m{};
    for (int k = 0; k < 16; ++k) {
        m[k] = static_cast<uint16_t>(1u << k);
    }
    for (int r = 0; r < n; ++r) {
        WordMasks next{};
        for (int k = 0; k < 15; ++k) {
            next[k] = m[k + 1];
        }
        next[15] = static_cast<uint16_t>(m[0] ^ m[1] ^ m[2] ^ m[3] ^ m[12] ^ m[15]);
        m = next;
    }
    return m;
}

constexpr WordMasks kPsi61 = psiPower(61);
constexpr WordMasks kPsi62 = psiPower(62);
constexpr WordMasks kPsi74 = psiPower(74);

template <std::size_t I, std::size_t... J>
inline uint16_t mixWord(const uint16_t* h, const uint16_t* m, const uint16_t* s, std::index_sequence<J...>) noexcept
{
    return static_cast<uint16_t>(((((kPsi61[I] >> J) & 1) ? h[J] : 0) ^ ...)
                                 ^ ((((kPsi62[I] >> J) & 1) ? m[J] : 0) ^ ...)
                                 ^ ((((kPsi74[I] >> J) & 1) ? s[J] : 0) ^ ...));
}

template <std::size_t... I>
inline void
mixAll(uint16_t* out, const uint16_t* h, const uint16_t* m, const uint16_t* s, std::index_sequence<I...>) noexcept
{
    ((out[I] = mixWord<I>(h, m, s, std::make_index_sequence<16>{})), ...);
}

// A(Y) = (y1 ^ y2) || y4 || y3 || y2 over 64-bit blocks, y1 the lowest.
inline void transformA(uint64_t* y) noexcept
{
    const uint64_t t = y[0] ^ y[1];
    y[0] = y[1];
    y[1] = y[2];
    y[2] = y[3];
    y[3] = t;
}

// P: byte i + 4k of the key is byte 8i + k of W.
inline void transformP(const uint64_t* w, uint32_t* key) noexcept
{
    uint8_t in[32];
    uint8_t out[32];
    std::memcpy(in, w, 32);
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 8; ++k) {
            out[i + 4 * k] = in[8 * i + k];
        }
    }
    std::memcpy(key, out, 32);
}

using qax::wipe;

} // namespace

Gost34311::Gost34311() noexcept
    : Gost34311(SBox::dstuDefault())
{}

Gost34311::Gost34311(const SBox& sbox, const uint8_t* start) noexcept
    : cipher_(sbox)
{
    reset(start);
}

Gost34311::~Gost34311()
{
    cipher_.wipeKey();
    wipe(buffer_, sizeof buffer_);
}

void Gost34311::setSBox(const SBox& sbox) noexcept
{
    cipher_.setSBox(sbox);
}

void Gost34311::reset(const uint8_t* start) noexcept
{
    if (start) {
        std::memcpy(h_, start, 32);
    } else {
        std::memset(h_, 0, 32);
    }
    std::memset(sigma_, 0, 32);
    std::memset(buffer_, 0, 32);
    bits_ = 0;
    buffered_ = 0;
}

void Gost34311::compress(const uint8_t* m) noexcept
{
    uint64_t u[4];
    uint64_t v[4];
    uint64_t w[4];
    uint64_t c3[4];
    uint32_t keys[4][8];
    std::memcpy(u, h_, 32);
    std::memcpy(v, m, 32);
    std::memcpy(c3, kC3, 32);
    for (int i = 0; i < 4; ++i) {
        w[i] = u[i] ^ v[i];
    }
    transformP(w, keys[0]);
    for (int j = 1; j < 4; ++j) {
        transformA(u);
        if (j == 2) {
            for (int i = 0; i < 4; ++i) {
                u[i] ^= c3[i];
            }
        }
        transformA(v);
        transformA(v);
        for (int i = 0; i < 4; ++i) {
            w[i] = u[i] ^ v[i];
        }
        transformP(w, keys[j]);
    }

    uint32_t n1[4];
    uint32_t n2[4];
    for (int i = 0; i < 4; ++i) {
        std::memcpy(&n1[i], h_ + 8 * i, 4);
        std::memcpy(&n2[i], h_ + 8 * i + 4, 4);
    }
    cipher_.encryptFourKeys(keys, n1, n2);
    uint8_t s[32];
    for (int i = 0; i < 4; ++i) {
        std::memcpy(s + 8 * i, &n1[i], 4);
        std::memcpy(s + 8 * i + 4, &n2[i], 4);
    }

    uint16_t hw[16];
    uint16_t mw[16];
    uint16_t sw[16];
    uint16_t out[16];
    std::memcpy(hw, h_, 32);
    std::memcpy(mw, m, 32);
    std::memcpy(sw, s, 32);
    mixAll(out, hw, mw, sw, std::make_index_sequence<16>{});
    std::memcpy(h_, out, 32);
    wipe(keys, sizeof keys);
}

void Gost34311::step(const uint8_t* block) noexcept
{
    // Sigma += M (mod 2^256, little-endian).
    unsigned carry = 0;
    for (int i = 0; i < 32; ++i) {
        const unsigned sum = sigma_[i] + block[i] + carry;
        sigma_[i] = static_cast<uint8_t>(sum);
        carry = sum >> 8;
    }
    compress(block);
}

void Gost34311::update(const uint8_t* data, std::size_t length) noexcept
{
    bits_ += static_cast<uint64_t>(length) * 8;
    if (buffered_ != 0) {
        const std::size_t take = std::min(length, 32 - buffered_);
        std::memcpy(buffer_ + buffered_, data, take);
        buffered_ += take;
        data += take;
        length -= take;
        if (buffered_ < 32) {
            return;
        }
        step(buffer_);
        buffered_ = 0;
    }
    for (; length >= 32; data += 32, length -= 32) {
        step(data);
    }
    if (length != 0) {
        std::memcpy(buffer_, data, length);
        buffered_ = length;
    }
}

void Gost34311::finish(uint8_t* out) noexcept
{
    if (buffered_ != 0) {
        std::memset(buffer_ + buffered_, 0, 32 - buffered_);
        step(buffer_);
        buffered_ = 0;
    }
    // The length and checksum blocks go through the compression alone.
    uint8_t length[32] = {};
    std::memcpy(length, &bits_, 8);
    compress(length);
    compress(sigma_);
    std::memcpy(out, h_, 32);
    wipe(buffer_, sizeof buffer_);
}

void Gost34311::hash(const SBox& sbox, const uint8_t* data, std::size_t length, uint8_t* out) noexcept
{
    Gost34311 h(sbox);
    h.update(data, length);
    h.finish(out);
}

} // namespace gost
