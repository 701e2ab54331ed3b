// Tax reports whose header gets the region code: any bytes either change into a report that parses again
// or are refused with an error.
#include "client/core/Core.h"
#include "client/core/Error.h"
#include "client/core/data/Utils.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) {
        return 0;
    }
    qax::IStreamPtr stream = qax::Core::NewStream();
    stream->Write(data, static_cast<int32_t>(size));
    try {
        if (qax::SetDeclarRegion(stream, QStringLiteral("26"))) {
            // What was written is a report with a filled region: a second insertion finds it.
            if (qax::SetDeclarRegion(stream, QStringLiteral("27"))) {
                __builtin_trap();
            }
        }
    } catch (const qax::Error&) {}
    return 0;
}
