// What the data tests share: a throw-away client root and readable failure messages.
#pragma once

#include "tests/core/TempRoot.h"

#include <QDateTime>
#include <QString>

#include <ostream>

// Readable failure messages for the client's texts.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QDateTime& value, std::ostream* os)
{
    *os << (value.isValid() ? value.toString(Qt::ISODateWithMs).toStdString() : std::string("(invalid)"));
}

QT_END_NAMESPACE
