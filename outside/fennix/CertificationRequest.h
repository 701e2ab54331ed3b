#pragma once

// A PKCS #10 certificate request (RFC 2986) as decoded from DER or built here, keeping the exact bytes it came
// from: the signature is checked over the original request information, never over a re-encoding.
//
// The extensions the registration side puts in travel in the extensionRequest attribute (PKCS #9); the key
// identifier is the subject key identifier among them. A request signed with the key of an existing certificate
// names that certificate in an attribute of ours (oids::kRequestSigner):
//     RequestSigner ::= IssuerAndSerialNumber   -- RFC 5652

#include "Der.h"
#include "DstuParameters.h"
#include "Name.h"
#include "SignedEnvelope.h"
#include "X509Certificate.h"

#include <optional>
#include <string>
#include <vector>

namespace fennix {

namespace oids {
inline constexpr const char* kExtensionRequest = "1.2.840.113549.1.9.14";
// Our own arc for what the public standards leave out.
inline constexpr const char* kRequestType = "1.3.6.1.4.1.19398.1.1.10.1";     // extension: OBJECT IDENTIFIER
inline constexpr const char* kRequestValidity = "1.3.6.1.4.1.19398.1.1.10.2"; // extension: Validity
inline constexpr const char* kRequestSigner = "1.3.6.1.4.1.19398.1.1.10.3";   // attribute: RequestSigner
// The request types, 1.3.6.1.4.1.19398.1.1.9.1 to .7.
inline constexpr const char* kRequestTypeArc = "1.3.6.1.4.1.19398.1.1.9.";
} // namespace oids

struct IssuerAndSerial
{
    Bytes issuer; // the encoded Name
    Bytes serial; // INTEGER content
};

// IssuerAndSerialNumber ::= SEQUENCE { issuer Name, serialNumber CertificateSerialNumber } (RFC 5652)
IssuerAndSerial readIssuerAndSerial(const der::Element& e);
Bytes encodeIssuerAndSerial(const IssuerAndSerial& id);

class CertificationRequest : public ExtensionSet, public SignedEnvelope
{
public:
    /*
     * CertificationRequest ::= SEQUENCE { certificationRequestInfo CertificationRequestInfo,
     *                                     signatureAlgorithm AlgorithmIdentifier, signature BIT STRING }
     * CertificationRequestInfo ::= SEQUENCE { version INTEGER { v1(0) }, subject Name,
     *                                         subjectPKInfo SubjectPublicKeyInfo,
     *                                         attributes [0] IMPLICIT SET OF Attribute }
     * Attribute ::= SEQUENCE { type OBJECT IDENTIFIER, values SET SIZE (1..MAX) OF ANY }
     */
    static CertificationRequest decode(ByteView der);

    const Name& subject() const { return subject_; }

    const AlgorithmIdentifier& publicKeyAlgorithm() const { return keyAlgorithm_; }

    const Bytes& publicKeyBits() const { return keyBits_; }

    const std::optional<IssuerAndSerial>& signer() const { return signer_; }

    // The request-type identifier; nullopt without the extension.
    std::optional<std::string> requestType() const;

    // Validity ::= SEQUENCE { notBefore Time, notAfter Time }; nullopt without the extension.
    std::optional<std::pair<der::Time, der::Time>> validity() const;

    // Building. Any change drops the signature until the request is signed again.
    void setSubject(const Name& subject);
    void setPublicKey(const AlgorithmIdentifier& algorithm, const Bytes& keyBits);
    // Replaces an extension of the same identifier, or appends it.
    void setExtension(const Extension& ext);
    void removeExtension(const std::string& oid);
    void clearExtensions();
    void setSigner(const std::optional<IssuerAndSerial>& signer);
    // The request information to sign with the algorithm about to be used.
    Bytes encodeToBeSigned() const;

private:
    Name subject_ = Name::fromAttributes({});
    AlgorithmIdentifier keyAlgorithm_;
    Bytes keyBits_;
    std::optional<IssuerAndSerial> signer_;
    std::vector<Bytes> otherAttributes_; // whole Attribute elements kept as they came
};

// SubjectPublicKeyInfo parts of a DSTU 4145 key: the little-endian algorithm with its parameters, and the key
// as an OCTET STRING of its first (m + 7) / 8 bytes.
AlgorithmIdentifier dstuKeyAlgorithm(const Bytes& encodedParameters);
Bytes dstuKeyBits(const uint8_t publicKey[76], int fieldDegree);
// The RSAPublicKey of a key in the 1200-byte form (modulus then exponent, least significant byte first).
Bytes rsaKeyBits(const uint8_t publicKey[1200]);

} // namespace fennix
