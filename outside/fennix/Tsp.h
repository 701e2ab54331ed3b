#pragma once

// RFC 3161 time-stamp requests, responses and token information.

#include "Der.h"

#include <optional>
#include <string>

namespace fennix {

namespace tspoid {
inline constexpr const char* kNationalPolicy = "1.2.804.2.1.1.1.2.3.1";
inline constexpr const char* kOtherPolicy = "0.4.0.2023.1.1";
} // namespace tspoid

// MessageImprint ::= SEQUENCE { hashAlgorithm AlgorithmIdentifier, hashedMessage OCTET STRING }
struct MessageImprint
{
    std::string hashOid;
    Bytes hash;

    // 1: a 32-byte GOST 34.311 imprint; 2: another algorithm.
    int kind() const;
    Bytes encode() const;
    static MessageImprint decode(const der::Element& element);
    // The imprint of a hash: GOST 34.311 for kind 1, SHA by its length for kind 2.
    static MessageImprint national(ByteView hash32);
    static MessageImprint other(ByteView hash);
};

// TimeStampReq ::= SEQUENCE { version INTEGER, messageImprint, reqPolicy OID OPTIONAL, nonce INTEGER OPTIONAL,
//                             certReq BOOLEAN DEFAULT FALSE, extensions [0] OPTIONAL }
struct TimeStampRequest
{
    MessageImprint imprint;
    std::string policy;
    Bytes nonce; // two's-complement content octets, empty when absent
    bool certReq = false;

    Bytes encode() const;
    static TimeStampRequest decode(ByteView encoding);
};

// TSTInfo ::= SEQUENCE { version INTEGER, policy OID, messageImprint, serialNumber INTEGER,
//                        genTime GeneralizedTime, accuracy OPTIONAL, ordering BOOLEAN DEFAULT FALSE,
//                        nonce INTEGER OPTIONAL, tsa [0] GeneralName OPTIONAL, extensions [1] OPTIONAL }
struct TstInfo
{
    std::string policy;
    MessageImprint imprint;
    Bytes serial; // two's-complement content octets
    der::Time genTime;
    Bytes nonce;

    Bytes encode() const;
    static TstInfo decode(ByteView encoding);
};

// TimeStampResp ::= SEQUENCE { status PKIStatusInfo, timeStampToken ContentInfo OPTIONAL }
// PKIStatusInfo ::= SEQUENCE { status INTEGER, statusString SEQUENCE OF UTF8String OPTIONAL,
//                              failInfo BIT STRING OPTIONAL }
struct TimeStampResponse
{
    int status = 0;
    int failInfo = 0; // the PKIFailureInfo bits, bit i = 1 << i
    std::u16string statusText;
    std::optional<Bytes> token; // the ContentInfo

    // 0 granted, 1 granted with modifications.
    bool granted() const { return status == 0 || status == 1; }

    Bytes encode() const;
    static TimeStampResponse decode(ByteView encoding);
};

class PrivateKeyModel;
class X509Certificate;

namespace tsp {

// A response to an encoded request. The token is made only when status grants the request (0 or 1): a
// national imprint is stamped by the DSTU 4145 key with cert, another imprint by the RSA key with rsaCert;
// the certificate goes into the token when the request asks for it.
Bytes makeResponse(ByteView request,
                   int status,
                   int failInfo,
                   const Bytes& serial,
                   const der::Time& genTime,
                   const PrivateKeyModel& key,
                   const X509Certificate& cert,
                   const X509Certificate* rsaCert,
                   const der::Time& signingTime);

} // namespace tsp

} // namespace fennix
