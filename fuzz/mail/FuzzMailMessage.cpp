// Letter decoding: arbitrary bytes as a received letter.
#include "client/core/mail/MailMessageImpl.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray raw(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Any bytes, including none, are handed to the message as they are.
    qax::TMailMessage message(raw);
    const auto attachments = message.GetAttachments();
    // Every attachment name is checked. An empty name, "." or "..", or one containing a forward or
    // back slash traps, so a received letter never yields a name that is blank or a path instead
    // of a single file name.
    for (int i = 0; i < attachments->Count(); ++i) {
        const QString name = attachments->GetItem(i)->GetFileName();
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
            || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) {
            __builtin_trap();
        }
    }
    return 0;
}
