#pragma once

// Building a curve engine for a checked domain. Each field width is its own engine, and the recommended curves'
// polynomials have compiled fields of their own, so the engines are compiled in several files grouped by field
// width (CurvesPolynomial*.cpp, CurvesNormal*.cpp) rather than in one long compile; every other file sees the
// declarations below only.
#include "outside/dstu4145/CurveEngine.h"

#include <memory>

namespace dstu4145::detail {

template <unsigned M, unsigned K, unsigned J, unsigned Lo> struct Polynomial
{};

template <class... P> struct PolynomialList
{};

// The recommended curves' field polynomials, each with its own compiled field.
constexpr PolynomialList<Polynomial<163, 7, 6, 3>,
                         Polynomial<167, 6, 0, 0>,
                         Polynomial<173, 10, 2, 1>,
                         Polynomial<179, 4, 2, 1>,
                         Polynomial<191, 9, 0, 0>,
                         Polynomial<233, 9, 4, 1>,
                         Polynomial<257, 12, 0, 0>,
                         Polynomial<307, 8, 4, 2>,
                         Polynomial<367, 21, 0, 0>,
                         Polynomial<431, 5, 3, 1>>
    kRecommendedPolynomials;

// Builds the curve on the compiled field when its polynomial is one of the list; false when none matches.
template <int N, unsigned M, unsigned K, unsigned J, unsigned Lo, class... Rest>
bool buildFixed(const Domain& d,
                const Nat& n,
                unsigned h,
                Status& st,
                std::shared_ptr<const Curve>& out,
                PolynomialList<Polynomial<M, K, J, Lo>, Rest...>)
{
    if constexpr ((M + 63) / 64 == N) {
        if (d.m == M && d.k == K && d.j == J && d.l == Lo) {
            out = CurveEngine<FixedPbField<N, M, K, J, Lo>>::build(d, FixedPbField<N, M, K, J, Lo>(), n, h, st);
            return true;
        }
    }
    if constexpr (sizeof...(Rest) > 0) {
        return buildFixed<N>(d, n, h, st, out, PolynomialList<Rest...>{});
    } else {
        return false;
    }
}

// A curve on a polynomial basis of N limbs: its compiled field where the polynomial is a recommended one, the
// general field otherwise; null (BadParameters) when the polynomial is reducible.
template <int N> std::shared_ptr<const Curve> buildPolynomial(const Domain& d, const Nat& n, unsigned h, Status& st)
{
    const PbField<N> field(d.m, d.k, d.j, d.l);
    // For prime m, x^(2^m) = x modulo f with f(0) = f(1) = 1 means f is irreducible.
    typename PbField<N>::Elem x{}, t{};
    x[0] = 2;
    t = x;
    for (unsigned i = 0; i < d.m; ++i) {
        field.sqr(t, t);
    }
    if (t != x) {
        st = Status::BadParameters;
        return nullptr;
    }
    std::shared_ptr<const Curve> fixed;
    if (buildFixed<N>(d, n, h, st, fixed, kRecommendedPolynomials)) {
        return fixed;
    }
    return CurveEngine<PbField<N>>::build(d, field, n, h, st);
}

// A curve on an optimal normal basis of N limbs.
template <int N> std::shared_ptr<const Curve> buildNormal(const Domain& d, const Nat& n, unsigned h, Status& st)
{
    return CurveEngine<OnbField<N>>::build(d, OnbField<N>(d.m), n, h, st);
}

#define DSTU4145_CURVE_BUILDERS(how, Builder, N)                                                                       \
    how template std::shared_ptr<const Curve> Builder<N>(const Domain&, const Nat&, unsigned, Status&);

DSTU4145_CURVE_BUILDERS(extern, buildPolynomial, 3)
DSTU4145_CURVE_BUILDERS(extern, buildPolynomial, 4)
DSTU4145_CURVE_BUILDERS(extern, buildPolynomial, 5)
DSTU4145_CURVE_BUILDERS(extern, buildPolynomial, 6)
DSTU4145_CURVE_BUILDERS(extern, buildPolynomial, 7)
DSTU4145_CURVE_BUILDERS(extern, buildPolynomial, 8)
DSTU4145_CURVE_BUILDERS(extern, buildPolynomial, 9)
DSTU4145_CURVE_BUILDERS(extern, buildNormal, 6)
DSTU4145_CURVE_BUILDERS(extern, buildNormal, 8)
DSTU4145_CURVE_BUILDERS(extern, buildNormal, 10)
DSTU4145_CURVE_BUILDERS(extern, buildNormal, 12)
DSTU4145_CURVE_BUILDERS(extern, buildNormal, 14)
DSTU4145_CURVE_BUILDERS(extern, buildNormal, 16)
DSTU4145_CURVE_BUILDERS(extern, buildNormal, 18)

} // namespace dstu4145::detail
