// Date header parsing: arbitrary text as a Date header.
#include "client/core/mail/MailDateParser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    qax::MailDateToLocal(text);
    qax::maildate::ParseZone(text);
    return 0;
}
