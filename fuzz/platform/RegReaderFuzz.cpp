// The registry-export reader: any input either is refused or reads into a tree whose written form
// reads back to the same text.

#include "platform/RegistryTree.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    platform::RegistryTree tree;
    if (!tree.apply(text)) {
        return 0;
    }
    const std::string written = tree.format();
    platform::RegistryTree again;
    if (!again.apply(written) || again.format() != written) {
        __builtin_trap();
    }
    return 0;
}
