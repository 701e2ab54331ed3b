// Reading a client stream whole in tests.
#pragma once

#include "client/core/Interfaces.h"

#include <QByteArray>

namespace qax::test {

// The whole content; the stream's position is left where it was.
inline QByteArray bytesOf(const IStreamPtr& s)
{
    const int64_t position = s->GetPosition();
    QByteArray out(static_cast<qsizetype>(s->GetSize()), '\0');
    s->SetPosition(0);
    s->Read(out.data(), static_cast<int32_t>(out.size()));
    s->SetPosition(position);
    return out;
}

} // namespace qax::test
