#pragma once

// The transport headers of a received file, read with the container class of its authority.
#include "client/core/Interfaces.h"
#include "client/core/TransportContainerDPI.h"

#include <QString>
#include <QStringList>

namespace qax {

// The kind of the outermost header (the tax authority's class reads every authority but DKS).
TSignatureType OuterHeaderKind(TDocumentAgency Agency, const IStreamPtr& Stream);

// The content with the outermost header taken off.
IStreamPtr StripOuterHeader(TDocumentAgency Agency, const IStreamPtr& Stream);

// The transport header's Name=Value lines.
QStringList TransportValues(TDocumentAgency Agency, const IStreamPtr& Stream);

// The value of one Name=Value line (the name compared without regard to case), empty when there is none.
QString TransportValue(const QStringList& Lines, const QString& Name);

} // namespace qax
