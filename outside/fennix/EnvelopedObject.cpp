// The enveloped-data object behind its C table.
#include "CmsCrypto.h"
#include "CmsObjectTypes.h"
#include "Library.h"
#include "ObjectFrame.h"
#include "Objects.h"
#include "PrivateKeyModel.h"
#include "RecordValues.h"
#include "Signing.h"
#include "StatusObjects.h"
#include "StatusSupport.h"

#include <cstring>
#include <memory>

namespace fennix {

using namespace status;

// --- enveloped data ----------------------------------------------------------------------------------------

namespace {

// Keeps a decoded or built envelope, the originator key set for sealing, and at most one sealing
// or opening in progress; data() decides which envelope the slots act on.
struct EnvelopedObject : ObjectFrame<EnvelopedObject, FnxEnvelopedData, 0x454E5644, FNX_IID_ENVELOPED_DATA> // "ENVD"
{
    static const FnxEnvelopedDataOps kOps;
    EnvelopedData env;
    // Set by SetOriginator; StartEncryption cannot run without it.
    std::optional<AgreementKey> originator;
    EnvelopeParty originatorId;
    bool dynamic = false;
    // While a sealer exists its envelope, not env, is the one the slots read and change.
    std::unique_ptr<EnvelopeSealer> sealer;
    std::unique_ptr<EnvelopeOpener> opener;

    ~EnvelopedObject()
    {
        // The object's copy of the originator's private key is wiped before it is freed; an empty
        // key (held by the adapter's key module) has nothing to wipe.
        if (originator && !originator->privateKey.empty()) {
            wipe(originator->privateKey.data(), originator->privateKey.size());
        }
    }

    EnvelopedData& data() { return sealer ? sealer->envelope() : env; }
};

// which 0 takes the key's signing part, any other value its agreement part; the curve parameters
// come from cert, not from the key.
AgreementKey agreementKeyOf(FnxPrivateKey* key, int32_t which, const X509Certificate& cert)
{
    const KeyHolder k(key);
    const std::optional<DstuKeyMaterial>& m = which == 0 ? (*k).signing : (*k).agreement;
    if (!m) {
        failWith(FNX_NOT_PRESENT);
    }
    AgreementKey out{dstuParametersOf(cert), m->publicKey, m->privateKey};
    return out;
}

// Each output is optional; issuer text goes out as UTF-16 through copyWide with length in and out,
// serial and key identifier into fixed buffers of 20 and 32 bytes. A public key party fills only
// kind.
void putParty(
    const EnvelopeParty& party, int32_t* kind, uint16_t* issuer, int32_t* length, uint8_t serial[20], uint8_t keyId[32])
{
    if (kind) {
        *kind = party.kind;
    }
    if (party.kind == IdIssuerSerial) {
        if (issuer) {
            // A copy failure, such as a buffer too small, becomes the slot's result through
            // failWith.
            const int32_t rc = copyWide(nameText(party.issuer), issuer, length);
            if (rc != FNX_OK) {
                failWith(rc);
            }
        }
        if (serial) {
            putSerial(party.serial, serial);
        }
    } else if (party.kind == IdKeyIdentifier && keyId) {
        putKeyId(party.keyId, keyId);
    }
}

} // namespace

namespace envelopedslots {

FNX_OBJECT_SLOTS(EnvelopedObject, obj)

// The object holds env, decoded, from now on: any sealing or opening under way ends.
int32_t hold(FnxEnvelopedData* p, EnvelopedData env)
{
    // Resetting both steppers first means data() afterwards returns the newly held env.
    EnvelopedObject& o = obj(p);
    o.sealer.reset();
    o.opener.reset();
    o.env = std::move(env);
    return FNX_OK;
}

int32_t Encode(FnxEnvelopedData* p, DataBlob* out)
{
    // Through data(), encoding during sealing writes the sealer's envelope.
    return guard([&] { return gatherToBlock(obj(p).data().gather(), out); });
}

int32_t Decode(FnxEnvelopedData* p, const DataBlob* in)
{
    return guard([&] { return hold(p, EnvelopedData::decode(blobView(in))); });
}

int32_t EncodeContentInfo(FnxEnvelopedData* p, DataBlob* out)
{
    return guard([&] { return gatherToBlock(obj(p).data().gatherContentInfo(), out); });
}

int32_t DecodeContentInfo(FnxEnvelopedData* p, const DataBlob* in)
{
    return guard([&] { return hold(p, EnvelopedData::decodeContentInfo(blobView(in))); });
}

int32_t GetContentType(FnxEnvelopedData* p, char* oid, int32_t size)
{
    return guard([&] { return copyText(obj(p).data().contentType, oid, size); });
}

int32_t SetContentType(FnxEnvelopedData* p, const char* oid)
{
    return guard([&] {
        need(oid);
        // Called only so that text that is not an encodable OID fails here and is never stored.
        der::encodeOidContent(oid);
        obj(p).data().contentType = oid;
        return FNX_OK;
    });
}

int32_t SetOriginator(FnxEnvelopedData* p, FnxPrivateKey* key, int32_t which, FnxCertificate* own)
{
    return guard([&] {
        EnvelopedObject& o = obj(p);
        const X509Certificate& cert = certModel(own);
        AgreementKey next = agreementKeyOf(key, which, cert);
        // Assigning over a previous originator would free its key bytes unwiped.
        if (o.originator) {
            // Wipe before replacement, since the move assignment below would release the old bytes
            // as they are.
            wipe(o.originator->privateKey.data(), o.originator->privateKey.size());
        }
        o.originator = std::move(next);
        // The sealer's static originator is always named by issuer and serial here.
        o.originatorId = partyOf(cert, IdIssuerSerial);
        return FNX_OK;
    });
}

int32_t SetDynamic(FnxEnvelopedData* p, int32_t dynamic)
{
    return guard([&] {
        obj(p).dynamic = dynamic != 0;
        return FNX_OK;
    });
}

int32_t IsDynamic(FnxEnvelopedData* p, int32_t* dynamic)
{
    return guard([&] {
        need(dynamic);
        EnvelopedObject& o = obj(p);
        bool carried = false;
        // Decoded envelopes count as dynamic when any group carries the originator's public key,
        // whatever the flag says.
        for (const AgreementGroup& g : o.data().groups) {
            carried = carried || g.originator.kind == IdPublicKey;
        }
        *dynamic = o.dynamic || carried ? 1 : 0;
        return FNX_OK;
    });
}

int32_t StartEncryption(FnxEnvelopedData* p, const uint8_t sbox[64])
{
    return guard([&] {
        need(sbox);
        EnvelopedObject& o = obj(p);
        // Sealing needs SetOriginator first; otherwise FNX_E_STATE is returned.
        if (!o.originator) {
            return FNX_E_STATE;
        }
        std::array<uint8_t, 64> block{};
        std::memcpy(block.data(), sbox, 64);
        auto sealer =
            std::make_unique<EnvelopeSealer>(*o.originator, o.originatorId, o.dynamic, o.env.contentType, block);
        // Certificates added before sealing are carried over; later ones go straight into the
        // sealer's envelope through data().
        sealer->envelope().certificates = o.env.certificates;
        o.opener.reset();
        o.sealer = std::move(sealer);
        return FNX_OK;
    });
}

int32_t Update(FnxEnvelopedData* p, uint8_t* data, int32_t length)
{
    return guard([&] {
        // Negative lengths are refused; a zero length may come with a null pointer.
        if (length < 0 || (length > 0 && data == nullptr)) {
            return FNX_E_ARGUMENT;
        }
        EnvelopedObject& o = obj(p);
        // The sealer is tried before the opener.
        if (o.sealer) {
            o.sealer->update(data, static_cast<size_t>(length));
        } else if (o.opener) {
            o.opener->update(data, static_cast<size_t>(length));
        } else {
            return FNX_E_STATE;
        }
        return FNX_OK;
    });
}

int32_t Complete(FnxEnvelopedData* p)
{
    return guard([&] {
        EnvelopedObject& o = obj(p);
        if (o.sealer) {
            o.sealer->complete();
        } else if (o.opener) {
            o.opener->complete();
            // An opening ends with complete(); the sealer is kept so its envelope can still be
            // read, encoded and given recipients.
            o.opener.reset();
        } else {
            return FNX_E_STATE;
        }
        return FNX_OK;
    });
}

int32_t SetEncryptedContent(FnxEnvelopedData* p, const DataBlob* content)
{
    return guard([&] {
        const ByteView v = blobView(content);
        // Writes into data(), so during sealing it replaces the sealer's content.
        obj(p).data().encryptedContent.assign(v.begin(), v.end());
        return FNX_OK;
    });
}

int32_t GetEncryptedContent(FnxEnvelopedData* p, DataBlob* out)
{
    return guard([&] { return copyToBlock(obj(p).data().encryptedContent, out); });
}

int32_t AddRecipient(FnxEnvelopedData* p, FnxCertificate* recipient, int32_t kind, const uint8_t* publicKey)
{
    return guard([&] {
        EnvelopedObject& o = obj(p);
        // Recipients can only be added while a sealer exists.
        if (!o.sealer) {
            return FNX_E_STATE;
        }
        const X509Certificate& cert = certModel(recipient);
        std::array<uint8_t, 76> key{};
        if (publicKey) {
            std::memcpy(key.data(), publicKey, 76);
        } else {
            // Without a caller key the 76-byte key block is built from the certificate's key bits
            // with its own parameters.
            key = dstuParametersOf(cert).publicKey(cert.publicKeyBits());
        }
        o.sealer->addRecipient(partyOf(cert, kind), key);
        return FNX_OK;
    });
}

int32_t GetGroupCount(FnxEnvelopedData* p, int32_t* count)
{
    return guard([&] {
        need(count);
        *count = static_cast<int32_t>(obj(p).data().groups.size());
        return FNX_OK;
    });
}

const AgreementGroup& group(FnxEnvelopedData* p, int32_t index)
{
    const auto& groups = obj(p).data().groups;
    // An index out of range fails with FNX_NOT_PRESENT, which guard turns into the slot's result.
    if (index < 0 || static_cast<size_t>(index) >= groups.size()) {
        failWith(FNX_NOT_PRESENT);
    }
    return groups[static_cast<size_t>(index)];
}

int32_t GetRecipientCount(FnxEnvelopedData* p, int32_t g, int32_t* count)
{
    return guard([&] {
        need(count);
        *count = static_cast<int32_t>(group(p, g).recipients.size());
        return FNX_OK;
    });
}

int32_t GetOriginator(FnxEnvelopedData* p,
                      int32_t g,
                      int32_t* kind,
                      uint16_t* issuer,
                      int32_t* length,
                      uint8_t serial[20],
                      uint8_t keyId[32],
                      uint8_t key[76],
                      int32_t* keyLength)
{
    return guard([&] {
        const EnvelopeParty& party = group(p, g).originator;
        putParty(party, kind, issuer, length, serial, keyId);
        if (party.kind == IdPublicKey && (key || keyLength)) {
            const std::string& oid = party.keyAlgorithm.oid;
            // The parameters are read little-endian for the two little-endian key OIDs, big-endian
            // otherwise.
            const bool littleEndian = oid == oids::kDstu4145Le || oid == oids::kDstu4145OnbLe;
            const DstuParameters params = DstuParameters::decode(party.keyAlgorithm.parameters, littleEndian);
            const auto block = params.publicKey(party.publicKey);
            if (key) {
                std::memcpy(key, block.data(), 76);
            }
            if (keyLength) {
                *keyLength = (params.fieldDegree() + 7) / 8;
            }
        }
        return FNX_OK;
    });
}

FNX_DEFINE_RESERVED(FnxEnvelopedData, 20)

int32_t GetRecipient(FnxEnvelopedData* p,
                     int32_t g,
                     int32_t index,
                     int32_t* kind,
                     uint16_t* issuer,
                     int32_t* length,
                     uint8_t serial[20],
                     uint8_t keyId[32])
{
    return guard([&] {
        const auto& recipients = group(p, g).recipients;
        if (index < 0 || static_cast<size_t>(index) >= recipients.size()) {
            return FNX_NOT_PRESENT;
        }
        putParty(recipients[static_cast<size_t>(index)].id, kind, issuer, length, serial, keyId);
        return FNX_OK;
    });
}

int32_t GetCertificateCount(FnxEnvelopedData* p, int32_t* count)
{
    return guard([&] {
        need(count);
        *count = static_cast<int32_t>(obj(p).data().certificates.size());
        return FNX_OK;
    });
}

int32_t GetCertificate(FnxEnvelopedData* p, int32_t index, FnxCertificate** out)
{
    return guard([&] {
        // The output is cleared first, so every failure leaves it null.
        need(out);
        *out = nullptr;
        const auto& certs = obj(p).data().certificates;
        if (index < 0 || static_cast<size_t>(index) >= certs.size()) {
            return FNX_NOT_PRESENT;
        }
        *out = newCertificate(certs[static_cast<size_t>(index)]);
        return FNX_OK;
    });
}

int32_t AddCertificate(FnxEnvelopedData* p, FnxCertificate* cert)
{
    return guard([&] {
        obj(p).data().certificates.push_back(certModel(cert).encoded());
        return FNX_OK;
    });
}

int32_t Open(FnxEnvelopedData* p,
             FnxPrivateKey* key,
             int32_t which,
             FnxCertificate* own,
             FnxCertificate* sender,
             int32_t separateSenderKey,
             const uint8_t* originatorKey)
{
    return guard([&] {
        EnvelopedObject& o = obj(p);
        const X509Certificate& cert = certModel(own);
        EnvelopeSender from;
        if (sender) {
            // Sender facts apply only when a sender certificate is given; separateSenderKey is
            // ignored without one.
            from.params = dstuParametersOf(certModel(sender));
            from.separateAgreementKey = separateSenderKey != 0;
        }
        AgreementKey k = agreementKeyOf(key, which, cert);
        // The copy of the private key goes on every path, a refused opening (not a recipient, a changed wrapped
        // key) included.
        const qax::WipeOnExit wipeKey(k.privateKey.data(), k.privateKey.size());
        std::optional<std::array<uint8_t, 76>> peer;
        if (originatorKey) {
            peer.emplace();
            std::memcpy(peer->data(), originatorKey, 76);
        }
        // A new opening replaces any previous opener; the opener reads data(), the envelope held
        // at this moment.
        o.opener = std::make_unique<EnvelopeOpener>(o.data(), cert, k, peer, from);
        return FNX_OK;
    });
}

FNX_DEFINE_RESERVED(FnxEnvelopedData, 26)
FNX_DEFINE_RESERVED(FnxEnvelopedData, 27)
FNX_DEFINE_RESERVED(FnxEnvelopedData, 28)
FNX_DEFINE_RESERVED(FnxEnvelopedData, 29)
FNX_DEFINE_RESERVED(FnxEnvelopedData, 30)
FNX_DEFINE_RESERVED(FnxEnvelopedData, 31)
FNX_DEFINE_RESERVED(FnxEnvelopedData, 32)
FNX_DEFINE_RESERVED(FnxEnvelopedData, 33)
FNX_DEFINE_RESERVED(FnxEnvelopedData, 34)
FNX_DEFINE_RESERVED(FnxEnvelopedData, 35)
FNX_DEFINE_RESERVED(FnxEnvelopedData, 36)
FNX_DEFINE_RESERVED(FnxEnvelopedData, 37)
FNX_DEFINE_RESERVED(FnxEnvelopedData, 38)
FNX_DEFINE_RESERVED(FnxEnvelopedData, 39)
FNX_DEFINE_RESERVED(FnxEnvelopedData, 40)

} // namespace envelopedslots

FNX_DEFINE_OPS(EnvelopedObject, FNX_ENVELOPED_DATA_OPS, envelopedslots);

const void* envelopedDataTable()
{
    return &EnvelopedObject::kOps;
}

FnxEnvelopedData* newEnvelopedObject()
{
    return new EnvelopedObject();
}

const EnvelopedData& envelopedModel(FnxEnvelopedData* p)
{
    // Returns the sealer's envelope while sealing, otherwise the held one.
    return object<EnvelopedObject>(p).data();
}

} // namespace fennix
