// Text helpers of the client: the narrow (windows-1251) bytes that stored files, containers and servers
// carry, trimming, and numbers as servers and records write them.
#pragma once

#include <QByteArray>
#include <QString>

#include <string_view>

namespace qax {

// Characters the code page lacks become '?'.
QByteArray ToNarrow(const QString& Text);

QString FromNarrow(std::string_view Bytes);
QString FromNarrow(const QByteArray& Bytes);

// UTF-8 when the bytes are valid UTF-8, windows-1251 otherwise.
QString FromUtf8OrNarrow(const QByteArray& Bytes);

// Trims blanks and control characters (everything up to U+0020) at both ends.
QString TrimText(const QString& Text);

// ASCII digits only: no sign, no blank, not empty.
bool IsDecimal(const QByteArray& Word);

} // namespace qax
