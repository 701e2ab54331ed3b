/*
 * Defines the client family's class functions by forwarding each call unchanged to one file-local
 * TransportContainer built from this family's traits. The traits choose the "QAX_CRYPT" and
 * "QAX_SIGN" magics, a 13-byte signed header without a reserved byte, and CERTYPE=QAX in transport
 * headers. kContainer holds kTraits by reference, and both are static-storage constexpr objects,
 * so the reference is valid throughout. Only the signed header's length sets this family apart
 * from the statistics family, which shares its magics.
 */
#include "client/core/TransportContainerQAX.h"

#include "client/core/TransportContainer.h"

namespace qax {

namespace {

// Same values as kTransportContainerQAXTraits in the header; keep the two equal so both call paths
// build the same headers.
constexpr TransportContainer::Traits kTraits{"QAX_CRYPT", "QAX_SIGN", 13, "QAX"};
constexpr TransportContainer kContainer(kTraits);

} // namespace

IStreamPtr TTransportContainerQAX::CryptHeaderAdd(const IStreamPtr& Stream)
{
    return kContainer.CryptHeaderAdd(Stream);
}

IStreamPtr TTransportContainerQAX::CryptHeaderDel(const IStreamPtr& Stream)
{
    return kContainer.CryptHeaderDel(Stream);
}

IStreamPtr TTransportContainerQAX::SignHeaderAdd(const IStreamPtr& Stream)
{
    // "QAX_SIGN" plus a zero fills 9 bytes, and the payload length follows at offset 9, giving 13
    // bytes.
    return kContainer.SignHeaderAdd(Stream);
}

IStreamPtr TTransportContainerQAX::SignHeaderDel(const IStreamPtr& Stream)
{
    // Strips exactly 13 bytes after the size and magic checks.
    return kContainer.SignHeaderDel(Stream);
}

IStreamPtr TTransportContainerQAX::StampHeaderDel(const IStreamPtr& Stream)
{
    return kContainer.StampHeaderDel(Stream);
}

IStreamPtr TTransportContainerQAX::TransportableHeaderAdd(const IStreamPtr& Stream,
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

IStreamPtr TTransportContainerQAX::TransportableHeaderDel(const IStreamPtr& Stream)
{
    return kContainer.TransportableHeaderDel(Stream);
}

bool TTransportContainerQAX::TransportableHeaderGet(const IStreamPtr& Stream, QStringList& Values)
{
    return kContainer.TransportableHeaderGet(Stream, Values);
}

IStreamPtr TTransportContainerQAX::ProtectedHeaderAdd(const IStreamPtr& Stream, uint8_t SignType)
{
    return kContainer.ProtectedHeaderAdd(Stream, SignType);
}

IStreamPtr TTransportContainerQAX::ProtectedHeaderDel(const IStreamPtr& Stream, uint8_t& SignType)
{
    // SignType receives the byte at offset 14 only after the header passes its checks; a failed
    // check raises and leaves SignType unchanged.
    return kContainer.ProtectedHeaderDel(Stream, SignType);
}

TSignatureType TTransportContainerQAX::GetSignature(const IStreamPtr& Stream)
{
    // The whole stream is read and then rewound to position 0, so a caller reading afterwards
    // starts at the beginning.
    return kContainer.GetSignature(Stream);
}

IStreamPtr TTransportContainerQAX::DeleteSignature(const IStreamPtr& Stream)
{
    return kContainer.DeleteSignature(Stream);
}

} // namespace qax
