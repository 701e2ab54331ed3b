#include "CmsObjects.h"

#include "Cp1251.h"
#include "DstuParameters.h"
#include "ObjectFrame.h"
#include "Objects.h"
#include "RecordValues.h"

#include <algorithm>
#include <cstring>

namespace fennix {

namespace {

// --- object scaffolding ------------------------------------------------------------------------------------

} // namespace

struct SignedDataObject : ObjectFrame<FnxSignedData, 0x53494744> // "SIGD"
{
    static constexpr int32_t kIid = FNX_IID_SIGNED_DATA;
    static const FnxSignedDataOps kOps;
    SignedData data; // its signers live in `signers`
    std::vector<std::shared_ptr<SignerInfo>> signers;

    SignedDataObject() { ops = &kOps; }

    SignedData model() const
    {
        SignedData out = data;
        out.signers.clear();
        for (const auto& s : signers) {
            out.signers.push_back(*s);
        }
        return out;
    }

    void assign(SignedData decoded)
    {
        signers.clear();
        for (SignerInfo& s : decoded.signers) {
            signers.push_back(std::make_shared<SignerInfo>(std::move(s)));
        }
        decoded.signers.clear();
        data = std::move(decoded);
    }
};

struct SignerObject : ObjectFrame<FnxSigner, 0x53474E52> // "SGNR"
{
    static constexpr int32_t kIid = FNX_IID_SIGNER;
    static const FnxSignerOps kOps;
    std::shared_ptr<SignerInfo> signer = std::make_shared<SignerInfo>();

    SignerObject() { ops = &kOps; }
};

struct PrivateKeyObject : ObjectFrame<FnxPrivateKey, 0x50524B59> // "PRKY"
{
    static constexpr int32_t kIid = FNX_IID_PRIVATE_KEY;
    static const FnxPrivateKeyOps kOps;
    PrivateKeyModel key;

    PrivateKeyObject() { ops = &kOps; }

    ~PrivateKeyObject() { key.wipe(); }

    PrivateKeyObject(const PrivateKeyObject&) = delete;
    PrivateKeyObject& operator=(const PrivateKeyObject&) = delete;
};

struct KeyContainerObject : ObjectFrame<FnxKeyContainer, 0x4B434E54> // "KCNT"
{
    static constexpr int32_t kIid = FNX_IID_KEY_CONTAINER;
    static const FnxKeyContainerOps kOps;
    Bytes container;

    KeyContainerObject() { ops = &kOps; }
};

struct ContentInfoObject : ObjectFrame<FnxContentInfo, 0x434E5449> // "CNTI"
{
    static constexpr int32_t kIid = FNX_IID_CONTENT_INFO;
    static const FnxContentInfoOps kOps;
    std::optional<ContentInfo> info;

    ContentInfoObject() { ops = &kOps; }
};

struct TspRequestObject : ObjectFrame<FnxTspRequest, 0x54535251> // "TSRQ"
{
    static constexpr int32_t kIid = FNX_IID_TSP_REQUEST;
    static const FnxTspRequestOps kOps;
    TimeStampRequest request;

    TspRequestObject() { ops = &kOps; }
};

struct TspResponseObject : ObjectFrame<FnxTspResponse, 0x54535250> // "TSRP"
{
    static constexpr int32_t kIid = FNX_IID_TSP_RESPONSE;
    static const FnxTspResponseOps kOps;
    TimeStampResponse response;

    TspResponseObject() { ops = &kOps; }
};

struct TspInfoObject : ObjectFrame<FnxTspInfo, 0x54534946> // "TSIF"
{
    static constexpr int32_t kIid = FNX_IID_TSP_INFO;
    static const FnxTspInfoOps kOps;
    std::optional<TstInfo> info;

    TspInfoObject() { ops = &kOps; }
};

struct ExtensionValueObject : ObjectFrame<FnxExtensionValue, 0x45585456> // "EXTV"
{
    static const FnxExtensionValueOps kOps;
    int32_t classId;
    int32_t iid;
    std::vector<Bytes> items;   // policies, names or attributes, each encoded
    std::optional<Bytes> value; // basic constraints, statements, or a decoded value

    ExtensionValueObject(int32_t cls, int32_t interfaceId)
        : classId(cls)
        , iid(interfaceId)
    {
        ops = &kOps;
    }
};

namespace {

// --- signed data -------------------------------------------------------------------------------------------

SignedDataObject& sd(FnxSignedData* p)
{
    return object<SignedDataObject>(p);
}

int32_t sdAddRef(FnxSignedData* p)
{
    return addRef<SignedDataObject>(p);
}

int32_t sdRelease(FnxSignedData* p)
{
    return release<SignedDataObject>(p);
}

int32_t sdQueryInterface(FnxSignedData* p, int32_t iid, void** out)
{
    return queryInterface<SignedDataObject>(p, iid, out);
}

int32_t sdEncode(FnxSignedData* p, DataBlob* out)
{
    return guard([&] { return copyToBlock(sd(p).model().encode(), out); });
}

int32_t sdDecode(FnxSignedData* p, const DataBlob* in)
{
    return guard([&] {
        SignedDataObject& o = sd(p);
        o.assign(SignedData::decode(blobView(in)));
        return FNX_OK;
    });
}

int32_t sdGetContentType(FnxSignedData* p, char* oid, int32_t size)
{
    return guard([&] { return copyText(sd(p).data.contentType, oid, size); });
}

int32_t sdSetContentType(FnxSignedData* p, const char* oid)
{
    return guard([&] {
        need(oid);
        der::encodeOidContent(oid);
        sd(p).data.contentType = oid;
        return FNX_OK;
    });
}

int32_t sdHasContent(FnxSignedData* p, int32_t* embedded)
{
    return guard([&] {
        need(embedded);
        *embedded = sd(p).data.content ? 1 : 0;
        return FNX_OK;
    });
}

int32_t sdGetContent(FnxSignedData* p, DataBlob* out)
{
    return guard([&] {
        const SignedDataObject& o = sd(p);
        if (!o.data.content) {
            return FNX_NOT_PRESENT;
        }
        return copyToBlock(*o.data.content, out);
    });
}

int32_t sdSetContent(FnxSignedData* p, const DataBlob* content)
{
    return guard([&] {
        const ByteView v = blobView(content);
        sd(p).data.content = Bytes(v.begin(), v.end());
        return FNX_OK;
    });
}

int32_t sdAddDigestAlgorithm(FnxSignedData* p, const char* oid)
{
    return guard([&] {
        need(oid);
        const uint32_t bits = shaBitsOfDigest(oid);
        sd(p).data.addDigestAlgorithm(bits ? shaDigestAlgorithm(bits) : AlgorithmIdentifier{oid, {}});
        return FNX_OK;
    });
}

int32_t sdGetSignerCount(FnxSignedData* p, int32_t* count)
{
    return guard([&] {
        need(count);
        *count = static_cast<int32_t>(sd(p).signers.size());
        return FNX_OK;
    });
}

int32_t sdGetSigner(FnxSignedData* p, int32_t index, FnxSigner** out)
{
    return guard([&] {
        need(out);
        *out = nullptr;
        SignedDataObject& o = sd(p);
        if (index < 0 || static_cast<size_t>(index) >= o.signers.size()) {
            return FNX_NOT_PRESENT;
        }
        auto* s = new SignerObject();
        s->signer = o.signers[static_cast<size_t>(index)];
        *out = s;
        return FNX_OK;
    });
}

int32_t sdAddSigner(FnxSignedData* p, FnxSigner* signer)
{
    return guard([&] {
        SignedDataObject& o = sd(p);
        SignerObject& s = object<SignerObject>(signer);
        o.signers.push_back(s.signer);
        o.data.addDigestAlgorithm(s.signer->digestAlgorithm);
        return FNX_OK;
    });
}

int32_t sdGetCertificateCount(FnxSignedData* p, int32_t* count)
{
    return guard([&] {
        need(count);
        *count = static_cast<int32_t>(sd(p).data.certificates.size());
        return FNX_OK;
    });
}

int32_t sdGetCertificate(FnxSignedData* p, int32_t index, FnxCertificate** out)
{
    return guard([&] {
        need(out);
        *out = nullptr;
        const SignedDataObject& o = sd(p);
        if (index < 0 || static_cast<size_t>(index) >= o.data.certificates.size()) {
            return FNX_NOT_PRESENT;
        }
        auto c = std::make_unique<CertificateObject>();
        c->cert = X509Certificate::decode(o.data.certificates[static_cast<size_t>(index)]);
        *out = c.release();
        return FNX_OK;
    });
}

int32_t sdAddCertificate(FnxSignedData* p, FnxCertificate* cert)
{
    return guard([&] {
        sd(p).data.certificates.push_back(certModel(cert).encoded());
        return FNX_OK;
    });
}

int32_t sdRemoveCertificate(FnxSignedData* p, int32_t index)
{
    return guard([&] {
        auto& certs = sd(p).data.certificates;
        if (index < 0 || static_cast<size_t>(index) >= certs.size()) {
            return FNX_NOT_PRESENT;
        }
        certs.erase(certs.begin() + index);
        return FNX_OK;
    });
}

int32_t sdEncodeContentInfo(FnxSignedData* p, DataBlob* out)
{
    return guard([&] { return copyToBlock(sd(p).model().encodeContentInfo(), out); });
}

int32_t sdDecodeContentInfo(FnxSignedData* p, const DataBlob* in)
{
    return guard([&] {
        sd(p).assign(SignedData::decodeContentInfo(blobView(in)));
        return FNX_OK;
    });
}

// --- signer --------------------------------------------------------------------------------------------------

SignerInfo& sg(FnxSigner* p)
{
    return *object<SignerObject>(p).signer;
}

int32_t sgAddRef(FnxSigner* p)
{
    return addRef<SignerObject>(p);
}

int32_t sgRelease(FnxSigner* p)
{
    return release<SignerObject>(p);
}

int32_t sgQueryInterface(FnxSigner* p, int32_t iid, void** out)
{
    return queryInterface<SignerObject>(p, iid, out);
}

int32_t sgEncode(FnxSigner* p, DataBlob* out)
{
    return guard([&] { return copyToBlock(sg(p).encode(), out); });
}

int32_t sgDecode(FnxSigner* p, const DataBlob* in)
{
    return guard([&] {
        sg(p) = SignerInfo::decode(der::parseSingle(blobView(in), der::Mode::Ber));
        return FNX_OK;
    });
}

// Kind 2 (key identifier) gives the issuer and serial of the signer's only signing-certificate entry.
int32_t
sgGetIdentifier(FnxSigner* p, int32_t* kind, uint16_t* issuer, int32_t* length, uint8_t serial[20], uint8_t keyId[32])
{
    return guard([&] {
        const SignerInfo& s = sg(p);
        if (kind) {
            *kind = s.sidKind;
        }
        Bytes issuerEncoded = s.issuerEncoded;
        Bytes serialBytes = s.serial;
        if (s.sidKind == 2) {
            if (keyId) {
                std::memset(keyId, 0, 32);
                if (!s.subjectKeyId.empty()) {
                    std::memcpy(keyId, s.subjectKeyId.data(), std::min<size_t>(32, s.subjectKeyId.size()));
                }
            }
            const auto entries = s.hasSignedAttributes ? s.signingCertificates() : std::nullopt;
            if (!entries || entries->size() != 1 || entries->front().issuerEncoded.empty()) {
                return FNX_NOT_PRESENT;
            }
            issuerEncoded = entries->front().issuerEncoded;
            serialBytes = entries->front().serial;
        }
        if (issuer) {
            const Name name = Name::decode(der::parseSingle(issuerEncoded, der::Mode::Der));
            const int32_t rc = copyWide(name.text(), issuer, length);
            if (rc != FNX_OK) {
                return rc;
            }
        }
        if (serial) {
            const auto s20 = serialToRecord(serialBytes);
            std::memcpy(serial, s20.data(), 20);
        }
        return FNX_OK;
    });
}

int32_t sgInitDSTU(FnxSigner* p, FnxCertificate* cert, const char* contentType)
{
    return guard([&] {
        need(contentType);
        sg(p) = cms::makeSignerDstu(certModel(cert), contentType, std::nullopt, std::nullopt);
        return FNX_OK;
    });
}

int32_t sgInitRSA(FnxSigner* p, FnxCertificate* cert, const char* contentType)
{
    return guard([&] {
        need(contentType);
        sg(p) = cms::makeSignerRsa(certModel(cert), contentType, std::nullopt, std::nullopt);
        return FNX_OK;
    });
}

int32_t sgSetMessageDigest(FnxSigner* p, const uint8_t* digest, int32_t length)
{
    return guard([&] {
        need(digest);
        if (length < 1 || length > 64) {
            return FNX_E_ARGUMENT;
        }
        sg(p).setSigned(cmsoid::kMessageDigest, der::octetString(ByteView(digest, static_cast<size_t>(length))));
        return FNX_OK;
    });
}

int32_t sgComputeMessageDigest(FnxSigner* p, const DataBlob* content)
{
    return guard([&] {
        SignerInfo& s = sg(p);
        const ByteView data = blobView(content);
        const uint32_t bits = shaBitsOfDigest(s.digestAlgorithm.oid);
        Bytes digest;
        if (bits != 0) {
            digest = crypto::sha(data, bits);
        } else if (s.digestAlgorithm.oid == oids::kGost34311) {
            const auto h = crypto::gostHash(data, s.hashSbox ? s.hashSbox->data() : nullptr);
            digest.assign(h.begin(), h.end());
        } else {
            return FNX_E_UNSUPPORTED;
        }
        s.setSigned(cmsoid::kMessageDigest, der::octetString(digest));
        return FNX_OK;
    });
}

int32_t sgGetMessageDigest(FnxSigner* p, uint8_t digest[64], int32_t* length)
{
    return guard([&] {
        need(digest);
        need(length);
        const auto md = sg(p).messageDigest();
        if (!md) {
            return FNX_NOT_PRESENT;
        }
        if (md->size() > 64) {
            return FNX_E_BUFFER;
        }
        std::memcpy(digest, md->data(), md->size());
        *length = static_cast<int32_t>(md->size());
        return FNX_OK;
    });
}

int32_t sgSetHashParameters(FnxSigner* p, const uint8_t sbox[64])
{
    return guard([&] {
        need(sbox);
        std::array<uint8_t, 64> box{};
        std::memcpy(box.data(), sbox, 64);
        sg(p).hashSbox = box;
        return FNX_OK;
    });
}

int32_t sgSetRSADigestBits(FnxSigner* p, int32_t modulusBits, int32_t hashBits)
{
    return guard([&] {
        if (shaDigestOid(static_cast<uint32_t>(hashBits)) == nullptr) {
            return FNX_E_ARGUMENT;
        }
        SignerInfo& s = sg(p);
        s.rsaModulusBits = modulusBits;
        s.rsaDigestBits = hashBits;
        return FNX_OK;
    });
}

int32_t sgSetSigningTime(FnxSigner* p, const SYSTEMTIME* time)
{
    return guard([&] {
        sg(p).setSigned(cmsoid::kSigningTime, der::x509Time(timeFromRecord(time)));
        return FNX_OK;
    });
}

int32_t sgGetSigningTime(FnxSigner* p, SYSTEMTIME* time)
{
    return guard([&] {
        const auto t = sg(p).signingTime();
        if (!t) {
            return FNX_NOT_PRESENT;
        }
        timeToRecord(*t, time, true);
        return FNX_OK;
    });
}

int32_t sgSignDSTU(FnxSigner* p, FnxPrivateKey* key)
{
    return guard([&] {
        SignerInfo& s = sg(p);
        const PrivateKeyModel& k = privateKeyModel(key);
        if (!k.signing) {
            return FNX_NOT_PRESENT;
        }
        const auto hash = crypto::gostHash(s.signedAttributesForSignature(), k.signing->sbox.data());
        s.signatureAlgorithm = AlgorithmIdentifier{oids::kDstu4145Le, {}};
        s.signature = crypto::dstuSign(*k.signing, hash);
        return FNX_OK;
    });
}

int32_t sgSignRSA(FnxSigner* p, FnxPrivateKey* key)
{
    return guard([&] {
        SignerInfo& s = sg(p);
        const PrivateKeyModel& k = privateKeyModel(key);
        if (!k.rsa) {
            return FNX_NOT_PRESENT;
        }
        const uint32_t bits = shaBitsOfDigest(s.digestAlgorithm.oid);
        if (bits == 0) {
            return FNX_E_STATE;
        }
        const Bytes hash = crypto::sha(s.signedAttributesForSignature(), bits);
        s.signatureAlgorithm = AlgorithmIdentifier{oids::kRsa, der::null()};
        s.signature = crypto::rsaSign(*k.rsa, hash, bits);
        return FNX_OK;
    });
}

std::optional<Bytes> optionalBlob(const DataBlob* b)
{
    if (b == nullptr) {
        return std::nullopt;
    }
    const ByteView v = blobView(b);
    return Bytes(v.begin(), v.end());
}

int32_t sgVerifyDSTU(FnxSigner* p, FnxCertificate* cert, const DataBlob* content, const DataBlob* digest)
{
    return guard([&] { return cms::verifyDstu(sg(p), certModel(cert), optionalBlob(content), optionalBlob(digest)); });
}

int32_t sgVerifyRSA(FnxSigner* p, FnxCertificate* cert, const DataBlob* content, const DataBlob* digest)
{
    return guard([&] { return cms::verifyRsa(sg(p), certModel(cert), optionalBlob(content), optionalBlob(digest)); });
}

int32_t sgVerifyDSTUAttributes(FnxSigner* p, FnxCertificate* cert)
{
    return guard([&] { return cms::verifyDstuAttributes(sg(p), certModel(cert)); });
}

int32_t sgVerifyRSAAttributes(FnxSigner* p, FnxCertificate* cert)
{
    return guard([&] { return cms::verifyRsaAttributes(sg(p), certModel(cert)); });
}

int32_t sgAddTimeStampToken(FnxSigner* p, const DataBlob* token)
{
    return guard([&] {
        const ByteView v = blobView(token);
        // Only a ContentInfo of signed data is a token.
        const ContentInfo ci = ContentInfo::decode(v);
        if (ci.contentType != cmsoid::kSignedData) {
            return FNX_E_FORMAT;
        }
        sg(p).setSigned(cmsoid::kContentTimeStamp, Bytes(v.begin(), v.end()));
        return FNX_OK;
    });
}

int32_t sgHasTimeStampToken(FnxSigner* p, int32_t* present)
{
    return guard([&] {
        need(present);
        *present = sg(p).timeStampToken() ? 1 : 0;
        return FNX_OK;
    });
}

int32_t sgGetTimeStampToken(FnxSigner* p, DataBlob* token)
{
    return guard([&] {
        const auto t = sg(p).timeStampToken();
        if (!t) {
            return FNX_NOT_PRESENT;
        }
        return copyToBlock(*t, token);
    });
}

int32_t sgGetKeyType(FnxSigner* p, int32_t* keyType)
{
    return guard([&] {
        need(keyType);
        *keyType = sg(p).keyType();
        return FNX_OK;
    });
}

const char* attributeOid(int32_t attribute)
{
    switch (attribute) {
    case FNX_ATTR_CONTENT_TYPE:
        return cmsoid::kContentType;
    case FNX_ATTR_MESSAGE_DIGEST:
        return cmsoid::kMessageDigest;
    case FNX_ATTR_SIGNING_TIME:
        return cmsoid::kSigningTime;
    case FNX_ATTR_SIGNING_CERTIFICATE:
        return cmsoid::kSigningCertificateV2;
    case FNX_ATTR_CONTENT_TIME_STAMP:
        return cmsoid::kContentTimeStamp;
    default:
        failWith(FNX_E_UNSUPPORTED);
    }
}

int32_t sgGetAttributeCount(FnxSigner* p, int32_t attribute, int32_t* count)
{
    return guard([&] {
        need(count);
        *count = sg(p).countSigned(attributeOid(attribute));
        return FNX_OK;
    });
}

int32_t sgGetAttribute(FnxSigner* p, int32_t attribute, DataBlob* value)
{
    return guard([&] {
        const CmsAttribute* a = sg(p).findSigned(attributeOid(attribute));
        if (!a || a->values.empty()) {
            return FNX_NOT_PRESENT;
        }
        return copyToBlock(a->values.front(), value);
    });
}

int32_t sgAddAttribute(FnxSigner* p, int32_t attribute, const DataBlob* value)
{
    return guard([&] {
        const ByteView v = blobView(value);
        der::parseSingle(v, der::Mode::Der); // a value is one DER element
        sg(p).addSigned(CmsAttribute{attributeOid(attribute), {Bytes(v.begin(), v.end())}});
        return FNX_OK;
    });
}

int32_t sgSetMarkValue(FnxSigner* p, int32_t value)
{
    return guard([&] {
        sg(p).markValue = value;
        return FNX_OK;
    });
}

int32_t sgSetMark(FnxSigner* p, int32_t mark)
{
    return guard([&] {
        sg(p).marked = mark != 0;
        return FNX_OK;
    });
}

int32_t sgIsMarked(FnxSigner* p, int32_t* marked)
{
    return guard([&] {
        need(marked);
        *marked = sg(p).marked ? 1 : 0;
        return FNX_OK;
    });
}

int32_t sgComplete(FnxSigner* p)
{
    return guard([&] {
        sg(p);
        return FNX_OK;
    });
}

int32_t sgGetDigestInput(FnxSigner* p, DataBlob* out)
{
    return guard([&] { return copyToBlock(sg(p).signedAttributesForSignature(), out); });
}

int32_t sgGetAttributeForm(FnxSigner* p, int32_t* form)
{
    return guard([&] {
        need(form);
        *form = sg(p).hasSignedAttributes ? 1 : 2;
        return FNX_OK;
    });
}

// --- private key ---------------------------------------------------------------------------------------------

PrivateKeyObject& pk(FnxPrivateKey* p)
{
    return object<PrivateKeyObject>(p);
}

int32_t pkAddRef(FnxPrivateKey* p)
{
    return addRef<PrivateKeyObject>(p);
}

int32_t pkRelease(FnxPrivateKey* p)
{
    return release<PrivateKeyObject>(p);
}

int32_t pkQueryInterface(FnxPrivateKey* p, int32_t iid, void** out)
{
    return queryInterface<PrivateKeyObject>(p, iid, out);
}

int32_t pkEncode(FnxPrivateKey* p, DataBlob* out)
{
    return guard([&] {
        Bytes encoded = pk(p).key.encode();
        const int32_t rc = copyToBlock(encoded, out);
        wipe(encoded.data(), encoded.size());
        return rc;
    });
}

int32_t pkDecode(FnxPrivateKey* p, const DataBlob* in)
{
    return guard([&] {
        PrivateKeyObject& o = pk(p);
        PrivateKeyModel decoded = PrivateKeyModel::decode(blobView(in));
        o.key.wipe();
        o.key = std::move(decoded);
        return FNX_OK;
    });
}

int32_t pkGetKeyKinds(FnxPrivateKey* p, int32_t* first, int32_t* second)
{
    return guard([&] {
        const PrivateKeyObject& o = pk(p);
        if (first) {
            *first = o.key.signing ? 1 : 0;
        }
        if (second) {
            *second = o.key.rsa ? 2 : 0;
        }
        return FNX_OK;
    });
}

int32_t pkSetDSTUKey(FnxPrivateKey* p,
                     int32_t which,
                     const uint8_t* privateKey,
                     const uint8_t* publicKey,
                     const uint8_t* curve,
                     const uint8_t* params,
                     const uint8_t* sbox,
                     const uint8_t* keyId,
                     int32_t agreement1,
                     int32_t agreement2)
{
    return guard([&] {
        need(publicKey);
        need(curve);
        need(params);
        need(sbox);
        need(keyId);
        if (which != 0 && which != 1) {
            return FNX_E_ARGUMENT;
        }
        DstuKeyMaterial k;
        std::memcpy(k.curve.data(), curve, 100);
        std::memcpy(k.params.data(), params, 156);
        std::memcpy(k.sbox.data(), sbox, 64);
        std::memcpy(k.publicKey.data(), publicKey, 76);
        std::memcpy(k.keyId.data(), keyId, 32);
        if (privateKey) {
            k.privateKey.assign(privateKey, privateKey + 76);
        }
        k.agreement1 = agreement1;
        k.agreement2 = agreement2;
        auto& slot = which == 0 ? pk(p).key.signing : pk(p).key.agreement;
        if (slot) {
            wipe(slot->privateKey.data(), slot->privateKey.size());
        }
        slot = std::move(k);
        return FNX_OK;
    });
}

int32_t pkGetDSTUKey(FnxPrivateKey* p,
                     int32_t which,
                     int32_t* bits,
                     uint8_t* publicKey,
                     uint8_t* curve,
                     uint8_t* params,
                     uint8_t* sbox,
                     uint8_t* keyId)
{
    return guard([&] {
        const auto& slot = which == 0 ? pk(p).key.signing : pk(p).key.agreement;
        if (!slot) {
            return FNX_NOT_PRESENT;
        }
        if (bits) {
            *bits = slot->privateKey.empty() ? 0 : slot->orderBits() - 1;
        }
        if (publicKey) {
            std::memcpy(publicKey, slot->publicKey.data(), 76);
        }
        if (curve) {
            std::memcpy(curve, slot->curve.data(), 100);
        }
        if (params) {
            std::memcpy(params, slot->params.data(), 156);
        }
        if (sbox) {
            std::memcpy(sbox, slot->sbox.data(), 64);
        }
        if (keyId) {
            std::memcpy(keyId, slot->keyId.data(), 32);
        }
        return FNX_OK;
    });
}

// RSAPrivateKey ::= SEQUENCE { version, n, e, d, p, q, dp, dq, qinv }
int32_t pkSetRSAKey(FnxPrivateKey* p,
                    const uint8_t* publicKey,
                    const uint8_t* privateKey,
                    int32_t privateLength,
                    const uint8_t keyId[20])
{
    return guard([&] {
        need(publicKey);
        need(keyId);
        RsaKeyMaterial k;
        auto magnitude = [](const uint8_t* le) {
            Bytes be(le, le + 600);
            std::reverse(be.begin(), be.end());
            size_t i = 0;
            while (i < be.size() && be[i] == 0) {
                ++i;
            }
            return Bytes(be.begin() + static_cast<std::ptrdiff_t>(i), be.end());
        };
        k.modulus = magnitude(publicKey);
        k.publicExponent = magnitude(publicKey + 600);
        if (k.modulus.empty() || k.publicExponent.empty()) {
            return FNX_E_ARGUMENT;
        }
        if (privateKey != nullptr && privateLength > 0) {
            const der::Element top =
                der::parseSingle(ByteView(privateKey, static_cast<size_t>(privateLength)), der::Mode::Der);
            der::Reader r = der::Reader::inside(top);
            der::readSmallInteger(r.next());
            if (der::readUnsignedInteger(r.next()) != k.modulus) {
                return FNX_E_ARGUMENT;
            }
            der::readUnsignedInteger(r.next());
            k.privateExponent = der::readUnsignedInteger(r.next());
            k.prime1 = der::readUnsignedInteger(r.next());
            k.prime2 = der::readUnsignedInteger(r.next());
            k.exponent1 = der::readUnsignedInteger(r.next());
            k.exponent2 = der::readUnsignedInteger(r.next());
            k.coefficient = der::readUnsignedInteger(r.next());
        }
        std::memcpy(k.keyId.data(), keyId, 20);
        PrivateKeyObject& o = pk(p);
        if (o.key.rsa) {
            PrivateKeyModel old;
            old.rsa = std::move(o.key.rsa);
            old.wipe();
        }
        o.key.rsa = std::move(k);
        return FNX_OK;
    });
}

int32_t pkGetRSAKey(FnxPrivateKey* p, uint8_t* publicKey, int32_t* bits, DataBlob* privateKey, uint8_t keyId[20])
{
    return guard([&] {
        const PrivateKeyObject& o = pk(p);
        if (!o.key.rsa) {
            return FNX_NOT_PRESENT;
        }
        const RsaKeyMaterial& k = *o.key.rsa;
        if (publicKey) {
            std::memset(publicKey, 0, 1200);
            if (k.modulus.size() > 600 || k.publicExponent.size() > 600) {
                return FNX_E_BUFFER;
            }
            std::reverse_copy(k.modulus.begin(), k.modulus.end(), publicKey);
            std::reverse_copy(k.publicExponent.begin(), k.publicExponent.end(), publicKey + 600);
        }
        if (bits) {
            *bits = k.privateExponent.empty() ? 0 : k.modulusBits();
        }
        if (keyId) {
            std::memcpy(keyId, k.keyId.data(), 20);
        }
        if (privateKey) {
            if (k.privateExponent.empty()) {
                *privateKey = DataBlob{0, nullptr};
            } else {
                Bytes der = der::sequence({der::integer(0),
                                           der::unsignedInteger(k.modulus),
                                           der::unsignedInteger(k.publicExponent),
                                           der::unsignedInteger(k.privateExponent),
                                           der::unsignedInteger(k.prime1),
                                           der::unsignedInteger(k.prime2),
                                           der::unsignedInteger(k.exponent1),
                                           der::unsignedInteger(k.exponent2),
                                           der::unsignedInteger(k.coefficient)});
                const int32_t rc = copyToBlock(der, privateKey);
                wipe(der.data(), der.size());
                return rc;
            }
        }
        return FNX_OK;
    });
}

int32_t pkGetHashParameters(FnxPrivateKey* p, uint8_t sbox[64])
{
    return guard([&] {
        need(sbox);
        const PrivateKeyObject& o = pk(p);
        if (!o.key.signing) {
            return FNX_NOT_PRESENT;
        }
        std::memcpy(sbox, o.key.signing->sbox.data(), 64);
        return FNX_OK;
    });
}

int32_t pkCheckKeyPairs(FnxPrivateKey* p, int32_t which)
{
    return guard([&] {
        const PrivateKeyObject& o = pk(p);
        switch (which) {
        case 0:
        case 1: {
            const auto& slot = which == 0 ? o.key.signing : o.key.agreement;
            if (!slot) {
                return FNX_NOT_PRESENT;
            }
            return crypto::dstuCheckKeyPair(*slot, which == 1);
        }
        case 2:
            if (!o.key.rsa) {
                return FNX_NOT_PRESENT;
            }
            return crypto::rsaCheckKey(*o.key.rsa);
        default:
            return FNX_E_ARGUMENT;
        }
    });
}

// --- key container ------------------------------------------------------------------------------------------

KeyContainerObject& kc(FnxKeyContainer* p)
{
    return object<KeyContainerObject>(p);
}

int32_t kcAddRef(FnxKeyContainer* p)
{
    return addRef<KeyContainerObject>(p);
}

int32_t kcRelease(FnxKeyContainer* p)
{
    return release<KeyContainerObject>(p);
}

int32_t kcQueryInterface(FnxKeyContainer* p, int32_t iid, void** out)
{
    return queryInterface<KeyContainerObject>(p, iid, out);
}

int32_t kcEncode(FnxKeyContainer* p, DataBlob* out)
{
    return guard([&] {
        const KeyContainerObject& o = kc(p);
        if (o.container.empty()) {
            return FNX_E_STATE;
        }
        return copyToBlock(o.container, out);
    });
}

int32_t kcDecode(FnxKeyContainer* p, const DataBlob* in)
{
    return guard([&] {
        const ByteView v = blobView(in);
        const der::Element top = der::parseSingle(v, der::Mode::Der);
        if (!top.isUniversal(der::Sequence)) {
            return FNX_E_FORMAT;
        }
        kc(p).container.assign(v.begin(), v.end());
        return FNX_OK;
    });
}

int32_t kcProtect(FnxKeyContainer* p, FnxPrivateKey* key, const char* password)
{
    return guard([&] {
        need(password);
        kc(p).container = protectPrivateKey(privateKeyModel(key), password);
        return FNX_OK;
    });
}

int32_t kcOpen(FnxKeyContainer* p, const char* password, FnxPrivateKey** out)
{
    return guard([&] {
        need(password);
        need(out);
        *out = nullptr;
        const KeyContainerObject& o = kc(p);
        if (o.container.empty()) {
            return FNX_E_STATE;
        }
        auto key = std::make_unique<PrivateKeyObject>();
        key->key = openPrivateKey(o.container, password);
        *out = key.release();
        return FNX_OK;
    });
}

// --- content info ----------------------------------------------------------------------------------------------

ContentInfoObject& ci(FnxContentInfo* p)
{
    return object<ContentInfoObject>(p);
}

const ContentInfo& ciModel(FnxContentInfo* p)
{
    const ContentInfoObject& o = ci(p);
    if (!o.info) {
        failWith(FNX_E_STATE);
    }
    return *o.info;
}

int32_t ciAddRef(FnxContentInfo* p)
{
    return addRef<ContentInfoObject>(p);
}

int32_t ciRelease(FnxContentInfo* p)
{
    return release<ContentInfoObject>(p);
}

int32_t ciQueryInterface(FnxContentInfo* p, int32_t iid, void** out)
{
    return queryInterface<ContentInfoObject>(p, iid, out);
}

int32_t ciEncode(FnxContentInfo* p, DataBlob* out)
{
    return guard([&] { return copyToBlock(ciModel(p).encode(), out); });
}

int32_t ciDecode(FnxContentInfo* p, const DataBlob* in)
{
    return guard([&] {
        ci(p).info = ContentInfo::decode(blobView(in));
        return FNX_OK;
    });
}

int32_t ciGetContentType(FnxContentInfo* p, char* oid, int32_t size)
{
    return guard([&] { return copyText(ciModel(p).contentType, oid, size); });
}

int32_t ciGetContentAs(FnxContentInfo* p, int32_t classId, int32_t iid, void** out)
{
    return guard([&] {
        need(out);
        *out = nullptr;
        const ContentInfo& info = ciModel(p);
        if (classId != FNX_CLASS_SIGNED_DATA || (iid != FNX_IID_SIGNED_DATA && iid != FNX_IID_OBJECT)) {
            return FNX_E_UNSUPPORTED;
        }
        if (info.contentType != cmsoid::kSignedData) {
            return FNX_E_FORMAT;
        }
        auto o = std::make_unique<SignedDataObject>();
        o->assign(SignedData::decode(info.content));
        *out = static_cast<FnxSignedData*>(o.release());
        return FNX_OK;
    });
}

int32_t ciSetContentType(FnxContentInfo* p, const char* oid)
{
    return guard([&] {
        need(oid);
        der::encodeOidContent(oid);
        ContentInfoObject& o = ci(p);
        if (!o.info) {
            o.info = ContentInfo{};
        }
        o.info->contentType = oid;
        return FNX_OK;
    });
}

int32_t ciSetContent(FnxContentInfo* p, void* content)
{
    return guard([&] {
        ci(p).info = ContentInfo{cmsoid::kSignedData, sd(static_cast<FnxSignedData*>(content)).model().encode()};
        return FNX_OK;
    });
}

// --- time-stamp request -----------------------------------------------------------------------------------

TimeStampRequest& tq(FnxTspRequest* p)
{
    return object<TspRequestObject>(p).request;
}

int32_t tqAddRef(FnxTspRequest* p)
{
    return addRef<TspRequestObject>(p);
}

int32_t tqRelease(FnxTspRequest* p)
{
    return release<TspRequestObject>(p);
}

int32_t tqQueryInterface(FnxTspRequest* p, int32_t iid, void** out)
{
    return queryInterface<TspRequestObject>(p, iid, out);
}

int32_t tqEncode(FnxTspRequest* p, DataBlob* out)
{
    return guard([&] {
        const TimeStampRequest& r = tq(p);
        if (r.imprint.hash.empty()) {
            return FNX_E_STATE;
        }
        return copyToBlock(r.encode(), out);
    });
}

int32_t tqDecode(FnxTspRequest* p, const DataBlob* in)
{
    return guard([&] {
        tq(p) = TimeStampRequest::decode(blobView(in));
        return FNX_OK;
    });
}

int32_t imprintOut(const MessageImprint& m, int32_t* kind, uint8_t* hash, int32_t* length)
{
    if (kind) {
        *kind = m.kind();
    }
    if (hash) {
        need(length);
        if (*length < static_cast<int32_t>(m.hash.size())) {
            return FNX_E_BUFFER;
        }
        std::memcpy(hash, m.hash.data(), m.hash.size());
        *length = static_cast<int32_t>(m.hash.size());
    } else if (length) {
        *length = static_cast<int32_t>(m.hash.size());
    }
    return FNX_OK;
}

int32_t tqGetImprint(FnxTspRequest* p, int32_t* kind, uint8_t* hash, int32_t* length)
{
    return guard([&] { return imprintOut(tq(p).imprint, kind, hash, length); });
}

int32_t tqSetImprint(FnxTspRequest* p, int32_t kind, const uint8_t* hash, int32_t length)
{
    return guard([&] {
        need(hash);
        if (length < 1 || length > 64) {
            return FNX_E_ARGUMENT;
        }
        const ByteView h(hash, static_cast<size_t>(length));
        if (kind == 1) {
            tq(p).imprint = MessageImprint::national(h);
        } else if (kind == 2) {
            tq(p).imprint = MessageImprint::other(h);
        } else {
            return FNX_E_ARGUMENT;
        }
        return FNX_OK;
    });
}

int32_t tqGetCertReq(FnxTspRequest* p, int32_t* wanted)
{
    return guard([&] {
        need(wanted);
        *wanted = tq(p).certReq ? 1 : 0;
        return FNX_OK;
    });
}

int32_t tqSetCertReq(FnxTspRequest* p, int32_t wanted)
{
    return guard([&] {
        tq(p).certReq = wanted != 0;
        return FNX_OK;
    });
}

int32_t tqGetNonce(FnxTspRequest* p, DataBlob* nonce)
{
    return guard([&] { return copyToBlock(tq(p).nonce, nonce); });
}

int32_t tqSetNonce(FnxTspRequest* p, const DataBlob* nonce)
{
    return guard([&] {
        const ByteView v = blobView(nonce);
        tq(p).nonce.assign(v.begin(), v.end());
        return FNX_OK;
    });
}

// --- time-stamp response ----------------------------------------------------------------------------------

TimeStampResponse& tr(FnxTspResponse* p)
{
    return object<TspResponseObject>(p).response;
}

int32_t trAddRef(FnxTspResponse* p)
{
    return addRef<TspResponseObject>(p);
}

int32_t trRelease(FnxTspResponse* p)
{
    return release<TspResponseObject>(p);
}

int32_t trQueryInterface(FnxTspResponse* p, int32_t iid, void** out)
{
    return queryInterface<TspResponseObject>(p, iid, out);
}

int32_t trEncode(FnxTspResponse* p, DataBlob* out)
{
    return guard([&] { return copyToBlock(tr(p).encode(), out); });
}

int32_t trDecode(FnxTspResponse* p, const DataBlob* in)
{
    return guard([&] {
        tr(p) = TimeStampResponse::decode(blobView(in));
        return FNX_OK;
    });
}

int32_t trGetStatus(FnxTspResponse* p, int32_t* status, int32_t* failInfo, uint16_t* text, int32_t* length)
{
    return guard([&] {
        const TimeStampResponse& r = tr(p);
        if (status) {
            *status = r.status;
        }
        if (failInfo) {
            *failInfo = r.failInfo;
        }
        return text ? copyWide(r.statusText, text, length) : FNX_OK;
    });
}

int32_t trSetStatus(FnxTspResponse* p, int32_t status, int32_t failInfo)
{
    return guard([&] {
        if (status < 0 || status > 5) {
            return FNX_E_ARGUMENT;
        }
        tr(p).status = status;
        tr(p).failInfo = failInfo;
        return FNX_OK;
    });
}

int32_t trGetToken(FnxTspResponse* p, DataBlob* token)
{
    return guard([&] {
        const TimeStampResponse& r = tr(p);
        if (!r.token) {
            return FNX_NOT_PRESENT;
        }
        return copyToBlock(*r.token, token);
    });
}

int32_t trSetToken(FnxTspResponse* p, const DataBlob* token)
{
    return guard([&] {
        const ByteView v = blobView(token);
        ContentInfo::decode(v);
        tr(p).token = Bytes(v.begin(), v.end());
        return FNX_OK;
    });
}

// --- token information ------------------------------------------------------------------------------------

TspInfoObject& ti(FnxTspInfo* p)
{
    return object<TspInfoObject>(p);
}

const TstInfo& tiModel(FnxTspInfo* p)
{
    const TspInfoObject& o = ti(p);
    if (!o.info) {
        failWith(FNX_E_STATE);
    }
    return *o.info;
}

int32_t tiAddRef(FnxTspInfo* p)
{
    return addRef<TspInfoObject>(p);
}

int32_t tiRelease(FnxTspInfo* p)
{
    return release<TspInfoObject>(p);
}

int32_t tiQueryInterface(FnxTspInfo* p, int32_t iid, void** out)
{
    return queryInterface<TspInfoObject>(p, iid, out);
}

int32_t tiEncode(FnxTspInfo* p, DataBlob* out)
{
    return guard([&] { return copyToBlock(tiModel(p).encode(), out); });
}

int32_t tiDecode(FnxTspInfo* p, const DataBlob* in)
{
    return guard([&] {
        ti(p).info = TstInfo::decode(blobView(in));
        return FNX_OK;
    });
}

int32_t tiGetPolicy(FnxTspInfo* p, char* oid, int32_t size)
{
    return guard([&] { return copyText(tiModel(p).policy, oid, size); });
}

int32_t tiGetImprint(FnxTspInfo* p, int32_t* kind, uint8_t* hash, int32_t* length)
{
    return guard([&] { return imprintOut(tiModel(p).imprint, kind, hash, length); });
}

int32_t tiGetSerial(FnxTspInfo* p, uint8_t serial[20])
{
    return guard([&] {
        need(serial);
        const auto s = serialToRecord(tiModel(p).serial);
        std::memcpy(serial, s.data(), 20);
        return FNX_OK;
    });
}

int32_t tiGetGenTime(FnxTspInfo* p, SYSTEMTIME* time)
{
    return guard([&] {
        timeToRecord(tiModel(p).genTime, time, true);
        return FNX_OK;
    });
}

int32_t tiSetFromRequest(
    FnxTspInfo* p, FnxTspRequest* request, const char* policy, const uint8_t serial[20], const SYSTEMTIME* time)
{
    return guard([&] {
        need(policy);
        need(serial);
        const TimeStampRequest& r = tq(request);
        TstInfo info;
        info.policy = policy;
        der::encodeOidContent(policy);
        info.imprint = r.imprint;
        info.serial = serialInteger(serial);
        info.genTime = timeFromRecord(time);
        info.nonce = r.nonce;
        ti(p).info = std::move(info);
        return FNX_OK;
    });
}

// --- extension values ----------------------------------------------------------------------------------------

ExtensionValueObject& ev(FnxExtensionValue* p)
{
    return object<ExtensionValueObject>(p);
}

ExtensionValueObject& evOf(FnxExtensionValue* p, int32_t classId)
{
    ExtensionValueObject& o = ev(p);
    if (o.classId != classId) {
        failWith(FNX_E_UNSUPPORTED);
    }
    return o;
}

int32_t evAddRef(FnxExtensionValue* p)
{
    return addRef<ExtensionValueObject>(p);
}

int32_t evRelease(FnxExtensionValue* p)
{
    return release<ExtensionValueObject>(p);
}

int32_t evQueryInterface(FnxExtensionValue* p, int32_t iid, void** out)
{
    return guard([&] {
        ExtensionValueObject& o = ev(p);
        need(out);
        *out = nullptr;
        if (iid != o.iid && iid != FNX_IID_OBJECT) {
            return FNX_E_UNSUPPORTED;
        }
        ++o.refs;
        *out = static_cast<FnxExtensionValue*>(&o);
        return FNX_OK;
    });
}

Bytes joinItems(const std::vector<Bytes>& items)
{
    Bytes all;
    for (const Bytes& b : items) {
        all.insert(all.end(), b.begin(), b.end());
    }
    return der::encode(der::Universal, true, der::Sequence, all);
}

int32_t evEncode(FnxExtensionValue* p, DataBlob* out)
{
    return guard([&] {
        const ExtensionValueObject& o = ev(p);
        if (o.value) {
            return copyToBlock(*o.value, out);
        }
        switch (o.classId) {
        case FNX_CLASS_POLICIES:
        case FNX_CLASS_ALT_NAMES:
        case FNX_CLASS_DIRECTORY_ATTRIBUTES:
            return copyToBlock(joinItems(o.items), out);
        default:
            return FNX_E_STATE;
        }
    });
}

int32_t evDecode(FnxExtensionValue* p, const DataBlob* in)
{
    return guard([&] {
        const ByteView v = blobView(in);
        const der::Element e = der::parseSingle(v, der::Mode::Der);
        if (!e.isUniversal(der::Sequence)) {
            return FNX_E_FORMAT;
        }
        ExtensionValueObject& o = ev(p);
        o.items.clear();
        o.value = Bytes(v.begin(), v.end());
        return FNX_OK;
    });
}

int32_t evAddPolicy(FnxExtensionValue* p, const char* oid)
{
    return guard([&] {
        need(oid);
        ExtensionValueObject& o = evOf(p, FNX_CLASS_POLICIES);
        o.value.reset();
        o.items.push_back(der::sequence({der::oid(oid)}));
        return FNX_OK;
    });
}

int32_t evSetBasicConstraints(FnxExtensionValue* p, int32_t ca, int32_t pathLength)
{
    return guard([&] {
        ExtensionValueObject& o = evOf(p, FNX_CLASS_BASIC_CONSTRAINTS);
        if (ca != 0 && pathLength < 0) {
            return FNX_E_ARGUMENT;
        }
        o.value = ca != 0 ? der::sequence({der::boolean(true), der::integer(pathLength)}) : der::sequence({});
        return FNX_OK;
    });
}

int32_t
evSetQcStatements(FnxExtensionValue* p, int32_t compliance, int32_t hasLimit, int32_t amount, const char* currency)
{
    return guard([&] {
        ExtensionValueObject& o = evOf(p, FNX_CLASS_QC_STATEMENTS);
        std::vector<Bytes> statements;
        if (compliance != 0) {
            statements.push_back(der::sequence({der::oid("0.4.0.1862.1.1")}));
        }
        if (hasLimit != 0) {
            need(currency);
            if (std::strlen(currency) != 3) {
                return FNX_E_ARGUMENT;
            }
            const Bytes value = der::sequence({der::printableString(currency), der::integer(amount), der::integer(0)});
            statements.push_back(der::sequence({der::oid("0.4.0.1862.1.2"), value}));
        }
        o.value = joinItems(statements);
        return FNX_OK;
    });
}

std::u16string wideText(const uint16_t* text)
{
    need(text);
    std::u16string out;
    for (size_t i = 0; text[i] != 0; ++i) {
        if (i >= FNX_NAME_TEXT_UNITS) {
            failWith(FNX_E_ARGUMENT);
        }
        out.push_back(static_cast<char16_t>(text[i]));
    }
    return out;
}

std::string asciiOf(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text) {
        if (c > 0x7E || c < 0x20) {
            failWith(FNX_E_ARGUMENT);
        }
        out.push_back(static_cast<char>(c));
    }
    return out;
}

int32_t evAddAltName(FnxExtensionValue* p, int32_t kind, const uint16_t* text)
{
    return guard([&] {
        ExtensionValueObject& o = evOf(p, FNX_CLASS_ALT_NAMES);
        const std::u16string value = wideText(text);
        Bytes name;
        auto other = [&](const char* oid) {
            Bytes content = der::oid(oid);
            const Bytes v = der::explicitTag(0, der::utf8String(value));
            content.insert(content.end(), v.begin(), v.end());
            return der::encode(der::Context, true, 0, content);
        };
        switch (kind) {
        case FNX_ALTNAME_EMAIL: {
            const std::string a = asciiOf(value);
            name = der::encode(der::Context, false, 1, Bytes(a.begin(), a.end()));
            break;
        }
        case FNX_ALTNAME_DNS: {
            const std::string a = asciiOf(value);
            name = der::encode(der::Context, false, 2, Bytes(a.begin(), a.end()));
            break;
        }
        case FNX_ALTNAME_URI: {
            const std::string a = asciiOf(value);
            name = der::encode(der::Context, false, 6, Bytes(a.begin(), a.end()));
            break;
        }
        case FNX_ALTNAME_PHONE:
            name = other("1.3.6.1.4.1.19398.1.1.4.1");
            break;
        case FNX_ALTNAME_ADDRESS:
            name = other("1.3.6.1.4.1.19398.1.1.4.2");
            break;
        default:
            return FNX_E_ARGUMENT;
        }
        o.value.reset();
        o.items.push_back(name);
        return FNX_OK;
    });
}

int32_t evSetDirectoryAttribute(FnxExtensionValue* p, int32_t which, const uint16_t* text)
{
    return guard([&] {
        static const char* const oidsByWhich[] = {"1.2.804.2.1.1.1.11.1.4.2.1",
                                                  "1.2.804.2.1.1.1.11.1.4.1.1",
                                                  "1.2.804.2.1.1.1.11.1.4.3.1",
                                                  "1.2.804.2.1.1.1.11.1.4.4.1",
                                                  "1.2.804.2.1.1.1.11.1.4.5.1",
                                                  "1.2.804.2.1.1.1.11.1.4.6.1",
                                                  "1.2.804.2.1.1.1.11.1.4.7.1"};
        ExtensionValueObject& o = evOf(p, FNX_CLASS_DIRECTORY_ATTRIBUTES);
        if (which < 0 || which > 6) {
            return FNX_E_ARGUMENT;
        }
        const std::u16string value = wideText(text);
        const Bytes v = which < 4 ? der::printableString(asciiOf(value)) : der::utf8String(value);
        o.value.reset();
        o.items.push_back(der::sequence({der::oid(oidsByWhich[which]), der::set({v})}));
        return FNX_OK;
    });
}

} // namespace

#define FNX_SD_ENTRY(slot, name, result, params) sd##name,
#define FNX_SG_ENTRY(slot, name, result, params) sg##name,
#define FNX_PK_ENTRY(slot, name, result, params) pk##name,
#define FNX_KC_ENTRY(slot, name, result, params) kc##name,
#define FNX_CI_ENTRY(slot, name, result, params) ci##name,
#define FNX_TQ_ENTRY(slot, name, result, params) tq##name,
#define FNX_TR_ENTRY(slot, name, result, params) tr##name,
#define FNX_TI_ENTRY(slot, name, result, params) ti##name,
#define FNX_EV_ENTRY(slot, name, result, params) ev##name,
const FnxSignedDataOps SignedDataObject::kOps = {FNX_SIGNED_DATA_OPS(FNX_SD_ENTRY)};
const FnxSignerOps SignerObject::kOps = {FNX_SIGNER_OPS(FNX_SG_ENTRY)};
const FnxPrivateKeyOps PrivateKeyObject::kOps = {FNX_PRIVATE_KEY_OPS(FNX_PK_ENTRY)};
const FnxKeyContainerOps KeyContainerObject::kOps = {FNX_KEY_CONTAINER_OPS(FNX_KC_ENTRY)};
const FnxContentInfoOps ContentInfoObject::kOps = {FNX_CONTENT_INFO_OPS(FNX_CI_ENTRY)};
const FnxTspRequestOps TspRequestObject::kOps = {FNX_TSP_REQUEST_OPS(FNX_TQ_ENTRY)};
const FnxTspResponseOps TspResponseObject::kOps = {FNX_TSP_RESPONSE_OPS(FNX_TR_ENTRY)};
const FnxTspInfoOps TspInfoObject::kOps = {FNX_TSP_INFO_OPS(FNX_TI_ENTRY)};
const FnxExtensionValueOps ExtensionValueObject::kOps = {FNX_EXTENSION_VALUE_OPS(FNX_EV_ENTRY)};
#undef FNX_SD_ENTRY
#undef FNX_SG_ENTRY
#undef FNX_PK_ENTRY
#undef FNX_KC_ENTRY
#undef FNX_CI_ENTRY
#undef FNX_TQ_ENTRY
#undef FNX_TR_ENTRY
#undef FNX_TI_ENTRY
#undef FNX_EV_ENTRY

SignedData signedDataModel(FnxSignedData* p)
{
    return object<SignedDataObject>(p).model();
}

SignerInfo& signerModel(FnxSigner* p)
{
    return *object<SignerObject>(p).signer;
}

PrivateKeyModel& privateKeyModel(FnxPrivateKey* p)
{
    return object<PrivateKeyObject>(p).key;
}

int32_t createCmsObject(int32_t classId, int32_t iid, void** out)
{
    return guard([&] {
        need(out);
        *out = nullptr;
        auto make = [&](auto* obj, int32_t wanted) {
            using O = std::remove_pointer_t<decltype(obj)>;
            std::unique_ptr<O> holder(obj);
            if (iid != wanted && iid != FNX_IID_OBJECT) {
                return FNX_E_UNSUPPORTED;
            }
            *out = static_cast<typename O::Base*>(holder.release());
            return FNX_OK;
        };
        switch (classId) {
        case FNX_CLASS_SIGNED_DATA:
            return make(new SignedDataObject(), FNX_IID_SIGNED_DATA);
        case FNX_CLASS_SIGNER:
            return make(new SignerObject(), FNX_IID_SIGNER);
        case FNX_CLASS_PRIVATE_KEY:
            return make(new PrivateKeyObject(), FNX_IID_PRIVATE_KEY);
        case FNX_CLASS_KEY_CONTAINER:
            return make(new KeyContainerObject(), FNX_IID_KEY_CONTAINER);
        case FNX_CLASS_CONTENT_INFO:
            return make(new ContentInfoObject(), FNX_IID_CONTENT_INFO);
        case FNX_CLASS_TSP_REQUEST:
            return make(new TspRequestObject(), FNX_IID_TSP_REQUEST);
        case FNX_CLASS_TSP_RESPONSE:
            return make(new TspResponseObject(), FNX_IID_TSP_RESPONSE);
        case FNX_CLASS_TSP_INFO:
            return make(new TspInfoObject(), FNX_IID_TSP_INFO);
        case FNX_CLASS_ALT_NAMES:
            return make(new ExtensionValueObject(classId, FNX_IID_ALT_NAMES), FNX_IID_ALT_NAMES);
        case FNX_CLASS_BASIC_CONSTRAINTS:
            return make(new ExtensionValueObject(classId, FNX_IID_BASIC_CONSTRAINTS), FNX_IID_BASIC_CONSTRAINTS);
        case FNX_CLASS_POLICIES:
            return make(new ExtensionValueObject(classId, FNX_IID_POLICIES), FNX_IID_POLICIES);
        case FNX_CLASS_QC_STATEMENTS:
            return make(new ExtensionValueObject(classId, FNX_IID_QC_STATEMENTS), FNX_IID_QC_STATEMENTS);
        case FNX_CLASS_DIRECTORY_ATTRIBUTES:
            return make(new ExtensionValueObject(classId, FNX_IID_DIRECTORY_ATTRIBUTES), FNX_IID_DIRECTORY_ATTRIBUTES);
        default:
            return FNX_E_UNSUPPORTED;
        }
    });
}

} // namespace fennix
