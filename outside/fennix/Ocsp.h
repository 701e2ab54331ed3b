#pragma once

// OCSP requests and responses (RFC 6960). Decoded messages keep the bytes their signature covers; built ones
// are encoded from their fields.

#include "Der.h"
#include "X509Certificate.h"

#include <optional>
#include <string>
#include <vector>

namespace fennix {

namespace oids {
inline constexpr const char* kOcspBasic = "1.3.6.1.5.5.7.48.1.1";
inline constexpr const char* kOcspNonce = "1.3.6.1.5.5.7.48.1.2";
inline constexpr const char* kSha1 = "1.3.14.3.2.26";
} // namespace oids

// CertID ::= SEQUENCE { hashAlgorithm AlgorithmIdentifier, issuerNameHash OCTET STRING,
//                       issuerKeyHash OCTET STRING, serialNumber CertificateSerialNumber }
struct OcspCertId
{
    int hashKind = 0; // 1 GOST 34.311, 2 SHA-1, 0 another algorithm
    AlgorithmIdentifier hashAlgorithm;
    Bytes nameHash;
    Bytes keyHash;
    Bytes serial; // unsigned magnitude

    static OcspCertId decode(const der::Element& e);
    Bytes encode() const;
    bool operator==(const OcspCertId& other) const;
};

AlgorithmIdentifier hashAlgorithmOfKind(int hashKind);

enum OcspCertStatus
{
    OcspGood = 0,
    OcspUnknown = 1,
    OcspRevoked = 2
};

class OcspRequest
{
public:
    /*
     * OCSPRequest ::= SEQUENCE { tbsRequest TBSRequest, optionalSignature [0] EXPLICIT Signature OPTIONAL }
     * TBSRequest ::= SEQUENCE { version [0] EXPLICIT INTEGER DEFAULT v1, requestorName [1] EXPLICIT
     *     GeneralName OPTIONAL, requestList SEQUENCE OF Request, requestExtensions [2] EXPLICIT Extensions
     *     OPTIONAL }
     * Request ::= SEQUENCE { reqCert CertID, singleRequestExtensions [0] EXPLICIT Extensions OPTIONAL }
     * Signature ::= SEQUENCE { signatureAlgorithm, signature BIT STRING, certs [0] EXPLICIT SEQUENCE OF
     *     Certificate OPTIONAL }
     */
    static OcspRequest decode(ByteView der);
    Bytes encode() const; // unsigned

    std::vector<OcspCertId> ids;
    std::vector<Extension> extensions;

    bool isSigned() const { return !signature_.empty(); }

    const Bytes& toBeSigned() const { return tbs_; }

    const AlgorithmIdentifier& signatureAlgorithm() const { return signatureAlgorithm_; }

    const Bytes& signatureValue() const { return signature_; }

    std::optional<Bytes> nonce() const;

private:
    // One reader for each production of the grammar (above the code in Ocsp.cpp).
    void readSignature(const der::Element& wrapper);
    void readTbsRequest(const der::Element& tbs);

    Bytes tbs_;
    AlgorithmIdentifier signatureAlgorithm_;
    Bytes signature_;
};

struct OcspSingleResponse
{
    OcspCertId id;
    int status = OcspUnknown;
    der::Time revocationTime;
    int reason = -1; // CRLReason, -1 when absent
    der::Time thisUpdate;
    std::optional<der::Time> nextUpdate;
};

class OcspResponse
{
public:
    /*
     * OCSPResponse ::= SEQUENCE { responseStatus ENUMERATED, responseBytes [0] EXPLICIT SEQUENCE {
     *     responseType OBJECT IDENTIFIER, response OCTET STRING } OPTIONAL }
     * BasicOCSPResponse ::= SEQUENCE { tbsResponseData ResponseData, signatureAlgorithm, signature BIT STRING,
     *     certs [0] EXPLICIT SEQUENCE OF Certificate OPTIONAL }
     * ResponseData ::= SEQUENCE { version [0] EXPLICIT INTEGER DEFAULT v1, responderID CHOICE {
     *     byName [1] Name, byKey [2] KeyHash }, producedAt GeneralizedTime, responses SEQUENCE OF
     *     SingleResponse, responseExtensions [1] EXPLICIT Extensions OPTIONAL }
     * SingleResponse ::= SEQUENCE { certID, certStatus CHOICE { good [0] NULL, revoked [1] RevokedInfo,
     *     unknown [2] NULL }, thisUpdate GeneralizedTime, nextUpdate [0] EXPLICIT GeneralizedTime OPTIONAL,
     *     singleExtensions [1] EXPLICIT Extensions OPTIONAL }
     * RevokedInfo ::= SEQUENCE { revocationTime GeneralizedTime, revocationReason [0] EXPLICIT CRLReason
     *     OPTIONAL }
     */
    static OcspResponse decode(ByteView der);
    // The whole message; a successful response must be signed first.
    Bytes encode() const;
    Bytes encodeToBeSigned() const;
    void setSignature(const AlgorithmIdentifier& algorithm, const Bytes& tbs, const Bytes& signatureBits);

    int status = 0;        // responseStatus: 0 successful
    int responderKind = 0; // 1 by name, 2 by key
    Bytes responderName;   // encoded Name
    Bytes responderKeyHash;
    der::Time producedAt;
    std::vector<OcspSingleResponse> responses;
    std::vector<Extension> extensions;
    std::vector<Bytes> certificates;

    bool isSigned() const { return !signature_.empty(); }

    bool hasBasic() const { return hasBasic_; }

    const Bytes& toBeSigned() const { return tbs_; }

    const AlgorithmIdentifier& signatureAlgorithm() const { return signatureAlgorithm_; }

    const Bytes& signatureValue() const { return signature_; }

    std::optional<Bytes> nonce() const;

private:
    // One reader for each production of the grammar (above the code in Ocsp.cpp).
    void readBasic(ByteView basic);
    void readResponseData(const der::Element& tbs);
    static OcspSingleResponse readSingleResponse(const der::Element& element);
    static void readCertStatus(const der::Element& status, OcspSingleResponse& single);

    bool hasBasic_ = false;
    Bytes tbs_;
    AlgorithmIdentifier signatureAlgorithm_;
    Bytes signature_;
};

// The nonce extension's value: an OCTET STRING holding the nonce.
Extension nonceExtension(ByteView nonce);

} // namespace fennix
