// One record of named values; names are case-insensitive (kept in lower case).
#pragma once

#include "client/core/Interfaces.h"

#include <QHash>

namespace qax {

class TNamedValues final : public INamedValues
{
public:
    QVariant GetValue(const QString& Name) override;
    void SetValue(const QString& Name, const QVariant& Value) override;

private:
    QHash<QString, QVariant> FPairs;
};

} // namespace qax
