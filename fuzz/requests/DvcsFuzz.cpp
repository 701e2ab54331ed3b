// The DVCS request and response decoders on arbitrary bytes, and encoding what they read.
#include "outside/fennix/Dvcs.h"
#include "outside/fennix/Library.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fennix::ByteView in(data, size);
    try {
        (void)fennix::DvcsRequest::decode(in).encode();
    } catch (const fennix::FormatError&) {
    } catch (const fennix::ResultError&) {}
    try {
        (void)fennix::DvcsResponse::decode(in).encode();
    } catch (const fennix::FormatError&) {
    } catch (const fennix::ResultError&) {}
    return 0;
}
