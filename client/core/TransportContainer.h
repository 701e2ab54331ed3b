// Container headers around documents, shared by the three container families (TTransportContainerQAX,
// TTransportContainerDPI, TTransportContainerDKS), which differ only in the Traits below.
//
// Layouts (integers unsigned 32-bit little-endian, no alignment; every magic is ASCII then one zero byte;
// the payload is everything after the header; payload-length fields are written, never read back):
//   encrypted   0: magic[10] "QAX_CRYPT"/"UA1_CRYPT"   10: payload length                     = 14 bytes
//   signed      0: magic[9]  "QAX_SIGN"/"UA1_SIGN"     9: payload length                      = 13 bytes
//   signed DKS  0: magic[9]  "QAX_SIGN"   9: reserved byte   10: payload length               = 14 bytes
//   time stamp  0: magic[10] "USC_STAMP"  10: 36 bytes not interpreted (stripped, never written) = 46 bytes
//   transport   0: magic[14] "TRANSPORTABLE"  14: n  18: n bytes of windows-1251 text ending in 0 = 18 + n
//   protected   0: magic[14] "QAX_PROTECTED"  14: SignType byte  15: payload length           = 19 bytes
#pragma once

#include "client/core/Interfaces.h"

#include <QStringList>

#include <string_view>

namespace qax {

class TransportContainer
{
public:
    struct Traits
    {
        std::string_view cryptMagic;
        std::string_view signMagic;
        int signHeaderSize; // 13, or 14 with a reserved byte at offset 9
        std::string_view certType;
    };

    explicit constexpr TransportContainer(const Traits& traits)
        : m_traits(traits)
    {}

    IStreamPtr CryptHeaderAdd(const IStreamPtr& Stream) const;
    IStreamPtr CryptHeaderDel(const IStreamPtr& Stream) const;
    IStreamPtr SignHeaderAdd(const IStreamPtr& Stream) const;
    IStreamPtr SignHeaderDel(const IStreamPtr& Stream) const;
    IStreamPtr StampHeaderDel(const IStreamPtr& Stream) const;
    // Raises when a value holds CR, LF or NUL: it would forge or cut the Name=Value lines.
    IStreamPtr TransportableHeaderAdd(const IStreamPtr& Stream,
                                      const QString& ClientName,
                                      const QString& EDRPOUCode,
                                      const QString& FileName,
                                      const QString& EMail,
                                      const QString& ProgramType,
                                      const QString& ProgramVersion) const;
    IStreamPtr TransportableHeaderDel(const IStreamPtr& Stream) const;
    bool TransportableHeaderGet(const IStreamPtr& Stream, QStringList& Values) const;
    IStreamPtr ProtectedHeaderAdd(const IStreamPtr& Stream, uint8_t SignType) const;
    IStreamPtr ProtectedHeaderDel(const IStreamPtr& Stream, uint8_t& SignType) const;
    TSignatureType GetSignature(const IStreamPtr& Stream) const;
    IStreamPtr DeleteSignature(const IStreamPtr& Stream) const;

private:
    const Traits& m_traits;
};

// The families' classes of class functions, one instance of this template each. Every result is a new buffer
// at position 0 and the input's bytes are never changed; errors are raised as qax::Error with the operator's
// messages.
template <const TransportContainer::Traits& Family> class TTransportContainerFamily
{
public:
    TTransportContainerFamily() = delete;

    // Encrypted-data header + all of Stream.
    static IStreamPtr CryptHeaderAdd(const IStreamPtr& Stream) { return container().CryptHeaderAdd(Stream); }

    static IStreamPtr CryptHeaderDel(const IStreamPtr& Stream) { return container().CryptHeaderDel(Stream); }

    // Signed-data header + all of Stream.
    static IStreamPtr SignHeaderAdd(const IStreamPtr& Stream) { return container().SignHeaderAdd(Stream); }

    static IStreamPtr SignHeaderDel(const IStreamPtr& Stream) { return container().SignHeaderDel(Stream); }

    static IStreamPtr StampHeaderDel(const IStreamPtr& Stream) { return container().StampHeaderDel(Stream); }

    // Transport header (CERTYPE, RCV_NAME, EDRPOU, FILENAME, RCV_EMAIL, PRG_TYPE, PRG_VER, SND_DATE) + Stream.
    // Raises for a value holding CR, LF or NUL.
    static IStreamPtr TransportableHeaderAdd(const IStreamPtr& Stream,
                                             const QString& ClientName,
                                             const QString& EDRPOUCode,
                                             const QString& FileName,
                                             const QString& EMail,
                                             const QString& ProgramType,
                                             const QString& ProgramVersion)
    {
        return container().TransportableHeaderAdd(
            Stream, ClientName, EDRPOUCode, FileName, EMail, ProgramType, ProgramVersion);
    }

    static IStreamPtr TransportableHeaderDel(const IStreamPtr& Stream)
    {
        return container().TransportableHeaderDel(Stream);
    }

    // True when Stream begins with a transport header; its lines then replace Values.
    static bool TransportableHeaderGet(const IStreamPtr& Stream, QStringList& Values)
    {
        return container().TransportableHeaderGet(Stream, Values);
    }

    static IStreamPtr ProtectedHeaderAdd(const IStreamPtr& Stream, uint8_t SignType)
    {
        return container().ProtectedHeaderAdd(Stream, SignType);
    }

    static IStreamPtr ProtectedHeaderDel(const IStreamPtr& Stream, uint8_t& SignType)
    {
        return container().ProtectedHeaderDel(Stream, SignType);
    }

    // Kind of the outermost header.
    static TSignatureType GetSignature(const IStreamPtr& Stream) { return container().GetSignature(Stream); }

    // A copy of Stream without every leading signed, encrypted, time-stamp and transport header.
    static IStreamPtr DeleteSignature(const IStreamPtr& Stream) { return container().DeleteSignature(Stream); }

private:
    static constexpr TransportContainer container() { return TransportContainer(Family); }
};

} // namespace qax
