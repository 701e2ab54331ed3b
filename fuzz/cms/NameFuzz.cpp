// Distinguished names on arbitrary bytes: decoded, turned into text, compared.
#include "outside/fennix/Name.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fennix;
    try {
        const Name name = Name::decode(der::parseSingle(ByteView(data, size), der::Mode::Der));
        (void)name.text();
        (void)name.find("2.5.4.3");
    } catch (const FormatError&) {}
    return 0;
}
