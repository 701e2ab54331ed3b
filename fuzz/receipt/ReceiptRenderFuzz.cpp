// The receipt rendering on arbitrary bytes: whatever the receipt, the text comes back and nothing is raised.
#include "client/core/data/Debug.h"
#include "client/ui/ViewTicketForm.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The failures' log lines would only fill the debug folder.
    qax::LogLevel.store(0);
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)qax::RenderReceipt(bytes);
    return 0;
}
