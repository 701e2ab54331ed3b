// The status-change-request decoder on arbitrary bytes; what it reads encodes back to the same signed part.
#include "outside/fennix/StatusChangeRequest.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const fennix::StatusChangeRequest req = fennix::StatusChangeRequest::decode(fennix::ByteView(data, size));
        if (req.encodeToBeSigned() != req.toBeSigned()) {
            std::abort();
        }
    } catch (const fennix::FormatError&) {}
    return 0;
}
