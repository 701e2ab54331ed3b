#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace fennix {

struct DstuCurve
{
    const char* oid;
    int index;
    int m;
    bool normalBasis;
    uint8_t curve[100];
    uint8_t params[156];
};

const DstuCurve* findDstuCurve(const std::string& oid);
// The standard curve whose blocks equal the given ones, if any.
const DstuCurve* findDstuCurveByBlocks(const uint8_t* curve, const uint8_t* params);

} // namespace fennix
