#include "outside/gost/Gost34311.h"

#include "qax/Boundary.h"

#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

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

// P: byte i + 4k of the key is byte 8i + k of W, a transpose of the four words' bytes: interleaving bytes of
// W0 with W1 and of W2 with W3, then 16-bit pairs of the two, lines them up.
inline void transformP(const uint64_t* w, uint32_t* key) noexcept
{
#if defined(__x86_64__)
    const __m128i w01 = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(w[0])),
                                          _mm_cvtsi64_si128(static_cast<long long>(w[1])));
    const __m128i w23 = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(w[2])),
                                          _mm_cvtsi64_si128(static_cast<long long>(w[3])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(key), _mm_unpacklo_epi16(w01, w23));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(key + 4), _mm_unpackhi_epi16(w01, w23));
#else
    for (int k = 0; k < 8; ++k) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v |= static_cast<uint32_t>((w[i] >> (8 * k)) & 0xff) << (8 * i);
        }
        key[k] = v;
    }
#endif
}

} // namespace

Gost34311::Gost34311() noexcept
    : Gost34311(SBox::dstuDefault())
{}

Gost34311::Gost34311(const SBox& sbox, const uint8_t* start) noexcept
    : cipher_(sbox)
{
    reset(start);
}

Gost34311::Gost34311(const Gost28147& cipher) noexcept
    : cipher_(cipher)
{
    reset(nullptr);
}

Gost34311::~Gost34311()
{
    cipher_.wipeKey();
    qax::wipe(buffer_, sizeof buffer_);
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

void Gost34311::compress(const uint8_t* m, uint32_t (*keys)[8]) noexcept
{
    uint64_t u[4];
    uint64_t v[4];
    uint64_t w[4];
    uint64_t c3[4];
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
}

void Gost34311::step(const uint8_t* block, uint32_t (*keys)[8]) noexcept
{
    // Sigma += M (mod 2^256), with carries between 64-bit words.
    unsigned long long carry = 0;
    for (int i = 0; i < 4; ++i) {
        uint64_t word;
        std::memcpy(&word, block + 8 * i, 8);
        unsigned long long sum;
        const unsigned long long c1 = __builtin_uaddll_overflow(sigma_[i], word, &sum);
        const unsigned long long c2 = __builtin_uaddll_overflow(sum, carry, &sum);
        sigma_[i] = sum;
        carry = c1 | c2;
    }
    compress(block, keys);
}

void Gost34311::update(const uint8_t* data, std::size_t length) noexcept
{
    bits_ += static_cast<uint64_t>(length) * 8;
    uint32_t keys[4][8];
    const qax::WipeOnExit wipeKeys(keys);
    if (buffered_ != 0) {
        const std::size_t take = std::min(length, 32 - buffered_);
        std::memcpy(buffer_ + buffered_, data, take);
        buffered_ += take;
        data += take;
        length -= take;
        if (buffered_ < 32) {
            return;
        }
        step(buffer_, keys);
        buffered_ = 0;
    }
    for (; length >= 32; data += 32, length -= 32) {
        step(data, keys);
    }
    if (length != 0) {
        std::memcpy(buffer_, data, length);
        buffered_ = length;
    }
}

void Gost34311::finish(uint8_t* out) noexcept
{
    uint32_t keys[4][8];
    const qax::WipeOnExit wipeKeys(keys);
    if (buffered_ != 0) {
        std::memset(buffer_ + buffered_, 0, 32 - buffered_);
        step(buffer_, keys);
        buffered_ = 0;
    }
    // The length and checksum blocks go through the compression alone.
    uint8_t length[32] = {};
    std::memcpy(length, &bits_, 8);
    compress(length, keys);
    uint8_t sigma[32];
    std::memcpy(sigma, sigma_, 32);
    compress(sigma, keys);
    std::memcpy(out, h_, 32);
    qax::wipe(buffer_, sizeof buffer_);
}

void Gost34311::hash(const SBox& sbox, const uint8_t* data, std::size_t length, uint8_t* out) noexcept
{
    // Expanding a substitution table costs more than hashing a short message, so each thread keeps the last
    // table it expanded. Plain data only: a thread-local object with a destructor would keep the library from
    // being unloaded.
    struct Expanded
    {
        SBox box;
        Gost28147 cipher;
    };

    static_assert(std::is_trivially_destructible_v<Expanded>);
    thread_local Expanded expanded{SBox::dstuDefault(), Gost28147(SBox::dstuDefault())};
    if (expanded.box.rows != sbox.rows) {
        expanded.cipher.setSBox(sbox);
        expanded.box = sbox;
    }
    Gost34311 h(expanded.cipher);
    h.update(data, length);
    h.finish(out);
}

} // namespace gost
