/*
 * Hides which container class reads a received file's transport headers. daDKS always goes to the
 * DKS class. Reading and stripping the outer header go to the DPI class for every other authority.
 * The Name=Value header lines use the QAX class for daQuvra and the DPI class for the rest, and
 * TransportValue then picks one value from those lines.
 */
#include "client/ui/TransportHeaders.h"

#include "client/core/TransportContainerDKS.h"
#include "client/core/TransportContainerQAX.h"

namespace qax {

TSignatureType OuterHeaderKind(TDocumentAgency Agency, const IStreamPtr& Stream)
{
    return Agency == daDKS ? TTransportContainerDKS::GetSignature(Stream)
                           : TTransportContainerDPI::GetSignature(Stream);
}

IStreamPtr StripOuterHeader(TDocumentAgency Agency, const IStreamPtr& Stream)
{
    return Agency == daDKS ? TTransportContainerDKS::DeleteSignature(Stream)
                           : TTransportContainerDPI::DeleteSignature(Stream);
}

QStringList TransportValues(TDocumentAgency Agency, const IStreamPtr& Stream)
{
    QStringList values;
    switch (Agency) {
    case daQuvra:
        TTransportContainerQAX::TransportableHeaderGet(Stream, values);
        break;
    case daDKS:
        TTransportContainerDKS::TransportableHeaderGet(Stream, values);
        break;
    default:
        TTransportContainerDPI::TransportableHeaderGet(Stream, values);
        break;
    }
    return values;
}

QString TransportValue(const QStringList& Lines, const QString& Name)
{
    for (const QString& line : Lines) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // equals > 0 skips lines without '=' and lines that start with it. The first matching line
        // wins: "Kod = 12" with Name "KOD" gives "12".
        if (equals > 0 && line.left(equals).trimmed().compare(Name, Qt::CaseInsensitive) == 0) {
            return line.mid(equals + 1).trimmed();
        }
    }
    return QString();
}

} // namespace qax
