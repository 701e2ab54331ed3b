// GF(2^m) in two representations with one interface, so the curve code is written once:
// - PbField: polynomial basis modulo x^m + x^k + x^j + x^l + 1 (a trinomial when j = l = 0);
// - OnbField: a type-II optimal normal basis, computed in the ring GF(2)[x]/(x^p - 1), p = 2m + 1.
//   The normal element is beta = g + 1/g for a primitive p-th root of unity g, so every basis element
//   beta^(2^i) equals g^t + g^-t for one t in 1..m. An element is kept as the palindromic polynomial
//   sum a_t (x^t + x^(p-t)); products are ordinary carry-less products folded modulo x^p - 1, and a
//   constant term, which equals the sum of all basis elements, is folded back by complementing.
#pragma once

#include "outside/dstu4145/Clmul.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#if defined(__clang__)
#define QAX_DSTU_NO_VECTORIZE
#else
#define QAX_DSTU_NO_VECTORIZE __attribute__((optimize("no-tree-vectorize")))
#endif

namespace dstu4145::detail {

template <int N> inline void xorShiftedAt(std::uint64_t* t, unsigned pos, std::uint64_t x)
{
    const unsigned q = pos / 64, s = pos % 64;
    t[q] ^= x << s;
    if (s != 0) {
        t[q + 1] ^= x >> (64 - s);
    }
}

// Little-endian bytes into limbs; false when a nonzero byte does not fit in `limbs` limbs.
inline bool limbsFromBytes(std::span<const std::uint8_t> in, std::uint64_t* out, int limbs)
{
    for (int i = 0; i < limbs; ++i) {
        out[i] = 0;
    }
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (i >= 8 * static_cast<std::size_t>(limbs)) {
            if (in[i] != 0) {
                return false;
            }
            continue;
        }
        out[i / 8] |= std::uint64_t{in[i]} << (8 * (i % 8));
    }
    return true;
}

inline void limbsToBytes(const std::uint64_t* in, int limbs, std::span<std::uint8_t> out)
{
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = i < 8 * static_cast<std::size_t>(limbs) ? static_cast<std::uint8_t>(in[i / 8] >> (8 * (i % 8))) : 0;
    }
}

template <int N> class PbField
{
public:
    static constexpr int kLimbs = N;
    using Elem = std::array<std::uint64_t, N>;

    // Exponents already checked: m > k > j > l >= 0, j = l = 0 for a trinomial, m <= 64 N.
    PbField(unsigned m, unsigned k, unsigned j, unsigned l)
        : m_(m)
    {
        terms_[nterms_++] = 0;
        if (l != 0) {
            terms_[nterms_++] = l;
        }
        if (j != 0) {
            terms_[nterms_++] = j;
        }
        terms_[nterms_++] = k;
        // One pass suffices when no fold lands back above x^m: the top word holds x^m itself and the
        // middle terms stay well below it.
        // The quick reduction needs x^m in the top limb (not at its bottom bit) and the middle terms
        // below x^64 with room for the second fold; the recommended polynomials all qualify.
        fast_ = N >= 2 && m % 64 != 0 && (m + 63) / 64 == N && k < 64 && 2 * k + 64 < m;
        lowMask_ = (std::uint64_t{1} << (m % 64)) - 1;
        // Tr(x^i) are the power sums of the roots of the field polynomial, by Newton's identities
        // (signs vanish in characteristic 2): p_i = sum_{t<i} e_t p_{i-t} + i e_i, e_t the coefficient of x^(m-t).
        std::vector<std::uint8_t> e(m + 1, 0), p(m, 0);
        for (unsigned t = 0; t < nterms_; ++t) {
            e[m - terms_[t]] = 1;
        }
        p[0] = static_cast<std::uint8_t>(m & 1);
        for (unsigned i = 1; i < m; ++i) {
            unsigned v = (i & 1) & e[i];
            for (unsigned t = 0; t < nterms_; ++t) {
                const unsigned et = m - terms_[t];
                if (et >= 1 && et < i) {
                    v ^= p[i - et];
                }
            }
            p[i] = static_cast<std::uint8_t>(v);
        }
        traceMask_.fill(0);
        for (unsigned i = 0; i < m; ++i) {
            if (p[i] != 0) {
                traceMask_[i / 64] |= std::uint64_t{1} << (i % 64);
            }
        }
        storedOne_.fill(0);
        storedOne_[0] = 1;
    }

    unsigned degree() const { return m_; }

    void mul(Elem& r, const Elem& a, const Elem& b) const
    {
        if constexpr (N <= kWideLimbs) {
            if (wideClmulInUse<N>()) {
                mulWide(r, a, b);
                return;
            }
        }
        if (hardwareClmulInUse()) {
            mulHw(r, a, b);
            return;
        }
        std::uint64_t t[2 * N];
        polyMulPortable<N>(t, a.data(), b.data());
        reduce(t, r);
    }

    void sqr(Elem& r, const Elem& a) const
    {
        if (hardwareClmulInUse()) {
            sqrHw(r, a);
            return;
        }
        std::uint64_t t[2 * N];
        polySqrPortable<N>(t, a.data());
        reduce(t, r);
    }

    Elem one() const
    {
        Elem e{};
        e[0] = 1;
        return e;
    }

    // The element whose stored form is the number 1 (bit 0).
    const Elem& storedOne() const { return storedOne_; }

    int trace(const Elem& a) const
    {
        std::uint64_t acc = 0;
        for (int i = 0; i < N; ++i) {
            acc ^= a[i] & traceMask_[i];
        }
        return __builtin_popcountll(acc) & 1;
    }

    bool fromStored(std::span<const std::uint8_t> in, Elem& out) const
    {
        if (!limbsFromBytes(in, out.data(), N)) {
            return false;
        }
        return (m_ % 64 == 0) || (out[m_ / 64] >> (m_ % 64)) == 0;
    }

    void toStored(const Elem& a, std::span<std::uint8_t> out) const { limbsToBytes(a.data(), N, out); }

private:
    // The processor path as one function, so that the product and its reduction are compiled together and the
    // double-length product need not go through memory between them.
    __attribute__((target("pclmul,sse4.1"), flatten)) QAX_DSTU_NO_VECTORIZE void
    mulHw(Elem& r, const Elem& a, const Elem& b) const
    {
        std::uint64_t t[2 * N];
        polyMulHw<N>(t, a.data(), b.data());
        reduce(t, r);
    }

    QAX_DSTU_WIDE_TARGET __attribute__((flatten)) QAX_DSTU_NO_VECTORIZE void
    mulWide(Elem& r, const Elem& a, const Elem& b) const
    {
        std::uint64_t t[2 * N];
        polyMulWide<N>(t, a.data(), b.data());
        reduce(t, r);
    }

    __attribute__((target("pclmul,sse4.1"), flatten)) QAX_DSTU_NO_VECTORIZE void sqrHw(Elem& r, const Elem& a) const
    {
        std::uint64_t t[2 * N];
        polySqrHw<N>(t, a.data());
        reduce(t, r);
    }

    // Vectorised, the fixed-index folds below stall on partial store forwarding; scalar code is faster.
    QAX_DSTU_NO_VECTORIZE void reduce(std::uint64_t* t, Elem& r) const
    {
        const unsigned w = m_ / 64, s = m_ % 64;
        if (fast_) {
            // x^m is in the top limb and every middle term is below x^64: H = t div x^m is folded in as
            // H (1 + sum of x^e); what that pushes above x^m is under x^(k-1) and is folded once more.
            // Fixed indices keep the whole computation in registers.
            std::uint64_t h[N], acc[N + 1];
#pragma GCC unroll 20
            for (int i = 0; i < N; ++i) {
                h[i] = (t[i + N - 1] >> s) | (t[i + N] << (64 - s));
            }
#pragma GCC unroll 20
            for (int i = 0; i < N; ++i) {
                acc[i] = t[i] ^ h[i];
            }
            acc[N - 1] &= lowMask_;
            acc[N] = 0;
            for (unsigned e = 1; e < nterms_; ++e) {
                const unsigned sh = terms_[e];
                acc[0] ^= h[0] << sh;
#pragma GCC unroll 20
                for (int i = 1; i < N; ++i) {
                    acc[i] ^= (h[i] << sh) | (h[i - 1] >> (64 - sh));
                }
                acc[N] ^= h[N - 1] >> (64 - sh);
            }
            const std::uint64_t h2 = (acc[N - 1] >> s) | (acc[N] << (64 - s));
            acc[N - 1] &= lowMask_;
            acc[0] ^= h2;
            for (unsigned e = 1; e < nterms_; ++e) {
                const unsigned sh = terms_[e];
                acc[0] ^= h2 << sh;
                acc[1] ^= h2 >> (64 - sh);
            }
#pragma GCC unroll 20
            for (int i = 0; i < N; ++i) {
                r[i] = acc[i];
            }
            return;
        }
        // A middle term close to x^m folds bits back above x^m; repeat until none are left.
        for (int i = 2 * N - 1; i > static_cast<int>(w); --i) {
            while (t[i] != 0) {
                const std::uint64_t x = t[i];
                t[i] = 0;
                const unsigned base = 64 * static_cast<unsigned>(i) - m_;
                for (unsigned e = 0; e < nterms_; ++e) {
                    xorShiftedAt<N>(t, base + terms_[e], x);
                }
            }
        }
        while ((t[w] >> s) != 0) {
            const std::uint64_t x = t[w] >> s;
            t[w] &= (std::uint64_t{1} << s) - 1;
            for (unsigned e = 0; e < nterms_; ++e) {
                xorShiftedAt<N>(t, terms_[e], x);
            }
        }
        for (int i = 0; i < N; ++i) {
            r[i] = t[i];
        }
    }

    unsigned m_;
    unsigned terms_[4] = {};
    unsigned nterms_ = 0;
    bool fast_ = true;
    std::uint64_t lowMask_ = 0;
    Elem traceMask_{};
    Elem storedOne_{};
};

// The polynomial basis with the field polynomial x^M + x^K + x^J + x^Lo + 1 fixed at compile time, for the
// recommended curves: every shift of the reduction is a constant, so the product, the square and their
// reduction compile to straight-line code in registers. Where M is one past a multiple of 64 the top limb holds
// one bit, and the product is that of one limb fewer with the top bits added in under masks.
template <int N, unsigned M, unsigned K, unsigned J, unsigned Lo> class FixedPbField : public PbField<N>
{
public:
    using Elem = typename PbField<N>::Elem;

    static_assert((M + 63) / 64 == N && M % 64 != 0 && K < 64 && 2 * K + 64 < M && K > J && (J > Lo || J == 0));

    FixedPbField()
        : PbField<N>(M, K, J, Lo)
    {}

    void mul(Elem& r, const Elem& a, const Elem& b) const
    {
        if constexpr (kWide) {
            if (wideClmulInUse<N>()) {
                mulWide(r, a, b);
                return;
            }
        }
        if (hardwareClmulInUse()) {
            mulHw(r, a, b);
            return;
        }
        std::uint64_t t[2 * N];
        if constexpr (kTopBit) {
            polyMulPortable<N - 1>(t, a.data(), b.data());
            addTopBits(t, a, b);
        } else {
            polyMulPortable<N>(t, a.data(), b.data());
        }
        reduce(t, r);
    }

    void sqr(Elem& r, const Elem& a) const
    {
        if (hardwareClmulInUse()) {
            sqrHw(r, a);
            return;
        }
        std::uint64_t t[2 * N];
        polySqrPortable<N>(t, a.data());
        reduce(t, r);
    }

private:
    // The 512-bit product keeps the whole element, its double-length product and the reduction in registers;
    // the reduction's fold reaches one limb past the element, so it takes up to seven limbs. Squares stay on
    // the 128-bit instruction, which measures faster for them at every width.
    static constexpr bool kWide = N <= 7;
    static constexpr unsigned kShift = M % 64;
    static constexpr std::uint64_t kLowMask = (std::uint64_t{1} << kShift) - 1;
    static constexpr bool kTopBit = kShift == 1 && N >= 2;

    // t holds the product of the low N - 1 limbs; adds a_top b x^(64(N-1)) + b_top a x^(64(N-1)) without
    // branching on the top bits.
    static void addTopBits(std::uint64_t* t, const Elem& a, const Elem& b)
    {
        const std::uint64_t ma = std::uint64_t{0} - a[N - 1];
        const std::uint64_t mb = std::uint64_t{0} - b[N - 1];
        t[2 * N - 2] = 0;
        t[2 * N - 1] = 0;
#pragma GCC unroll 20
        for (int i = 0; i < N - 1; ++i) {
            t[N - 1 + i] ^= (b[i] & ma) ^ (a[i] & mb);
        }
        t[2 * N - 2] ^= b[N - 1] & ma;
    }

    __attribute__((target("pclmul,sse4.1"), flatten)) QAX_DSTU_NO_VECTORIZE void
    mulHw(Elem& r, const Elem& a, const Elem& b) const
    {
        std::uint64_t t[2 * N];
        if constexpr (kTopBit) {
            polyMulHw<N - 1>(t, a.data(), b.data());
            addTopBits(t, a, b);
        } else {
            polyMulHw<N>(t, a.data(), b.data());
        }
        reduce(t, r);
    }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

    QAX_DSTU_WIDE_TARGET __attribute__((flatten)) static void mulWide(Elem& r, const Elem& a, const Elem& b)
    {
        __m512i lo, hi;
        polyMulWideRegs<N>(_mm512_maskz_loadu_epi64(static_cast<__mmask8>((1u << N) - 1), a.data()), b.data(), lo, hi);
        reduceWide(lo, hi, r);
    }

    // h x^E for E < 64 over the lanes, one lane longer than h.
    template <unsigned E> QAX_DSTU_WIDE_TARGET static __m512i shiftedBits(__m512i h)
    {
        const __m512i below = _mm512_maskz_alignr_epi64(0xff, h, _mm512_setzero_si512(), 7);
        return _mm512_or_si512(_mm512_maskz_slli_epi64(0xff, h, E), _mm512_maskz_srli_epi64(0xff, below, 64 - E));
    }

    template <unsigned E> QAX_DSTU_WIDE_TARGET static __m512i foldTermWide(__m512i acc, __m512i h)
    {
        if constexpr (E == 0) {
            return acc;
        } else {
            return _mm512_xor_si512(acc, shiftedBits<E>(h));
        }
    }

    // The same reduction as reduce() on the product's limbs 0-7 (lo) and 8-15 (hi).
    QAX_DSTU_WIDE_TARGET static void reduceWide(__m512i lo, __m512i hi, Elem& r)
    {
        constexpr int w = static_cast<int>(M / 64);
        const __m512i zero = _mm512_setzero_si512();
        const __m512i keep = _mm512_maskz_set1_epi64(static_cast<__mmask8>((1u << (N - 1)) - 1), -1);
        const __m512i low =
            _mm512_mask_set1_epi64(keep, static_cast<__mmask8>(1u << (N - 1)), static_cast<long long>(kLowMask));
        const __m512i at = _mm512_maskz_alignr_epi64(0xff, hi, lo, w);
        const __m512i next = _mm512_maskz_alignr_epi64(0xff, hi, lo, w + 1);
        const __m512i h = _mm512_or_si512(_mm512_maskz_srli_epi64(0xff, at, kShift),
                                          _mm512_maskz_slli_epi64(0xff, next, 64 - kShift));
        __m512i acc = _mm512_and_si512(_mm512_xor_si512(lo, h), low);
        acc = foldTermWide<K>(acc, h);
        acc = foldTermWide<J>(acc, h);
        acc = foldTermWide<Lo>(acc, h);
        const __m512i top = _mm512_maskz_alignr_epi64(0x01, zero, acc, N - 1);
        const __m512i above = _mm512_maskz_alignr_epi64(0x01, zero, acc, N);
        const __m512i h2 = _mm512_or_si512(_mm512_maskz_srli_epi64(0xff, top, kShift),
                                           _mm512_maskz_slli_epi64(0xff, above, 64 - kShift));
        acc = _mm512_xor_si512(_mm512_and_si512(acc, low), h2);
        acc = foldTermWide<K>(acc, h2);
        acc = foldTermWide<J>(acc, h2);
        acc = foldTermWide<Lo>(acc, h2);
        _mm512_mask_storeu_epi64(r.data(), static_cast<__mmask8>((1u << N) - 1), acc);
    }

#pragma GCC diagnostic pop

    __attribute__((target("pclmul,sse4.1"), flatten)) QAX_DSTU_NO_VECTORIZE void sqrHw(Elem& r, const Elem& a) const
    {
        std::uint64_t t[2 * N];
        if constexpr (kTopBit) {
            // The top limb is 0 or 1, its own square.
            polySqrHw<N - 1>(t, a.data());
            t[2 * N - 2] = a[N - 1];
            t[2 * N - 1] = 0;
        } else {
            polySqrHw<N>(t, a.data());
        }
        reduce(t, r);
    }

    template <unsigned E> static void foldTerm(std::uint64_t* acc, const std::uint64_t* h)
    {
        if constexpr (E != 0) {
            acc[0] ^= h[0] << E;
#pragma GCC unroll 20
            for (int i = 1; i < N; ++i) {
                acc[i] ^= (h[i] << E) | (h[i - 1] >> (64 - E));
            }
            acc[N] ^= h[N - 1] >> (64 - E);
        }
    }

    template <unsigned E> static void foldWord(std::uint64_t* acc, std::uint64_t h)
    {
        if constexpr (E != 0) {
            acc[0] ^= h << E;
            acc[1] ^= h >> (64 - E);
        }
    }

    // H = t div x^M folded in as H (1 + x^K + x^J + x^Lo); what lands above x^M is under x^(K-1) and is
    // folded once more.
    QAX_DSTU_NO_VECTORIZE static void reduce(const std::uint64_t* t, Elem& r)
    {
        std::uint64_t h[N], acc[N + 1];
#pragma GCC unroll 20
        for (int i = 0; i < N; ++i) {
            h[i] = (t[i + N - 1] >> kShift) | (t[i + N] << (64 - kShift));
        }
#pragma GCC unroll 20
        for (int i = 0; i < N; ++i) {
            acc[i] = t[i] ^ h[i];
        }
        acc[N - 1] &= kLowMask;
        acc[N] = 0;
        foldTerm<K>(acc, h);
        foldTerm<J>(acc, h);
        foldTerm<Lo>(acc, h);
        const std::uint64_t h2 = (acc[N - 1] >> kShift) | (acc[N] << (64 - kShift));
        acc[N - 1] &= kLowMask;
        acc[0] ^= h2;
        foldWord<K>(acc, h2);
        foldWord<J>(acc, h2);
        foldWord<Lo>(acc, h2);
#pragma GCC unroll 20
        for (int i = 0; i < N; ++i) {
            r[i] = acc[i];
        }
    }
};

template <int N> class OnbField
{
public:
    static constexpr int kLimbs = N;
    using Elem = std::array<std::uint64_t, N>;

    // m already checked to give a type-II optimal normal basis, 2m + 1 <= 64 N.
    explicit OnbField(unsigned m)
        : m_(m)
        , p_(2 * m + 1)
        , position_(m)
    {
        // Coefficient i (of beta^(2^i)) sits at t = +-2^i mod p, folded into 1..m.
        unsigned v = 1;
        for (unsigned i = 0; i < m; ++i) {
            position_[i] = v <= m ? v : p_ - v;
            v = (2 * v) % p_;
        }
        ones_.fill(0);
        low_.fill(0);
        for (unsigned b = 0; b < p_; ++b) {
            ones_[b / 64] |= std::uint64_t{1} << (b % 64);
            if (b >= 1 && b <= m) {
                low_[b / 64] |= std::uint64_t{1} << (b % 64);
            }
        }
        unity_ = ones_;
        unity_[0] &= ~std::uint64_t{1};
        storedOne_.fill(0);
        setCoefficient(storedOne_, m - 1);
    }

    unsigned degree() const { return m_; }

    void mul(Elem& r, const Elem& a, const Elem& b) const
    {
        std::uint64_t t[2 * N];
        polyMul<N>(t, a.data(), b.data());
        fold(t, r);
        const std::uint64_t mask = std::uint64_t{0} - (r[0] & 1);
        for (int i = 0; i < N; ++i) {
            r[i] ^= ones_[i] & mask;
        }
    }

    void sqr(Elem& r, const Elem& a) const
    {
        std::uint64_t t[2 * N];
        polySqr<N>(t, a.data());
        fold(t, r);
    }

    Elem one() const { return unity_; }

    const Elem& storedOne() const { return storedOne_; }

    // Every basis element has trace 1.
    int trace(const Elem& a) const
    {
        std::uint64_t acc = 0;
        for (int i = 0; i < N; ++i) {
            acc ^= a[i] & low_[i];
        }
        return __builtin_popcountll(acc) & 1;
    }

    // Stored bit k is the coefficient of beta^(2^(m-1-k)).
    bool fromStored(std::span<const std::uint8_t> in, Elem& out) const
    {
        std::uint64_t v[(kMaxStoredBits + 63) / 64];
        if (!limbsFromBytes(in, v, static_cast<int>(std::size(v)))) {
            return false;
        }
        out.fill(0);
        for (unsigned k = 0; k < kMaxStoredBits; ++k) {
            if (((v[k / 64] >> (k % 64)) & 1) == 0) {
                continue;
            }
            if (k >= m_) {
                return false;
            }
            setCoefficient(out, m_ - 1 - k);
        }
        return true;
    }

    void toStored(const Elem& a, std::span<std::uint8_t> out) const
    {
        std::uint64_t v[(kMaxStoredBits + 63) / 64] = {};
        for (unsigned k = 0; k < m_; ++k) {
            const unsigned t = position_[m_ - 1 - k];
            v[k / 64] |= ((a[t / 64] >> (t % 64)) & 1) << (k % 64);
        }
        limbsToBytes(v, static_cast<int>(std::size(v)), out);
    }

private:
    static constexpr unsigned kMaxStoredBits = 640;

    void setCoefficient(Elem& e, unsigned i) const
    {
        const unsigned t = position_[i];
        e[t / 64] |= std::uint64_t{1} << (t % 64);
        e[(p_ - t) / 64] |= std::uint64_t{1} << ((p_ - t) % 64);
    }

    // r = (t mod x^p) + (t div x^p): x^p = 1 in the ring.
    void fold(const std::uint64_t* t, Elem& r) const
    {
        const unsigned q = p_ / 64, s = p_ % 64;
        for (int i = 0; i < N; ++i) {
            const unsigned hiIndex = q + static_cast<unsigned>(i);
            std::uint64_t hi = hiIndex < 2 * N ? t[hiIndex] >> s : 0;
            if (s != 0 && hiIndex + 1 < 2 * N) {
                hi |= t[hiIndex + 1] << (64 - s);
            }
            r[i] = (t[i] & ones_[i]) ^ hi;
        }
    }

    unsigned m_;
    unsigned p_;
    std::vector<unsigned> position_;
    Elem ones_{};
    Elem low_{};
    Elem unity_{};
    Elem storedOne_{};
};

} // namespace dstu4145::detail
