#include "outside/gost/Gost28147.h"
#include "outside/quillon/Quillon.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <new>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QUILLON_HAVE_VECTOR_GENERATOR 1
#endif

namespace quillon {

namespace {

constexpr uint32_t kGeneratorMagic = 0x52474e44;

// The generator is one long chain of dependent cipher rounds (two encryptions for every output bit), so
// its speed is the latency of a round, not its throughput. The cipher is therefore kept here in the forms
// that suit a single chain: byte tables with a shallow combining tree, and a register-resident form that
// looks nibbles up with byte permutes instead of loads. Both give the same output.
struct Generator
{
    uint32_t magic = kGeneratorMagic;
    uint32_t key[8] = {};
    uint32_t table[4][256] = {}; // byte p of the round input, substituted, shifted into place, rotated by 11
    uint8_t rows[8][16] = {};    // the substitution rows, for the register-resident form
    uint32_t i[2] = {};
    uint32_t s[2] = {};
    bool hasWide = false; // the wide tables are built (the processor has what they need)
    gost::WideTables wide{};
};

Generator* generatorOf(void* handle) noexcept
{
    auto* g = static_cast<Generator*>(handle);
    return g && g->magic == kGeneratorMagic ? g : nullptr;
}

// Key word order of the 32 encryption rounds: K0..K7 three times, then K7..K0.
constexpr int kKeyOrder[32] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7,
                               0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};

// ---- portable form ----

inline uint32_t substitute(const uint32_t (&table)[4][256], uint32_t t) noexcept
{
    // Two independent pairs keep the combining tree two levels deep.
    return (table[0][t & 0xff] ^ table[1][(t >> 8) & 0xff]) ^ (table[2][(t >> 16) & 0xff] ^ table[3][t >> 24]);
}

// One encryption; (n1, n2) in, (n1, n2) out.
inline void encrypt(const Generator& g, uint32_t& n1, uint32_t& n2) noexcept
{
    uint32_t a = n1;
    uint32_t b = n2;
#pragma GCC unroll 16
    for (int r = 0; r < 32; r += 2) {
        b ^= substitute(g.table, a + g.key[kKeyOrder[r]]);
        a ^= substitute(g.table, b + g.key[kKeyOrder[r + 1]]);
    }
    n1 = b;
    n2 = a;
}

// The bit-serial chain with the given encryption: per output bit, X = E(I ^ S), the bit is X's lowest, and
// S = E(X ^ I).
template <typename Encrypt>
inline void fillWith(Generator& g, uint8_t* out, std::size_t length, Encrypt encrypt) noexcept
{
    const uint32_t i1 = g.i[0];
    const uint32_t i2 = g.i[1];
    uint32_t s1 = g.s[0];
    uint32_t s2 = g.s[1];
    for (std::size_t n = 0; n < length; ++n) {
        uint32_t value = 0;
        for (int bit = 0; bit < 8; ++bit) {
            uint32_t x1 = i1 ^ s1;
            uint32_t x2 = i2 ^ s2;
            encrypt(x1, x2);
            value |= (x1 & 1u) << bit;
            s1 = x1 ^ i1;
            s2 = x2 ^ i2;
            encrypt(s1, s2);
        }
        out[n] = static_cast<uint8_t>(value);
    }
    g.s[0] = s1;
    g.s[1] = s2;
}

void fillPortable(Generator& g, uint8_t* out, std::size_t length) noexcept
{
    fillWith(g, out, length, [&g](uint32_t& n1, uint32_t& n2) { encrypt(g, n1, n2); });
}

// ---- wide-table form (BMI1) ----

void fillWide(Generator& g, uint8_t* out, std::size_t length) noexcept
{
    fillWith(g, out, length, [&g](uint32_t& n1, uint32_t& n2) {
        uint32_t a = n1;
        uint32_t b = n2;
#pragma GCC unroll 16
        for (int r = 0; r < 32; r += 2) {
            b = gost::wideRound(g.wide, a, g.key[kKeyOrder[r]], b);
            a = gost::wideRound(g.wide, b, g.key[kKeyOrder[r + 1]], a);
        }
        n1 = b;
        n2 = a;
    });
}

// ---- register-resident form (AVX-512 VBMI) ----
//
// The round function is rotl(S(t), 11) with S the eight 4-bit substitutions. Written as rotr(rotl(S, 12), 1),
// every substituted nibble of rotl(S, 12) fills a whole nibble of some byte q: the high half of byte q comes
// from the low nibble of input byte q-1 and stays inside byte q after the final rotation by one, so its table
// holds the value already shifted; the low half comes from the high nibble of input byte q-2 and is rotated
// after the look-up. A 64-byte permute holds four 16-entry rows, so each half of the round is one look-up: the
// index byte is the nibble with the row number above it. This is shorter than the byte tables' load latency.
// Only the lowest 32-bit lane carries the block.

#ifdef QUILLON_HAVE_VECTOR_GENERATOR

#define QUILLON_VECTOR_TARGET __attribute__((target("avx512f,avx512vl,avx512bw,avx512vbmi")))

// The compiler's own intrinsics pass an intentionally undefined vector for unused lanes, which its flow
// analysis then reports.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

struct VectorTables
{
    __m512i odd;  // row q (bytes 16q..16q+15): substitution row 2q-2, value << 3
    __m512i even; // row q: substitution row 2q-3, value
    __m128i key[8];
};

QUILLON_VECTOR_TARGET inline __m128i vectorRound(const VectorTables& v, __m128i a, __m128i b, __m128i k) noexcept
{
    constexpr int kMaskOr = 0xea; // (x & m) | c
    const __m128i nibbles = _mm_set1_epi32(0x0f0f0f0f);
    const __m128i rowOfByte = _mm_set1_epi32(0x30201000);
    const __m128i t = _mm_add_epi32(a, k);
    const __m128i lo = _mm_ternarylogic_epi32(_mm_rol_epi32(t, 8), nibbles, rowOfByte, kMaskOr);
    const __m128i hi = _mm_ternarylogic_epi32(_mm_rol_epi32(t, 12), nibbles, rowOfByte, kMaskOr);
    const __m128i even = _mm512_castsi512_si128(_mm512_permutexvar_epi8(_mm512_castsi128_si512(hi), v.even));
    const __m128i odd = _mm512_castsi512_si128(_mm512_permutexvar_epi8(_mm512_castsi128_si512(lo), v.odd));
    return _mm_ternarylogic_epi32(b, odd, _mm_ror_epi32(even, 1), 0x96);
}

QUILLON_VECTOR_TARGET inline void vectorEncrypt(const VectorTables& v, __m128i& n1, __m128i& n2) noexcept
{
    __m128i a = n1;
    __m128i b = n2;
#pragma GCC unroll 16
    for (int r = 0; r < 32; r += 2) {
        b = vectorRound(v, a, b, v.key[kKeyOrder[r]]);
        a = vectorRound(v, b, a, v.key[kKeyOrder[r + 1]]);
    }
    n1 = b;
    n2 = a;
}

QUILLON_VECTOR_TARGET void fillVector(Generator& g, uint8_t* out, std::size_t length) noexcept
{
    VectorTables v;
    alignas(64) uint8_t odd[64];
    alignas(64) uint8_t even[64];
    for (int q = 0; q < 4; ++q) {
        const auto& oddRow = g.rows[(2 * q + 6) % 8];
        const auto& evenRow = g.rows[(2 * q + 5) % 8];
        for (int n = 0; n < 16; ++n) {
            odd[16 * q + n] = static_cast<uint8_t>(oddRow[n] << 3);
            even[16 * q + n] = evenRow[n];
        }
    }
    v.odd = _mm512_load_si512(odd);
    v.even = _mm512_load_si512(even);
    for (int k = 0; k < 8; ++k) {
        v.key[k] = _mm_set1_epi32(static_cast<int>(g.key[k]));
    }
    const __m128i i1 = _mm_cvtsi32_si128(static_cast<int>(g.i[0]));
    const __m128i i2 = _mm_cvtsi32_si128(static_cast<int>(g.i[1]));
    __m128i s1 = _mm_cvtsi32_si128(static_cast<int>(g.s[0]));
    __m128i s2 = _mm_cvtsi32_si128(static_cast<int>(g.s[1]));
    for (std::size_t n = 0; n < length; ++n) {
        uint32_t value = 0;
        for (int bit = 0; bit < 8; ++bit) {
            __m128i x1 = _mm_xor_si128(i1, s1);
            __m128i x2 = _mm_xor_si128(i2, s2);
            vectorEncrypt(v, x1, x2);
            value |= (static_cast<uint32_t>(_mm_cvtsi128_si32(x1)) & 1u) << bit;
            s1 = _mm_xor_si128(x1, i1);
            s2 = _mm_xor_si128(x2, i2);
            vectorEncrypt(v, s1, s2);
        }
        out[n] = static_cast<uint8_t>(value);
    }
    g.s[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(s1));
    g.s[1] = static_cast<uint32_t>(_mm_cvtsi128_si32(s2));
    // The key went through the stack on its way into registers.
    wipe(&v, sizeof v);
}

#pragma GCC diagnostic pop

bool vectorAvailable() noexcept
{
    // Every extension the target attribute above names.
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")
               && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
    }();
    return available;
}

#else

void fillVector(Generator& g, uint8_t* out, std::size_t length) noexcept
{
    fillPortable(g, out, length);
}

bool vectorAvailable() noexcept
{
    return false;
}

#endif

std::atomic<GeneratorKernel> selectedKernel{GeneratorKernel::Auto};

} // namespace

void selectGeneratorKernel(GeneratorKernel kernel) noexcept
{
    selectedKernel.store(kernel, std::memory_order_relaxed);
}

bool generatorKernelAvailable(GeneratorKernel kernel) noexcept
{
    switch (kernel) {
    case GeneratorKernel::Vector:
        return vectorAvailable();
    case GeneratorKernel::WideTable:
        return gost::kernelAvailable(gost::Kernel::WideTable);
    default:
        return true;
    }
}

bool generatorFill(void* generator, std::span<uint8_t> out) noexcept
{
    Generator* g = generatorOf(generator);
    if (!g) {
        return false;
    }
    if (out.empty()) {
        return true;
    }
    const GeneratorKernel kernel = selectedKernel.load(std::memory_order_relaxed);
    if (kernel == GeneratorKernel::Vector && vectorAvailable()) {
        fillVector(*g, out.data(), out.size());
    } else if ((kernel == GeneratorKernel::Auto || kernel == GeneratorKernel::WideTable) && g->hasWide) {
        fillWide(*g, out.data(), out.size());
    } else {
        fillPortable(*g, out.data(), out.size());
    }
    return true;
}

void* DSTU4145PseudoRNGInitialize(const uint8_t* seed, const uint8_t* time, const uint8_t* key, const uint8_t* sbox)
{
    if (!seed || !time || !key) {
        return nullptr;
    }
    auto* g = new (std::nothrow) Generator();
    if (!g) {
        return nullptr;
    }
    const gost::SBox box = sbox ? gost::SBox::fromPacked(sbox) : gost::SBox::dstuDefault();
    for (std::size_t r = 0; r < 8; ++r) {
        for (std::size_t n = 0; n < 16; ++n) {
            g->rows[r][n] = static_cast<uint8_t>(box.rows[r][n] & 0x0f);
        }
    }
    for (uint32_t p = 0; p < 4; ++p) {
        for (uint32_t b = 0; b < 256; ++b) {
            const uint32_t v = static_cast<uint32_t>(g->rows[2 * p + 1][b >> 4] << 4) | g->rows[2 * p][b & 0x0f];
            g->table[p][b] = std::rotl(v << (8 * p), 11);
        }
    }
    if (gost::kernelAvailable(gost::Kernel::WideTable)) {
        gost::buildWideTables(box, g->wide);
        g->hasWide = true;
    }
    for (std::size_t k = 0; k < 8; ++k) {
        std::memcpy(&g->key[k], key + 4 * k, 4);
    }
    // I = E(D), with the same cipher as the chain.
    uint32_t d1;
    uint32_t d2;
    std::memcpy(&d1, time, 4);
    std::memcpy(&d2, time + 4, 4);
    encrypt(*g, d1, d2);
    g->i[0] = d1;
    g->i[1] = d2;
    std::memcpy(g->s, seed, 8);
    return g;
}

void DSTU4145PseudoRNGDeinitialize(void* generator)
{
    if (Generator* g = generatorOf(generator)) {
        wipe(g->key, sizeof g->key);
        wipe(g->i, sizeof g->i);
        wipe(g->s, sizeof g->s);
        g->magic = 0;
        delete g;
    }
}

int32_t DSTU4145PseudoRNGGenerateSequence(uint8_t* out, uint32_t length, void* generator)
{
    if (!out && length) {
        return 0;
    }
    return generatorFill(generator, std::span<uint8_t>(out, length)) ? 1 : 0;
}

} // namespace quillon
