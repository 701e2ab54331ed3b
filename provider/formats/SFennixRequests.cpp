// Certificate requests: building, decoding, verifying, reading and comparing them with certificates and keys.
#include "SFennix.h"
#include "SFennixCmsSupport.h"
#include "SFennixOperations.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace nostrel::sfennix {

namespace {

// The request types of the arc 1.3.6.1.4.1.19398.1.1.9 and the subject types they stand for (subtype 0: none).
struct RequestKind
{
    // Dotted identifier matched by exact string comparison against the text GetRequestType writes.
    const char* oid;
    int32_t type;
    // Meaningful only for type 2; GetRequestKind copies it out for no other type.
    int32_t subtype;
};

// The lookup is a linear search for the first exact match, so the table order does not matter: the
// .7 entry, listed before .5, maps to type 2 subtype 4 as it would anywhere in the table.
constexpr RequestKind kRequestKinds[] = {
    {"1.3.6.1.4.1.19398.1.1.9.1", 1, 0},
    {"1.3.6.1.4.1.19398.1.1.9.2", 2, 1},
    {"1.3.6.1.4.1.19398.1.1.9.3", 2, 2},
    {"1.3.6.1.4.1.19398.1.1.9.4", 2, 3},
    {"1.3.6.1.4.1.19398.1.1.9.7", 2, 4},
    {"1.3.6.1.4.1.19398.1.1.9.5", 3, 0},
    {"1.3.6.1.4.1.19398.1.1.9.6", 4, 0},
};

// The extended key usages a request lists at most.
constexpr int32_t kMaxRequestUsages = 32;

// Forwards to modelObject; every caller here discards the returned pointer and calls it only for
// its effect on the request.
FnxRequest* request(FnxRequest* r)
{
    return modelObject(r);
}

// Null outputs are allowed, so callers can pass optional buffers straight through.
void clear(char* out)
{
    if (out) {
        out[0] = 0;
    }
}

// A UTF-16 value the request's getter writes; the model's result.
template <typename Getter> int32_t readRequestWide(Getter getter, std::u16string& out)
{
    // The buffer holds FNX_NAME_TEXT_UNITS units; length goes in as that capacity and comes back
    // as the count the getter wrote.
    std::vector<uint16_t> text(FNX_NAME_TEXT_UNITS);
    int32_t length = FNX_NAME_TEXT_UNITS;
    const int32_t rc = getter(text.data(), &length);
    // out is assigned only on FNX_OK, so on FNX_NOT_PRESENT or any error the caller's string keeps
    // its previous value and the code is returned for the caller to sort out.
    if (rc == FNX_OK) {
        out.assign(text.begin(), text.begin() + length);
    }
    return rc;
}

// Any result other than FNX_OK calls fail(), so each caller runs inside a guard lambda where that
// ends the operation; the type comes back unchecked for callers to compare with FNX_KEY_DSTU4145
// or FNX_KEY_RSA.
int32_t publicKeyType(FnxRequest* r)
{
    int32_t type = 0;
    if (r->ops->GetPublicKeyType(r, &type) != FNX_OK) {
        fail();
    }
    return type;
}

// Entry `index` of a CRL-address kind into out; absent: empty. Other failures end the operation.
void crlPointInto(SFennix& f, FnxRequest* r, int32_t kind, int32_t index, char* out)
{
    std::u16string url;
    const int32_t rc = readRequestWide(
        [&](uint16_t* text, int32_t* length) { return r->ops->GetCRLPoint(r, kind, index, text, length); }, url);
    if (rc == FNX_NOT_PRESENT) {
        out[0] = 0;
        return;
    }
    if (rc != FNX_OK) {
        fail();
    }
    // The URL is written through putIdentity, bounded by SFNX_URL_SIZE.
    putIdentity(f, url, out, SFNX_URL_SIZE);
}

bool hasCrlKind(FnxRequest* r, int32_t kind)
{
    const int32_t rc = r->ops->GetExtension(r, kind == 0 ? "2.5.29.31" : "2.5.29.46", nullptr, nullptr);
    // Absence is a normal false answer; any other error fails the whole operation.
    if (rc != FNX_OK && rc != FNX_NOT_PRESENT) {
        fail();
    }
    return rc == FNX_OK;
}

} // namespace

// --- building -------------------------------------------------------------------------------------------------

int32_t MakeDSTUKeyRequest(SFennixObject* self,
                           const uint8_t* privateValue,
                           const uint8_t* publicKey,
                           const uint8_t* curve,
                           const uint8_t* parameters,
                           int32_t alternativeForm,
                           const uint8_t* alt1,
                           const uint8_t* alt2,
                           const uint8_t* sbox,
                           DataBlob* out)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        // alternativeForm swaps in alt1 and alt2 as the curve and parameter blocks; the other pair
        // is then ignored entirely, including its null check.
        const uint8_t* useCurve = alternativeForm ? alt1 : curve;
        const uint8_t* useParams = alternativeForm ? alt2 : parameters;
        if (privateValue == nullptr || publicKey == nullptr || useCurve == nullptr || useParams == nullptr
            || out == nullptr) {
            // Missing inputs return 0 rather than calling fail(), so callers get a plain failure
            // code.
            return 0;
        }
        // The field degree m and the order length in bits stand in the adapter's blocks.
        const int32_t m = static_cast<int32_t>(qax::loadLe32(useCurve + 80));
        const int32_t orderBits = static_cast<int32_t>(qax::loadLe32(useParams + 152));
        // The bound keeps the key within FNX_DSTU_PUBLIC_KEY_SIZE bytes: with m = 257 the key
        // takes (257 + 7) / 8 = 33 bytes, and the identifier below is computed over exactly that
        // many. orderBits below 2 is refused because orderBits - 1 is what SignDSTU receives.
        if (m < 1 || m > 8 * FNX_DSTU_PUBLIC_KEY_SIZE || orderBits < 2) {
            return 0;
        }
        // The identifier is computed before any object is created, so a missing model or a
        // rejected key stops here with 0.
        FnxInterface* model = f.fennix();
        uint8_t keyId[FNX_KEY_ID_SIZE];
        if (model == nullptr
            || model->ops->MakeDSTUKeyIdentifier(model, publicKey, (m + 7) / 8, sbox, keyId) != FNX_OK) {
            return 0;
        }
        Ref<FnxRequest> req(create<FnxRequest>(f, FNX_CLASS_REQUEST, FNX_IID_REQUEST));
        Ref<FnxKeyId> id(create<FnxKeyId>(f, FNX_CLASS_KEY_ID, FNX_IID_KEY_ID));
        Ref<FnxParameters> params(create<FnxParameters>(f, FNX_CLASS_KEY_PARAMETERS, FNX_IID_KEY_PARAMETERS));
        // Steps run in this order and stop at the first failure: key identifier, parameters and
        // public key go onto the request before SignDSTU, and Encode runs only after signing
        // succeeds.
        if (id->ops->SetValue(id.get(), keyId, FNX_KEY_ID_SIZE) != FNX_OK
            || req->ops->SetKeyIdObject(req.get(), id.get()) != FNX_OK
            || params->ops->SetValues(params.get(), useCurve, useParams, sbox) != FNX_OK
            || req->ops->SetDSTUPublicKey(req.get(), publicKey, m, params.get()) != FNX_OK
            || req->ops->SignDSTU(req.get(), privateValue, orderBits - 1, params.get()) != FNX_OK) {
            return 0;
        }
        // 1 only if Encode succeeds; any earlier failure returns 0 without calling it.
        return req->ops->Encode(req.get(), out) == FNX_OK ? 1 : 0;
    });
}

// keyBits is taken as a pointer but only its value is read, for both the public key and the
// signature.
int32_t MakeRSAKeyRequest(
    SFennixObject* self, const CSPIRSAPrivateKey* rsaPrivate, const uint8_t* rsaPublic, int32_t* keyBits, DataBlob* out)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        if (rsaPrivate == nullptr || rsaPublic == nullptr || keyBits == nullptr || out == nullptr) {
            return 0;
        }
        FnxInterface* model = f.fennix();
        // RSA identifiers here are 20 bytes rather than FNX_KEY_ID_SIZE; sizeof keyId keeps
        // SetValue in step with that.
        uint8_t keyId[20];
        if (model == nullptr || model->ops->MakeRSAKeyIdentifier(model, rsaPublic, keyId) != FNX_OK) {
            return 0;
        }
        Ref<FnxRequest> req(create<FnxRequest>(f, FNX_CLASS_REQUEST, FNX_IID_REQUEST));
        Ref<FnxKeyId> id(create<FnxKeyId>(f, FNX_CLASS_KEY_ID, FNX_IID_KEY_ID));
        if (id->ops->SetValue(id.get(), keyId, sizeof keyId) != FNX_OK
            || req->ops->SetKeyIdObject(req.get(), id.get()) != FNX_OK
            || req->ops->SetRSAPublicKey(req.get(), rsaPublic, *keyBits) != FNX_OK
            || req->ops->SignRSA(req.get(), rsaPrivate, *keyBits) != FNX_OK) {
            return 0;
        }
        return req->ops->Encode(req.get(), out) == FNX_OK ? 1 : 0;
    });
}

namespace {

// The value of an extension-value object set on the request under its identifier.
void setValue(SFennix& f, FnxRequest* req, const char* oid, bool critical, FnxExtensionValue* value)
{
    // Takes the object a Make* helper produced into a Ref; a null result fails the operation.
    Ref<FnxExtensionValue> held(value);
    if (!held) {
        fail();
    }
    // The value object is encoded into a Block, and that encoding is what the request stores, with
    // critical passed as 1 or 0.
    Block encoded(f);
    check(held->ops->Encode(held.get(), &encoded));
    check(req->ops->SetExtension(req, oid, critical ? 1 : 0, &encoded));
}

std::vector<uint16_t> wideText(SFennix& f, const char* text)
{
    // toWide converts through f; copying to uint16_t and appending 0 gives the null-terminated
    // UTF-16 text the request setters take without a length.
    const std::u16string wide = toWide(f, text);
    std::vector<uint16_t> out(wide.begin(), wide.end());
    out.push_back(0);
    return out;
}

// What both request builders share (see MakeCertificateRequest): the request with its key identifier and
// subject, its extensions in order, signed and encoded.
struct RequestPlan
{
    // Signing key; buildRequest checks it first and hands it to SignWithKey last.
    FnxPrivateKey* key = nullptr;
    // When set, this encoded request is decoded and rebuilt, and requestKind is not used.
    const DataBlob* request = nullptr;
    int32_t requestKind = 0;
    const char* subject = nullptr;
    // Up to five alternative-name texts in MakeAltNames argument order; any non-null one adds that
    // extension.
    const char* names[5] = {};
    // Defaults kept by MakeCertificateRequestEx, which never sets them: subject type 4, subtype 0,
    // ca 0 and path length 0.
    int32_t subjectType = 4;
    int32_t subjectSubtype = 0;
    const char* extKeyUsages = nullptr;
    const char* caRepository = nullptr;
    const char* timeStamping = nullptr;
    // Directory-attribute texts in MakeSubjectDirectoryAttributes order; MakeCertificateRequest
    // fills only the first.
    const char* codes[7] = {};
    int32_t national = 0;
    int32_t ca = 0;
    int32_t pathLength = 0;
    // signatureUse and agreementUse decide both the key-usage flags and the signing mode in
    // buildRequest.
    int32_t signatureUse = 0;
    int32_t agreementUse = 0;
};

int32_t buildRequest(SFennixObject* self, const RequestPlan& plan, DataBlob* out)
{
    SFennix& f = SFennix::from(self);
    // Called only for its effect on the key; the returned pointer is discarded.
    modelObject(plan.key);
    if (plan.subject == nullptr || out == nullptr) {
        return 0;
    }
    // The subject text is converted before any request object exists.
    const std::vector<uint16_t> subject = wideText(f, plan.subject);
    Ref<FnxRequest> req(create<FnxRequest>(f, FNX_CLASS_REQUEST, FNX_IID_REQUEST));
    if (plan.request != nullptr) {
        // A decoded request keeps what it already held, including its public key; a new one gets
        // only its request type.
        check(req->ops->Decode(req.get(), plan.request));
    } else {
        check(req->ops->SetRequestType(req.get(), plan.requestKind));
    }
    // Only DSTU 4145 and RSA keys go on, and only when GetRequestKeyIdentifier can supply an
    // identifier, stored or computed from the key; otherwise the call returns 0.
    const int32_t keyKind = publicKeyType(req.get());
    uint8_t keyId[FNX_KEY_ID_SIZE];
    if ((keyKind != FNX_KEY_DSTU4145 && keyKind != FNX_KEY_RSA) || !GetRequestKeyIdentifier(self, req.get(), keyId)) {
        return 0;
    }
    // Existing extensions are cleared so the ones added below are the only ones, in the order they
    // are added.
    check(req->ops->ClearExtensions(req.get()));
    Ref<FnxKeyId> id(create<FnxKeyId>(f, FNX_CLASS_KEY_ID, FNX_IID_KEY_ID));
    // The identifier is written back at 20 bytes for RSA and FNX_KEY_ID_SIZE otherwise, matching
    // what GetRequestKeyIdentifier produced.
    check(id->ops->SetValue(id.get(), keyId, keyKind == FNX_KEY_RSA ? 20 : FNX_KEY_ID_SIZE));
    check(req->ops->SetKeyIdObject(req.get(), id.get()));
    check(req->ops->SetSubject(req.get(), subject.data()));

    // Example: signatureUse 0 and agreementUse 1 make agreementOnly true, so
    // KeyUsageForSubjectType gets (0, 1) and a DSTU key signs with FNX_SIGN_DSTU_AGREEMENT; with
    // both set it gets (1, 0) and FNX_SIGN_DSTU; with neither set it gets (0, 0).
    const bool agreementOnly = plan.agreementUse && !plan.signatureUse;
    int32_t usage = 0;
    if (!KeyUsageForSubjectType(self,
                                plan.subjectType,
                                plan.subjectSubtype,
                                keyKind,
                                plan.signatureUse && plan.agreementUse ? 1 : 0,
                                agreementOnly ? 1 : 0,
                                &usage)) {
        return 0;
    }
    // Key usage is set on every request that gets this far, with the flag 1.
    check(req->ops->SetKeyUsage(req.get(), usage, 1));
    if (plan.extKeyUsages != nullptr) {
        check(req->ops->SetExtKeyUsages(req.get(), plan.extKeyUsages));
    }
    // One pointer is reused by each Make* helper; setValue takes each result into its own Ref
    // before the next helper overwrites the pointer.
    FnxExtensionValue* value = nullptr;
    // The national extensions go only on DSTU 4145 keys; national is ignored for RSA.
    const bool nationalKey = keyKind == FNX_KEY_DSTU4145 && plan.national;
    if (nationalKey) {
        if (!MakePolicyExtension(self, 1, &value)) {
            return 0;
        }
        // Added as critical, and the first of the extensions built here.
        setValue(f, req.get(), "2.5.29.32", true, value);
    }
    if (plan.names[0] || plan.names[1] || plan.names[2] || plan.names[3] || plan.names[4]) {
        if (!MakeAltNames(self, plan.names[0], plan.names[1], plan.names[2], plan.names[3], plan.names[4], &value)) {
            return 0;
        }
        setValue(f, req.get(), "2.5.29.17", false, value);
    }
    // Added to every request that gets this far, as critical, even when ca and pathLength are both
    // 0.
    if (!MakeUsageObject(self, plan.ca, plan.pathLength, &value)) {
        return 0;
    }
    setValue(f, req.get(), "2.5.29.19", true, value);
    const auto& c = plan.codes;
    // Any non-null code adds the extension; the helper receives all seven, null ones included.
    if (c[0] || c[1] || c[2] || c[3] || c[4] || c[5] || c[6]) {
        if (!MakeSubjectDirectoryAttributes(self, c[0], c[1], c[2], c[3], c[4], c[5], c[6], &value)) {
            return 0;
        }
        setValue(f, req.get(), "2.5.29.9", false, value);
    }
    if (nationalKey) {
        if (!MakeTextAttributeObject(self, 1, 0, 0, nullptr, &value)) {
            return 0;
        }
        setValue(f, req.get(), "1.3.6.1.5.5.7.1.3", false, value);
    }
    if (plan.caRepository || plan.timeStamping) {
        // A missing one of the pair is sent as empty text, since SetSubjectAccess takes both at
        // once.
        const std::vector<uint16_t> repository = wideText(f, plan.caRepository ? plan.caRepository : "");
        const std::vector<uint16_t> stamping = wideText(f, plan.timeStamping ? plan.timeStamping : "");
        check(req->ops->SetSubjectAccess(
            req.get(), "1.3.6.1.5.5.7.48.5", repository.data(), "1.3.6.1.5.5.7.48.3", stamping.data()));
    }
    // RSA keys always sign with FNX_SIGN_RSA whatever the usage flags; for DSTU 4145 only the
    // agreement-only case picks the agreement mode.
    const int32_t which = keyKind == FNX_KEY_RSA ? FNX_SIGN_RSA
                          : agreementOnly        ? FNX_SIGN_DSTU_AGREEMENT
                                                 : FNX_SIGN_DSTU;
    // Signing follows every field and extension, and Encode follows signing, so the encoded output
    // carries the finished request.
    check(req->ops->SignWithKey(req.get(), plan.key, which));
    return req->ops->Encode(req.get(), out) == FNX_OK ? 1 : 0;
}

} // namespace

int32_t MakeCertificateRequest(SFennixObject* self,
                               FnxPrivateKey* key,
                               const DataBlob* request,
                               int32_t requestKind,
                               const char* subject,
                               const char* address,
                               const char* phone,
                               const char* dnsName,
                               const char* email,
                               int32_t subjectType,
                               int32_t subjectSubtype,
                               const char* extKeyUsages,
                               const char* caRepository,
                               const char* timeStamping,
                               const char* directoryAttribute,
                               int32_t national,
                               int32_t pathLength,
                               int32_t signatureUse,
                               int32_t agreementUse,
                               DataBlob* out)
{
    return guard([&]() -> int32_t {
        RequestPlan plan;
        plan.key = key;
        plan.request = request;
        plan.requestKind = requestKind;
        plan.subject = subject;
        plan.names[0] = address;
        plan.names[1] = phone;
        plan.names[2] = dnsName;
        plan.names[3] = email;
        plan.subjectType = subjectType;
        plan.subjectSubtype = subjectSubtype;
        plan.extKeyUsages = extKeyUsages;
        plan.caRepository = caRepository;
        plan.timeStamping = timeStamping;
        // Only the first directory code is taken; the other six stay null.
        plan.codes[0] = directoryAttribute;
        plan.national = national;
        // Only subject type 1 sets ca, which reaches MakeUsageObject; every other type yields ca
        // 0.
        plan.ca = subjectType == 1 ? 1 : 0;
        plan.pathLength = pathLength;
        plan.signatureUse = signatureUse;
        plan.agreementUse = agreementUse;
        return buildRequest(self, plan, out);
    });
}

int32_t MakeCertificateRequestEx(SFennixObject* self,
                                 FnxPrivateKey* key,
                                 const DataBlob* request,
                                 const char* subject,
                                 const char* address,
                                 const char* phone,
                                 const char* dnsName,
                                 const char* email,
                                 const char* fifthName,
                                 const char* edrpou,
                                 const char* drfo,
                                 const char* code3,
                                 const char* code4,
                                 const char* text5,
                                 const char* text6,
                                 const char* text7,
                                 const char* extKeyUsages,
                                 int32_t national,
                                 int32_t signatureUse,
                                 int32_t agreementUse,
                                 DataBlob* out)
{
    return guard([&]() -> int32_t {
        // An existing request is required here, since no request kind is taken for building a new
        // one.
        if (request == nullptr) {
            return 0;
        }
        RequestPlan plan;
        plan.key = key;
        plan.request = request;
        plan.subject = subject;
        const char* names[5] = {address, phone, dnsName, email, fifthName};
        const char* codes[7] = {edrpou, drfo, code3, code4, text5, text6, text7};
        // Copied in argument order, so names[4] is fifthName and codes[0] to codes[6] run from
        // edrpou to text7.
        std::copy(std::begin(names), std::end(names), plan.names);
        std::copy(std::begin(codes), std::end(codes), plan.codes);
        plan.extKeyUsages = extKeyUsages;
        plan.national = national;
        plan.signatureUse = signatureUse;
        plan.agreementUse = agreementUse;
        return buildRequest(self, plan, out);
    });
}

// --- decoding and verifying -----------------------------------------------------------------------------------

int32_t DecodeCertificateRequest(SFennixObject* self, const DataBlob* data, FnxRequest** out)
{
    // decodeNew creates a request object and decodes data into it through FnxRequestOps::Decode.
    return decodeNew(self, data, out, FNX_CLASS_REQUEST, FNX_IID_REQUEST, &FnxRequestOps::Decode);
}

int32_t VerifyRequestSignature(SFennixObject* self, FnxRequest* req)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        request(req);
        int32_t signatureType = 0;
        if (req->ops->GetSignatureType(req, &signatureType) != FNX_OK) {
            return 0;
        }
        const int32_t keyType = publicKeyType(req);
        // The signature's type must equal the public key type, and only DSTU 4145 and RSA are
        // verified; for example an RSA key with a DSTU signature returns 0 before VerifySignature
        // runs.
        if (keyType != signatureType || (keyType != FNX_KEY_DSTU4145 && keyType != FNX_KEY_RSA)) {
            return 0;
        }
        // No certificate is passed, unlike VerifyRequestWithCertificate, so the check uses what
        // the request itself holds.
        return req->ops->VerifySignature(req, nullptr) == FNX_OK ? 1 : 0;
    });
}

int32_t VerifyRequestWithCertificate(SFennixObject* self, FnxRequest* req, FnxCertificate* cert)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        request(req);
        certificate(cert);
        int32_t keyType = 0;
        // Only DSTU 4145 certificates are accepted; an RSA certificate returns 0 without
        // verifying.
        if (cert->ops->GetPublicKeyType(cert, &keyType) != FNX_OK || keyType != FNX_KEY_DSTU4145) {
            return 0;
        }
        return req->ops->VerifySignature(req, cert) == FNX_OK ? 1 : 0;
    });
}

// --- reading --------------------------------------------------------------------------------------------------

int32_t GetRequestKeyIdentifier(SFennixObject* self, FnxRequest* req, uint8_t* out)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        request(req);
        if (out == nullptr) {
            return 0;
        }
        Ref<FnxKeyId> id;
        // A stored identifier wins; only FNX_NOT_PRESENT falls through to computing one, and any
        // other error returns 0.
        const int32_t rc = req->ops->GetKeyIdObject(req, id.out());
        if (rc == FNX_OK) {
            return id->ops->GetValue(id.get(), out) == FNX_OK ? 1 : 0;
        }
        if (rc != FNX_NOT_PRESENT) {
            return 0;
        }
        // Without one it is computed from the public key, as certificates' identifiers are.
        FnxInterface* model = f.fennix();
        if (model == nullptr) {
            return 0;
        }
        switch (publicKeyType(req)) {
        case FNX_KEY_DSTU4145: {
            uint8_t key[FNX_DSTU_PUBLIC_KEY_SIZE];
            int32_t bits = 0;
            Ref<FnxParameters> params;
            uint8_t curve[FNX_DSTU_CURVE_SIZE];
            uint8_t sbox[FNX_SBOX_SIZE];
            // The parameters object must come back non-null; its curve block supplies m at offset
            // 80 and the S-box the identifier needs.
            if (req->ops->GetDSTUPublicKey(req, key, &bits, params.out()) != FNX_OK || !params
                || params->ops->GetValues(params.get(), curve, nullptr, sbox, nullptr) != FNX_OK) {
                return 0;
            }
            const int32_t m = static_cast<int32_t>(qax::loadLe32(curve + 80));
            // The same computation MakeDSTUKeyRequest uses, over (m + 7) / 8 key bytes.
            return model->ops->MakeDSTUKeyIdentifier(model, key, (m + 7) / 8, sbox, out) == FNX_OK ? 1 : 0;
        }
        case FNX_KEY_RSA: {
            std::vector<uint8_t> key(FNX_RSA_PUBLIC_KEY_SIZE);
            // Null is passed for the bit count; only the key bytes feed the identifier.
            if (req->ops->GetRSAPublicKey(req, key.data(), nullptr) != FNX_OK) {
                return 0;
            }
            return model->ops->MakeRSAKeyIdentifier(model, key.data(), out) == FNX_OK ? 1 : 0;
        }
        default:
            // Other key types get no identifier and return 0.
            return 0;
        }
    });
}

int32_t GetRequestDSTUPublicKey(SFennixObject* self, FnxRequest* req, uint8_t* key, int32_t* bits)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        request(req);
        // The parameters slot is filled only because GetDSTUPublicKey takes one; the object is
        // dropped on return.
        Ref<FnxParameters> params;
        return req->ops->GetDSTUPublicKey(req, key, bits, params.out()) == FNX_OK ? 1 : 0;
    });
}

int32_t GetRequestRSAPublicKey(SFennixObject* self, FnxRequest* req, uint8_t* key, int32_t* bits)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        request(req);
        return req->ops->GetRSAPublicKey(req, key, bits) == FNX_OK ? 1 : 0;
    });
}

int32_t GetRequestKind(SFennixObject* self, FnxRequest* req, int32_t* type, int32_t* subtype)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        request(req);
        char oid[SFNX_OID_SIZE];
        if (req->ops->GetRequestType(req, oid, sizeof oid) != FNX_OK) {
            return 0;
        }
        // The first exact match sets the outputs and ends the search.
        for (const RequestKind& k : kRequestKinds) {
            if (std::strcmp(k.oid, oid) != 0) {
                continue;
            }
            if (type) {
                *type = k.type;
            }
            if (subtype && k.type == 2) {
                *subtype = k.subtype;
            }
            break;
        }
        // Returns 1 whenever the type was read, even if no entry matched; type and subtype are
        // then left as the caller set them, and subtype is written only for type 2.
        return 1;
    });
}

int32_t GetCertificateRequestInfo(SFennixObject* self,
                                  FnxRequest* req,
                                  char* subject,
                                  char* address,
                                  char* phone,
                                  char* dns,
                                  char* email,
                                  char* crlPoint,
                                  char* deltaCrlPoint,
                                  char* edrpou,
                                  char* drfo,
                                  char* nbu,
                                  char* spfm,
                                  char* orgCode,
                                  char* unitCode,
                                  char* userCode,
                                  uint8_t* keyId,
                                  SYSTEMTIME* notBefore,
                                  SYSTEMTIME* notAfter,
                                  int32_t* hasValidity,
                                  SYSTEMTIME* keyStart,
                                  SYSTEMTIME* keyEnd,
                                  int32_t* hasKeyPeriod,
                                  char* ekuList,
                                  char* signerIssuer,
                                  uint8_t* signerSerial)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        request(req);
        // Every output is optional: a null pointer skips that part, and each part that is read and
        // fails returns 0.
        if (subject) {
            std::u16string name;
            if (readRequestWide([&](uint16_t* t, int32_t* l) { return req->ops->GetSubject(req, t, l); }, name)
                != FNX_OK) {
                return 0;
            }
            putIdentity(f, name, subject, SFNX_NAME_TEXT_SIZE);
        }
        // All four are cleared first, so kinds the request lacks come back empty.
        if (address || phone || dns || email) {
            clear(address);
            clear(phone);
            clear(dns);
            clear(email);
            // With several entries of one kind the last one stands.
            for (int32_t i = 0;; ++i) {
                std::u16string value;
                int32_t kind = 0;
                const int32_t rc = readRequestWide(
                    [&](uint16_t* t, int32_t* l) { return req->ops->GetAltName(req, i, &kind, t, l); }, value);
                if (rc == FNX_NOT_PRESENT) {
                    break;
                }
                if (rc != FNX_OK) {
                    return 0;
                }
                // putAltName routes each entry by its kind into one of the buffers; the fifth slot
                // is null here.
                putAltName(f, kind, value, {address, phone, dns, email, nullptr});
            }
        }
        if (crlPoint) {
            crlPointInto(f, req, 0, 0, crlPoint);
        }
        if (deltaCrlPoint) {
            if (hasCrlKind(req, 1)) {
                crlPointInto(f, req, 1, 0, deltaCrlPoint);
            } else {
                crlPointInto(f, req, 0, 1, deltaCrlPoint);
            }
        }
        // Order matches the index putDirectoryCodes passes as which; null buffers are passed
        // through as given.
        char* const codes[] = {edrpou, drfo, nbu, spfm, orgCode, unitCode, userCode};
        if (!putDirectoryCodes(f, codes, [&](int32_t which, std::u16string& value) {
                return readRequestWide(
                    [&](uint16_t* t, int32_t* l) { return req->ops->GetDirectoryAttribute(req, which, t, l); }, value);
            })) {
            return 0;
        }
        // Reuses the stored-or-computed path of GetRequestKeyIdentifier; failure returns 0.
        if (keyId && !GetRequestKeyIdentifier(self, req, keyId)) {
            return 0;
        }
        // Flags are reset first, so each is 1 only when both its date outputs were given and the
        // request holds the dates.
        if (hasValidity) {
            *hasValidity = 0;
        }
        if (notBefore && notAfter) {
            // Absence is not an error: the dates stay as given and the flag stays 0.
            const int32_t rc = req->ops->GetValidity(req, notBefore, notAfter);
            if (rc != FNX_OK && rc != FNX_NOT_PRESENT) {
                return 0;
            }
            if (rc == FNX_OK && hasValidity) {
                *hasValidity = 1;
            }
        }
        if (hasKeyPeriod) {
            *hasKeyPeriod = 0;
        }
        if (keyStart && keyEnd) {
            const int32_t rc = req->ops->GetPrivateKeyUsagePeriod(req, keyStart, keyEnd);
            if (rc != FNX_OK && rc != FNX_NOT_PRESENT) {
                return 0;
            }
            if (rc == FNX_OK && hasKeyPeriod) {
                *hasKeyPeriod = 1;
            }
        }
        if (ekuList) {
            std::string list;
            // At most kMaxRequestUsages entries are read; any beyond are ignored.
            for (int32_t i = 0; i < kMaxRequestUsages; ++i) {
                char oid[SFNX_OID_SIZE];
                const int32_t rc = req->ops->GetExtKeyUsage(req, i, oid, sizeof oid);
                if (rc == FNX_NOT_PRESENT) {
                    break;
                }
                if (rc != FNX_OK) {
                    return 0;
                }
                list.append(oid);
                list.push_back('\0');
            }
            // The extra 0 ends the list: two identifiers a and b give "a\0b\0\0", and no usages
            // give a single 0.
            list.push_back('\0');
            // The whole list, terminators included, must fit SFNX_REQUEST_EKU_LIST_SIZE or the
            // call returns 0 with ekuList untouched.
            if (list.size() > SFNX_REQUEST_EKU_LIST_SIZE) {
                return 0;
            }
            std::memcpy(ekuList, list.data(), list.size());
        }
        // Both outputs are needed; GetSigner writes the serial straight into signerSerial.
        if (signerIssuer && signerSerial) {
            std::u16string issuer;
            const int32_t rc = readRequestWide(
                [&](uint16_t* t, int32_t* l) { return req->ops->GetSigner(req, t, l, signerSerial); }, issuer);
            // With no signer the issuer comes back empty; the serial is left as GetSigner left it.
            if (rc == FNX_NOT_PRESENT) {
                signerIssuer[0] = 0;
            } else if (rc == FNX_OK) {
                putIdentity(f, issuer, signerIssuer, SFNX_NAME_TEXT_SIZE);
            } else {
                return 0;
            }
        }
        return 1;
    });
}

// --- comparing ------------------------------------------------------------------------------------------------

int32_t CertificateMatchesRequest(SFennixObject* self, FnxCertificate* cert, FnxRequest* req)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        certificate(cert);
        request(req);
        Ref<FnxKeyId> certId;
        Ref<FnxKeyId> reqId;
        uint8_t a[FNX_KEY_ID_SIZE];
        uint8_t b[FNX_KEY_ID_SIZE];
        // Stored key identifiers are compared first, byte for byte over FNX_KEY_ID_SIZE; a side
        // without a stored identifier fails, since nothing is computed from the key here.
        if (cert->ops->GetKeyIdObject(cert, certId.out()) != FNX_OK || !certId
            || certId->ops->GetValue(certId.get(), a) != FNX_OK || req->ops->GetKeyIdObject(req, reqId.out()) != FNX_OK
            || !reqId || reqId->ops->GetValue(reqId.get(), b) != FNX_OK || std::memcmp(a, b, sizeof a) != 0) {
            return 0;
        }
        int32_t certType = 0;
        // Key types must match; publicKeyType fails the operation if the request's type cannot be
        // read.
        if (cert->ops->GetPublicKeyType(cert, &certType) != FNX_OK || certType != publicKeyType(req)) {
            return 0;
        }
        if (certType == FNX_KEY_DSTU4145) {
            uint8_t ka[FNX_DSTU_PUBLIC_KEY_SIZE];
            uint8_t kb[FNX_DSTU_PUBLIC_KEY_SIZE];
            int32_t la = 0;
            int32_t lb = 0;
            // DSTU keys match only when both reads succeed, the reported sizes are equal and the
            // buffers are equal.
            return cert->ops->GetDSTUPublicKey(cert, ka, &la, nullptr) == FNX_OK
                           && req->ops->GetDSTUPublicKey(req, kb, &lb, nullptr) == FNX_OK && la == lb
                           && std::memcmp(ka, kb, sizeof ka) == 0
                       ? 1
                       : 0;
        }
        if (certType == FNX_KEY_RSA) {
            std::vector<uint8_t> ka(FNX_RSA_PUBLIC_KEY_SIZE);
            std::vector<uint8_t> kb(FNX_RSA_PUBLIC_KEY_SIZE);
            int32_t la = 0;
            int32_t lb = 0;
            // RSA keys match on equal reported lengths and equal whole buffers.
            return cert->ops->GetRSAPublicKey(cert, ka.data(), &la) == FNX_OK
                           && req->ops->GetRSAPublicKey(req, kb.data(), &lb) == FNX_OK && la == lb && ka == kb
                       ? 1
                       : 0;
        }
        // Other key types never match.
        return 0;
    });
}

int32_t RequestMatchesKey(SFennixObject* self, int32_t agreement, FnxRequest* req, FnxPrivateKey* key)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        request(req);
        modelObject(key);
        const int32_t type = publicKeyType(req);
        uint8_t keyId[FNX_KEY_ID_SIZE];
        // Same gate as buildRequest: a DSTU 4145 or RSA key with an identifier the request has or
        // can compute.
        if ((type != FNX_KEY_DSTU4145 && type != FNX_KEY_RSA) || !GetRequestKeyIdentifier(self, req, keyId)) {
            return 0;
        }
        int32_t first = 0;
        int32_t second = 0;
        // The DSTU branch below needs first == 1 and the RSA branch second == 2; any other pair
        // returns 0.
        if (key->ops->GetKeyKinds(key, &first, &second) != FNX_OK) {
            return 0;
        }
        if (type == FNX_KEY_DSTU4145) {
            if (first != 1) {
                return 0;
            }
            // agreement picks the agreement mode instead of plain DSTU signing for the comparison.
            const int32_t which = agreement ? FNX_SIGN_DSTU_AGREEMENT : FNX_SIGN_DSTU;
            return req->ops->MatchesKey(req, key, which, keyId) == FNX_OK ? 1 : 0;
        }
        // Reached only for RSA keys.
        if (second != 2) {
            return 0;
        }
        return req->ops->MatchesKey(req, key, FNX_SIGN_RSA, keyId) == FNX_OK ? 1 : 0;
    });
}

int32_t RequestMatchesCertificate(SFennixObject* self, FnxRequest* req, FnxCertificate* cert)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        request(req);
        certificate(cert);
        // Zero-initialised, so a text field a side never writes compares as empty.
        struct Texts
        {
            char subject[SFNX_NAME_TEXT_SIZE] = {};
            char address[SFNX_ADDRESS_SIZE] = {};
            char phone[SFNX_PHONE_SIZE] = {};
            char dns[SFNX_DNS_SIZE] = {};
            char email[SFNX_EMAIL_SIZE] = {};
            char codes[7][SFNX_CODE_SIZE] = {};
        };
        Texts r;
        Texts c;
        std::vector<char> usages(SFNX_REQUEST_EKU_LIST_SIZE);
        // Request and certificate are read into matching fields; CRL points, key identifier, dates
        // and signer are not fetched.
        if (!GetCertificateRequestInfo(self,
                                       req,
                                       r.subject,
                                       r.address,
                                       r.phone,
                                       r.dns,
                                       r.email,
                                       nullptr,
                                       nullptr,
                                       r.codes[0],
                                       r.codes[1],
                                       r.codes[2],
                                       r.codes[3],
                                       r.codes[4],
                                       r.codes[5],
                                       r.codes[6],
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       usages.data(),
                                       nullptr,
                                       nullptr)
            || !GetCertificateSubjectInfo(self,
                                          cert,
                                          c.subject,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          c.address,
                                          c.phone,
                                          c.dns,
                                          c.email,
                                          c.codes[0],
                                          c.codes[1],
                                          c.codes[2],
                                          c.codes[3],
                                          c.codes[4],
                                          c.codes[5],
                                          c.codes[6],
                                          nullptr)) {
            return 0;
        }
        // Exact comparison of the converted texts; any difference returns 0.
        if (std::strcmp(r.subject, c.subject) != 0 || std::strcmp(r.address, c.address) != 0
            || std::strcmp(r.phone, c.phone) != 0 || std::strcmp(r.dns, c.dns) != 0
            || std::strcmp(r.email, c.email) != 0) {
            return 0;
        }
        for (int i = 0; i < 7; ++i) {
            if (std::strcmp(r.codes[i], c.codes[i]) != 0) {
                return 0;
            }
        }
        // Every usage the request asks for must be among the certificate's.
        for (const char* oid = usages.data(); *oid != 0; oid += std::strlen(oid) + 1) {
            bool found = false;
            char have[SFNX_OID_SIZE];
            // Scans the certificate's usages by index until one matches or
            // GetCertificateExtKeyUsage returns 0.
            for (int32_t i = 0; !found && GetCertificateExtKeyUsage(self, cert, i, have); ++i) {
                found = std::strcmp(have, oid) == 0;
            }
            if (!found) {
                return 0;
            }
        }
        return 1;
    });
}

} // namespace nostrel::sfennix
