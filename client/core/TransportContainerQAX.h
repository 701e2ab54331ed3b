// Container headers of the client's own family.
// Class functions only; every result is a new buffer at position 0 and the input's bytes are never changed.
// Errors are raised as qax::Error with the operator's messages.
#pragma once

#include "client/core/Interfaces.h"

#include <QStringList>

namespace qax {

class TTransportContainerQAX
{
public:
    TTransportContainerQAX() = delete;

    // Encrypted-data header + all of Stream.
    static IStreamPtr CryptHeaderAdd(const IStreamPtr& Stream);
    static IStreamPtr CryptHeaderDel(const IStreamPtr& Stream);
    // Signed-data header + all of Stream.
    static IStreamPtr SignHeaderAdd(const IStreamPtr& Stream);
    static IStreamPtr SignHeaderDel(const IStreamPtr& Stream);
    static IStreamPtr StampHeaderDel(const IStreamPtr& Stream);
    // Transport header (CERTYPE, RCV_NAME, EDRPOU, FILENAME, RCV_EMAIL, PRG_TYPE, PRG_VER, SND_DATE) + Stream.
    // Raises for a value holding CR, LF or NUL.
    static IStreamPtr TransportableHeaderAdd(const IStreamPtr& Stream,
                                             const QString& ClientName,
                                             const QString& EDRPOUCode,
                                             const QString& FileName,
                                             const QString& EMail,
                                             const QString& ProgramType,
                                             const QString& ProgramVersion);
    static IStreamPtr TransportableHeaderDel(const IStreamPtr& Stream);
    // True when Stream begins with a transport header; its lines then replace Values.
    static bool TransportableHeaderGet(const IStreamPtr& Stream, QStringList& Values);
    static IStreamPtr ProtectedHeaderAdd(const IStreamPtr& Stream, uint8_t SignType);
    static IStreamPtr ProtectedHeaderDel(const IStreamPtr& Stream, uint8_t& SignType);
    // Kind of the outermost header.
    static TSignatureType GetSignature(const IStreamPtr& Stream);
    // A copy of Stream without every leading signed, encrypted, time-stamp and transport header.
    static IStreamPtr DeleteSignature(const IStreamPtr& Stream);
};

} // namespace qax
