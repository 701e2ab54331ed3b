#pragma once

// An X.509 certificate (RFC 5280) as decoded from DER, keeping the exact bytes it came from: the
// signature is checked over the original to-be-signed encoding, never over a re-encoding.

#include "Der.h"
#include "Extensions.h"
#include "Name.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fennix {

namespace oids {
inline constexpr const char* kDstu4145Le = "1.2.804.2.1.1.1.1.3.1.1";
inline constexpr const char* kDstu4145Be = "1.2.804.2.1.1.1.1.3.1.1.1.1";
inline constexpr const char* kDstu4145OnbLe = "1.2.804.2.1.1.1.1.3.1.2";
inline constexpr const char* kDstu4145OnbBe = "1.2.804.2.1.1.1.1.3.1.2.1.1";
inline constexpr const char* kGost34311 = "1.2.804.2.1.1.1.1.2.1";
inline constexpr const char* kRsa = "1.2.840.113549.1.1.1";
inline constexpr const char* kEcPublicKey = "1.2.840.10045.2.1";
inline constexpr const char* kSubjectKeyId = "2.5.29.14";
inline constexpr const char* kKeyUsage = "2.5.29.15";
inline constexpr const char* kPrivateKeyUsagePeriod = "2.5.29.16";
inline constexpr const char* kSubjectAltName = "2.5.29.17";
inline constexpr const char* kBasicConstraints = "2.5.29.19";
inline constexpr const char* kCrlDistributionPoints = "2.5.29.31";
inline constexpr const char* kCertificatePolicies = "2.5.29.32";
inline constexpr const char* kAuthorityKeyId = "2.5.29.35";
inline constexpr const char* kExtKeyUsage = "2.5.29.37";
inline constexpr const char* kFreshestCrl = "2.5.29.46";
inline constexpr const char* kSubjectDirectoryAttributes = "2.5.29.9";
inline constexpr const char* kAuthorityInfoAccess = "1.3.6.1.5.5.7.1.1";
inline constexpr const char* kSubjectInfoAccess = "1.3.6.1.5.5.7.1.11";
inline constexpr const char* kQcStatements = "1.3.6.1.5.5.7.1.3";
} // namespace oids

struct AlgorithmIdentifier
{
    std::string oid;
    Bytes parameters; // the whole parameters element, empty when absent
};

Bytes encodeAlgorithm(const AlgorithmIdentifier& alg);

// Key type of a key or signature algorithm identifier (FNX_KEY_*).
int keyTypeOfAlgorithm(const std::string& oid);

struct QcStatements
{
    bool compliance = false;
    bool hasLimit = false;
    std::string currency;
    int64_t amount = 0;
    int64_t exponent = 0;
};

// The extensions of a certificate or a request, with their decoders.
class ExtensionSet
{
public:
    const std::vector<Extension>& extensions() const { return extensions_.items(); }

    const Extension* findExtension(std::string_view oid) const { return extensions_.find(oid); }

    // Decoded extensions: nullopt when absent; FormatError when present but malformed.
    std::optional<Bytes> subjectKeyId() const;
    std::optional<Bytes> authorityKeyId() const;
    std::optional<int> keyUsage() const;
    std::optional<std::vector<std::string>> extKeyUsages() const;
    std::optional<std::vector<std::string>> policies() const;

    struct BasicConstraints
    {
        bool isCA = false;
        bool hasPathLength = false;
        int64_t pathLength = 0;
    };

    std::optional<BasicConstraints> basicConstraints() const;

    struct Period
    {
        std::optional<der::Time> start;
        std::optional<der::Time> end;
    };

    std::optional<Period> privateKeyUsagePeriod() const;
    // First URI of each distribution point; kind 0 distribution points, 1 freshest CRL.
    std::optional<std::vector<std::u16string>> crlPoints(int kind) const;
    std::optional<QcStatements> qcStatements() const;
    std::optional<std::vector<AltName>> subjectAltNames() const;
    // Values of the subject directory attributes by identifier (first value of each).
    std::optional<std::vector<std::pair<std::string, std::u16string>>> directoryAttributes() const;
    // First URI of the access method in the authority (where 0) or subject (where 1) information access.
    // nullopt when the extension is absent; an empty string when no entry has the method.
    std::optional<std::u16string> accessPoint(int where, const std::string& method) const;

protected:
    ExtensionList extensions_;
};

class X509Certificate : public ExtensionSet
{
public:
    // Certificate ::= SEQUENCE { tbsCertificate, signatureAlgorithm, signatureValue BIT STRING }
    static X509Certificate decode(ByteView der);

    const Bytes& encoded() const { return encoded_; }

    ByteView toBeSigned() const { return tbs_.in(encoded_); }

    int version() const { return version_; }

    const Bytes& serial() const { return serial_; } // two's-complement content octets

    const AlgorithmIdentifier& signatureAlgorithm() const { return signatureAlgorithm_; }

    const Bytes& signatureValue() const { return signature_; }

    const Name& issuer() const { return issuer_; }

    const Name& subject() const { return subject_; }

    const der::Time& notBefore() const { return notBefore_; }

    const der::Time& notAfter() const { return notAfter_; }

    const Bytes& publicKeyInfo() const { return spki_; }

    const AlgorithmIdentifier& publicKeyAlgorithm() const { return keyAlgorithm_; }

    const Bytes& publicKeyBits() const { return keyBits_; }

private:
    Bytes encoded_;
    der::Span tbs_; // within encoded_
    int version_ = 1;
    Bytes serial_;
    AlgorithmIdentifier innerSignatureAlgorithm_;
    AlgorithmIdentifier signatureAlgorithm_;
    Bytes signature_;
    Name issuer_;
    Name subject_;
    der::Time notBefore_;
    der::Time notAfter_;
    Bytes spki_;
    AlgorithmIdentifier keyAlgorithm_;
    Bytes keyBits_;
};

AlgorithmIdentifier decodeAlgorithmIdentifier(const der::Element& element);

// The DER SEQUENCE that data holds alone; otherwise a format error saying what.
der::Element decodeOuterSequence(ByteView data, const char* what);

// The parts of a signed structure: SEQUENCE { toBeSigned SEQUENCE, signatureAlgorithm AlgorithmIdentifier,
// signatureValue BIT STRING }, the signature in whole octets.
struct SignedParts
{
    der::Element toBeSigned;
    AlgorithmIdentifier algorithm;
    Bytes signature;
};

SignedParts decodeSigned(const der::Element& outer);

// SubjectPublicKeyInfo ::= SEQUENCE { algorithm AlgorithmIdentifier, subjectPublicKey BIT STRING }, the key
// in whole octets.
void readPublicKeyInfo(const der::Element& spki, AlgorithmIdentifier& algorithm, Bytes& keyBits);

// The signed structure that data holds alone (what names it in the error otherwise), copied whole into kept
// (checked on the caller's bytes, then parsed once more in the copy); its parts refer to kept.
SignedParts decodeSignedCopy(ByteView data, const char* what, Bytes& kept);

} // namespace fennix
