// Zip loading on arbitrary bytes: directory parsing and every entry method's decoder.
#include "client/core/Core.h"
#include "client/core/Error.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const qax::IStreamPtr bytes = qax::Core::NewStream();
    bytes->Write(data, static_cast<int32_t>(size));
    const qax::IZipArchivePtr zip = qax::Core::NewZipArchive();
    try {
        zip->LoadFromIStream(bytes);
    } catch (const qax::Error&) {}
    (void)zip->ItemText(QStringLiteral("info.txt"));
    return 0;
}
