#include "outside/gost/Gost34311.h"

#include "qax/Boundary.h"

#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__x86_64__)
#include <emmintrin.h>
#if defined(__GNUC__)
#include <immintrin.h>
#define GOST_HAVE_LAYERED_MIX 1
#endif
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

// Word k of psi^n applied to the sixteen words y: the XOR of the words its mask selects.
template <const WordMasks& Mask, std::size_t K, std::size_t... J>
inline uint32_t psiWord(const uint32_t* y, std::index_sequence<J...>) noexcept
{
    return ((((Mask[K] >> J) & 1) ? y[J] : 0u) ^ ...);
}

// out[k] ^= word k of psi^n(y), for every k.
template <const WordMasks& Mask, std::size_t... K>
inline void addPsi(uint32_t* out, const uint32_t* y, std::index_sequence<K...>) noexcept
{
    ((out[K] ^= psiWord<Mask, K>(y, std::make_index_sequence<16>{})), ...);
}

#if defined(__x86_64__)
// The same on wide words: sixteen 16-bit words in two SSE2 registers (words 0-7, 8-15). Column j of the mixing
// matrix says which output words take word j; broadcast to every word, masked by its column and added in, each
// input word costs a handful of vector operations, which run beside the cipher's scalar rounds.
struct Wide
{
    __m128i lo;
    __m128i hi;
};

template <const WordMasks& Mask, std::size_t J> constexpr uint32_t columnOf() noexcept
{
    uint32_t column = 0;
    for (std::size_t k = 0; k < 16; ++k) {
        column |= ((Mask[k] >> J) & 1u) << k;
    }
    return column;
}

// The sixteen-bit lanes of a half whose bits are set in `bits`.
template <uint32_t Bits> inline __m128i laneMask() noexcept
{
    auto lane = [](int k) { return static_cast<short>(((Bits >> k) & 1) ? -1 : 0); };
    return _mm_set_epi16(lane(7), lane(6), lane(5), lane(4), lane(3), lane(2), lane(1), lane(0));
}

template <uint32_t Bits> inline __m128i addMasked(__m128i acc, __m128i word) noexcept
{
    if constexpr (Bits == 0) {
        return acc;
    } else if constexpr (Bits == 0xff) {
        return _mm_xor_si128(acc, word);
    } else {
        return _mm_xor_si128(acc, _mm_and_si128(word, laneMask<Bits>()));
    }
}

template <std::size_t J> inline __m128i broadcastWord(const Wide& y) noexcept
{
    const __m128i half = J < 8 ? y.lo : y.hi;
    constexpr int w = J % 4;
    if constexpr (J % 8 < 4) {
        return _mm_shuffle_epi32(_mm_shufflelo_epi16(half, w * 0x55), 0x00);
    } else {
        return _mm_shuffle_epi32(_mm_shufflehi_epi16(half, w * 0x55), 0xaa);
    }
}

template <const WordMasks& Mask, std::size_t J> inline void addColumn(Wide& out, const Wide& y) noexcept
{
    constexpr uint32_t column = columnOf<Mask, J>();
    if constexpr (column != 0) {
        const __m128i word = broadcastWord<J>(y);
        out.lo = addMasked<column & 0xff>(out.lo, word);
        out.hi = addMasked<(column >> 8)>(out.hi, word);
    }
}

// The columns go to four accumulators in turn, so that the additions form a shallow tree rather than one chain.
template <const WordMasks& Mask, std::size_t... J>
inline void addPsiWide(Wide& out, const Wide& y, std::index_sequence<J...>) noexcept
{
    const __m128i zero = _mm_setzero_si128();
    Wide acc[4] = {out, {zero, zero}, {zero, zero}, {zero, zero}};
    (addColumn<Mask, J>(acc[J % 4], y), ...);
    out.lo = _mm_xor_si128(_mm_xor_si128(acc[0].lo, acc[1].lo), _mm_xor_si128(acc[2].lo, acc[3].lo));
    out.hi = _mm_xor_si128(_mm_xor_si128(acc[0].hi, acc[1].hi), _mm_xor_si128(acc[2].hi, acc[3].hi));
}

inline Wide loadWide(const uint64_t* words) noexcept
{
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(words)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 2))};
}
#endif

#ifdef GOST_HAVE_LAYERED_MIX
// The same once more, on all sixteen words of one 256-bit register (AVX-512 BW and VL): a row of the matrix names
// the input words that one output word takes, and layer l of the product picks the l-th of them for every output
// word at once with one word permute, the output words whose rows are shorter masked off. psi^61 is fourteen such
// layers and psi^74 eleven, against sixteen broadcasts and four masked additions on two halves for the columns.
struct WordLayers
{
    std::array<std::array<uint16_t, 16>, 16> index{};
    std::array<uint16_t, 16> lanes{};
    int count = 0;
};

constexpr WordLayers layersOf(const WordMasks& mask)
{
    WordLayers layers;
    for (int k = 0; k < 16; ++k) {
        int l = 0;
        for (int j = 0; j < 16; ++j) {
            if ((mask[k] >> j) & 1) {
                layers.index[l][k] = static_cast<uint16_t>(j);
                layers.lanes[l] = static_cast<uint16_t>(layers.lanes[l] | (1u << k));
                ++l;
            }
        }
        layers.count = l > layers.count ? l : layers.count;
    }
    return layers;
}

constexpr WordLayers kLayers61 = layersOf(kPsi61);
constexpr WordLayers kLayers74 = layersOf(kPsi74);

#define GOST_LAYERED_TARGET __attribute__((target("avx2,avx512f,avx512vl,avx512bw")))

// Vectors pass between these functions only, all of them inside this file and compiled for the same target.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

bool layeredSupported() noexcept
{
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")
               && __builtin_cpu_supports("avx512bw");
    }();
    return supported;
}

template <const WordLayers& Layers, std::size_t L>
GOST_LAYERED_TARGET inline void addLayer(__m256i (&part)[4], __m256i y) noexcept
{
    const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Layers.index[L].data()));
    part[L % 4] = _mm256_xor_si256(part[L % 4], _mm256_maskz_permutexvar_epi16(Layers.lanes[L], index, y));
}

// The layers are added into four accumulators in turn, so that the additions form a shallow tree.
template <const WordLayers& Layers, std::size_t... L>
GOST_LAYERED_TARGET inline __m256i applyLayers(__m256i y, __m256i acc, std::index_sequence<L...>) noexcept
{
    const __m256i zero = _mm256_setzero_si256();
    __m256i part[4] = {acc, zero, zero, zero};
    (addLayer<Layers, L>(part, y), ...);
    return _mm256_xor_si256(_mm256_xor_si256(part[0], part[1]), _mm256_xor_si256(part[2], part[3]));
}

template <const WordLayers& Layers> GOST_LAYERED_TARGET inline __m256i layered(__m256i y, __m256i acc) noexcept
{
    return applyLayers<Layers>(y, acc, std::make_index_sequence<Layers.count>{});
}

#pragma GCC diagnostic pop
#endif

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

// psi^61(H) ^ psi^62(M), as sixteen words.
[[gnu::noinline]] void mixWithoutS(const uint64_t* h, const uint64_t* m, uint32_t* mixed) noexcept
{
    uint32_t hw[16];
    uint32_t mw[16];
    for (int i = 0; i < 16; ++i) {
        hw[i] = static_cast<uint16_t>(h[i / 4] >> (16 * (i % 4)));
        mw[i] = static_cast<uint16_t>(m[i / 4] >> (16 * (i % 4)));
        mixed[i] = 0;
    }
    addPsi<kPsi61>(mixed, hw, std::make_index_sequence<16>{});
    addPsi<kPsi62>(mixed, mw, std::make_index_sequence<16>{});
}

// Adds psi^74(S) to the mixed words and writes the new H; S is the four encrypted halves (N1, N2).
void finishMix(const uint32_t (&n)[2][4], uint32_t* mixed, uint64_t* h) noexcept
{
    uint32_t sw[16];
    for (int i = 0; i < 4; ++i) {
        sw[4 * i] = n[0][i] & 0xffff;
        sw[4 * i + 1] = n[0][i] >> 16;
        sw[4 * i + 2] = n[1][i] & 0xffff;
        sw[4 * i + 3] = n[1][i] >> 16;
    }
    addPsi<kPsi74>(mixed, sw, std::make_index_sequence<16>{});
    for (int i = 0; i < 4; ++i) {
        h[i] = (uint64_t{mixed[4 * i]} & 0xffff) | (uint64_t{mixed[4 * i + 1]} & 0xffff) << 16
               | (uint64_t{mixed[4 * i + 2]} & 0xffff) << 32 | (uint64_t{mixed[4 * i + 3]} & 0xffff) << 48;
    }
}

// psi^61(H) ^ psi^62(M) = psi^61(H ^ psi(M)): one shuffle of M on words, then one matrix instead of two. This
// writes H ^ psi(M).
inline void addShuffled(const uint64_t* h, const uint64_t* m, uint64_t* x) noexcept
{
    const uint64_t m0 = m[0] ^ (m[0] >> 32);
    const uint64_t top = (m0 ^ (m0 >> 16) ^ m[3] ^ (m[3] >> 48)) & 0xffff;
    for (int i = 0; i < 3; ++i) {
        x[i] = h[i] ^ (m[i] >> 16) ^ (m[i + 1] << 48);
    }
    x[3] = h[3] ^ (m[3] >> 16) ^ (top << 48);
}

#if defined(__x86_64__)
[[gnu::noinline]] Wide mixWithoutSWide(const uint64_t* h, const uint64_t* m) noexcept
{
    uint64_t x[4];
    addShuffled(h, m, x);
    Wide out{_mm_setzero_si128(), _mm_setzero_si128()};
    addPsiWide<kPsi61>(out, loadWide(x), std::make_index_sequence<16>{});
    return out;
}

void finishMixWide(const uint32_t (&n)[2][4], Wide mixed, uint64_t* h) noexcept
{
    // Word by word: the cipher stored the halves one at a time, and a wide load over several fresh stores would
    // wait for them to reach the cache.
    auto pair = [&](int i) {
        return _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(n[0][i])),
                                  _mm_cvtsi32_si128(static_cast<int>(n[1][i])));
    };
    const Wide s{_mm_unpacklo_epi64(pair(0), pair(1)), _mm_unpacklo_epi64(pair(2), pair(3))};
    addPsiWide<kPsi74>(mixed, s, std::make_index_sequence<16>{});
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), mixed.lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 2), mixed.hi);
}
#endif

#ifdef GOST_HAVE_LAYERED_MIX
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

[[gnu::noinline]] GOST_LAYERED_TARGET void
mixWithoutSLayered(const uint64_t* h, const uint64_t* m, __m256i* out) noexcept
{
    uint64_t x[4];
    addShuffled(h, m, x);
    _mm256_storeu_si256(
        out, layered<kLayers61>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x)), _mm256_setzero_si256()));
}

GOST_LAYERED_TARGET void finishMixLayered(const uint32_t (&n)[2][4], const __m256i* mixed, uint64_t* h) noexcept
{
    // Each 64-bit word of S is put together in a general register from the halves the cipher stored one at a
    // time: a wide load over several fresh stores would wait for them to reach the cache.
    auto word = [&](int i) {
        return _mm_cvtsi64_si128(static_cast<long long>(uint64_t{n[0][i]} | uint64_t{n[1][i]} << 32));
    };
    const __m256i s = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_unpacklo_epi64(word(0), word(1))), _mm_unpacklo_epi64(word(2), word(3)), 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(h), layered<kLayers74>(s, _mm256_loadu_si256(mixed)));
}

#pragma GCC diagnostic pop
#endif

// The four keys of the step: K_j = P(U_j ^ V_j), U_1 = H, V_1 = M, U_j+1 = A(U_j) ^ C_j+1, V_j+1 = A(A(V_j)),
// where only C_3 is not zero.
void deriveKeys(const uint64_t* h, const uint64_t* m, uint32_t (*keys)[8]) noexcept
{
    uint64_t u[4] = {h[0], h[1], h[2], h[3]};
    uint64_t v[4] = {m[0], m[1], m[2], m[3]};
    uint64_t w[4];
    for (int i = 0; i < 4; ++i) {
        w[i] = u[i] ^ v[i];
    }
    transformP(w, keys[0]);
    for (int j = 1; j < 4; ++j) {
        transformA(u);
        if (j == 2) {
            uint64_t c3[4];
            std::memcpy(c3, kC3, 32);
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
}

// The step's compression: H = psi^61(H ^ psi(M ^ psi^12(S))), S the four halves of H each encrypted under
// its own key derived from H and M. keys is room for the four keys, which the caller wipes once at the end.
void compress(
    const Gost28147& cipher, const WideTables* wide, uint64_t* h, const uint64_t* m, uint32_t (*keys)[8]) noexcept
{
    deriveKeys(h, m, keys);

    // The mixing is linear: psi^61(H) ^ psi^62(M) ^ psi^74(S). The part without S is done before the encryptions,
    // in a call of its own so that the compiler keeps it there, leaving only psi^74(S) after them.
    uint32_t n[2][4];
    for (int i = 0; i < 4; ++i) {
        n[0][i] = static_cast<uint32_t>(h[i]);
        n[1][i] = static_cast<uint32_t>(h[i] >> 32);
    }
    const Kernel kernel = selectedKernel();
#ifdef GOST_HAVE_LAYERED_MIX
    if ((kernel == Kernel::Auto || kernel == Kernel::Vector) && layeredSupported()) {
        __m256i mixed;
        mixWithoutSLayered(h, m, &mixed);
        cipher.encryptFourKeys(keys, n[0], n[1], wide);
        finishMixLayered(n, &mixed, h);
        return;
    }
#endif
#if defined(__x86_64__)
    if (kernel != Kernel::Table) {
        const Wide mixed = mixWithoutSWide(h, m);
        cipher.encryptFourKeys(keys, n[0], n[1], wide);
        finishMixWide(n, mixed, h);
        return;
    }
#endif
    uint32_t mixed[16];
    mixWithoutS(h, m, mixed);
    cipher.encryptFourKeys(keys, n[0], n[1], wide);
    finishMix(n, mixed, h);
}

inline void loadBlock(const uint8_t* block, uint64_t* words) noexcept
{
    for (int i = 0; i < 4; ++i) {
        words[i] = qax::loadLe64(block + 8 * i);
    }
}

// One message block: Sigma += M (mod 2^256, carries between 64-bit words), then the compression.
inline void step(const Gost28147& cipher,
                 const WideTables* wide,
                 uint64_t* h,
                 uint64_t* sigma,
                 const uint8_t* block,
                 uint32_t (*keys)[8]) noexcept
{
    uint64_t m[4];
    loadBlock(block, m);
    unsigned long long carry = 0;
    for (int i = 0; i < 4; ++i) {
        unsigned long long sum;
        const unsigned long long c1 = __builtin_uaddll_overflow(sigma[i], m[i], &sum);
        const unsigned long long c2 = __builtin_uaddll_overflow(sum, carry, &sum);
        sigma[i] = sum;
        carry = c1 | c2;
    }
    compress(cipher, wide, h, m, keys);
}

// The length and checksum blocks, which go through the compression alone; writes the hash value.
void finalBlocks(const Gost28147& cipher,
                 uint64_t* h,
                 const uint64_t* sigma,
                 uint64_t bits,
                 uint32_t (*keys)[8],
                 uint8_t* out) noexcept
{
    const uint64_t length[4] = {bits, 0, 0, 0};
    compress(cipher, nullptr, h, length, keys);
    compress(cipher, nullptr, h, sigma, keys);
    for (int i = 0; i < 4; ++i) {
        qax::storeLe64(out + 8 * i, h[i]);
    }
}

// Expanding a substitution table costs more than hashing a short message, so each thread keeps the last table it
// expanded. Plain data only: a thread-local object with a destructor would keep the library from being unloaded.
const Gost28147& expandedCipher(const SBox& sbox) noexcept
{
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
    return expanded.cipher;
}

// The wide tables pay for finding them from this many bytes on.
constexpr std::size_t kWideMinBytes = 256;

const WideTables* wideFor(const Gost28147& cipher, std::size_t length) noexcept
{
    return length >= kWideMinBytes ? cipher.wideTables() : nullptr;
}

} // namespace

Gost34311::Gost34311() noexcept
    : Gost34311(SBox::dstuDefault())
{}

Gost34311::Gost34311(const SBox& sbox, const uint8_t* start) noexcept
    : cipher_(expandedCipher(sbox))
{
    reset(start);
}

Gost34311::~Gost34311()
{
    cipher_.wipeKey();
    qax::wipe(buffer_, sizeof buffer_);
}

void Gost34311::setSBox(const SBox& sbox) noexcept
{
    cipher_ = expandedCipher(sbox);
}

void Gost34311::reset(const uint8_t* start) noexcept
{
    for (int i = 0; i < 4; ++i) {
        h_[i] = start ? qax::loadLe64(start + 8 * i) : 0;
        sigma_[i] = 0;
    }
    std::memset(buffer_, 0, 32);
    bits_ = 0;
    buffered_ = 0;
}

void Gost34311::update(const uint8_t* data, std::size_t length) noexcept
{
    bits_ += static_cast<uint64_t>(length) * 8;
    uint32_t keys[4][8];
    const qax::WipeOnExit wipeKeys(keys);
    const WideTables* wide = wideFor(cipher_, length);
    if (buffered_ != 0) {
        const std::size_t take = std::min(length, 32 - buffered_);
        std::memcpy(buffer_ + buffered_, data, take);
        buffered_ += take;
        data += take;
        length -= take;
        if (buffered_ < 32) {
            return;
        }
        step(cipher_, wide, h_, sigma_, buffer_, keys);
        buffered_ = 0;
    }
    for (; length >= 32; data += 32, length -= 32) {
        step(cipher_, wide, h_, sigma_, data, keys);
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
        step(cipher_, nullptr, h_, sigma_, buffer_, keys);
        buffered_ = 0;
    }
    finalBlocks(cipher_, h_, sigma_, bits_, keys, out);
    qax::wipe(buffer_, sizeof buffer_);
}

void Gost34311::hash(const SBox& sbox, const uint8_t* data, std::size_t length, uint8_t* out) noexcept
{
    // The whole message is at hand: the chain runs on the thread's expanded table, with no object to set up.
    const Gost28147& cipher = expandedCipher(sbox);
    uint32_t keys[4][8];
    const qax::WipeOnExit wipeKeys(keys);
    uint64_t h[4] = {};
    uint64_t sigma[4] = {};
    const uint64_t bits = static_cast<uint64_t>(length) * 8;
    const WideTables* wide = wideFor(cipher, length);
    for (; length >= 32; data += 32, length -= 32) {
        step(cipher, wide, h, sigma, data, keys);
    }
    if (length != 0) {
        uint8_t last[32] = {};
        std::memcpy(last, data, length);
        step(cipher, wide, h, sigma, last, keys);
        qax::wipe(last, sizeof last);
    }
    finalBlocks(cipher, h, sigma, bits, keys, out);
}

} // namespace gost
