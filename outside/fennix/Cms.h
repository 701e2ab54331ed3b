#pragma once

// CMS signed data (RFC 5652) as the model holds it. Decoding accepts BER (indefinite lengths, constructed
// strings) and keeps the exact bytes of every signer's signed attributes, so a signature is always checked over
// what was signed; encoding is DER, signed attributes in canonical SET OF order.

#include "CmsCrypto.h"
#include "Library.h"
#include "Name.h"
#include "PrivateKeyModel.h"
#include "X509Certificate.h"

#include <optional>
#include <string>
#include <vector>

namespace fennix {

namespace cmsoid {
inline constexpr const char* kData = "1.2.840.113549.1.7.1";
inline constexpr const char* kSignedData = "1.2.840.113549.1.7.2";
inline constexpr const char* kEnvelopedData = "1.2.840.113549.1.7.3";
inline constexpr const char* kTstInfo = "1.2.840.113549.1.9.16.1.4";
inline constexpr const char* kContentType = "1.2.840.113549.1.9.3";
inline constexpr const char* kMessageDigest = "1.2.840.113549.1.9.4";
inline constexpr const char* kSigningTime = "1.2.840.113549.1.9.5";
inline constexpr const char* kSigningCertificate = "1.2.840.113549.1.9.16.2.12";
inline constexpr const char* kSigningCertificateV2 = "1.2.840.113549.1.9.16.2.47";
inline constexpr const char* kTimeStampToken = "1.2.840.113549.1.9.16.2.14";   // unsigned
inline constexpr const char* kContentTimeStamp = "1.2.840.113549.1.9.16.2.20"; // signed
inline constexpr const char* kSha1 = "1.3.14.3.2.26";
inline constexpr const char* kSha224 = "2.16.840.1.101.3.4.2.4";
inline constexpr const char* kSha256 = "2.16.840.1.101.3.4.2.1";
inline constexpr const char* kSha384 = "2.16.840.1.101.3.4.2.2";
inline constexpr const char* kSha512 = "2.16.840.1.101.3.4.2.3";
} // namespace cmsoid

// SHA bits of a digest identifier (0 when it is not SHA), and back.
uint32_t shaBitsOfDigest(const std::string& oid);
const char* shaDigestOid(uint32_t bits);

struct CmsAttribute
{
    std::string oid;
    std::vector<Bytes> values; // each value's whole encoding

    Bytes encode() const;
};

// One entry of a signing-certificate attribute.
struct SigningCertEntry
{
    std::string hashOid; // the digest of certHash
    Bytes hash;
    Bytes issuerEncoded; // the directory name of issuerSerial (empty when absent)
    Bytes serial;        // two's-complement content octets of the serial
};

struct SignerInfo
{
    int version = 1;
    int sidKind = 1; // 1 issuer and serial, 2 subject key identifier
    Bytes issuerEncoded;
    Bytes serial;
    Bytes subjectKeyId;
    AlgorithmIdentifier digestAlgorithm;
    bool hasSignedAttributes = true;
    std::vector<CmsAttribute> signedAttributes;
    Bytes signedAttributesReceived; // exact [0] element as decoded; cleared when the attributes change
    AlgorithmIdentifier signatureAlgorithm;
    Bytes signature;
    std::vector<CmsAttribute> unsignedAttributes;

    // Pass-through values of the model (marks and hash parameters); not encoded.
    int32_t markValue = 0;
    bool marked = false;
    std::optional<std::array<uint8_t, 64>> hashSbox;
    int32_t rsaModulusBits = 0;
    int32_t rsaDigestBits = 0;

    const CmsAttribute* findSigned(const std::string& oid) const;
    const CmsAttribute* findUnsigned(const std::string& oid) const;
    int countSigned(const std::string& oid) const;
    // Replaces (or adds) a signed attribute with one value.
    void setSigned(const std::string& oid, const Bytes& value);
    void addSigned(const CmsAttribute& attribute);
    // The DER bytes the signature covers: the received attributes retagged as SET, or the canonical encoding.
    Bytes signedAttributesForSignature() const;

    Bytes encode() const;
    static SignerInfo decode(const der::Element& element);

    // Facts of the attributes (nullopt when absent; FormatError when malformed).
    std::optional<Bytes> messageDigest() const;
    std::optional<der::Time> signingTime() const;
    std::optional<std::vector<SigningCertEntry>> signingCertificates() const;
    // The time-stamp token (a ContentInfo): the signed content time stamp, else the unsigned token.
    std::optional<Bytes> timeStampToken() const;
    std::string contentType() const;
    // Key type of the signature algorithm (FNX_KEY_*).
    int keyType() const;
};

class SignedData
{
public:
    int version = 1;
    std::vector<AlgorithmIdentifier> digestAlgorithms;
    std::string contentType = cmsoid::kData;
    std::optional<Bytes> content;
    std::vector<Bytes> certificates; // whole encodings, in order
    std::vector<Bytes> crls;
    std::vector<SignerInfo> signers;

    // Bare SignedData, BER accepted.
    static SignedData decode(ByteView encoding);
    // A ContentInfo that must hold signed data.
    static SignedData decodeContentInfo(ByteView encoding);
    Bytes encode() const;
    Bytes encodeContentInfo() const;
    // The encodings gathered for one write, with signers given apart; the content, certificates and CRLs are
    // viewed where they lie, so this object must outlive the result.
    der::Gather gather(const std::vector<const SignerInfo*>& signerList) const;
    der::Gather gatherContentInfo(const std::vector<const SignerInfo*>& signerList) const;
    std::vector<const SignerInfo*> signerList() const;

    void addDigestAlgorithm(const AlgorithmIdentifier& alg);
};

// ContentInfo ::= SEQUENCE { contentType OBJECT IDENTIFIER, content [0] EXPLICIT ANY }
struct ContentInfo
{
    std::string contentType;
    Bytes content; // the whole inner element
    static ContentInfo decode(ByteView encoding);
    Bytes encode() const;
    // The content type; content views the inner element in encoding (empty when absent). Nothing is copied.
    static std::string decodeInPlace(ByteView encoding, ByteView& content);
    // A ContentInfo around a gathered inner element (none when it is empty).
    static der::Gather gather(const std::string& contentType, der::Gather&& content);
};

AlgorithmIdentifier gostDigestAlgorithm();
AlgorithmIdentifier shaDigestAlgorithm(uint32_t bits);
Bytes encodeAlgorithm(const AlgorithmIdentifier& alg);

namespace cms {

// A signer for cert with content type, signing-certificate and (when given) message-digest attributes; not signed.
// National form: cert must hold a DSTU 4145 key. International form: RSA; the digest follows the modulus size.
SignerInfo makeSignerDstu(const X509Certificate& cert,
                          const std::string& contentType,
                          const std::optional<ByteView>& content,
                          const std::optional<ByteView>& digest);
SignerInfo makeSignerRsa(const X509Certificate& cert,
                         const std::string& contentType,
                         const std::optional<ByteView>& content,
                         const std::optional<ByteView>& digest);
// SHA bits for an RSA modulus: SHA-1 below 2048 bits, else SHA-256.
uint32_t rsaDigestBits(int modulusBits);

// Sets the signing time and signs over the signed attributes.
void signDstu(SignerInfo& signer, const DstuKeyMaterial& key, const der::Time& signingTime);
void signRsa(SignerInfo& signer, const RsaKeyMaterial& key, const der::Time& signingTime);

// Verification of one signer with cert. content: the content to digest (embedded or detached); digest: a
// message digest given instead. The signing-certificate attribute must name cert exactly once.
int32_t verifyDstu(const SignerInfo& signer,
                   const X509Certificate& cert,
                   const std::optional<ByteView>& content,
                   const std::optional<ByteView>& digest);
int32_t verifyRsa(const SignerInfo& signer,
                  const X509Certificate& cert,
                  const std::optional<ByteView>& content,
                  const std::optional<ByteView>& digest);
// The signature over the signed attributes alone (no content involved).
int32_t verifyDstuAttributes(const SignerInfo& signer, const X509Certificate& cert);
int32_t verifyRsaAttributes(const SignerInfo& signer, const X509Certificate& cert);

// The signer whose identifier names cert (issuer and serial), or -1.
int findSigner(const SignedData& sd, const X509Certificate& cert);

} // namespace cms

} // namespace fennix
