#pragma once

// Requests and responses of a data validation and certification server (RFC 3029, module with IMPLICIT
// TAGS), as the facade fills and reads them. Elements the model does not report are kept as they came.
//
// What the facade's positional values stand for:
//   request      value 1: service (ServiceType), value 2: the data's message (Data.message OCTET STRING)
//   response     notice: dvErrorNote's transactionStatus, status and first statusString text
//                info 1: dvReqInfo.service, info 2: serialNumber (20 bytes), info 3: responseTime (genTime),
//                info 4: policy's policyIdentifier (none when empty), info 5: messageImprint (algorithm, digest)
//                status operation: dvStatus (status, first statusString text)
//                three-value operation: dvReqInfo's nonce, requestTime (genTime) and requester (one
//                directoryName)
//
// DVCSRequest ::= SEQUENCE { requestInformation DVCSRequestInformation, data Data,
//                            transactionIdentifier GeneralName OPTIONAL }
// DVCSRequestInformation ::= SEQUENCE { version INTEGER DEFAULT 1, service ServiceType, nonce Nonce OPTIONAL,
//     requestTime DVCSTime OPTIONAL, requester [0] GeneralNames OPTIONAL,
//     requestPolicy [1] PolicyInformation OPTIONAL, dvcs [2] GeneralNames OPTIONAL,
//     dataLocations [3] GeneralNames OPTIONAL, extensions [4] IMPLICIT Extensions OPTIONAL }
// Data ::= CHOICE { message OCTET STRING, messageImprint DigestInfo, certs SEQUENCE OF TargetEtcChain }
// DVCSResponse ::= CHOICE { dvCertInfo DVCSCertInfo, dvErrorNote [0] DVCSErrorNotice }
// DVCSCertInfo ::= SEQUENCE { version INTEGER DEFAULT 1, dvReqInfo DVCSRequestInformation,
//     messageImprint DigestInfo, serialNumber INTEGER, responseTime DVCSTime,
//     dvStatus [0] PKIStatusInfo OPTIONAL, policy [1] PolicyInformation OPTIONAL,
//     reqSignature [2] SignerInfos OPTIONAL, certs [3] SEQUENCE OF TargetEtcChain OPTIONAL,
//     extensions Extensions OPTIONAL }
// DVCSErrorNotice ::= SEQUENCE { transactionStatus PKIStatusInfo, transactionIdentifier GeneralName OPTIONAL }
// PKIStatusInfo ::= SEQUENCE { status INTEGER, statusString SEQUENCE OF UTF8String OPTIONAL,
//                              failInfo BIT STRING OPTIONAL }
// DVCSTime ::= CHOICE { genTime GeneralizedTime, timeStampToken ContentInfo }

#include "Der.h"

#include <optional>
#include <string>

namespace fennix {

namespace oids {
inline constexpr const char* kDvcsRequest = "1.2.840.113549.1.9.16.1.7";
inline constexpr const char* kDvcsResponse = "1.2.840.113549.1.9.16.1.8";
} // namespace oids

struct DvcsStatus
{
    int64_t status = 0;
    std::optional<std::u16string> text;
};

// DVCSRequestInformation: the fields the model reports, the rest kept.
struct DvcsRequestInfo
{
    int64_t service = 1;
    std::optional<Bytes> nonce;           // INTEGER content
    std::optional<der::Time> requestTime; // genTime only
    std::optional<Bytes> requester;       // the encoded Name of the first directoryName
    Bytes requesterNames;                 // the whole [0] element as it came
    Bytes rest;                           // [1] to [4] as they came
    Bytes requestTimeElement;             // a DVCSTime other than genTime, as it came

    static DvcsRequestInfo decode(const der::Element& e);
    Bytes encode() const;
};

class DvcsRequest
{
public:
    static DvcsRequest decode(ByteView der);
    Bytes encode() const;

    DvcsRequestInfo info;
    std::optional<Bytes> message; // nullopt for the other forms of Data, kept in dataElement
    Bytes dataElement;
    Bytes transactionIdentifier;
};

class DvcsResponse
{
public:
    static DvcsResponse decode(ByteView der);
    // FNX_E_STATE without a notice or the certification information.
    Bytes encode() const;

    bool isNotice() const { return notice.has_value(); }

    // dvErrorNote
    std::optional<DvcsStatus> notice;
    Bytes noticeTransaction;

    // dvCertInfo
    bool hasInfo = false;
    DvcsRequestInfo requestInfo;
    std::string digestAlgorithm;
    Bytes digestParameters; // the algorithm's parameters element, empty when absent
    Bytes digest;
    Bytes serial; // INTEGER content
    der::Time responseTime;
    std::optional<DvcsStatus> status;
    std::optional<std::string> policy;
    Bytes policyQualifiers;
    Bytes tail; // [2], [3] and extensions as they came
};

} // namespace fennix
