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
