// The certificate-request object behind its C table.
#include "CmsCrypto.h"
#include "Library.h"
#include "ObjectFrame.h"
#include "Objects.h"
#include "PrivateKeyModel.h"
#include "RecordValues.h"
#include "RequestObjects.h"
#include "Signing.h"
#include "StatusSupport.h"

#include <algorithm>
#include <cstring>

namespace fennix {

using namespace status;

namespace {

// Holds the one CertificationRequest that every slot in requestslots reads or changes; kOps is the
// C table of those slots.
struct RequestObject : ObjectFrame<RequestObject, FnxRequest, 0x52455154, FNX_IID_REQUEST> // "REQT"
{
    static const FnxRequestOps kOps;
    CertificationRequest req;
};

// Resolves a C parameters handle through ParametersObject::from and held; any failure there
// propagates to the calling slot's guard.
const DstuParameters& parametersOf(FnxParameters* params)
{
    return held(ParametersObject::from(params)->params);
}

// Only the curve, params and sbox are copied; privateKey stays empty for the caller to fill, as
// SignDSTU does.
DstuKeyMaterial materialOf(const DstuParameters& p)
{
    DstuKeyMaterial m;
    m.curve = p.curve();
    m.params = p.params();
    m.sbox = p.sbox();
    return m;
}

// A DSTU 4145 signature of the request information: the BIT STRING content (an OCTET STRING of r and s).
void signDstu(CertificationRequest& req, const DstuKeyMaterial& key)
{
    const AlgorithmIdentifier alg = dstuSignatureAlgorithm();
    const Bytes tbs = req.encodeToBeSigned();
    // The hash uses the S-box of the key's own parameters, so hashing and signing follow one
    // parameter set.
    const auto hash = crypto::gostHash(tbs, key.sbox.data());
    req.setSignature(alg, tbs, der::octetString(crypto::dstuSign(key, hash)));
}

void signRsaKey(CertificationRequest& req, const RsaKeyMaterial& key)
{
    const AlgorithmIdentifier alg = rsaSignatureAlgorithm();
    const Bytes tbs = req.encodeToBeSigned();
    // The same SHA-256 identifier names both the digest computed here and the digest the signature
    // is made over.
    req.setSignature(alg, tbs, crypto::rsaSign(key, crypto::sha(tbs, CSPI_SHA256), CSPI_SHA256));
}

} // namespace

namespace requestslots {

FNX_MODEL_SLOTS(RequestObject, building, req)

const CertificationRequest& model(FnxRequest* p)
{
    // Reads go through model, which refuses with FNX_E_STATE a request whose public-key algorithm
    // is still empty. The setters below use building(p) and so also work on a fresh request.
    const CertificationRequest& r = object<RequestObject>(p).req;
    if (r.publicKeyAlgorithm().oid.empty()) {
        failWith(FNX_E_STATE);
    }
    return r;
}

int32_t Encode(FnxRequest* p, DataBlob* out)
{
    // Goes through building rather than model, so the public-key check in model does not apply
    // here.
    return guard([&] { return copySigned(building(p), out); });
}

int32_t Decode(FnxRequest* p, const DataBlob* in)
{
    return guard([&] {
        // Decoding finishes before the assignment, so a failing decode leaves the previous request
        // in place.
        building(p) = CertificationRequest::decode(blobView(in));
        return FNX_OK;
    });
}

int32_t GetSubject(FnxRequest* p, uint16_t* name, int32_t* length)
{
    return guard([&] { return copyWide(model(p).subject().text(), name, length); });
}

int32_t SetSubject(FnxRequest* p, const uint16_t* name)
{
    return guard([&] {
        // A name that Name::fromText cannot parse fails before setSubject runs, leaving the
        // subject unchanged.
        building(p).setSubject(Name::fromText(wideArg(name)));
        return FNX_OK;
    });
}

int32_t GetSignatureType(FnxRequest* p, int32_t* keyType)
{
    return guard([&] {
        need(keyType);
        const CertificationRequest& r = model(p);
        // An unsigned request has no signature algorithm, so it reports FNX_E_STATE rather than
        // mapping an empty OID to a key type.
        if (!r.isSigned()) {
            return FNX_E_STATE;
        }
        *keyType = keyTypeOfAlgorithm(r.signatureAlgorithm().oid);
        return FNX_OK;
    });
}

int32_t GetPublicKeyType(FnxRequest* p, int32_t* keyType)
{
    // model(p) is passed as a lambda rather than called here, which leaves the call and its state
    // check to putKeyType.
    return guard([&] { return putKeyType([&]() -> const CertificationRequest& { return model(p); }, keyType); });
}

int32_t GetDSTUPublicKey(FnxRequest* p, uint8_t key[76], int32_t* bits, FnxParameters** params)
{
    return guard([&] {
        return putDstuPublicKeyOf([&]() -> const CertificationRequest& { return model(p); }, key, bits, params);
    });
}

int32_t GetRSAPublicKey(FnxRequest* p, uint8_t key[1200], int32_t* bits)
{
    return guard(
        [&] { return putRsaPublicKeyOf([&]() -> const CertificationRequest& { return model(p); }, key, bits); });
}

int32_t SetDSTUPublicKey(FnxRequest* p, const uint8_t* key, int32_t bits, FnxParameters* params)
{
    return guard([&] {
        need(key);
        const DstuParameters& dp = parametersOf(params);
        // bits must equal the field degree of the given parameters; any other count is refused
        // before the request changes.
        if (bits != dp.fieldDegree()) {
            return FNX_E_ARGUMENT;
        }
        // The key algorithm identifier embeds the parameters' encoding, so the parameters travel
        // with the key in the request.
        building(p).setPublicKey(dstuKeyAlgorithm(dp.encoded()), dstuKeyBits(key, bits));
        return FNX_OK;
    });
}

int32_t SetRSAPublicKey(FnxRequest* p, const uint8_t* key, int32_t bits)
{
    return guard([&] {
        need(key);
        // The key is encoded first and then parsed back with rsaPublicKeyOf, so bits is compared
        // with the modulus as it will appear in the request; a mismatch leaves the request
        // unchanged.
        const Bytes keyBits = rsaKeyBits(key);
        // The RSA key algorithm identifier carries an explicit NULL parameter.
        const AlgorithmIdentifier alg{oids::kRsa, der::null()};
        if (der::bitLength(rsaPublicKeyOf(alg, keyBits).modulus) != bits) {
            return FNX_E_ARGUMENT;
        }
        building(p).setPublicKey(alg, keyBits);
        return FNX_OK;
    });
}

int32_t GetKeyIdObject(FnxRequest* p, FnxKeyId** out)
{
    return guard([&] {
        need(out);
        *out = nullptr;
        // *out is cleared before the call, so a failure leaves the caller holding null rather than
        // a stale pointer.
        return newKeyIdObject(model(p).subjectKeyId(), out);
    });
}

int32_t SetKeyIdObject(FnxRequest* p, FnxKeyId* id)
{
    return guard([&] {
        const KeyIdObject* k = KeyIdObject::from(id);
        // An id object holding no value is refused rather than stored as an empty extension.
        if (k->value.empty()) {
            return FNX_E_STATE;
        }
        // Stored as a non-critical extension whose value is an OCTET STRING of the id bytes.
        building(p).setExtension({oids::kSubjectKeyId, false, der::octetString(k->value)});
        return FNX_OK;
    });
}

int32_t SignDSTU(FnxRequest* p, const uint8_t* privateKey, int32_t bits, FnxParameters* params)
{
    return guard([&] {
        need(privateKey);
        DstuKeyMaterial key = materialOf(parametersOf(params));
        // bits must lie in 1..orderBits. With orderBits 256, a value of 256 passes and 257 is
        // refused.
        if (bits < 1 || bits >= key.orderBits() + 1) {
            return FNX_E_ARGUMENT;
        }
        // Exactly 76 bytes are read whatever bits says, so the caller's buffer must hold 76 bytes.
        key.privateKey.assign(privateKey, privateKey + 76);
        // The private copy is wiped on both paths: before rethrowing to guard on failure, and
        // after signing on success.
        try {
            signDstu(building(p), key);
        } catch (...) {
            wipe(key.privateKey.data(), key.privateKey.size());
            throw;
        }
        wipe(key.privateKey.data(), key.privateKey.size());
        return FNX_OK;
    });
}

int32_t SignRSA(FnxRequest* p, const CSPIRSAPrivateKey* key, int32_t modulusBits)
{
    return guard([&] {
        need(key);
        // The modulus size must be 1024 to CSPI_RSA_MAX_BITS and a multiple of 32. For example,
        // 2048 passes and 2050 fails.
        if (modulusBits < 1024 || modulusBits > static_cast<int32_t>(CSPI_RSA_MAX_BITS) || modulusBits % 32 != 0) {
            return FNX_E_ARGUMENT;
        }
        CertificationRequest& r = building(p);
        const AlgorithmIdentifier alg = rsaSignatureAlgorithm();
        const Bytes tbs = r.encodeToBeSigned();
        // Unlike signRsaKey, this signs with the caller's raw key record and declared modulus size
        // through signRsa.
        r.setSignature(alg, tbs, signRsa(tbs, *key, static_cast<uint32_t>(modulusBits)));
        return FNX_OK;
    });
}

int32_t SignWithKey(FnxRequest* p, FnxPrivateKey* key, int32_t which)
{
    return guard([&] {
        const KeyHolder k(key);
        CertificationRequest& r = building(p);
        switch (which) {
        case FNX_SIGN_DSTU:
        case FNX_SIGN_DSTU_AGREEMENT: {
            // FNX_SIGN_DSTU picks the signing material and FNX_SIGN_DSTU_AGREEMENT picks the
            // agreement material. Either may be absent in the key, which gives FNX_NOT_PRESENT.
            const auto& material = which == FNX_SIGN_DSTU ? (*k).signing : (*k).agreement;
            if (!material) {
                return FNX_NOT_PRESENT;
            }
            signDstu(r, *material);
            return FNX_OK;
        }
        case FNX_SIGN_RSA:
            if (!(*k).rsa) {
                return FNX_NOT_PRESENT;
            }
            signRsaKey(r, *(*k).rsa);
            return FNX_OK;
        default:
            return FNX_E_ARGUMENT;
        }
    });
}

int32_t VerifySignature(FnxRequest* p, FnxCertificate* cert)
{
    return guard([&] {
        const CertificationRequest& r = model(p);
        if (!r.isSigned()) {
            return FNX_E_STATE;
        }
        // With no certificate, the request's signature is checked against the request's own public
        // key; otherwise verifyModel checks it against the given certificate.
        if (cert == nullptr) {
            return verifyWithKey(
                r.toBeSigned(), r.signatureAlgorithm(), r.signatureValue(), r.publicKeyAlgorithm(), r.publicKeyBits());
        }
        return verifyModel(r, cert);
    });
}

int32_t MatchesKey(FnxRequest* p, FnxPrivateKey* key, int32_t which, const uint8_t keyId[32])
{
    return guard([&] {
        need(keyId);
        const CertificationRequest& r = model(p);
        const KeyHolder k(key);
        if (which == FNX_SIGN_RSA) {
            if (!(*k).rsa) {
                return FNX_NOT_PRESENT;
            }
            // A reference, not a copy: the private parts are never duplicated here.
            const RsaKeyMaterial& m = *(*k).rsa;
            // Both the key id and the public modulus and exponent must match before rsaCheckKey
            // tests the private key. Comparing magnitudes ignores leading zero octets, so 00 C3
            // equals C3.
            const RsaPublicKey pub = rsaPublicKeyOf(r.publicKeyAlgorithm(), r.publicKeyBits());
            const bool sameId = std::memcmp(m.keyId.data(), keyId, m.keyId.size()) == 0;
            const bool samePublic = der::magnitude(pub.modulus) == der::magnitude(m.modulus)
                                    && der::magnitude(pub.exponent) == der::magnitude(m.publicExponent);
            return sameId && samePublic ? crypto::rsaCheckKey(m) : FNX_E_SIGNATURE;
        }
        if (which != FNX_SIGN_DSTU && which != FNX_SIGN_DSTU_AGREEMENT) {
            return FNX_E_ARGUMENT;
        }
        const auto& material = which == FNX_SIGN_DSTU ? (*k).signing : (*k).agreement;
        if (!material) {
            return FNX_NOT_PRESENT;
        }
        // The key id is compared over all 32 bytes first, and a mismatch answers FNX_E_SIGNATURE
        // without any key arithmetic.
        if (std::memcmp(material->keyId.data(), keyId, 32) != 0) {
            return FNX_E_SIGNATURE;
        }
        // The request's public key against the key's private value and parameters.
        DstuKeyMaterial m = *material;
        // The copy takes the request's public key, decoded with the parameters carried in the
        // request's key algorithm. dstuCheckKeyPair then tests that key against the private value,
        // with the flag saying whether the agreement material is meant.
        m.publicKey = dstuParametersOf(r.publicKeyAlgorithm()).publicKey(r.publicKeyBits());
        const int32_t rc = crypto::dstuCheckKeyPair(m, which == FNX_SIGN_DSTU_AGREEMENT);
        // The copy holds the private value, so it is wiped once the check has returned.
        if (!m.privateKey.empty()) {
            wipe(m.privateKey.data(), m.privateKey.size());
        }
        return rc;
    });
}

int32_t GetExtKeyUsage(FnxRequest* p, int32_t index, char* oid, int32_t size)
{
    return guard([&] {
        const auto list = model(p).extKeyUsages();
        // An absent extension, a negative index and an index past the end all give
        // FNX_NOT_PRESENT.
        if (!list || index < 0 || static_cast<size_t>(index) >= list->size()) {
            return FNX_NOT_PRESENT;
        }
        return copyText((*list)[static_cast<size_t>(index)], oid, size);
    });
}

int32_t GetAltName(FnxRequest* p, int32_t index, int32_t* kind, uint16_t* text, int32_t* length)
{
    return guard([&] {
        need(kind);
        const auto names = model(p).subjectAltNames();
        if (!names || index < 0 || static_cast<size_t>(index) >= names->size()) {
            return FNX_NOT_PRESENT;
        }
        const AltName& n = (*names)[static_cast<size_t>(index)];
        *kind = n.kind;
        return copyWide(n.text, text, length);
    });
}

int32_t SetRequestType(FnxRequest* p, int32_t kind)
{
    return guard([&] {
        // kind is appended as decimal text to oids::kRequestTypeArc, so kind 3 gives that arc
        // followed by 3, stored as a non-critical OBJECT IDENTIFIER extension.
        if (kind < 1 || kind > 7) {
            return FNX_E_ARGUMENT;
        }
        const std::string oid = std::string(oids::kRequestTypeArc) + std::to_string(kind);
        building(p).setExtension({oids::kRequestType, false, der::oid(oid)});
        return FNX_OK;
    });
}

int32_t GetDirectoryAttribute(FnxRequest* p, int32_t which, uint16_t* text, int32_t* length)
{
    return guard(
        [&] { return putDirectoryAttribute([&] { return model(p).directoryAttributes(); }, which, text, length); });
}

int32_t GetCRLPoint(FnxRequest* p, int32_t kind, int32_t index, uint16_t* url, int32_t* length)
{
    return guard([&] {
        // Only kinds 0 and 1 exist; each selects one list of points from crlPoints.
        if (kind != 0 && kind != 1) {
            return FNX_E_ARGUMENT;
        }
        const auto points = model(p).crlPoints(kind);
        if (!points || index < 0 || static_cast<size_t>(index) >= points->size()) {
            return FNX_NOT_PRESENT;
        }
        return copyWide((*points)[static_cast<size_t>(index)], url, length);
    });
}

int32_t GetValidity(FnxRequest* p, SYSTEMTIME* notBefore, SYSTEMTIME* notAfter)
{
    return guard([&] {
        need(notBefore);
        need(notAfter);
        const auto v = model(p).validity();
        if (!v) {
            return FNX_NOT_PRESENT;
        }
        // wholeSeconds keeps its default here, so the milliseconds of both bounds reach the
        // records.
        timeToRecord(v->first, notBefore);
        timeToRecord(v->second, notAfter);
        return FNX_OK;
    });
}

int32_t GetPrivateKeyUsagePeriod(FnxRequest* p, SYSTEMTIME* start, SYSTEMTIME* end)
{
    return guard([&] {
        need(start);
        need(end);
        const auto period = model(p).privateKeyUsagePeriod();
        // A period with only one bound counts as absent; both records are filled only when start
        // and end exist.
        if (!period || !period->start || !period->end) {
            return FNX_NOT_PRESENT;
        }
        timeToRecord(*period->start, start);
        timeToRecord(*period->end, end);
        return FNX_OK;
    });
}

int32_t GetRequestType(FnxRequest* p, char* oid, int32_t size)
{
    return guard([&] {
        const auto type = model(p).requestType();
        if (!type) {
            return FNX_NOT_PRESENT;
        }
        return copyText(*type, oid, size);
    });
}

int32_t GetSigner(FnxRequest* p, uint16_t* issuer, int32_t* length, uint8_t serial[20])
{
    return guard([&] {
        need(serial);
        const auto& signer = model(p).signer();
        if (!signer) {
            return FNX_NOT_PRESENT;
        }
        // The issuer is copied first. If that copy fails, the serial buffer is left untouched.
        const int32_t rc = copyWide(nameText(signer->issuer), issuer, length);
        if (rc != FNX_OK) {
            return rc;
        }
        // The serial is right-aligned into 20 bytes. A serial of more than 20 significant bytes
        // fails here, after the issuer text was already written.
        putSerial(signer->serial, serial);
        return FNX_OK;
    });
}

int32_t SetSigner(FnxRequest* p, FnxCertificate* signer)
{
    return guard([&] {
        if (signer == nullptr) {
            // A null certificate removes the signer from the request.
            building(p).setSigner(std::nullopt);
            return FNX_OK;
        }
        const X509Certificate& c = certModel(signer);
        // Only the issuer's encoded name and the serial are kept, not the certificate.
        building(p).setSigner(IssuerAndSerial{c.issuer().encoded(), c.serial()});
        return FNX_OK;
    });
}

int32_t GetExtension(FnxRequest* p, const char* oid, int32_t* critical, DataBlob* value)
{
    return guard([&] {
        need(oid);
        const Extension* ext = model(p).findExtension(oid);
        if (!ext) {
            return FNX_NOT_PRESENT;
        }
        // critical and value are both optional, so a caller may ask only whether the extension
        // exists.
        if (critical) {
            *critical = ext->critical ? 1 : 0;
        }
        return value ? copyToBlock(ext->value, value) : FNX_OK;
    });
}

int32_t SetExtension(FnxRequest* p, const char* oid, int32_t critical, const DataBlob* value)
{
    return guard([&] {
        need(oid);
        der::encodeOidContent(oid); // refuses a malformed identifier
        if (value == nullptr) {
            // A null value removes any extension with this OID instead of setting one.
            building(p).removeExtension(oid);
            return FNX_OK;
        }
        const ByteView v = blobView(value);
        der::parseSingle(v, der::Mode::Der); // the value is one DER element
        // The value bytes are stored as given, and any nonzero critical becomes true.
        building(p).setExtension({oid, critical != 0, Bytes(v.begin(), v.end())});
        return FNX_OK;
    });
}

// KeyUsage ::= BIT STRING, named bits without trailing zero bits (DER).
int32_t SetKeyUsage(FnxRequest* p, int32_t usage, int32_t critical)
{
    return guard([&] {
        // Only the nine lowest bits are accepted, and at least one must be set.
        if (usage <= 0 || usage > 0x1FF) {
            return FNX_E_ARGUMENT;
        }
        Bytes bits;
        int highest = 0;
        // Finds the highest set bit so that no trailing zero bits are encoded.
        for (int i = 0; i < 9; ++i) {
            if (usage & (1 << i)) {
                highest = i;
            }
        }
        bits.assign(static_cast<size_t>(highest / 8 + 1), 0);
        for (int i = 0; i <= highest; ++i) {
            if (usage & (1 << i)) {
                // Bit i of usage becomes BIT STRING bit i, counted from the top of each byte. For
                // example, 0x05 gives one byte A0 with 5 unused bits, and 0x100 gives 00 80 with 7
                // unused bits.
                bits[static_cast<size_t>(i / 8)] |= static_cast<uint8_t>(0x80 >> (i % 8));
            }
        }
        const int unused = 7 - highest % 8;
        building(p).setExtension({oids::kKeyUsage, critical != 0, der::bitString(bits, unused)});
        return FNX_OK;
    });
}

// ExtKeyUsageSyntax ::= SEQUENCE SIZE (1..MAX) OF KeyPurposeId
int32_t SetExtKeyUsages(FnxRequest* p, const char* list)
{
    return guard([&] {
        need(list);
        std::vector<Bytes> ids;
        // list is a run of zero-terminated OIDs ended by an empty string, as in "a\0b\0\0".
        // der::oid fails on a malformed entry before anything changes.
        for (const char* oid = list; *oid != 0; oid += std::strlen(oid) + 1) {
            ids.push_back(der::oid(oid));
        }
        CertificationRequest& r = building(p);
        // An empty list, whose first byte is zero, removes the extension, since the syntax needs
        // at least one purpose.
        if (ids.empty()) {
            r.removeExtension(oids::kExtKeyUsage);
            return FNX_OK;
        }
        r.setExtension({oids::kExtKeyUsage, false, der::encode(der::Universal, true, der::Sequence, der::concat(ids))});
        return FNX_OK;
    });
}

int32_t ClearExtensions(FnxRequest* p)
{
    return guard([&] {
        CertificationRequest& r = building(p);
        // The request-type extension is copied out before the clear, because the pointer into the
        // request would not survive clearExtensions. It is then put back.
        const Extension* type = r.findExtension(oids::kRequestType);
        const std::optional<Extension> kept = type ? std::optional<Extension>(*type) : std::nullopt;
        r.clearExtensions();
        if (kept) {
            r.setExtension(*kept);
        }
        return FNX_OK;
    });
}

// SubjectInfoAccessSyntax ::= SEQUENCE SIZE (1..MAX) OF AccessDescription
// AccessDescription ::= SEQUENCE { accessMethod OBJECT IDENTIFIER, accessLocation GeneralName }
int32_t
SetSubjectAccess(FnxRequest* p, const char* method1, const uint16_t* url1, const char* method2, const uint16_t* url2)
{
    return guard([&] {
        std::vector<Bytes> entries;
        const auto add = [&](const char* method, const uint16_t* url) {
            // A pair with a null method, a null URL or an empty URL is skipped. If both pairs are
            // skipped, the extension is removed below.
            if (method == nullptr || url == nullptr || url[0] == 0) {
                return;
            }
            const std::string text = der::toUtf8(wideArg(url));
            // The location is a GeneralName uniformResourceIdentifier, a primitive context tag 6
            // holding the URL as UTF-8.
            const Bytes location = der::encode(
                der::Context, false, 6, ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
            entries.push_back(der::sequence({der::oid(method), location}));
        };
        add(method1, url1);
        add(method2, url2);
        CertificationRequest& r = building(p);
        if (entries.empty()) {
            r.removeExtension(oids::kSubjectInfoAccess);
            return FNX_OK;
        }
        r.setExtension(
            {oids::kSubjectInfoAccess, false, der::encode(der::Universal, true, der::Sequence, der::concat(entries))});
        return FNX_OK;
    });
}

} // namespace requestslots

namespace {

FNX_DEFINE_OPS(RequestObject, FNX_REQUEST_OPS, requestslots);

} // namespace

FnxRequest* newRequestObject()
{
    // The caller owns the new object.
    return new RequestObject();
}

const CertificationRequest& requestModel(FnxRequest* p)
{
    // Callers such as issuing get the same FNX_E_STATE check as the getters here.
    return requestslots::model(p);
}

} // namespace fennix
