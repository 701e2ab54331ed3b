// The OCSP certificate-ID and request objects behind their C tables.
#include "CmsCrypto.h"
#include "Library.h"
#include "ObjectFrame.h"
#include "Objects.h"
#include "OcspObjects.h"
#include "PrivateKeyModel.h"
#include "RecordValues.h"
#include "Signing.h"
#include "StatusObjects.h"
#include "StatusSupport.h"

#include <cstring>
#include <memory>

namespace fennix {

using namespace status;

namespace {

// The issuer-name hash of a certificate identifier: GOST 34.311 (default substitution block) or SHA-1 of
// the encoded name.
Bytes nameHash(int hashKind, const Bytes& encodedName)
{
    // A null substitution block is passed to the GOST hash; the fixed-size digest is then copied
    // into Bytes.
    if (hashKind == FNX_HASH_GOST34311) {
        const auto h = crypto::gostHash(encodedName, nullptr);
        return Bytes(h.begin(), h.end());
    }
    if (hashKind == FNX_HASH_SHA1) {
        return crypto::sha(encodedName, CSPI_SHA1);
    }
    // Unknown kinds, 0 among them, end in failWith with FNX_E_UNSUPPORTED, and this function has
    // no normal return after it.
    failWith(FNX_E_UNSUPPORTED);
}

} // namespace

namespace certidslots {

FNX_FRAME_SLOTS(CertIdObject)

int32_t Encode(FnxCertID* p, DataBlob* out)
{
    return guard([&] { return copyToBlock(object<CertIdObject>(p).id.encode(), out); });
}

int32_t Decode(FnxCertID* p, const DataBlob* in)
{
    return guard([&] {
        object<CertIdObject>(p).id = OcspCertId::decode(der::parseSingle(blobView(in), der::Mode::Der));
        return FNX_OK;
    });
}

int32_t SetFromCertificate(FnxCertID* p, FnxCertificate* cert, int32_t hashKind)
{
    return guard([&] {
        const X509Certificate& c = certModel(cert);
        // With hashKind 0 the hash follows the key: DSTU 4145 gives GOST 34.311, RSA gives SHA-1,
        // and other keys are refused before the id changes.
        if (hashKind == 0) {
            const int keyType = keyTypeOfAlgorithm(c.publicKeyAlgorithm().oid);
            if (keyType != FNX_KEY_DSTU4145 && keyType != FNX_KEY_RSA) {
                return FNX_E_UNSUPPORTED;
            }
            hashKind = keyType == FNX_KEY_DSTU4145 ? FNX_HASH_GOST34311 : FNX_HASH_SHA1;
        }
        OcspCertId id;
        id.hashKind = hashKind;
        id.hashAlgorithm = hashAlgorithmOfKind(hashKind);
        id.nameHash = nameHash(hashKind, c.issuer().encoded());
        const auto aki = c.authorityKeyId();
        // A certificate lacking an authority key identifier gets a key hash of 32 zero bytes.
        id.keyHash = aki ? *aki : Bytes(32, 0);
        id.serial = c.serial();
        // Leading zeros are stripped down to one byte, so 00 01 becomes 01 and 00 stays 00.
        while (id.serial.size() > 1 && id.serial[0] == 0) {
            id.serial.erase(id.serial.begin());
        }
        object<CertIdObject>(p).id = std::move(id);
        return FNX_OK;
    });
}

int32_t
SetValues(FnxCertID* p, int32_t hashKind, const uint16_t* issuer, const uint8_t serial[20], const uint8_t keyHash[32])
{
    return guard([&] {
        need(keyHash);
        OcspCertId id;
        id.hashKind = hashKind;
        id.hashAlgorithm = hashAlgorithmOfKind(hashKind);
        id.nameHash = nameHash(hashKind, Name::fromText(wideArg(issuer)).encoded());
        // A key hash shorter than 32 bytes arrives followed by zero bytes; SHA-1 identifiers carry 20.
        id.keyHash.assign(keyHash, keyHash + (hashKind == FNX_HASH_SHA1 ? 20 : 32));
        id.serial = serialMagnitude(serial);
        object<CertIdObject>(p).id = std::move(id);
        return FNX_OK;
    });
}

int32_t GetValues(FnxCertID* p,
                  int32_t* hashKind,
                  uint8_t nameHashOut[32],
                  int32_t* nameHashLength,
                  uint8_t keyHash[32],
                  uint8_t serial[20])
{
    return guard([&] {
        const OcspCertId& id = object<CertIdObject>(p).id;
        if (hashKind) {
            *hashKind = id.hashKind;
        }
        if (nameHashOut) {
            // A name hash over 32 bytes gives FNX_E_BUFFER. A shorter one is copied into a zeroed
            // 32-byte buffer, and nameHashLength tells the real size, for example 20 for SHA-1.
            if (id.nameHash.size() > 32) {
                return FNX_E_BUFFER;
            }
            std::memset(nameHashOut, 0, 32);
            std::memcpy(nameHashOut, id.nameHash.data(), id.nameHash.size());
        }
        if (nameHashLength) {
            *nameHashLength = static_cast<int32_t>(id.nameHash.size());
        }
        if (keyHash) {
            putKeyId(id.keyHash, keyHash);
        }
        if (serial) {
            putSerial(id.serial, serial);
        }
        return FNX_OK;
    });
}

} // namespace certidslots

FNX_DEFINE_OPS(CertIdObject, FNX_CERT_ID_OPS, certidslots);

// The new object holds its own copy of id.
FnxCertID* newCertId(const OcspCertId& id)
{
    auto* obj = new CertIdObject();
    obj->id = id;
    return obj;
}

namespace requestslots {

FNX_FRAME_SLOTS(OcspRequestObject)

int32_t Encode(FnxOCSPRequest* p, DataBlob* out)
{
    return guard([&] {
        const OcspRequest& r = object<OcspRequestObject>(p).req;
        // Encoding needs at least one identifier; otherwise FNX_E_STATE is returned and out is
        // untouched.
        if (r.ids.empty()) {
            return FNX_E_STATE;
        }
        return copyToBlock(r.encode(), out);
    });
}

int32_t Decode(FnxOCSPRequest* p, const DataBlob* in)
{
    return guard([&] {
        object<OcspRequestObject>(p).req = OcspRequest::decode(blobView(in));
        return FNX_OK;
    });
}

int32_t AddRequest(FnxOCSPRequest* p, FnxCertID* id)
{
    return guard([&] {
        // The id is copied by value, and repeats are kept, so the same certificate may be
        // requested twice.
        object<OcspRequestObject>(p).req.ids.push_back(object<CertIdObject>(id).id);
        return FNX_OK;
    });
}

int32_t SetNonce(FnxOCSPRequest* p, const uint8_t* nonce, int32_t length)
{
    return guard([&] {
        // Nonces must be 1 to 128 bytes long.
        if (nonce == nullptr || length <= 0 || length > 128) {
            return FNX_E_ARGUMENT;
        }
        auto& exts = object<OcspRequestObject>(p).req.extensions;
        // An existing nonce extension is removed before the new one is appended, so only the
        // latest nonce remains.
        std::erase_if(exts, [](const Extension& e) { return e.oid == oids::kOcspNonce; });
        exts.push_back(nonceExtension(ByteView(nonce, static_cast<size_t>(length))));
        return FNX_OK;
    });
}

int32_t GetNonce(FnxOCSPRequest* p, DataBlob* out)
{
    return guard([&] {
        const auto nonce = object<OcspRequestObject>(p).req.nonce();
        return copyPresent(nonce, out);
    });
}

int32_t SetTime(FnxOCSPRequest* p, const SYSTEMTIME* time)
{
    return guard([&] {
        object<OcspRequestObject>(p).time = timeFromRecord(time);
        return FNX_OK;
    });
}

int32_t GetRequestCount(FnxOCSPRequest* p, int32_t* count)
{
    return guard([&] { return putCount(object<OcspRequestObject>(p).req.ids, count); });
}

int32_t GetRequest(FnxOCSPRequest* p, int32_t index, FnxCertID** out)
{
    return guard([&] {
        need(out);
        *out = nullptr;
        const auto& ids = object<OcspRequestObject>(p).req.ids;
        if (index < 0 || static_cast<size_t>(index) >= ids.size()) {
            return FNX_NOT_PRESENT;
        }
        *out = newCertId(ids[static_cast<size_t>(index)]);
        return FNX_OK;
    });
}

int32_t VerifySignature(FnxOCSPRequest* p, FnxCertificate* signer, int32_t* valid)
{
    return guard([&] {
        need(valid);
        *valid = 0;
        const OcspRequest& r = object<OcspRequestObject>(p).req;
        if (r.isSigned() && verifyModel(r, signer) == FNX_OK) {
            *valid = 1;
        }
        return FNX_OK;
    });
}

} // namespace requestslots

FNX_DEFINE_OPS(OcspRequestObject, FNX_OCSP_REQUEST_OPS, requestslots);

FnxOCSPRequest* newOcspRequestObject()
{
    return new OcspRequestObject();
}

FnxCertID* newCertIdObject()
{
    return new CertIdObject();
}

// The reference points into the object and lives only as long as it does.
const OcspRequest& ocspRequestModel(FnxOCSPRequest* p)
{
    return object<OcspRequestObject>(p).req;
}

} // namespace fennix
