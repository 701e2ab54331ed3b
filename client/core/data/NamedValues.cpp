/*
 * Stores values in a hash under the lower-cased name, so "Sum" and "SUM" refer to one entry; an
 * unknown name reads as a null QVariant.
 */
#include "client/core/data/NamedValues.h"

#include "client/core/Core.h"

namespace qax {

QVariant TNamedValues::GetValue(const QString& Name)
{
    return FPairs.value(Name.toLower());
}

void TNamedValues::SetValue(const QString& Name, const QVariant& Value)
{
    FPairs.insert(Name.toLower(), Value);
}

INamedValuesPtr factory::NewNamedValues()
{
    return std::make_shared<TNamedValues>();
}

} // namespace qax
