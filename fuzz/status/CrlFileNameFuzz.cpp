// The file name a downloaded revocation list gets from its address: always a plain name of the store folder.
#include "provider/core/engine/CertStatus.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string url(reinterpret_cast<const char*>(data), size);
    const std::string name = nostrel::CrlFileNameForUrl(url);
    if (!name.empty()
        && (name == "." || name == ".." || name.find('/') != std::string::npos || name.find('\0') != std::string::npos
            || name.size() > 259)) {
        std::abort();
    }
    return 0;
}
