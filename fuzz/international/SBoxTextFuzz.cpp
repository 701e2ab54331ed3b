// The substitution-block text of parameter files: any bytes either parse into a block or are refused.

#include "provider/core/algorithms/CspiParameters.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    uint8_t sbox[CSPI_SBOX_SIZE];
    nostrel::parseSBoxText(std::string_view(reinterpret_cast<const char*>(data), size), sbox);
    return 0;
}
