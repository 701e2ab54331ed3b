#pragma once

// CMS enveloped data (RFC 5652) for DSTU 4145 recipients by key agreement: cofactor Diffie-Hellman with
// the GOST 34.311 key derivation and the GOST 28147 key wrap for the content key, GOST 28147 with
// feedback for the content. All computing goes through the national adapter.

#include "Der.h"
#include "DstuParameters.h"
#include "X509Certificate.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace fennix {

namespace oids {
inline constexpr const char* kData = "1.2.840.113549.1.7.1";
inline constexpr const char* kSignedData = "1.2.840.113549.1.7.2";
inline constexpr const char* kEnvelopedData = "1.2.840.113549.1.7.3";
inline constexpr const char* kGost28147Cfb = "1.2.804.2.1.1.1.1.1.1.3";
inline constexpr const char* kGost28147Wrap = "1.2.804.2.1.1.1.1.1.1.5";
inline constexpr const char* kDstuCofactorDh = "1.2.804.2.1.1.1.1.3.4";
} // namespace oids

// Identifier kinds of recipients (1, 2) and originators (1, 2, 3).
enum EnvelopeIdKind
{
    IdIssuerSerial = 1,
    IdKeyIdentifier = 2,
    IdPublicKey = 3
};

struct EnvelopeParty
{
    int kind = IdIssuerSerial;
    Bytes issuer;                     // encoded Name (kind 1)
    Bytes serial;                     // magnitude (kind 1)
    Bytes keyId;                      // kind 2
    AlgorithmIdentifier keyAlgorithm; // kind 3
    Bytes publicKey;                  // kind 3: the key octets
};

struct EnvelopeRecipient
{
    EnvelopeParty id;
    Bytes wrappedKey;
};

// One KeyAgreeRecipientInfo: an originator, its UKM and the recipients it agreed keys with.
struct AgreementGroup
{
    EnvelopeParty originator;
    Bytes ukm;
    AlgorithmIdentifier keyEncryption;
    std::vector<EnvelopeRecipient> recipients;
};

// A DSTU 4145 key pair's side of the agreement.
struct AgreementKey
{
    DstuParameters params;
    std::array<uint8_t, 76> publicKey{};
    Bytes privateKey; // 76 bytes; empty: the adapter's key module holds it
};

class EnvelopedData
{
public:
    /*
     * EnvelopedData ::= SEQUENCE { version CMSVersion, originatorInfo [0] IMPLICIT OriginatorInfo OPTIONAL,
     *     recipientInfos SET OF RecipientInfo, encryptedContentInfo EncryptedContentInfo,
     *     unprotectedAttrs [1] IMPLICIT Attributes OPTIONAL }
     * RecipientInfo: kari [1] KeyAgreeRecipientInfo ::= SEQUENCE { version (3), originator [0] EXPLICIT
     *     OriginatorIdentifierOrKey, ukm [1] EXPLICIT OCTET STRING OPTIONAL, keyEncryptionAlgorithm,
     *     recipientEncryptedKeys SEQUENCE OF SEQUENCE { rid, encryptedKey OCTET STRING } }
     * EncryptedContentInfo ::= SEQUENCE { contentType, contentEncryptionAlgorithm (GOST 28147 with feedback,
     *     parameters SEQUENCE { iv OCTET STRING (8), dke OCTET STRING (64) }), encryptedContent [0] IMPLICIT
     *     OCTET STRING OPTIONAL }
     * Other kinds of RecipientInfo are kept out of the groups (they are not ours to open).
     */
    static EnvelopedData decode(ByteView ber);
    Bytes encode() const;
    // ContentInfo ::= SEQUENCE { contentType, content [0] EXPLICIT ANY } of enveloped data.
    static EnvelopedData decodeContentInfo(ByteView ber);
    Bytes encodeContentInfo() const;
    // The encodings gathered for one write; the certificates and the encrypted content are viewed where they
    // lie, so this object must outlive the result.
    der::Gather gather() const;
    der::Gather gatherContentInfo() const;

    std::string contentType = oids::kData;
    std::vector<Bytes> certificates;
    std::vector<AgreementGroup> groups;
    std::array<uint8_t, 8> iv{};
    std::array<uint8_t, 64> sbox{};
    // Whether the cipher parameters carry the table (as a DKE); some senders leave it out, and envelopeSbox()
    // then finds it.
    bool sboxCarried = true;
    Bytes encryptedContent;
};

// The substitution table of the test parameter set of GOST R 34.11-94 (RFC 4357) in the adapter's packing:
// the table of a static opening whose sender agrees with a separate key-agreement key without a table of its own.
const std::array<uint8_t, 64>& gostR3411TestSbox();

// What an opening knows of the sender's key besides the envelope.
struct EnvelopeSender
{
    // The key parameters of the sender's certificate (its key-agreement certificate when linked), when the
    // caller names the sender.
    std::optional<DstuParameters> params;
    // A static opening whose sender agrees with a separate key-agreement key.
    bool separateAgreementKey = false;
};

// The table an envelope is opened with: key derivation, key unwrap and content alike.
std::array<uint8_t, 64>
envelopeSbox(const EnvelopedData& env, const AgreementGroup& group, const EnvelopeSender& sender);

// The 64-byte DKE of a substitution block in the adapter's packing (the inverse of sboxFromDke).
Bytes dkeFromSbox(const std::array<uint8_t, 64>& sbox);

// The parties of a certificate.
EnvelopeParty partyOf(const X509Certificate& cert, int kind);
// Whether a recipient or originator names cert.
bool partyMatches(const EnvelopeParty& party, const X509Certificate& cert);

// Builds the envelope step by step: the originator (static: its certificate; ephemeral: a key made now),
// the content key, the pieces of content, then each recipient.
class EnvelopeSealer
{
public:
    // originatorId: kind 1 or 2 for a static key; ignored when ephemeral (the group then carries the key).
    EnvelopeSealer(const AgreementKey& originator,
                   EnvelopeParty originatorId,
                   bool ephemeral,
                   const std::string& contentType,
                   const std::array<uint8_t, 64>& sbox);
    ~EnvelopeSealer();
    EnvelopeSealer(const EnvelopeSealer&) = delete;
    EnvelopeSealer& operator=(const EnvelopeSealer&) = delete;

    void update(uint8_t* data, size_t length);
    void complete();
    // The recipient's public key must lie on the originator's curve.
    void addRecipient(const EnvelopeParty& id, const std::array<uint8_t, 76>& publicKey);

    EnvelopedData& envelope() { return env_; }

private:
    EnvelopedData env_;
    AgreementKey key_;
    std::array<uint8_t, 32> contentKey_{};
    void* context_ = nullptr;
};

// Opens an envelope for the recipient `own` with its key; the originator's public key is originatorKey when
// given, else the one the group carries. The table is envelopeSbox()'s.
class EnvelopeOpener
{
public:
    EnvelopeOpener(const EnvelopedData& env,
                   const X509Certificate& own,
                   const AgreementKey& key,
                   const std::optional<std::array<uint8_t, 76>>& originatorKey,
                   const EnvelopeSender& sender = {});
    ~EnvelopeOpener();
    EnvelopeOpener(const EnvelopeOpener&) = delete;
    EnvelopeOpener& operator=(const EnvelopeOpener&) = delete;

    void update(uint8_t* data, size_t length);
    void complete();

private:
    void* context_ = nullptr;
};

} // namespace fennix
