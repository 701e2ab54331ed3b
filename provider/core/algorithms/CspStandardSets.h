#pragma once

// The parameter sets the national adapter knows: the recommended DSTU 4145-2002 curves and the default
// substitution blocks (block 0 is the DSTU 4145-2002 table; 1 to 4 are the published GOST 28147 and
// GOST 34.311 tables; 5 to 10 are random permutations of the program's own).

#include "ext/Csp.h"

#include <cstdint>
#include <span>

namespace nostrel {

struct StandardCurveSet
{
    uint32_t m;
    uint32_t orderLength;
    const char* name; // windows-1251
    const char* oid;
    uint8_t curveBlock[CSP_CURVE_BLOCK_SIZE];
    uint8_t paramBlock[CSP_PARAM_BLOCK_SIZE];
};

inline constexpr uint32_t kDefaultSBoxCount = 11;

// The ten polynomial-basis curves, or the five optimal-normal-basis curves, in index order.
std::span<const StandardCurveSet> standardCurves(bool polynomial) noexcept;

// Null above index 10.
const uint8_t* defaultSBox(uint32_t index) noexcept;

} // namespace nostrel
