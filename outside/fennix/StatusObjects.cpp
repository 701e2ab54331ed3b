#include "StatusObjects.h"

#include "CmsCrypto.h"
#include "Library.h"
#include "ObjectFrame.h"
#include "Objects.h"
#include "PrivateKeyModel.h"
#include "RecordValues.h"
#include "Signing.h"

#include <cstring>
#include <memory>

namespace fennix {

namespace {

void putKeyId(const Bytes& id, uint8_t out[32])
{
    need(out);
    if (id.size() > 32) {
        failWith(FNX_E_BUFFER);
    }
    std::memset(out, 0, 32);
    if (!id.empty()) {
        std::memcpy(out, id.data(), id.size());
    }
}

std::u16string wideArg(const uint16_t* text)
{
    need(text);
    std::u16string out;
    for (size_t i = 0; text[i] != 0; ++i) {
        if (i > 65536) {
            failWith(FNX_E_ARGUMENT);
        }
        out.push_back(static_cast<char16_t>(text[i]));
    }
    return out;
}

std::u16string nameText(const Bytes& encoded)
{
    return Name::decode(der::parseSingle(encoded, der::Mode::Der)).text();
}

// --- the common frame of an object ----------------------------------------------------------------------

FnxCertificate* newCertificate(const Bytes& der)
{
    void* created = nullptr;
    const int32_t rc = createObject(FNX_CLASS_CERTIFICATE, FNX_IID_CERTIFICATE, &created);
    if (rc != FNX_OK) {
        failWith(rc);
    }
    auto* cert = static_cast<FnxCertificate*>(created);
    const DataBlob in{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
    const int32_t decoded = cert->ops->Decode(cert, &in);
    if (decoded != FNX_OK) {
        cert->ops->Release(cert);
        failWith(decoded);
    }
    return cert;
}

// The keys of a private-key object, read through its table (its unprotected encoding) and wiped when the
// holder goes.
class KeyHolder
{
public:
    explicit KeyHolder(FnxPrivateKey* key)
    {
        need(key);
        DataBlob encoded{0, nullptr};
        const int32_t rc = key->ops->Encode(key, &encoded);
        if (rc != FNX_OK) {
            failWith(rc);
        }
        try {
            model_ = PrivateKeyModel::decode(ByteView(encoded.data, static_cast<size_t>(encoded.length)));
        } catch (...) {
            freeBlock(&encoded);
            throw;
        }
        freeBlock(&encoded);
    }

    ~KeyHolder() { model_.wipe(); }

    KeyHolder(const KeyHolder&) = delete;
    KeyHolder& operator=(const KeyHolder&) = delete;

    const PrivateKeyModel& operator*() const { return model_; }

private:
    PrivateKeyModel model_;
};

AlgorithmIdentifier signatureAlgorithmFor(const PrivateKeyModel& k, int32_t keyType)
{
    if (keyType == FNX_KEY_DSTU4145) {
        if (!k.signing) {
            failWith(FNX_NOT_PRESENT);
        }
        return dstuSignatureAlgorithm();
    }
    if (keyType == FNX_KEY_RSA) {
        if (!k.rsa) {
            failWith(FNX_NOT_PRESENT);
        }
        return rsaSignatureAlgorithm();
    }
    failWith(FNX_E_UNSUPPORTED);
}

Bytes signWith(const PrivateKeyModel& k, int32_t keyType, const Bytes& tbs)
{
    if (keyType == FNX_KEY_DSTU4145) {
        const auto hash = crypto::gostHash(tbs, k.signing->sbox.data());
        return der::octetString(crypto::dstuSign(*k.signing, hash));
    }
    const Bytes hash = crypto::sha(tbs, CSPI_SHA256);
    return crypto::rsaSign(*k.rsa, hash, CSPI_SHA256);
}

// --- revocation lists -----------------------------------------------------------------------------------

struct CrlObject : ObjectFrame<FnxCRL, 0x43524C4C> // "CRLL"
{
    static constexpr int32_t kIid = FNX_IID_CRL;
    static const FnxCRLOps kOps;
    Crl crl;
    bool decoded = false;

    CrlObject() { ops = &kOps; }
};

} // namespace

namespace crlslots {

#define FNX_STATUS_RESERVED(T, n)                                                                                      \
    inline int32_t Reserved##n(T*)                                                                                     \
    {                                                                                                                  \
        return FNX_E_UNSUPPORTED;                                                                                      \
    }
FNX_STATUS_RESERVED(FnxCRL, 23)
FNX_STATUS_RESERVED(FnxCRL, 24)
FNX_STATUS_RESERVED(FnxCRL, 25)
FNX_STATUS_RESERVED(FnxCRL, 26)
FNX_STATUS_RESERVED(FnxCRL, 27)
FNX_STATUS_RESERVED(FnxCRL, 28)
FNX_STATUS_RESERVED(FnxCRL, 29)
FNX_STATUS_RESERVED(FnxCRL, 30)
FNX_STATUS_RESERVED(FnxCRL, 31)
FNX_STATUS_RESERVED(FnxCRL, 32)
FNX_STATUS_RESERVED(FnxCRL, 33)
FNX_STATUS_RESERVED(FnxCRL, 34)
FNX_STATUS_RESERVED(FnxCRL, 35)
FNX_STATUS_RESERVED(FnxCRL, 36)
FNX_STATUS_RESERVED(FnxCRL, 37)
FNX_STATUS_RESERVED(FnxCRL, 39)
FNX_STATUS_RESERVED(FnxCRL, 40)
FNX_STATUS_RESERVED(FnxCRL, 41)

int32_t AddRef(FnxCRL* p)
{
    return addRef<CrlObject>(p);
}

int32_t Release(FnxCRL* p)
{
    return release<CrlObject>(p);
}

int32_t QueryInterface(FnxCRL* p, int32_t iid, void** out)
{
    return queryInterface<CrlObject>(p, iid, out);
}

const Crl& model(FnxCRL* p)
{
    CrlObject& o = object<CrlObject>(p);
    if (!o.decoded) {
        failWith(FNX_E_STATE);
    }
    return o.crl;
}

int32_t Encode(FnxCRL* p, DataBlob* out)
{
    return guard([&] {
        const Crl& c = object<CrlObject>(p).crl;
        if (!c.isSigned()) {
            return FNX_E_STATE;
        }
        return copyToBlock(c.encoded(), out);
    });
}

int32_t Decode(FnxCRL* p, const DataBlob* in)
{
    return guard([&] {
        CrlObject& o = object<CrlObject>(p);
        o.crl = Crl::decode(blobView(in));
        o.decoded = true;
        return FNX_OK;
    });
}

int32_t GetVersion(FnxCRL* p, int32_t* version)
{
    return guard([&] {
        need(version);
        *version = model(p).version();
        return FNX_OK;
    });
}

int32_t GetIssuer(FnxCRL* p, uint16_t* name, int32_t* length)
{
    return guard([&] { return copyWide(model(p).issuerText(), name, length); });
}

int32_t GetTimes(FnxCRL* p, SYSTEMTIME* thisUpdate, SYSTEMTIME* nextUpdate)
{
    return guard([&] {
        const Crl& c = model(p);
        if (thisUpdate) {
            timeToRecord(c.thisUpdate(), thisUpdate);
        }
        if (nextUpdate) {
            if (!c.nextUpdate()) {
                return FNX_NOT_PRESENT;
            }
            timeToRecord(*c.nextUpdate(), nextUpdate);
        }
        return FNX_OK;
    });
}

int32_t GetNumber(FnxCRL* p, uint8_t number[20])
{
    return guard([&] {
        const auto n = model(p).number();
        if (!n) {
            return FNX_NOT_PRESENT;
        }
        putSerial(*n, number);
        return FNX_OK;
    });
}

int32_t GetDeltaIndicator(FnxCRL* p, uint8_t base[20])
{
    return guard([&] {
        const auto n = model(p).deltaBaseNumber();
        if (!n) {
            return FNX_NOT_PRESENT;
        }
        putSerial(*n, base);
        return FNX_OK;
    });
}

int32_t GetEntryCount(FnxCRL* p, int32_t* count)
{
    return guard([&] {
        need(count);
        *count = static_cast<int32_t>(model(p).entries().size());
        return FNX_OK;
    });
}

int32_t putEntry(const CrlEntry& e,
                 uint8_t serial[20],
                 SYSTEMTIME* time,
                 int32_t* reason,
                 SYSTEMTIME* invalidity,
                 int32_t* hasInvalidity)
{
    if (serial) {
        putSerial(e.serial, serial);
    }
    if (time) {
        timeToRecord(e.revocationTime, time);
    }
    if (reason) {
        *reason = e.reason;
    }
    if (hasInvalidity) {
        *hasInvalidity = e.invalidityDate ? 1 : 0;
    }
    if (invalidity && e.invalidityDate) {
        timeToRecord(*e.invalidityDate, invalidity);
    }
    return FNX_OK;
}

int32_t GetEntry(FnxCRL* p,
                 int32_t index,
                 uint8_t serial[20],
                 SYSTEMTIME* time,
                 int32_t* reason,
                 SYSTEMTIME* invalidity,
                 int32_t* hasInvalidity)
{
    return guard([&] {
        const Crl& c = model(p);
        if (index < 0 || static_cast<size_t>(index) >= c.entries().size()) {
            return FNX_NOT_PRESENT;
        }
        return putEntry(c.entries()[static_cast<size_t>(index)], serial, time, reason, invalidity, hasInvalidity);
    });
}

int32_t FindEntry(FnxCRL* p,
                  const uint8_t serialIn[20],
                  SYSTEMTIME* time,
                  int32_t* reason,
                  SYSTEMTIME* invalidity,
                  int32_t* hasInvalidity)
{
    return guard([&] {
        const CrlEntry* e = model(p).find(serialMagnitude(serialIn));
        if (!e) {
            return FNX_NOT_PRESENT;
        }
        return putEntry(*e, nullptr, time, reason, invalidity, hasInvalidity);
    });
}

int32_t GetDeltaPoint(FnxCRL* p, int32_t index, uint16_t* url, int32_t* length)
{
    return guard([&] {
        const auto points = model(p).freshestPoints();
        if (!points || index < 0 || static_cast<size_t>(index) >= points->size()) {
            return FNX_NOT_PRESENT;
        }
        return copyWide((*points)[static_cast<size_t>(index)], url, length);
    });
}

int32_t GetSignatureType(FnxCRL* p, int32_t* keyType)
{
    return guard([&] {
        need(keyType);
        *keyType = keyTypeOfAlgorithm(model(p).signatureAlgorithm().oid);
        return FNX_OK;
    });
}

int32_t GetAuthorityKeyIdObject(FnxCRL* p, FnxKeyId** out)
{
    return guard([&] {
        need(out);
        *out = nullptr;
        const auto id = model(p).authorityKeyId();
        if (!id) {
            return FNX_NOT_PRESENT;
        }
        if (id->empty() || id->size() > 32) {
            return FNX_E_FORMAT;
        }
        auto* obj = new KeyIdObject();
        obj->value = *id;
        *out = obj;
        return FNX_OK;
    });
}

int32_t VerifySignature(FnxCRL* p, FnxCertificate* issuer)
{
    return guard([&] {
        const Crl& c = model(p);
        return verifyWith(c.toBeSigned(), c.signatureAlgorithm(), c.signatureValue(), certModel(issuer));
    });
}

// Building: the list in the object is changed and loses its encoding until it is signed.
Crl& building(FnxCRL* p)
{
    CrlObject& o = object<CrlObject>(p);
    o.decoded = true;
    return o.crl;
}

int32_t SetTimes(FnxCRL* p, const SYSTEMTIME* thisUpdate, const SYSTEMTIME* nextUpdate)
{
    return guard([&] {
        std::optional<der::Time> next;
        if (nextUpdate) {
            next = timeFromRecord(nextUpdate);
        }
        building(p).setTimes(timeFromRecord(thisUpdate), next);
        return FNX_OK;
    });
}

int32_t SetNumber(FnxCRL* p, const uint8_t number[20])
{
    return guard([&] {
        building(p).setExtension({oids::kCrlNumber, false, der::unsignedInteger(serialMagnitude(number))});
        return FNX_OK;
    });
}

int32_t SetDeltaIndicator(FnxCRL* p, const uint8_t base[20])
{
    return guard([&] {
        building(p).setExtension({oids::kDeltaCrlIndicator, true, der::unsignedInteger(serialMagnitude(base))});
        return FNX_OK;
    });
}

int32_t
AddEntry(FnxCRL* p, const uint8_t serial[20], const SYSTEMTIME* time, int32_t reason, const SYSTEMTIME* invalidity)
{
    return guard([&] {
        if (reason < -1 || reason > 10 || reason == 7) {
            return FNX_E_ARGUMENT;
        }
        CrlEntry e;
        e.serial = serialMagnitude(serial);
        e.revocationTime = timeFromRecord(time);
        e.reason = reason;
        if (invalidity) {
            e.invalidityDate = timeFromRecord(invalidity);
        }
        building(p).addEntry(std::move(e));
        return FNX_OK;
    });
}

int32_t SetDeltaPoint(FnxCRL* p, const uint16_t* url)
{
    return guard([&] {
        building(p).setExtension({oids::kFreshestCrl, false, encodeDistributionPoints({wideArg(url)})});
        return FNX_OK;
    });
}

int32_t CopyDeltaPoints(FnxCRL* p, FnxCertificate* issuer)
{
    return guard([&] {
        const Extension* ext = certModel(issuer).findExtension(oids::kFreshestCrl);
        if (!ext) {
            return FNX_NOT_PRESENT;
        }
        building(p).setExtension(*ext);
        return FNX_OK;
    });
}

int32_t SetIssuer(FnxCRL* p, FnxCertificate* issuer)
{
    return guard([&] {
        const X509Certificate& c = certModel(issuer);
        Crl& crl = building(p);
        crl.setIssuer(c.subject().encoded());
        const auto ski = c.subjectKeyId();
        if (ski) {
            crl.setExtension({oids::kAuthorityKeyId, false, encodeAuthorityKeyId(*ski)});
        }
        return FNX_OK;
    });
}

int32_t Sign(FnxCRL* p, FnxPrivateKey* key, int32_t keyType)
{
    return guard([&] {
        Crl& crl = building(p);
        const KeyHolder k(key);
        const AlgorithmIdentifier alg = signatureAlgorithmFor(*k, keyType);
        const Bytes tbs = crl.encodeToBeSigned(alg);
        crl.setSignature(alg, tbs, signWith(*k, keyType, tbs));
        return FNX_OK;
    });
}

} // namespace crlslots

namespace {

#define FNX_STATUS_CRL_ENTRY(slot, name, result, params) &crlslots::name,
const FnxCRLOps CrlObject::kOps = {FNX_CRL_OPS(FNX_STATUS_CRL_ENTRY)};
#undef FNX_STATUS_CRL_ENTRY

// --- OCSP -------------------------------------------------------------------------------------------------

struct CertIdObject : ObjectFrame<FnxCertID, 0x43455249> // "CERI"
{
    static constexpr int32_t kIid = FNX_IID_CERT_ID;
    static const FnxCertIDOps kOps;
    OcspCertId id;

    CertIdObject() { ops = &kOps; }
};

struct OcspRequestObject : ObjectFrame<FnxOCSPRequest, 0x4F435251> // "OCRQ"
{
    static constexpr int32_t kIid = FNX_IID_OCSP_REQUEST;
    static const FnxOCSPRequestOps kOps;
    OcspRequest req;
    std::optional<der::Time> time;

    OcspRequestObject() { ops = &kOps; }
};

struct SingleResponseObject : ObjectFrame<FnxSingleResponse, 0x4F435353> // "OCSS"
{
    static constexpr int32_t kIid = FNX_IID_OBJECT;
    static const FnxSingleResponseOps kOps;
    OcspSingleResponse single;

    SingleResponseObject() { ops = &kOps; }
};

struct OcspResponseObject : ObjectFrame<FnxOCSPResponse, 0x4F435250> // "OCRP"
{
    static constexpr int32_t kIid = FNX_IID_OCSP_RESPONSE;
    static const FnxOCSPResponseOps kOps;
    OcspResponse resp;

    OcspResponseObject() { ops = &kOps; }
};

// The issuer-name hash of a certificate identifier: GOST 34.311 (default substitution block) or SHA-1 of
// the encoded name.
Bytes nameHash(int hashKind, const Bytes& encodedName)
{
    if (hashKind == FNX_HASH_GOST34311) {
        const auto h = crypto::gostHash(encodedName, nullptr);
        return Bytes(h.begin(), h.end());
    }
    if (hashKind == FNX_HASH_SHA1) {
        return crypto::sha(encodedName, CSPI_SHA1);
    }
    failWith(FNX_E_UNSUPPORTED);
}

} // namespace

namespace certidslots {

int32_t AddRef(FnxCertID* p)
{
    return addRef<CertIdObject>(p);
}

int32_t Release(FnxCertID* p)
{
    return release<CertIdObject>(p);
}

int32_t QueryInterface(FnxCertID* p, int32_t iid, void** out)
{
    return queryInterface<CertIdObject>(p, iid, out);
}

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
        id.keyHash = aki ? *aki : Bytes(32, 0);
        id.serial = c.serial();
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

namespace {

#define FNX_STATUS_CERTID_ENTRY(slot, name, result, params) &certidslots::name,
const FnxCertIDOps CertIdObject::kOps = {FNX_CERT_ID_OPS(FNX_STATUS_CERTID_ENTRY)};
#undef FNX_STATUS_CERTID_ENTRY

FnxCertID* newCertId(const OcspCertId& id)
{
    auto* obj = new CertIdObject();
    obj->id = id;
    return obj;
}

} // namespace

namespace requestslots {

int32_t AddRef(FnxOCSPRequest* p)
{
    return addRef<OcspRequestObject>(p);
}

int32_t Release(FnxOCSPRequest* p)
{
    return release<OcspRequestObject>(p);
}

int32_t QueryInterface(FnxOCSPRequest* p, int32_t iid, void** out)
{
    return queryInterface<OcspRequestObject>(p, iid, out);
}

int32_t Encode(FnxOCSPRequest* p, DataBlob* out)
{
    return guard([&] {
        const OcspRequest& r = object<OcspRequestObject>(p).req;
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
        object<OcspRequestObject>(p).req.ids.push_back(object<CertIdObject>(id).id);
        return FNX_OK;
    });
}

int32_t SetNonce(FnxOCSPRequest* p, const uint8_t* nonce, int32_t length)
{
    return guard([&] {
        if (nonce == nullptr || length <= 0 || length > 128) {
            return FNX_E_ARGUMENT;
        }
        auto& exts = object<OcspRequestObject>(p).req.extensions;
        std::erase_if(exts, [](const Extension& e) { return e.oid == oids::kOcspNonce; });
        exts.push_back(nonceExtension(ByteView(nonce, static_cast<size_t>(length))));
        return FNX_OK;
    });
}

int32_t GetNonce(FnxOCSPRequest* p, DataBlob* out)
{
    return guard([&] {
        const auto nonce = object<OcspRequestObject>(p).req.nonce();
        if (!nonce) {
            return FNX_NOT_PRESENT;
        }
        return copyToBlock(*nonce, out);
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
    return guard([&] {
        need(count);
        *count = static_cast<int32_t>(object<OcspRequestObject>(p).req.ids.size());
        return FNX_OK;
    });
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
        if (r.isSigned()
            && verifyWith(r.toBeSigned(), r.signatureAlgorithm(), r.signatureValue(), certModel(signer)) == FNX_OK) {
            *valid = 1;
        }
        return FNX_OK;
    });
}

} // namespace requestslots

namespace {

#define FNX_STATUS_REQUEST_ENTRY(slot, name, result, params) &requestslots::name,
const FnxOCSPRequestOps OcspRequestObject::kOps = {FNX_OCSP_REQUEST_OPS(FNX_STATUS_REQUEST_ENTRY)};
#undef FNX_STATUS_REQUEST_ENTRY

} // namespace

namespace singleslots {

FNX_STATUS_RESERVED(FnxSingleResponse, 3)
FNX_STATUS_RESERVED(FnxSingleResponse, 4)
FNX_STATUS_RESERVED(FnxSingleResponse, 7)
FNX_STATUS_RESERVED(FnxSingleResponse, 8)
FNX_STATUS_RESERVED(FnxSingleResponse, 9)
FNX_STATUS_RESERVED(FnxSingleResponse, 10)
FNX_STATUS_RESERVED(FnxSingleResponse, 11)

int32_t AddRef(FnxSingleResponse* p)
{
    return addRef<SingleResponseObject>(p);
}

int32_t Release(FnxSingleResponse* p)
{
    return release<SingleResponseObject>(p);
}

int32_t QueryInterface(FnxSingleResponse* p, int32_t iid, void** out)
{
    return queryInterface<SingleResponseObject>(p, iid, out);
}

int32_t GetStatus(FnxSingleResponse* p, int32_t* status, SYSTEMTIME* revocationTime, int32_t* reason)
{
    return guard([&] {
        const OcspSingleResponse& s = object<SingleResponseObject>(p).single;
        if (status) {
            *status = s.status;
        }
        if (s.status == OcspRevoked) {
            if (revocationTime) {
                timeToRecord(s.revocationTime, revocationTime);
            }
            if (reason) {
                *reason = s.reason;
            }
        }
        return FNX_OK;
    });
}

int32_t GetCertId(FnxSingleResponse* p, FnxCertID** out)
{
    return guard([&] {
        need(out);
        *out = newCertId(object<SingleResponseObject>(p).single.id);
        return FNX_OK;
    });
}

int32_t GetSerial(FnxSingleResponse* p, uint8_t serial[20])
{
    return guard([&] {
        putSerial(object<SingleResponseObject>(p).single.id.serial, serial);
        return FNX_OK;
    });
}

} // namespace singleslots

namespace {

#define FNX_STATUS_SINGLE_ENTRY(slot, name, result, params) &singleslots::name,
const FnxSingleResponseOps SingleResponseObject::kOps = {FNX_SINGLE_RESPONSE_OPS(FNX_STATUS_SINGLE_ENTRY)};
#undef FNX_STATUS_SINGLE_ENTRY

} // namespace

namespace responseslots {

FNX_STATUS_RESERVED(FnxOCSPResponse, 20)
FNX_STATUS_RESERVED(FnxOCSPResponse, 21)
FNX_STATUS_RESERVED(FnxOCSPResponse, 22)
FNX_STATUS_RESERVED(FnxOCSPResponse, 23)

int32_t AddRef(FnxOCSPResponse* p)
{
    return addRef<OcspResponseObject>(p);
}

int32_t Release(FnxOCSPResponse* p)
{
    return release<OcspResponseObject>(p);
}

int32_t QueryInterface(FnxOCSPResponse* p, int32_t iid, void** out)
{
    return queryInterface<OcspResponseObject>(p, iid, out);
}

OcspResponse& resp(FnxOCSPResponse* p)
{
    return object<OcspResponseObject>(p).resp;
}

int32_t Encode(FnxOCSPResponse* p, DataBlob* out)
{
    return guard([&] { return copyToBlock(resp(p).encode(), out); });
}

int32_t Decode(FnxOCSPResponse* p, const DataBlob* in)
{
    return guard([&] {
        resp(p) = OcspResponse::decode(blobView(in));
        return FNX_OK;
    });
}

int32_t GetStatus(FnxOCSPResponse* p, int32_t* status)
{
    return guard([&] {
        need(status);
        *status = resp(p).status;
        return FNX_OK;
    });
}

int32_t SetStatus(FnxOCSPResponse* p, int32_t status)
{
    return guard([&] {
        if (status < 0 || status > 6) {
            return FNX_E_ARGUMENT;
        }
        resp(p).status = status;
        return FNX_OK;
    });
}

int32_t GetResponder(FnxOCSPResponse* p, int32_t* kind, uint16_t* name, int32_t* length, uint8_t keyId[32])
{
    return guard([&] {
        const OcspResponse& r = resp(p);
        if (!r.hasBasic()) {
            return FNX_NOT_PRESENT;
        }
        if (kind) {
            *kind = r.responderKind;
        }
        if (r.responderKind == 1 && name) {
            return copyWide(nameText(r.responderName), name, length);
        }
        if (r.responderKind == 2 && keyId) {
            putKeyId(r.responderKeyHash, keyId);
        }
        return FNX_OK;
    });
}

int32_t SetResponderName(FnxOCSPResponse* p, FnxCertificate* responder)
{
    return guard([&] {
        OcspResponse& r = resp(p);
        r.responderKind = 1;
        r.responderName = certModel(responder).subject().encoded();
        return FNX_OK;
    });
}

int32_t GetProducedAt(FnxOCSPResponse* p, SYSTEMTIME* time)
{
    return guard([&] {
        if (!resp(p).hasBasic() && !resp(p).responderKind) {
            return FNX_NOT_PRESENT;
        }
        timeToRecord(resp(p).producedAt, time);
        return FNX_OK;
    });
}

int32_t SetProducedAt(FnxOCSPResponse* p, const SYSTEMTIME* time)
{
    return guard([&] {
        resp(p).producedAt = timeFromRecord(time);
        return FNX_OK;
    });
}

int32_t GetNonce(FnxOCSPResponse* p, DataBlob* out)
{
    return guard([&] {
        const auto nonce = resp(p).nonce();
        if (!nonce) {
            return FNX_NOT_PRESENT;
        }
        return copyToBlock(*nonce, out);
    });
}

int32_t SetNonce(FnxOCSPResponse* p, const uint8_t* nonce, int32_t length)
{
    return guard([&] {
        if (nonce == nullptr || length <= 0 || length > 128) {
            return FNX_E_ARGUMENT;
        }
        auto& exts = resp(p).extensions;
        std::erase_if(exts, [](const Extension& e) { return e.oid == oids::kOcspNonce; });
        exts.push_back(nonceExtension(ByteView(nonce, static_cast<size_t>(length))));
        return FNX_OK;
    });
}

int32_t
AddSingleResponse(FnxOCSPResponse* p, FnxCertID* id, int32_t status, const SYSTEMTIME* revocationTime, int32_t reason)
{
    return guard([&] {
        OcspResponse& r = resp(p);
        OcspSingleResponse s;
        s.id = object<CertIdObject>(id).id;
        if (status != OcspGood && status != OcspUnknown && status != OcspRevoked) {
            return FNX_E_ARGUMENT;
        }
        s.status = status;
        if (status == OcspRevoked) {
            if (revocationTime) {
                s.revocationTime = timeFromRecord(revocationTime);
            } else {
                s.revocationTime = r.producedAt;
            }
            s.reason = reason >= 0 && reason <= 10 && reason != 7 ? reason : -1;
        }
        s.thisUpdate = r.producedAt;
        r.responses.push_back(std::move(s));
        return FNX_OK;
    });
}

int32_t GetSingleResponseCount(FnxOCSPResponse* p, int32_t* count)
{
    return guard([&] {
        need(count);
        *count = static_cast<int32_t>(resp(p).responses.size());
        return FNX_OK;
    });
}

// r1 status (int32_t*), r2 revocation time (SYSTEMTIME*), r3 CRL reason (int32_t*, -1 when absent),
// r4 the certificate identifier (FnxCertID**, a new reference); r5 and r6 unused. Each may be NULL.
int32_t GetSingleResponse(
    FnxOCSPResponse* p, int32_t index, void* r1, void* r2, void* r3, void* r4, void*, void*, FnxSingleResponse** out)
{
    return guard([&] {
        const auto& list = resp(p).responses;
        if (out) {
            *out = nullptr;
        }
        if (index < 0 || static_cast<size_t>(index) >= list.size()) {
            return FNX_NOT_PRESENT;
        }
        const OcspSingleResponse& s = list[static_cast<size_t>(index)];
        if (r1) {
            *static_cast<int32_t*>(r1) = s.status;
        }
        if (r2 && s.status == OcspRevoked) {
            timeToRecord(s.revocationTime, static_cast<SYSTEMTIME*>(r2));
        }
        if (r3) {
            *static_cast<int32_t*>(r3) = s.status == OcspRevoked ? s.reason : -1;
        }
        if (r4) {
            *static_cast<FnxCertID**>(r4) = newCertId(s.id);
        }
        if (out) {
            auto* obj = new SingleResponseObject();
            obj->single = s;
            *out = obj;
        }
        return FNX_OK;
    });
}

int32_t GetCertificateCount(FnxOCSPResponse* p, int32_t* count)
{
    return guard([&] {
        need(count);
        *count = static_cast<int32_t>(resp(p).certificates.size());
        return FNX_OK;
    });
}

int32_t GetCertificate(FnxOCSPResponse* p, int32_t index, FnxCertificate** out)
{
    return guard([&] {
        need(out);
        *out = nullptr;
        const auto& certs = resp(p).certificates;
        if (index < 0 || static_cast<size_t>(index) >= certs.size()) {
            return FNX_NOT_PRESENT;
        }
        *out = newCertificate(certs[static_cast<size_t>(index)]);
        return FNX_OK;
    });
}

int32_t AddCertificate(FnxOCSPResponse* p, FnxCertificate* cert)
{
    return guard([&] {
        resp(p).certificates.push_back(certModel(cert).encoded());
        return FNX_OK;
    });
}

int32_t Sign(FnxOCSPResponse* p, FnxPrivateKey* key, int32_t keyType)
{
    return guard([&] {
        OcspResponse& r = resp(p);
        if (r.status != 0) {
            return FNX_E_STATE;
        }
        const KeyHolder k(key);
        const AlgorithmIdentifier alg = signatureAlgorithmFor(*k, keyType);
        const Bytes tbs = r.encodeToBeSigned();
        r.setSignature(alg, tbs, signWith(*k, keyType, tbs));
        return FNX_OK;
    });
}

int32_t VerifySignature(FnxOCSPResponse* p, FnxCertificate* signer)
{
    return guard([&] {
        const OcspResponse& r = resp(p);
        if (!r.isSigned()) {
            return FNX_E_STATE;
        }
        return verifyWith(r.toBeSigned(), r.signatureAlgorithm(), r.signatureValue(), certModel(signer));
    });
}

int32_t GetSignatureKeyType(FnxOCSPResponse* p, int32_t* keyType)
{
    return guard([&] {
        need(keyType);
        const OcspResponse& r = resp(p);
        if (!r.isSigned()) {
            return FNX_NOT_PRESENT;
        }
        *keyType = keyTypeOfAlgorithm(r.signatureAlgorithm().oid);
        return FNX_OK;
    });
}

} // namespace responseslots

namespace {

#define FNX_STATUS_RESPONSE_ENTRY(slot, name, result, params) &responseslots::name,
const FnxOCSPResponseOps OcspResponseObject::kOps = {FNX_OCSP_RESPONSE_OPS(FNX_STATUS_RESPONSE_ENTRY)};
#undef FNX_STATUS_RESPONSE_ENTRY

} // namespace

// --- enveloped data ----------------------------------------------------------------------------------------

namespace {

struct EnvelopedObject : ObjectFrame<FnxEnvelopedData, 0x454E5644> // "ENVD"
{
    static constexpr int32_t kIid = FNX_IID_ENVELOPED_DATA;
    static const FnxEnvelopedDataOps kOps;
    EnvelopedData env;
    std::optional<AgreementKey> originator;
    EnvelopeParty originatorId;
    bool dynamic = false;
    std::unique_ptr<EnvelopeSealer> sealer;
    std::unique_ptr<EnvelopeOpener> opener;

    EnvelopedObject() { ops = &kOps; }

    ~EnvelopedObject()
    {
        if (originator && !originator->privateKey.empty()) {
            wipe(originator->privateKey.data(), originator->privateKey.size());
        }
    }

    EnvelopedData& data() { return sealer ? sealer->envelope() : env; }
};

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

void putParty(
    const EnvelopeParty& party, int32_t* kind, uint16_t* issuer, int32_t* length, uint8_t serial[20], uint8_t keyId[32])
{
    if (kind) {
        *kind = party.kind;
    }
    if (party.kind == IdIssuerSerial) {
        if (issuer) {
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

int32_t AddRef(FnxEnvelopedData* p)
{
    return addRef<EnvelopedObject>(p);
}

int32_t Release(FnxEnvelopedData* p)
{
    return release<EnvelopedObject>(p);
}

int32_t QueryInterface(FnxEnvelopedData* p, int32_t iid, void** out)
{
    return queryInterface<EnvelopedObject>(p, iid, out);
}

EnvelopedObject& obj(FnxEnvelopedData* p)
{
    return object<EnvelopedObject>(p);
}

int32_t Encode(FnxEnvelopedData* p, DataBlob* out)
{
    return guard([&] { return copyToBlock(obj(p).data().encode(), out); });
}

int32_t Decode(FnxEnvelopedData* p, const DataBlob* in)
{
    return guard([&] {
        EnvelopedObject& o = obj(p);
        EnvelopedData decoded = EnvelopedData::decode(blobView(in));
        o.sealer.reset();
        o.opener.reset();
        o.env = std::move(decoded);
        return FNX_OK;
    });
}

int32_t EncodeContentInfo(FnxEnvelopedData* p, DataBlob* out)
{
    return guard([&] { return copyToBlock(obj(p).data().encodeContentInfo(), out); });
}

int32_t DecodeContentInfo(FnxEnvelopedData* p, const DataBlob* in)
{
    return guard([&] {
        EnvelopedObject& o = obj(p);
        EnvelopedData decoded = EnvelopedData::decodeContentInfo(blobView(in));
        o.sealer.reset();
        o.opener.reset();
        o.env = std::move(decoded);
        return FNX_OK;
    });
}

int32_t GetContentType(FnxEnvelopedData* p, char* oid, int32_t size)
{
    return guard([&] { return copyText(obj(p).data().contentType, oid, size); });
}

int32_t SetContentType(FnxEnvelopedData* p, const char* oid)
{
    return guard([&] {
        need(oid);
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
        o.originator = agreementKeyOf(key, which, cert);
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
        if (!o.originator) {
            return FNX_E_STATE;
        }
        std::array<uint8_t, 64> block{};
        std::memcpy(block.data(), sbox, 64);
        auto sealer =
            std::make_unique<EnvelopeSealer>(*o.originator, o.originatorId, o.dynamic, o.env.contentType, block);
        sealer->envelope().certificates = o.env.certificates;
        o.opener.reset();
        o.sealer = std::move(sealer);
        return FNX_OK;
    });
}

int32_t Update(FnxEnvelopedData* p, uint8_t* data, int32_t length)
{
    return guard([&] {
        if (length < 0 || (length > 0 && data == nullptr)) {
            return FNX_E_ARGUMENT;
        }
        EnvelopedObject& o = obj(p);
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
        if (!o.sealer) {
            return FNX_E_STATE;
        }
        const X509Certificate& cert = certModel(recipient);
        std::array<uint8_t, 76> key{};
        if (publicKey) {
            std::memcpy(key.data(), publicKey, 76);
        } else {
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

int32_t Reserved20(FnxEnvelopedData*)
{
    return FNX_E_UNSUPPORTED;
}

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

int32_t Open(FnxEnvelopedData* p, FnxPrivateKey* key, int32_t which, FnxCertificate* own, const uint8_t* originatorKey)
{
    return guard([&] {
        EnvelopedObject& o = obj(p);
        const X509Certificate& cert = certModel(own);
        AgreementKey k = agreementKeyOf(key, which, cert);
        std::optional<std::array<uint8_t, 76>> peer;
        if (originatorKey) {
            peer.emplace();
            std::memcpy(peer->data(), originatorKey, 76);
        }
        auto opener = std::make_unique<EnvelopeOpener>(o.data(), cert, k, peer);
        if (!k.privateKey.empty()) {
            wipe(k.privateKey.data(), k.privateKey.size());
        }
        o.opener = std::move(opener);
        return FNX_OK;
    });
}

#define FNX_STATUS_ENV_RESERVED(slot, name, result, params)
#define FNX_STATUS_ENV_RESERVED_IMPL(T, n)                                                                             \
    int32_t Reserved##n(T*)                                                                                            \
    {                                                                                                                  \
        return FNX_E_UNSUPPORTED;                                                                                      \
    }
FNX_STATUS_ENV_RESERVED_IMPL(FnxEnvelopedData, 26)
FNX_STATUS_ENV_RESERVED_IMPL(FnxEnvelopedData, 27)
FNX_STATUS_ENV_RESERVED_IMPL(FnxEnvelopedData, 28)
FNX_STATUS_ENV_RESERVED_IMPL(FnxEnvelopedData, 29)
FNX_STATUS_ENV_RESERVED_IMPL(FnxEnvelopedData, 30)
FNX_STATUS_ENV_RESERVED_IMPL(FnxEnvelopedData, 31)
FNX_STATUS_ENV_RESERVED_IMPL(FnxEnvelopedData, 32)
FNX_STATUS_ENV_RESERVED_IMPL(FnxEnvelopedData, 33)
FNX_STATUS_ENV_RESERVED_IMPL(FnxEnvelopedData, 34)
FNX_STATUS_ENV_RESERVED_IMPL(FnxEnvelopedData, 35)
FNX_STATUS_ENV_RESERVED_IMPL(FnxEnvelopedData, 36)
FNX_STATUS_ENV_RESERVED_IMPL(FnxEnvelopedData, 37)
FNX_STATUS_ENV_RESERVED_IMPL(FnxEnvelopedData, 38)
FNX_STATUS_ENV_RESERVED_IMPL(FnxEnvelopedData, 39)
FNX_STATUS_ENV_RESERVED_IMPL(FnxEnvelopedData, 40)
#undef FNX_STATUS_ENV_RESERVED_IMPL
#undef FNX_STATUS_ENV_RESERVED

} // namespace envelopedslots

namespace {

#define FNX_STATUS_ENV_ENTRY(slot, name, result, params) &envelopedslots::name,
const FnxEnvelopedDataOps EnvelopedObject::kOps = {FNX_ENVELOPED_DATA_OPS(FNX_STATUS_ENV_ENTRY)};
#undef FNX_STATUS_ENV_ENTRY

template <typename Obj> Obj* make()
{
    return new Obj();
}

} // namespace

int32_t createStatusObject(int32_t classId, int32_t iid, void** out)
{
    return guard([&] {
        need(out);
        *out = nullptr;
        const bool anyObject = iid == FNX_IID_OBJECT;
        if (classId == FNX_CLASS_CRL && (iid == FNX_IID_CRL || anyObject)) {
            *out = static_cast<FnxCRL*>(make<CrlObject>());
        } else if (classId == FNX_CLASS_OCSP_REQUEST && (iid == FNX_IID_OCSP_REQUEST || anyObject)) {
            *out = static_cast<FnxOCSPRequest*>(make<OcspRequestObject>());
        } else if (classId == FNX_CLASS_OCSP_RESPONSE && (iid == FNX_IID_OCSP_RESPONSE || anyObject)) {
            *out = static_cast<FnxOCSPResponse*>(make<OcspResponseObject>());
        } else if (classId == FNX_CLASS_CERT_ID && (iid == FNX_IID_CERT_ID || anyObject)) {
            *out = static_cast<FnxCertID*>(make<CertIdObject>());
        } else if (classId == FNX_CLASS_ENVELOPED_DATA && (iid == FNX_IID_ENVELOPED_DATA || anyObject)) {
            *out = static_cast<FnxEnvelopedData*>(make<EnvelopedObject>());
        } else {
            return FNX_E_UNSUPPORTED;
        }
        return FNX_OK;
    });
}

const Crl& crlModel(FnxCRL* p)
{
    return crlslots::model(p);
}

const OcspResponse& ocspResponseModel(FnxOCSPResponse* p)
{
    return object<OcspResponseObject>(p).resp;
}

const OcspRequest& ocspRequestModel(FnxOCSPRequest* p)
{
    return object<OcspRequestObject>(p).req;
}

const EnvelopedData& envelopedModel(FnxEnvelopedData* p)
{
    return object<EnvelopedObject>(p).data();
}

} // namespace fennix
