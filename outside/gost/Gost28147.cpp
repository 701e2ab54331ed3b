#include "outside/gost/Gost28147.h"

#include "qax/Boundary.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define GOST_HAVE_VECTOR_KERNEL 1
#endif

#if defined(__GNUC__)
#define GOST_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define GOST_ALWAYS_INLINE inline
#endif

namespace gost {

static_assert(std::endian::native == std::endian::little, "words are loaded in memory order");

namespace {

constexpr SBox kDstuDefault{{{
    {10, 9, 13, 6, 14, 11, 4, 5, 15, 1, 3, 12, 7, 0, 8, 2},
    {8, 0, 12, 4, 9, 6, 7, 11, 2, 3, 1, 15, 5, 14, 10, 13},
    {15, 6, 5, 8, 14, 11, 10, 4, 12, 0, 3, 7, 2, 9, 1, 13},
    {3, 8, 13, 9, 6, 11, 15, 0, 2, 5, 12, 10, 4, 14, 1, 7},
    {15, 8, 14, 9, 7, 2, 0, 13, 12, 6, 1, 5, 11, 4, 3, 10},
    {2, 8, 9, 7, 5, 15, 0, 11, 12, 1, 13, 14, 10, 3, 6, 4},
    {3, 8, 11, 5, 6, 4, 14, 10, 2, 12, 1, 7, 9, 15, 13, 0},
    {1, 2, 3, 14, 6, 13, 11, 8, 15, 10, 12, 5, 7, 9, 0, 4},
}}};

// Fixed vector of the second pass of the key wrap.
constexpr uint8_t kWrapVector[8] = {0x4a, 0xdd, 0xa2, 0x2c, 0x79, 0xe8, 0x21, 0x05};

constexpr uint32_t kC1 = 0x01010104;
constexpr uint32_t kC2 = 0x01010101;

inline uint32_t load32(const uint8_t* p) noexcept
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void store32(uint8_t* p, uint32_t v) noexcept
{
    std::memcpy(p, &v, 4);
}

inline uint64_t load64(const uint8_t* p) noexcept
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void store64(uint8_t* p, uint64_t v) noexcept
{
    std::memcpy(p, &v, 8);
}

// Adds mod 2^32 - 1 the way the standard's counter does: the carry wraps around.
inline uint32_t addMod32m1(uint32_t a, uint32_t b) noexcept
{
    const uint32_t s = a + b;
    return s < b ? s + 1 : s;
}

// Key word order of the 32 rounds of encryption (K0..K7 three times, then K7..K0) and of decryption.
constexpr int kEncryptOrder[32] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7,
                                   0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};
constexpr int kDecryptOrder[32] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0,
                                   7, 6, 5, 4, 3, 2, 1, 0, 7, 6, 5, 4, 3, 2, 1, 0};

// Blocks per pass of the many-block paths: enough for the widest kernel's interleaved registers.
constexpr std::size_t kChunkBlocks = 256;

std::atomic<Kernel> kernelSetting{Kernel::Auto};

// Entry b of byte p's table: the byte's two nibbles substituted by rows 2p and 2p + 1, shifted into place in the
// word and rotated by 11.
uint32_t byteEntry(const SBox& sbox, uint32_t p, uint32_t b) noexcept
{
    const uint32_t v =
        static_cast<uint32_t>((sbox.rows[2 * p + 1][b >> 4] & 0x0f) << 4) | (sbox.rows[2 * p][b & 0x0f] & 0x0f);
    return std::rotl(v << (8 * p), 11);
}

// The substitution rows back out of the byte tables: entry n of byte p's table, rotated back, holds row 2p's entry
// n in its low nibble; entry n << 4 holds row 2p + 1's entry n in its high nibble.
SBox rowsOfTables(const uint32_t (&table)[4][256]) noexcept
{
    SBox sbox;
    for (int p = 0; p < 4; ++p) {
        for (int n = 0; n < 16; ++n) {
            sbox.rows[2 * p][n] = static_cast<uint8_t>((std::rotr(table[p][n], 11) >> (8 * p)) & 0x0f);
            sbox.rows[2 * p + 1][n] = static_cast<uint8_t>((std::rotr(table[p][n << 4], 11) >> (8 * p + 4)) & 0x0f);
        }
    }
    return sbox;
}

// ---- byte-permute vector kernel (AVX-512 F, BW and VBMI) ----
//
// Sixteen blocks per pair of registers: one holds the sixteen N1 words, the other the N2 words. The round
// function rotl(S(t), 11) substitutes the eight nibbles of t with two 64-byte permutes: the index byte is the
// nibble with its byte number above it, so one table holds the four rows of the low nibbles and another the
// four rows of the high nibbles, already shifted into place. Four register pairs run interleaved to cover the
// permutes' latency.

#ifdef GOST_HAVE_VECTOR_KERNEL

#define GOST_VECTOR_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// Vectors pass between these functions only, all of them inside this file and compiled for the same target. The
// compiler's own intrinsics pass an intentionally undefined vector for unused lanes, which its flow analysis
// then reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

bool vectorSupported() noexcept
{
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
               && __builtin_cpu_supports("avx512vbmi");
    }();
    return supported;
}

// The key stays in the cipher object: each round broadcasts its word straight from there, so no copy of it is
// left on the stack.
struct VectorTables
{
    __m512i low;
    __m512i high;
    const uint32_t* key;
};

// rotl(S(x + k), 11) in every lane.
GOST_VECTOR_TARGET inline __m512i vectorRound(const VectorTables& v, __m512i x, __m512i k) noexcept
{
    constexpr int kMaskOr = 0xea; // (x & m) | c
    const __m512i nibbles = _mm512_set1_epi32(0x0f0f0f0f);
    const __m512i rowOfByte = _mm512_set1_epi32(0x30201000);
    const __m512i t = _mm512_add_epi32(x, k);
    const __m512i lo = _mm512_ternarylogic_epi32(t, nibbles, rowOfByte, kMaskOr);
    const __m512i hi = _mm512_ternarylogic_epi32(_mm512_srli_epi32(t, 4), nibbles, rowOfByte, kMaskOr);
    const __m512i s = _mm512_or_si512(_mm512_permutexvar_epi8(lo, v.low), _mm512_permutexvar_epi8(hi, v.high));
    return _mm512_rol_epi32(s, 11);
}

template <int Groups>
GOST_VECTOR_TARGET inline void
vectorGroups(const VectorTables& v, const int (&order)[32], const uint8_t* in, uint8_t* out) noexcept
{
    const __m512i evens = _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i odds = _mm512_set_epi32(31, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 3, 1);
    const __m512i firstHalf = _mm512_set_epi32(23, 7, 22, 6, 21, 5, 20, 4, 19, 3, 18, 2, 17, 1, 16, 0);
    const __m512i secondHalf = _mm512_set_epi32(31, 15, 30, 14, 29, 13, 28, 12, 27, 11, 26, 10, 25, 9, 24, 8);
    __m512i a[Groups];
    __m512i b[Groups];
    for (int g = 0; g < Groups; ++g) {
        const __m512i x0 = _mm512_loadu_si512(in + 128 * g);
        const __m512i x1 = _mm512_loadu_si512(in + 128 * g + 64);
        a[g] = _mm512_permutex2var_epi32(x0, evens, x1);
        b[g] = _mm512_permutex2var_epi32(x0, odds, x1);
    }
#pragma GCC unroll 16
    for (int r = 0; r < 32; r += 2) {
        const __m512i k0 = _mm512_set1_epi32(static_cast<int>(v.key[order[r]]));
        const __m512i k1 = _mm512_set1_epi32(static_cast<int>(v.key[order[r + 1]]));
        for (int g = 0; g < Groups; ++g) {
            b[g] = _mm512_xor_si512(b[g], vectorRound(v, a[g], k0));
        }
        for (int g = 0; g < Groups; ++g) {
            a[g] = _mm512_xor_si512(a[g], vectorRound(v, b[g], k1));
        }
    }
    // The halves leave the last round unswapped: N1 = b, N2 = a.
    for (int g = 0; g < Groups; ++g) {
        _mm512_storeu_si512(out + 128 * g, _mm512_permutex2var_epi32(b[g], firstHalf, a[g]));
        _mm512_storeu_si512(out + 128 * g + 64, _mm512_permutex2var_epi32(b[g], secondHalf, a[g]));
    }
}

// Runs whole groups of sixteen blocks and, from four blocks up, a padded last group; returns the blocks done.
GOST_VECTOR_TARGET std::size_t vectorBlocks(const uint32_t (&table)[4][256],
                                            const uint32_t (&key)[8],
                                            bool decrypt,
                                            const uint8_t* in,
                                            uint8_t* out,
                                            std::size_t blocks) noexcept
{
    // The permute tables hold byte p's two rows: the low nibble's as they are, the high nibble's shifted into place.
    const SBox rows = rowsOfTables(table);
    alignas(64) uint8_t low[64];
    alignas(64) uint8_t high[64];
    for (int p = 0; p < 4; ++p) {
        for (int n = 0; n < 16; ++n) {
            low[16 * p + n] = rows.rows[2 * p][n];
            high[16 * p + n] = static_cast<uint8_t>(rows.rows[2 * p + 1][n] << 4);
        }
    }
    VectorTables v;
    v.low = _mm512_load_si512(low);
    v.high = _mm512_load_si512(high);
    v.key = key;
    const int(&order)[32] = decrypt ? kDecryptOrder : kEncryptOrder;
    std::size_t done = 0;
    for (; done + 64 <= blocks; done += 64) {
        vectorGroups<4>(v, order, in + 8 * done, out + 8 * done);
    }
    for (; done + 16 <= blocks; done += 16) {
        vectorGroups<1>(v, order, in + 8 * done, out + 8 * done);
    }
    if (blocks - done >= 4) {
        alignas(64) uint8_t last[128] = {};
        const std::size_t bytes = 8 * (blocks - done);
        std::memcpy(last, in + 8 * done, bytes);
        vectorGroups<1>(v, order, last, last);
        std::memcpy(out + 8 * done, last, bytes);
        qax::wipe(last, sizeof last);
        done = blocks;
    }
    return done;
}

#pragma GCC diagnostic pop

#else

bool vectorSupported() noexcept
{
    return false;
}

std::size_t
vectorBlocks(const uint32_t (&)[4][256], const uint32_t (&)[8], bool, const uint8_t*, uint8_t*, std::size_t) noexcept
{
    return 0;
}

#endif

bool vectorInUse() noexcept
{
    const Kernel k = kernelSetting.load(std::memory_order_relaxed);
    return (k == Kernel::Auto || k == Kernel::Vector) && vectorSupported();
}

// ---- wide-table kernel (BMI1) ----
//
// The middle piece of the round input is cut out with one BEXTR, so every piece takes one instruction on its way
// to its load: a round on one chain is an addition, an extraction, a load and two XORs deep.

bool wideSupported() noexcept
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("bmi") != 0;
    }();
    return supported;
#else
    return false;
#endif
}

bool wideInUse() noexcept
{
    const Kernel k = kernelSetting.load(std::memory_order_relaxed);
    return (k == Kernel::Auto || k == Kernel::WideTable) && wideSupported();
}

// Fewer blocks than this take the byte tables: finding the thread's wide tables costs about as much as the
// latency the wide tables save on them.
constexpr std::size_t kWideMinBlocks = 16;

} // namespace

// The thread's last expanded set, with the byte tables' entries that fix its substitution (n and n << 4 of each
// byte's table, n < 16). Plain data only: a thread-local object with a destructor would keep the library from
// being unloaded.
struct WideCache
{
    bool built;
    uint32_t probe[4][32];
    WideTables tables;
};

static_assert(std::is_trivially_destructible_v<WideCache>);

void buildWideTables(const SBox& sbox, WideTables& out) noexcept
{
    const auto& rows = sbox.rows;
    auto piece = [&](int first, uint32_t v) {
        return uint32_t{rows[first][v & 15]} | uint32_t{rows[first + 1][(v >> 4) & 15]} << 4
               | uint32_t{rows[first + 2][(v >> 8) & 15]} << 8;
    };
    for (uint32_t v = 0; v < 4096; ++v) {
        out.low[v] = std::rotl(piece(0, v), 11);
        out.middle[v] = std::rotl(piece(3, v) << 12, 11);
    }
    for (uint32_t v = 0; v < 256; ++v) {
        out.high[v] = byteEntry(sbox, 3, v);
    }
}

const WideTables* Gost28147::wideTables() const noexcept
{
    if (!wideInUse()) {
        return nullptr;
    }
    thread_local WideCache cache;
    uint32_t probe[4][32];
    for (int p = 0; p < 4; ++p) {
        for (int n = 0; n < 16; ++n) {
            probe[p][n] = table_[p][n];
            probe[p][16 + n] = table_[p][n << 4];
        }
    }
    if (cache.built && std::memcmp(probe, cache.probe, sizeof probe) == 0) {
        return &cache.tables;
    }
    buildWideTables(rowsOfTables(table_), cache.tables);
    std::memcpy(cache.probe, probe, sizeof probe);
    cache.built = true;
    return &cache.tables;
}

bool kernelAvailable(Kernel kernel) noexcept
{
    switch (kernel) {
    case Kernel::Vector:
        return vectorSupported();
    case Kernel::WideTable:
        return wideSupported();
    default:
        return true;
    }
}

void selectKernel(Kernel kernel) noexcept
{
    kernelSetting.store(kernel, std::memory_order_relaxed);
}

Kernel selectedKernel() noexcept
{
    return kernelSetting.load(std::memory_order_relaxed);
}

SBox SBox::fromPacked(const uint8_t* packed) noexcept
{
    SBox s;
    for (std::size_t j = 0; j < 4; ++j) {
        for (std::size_t i = 0; i < 16; ++i) {
            const uint8_t b = packed[16 * j + i];
            s.rows[2 * j][i] = b & 0x0f;
            s.rows[2 * j + 1][i] = static_cast<uint8_t>(b >> 4);
        }
    }
    return s;
}

void SBox::toPacked(uint8_t* packed) const noexcept
{
    for (std::size_t j = 0; j < 4; ++j) {
        for (std::size_t i = 0; i < 16; ++i) {
            packed[16 * j + i] = static_cast<uint8_t>((rows[2 * j][i] & 0x0f) | ((rows[2 * j + 1][i] & 0x0f) << 4));
        }
    }
}

const SBox& SBox::dstuDefault() noexcept
{
    return kDstuDefault;
}

Gost28147::Gost28147() noexcept
    : Gost28147(kDstuDefault)
{}

Gost28147::Gost28147(const SBox& sbox) noexcept
    : key_{}
{
    setSBox(sbox);
}

void Gost28147::setSBox(const SBox& sbox) noexcept
{
    for (uint32_t p = 0; p < 4; ++p) {
        for (uint32_t b = 0; b < 256; ++b) {
            table_[p][b] = byteEntry(sbox, p, b);
        }
    }
}

void Gost28147::setKey(const uint8_t* key) noexcept
{
    for (std::size_t i = 0; i < 8; ++i) {
        key_[i] = load32(key + 4 * i);
    }
}

void Gost28147::setKeyWords(const uint32_t* words) noexcept
{
    std::memcpy(key_, words, sizeof key_);
}

void Gost28147::wipeKey() noexcept
{
    qax::wipe(key_, sizeof key_);
}

// b ^ T0 ^ T1 ^ T2 ^ T3 combined for the shortest chain: the pairs whose inputs come first are joined first and
// the byte that takes two steps to extract comes last. The empty statements keep the compiler from regrouping
// the terms into one long chain.
GOST_ALWAYS_INLINE uint32_t combineShallow(uint32_t b, uint32_t t0, uint32_t t1, uint32_t t2, uint32_t t3) noexcept
{
    uint32_t p = t0 ^ t1;
    uint32_t q = t3 ^ b;
#if defined(__GNUC__)
    __asm__("" : "+r"(p), "+r"(q));
#endif
    uint32_t r = p ^ q;
#if defined(__GNUC__)
    __asm__("" : "+r"(r));
#endif
    return r ^ t2;
}

// The pointer, which the compiler then cannot follow to values it has read before.
template <typename P> GOST_ALWAYS_INLINE P opaque(P pointer) noexcept
{
#if defined(__GNUC__)
    __asm__("" : "+r"(pointer));
#endif
    return pointer;
}

template <Gost28147::Rounds Order, typename Half> GOST_ALWAYS_INLINE void Gost28147::walkRounds(Half&& half) noexcept
{
    auto forward = [&] {
        half(0, 1);
        half(2, 3);
        half(4, 5);
        half(6, 7);
    };
    auto backward = [&] {
        half(7, 6);
        half(5, 4);
        half(3, 2);
        half(1, 0);
    };
    // Unrolled throughout, so that every key word is read where its round uses it.
    if constexpr (Order == Rounds::Encrypt) {
#pragma GCC unroll 3
        for (int r = 0; r < 3; ++r) {
            forward();
        }
        backward();
    } else if constexpr (Order == Rounds::Decrypt) {
        forward();
#pragma GCC unroll 3
        for (int r = 0; r < 3; ++r) {
            backward();
        }
    } else {
#pragma GCC unroll 2
        for (int r = 0; r < 2; ++r) {
            forward();
        }
    }
}

// One round on every lane's N2, then on its N1, under key words k0 and k1: round(x, k, y) = y ^ rotl(S(x + k), 11).
// Key words are read from memory where their rounds use them: kept in registers across rounds, they would crowd
// out the halves and be spilled, a copy of the key on the stack. The shared key word is read once for all lanes.
#define GOST_HALF_ROUNDS(round)                                                                                        \
    [&](int k0, int k1) {                                                                                              \
        const uint32_t(*own)[8] = opaque(keys);                                                                        \
        const uint32_t* key = opaque(&key_[0]);                                                                        \
        const uint32_t shared0 = OwnKeys ? 0 : key[k0];                                                                \
        const uint32_t shared1 = OwnKeys ? 0 : key[k1];                                                                \
        for (int i = 0; i < Lanes; ++i) {                                                                              \
            b[i] = round(a[i], OwnKeys ? own[i][k0] : shared0, b[i]);                                                  \
        }                                                                                                              \
        for (int i = 0; i < Lanes; ++i) {                                                                              \
            a[i] = round(b[i], OwnKeys ? own[i][k1] : shared1, a[i]);                                                  \
        }                                                                                                              \
    }

// Always inlined: the halves then live in registers. Called out of line, the rounds would work on the caller's
// arrays in memory, and every round would wait for its own stores to be forwarded.
template <Gost28147::Rounds Order, int Lanes, bool OwnKeys>
GOST_ALWAYS_INLINE void
Gost28147::rounds(const uint32_t (*keys)[8], uint32_t (&a)[Lanes], uint32_t (&b)[Lanes]) const noexcept
{
    // The index arithmetic runs on 64-bit words, so no zero extension sits between a byte's extraction and its
    // load. Up to four lanes the rounds are bound by the chain of one lane, which the shallow combination
    // shortens; with more, by the number of instructions, which the plain one keeps low.
    auto round = [this](uint32_t x, uint32_t k, uint32_t y) {
        const uint64_t t = static_cast<uint32_t>(x + k);
        const uint32_t t0 = table_[0][t & 0xff];
        const uint32_t t1 = table_[1][(t >> 8) & 0xff];
        const uint32_t t2 = table_[2][(t >> 16) & 0xff];
        const uint32_t t3 = table_[3][t >> 24];
        if constexpr (Lanes <= 4) {
            return combineShallow(y, t0, t1, t2, t3);
        } else {
            return y ^ t0 ^ t1 ^ t2 ^ t3;
        }
    };
    walkRounds<Order>(GOST_HALF_ROUNDS(round));
}

template <Gost28147::Rounds Order, int Lanes, bool OwnKeys>
GOST_ALWAYS_INLINE void Gost28147::wideRounds(const WideTables& wide,
                                              const uint32_t (*keys)[8],
                                              uint32_t (&a)[Lanes],
                                              uint32_t (&b)[Lanes]) const noexcept
{
    // Up to four lanes the shallow combination of wideRound; with more, the plain one, which keeps the number of
    // instructions low.
    auto round = [&wide](uint32_t x, uint32_t k, uint32_t y) {
        if constexpr (Lanes <= 4) {
            return wideRound(wide, x, k, y);
        } else {
            const uint64_t t = static_cast<uint32_t>(x + k);
            return y ^ wide.low[t & 0xfff] ^ wide.middle[wideMiddlePiece(t)] ^ wide.high[t >> 24];
        }
    };
    walkRounds<Order>(GOST_HALF_ROUNDS(round));
}

#undef GOST_HALF_ROUNDS

template <int Lanes, bool OwnKeys>
void Gost28147::encryptLanes(const uint32_t (*keys)[8], uint32_t* n1, uint32_t* n2) const noexcept
{
    uint32_t a[Lanes];
    uint32_t b[Lanes];
    for (int i = 0; i < Lanes; ++i) {
        a[i] = n1[i];
        b[i] = n2[i];
    }
    rounds<Rounds::Encrypt, Lanes, OwnKeys>(keys, a, b);
    for (int i = 0; i < Lanes; ++i) {
        n1[i] = b[i];
        n2[i] = a[i];
    }
}

void Gost28147::encryptWords(uint32_t& n1, uint32_t& n2) const noexcept
{
    encryptLanes<1, false>(nullptr, &n1, &n2);
}

void Gost28147::encryptFourKeys(const uint32_t (*keys)[8],
                                uint32_t* n1,
                                uint32_t* n2,
                                const WideTables* wide) const noexcept
{
    if (wide == nullptr) {
        encryptLanes<4, true>(keys, n1, n2);
        return;
    }
    uint32_t a[4] = {n1[0], n1[1], n1[2], n1[3]};
    uint32_t b[4] = {n2[0], n2[1], n2[2], n2[3]};
    wideRounds<Rounds::Encrypt, 4, true>(*wide, keys, a, b);
    for (int i = 0; i < 4; ++i) {
        n1[i] = b[i];
        n2[i] = a[i];
    }
}

void Gost28147::encryptBlock(const uint8_t* in, uint8_t* out) const noexcept
{
    uint32_t n1 = load32(in);
    uint32_t n2 = load32(in + 4);
    encryptWords(n1, n2);
    store32(out, n1);
    store32(out + 4, n2);
}

void Gost28147::decryptBlock(const uint8_t* in, uint8_t* out) const noexcept
{
    uint32_t a[1] = {load32(in)};
    uint32_t b[1] = {load32(in + 4)};
    rounds<Rounds::Decrypt, 1, false>(nullptr, a, b);
    store32(out, b[0]);
    store32(out + 4, a[0]);
}

namespace {

// Whole blocks from in to out (which may be the same buffer): eight interleaved chains at a time, then the rest one
// by one. run(a, b) runs the rounds on the lanes it is given and leaves the halves unswapped.
template <typename Run>
GOST_ALWAYS_INLINE void laneBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks, Run&& run) noexcept
{
    constexpr int kLanes = 8;
    std::size_t i = 0;
    for (; i + kLanes <= blocks; i += kLanes) {
        uint32_t a[kLanes];
        uint32_t b[kLanes];
        for (int l = 0; l < kLanes; ++l) {
            a[l] = load32(in + 8 * (i + l));
            b[l] = load32(in + 8 * (i + l) + 4);
        }
        run(a, b);
        for (int l = 0; l < kLanes; ++l) {
            store32(out + 8 * (i + l), b[l]);
            store32(out + 8 * (i + l) + 4, a[l]);
        }
    }
    for (; i < blocks; ++i) {
        uint32_t a[1] = {load32(in + 8 * i)};
        uint32_t b[1] = {load32(in + 8 * i + 4)};
        run(a, b);
        store32(out + 8 * i, b[0]);
        store32(out + 8 * i + 4, a[0]);
    }
}

} // namespace

template <Gost28147::Rounds Order>
void Gost28147::tableBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) const noexcept
{
    laneBlocks(in, out, blocks, [this]<int Lanes>(uint32_t(&a)[Lanes], uint32_t(&b)[Lanes]) {
        rounds<Order, Lanes, false>(nullptr, a, b);
    });
}

template <Gost28147::Rounds Order>
void Gost28147::wideBlocks(const WideTables& wide, const uint8_t* in, uint8_t* out, std::size_t blocks) const noexcept
{
    laneBlocks(in, out, blocks, [this, &wide]<int Lanes>(uint32_t(&a)[Lanes], uint32_t(&b)[Lanes]) {
        wideRounds<Order, Lanes, false>(wide, nullptr, a, b);
    });
}

void Gost28147::cryptBlocks(Rounds order, const uint8_t* in, uint8_t* out, std::size_t blocks) const noexcept
{
    const bool decrypt = order == Rounds::Decrypt;
    std::size_t done = 0;
    if (vectorInUse()) {
        done = vectorBlocks(table_, key_, decrypt, in, out, blocks);
    } else if (blocks >= kWideMinBlocks) {
        if (const WideTables* wide = wideTables()) {
            if (decrypt) {
                wideBlocks<Rounds::Decrypt>(*wide, in, out, blocks);
            } else {
                wideBlocks<Rounds::Encrypt>(*wide, in, out, blocks);
            }
            return;
        }
    }
    if (decrypt) {
        tableBlocks<Rounds::Decrypt>(in + 8 * done, out + 8 * done, blocks - done);
    } else {
        tableBlocks<Rounds::Encrypt>(in + 8 * done, out + 8 * done, blocks - done);
    }
}

void Gost28147::encryptEcb(uint8_t* data, std::size_t blocks) const noexcept
{
    cryptBlocks(Rounds::Encrypt, data, data, blocks);
}

void Gost28147::decryptEcb(uint8_t* data, std::size_t blocks) const noexcept
{
    cryptBlocks(Rounds::Decrypt, data, data, blocks);
}

uint32_t Gost28147::mac(const uint8_t* data, std::size_t length) const noexcept
{
    uint32_t a[1] = {0};
    uint32_t b[1] = {0};
    auto rounds16 = [&] { rounds<Rounds::Mac, 1, false>(nullptr, a, b); };
    std::size_t blocks = 0;
    std::size_t pos = 0;
    for (; pos + 8 <= length; pos += 8, ++blocks) {
        a[0] ^= load32(data + pos);
        b[0] ^= load32(data + pos + 4);
        rounds16();
    }
    if (pos < length) {
        uint8_t last[8] = {};
        std::memcpy(last, data + pos, length - pos);
        a[0] ^= load32(last);
        b[0] ^= load32(last + 4);
        rounds16();
        ++blocks;
    }
    // A message of at most one block is followed by a zero block.
    while (blocks < 2) {
        rounds16();
        ++blocks;
    }
    return a[0];
}

void Gost28147::counterStart(Gost28147Stream& stream, const uint8_t* iv) const noexcept
{
    counterSeek(stream, iv, 0);
}

void Gost28147::counterSeek(Gost28147Stream& stream, const uint8_t* iv, uint64_t block) const noexcept
{
    uint32_t n3 = load32(iv);
    uint32_t n4 = load32(iv + 4);
    encryptWords(n3, n4);
    if (block != 0) {
        n3 += static_cast<uint32_t>(block * kC2);
        // (n4 + block * C1) mod 2^32 - 1, folding the high half back with its end-around carry.
        uint64_t t = static_cast<uint64_t>(n4) + (block % 0xffffffffULL) * kC1;
        while (t > 0xffffffffULL) {
            t = (t & 0xffffffffULL) + (t >> 32);
        }
        n4 = static_cast<uint32_t>(t);
    }
    store32(stream.reg, n3);
    store32(stream.reg + 4, n4);
    std::memset(stream.gamma, 0, sizeof stream.gamma);
    stream.used = 8;
}

void Gost28147::counterApply(Gost28147Stream& stream, uint8_t* data, std::size_t length) const noexcept
{
    uint32_t n3 = load32(stream.reg);
    uint32_t n4 = load32(stream.reg + 4);
    std::size_t pos = 0;
    while (pos < length && stream.used < 8) {
        data[pos++] ^= stream.gamma[stream.used++];
    }
    if (length - pos >= 8) {
        // The counter inputs are known in advance: a pass of gamma blocks at once, then one XOR.
        uint8_t gamma[8 * kChunkBlocks];
        while (length - pos >= 8) {
            const std::size_t blocks = std::min((length - pos) / 8, kChunkBlocks);
            for (std::size_t i = 0; i < blocks; ++i) {
                n3 += kC2;
                n4 = addMod32m1(n4, kC1);
                store32(gamma + 8 * i, n3);
                store32(gamma + 8 * i + 4, n4);
            }
            cryptBlocks(Rounds::Encrypt, gamma, gamma, blocks);
            for (std::size_t i = 0; i < blocks; ++i, pos += 8) {
                store64(data + pos, load64(data + pos) ^ load64(gamma + 8 * i));
            }
        }
        qax::wipe(gamma, sizeof gamma);
    }
    if (pos < length) {
        n3 += kC2;
        n4 = addMod32m1(n4, kC1);
        uint32_t g1 = n3;
        uint32_t g2 = n4;
        encryptWords(g1, g2);
        store32(stream.gamma, g1);
        store32(stream.gamma + 4, g2);
        stream.used = 0;
        while (pos < length) {
            data[pos++] ^= stream.gamma[stream.used++];
        }
    }
    store32(stream.reg, n3);
    store32(stream.reg + 4, n4);
}

void Gost28147::cfbStart(Gost28147Stream& stream, const uint8_t* iv) noexcept
{
    std::memcpy(stream.reg, iv, 8);
    std::memset(stream.gamma, 0, sizeof stream.gamma);
    stream.used = 8;
}

void Gost28147::cfbEncrypt(Gost28147Stream& stream, uint8_t* data, std::size_t length) const noexcept
{
    std::size_t pos = 0;
    while (pos < length && stream.used < 8) {
        data[pos] ^= stream.gamma[stream.used];
        stream.reg[stream.used++] = data[pos++];
    }
    if (length - pos >= 8) {
        // One chain, each block's input the ciphertext before it: the chain stays in registers from block to
        // block (through memory, every block would wait for its feedback to be stored and loaded again), and
        // long runs take the wide tables, whose rounds are shorter.
        uint32_t a[1] = {load32(stream.reg)};
        uint32_t b[1] = {load32(stream.reg + 4)};
        uint32_t g1 = 0;
        uint32_t g2 = 0;
        auto chain = [&](auto encrypt) {
            for (; pos + 8 <= length; pos += 8) {
                encrypt();
                g1 = b[0];
                g2 = a[0];
                a[0] = load32(data + pos) ^ g1;
                b[0] = load32(data + pos + 4) ^ g2;
                store32(data + pos, a[0]);
                store32(data + pos + 4, b[0]);
            }
        };
        const WideTables* wide = (length - pos) / 8 >= kWideMinBlocks ? wideTables() : nullptr;
        if (wide != nullptr) {
            chain([&] { wideRounds<Rounds::Encrypt, 1, false>(*wide, nullptr, a, b); });
        } else {
            chain([&] { rounds<Rounds::Encrypt, 1, false>(nullptr, a, b); });
        }
        store32(stream.reg, a[0]);
        store32(stream.reg + 4, b[0]);
        // The stream keeps the last gamma block, as the block-at-a-time form leaves it.
        store32(stream.gamma, g1);
        store32(stream.gamma + 4, g2);
    }
    if (pos < length) {
        encryptBlock(stream.reg, stream.gamma);
        stream.used = 0;
        while (pos < length) {
            data[pos] ^= stream.gamma[stream.used];
            stream.reg[stream.used++] = data[pos++];
        }
    }
}

void Gost28147::cfbDecrypt(Gost28147Stream& stream, uint8_t* data, std::size_t length) const noexcept
{
    std::size_t pos = 0;
    while (pos < length && stream.used < 8) {
        const uint8_t c = data[pos];
        data[pos++] = c ^ stream.gamma[stream.used];
        stream.reg[stream.used++] = c;
    }
    if (length - pos >= 8) {
        // Each gamma block is the encryption of the ciphertext block before it, all known in advance.
        uint8_t gamma[8 * kChunkBlocks];
        std::size_t blocks = 0;
        while (length - pos >= 8) {
            blocks = std::min((length - pos) / 8, kChunkBlocks);
            std::memcpy(gamma, stream.reg, 8);
            std::memcpy(gamma + 8, data + pos, 8 * (blocks - 1));
            std::memcpy(stream.reg, data + pos + 8 * (blocks - 1), 8);
            cryptBlocks(Rounds::Encrypt, gamma, gamma, blocks);
            for (std::size_t i = 0; i < blocks; ++i, pos += 8) {
                store64(data + pos, load64(data + pos) ^ load64(gamma + 8 * i));
            }
        }
        // The stream keeps the last gamma block, as the block-at-a-time form leaves it.
        std::memcpy(stream.gamma, gamma + 8 * (blocks - 1), 8);
        qax::wipe(gamma, sizeof gamma);
    }
    if (pos < length) {
        encryptBlock(stream.reg, stream.gamma);
        stream.used = 0;
        while (pos < length) {
            const uint8_t c = data[pos];
            data[pos++] = c ^ stream.gamma[stream.used];
            stream.reg[stream.used++] = c;
        }
    }
}

void Gost28147::wrapKey(const uint8_t* contentKey, const uint8_t* iv, uint8_t* wrapped) const noexcept
{
    uint8_t buf[44];
    std::memcpy(buf, iv, 8);
    std::memcpy(buf + 8, contentKey, 32);
    store32(buf + 40, mac(contentKey, 32));
    Gost28147Stream s;
    cfbStart(s, iv);
    cfbEncrypt(s, buf + 8, 36);
    std::reverse(buf, buf + 44);
    cfbStart(s, kWrapVector);
    cfbEncrypt(s, buf, 44);
    std::memcpy(wrapped, buf, 44);
    qax::wipe(buf, sizeof buf);
}

bool Gost28147::unwrapKey(const uint8_t* wrapped, uint8_t* contentKey) const noexcept
{
    uint8_t buf[44];
    std::memcpy(buf, wrapped, 44);
    Gost28147Stream s;
    cfbStart(s, kWrapVector);
    cfbDecrypt(s, buf, 44);
    std::reverse(buf, buf + 44);
    cfbStart(s, buf);
    cfbDecrypt(s, buf + 8, 36);
    const bool ok = mac(buf + 8, 32) == load32(buf + 40);
    if (ok) {
        std::memcpy(contentKey, buf + 8, 32);
    } else {
        qax::wipe(contentKey, 32);
    }
    qax::wipe(buf, sizeof buf);
    return ok;
}

} // namespace gost
