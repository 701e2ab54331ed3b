/*
 * Finds certificates in the process's certificate store, hands them out with their status
 * resolved, and checks the revocation lists of a store folder. Each lookup checks that both stores
 * were started and that they are open, asks the store for a node, takes the node's certificate and
 * passes it through ResolveCertificate. The caller's output is written only on success; on failure
 * the taken certificate is released. The client searches add one step: when the signing
 * certificate's role needs key agreement and it is not dual-use, the holder's key-agreement
 * certificate is found by subject and linked to it. CheckStoreCRLs reuses the key-identifier and
 * name lookups to find the signer of each list.
 */
#include "Lookups.h"

#include "CertStatus.h"
#include "Dialogs.h"
#include "Engine.h"

#include "nostrel/FSCertificates.h"

#include <array>
#include <vector>

namespace nostrel {

namespace {

// These are the provider error codes returned by this file. The key type and usage values below
// are what this file passes to the store searches as key type and key usage.
constexpr int32_t kOk = 0;
constexpr int32_t kNotStarted = 1;
constexpr int32_t kBadData = 33;
constexpr int32_t kStoreFailure = 49;
constexpr int32_t kNotFound = 51;
constexpr int32_t kBadCrl = 54;
constexpr int32_t kKeyDstu = 1;
constexpr int32_t kUsageClient = 97;
constexpr int32_t kUsageAgreement = 0x10;
constexpr int32_t kUsageCrlSign = 0x40;

SFennixObject* formats()
{
    return engine().formats;
}

FSCertificatesObject* certificates()
{
    return engine().certificateStore;
}

// Both store pointers must be set. A call made before the stores were started therefore returns 1
// before any store pointer is used.
bool started()
{
    return engine().certificateStore != nullptr && engine().crlStore != nullptr;
}

// Nulls the reference, so a second release on the same variable does nothing.
void release(FnxCertificate*& cert)
{
    if (cert != nullptr) {
        cert->ops->Release(cert);
        cert = nullptr;
    }
}

// Resolves a certificate taken from the store, which it consumes; the caller's output only on success.
int32_t resolveTaken(FnxCertificate* cert, FnxCertificate** out, const SYSTEMTIME* checkTime, void* owner)
{
    // cert is passed by address, so whatever it holds after the call is what gets released on
    // failure or handed out on success.
    const int32_t r = ResolveCertificate(nullptr, nullptr, 0, &cert, checkTime, owner);
    if (r != kOk) {
        release(cert);
        return r;
    }
    *out = cert;
    return kOk;
}

// Takes the certificate of a found node and resolves it; the caller's output only on success.
int32_t takeAndResolve(StoreHandle node, FnxCertificate** out, const SYSTEMTIME* checkTime, void* owner)
{
    FSCertificatesObject* store = certificates();
    FnxCertificate* cert = nullptr;
    // On a store failure nothing was taken, so nothing is released. On success resolveTaken takes
    // over the reference.
    if (store->ops->GetCertificate(store, node, &cert) != FSTORE_OK) {
        return kStoreFailure;
    }
    return resolveTaken(cert, out, checkTime, owner);
}

using CodeFinder = decltype(FSCertificatesOperations::FindByEDRPOUEx);

// Shared by the EDRPOU and DRFO lookups, which differ only in the store finder passed in.
// gatewayOnly reaches the finder as 1 or 0.
int32_t findByCode(CodeFinder find,
                   const char* code,
                   bool gatewayOnly,
                   int32_t keyType,
                   int32_t keyUsage,
                   FnxCertificate** out,
                   const SYSTEMTIME* checkTime)
{
    // started() also ensures that certificates() is not null. A null finder, which the public
    // wrappers pass when the store is missing, is therefore never called.
    if (!started()) {
        return kNotStarted;
    }
    if (!engine().storesOpen) {
        return kStoreFailure;
    }
    StoreHandle node = 0;
    // Any result other than FSTORE_OK, including a store error, is reported as not found (51).
    if (find(certificates(), code, gatewayOnly ? 1 : 0, keyType, keyUsage, &node, checkTime) != FSTORE_OK) {
        return kNotFound;
    }
    return takeAndResolve(node, out, checkTime, nullptr);
}

// The key-agreement certificate of the signing certificate's holder, valid at the time of the lookup (now when
// none is given): the newest with its subject, kept only when it also has its issuer. A code names an owner, not
// a holder: a person's or a stamp's certificate may carry the same code, and must not be handed out in its place.
int32_t findPartner(FnxCertificate* signing, FnxCertificate** out, const SYSTEMTIME* checkTime)
{
    // The signing certificate's facts give the subject to search for and are kept to compare the
    // partner against.
    CertificateFacts holder;
    if (!ReadCertificateFacts(signing, holder)) {
        return kBadData;
    }
    // The store search needs a time, so with none given it uses the current UTC time. The resolve
    // step below still receives the caller's checkTime, which may be null.
    const SYSTEMTIME at = checkTime != nullptr ? *checkTime : CurrentUtcTime();
    FSCertificatesObject* store = certificates();
    StoreHandle node = 0;
    if (store->ops->FindBySubjectOrKeyIdEx(store, holder.subject, nullptr, kKeyDstu, kUsageAgreement, &node, &at)
        != FSTORE_OK) {
        return kNotFound;
    }
    FnxCertificate* partner = nullptr;
    if (store->ops->GetCertificate(store, node, &partner) != FSTORE_OK) {
        return kStoreFailure;
    }
    CertificateFacts partnerFacts;
    // A partner whose facts cannot be read is treated like a different holder: it is released and
    // reported as 51, the same as no partner at all.
    if (!ReadCertificateFacts(partner, partnerFacts) || !IsSameHolder(holder, partnerFacts)) {
        release(partner);
        return kNotFound;
    }
    return resolveTaken(partner, out, checkTime, nullptr);
}

// Any failure after the signing certificate is found releases it, so out is written only with a
// certificate that is fully linked where a link is needed.
int32_t
findClient(CodeFinder find, const char* code, bool gatewayOnly, FnxCertificate** out, const SYSTEMTIME* checkTime)
{
    FnxCertificate* signing = nullptr;
    // The signing certificate is searched with the DSTU key type and the client usage, and its
    // error codes pass through unchanged.
    if (const int32_t r = findByCode(find, code, gatewayOnly, kKeyDstu, kUsageClient, &signing, checkTime); r != kOk) {
        return r;
    }
    SFennixObject* f = formats();
    int32_t type = 0;
    int32_t subtype = 0;
    int32_t usage = 0;
    int32_t dual = 0;
    // The facade reports success with 1. If any of the three calls fails, the result is 33.
    if (f->ops->GetCertificateSubjectType(f, signing, &type, &subtype) != 1
        || f->ops->KeyUsageForSubjectType(f, type, subtype, kKeyDstu, 1, 0, &usage) != 1
        || f->ops->IsDualUseCertificate(f, signing, &dual) != 1) {
        release(signing);
        return kBadData;
    }
    // Whether the owner's role uses key agreement at all: the usage of a key of the role serving both.
    // The partner is looked for by its holder and without the gateway usage: a key that only agrees keys is
    // issued without any extended key usage, so a gateway's key-agreement certificate never carries it.
    if (dual == 0 && (usage & kUsageAgreement) != 0) {
        FnxCertificate* agreement = nullptr;
        if (const int32_t r = findPartner(signing, &agreement, checkTime); r != kOk) {
            release(signing);
            return r;
        }
        // The local reference to the partner is dropped whether or not the link succeeded. On
        // failure the signing certificate is released too.
        const int32_t linked = signing->ops->SetKeyAgreementCertificate(signing, agreement);
        release(agreement);
        if (linked != FNX_OK) {
            release(signing);
            return kBadData;
        }
    }
    *out = signing;
    return kOk;
}

} // namespace

// Round-trips the name through the object model: text to UTF-16, into a name object, read back,
// then back to text. out must hold SFNX_NAME_TEXT_SIZE bytes, the size given to WideToText.
int32_t NormalizeNameText(const char* text, char* out)
{
    SFennixObject* f = formats();
    FnxInterface* model = f != nullptr ? f->ops->GetFennix(f) : nullptr;
    // A missing facade or model is reported as 33, the same as a null argument.
    if (model == nullptr || text == nullptr || out == nullptr) {
        return kBadData;
    }
    // Both UTF-16 buffers hold SFNX_NAME_TEXT_SIZE units, and each length in/out parameter starts
    // at its buffer's size.
    std::vector<uint16_t> wide(SFNX_NAME_TEXT_SIZE);
    int32_t length = static_cast<int32_t>(wide.size());
    if (model->ops->TextToWide(model, text, wide.data(), &length) != FNX_OK) {
        return kBadData;
    }
    void* object = nullptr;
    if (model->ops->CreateObject(model, FNX_CLASS_NAME, FNX_IID_NAME, &object) != FNX_OK || object == nullptr) {
        return kBadData;
    }
    auto* name = static_cast<FnxName*>(object);
    std::vector<uint16_t> normalised(SFNX_NAME_TEXT_SIZE);
    int32_t normalisedLength = static_cast<int32_t>(normalised.size());
    const bool read = name->ops->SetName(name, wide.data()) == FNX_OK
                      && name->ops->GetName(name, normalised.data(), &normalisedLength) == FNX_OK;
    // The name object is released before the result is tested, so it is freed on both the success
    // and failure paths.
    name->ops->Release(name);
    if (!read) {
        return kBadData;
    }
    int32_t size = SFNX_NAME_TEXT_SIZE;
    if (model->ops->WideToText(model, normalised.data(), out, &size) != FNX_OK) {
        // After a failed conversion, out reads as an empty string.
        out[0] = '\0';
        return kBadData;
    }
    return kOk;
}

namespace {

// The stored certificate of a name, before any check of it: 51 only when the store holds none.
int32_t
findNodeByName(const char* name, int32_t keyType, int32_t keyUsage, const SYSTEMTIME* checkTime, StoreHandle* node)
{
    if (!started()) {
        return kNotStarted;
    }
    if (!engine().storesOpen) {
        return kStoreFailure;
    }
    std::array<char, SFNX_NAME_TEXT_SIZE> normalised{};
    // A null name skips normalisation and reaches the store as null.
    if (name != nullptr && NormalizeNameText(name, normalised.data()) != kOk) {
        return kBadData;
    }
    FSCertificatesObject* store = certificates();
    // The lookup returns only the node; taking and resolving its certificate is left to the
    // caller.
    if (store->ops->FindBySubjectOrKeyIdEx(
            store, name != nullptr ? normalised.data() : nullptr, nullptr, keyType, keyUsage, node, checkTime)
        != FSTORE_OK) {
        return kNotFound;
    }
    return kOk;
}

} // namespace

int32_t FindCertificateByName(
    const char* name, int32_t keyType, int32_t keyUsage, FnxCertificate** out, const SYSTEMTIME* checkTime, void* owner)
{
    StoreHandle node = 0;
    const int32_t r = findNodeByName(name, keyType, keyUsage, checkTime, &node);
    // Lookup errors (1, 49, 33 or 51) return before any certificate is taken.
    return r != kOk ? r : takeAndResolve(node, out, checkTime, owner);
}

int32_t FindCertificateByIssuerSerial(const char* issuer,
                                      const uint8_t* serial,
                                      FnxCertificate** out,
                                      bool resolve,
                                      const SYSTEMTIME* checkTime,
                                      void* owner)
{
    if (!started()) {
        return kNotStarted;
    }
    if (!engine().storesOpen) {
        return kStoreFailure;
    }
    FSCertificatesObject* store = certificates();
    StoreHandle node = 0;
    if (store->ops->FindByIssuerAndSerial(store, issuer, serial, &node) != FSTORE_OK) {
        return kNotFound;
    }
    // With resolve false, the stored certificate is handed out with no status check, and a store
    // failure gives 49.
    if (resolve) {
        return takeAndResolve(node, out, checkTime, owner);
    }
    return store->ops->GetCertificate(store, node, out) == FSTORE_OK ? kOk : kStoreFailure;
}

int32_t FindCertificateByKeyId(const uint8_t* keyId, FnxCertificate** out, bool check, void* owner)
{
    if (!started()) {
        return kNotStarted;
    }
    // In dialog-check mode with a check requested, the dialog performs the whole lookup and check,
    // and the store-open test below is never reached.
    if (engine().dialogCheck && check) {
        return DialogCheckCertificate(
            out, nullptr, nullptr, 0, nullptr, keyId, nullptr, 1, 1, 0, nullptr, false, owner, nullptr);
    }
    if (!engine().storesOpen) {
        return kStoreFailure;
    }
    FSCertificatesObject* store = certificates();
    StoreHandle node = 0;
    if (store->ops->FindBySubjectOrKeyId(store, nullptr, keyId, &node, nullptr) != FSTORE_OK) {
        return kNotFound;
    }
    FnxCertificate* cert = nullptr;
    if (store->ops->GetCertificate(store, node, &cert) != FSTORE_OK) {
        return kStoreFailure;
    }
    // This path checks with CheckChain instead of ResolveCertificate, and it does not use owner.
    if (check) {
        if (const int32_t r = CheckChain(cert, nullptr, true); r != kOk) {
            release(cert);
            return r;
        }
    }
    *out = cert;
    return kOk;
}

int32_t FindCertificateByEDRPOU(const char* code,
                                bool gatewayOnly,
                                int32_t keyType,
                                int32_t keyUsage,
                                FnxCertificate** out,
                                const SYSTEMTIME* checkTime)
{
    // certificates() is tested first so that reading the finder never dereferences a null store;
    // in that case findByCode then returns 1.
    return findByCode(certificates() != nullptr ? certificates()->ops->FindByEDRPOUEx : nullptr,
                      code,
                      gatewayOnly,
                      keyType,
                      keyUsage,
                      out,
                      checkTime);
}

int32_t FindCertificateByDRFO(const char* code,
                              bool gatewayOnly,
                              int32_t keyType,
                              int32_t keyUsage,
                              FnxCertificate** out,
                              const SYSTEMTIME* checkTime)
{
    return findByCode(certificates() != nullptr ? certificates()->ops->FindByDRFOEx : nullptr,
                      code,
                      gatewayOnly,
                      keyType,
                      keyUsage,
                      out,
                      checkTime);
}

int32_t
FindClientCertificateByEDRPOU(const char* code, bool gatewayOnly, FnxCertificate** out, const SYSTEMTIME* checkTime)
{
    // Same lookup as FindCertificateByEDRPOU with the DSTU key type and client usage, plus the
    // partner link.
    return findClient(
        certificates() != nullptr ? certificates()->ops->FindByEDRPOUEx : nullptr, code, gatewayOnly, out, checkTime);
}

int32_t
FindClientCertificateByDRFO(const char* code, bool gatewayOnly, FnxCertificate** out, const SYSTEMTIME* checkTime)
{
    return findClient(
        certificates() != nullptr ? certificates()->ops->FindByDRFOEx : nullptr, code, gatewayOnly, out, checkTime);
}

int32_t CheckStoreCRLs(FSCRLsObject* store)
{
    if (!started()) {
        return kNotStarted;
    }
    SFennixObject* f = formats();
    StoreHandle entry = 0;
    // Walks the folder with FindFirst and FindNext until FSTORE_END; any other non-OK result stops
    // the walk with 49. Each list is released before the next is read, and the first non-zero
    // verdict ends the walk.
    for (int32_t r = store->ops->FindFirst(store, &entry); r != FSTORE_END; r = store->ops->FindNext(store, &entry)) {
        if (r != FSTORE_OK) {
            return kStoreFailure;
        }
        FnxCRL* crl = nullptr;
        if (store->ops->GetCRL(store, entry, &crl) != FSTORE_OK) {
            return kStoreFailure;
        }
        std::array<char, SFNX_NAME_TEXT_SIZE> issuer{};
        // Receives the 32-byte key identifier that GetCRLInfo fills.
        std::array<uint8_t, 32> keyId{};
        int32_t flags = 0;
        int32_t keyType = 0;
        int32_t verdict = kOk;
        if (f->ops->GetCRLInfo(f, crl, issuer.data(), nullptr, nullptr, keyId.data(), nullptr, &flags) != 1
            || crl->ops->GetSignatureType(crl, &keyType) != FNX_OK) {
            verdict = kBadCrl;
        } else {
            FnxCertificate* signer = nullptr;
            // Flag bit 0x02 from GetCRLInfo enables the key-identifier route. The signer is looked
            // up with check on, which in dialog-check mode may open a dialog.
            const bool verifiedByKeyId = (flags & 0x02) != 0
                                         && FindCertificateByKeyId(keyId.data(), &signer, true, nullptr) == kOk
                                         && f->ops->VerifyCRLSignature(f, crl, signer) == 1;
            release(signer);
            if (!verifiedByKeyId) {
                // The fallback by issuer name needs a signature key type of 1 or 2, because that
                // value becomes the key type of the store search.
                if (keyType != 1 && keyType != 2) {
                    verdict = kBadCrl;
                } else {
                    // Only an issuer that is not there lets the CRL pass unchecked: one found expired, revoked or
                    // unreadable does not vouch for it.
                    StoreHandle node = 0;
                    const int32_t lookup = findNodeByName(issuer.data(), keyType, kUsageCrlSign, nullptr, &node);
                    if (lookup != kOk) {
                        // Example: an issuer missing from the store gives 51, so the list passes
                        // with 0; a store that is not open gives 49, which becomes the verdict.
                        verdict = lookup == kNotFound ? kOk : lookup;
                    } else if (const int32_t checked = takeAndResolve(node, &signer, nullptr, nullptr);
                               checked != kOk) {
                        verdict = checked;
                    } else {
                        if (f->ops->VerifyCRLSignature(f, crl, signer) != 1) {
                            verdict = kBadCrl;
                        }
                        release(signer);
                    }
                }
            }
        }
        crl->ops->Release(crl);
        if (verdict != kOk) {
            return verdict;
        }
    }
    return kOk;
}

} // namespace nostrel
