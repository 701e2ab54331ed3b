// Carry-less (GF(2)[x]) multiplication of fixed-width polynomials, with a processor path (PCLMULQDQ) and a
// portable path built from integer multiplications with holes, which runs in constant time.
#pragma once

#include <immintrin.h>

#include <atomic>
#include <cstdint>
#include <utility>

namespace dstu4145::detail {

// True when the processor path is available and not switched off by selectKernel(Kernel::Portable).
extern std::atomic<bool> gHardwareClmul;
// True when the 512-bit carry-less path is available and selected (Kernel::Auto or Kernel::WideClmul); the
// second when it is forced for every width it takes.
extern std::atomic<bool> gWideClmul;
extern std::atomic<bool> gWideClmulForced;

inline bool hardwareClmulInUse()
{
    return gHardwareClmul.load(std::memory_order_relaxed);
}

// The widest operand the 512-bit product takes: one register of limbs.
inline constexpr int kWideLimbs = 8;
// Below this many limbs the 128-bit instruction's products are faster (measured), so Auto keeps to them.
inline constexpr int kWideFromLimbs = 6;

template <int N> inline bool wideClmulInUse()
{
    if constexpr (N > kWideLimbs) {
        return false;
    } else {
        return gWideClmul.load(std::memory_order_relaxed)
               && (N >= kWideFromLimbs || gWideClmulForced.load(std::memory_order_relaxed));
    }
}

// 32 x 32 -> 64 carry-less product. Masks keep every fourth bit, so each column of an integer product
// sums at most eight ones and the carries stay inside the gaps that the final masks drop.
inline std::uint64_t clmul32(std::uint32_t x, std::uint32_t y)
{
    const std::uint64_t x0 = x & 0x11111111u, x1 = x & 0x22222222u, x2 = x & 0x44444444u, x3 = x & 0x88888888u;
    const std::uint64_t y0 = y & 0x11111111u, y1 = y & 0x22222222u, y2 = y & 0x44444444u, y3 = y & 0x88888888u;
    std::uint64_t z0 = (x0 * y0) ^ (x1 * y3) ^ (x2 * y2) ^ (x3 * y1);
    std::uint64_t z1 = (x0 * y1) ^ (x1 * y0) ^ (x2 * y3) ^ (x3 * y2);
    std::uint64_t z2 = (x0 * y2) ^ (x1 * y1) ^ (x2 * y0) ^ (x3 * y3);
    std::uint64_t z3 = (x0 * y3) ^ (x1 * y2) ^ (x2 * y1) ^ (x3 * y0);
    z0 &= 0x1111111111111111ull;
    z1 &= 0x2222222222222222ull;
    z2 &= 0x4444444444444444ull;
    z3 &= 0x8888888888888888ull;
    return z0 | z1 | z2 | z3;
}

// 64 x 64 -> 128 carry-less product (Karatsuba over 32-bit halves).
inline void clmul64Portable(std::uint64_t a, std::uint64_t b, std::uint64_t& lo, std::uint64_t& hi)
{
    const auto a0 = static_cast<std::uint32_t>(a), a1 = static_cast<std::uint32_t>(a >> 32);
    const auto b0 = static_cast<std::uint32_t>(b), b1 = static_cast<std::uint32_t>(b >> 32);
    const std::uint64_t l = clmul32(a0, b0);
    const std::uint64_t h = clmul32(a1, b1);
    const std::uint64_t mid = clmul32(a0 ^ a1, b0 ^ b1) ^ l ^ h;
    lo = l ^ (mid << 32);
    hi = h ^ (mid >> 32);
}

inline std::uint64_t spread32(std::uint32_t x)
{
    std::uint64_t v = x;
    v = (v | (v << 16)) & 0x0000FFFF0000FFFFull;
    v = (v | (v << 8)) & 0x00FF00FF00FF00FFull;
    v = (v | (v << 4)) & 0x0F0F0F0F0F0F0F0Full;
    v = (v | (v << 2)) & 0x3333333333333333ull;
    v = (v | (v << 1)) & 0x5555555555555555ull;
    return v;
}

// r[0 .. 2N-1] = a * b, a and b of N limbs.
template <int N> void polyMulPortable(std::uint64_t* r, const std::uint64_t* a, const std::uint64_t* b)
{
    for (int i = 0; i < 2 * N; ++i) {
        r[i] = 0;
    }
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j < N; ++j) {
            std::uint64_t lo, hi;
            clmul64Portable(a[i], b[j], lo, hi);
            r[i + j] ^= lo;
            r[i + j + 1] ^= hi;
        }
    }
}

template <int N> void polySqrPortable(std::uint64_t* r, const std::uint64_t* a)
{
    for (int i = 0; i < N; ++i) {
        r[2 * i] = spread32(static_cast<std::uint32_t>(a[i]));
        r[2 * i + 1] = spread32(static_cast<std::uint32_t>(a[i] >> 32));
    }
}

// Adds the 128-bit product x (limbs lo, hi) at limb k of r.
__attribute__((target("pclmul,sse4.1"))) inline void xorProductAt(std::uint64_t* r, int k, __m128i x)
{
    r[k] ^= static_cast<std::uint64_t>(_mm_cvtsi128_si64(x));
    r[k + 1] ^= static_cast<std::uint64_t>(_mm_extract_epi64(x, 1));
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i clmulHw(std::uint64_t a, std::uint64_t b)
{
    return _mm_clmulepi64_si128(
        _mm_cvtsi64_si128(static_cast<long long>(a)), _mm_cvtsi64_si128(static_cast<long long>(b)), 0x00);
}

// x * y for two-limb x and y, Karatsuba in registers: the low and the high 128 bits of the product.
__attribute__((target("pclmul,sse4.1"))) inline void karatsuba2(__m128i x, __m128i y, __m128i& r0, __m128i& r1)
{
    const __m128i lo = _mm_clmulepi64_si128(x, y, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(x, y, 0x11);
    const __m128i xs = _mm_xor_si128(x, _mm_shuffle_epi32(x, 0x4e));
    const __m128i ys = _mm_xor_si128(y, _mm_shuffle_epi32(y, 0x4e));
    const __m128i mid = _mm_xor_si128(_mm_clmulepi64_si128(xs, ys, 0x00), _mm_xor_si128(lo, hi));
    r0 = _mm_xor_si128(lo, _mm_slli_si128(mid, 8));
    r1 = _mm_xor_si128(hi, _mm_srli_si128(mid, 8));
}

// Four limbs by two levels of Karatsuba, nine products, every partial sum kept in registers.
__attribute__((target("pclmul,sse4.1"))) inline void
polyMul4Hw(std::uint64_t* r, const std::uint64_t* a, const std::uint64_t* b)
{
    const __m128i a01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i a23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2));
    const __m128i b01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i b23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2));
    __m128i l0, l1, h0, h1, m0, m1;
    karatsuba2(a01, b01, l0, l1);
    karatsuba2(a23, b23, h0, h1);
    karatsuba2(_mm_xor_si128(a01, a23), _mm_xor_si128(b01, b23), m0, m1);
    m0 = _mm_xor_si128(m0, _mm_xor_si128(l0, h0));
    m1 = _mm_xor_si128(m1, _mm_xor_si128(l1, h1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r), l0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r + 2), _mm_xor_si128(l1, m0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r + 4), _mm_xor_si128(h0, m1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r + 6), h1);
}

// r[0 .. 2N-1] = a * b by Karatsuba: the halves' products and the product of their sums give the middle one,
// three products of half the width in place of four. Three limbs take six products directly.
template <int N>
__attribute__((target("pclmul,sse4.1"))) inline void
polyMulKaratsubaHw(std::uint64_t* r, const std::uint64_t* a, const std::uint64_t* b)
{
    if constexpr (N == 1) {
        const __m128i p = clmulHw(a[0], b[0]);
        r[0] = static_cast<std::uint64_t>(_mm_cvtsi128_si64(p));
        r[1] = static_cast<std::uint64_t>(_mm_extract_epi64(p, 1));
    } else if constexpr (N == 4) {
        polyMul4Hw(r, a, b);
    } else if constexpr (N == 3) {
        const __m128i p0 = clmulHw(a[0], b[0]);
        const __m128i p1 = clmulHw(a[1], b[1]);
        const __m128i p2 = clmulHw(a[2], b[2]);
        const __m128i p01 = clmulHw(a[0] ^ a[1], b[0] ^ b[1]);
        const __m128i p02 = clmulHw(a[0] ^ a[2], b[0] ^ b[2]);
        const __m128i p12 = clmulHw(a[1] ^ a[2], b[1] ^ b[2]);
        const __m128i s01 = _mm_xor_si128(p0, p1);
        const __m128i s12 = _mm_xor_si128(p1, p2);
        for (int i = 0; i < 6; ++i) {
            r[i] = 0;
        }
        xorProductAt(r, 0, p0);
        xorProductAt(r, 1, _mm_xor_si128(p01, s01));
        xorProductAt(r, 2, _mm_xor_si128(p02, _mm_xor_si128(s01, p2)));
        xorProductAt(r, 3, _mm_xor_si128(p12, s12));
        xorProductAt(r, 4, p2);
    } else {
        constexpr int H = (N + 1) / 2, L = N - H;
        std::uint64_t lo[2 * H], hi[2 * L], sa[H], sb[H], mid[2 * H];
        polyMulKaratsubaHw<H>(lo, a, b);
        polyMulKaratsubaHw<L>(hi, a + H, b + H);
#pragma GCC unroll 20
        for (int i = 0; i < H; ++i) {
            sa[i] = a[i] ^ (i < L ? a[H + i] : 0);
            sb[i] = b[i] ^ (i < L ? b[H + i] : 0);
        }
        polyMulKaratsubaHw<H>(mid, sa, sb);
#pragma GCC unroll 20
        for (int i = 0; i < 2 * H; ++i) {
            mid[i] ^= lo[i] ^ (i < 2 * L ? hi[i] : 0);
            r[i] = lo[i];
        }
#pragma GCC unroll 20
        for (int i = 0; i < 2 * L; ++i) {
            r[2 * H + i] = hi[i];
        }
#pragma GCC unroll 20
        for (int i = 0; i < 2 * H; ++i) {
            r[H + i] ^= mid[i];
        }
    }
}

// Karatsuba's range: at seven limbs it signs about 8 % faster than the schoolbook, at five as fast (measured).
inline constexpr int kKaratsubaFromLimbs = 4;
inline constexpr int kKaratsubaToLimbs = 9;

template <int N>
__attribute__((target("pclmul,sse4.1"))) void
polyMulSchoolbookHw(std::uint64_t* r, const std::uint64_t* a, const std::uint64_t* b)
{
    __m128i acc[2 * N - 1];
    __m128i va[N];
#pragma GCC unroll 20
    for (int i = 0; i < N; ++i) {
        va[i] = _mm_cvtsi64_si128(static_cast<long long>(a[i]));
    }
#pragma GCC unroll 20
    for (int k = 0; k < 2 * N - 1; ++k) {
        acc[k] = _mm_setzero_si128();
    }
#pragma GCC unroll 20
    for (int j = 0; j < N; ++j) {
        const __m128i vb = _mm_cvtsi64_si128(static_cast<long long>(b[j]));
#pragma GCC unroll 20
        for (int i = 0; i < N; ++i) {
            acc[i + j] = _mm_xor_si128(acc[i + j], _mm_clmulepi64_si128(va[i], vb, 0x00));
        }
    }
    r[0] = static_cast<std::uint64_t>(_mm_cvtsi128_si64(acc[0]));
#pragma GCC unroll 20
    for (int k = 1; k < 2 * N - 1; ++k) {
        r[k] = static_cast<std::uint64_t>(_mm_extract_epi64(acc[k - 1], 1))
               ^ static_cast<std::uint64_t>(_mm_cvtsi128_si64(acc[k]));
    }
    r[2 * N - 1] = static_cast<std::uint64_t>(_mm_extract_epi64(acc[2 * N - 2], 1));
}

// The 128-bit instruction's product: Karatsuba over the middle widths, the schoolbook elsewhere.
template <int N>
__attribute__((target("pclmul,sse4.1"))) void
polyMulHw(std::uint64_t* r, const std::uint64_t* a, const std::uint64_t* b)
{
    if constexpr (N >= kKaratsubaFromLimbs && N <= kKaratsubaToLimbs) {
        polyMulKaratsubaHw<N>(r, a, b);
    } else {
        polyMulSchoolbookHw<N>(r, a, b);
    }
}

template <int N> __attribute__((target("pclmul,sse4.1"))) void polySqrHw(std::uint64_t* r, const std::uint64_t* a)
{
    for (int i = 0; i < N; ++i) {
        const __m128i v = _mm_cvtsi64_si128(static_cast<long long>(a[i]));
        const __m128i s = _mm_clmulepi64_si128(v, v, 0x00);
        r[2 * i] = static_cast<std::uint64_t>(_mm_cvtsi128_si64(s));
        r[2 * i + 1] = static_cast<std::uint64_t>(_mm_extract_epi64(s, 1));
    }
}

#define QAX_DSTU_WIDE_TARGET __attribute__((target("avx512f,avx2,vpclmulqdq,pclmul,sse4.1")))

// Vectors pass only between functions compiled for this same target. The zero-masking forms of the
// intrinsics keep the compiler from seeing the undefined vectors the plain forms pass for unused lanes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// Lanes shifted up by `lanes` 128-bit lanes across the pair (lo, hi) of registers: the part that stays in the
// low register and the part that moves into the high one.
template <int Lanes> QAX_DSTU_WIDE_TARGET inline __m512i shiftedLow(__m512i x)
{
    if constexpr (Lanes == 0) {
        return x;
    } else {
        return _mm512_maskz_alignr_epi64(0xff, x, _mm512_setzero_si512(), 8 - 2 * Lanes);
    }
}

template <int Lanes> QAX_DSTU_WIDE_TARGET inline __m512i shiftedHigh(__m512i x)
{
    if constexpr (Lanes == 0) {
        return _mm512_setzero_si512();
    } else {
        return _mm512_maskz_alignr_epi64(0xff, _mm512_setzero_si512(), x, 8 - 2 * Lanes);
    }
}

// The products of wide shift T (see polyMulWide), and those of every larger shift. Limb j = 2T lands on limb
// 2(l + T) from the even limbs of a and on 2(l + T) + 1 from the odd ones; j = 2T + 1 lands on 2(l + T) + 1 from
// the even limbs and on 2(l + T + 1) from the odd ones.
template <int N, int T>
QAX_DSTU_WIDE_TARGET inline void wideShift(
    __m512i ae, __m512i ao, const std::uint64_t* b, __m512i& evenLo, __m512i& evenHi, __m512i& oddLo, __m512i& oddHi)
{
    __m512i even = _mm512_setzero_si512();
    __m512i odd = _mm512_setzero_si512();
    if constexpr (2 * T < N) {
        const __m512i bj = _mm512_set1_epi64(static_cast<long long>(b[2 * T]));
        even = _mm512_clmulepi64_epi128(ae, bj, 0x00);
        odd = _mm512_clmulepi64_epi128(ao, bj, 0x00);
    }
    if constexpr (2 * T + 1 < N) {
        const __m512i bj = _mm512_set1_epi64(static_cast<long long>(b[2 * T + 1]));
        odd = _mm512_xor_si512(odd, _mm512_clmulepi64_epi128(ae, bj, 0x00));
    }
    if constexpr (T >= 1 && 2 * T - 1 < N) {
        const __m512i bj = _mm512_set1_epi64(static_cast<long long>(b[2 * T - 1]));
        even = _mm512_xor_si512(even, _mm512_clmulepi64_epi128(ao, bj, 0x00));
    }
    evenLo = _mm512_xor_si512(evenLo, shiftedLow<T>(even));
    evenHi = _mm512_xor_si512(evenHi, shiftedHigh<T>(even));
    oddLo = _mm512_xor_si512(oddLo, shiftedLow<T>(odd));
    oddHi = _mm512_xor_si512(oddHi, shiftedHigh<T>(odd));
    if constexpr (2 * (T + 1) - 1 < N) {
        wideShift<N, T + 1>(ae, ao, b, evenLo, evenHi, oddLo, oddHi);
    }
}

// r[0 .. 2N-1] = a * b for N <= 8 with four products in each instruction. One register holds the even limbs
// of a, one per 128-bit lane, the other the odd ones; each is multiplied by every limb of b broadcast. Product
// a_i b_j lands on limb i + j: with i = 2l or 2l + 1 in lane l and j = 2t or 2t + 1, every product of one
// instruction lands t lanes above its own lane, on an even limb or an odd one alike for all lanes. So the
// products are summed per shift t, shifted once, and the odd-limb sum moved up one limb at the end.
template <int N>
QAX_DSTU_WIDE_TARGET inline void polyMulWideRegs(__m512i av, const std::uint64_t* b, __m512i& lo, __m512i& hi)
{
    static_assert(N >= 1 && N <= kWideLimbs);
    const __m512i ae = _mm512_maskz_permutexvar_epi64(0xff, _mm512_set_epi64(0, 6, 0, 4, 0, 2, 0, 0), av);
    const __m512i ao = _mm512_maskz_permutexvar_epi64(0xff, _mm512_set_epi64(0, 7, 0, 5, 0, 3, 0, 1), av);
    __m512i evenLo = _mm512_setzero_si512();
    __m512i evenHi = _mm512_setzero_si512();
    __m512i oddLo = _mm512_setzero_si512();
    __m512i oddHi = _mm512_setzero_si512();
    wideShift<N, 0>(ae, ao, b, evenLo, evenHi, oddLo, oddHi);
    // The odd-limb sums move up one limb.
    lo = _mm512_xor_si512(evenLo, _mm512_maskz_alignr_epi64(0xff, oddLo, _mm512_setzero_si512(), 7));
    hi = _mm512_xor_si512(evenHi, _mm512_maskz_alignr_epi64(0xff, oddHi, oddLo, 7));
}

template <int N> QAX_DSTU_WIDE_TARGET void polyMulWide(std::uint64_t* r, const std::uint64_t* a, const std::uint64_t* b)
{
    __m512i lo, hi;
    polyMulWideRegs<N>(_mm512_maskz_loadu_epi64(static_cast<__mmask8>((1u << N) - 1), a), b, lo, hi);
    if constexpr (2 * N >= 8) {
        _mm512_storeu_si512(r, lo);
        _mm512_mask_storeu_epi64(r + 8, static_cast<__mmask8>((1u << (2 * N - 8)) - 1), hi);
    } else {
        _mm512_mask_storeu_epi64(r, static_cast<__mmask8>((1u << (2 * N)) - 1), lo);
    }
}

#pragma GCC diagnostic pop

template <int N> inline void polyMul(std::uint64_t* r, const std::uint64_t* a, const std::uint64_t* b)
{
    if constexpr (N <= kWideLimbs) {
        if (wideClmulInUse<N>()) {
            polyMulWide<N>(r, a, b);
            return;
        }
    }
    if (hardwareClmulInUse()) {
        polyMulHw<N>(r, a, b);
    } else {
        polyMulPortable<N>(r, a, b);
    }
}

template <int N> inline void polySqr(std::uint64_t* r, const std::uint64_t* a)
{
    if (hardwareClmulInUse()) {
        polySqrHw<N>(r, a);
    } else {
        polySqrPortable<N>(r, a);
    }
}

} // namespace dstu4145::detail
