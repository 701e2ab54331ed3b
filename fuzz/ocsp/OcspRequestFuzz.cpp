// OCSP requests (RFC 6960, 4.1) on arbitrary bytes: decoded, and what decodes encodes again.
#include "outside/fennix/Ocsp.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const fennix::OcspRequest request = fennix::OcspRequest::decode(fennix::ByteView(data, size));
        (void)request.encode();
    } catch (const fennix::FormatError&) {}
    return 0;
}
