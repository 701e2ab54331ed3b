// "params.xml" as the client reads it at start: any bytes give a list of names and values or none.
#include "client/core/Configuration.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray xml(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const auto& [name, value] : qax::TConfiguration::parseParams(xml)) {
        (void)name.size();
        (void)value.size();
    }
    return 0;
}
