// Standard DSTU 4145-2002 curves: the polynomial-basis curves 0-9 and the optimal-normal-basis curves,
// as curve and parameter blocks of the algorithm adapter (base point in the one-coordinate form). The
// blocks are copied once from the shared curve table, which holds data only.
#include "DstuCurves.h"

#include "outside/dstu4145/Dstu4145.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace fennix {

namespace {

inline constexpr std::size_t kPolynomialCount = 10;
inline constexpr std::size_t kCurveCount = kPolynomialCount + 5;

static_assert(sizeof(DstuCurve::curve) == dstu4145::kCurveBlockBytes);
static_assert(sizeof(DstuCurve::params) == dstu4145::kParamBlockBytes);

std::array<DstuCurve, kCurveCount> buildCurves() noexcept
{
    std::array<DstuCurve, kCurveCount> curves{};
    for (std::size_t n = 0; n < kCurveCount; ++n) {
        const bool normalBasis = n >= kPolynomialCount;
        const auto index = static_cast<unsigned>(normalBasis ? n - kPolynomialCount : n);
        const dstu4145::StandardCurve* c =
            dstu4145::standardCurve(normalBasis ? dstu4145::Basis::OptimalNormal : dstu4145::Basis::Polynomial, index);
        DstuCurve& out = curves[n];
        out.oid = c->oid.data();
        out.index = static_cast<int>(index);
        out.m = static_cast<int>(c->m);
        out.normalBasis = normalBasis;
        std::memcpy(out.curve, c->curveBlock.data(), sizeof out.curve);
        std::memcpy(out.params, c->paramBlock.data(), sizeof out.params);
    }
    return curves;
}

const std::array<DstuCurve, kCurveCount>& curves() noexcept
{
    static const std::array<DstuCurve, kCurveCount> table = buildCurves();
    return table;
}

} // namespace

const DstuCurve* findDstuCurve(const std::string& oid)
{
    for (const DstuCurve& c : curves()) {
        if (oid == c.oid) {
            return &c;
        }
    }
    return nullptr;
}

const DstuCurve* findDstuCurveByBlocks(const uint8_t* curve, const uint8_t* params)
{
    for (const DstuCurve& c : curves()) {
        if (std::memcmp(c.curve, curve, sizeof c.curve) == 0 && std::memcmp(c.params, params, sizeof c.params) == 0) {
            return &c;
        }
    }
    return nullptr;
}

} // namespace fennix
