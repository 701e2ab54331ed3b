#pragma once

// A certificate revocation list (RFC 5280) as decoded from DER or built for signing. A decoded list keeps
// the exact bytes it came from, so its signature is checked over the original to-be-signed encoding. The
// revoked serials are indexed once at decode so that a lookup costs a binary search, not a walk.

#include "Der.h"
#include "X509Certificate.h"

#include <optional>
#include <string>
#include <vector>

namespace fennix {

namespace oids {
inline constexpr const char* kCrlNumber = "2.5.29.20";
inline constexpr const char* kReasonCode = "2.5.29.21";
inline constexpr const char* kInvalidityDate = "2.5.29.24";
inline constexpr const char* kDeltaCrlIndicator = "2.5.29.27";
} // namespace oids

struct CrlEntry
{
    Bytes serial; // unsigned magnitude, no leading zero bytes ("0" is one zero byte)
    der::Time revocationTime;
    int reason = -1; // RFC 5280 CRLReason, -1 when the entry carries none
    std::optional<der::Time> invalidityDate;
};

class Crl
{
public:
    /*
     * CertificateList ::= SEQUENCE { tbsCertList, signatureAlgorithm, signatureValue BIT STRING }
     * TBSCertList ::= SEQUENCE { version INTEGER OPTIONAL, signature AlgorithmIdentifier, issuer Name,
     *     thisUpdate Time, nextUpdate Time OPTIONAL, revokedCertificates SEQUENCE OF SEQUENCE {
     *     userCertificate INTEGER, revocationDate Time, crlEntryExtensions Extensions OPTIONAL } OPTIONAL,
     *     crlExtensions [0] EXPLICIT Extensions OPTIONAL }
     */
    static Crl decode(ByteView der);

    bool isSigned() const { return !encoded_.empty(); }

    const Bytes& encoded() const { return encoded_; }

    ByteView toBeSigned() const { return tbs_.in(encoded_); }

    int version() const { return version_; } // 1 or 2

    const AlgorithmIdentifier& signatureAlgorithm() const { return signatureAlgorithm_; }

    const Bytes& signatureValue() const { return signature_; }

    const Bytes& issuerEncoded() const { return issuer_; }

    std::u16string issuerText() const;

    const der::Time& thisUpdate() const { return thisUpdate_; }

    const std::optional<der::Time>& nextUpdate() const { return nextUpdate_; }

    const std::vector<CrlEntry>& entries() const { return entries_; }

    const std::vector<Extension>& extensions() const { return extensions_.items(); }

    const Extension* findExtension(std::string_view oid) const { return extensions_.find(oid); }

    // Decoded extensions: nullopt when absent; FormatError when present but malformed.
    std::optional<Bytes> authorityKeyId() const;
    std::optional<Bytes> number() const;          // unsigned magnitude
    std::optional<Bytes> deltaBaseNumber() const; // unsigned magnitude
    // First URI of each distribution point of the freshest-CRL extension.
    std::optional<std::vector<std::u16string>> freshestPoints() const;

    // The entry revoking serial (unsigned magnitude, leading zeros ignored), or null.
    const CrlEntry* find(ByteView serial) const;

    // Building. Every change drops the encoding; sign() makes a new one.
    void setTimes(const der::Time& thisUpdate, const std::optional<der::Time>& nextUpdate);
    void setIssuer(const Bytes& encodedName);
    void addEntry(CrlEntry entry);
    // Replaces an extension of the same identifier or appends one.
    void setExtension(Extension ext);
    // The to-be-signed encoding for `algorithm` (version 2 whenever there are extensions).
    Bytes encodeToBeSigned(const AlgorithmIdentifier& algorithm) const;
    // Completes the list with the signature over encodeToBeSigned(algorithm).
    void setSignature(const AlgorithmIdentifier& algorithm, const Bytes& tbs, const Bytes& signatureBits);

private:
    // The to-be-signed part (grammar above the code in Crl.cpp).
    void readTbsCertList(const der::Element& tbs);
    void buildIndex();

    Bytes encoded_;
    der::Span tbs_; // within encoded_
    int version_ = 1;
    AlgorithmIdentifier innerSignatureAlgorithm_;
    AlgorithmIdentifier signatureAlgorithm_;
    Bytes signature_;
    Bytes issuer_;
    der::Time thisUpdate_;
    std::optional<der::Time> nextUpdate_;
    std::vector<CrlEntry> entries_;
    ExtensionList extensions_;
    std::vector<uint32_t> order_; // entry positions sorted by serial
};

// Extension values the builder needs.
Bytes encodeAuthorityKeyId(ByteView keyId);
Bytes encodeDistributionPoints(const std::vector<std::u16string>& uris);
// A time in whole seconds from a Win32-style record's fields.
der::Time makeTime(int year, int month, int day, int hour, int minute, int second);

} // namespace fennix
