// Wiping secrets held in Qt byte and text buffers once they are no longer needed.
#pragma once

#include <QByteArray>
#include <QString>

namespace qax {

// Overwrites the bytes (when this is the buffer's only owner) and empties it.
void WipeBytes(QByteArray& bytes);
void WipeText(QString& text);

} // namespace qax
