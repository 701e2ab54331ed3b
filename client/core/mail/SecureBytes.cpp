#include "client/core/mail/SecureBytes.h"

#include "qax/Boundary.h"

namespace qax {

void WipeBytes(QByteArray& bytes)
{
    if (!bytes.isEmpty() && !bytes.isDetached()) {
        // Another owner still uses the bytes; wiping would change its copy too.
        bytes.clear();
        return;
    }
    if (!bytes.isEmpty()) {
        qax::wipe(bytes.data(), static_cast<size_t>(bytes.size()));
    }
    bytes.clear();
}

void WipeText(QString& text)
{
    if (!text.isEmpty() && !text.isDetached()) {
        text.clear();
        return;
    }
    if (!text.isEmpty()) {
        qax::wipe(text.data(), static_cast<size_t>(text.size()) * sizeof(QChar));
    }
    text.clear();
}

} // namespace qax
