// The reader of "update.xml" on arbitrary bytes.
#include "client/core/update/UpdaterImpl.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// fromRawData wraps the fuzzer's bytes without copying them; both the parse result and the filled
// info are discarded.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qax::TUpdateInfo info;
    (void)qax::TUpdater::ParseUpdateInfo(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), info);
    return 0;
}
