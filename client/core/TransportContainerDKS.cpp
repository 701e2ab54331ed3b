/*
 * Defines the statistics family's class functions by forwarding each call unchanged to one
 * file-local TransportContainer built from this family's traits. The traits select the "QAX_CRYPT"
 * and "QAX_SIGN" magics, a 14-byte signed header with a reserved zero byte at offset 9, and
 * CERTYPE=QAX in transport headers. kContainer keeps only a reference to kTraits; both are
 * namespace-scope constexpr objects with static storage, so the reference stays valid for the
 * whole run.
 */
#include "client/core/TransportContainerDKS.h"

#include "client/core/TransportContainer.h"

namespace qax {

namespace {

// Same values as kTransportContainerDKSTraits in the header; the two must be changed together, or
// calls through either path would build different headers.
constexpr TransportContainer::Traits kTraits{"QAX_CRYPT", "QAX_SIGN", 14, "QAX"};
constexpr TransportContainer kContainer(kTraits);

} // namespace

IStreamPtr TTransportContainerDKS::CryptHeaderAdd(const IStreamPtr& Stream)
{
    return kContainer.CryptHeaderAdd(Stream);
}

IStreamPtr TTransportContainerDKS::CryptHeaderDel(const IStreamPtr& Stream)
{
    return kContainer.CryptHeaderDel(Stream);
}

IStreamPtr TTransportContainerDKS::SignHeaderAdd(const IStreamPtr& Stream)
{
    // Writes "QAX_SIGN" plus a zero (9 bytes), then a reserved zero byte, then the 4-byte payload
    // length, for 14 bytes in all.
    return kContainer.SignHeaderAdd(Stream);
}

IStreamPtr TTransportContainerDKS::SignHeaderDel(const IStreamPtr& Stream)
{
    // Strips exactly 14 bytes once size and magic check out; input shorter than 14 bytes raises
    // the signed-data too-short message.
    return kContainer.SignHeaderDel(Stream);
}

IStreamPtr TTransportContainerDKS::StampHeaderDel(const IStreamPtr& Stream)
{
    return kContainer.StampHeaderDel(Stream);
}

IStreamPtr TTransportContainerDKS::TransportableHeaderAdd(const IStreamPtr& Stream,
                                                          const QString& ClientName,
                                                          const QString& EDRPOUCode,
                                                          const QString& FileName,
                                                          const QString& EMail,
                                                          const QString& ProgramType,
                                                          const QString& ProgramVersion)
{
    return kContainer.TransportableHeaderAdd(
        Stream, ClientName, EDRPOUCode, FileName, EMail, ProgramType, ProgramVersion);
}

IStreamPtr TTransportContainerDKS::TransportableHeaderDel(const IStreamPtr& Stream)
{
    return kContainer.TransportableHeaderDel(Stream);
}

bool TTransportContainerDKS::TransportableHeaderGet(const IStreamPtr& Stream, QStringList& Values)
{
    return kContainer.TransportableHeaderGet(Stream, Values);
}

IStreamPtr TTransportContainerDKS::ProtectedHeaderAdd(const IStreamPtr& Stream, uint8_t SignType)
{
    return kContainer.ProtectedHeaderAdd(Stream, SignType);
}

IStreamPtr TTransportContainerDKS::ProtectedHeaderDel(const IStreamPtr& Stream, uint8_t& SignType)
{
    return kContainer.ProtectedHeaderDel(Stream, SignType);
}

TSignatureType TTransportContainerDKS::GetSignature(const IStreamPtr& Stream)
{
    return kContainer.GetSignature(Stream);
}

IStreamPtr TTransportContainerDKS::DeleteSignature(const IStreamPtr& Stream)
{
    // Peels signed, encrypted, stamp and transport headers in turn, stopping at a protected header
    // or plain data.
    return kContainer.DeleteSignature(Stream);
}

} // namespace qax
