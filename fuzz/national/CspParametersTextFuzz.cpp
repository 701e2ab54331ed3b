// Curve and substitution-block texts of the national parameter object.

#include "provider/core/algorithms/CspParameters.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

// Parses the same text twice, once as curve text filling curve, params and sbox, and once as a
// substitution-block text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    uint8_t curve[CSP_CURVE_BLOCK_SIZE];
    uint8_t params[CSP_PARAM_BLOCK_SIZE];
    uint8_t sbox[CSP_SBOX_SIZE];
    std::istringstream a(text);
    nostrel::CSPParameters::parseCurveText(a, curve, params, sbox);
    // A fresh stream is needed because the first parse may have consumed the first one or left it
    // failed.
    std::istringstream b(text);
    nostrel::CSPParameters::parseSBoxText(b, sbox);
    return 0;
}
