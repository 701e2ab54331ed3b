/*
 * Defines the tax family's class functions by forwarding each call unchanged to one file-local
 * TransportContainer built from this family's traits. These traits choose the "UA1_CRYPT" and
 * "UA1_SIGN" magics, a 13-byte signed header with the length right after the magic field, and
 * CERTYPE=UA1 in transport headers. The container refers to kTraits rather than copying it; both
 * have static storage, so the reference never dangles. The stamp, transport and protected magics
 * are shared with the other families.
 */
#include "client/core/TransportContainerDPI.h"

#include "client/core/TransportContainer.h"

namespace qax {

namespace {

// Must match kTransportContainerDPITraits in the header, or the two ways of calling this family
// would disagree.
constexpr TransportContainer::Traits kTraits{"UA1_CRYPT", "UA1_SIGN", 13, "UA1"};
constexpr TransportContainer kContainer(kTraits);

} // namespace

IStreamPtr TTransportContainerDPI::CryptHeaderAdd(const IStreamPtr& Stream)
{
    return kContainer.CryptHeaderAdd(Stream);
}

IStreamPtr TTransportContainerDPI::CryptHeaderDel(const IStreamPtr& Stream)
{
    return kContainer.CryptHeaderDel(Stream);
}

IStreamPtr TTransportContainerDPI::SignHeaderAdd(const IStreamPtr& Stream)
{
    // Header is "UA1_SIGN" plus a zero (9 bytes) followed by the 4-byte little-endian payload
    // length, 13 bytes in all.
    return kContainer.SignHeaderAdd(Stream);
}

IStreamPtr TTransportContainerDPI::SignHeaderDel(const IStreamPtr& Stream)
{
    // Removes 13 bytes after checking that the first 9 read "UA1_SIGN" up to a zero byte; any
    // other magic raises the signature error.
    return kContainer.SignHeaderDel(Stream);
}

IStreamPtr TTransportContainerDPI::StampHeaderDel(const IStreamPtr& Stream)
{
    return kContainer.StampHeaderDel(Stream);
}

IStreamPtr TTransportContainerDPI::TransportableHeaderAdd(const IStreamPtr& Stream,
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

IStreamPtr TTransportContainerDPI::TransportableHeaderDel(const IStreamPtr& Stream)
{
    return kContainer.TransportableHeaderDel(Stream);
}

bool TTransportContainerDPI::TransportableHeaderGet(const IStreamPtr& Stream, QStringList& Values)
{
    return kContainer.TransportableHeaderGet(Stream, Values);
}

IStreamPtr TTransportContainerDPI::ProtectedHeaderAdd(const IStreamPtr& Stream, uint8_t SignType)
{
    return kContainer.ProtectedHeaderAdd(Stream, SignType);
}

IStreamPtr TTransportContainerDPI::ProtectedHeaderDel(const IStreamPtr& Stream, uint8_t& SignType)
{
    return kContainer.ProtectedHeaderDel(Stream, SignType);
}

TSignatureType TTransportContainerDPI::GetSignature(const IStreamPtr& Stream)
{
    return kContainer.GetSignature(Stream);
}

IStreamPtr TTransportContainerDPI::DeleteSignature(const IStreamPtr& Stream)
{
    // Data wrapped in "QAX_"-magic headers is not peeled here, since GetSignature only tests this
    // family's encrypted and signed magics.
    return kContainer.DeleteSignature(Stream);
}

} // namespace qax
