/*
 * Decides whether certificates can be relied on and fetches what that decision needs. It walks
 * issuer chains through the process's certificate store, checking signatures, expiry and
 * revocation lists, asks OCSP responders and an LDAP directory, downloads revocation lists and
 * imports certificates into the store. Everything reads the engine's formats facade, certificate
 * store, CRL store and settings cache, and every public entry point first requires started(). The
 * store's per-certificate checked status and the CRL store's marks carry state between calls:
 * chain walks set them, and ResolveCertificate skips all checking when every relevant node is
 * already fresh.
 */
#include "CertStatus.h"

#include "Connectors.h"
#include "Dialogs.h"
#include "Engine.h"
#include "provider/core/settings/SettingsCache.h"
#include "provider/core/stores/FSCertificates.h"

#include "ext/Dornick.h"
#include "nostrel/FSCRLs.h"
#include "qax/CrlFileName.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

namespace nostrel {

namespace {

// Result codes of this file's int32_t functions, and kOk is the only success value. The functions
// here compare each other's results against these exact constants, so changing one number changes
// the branches that test it.
constexpr int32_t kOk = 0;
constexpr int32_t kNotStarted = 1;
constexpr int32_t kBadParameter = 2;
constexpr int32_t kStoreFailure = 49;
constexpr int32_t kBadCertificate = 50;
constexpr int32_t kNotFound = 51;
constexpr int32_t kExpired = 52;
constexpr int32_t kRevoked = 53;
constexpr int32_t kBadCrl = 54;
constexpr int32_t kNoCrl = 55;
constexpr int32_t kCrlNotStored = 65535;
constexpr int32_t kBadData = 33;
constexpr int32_t kProxyAuth = 8;
constexpr int32_t kOcspFailed = 81;
constexpr int32_t kOcspBadAnswer = 82;
constexpr int32_t kOcspRevoked = 83;
constexpr int32_t kOcspNoServer = 84;
constexpr int32_t kOcspBadServer = 85;
// This is not a result: CheckByOCSP hands it to HttpExchange as its first argument, while
// kProxyAuth is the HttpExchange result that is passed through unchanged.
constexpr int32_t kOcspExchange = 3;
constexpr int32_t kLdapFailure = 97;
// Issuer loops and cross-certificates must not recurse without end.
constexpr int kMaxChainDepth = 16;

using KeyId = std::array<uint8_t, 32>;
using Serial = std::array<uint8_t, 20>;

// The facade, the certificate store and the CRL store are all read from engine() on every call,
// and nothing in this file keeps a copy of them.
SFennixObject* formats()
{
    return engine().formats;
}

FSCertificatesObject* certificates()
{
    return engine().certificateStore;
}

FSCRLsObject* crls()
{
    return engine().crlStore;
}

// Only the two stores count here, and the formats facade is not tested. Whether the stores are
// open is a separate flag, engine().storesOpen, which the callers that need it test themselves.
bool started()
{
    return certificates() != nullptr && crls() != nullptr;
}

// When no settings cache is loaded, a static value-initialised record is returned instead. Every
// switch tested with != 0 below then reads as off: no CRL checks, no OCSP, no LDAP and no saving
// of loaded certificates.
const SettingsCacheRecords* settings()
{
    static const SettingsCacheRecords empty{};
    const SettingsCacheRecords* cache = settingsCache();
    return cache != nullptr ? cache : &empty;
}

// A certificate reference released at the end of its scope.
class HeldCertificate
{
public:
    HeldCertificate() = default;

    ~HeldCertificate() { reset(); }

    HeldCertificate(const HeldCertificate&) = delete;
    HeldCertificate& operator=(const HeldCertificate&) = delete;

    // Releases any certificate already held before handing out the slot. Refilling the same holder
    // inside a loop, as reachesStore and FindServerAddress do, therefore drops the previous
    // reference instead of leaking it.
    FnxCertificate** out()
    {
        reset();
        return &cert_;
    }

    FnxCertificate* get() const { return cert_; }

    // Hands ownership to the caller; the holder is empty afterwards, and its destructor releases
    // nothing.
    FnxCertificate* release()
    {
        FnxCertificate* c = cert_;
        cert_ = nullptr;
        return c;
    }

    void reset()
    {
        if (cert_ != nullptr) {
            cert_->ops->Release(cert_);
            cert_ = nullptr;
        }
    }

private:
    FnxCertificate* cert_ = nullptr;
};

// Owns one CRL reference and releases it on destruction.
class HeldCrl
{
public:
    HeldCrl() = default;

    ~HeldCrl()
    {
        if (crl_ != nullptr) {
            crl_->ops->Release(crl_);
        }
    }

    HeldCrl(const HeldCrl&) = delete;
    HeldCrl& operator=(const HeldCrl&) = delete;

    // Unlike HeldCertificate::out, this does not release a list already held, so each HeldCrl is
    // filled only once; verifyIssuerCrls makes a new one on every loop pass.
    FnxCRL** out() { return &crl_; }

    FnxCRL* get() const { return crl_; }

private:
    FnxCRL* crl_ = nullptr;
};

} // namespace

// Issuer, serial and authority key identifier come from one facade call, and subject and subject
// key identifier from a second. The && stops at the first failure, so on false the facts may be
// partly filled and must not be used.
bool ReadCertificateFacts(FnxCertificate* cert, CertificateFacts& out)
{
    SFennixObject* f = formats();
    return f->ops->GetCertificateIssuerAndSerial(f, cert, out.issuer, out.serial.data(), out.authorityKeyId.data()) == 1
           && f->ops->GetCertificateSubjectInfo(f,
                                                cert,
                                                out.subject,
                                                out.subjectKeyId.data(),
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr)
                  == 1;
}

// Two certificates count as the same holder when issuer name, subject name and authority key
// identifier all match. Serials are not compared, because a key-agreement partner carries its own
// serial.
bool IsSameHolder(const CertificateFacts& certificate, const CertificateFacts& partner)
{
    return std::strcmp(certificate.issuer, partner.issuer) == 0
           && std::strcmp(certificate.subject, partner.subject) == 0
           && certificate.authorityKeyId == partner.authorityKeyId;
}

namespace {

// Callers in this file treat a negative result as a being earlier than b; checkStep uses this to
// keep the earlier of two not-before times.
int compareTimes(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    SFennixObject* f = formats();
    return f->ops->CompareTimes(f, &a, &b);
}

// Whether cert has expired at t, and its not-before: 0, or 50 when either is unreadable.
int32_t validityAt(FnxCertificate* cert, const SYSTEMTIME& t, bool& expired, SYSTEMTIME& notBefore)
{
    SFennixObject* f = formats();
    int32_t isExpired = 0;
    SYSTEMTIME notAfter{};
    if (f->ops->IsCertificateExpiredAt(f, cert, &t, &isExpired) != 1
        || f->ops->GetCertificateValidity(f, cert, &notBefore, &notAfter, nullptr, nullptr, nullptr) != 1) {
        return kBadCertificate;
    }
    // expired is written only on success.
    expired = isExpired != 0;
    return kOk;
}

// The store node of a certificate (by issuer and serial); false when it is not in the store.
bool nodeOf(FnxCertificate* cert, StoreHandle& node, int32_t& failure)
{
    SFennixObject* f = formats();
    char issuer[SFNX_NAME_TEXT_SIZE] = {};
    Serial serial{};
    if (f->ops->GetCertificateIssuerAndSerial(f, cert, issuer, serial.data(), nullptr) != 1) {
        failure = kBadCertificate;
        return false;
    }
    FSCertificatesObject* s = certificates();
    // A store miss returns false with failure left untouched. That is how freshness tells a
    // certificate that is simply absent (failure still kOk) from one whose issuer or serial could
    // not be read.
    return s->ops->FindByIssuerAndSerial(s, issuer, serial.data(), &node) == FSTORE_OK;
}

// The nodes of a certificate and its partners, and whether every one of them is freshly checked.
struct Freshness
{
    std::vector<StoreHandle> nodes;
    // Starts true and can only turn false. It stays true only when every present certificate was
    // found in the store and each node reported fresh.
    bool allFresh = true;
};

// Looks at the certificate, its key-agreement partner and its RSA partner, skipping the ones that
// are absent. For example, a fresh certificate whose partner is not in the store yields one node
// and allFresh false. An unreadable partner stops the scan with kBadCertificate.
int32_t freshness(FnxCertificate* cert, Freshness& out)
{
    FSCertificatesObject* s = certificates();
    for (FnxCertificate* c : {cert, cert->ops->GetKeyAgreementCertificate(cert), cert->ops->GetRSACertificate(cert)}) {
        if (c == nullptr) {
            continue;
        }
        StoreHandle node = 0;
        int32_t failure = kOk;
        if (nodeOf(c, node, failure)) {
            out.nodes.push_back(node);
            out.allFresh = out.allFresh && s->ops->IsStatusFresh(s, node) != 0;
        } else if (failure != kOk) {
            return failure;
        } else {
            out.allFresh = false;
        }
    }
    return kOk;
}

// Sets the checked status on every node that freshness collected, plus any node ResolveCertificate
// appended. Certificates missing from the store have no node in the list and are not marked.
void markChecked(const Freshness& fresh)
{
    FSCertificatesObject* s = certificates();
    for (StoreHandle node : fresh.nodes) {
        s->ops->SetStatusChecked(s, node, 1);
    }
}

// Verifies every not yet verified revocation list of the issuer (name and key identifier) with its
// certificate and marks it.
int32_t verifyIssuerCrls(const CertificateFacts& facts, FnxCertificate* issuerCert)
{
    SFennixObject* f = formats();
    FSCRLsObject* store = crls();
    StoreHandle entry = 0;
    for (int32_t r = store->ops->FindFirst(store, &entry); r != FSTORE_END; r = store->ops->FindNext(store, &entry)) {
        if (r != FSTORE_OK) {
            return kStoreFailure;
        }
        // Lists already marked are skipped, so the mark set below makes each list's signature
        // check happen once.
        if (store->ops->GetStatusMark(store, entry) != 0) {
            continue;
        }
        HeldCrl crl;
        if (store->ops->GetCRL(store, entry, crl.out()) != FSTORE_OK) {
            return kStoreFailure;
        }
        char issuer[SFNX_NAME_TEXT_SIZE] = {};
        KeyId keyId{};
        int32_t flags = 0;
        if (f->ops->GetCRLInfo(f, crl.get(), issuer, nullptr, nullptr, keyId.data(), nullptr, &flags) != 1) {
            return kBadCrl;
        }
        // When flag 0x02 is clear, the key identifier read from the list is replaced by the
        // certificate's own authority key identifier. Such a list is then matched on issuer name
        // alone.
        if ((flags & 0x02) == 0) {
            keyId = facts.authorityKeyId;
        }
        if (std::strcmp(issuer, facts.issuer) != 0 || keyId != facts.authorityKeyId) {
            continue;
        }
        // A list that names this issuer but does not verify against its certificate fails the
        // whole check as kBadCertificate, not kBadCrl, and stays unmarked.
        if (f->ops->VerifyCRLSignature(f, crl.get(), issuerCert) != 1) {
            return kBadCertificate;
        }
        // Marking here, before checkCrls looks up revocation, lets later walks through the same
        // issuer skip this verification.
        store->ops->SetStatusMark(store, entry, 1);
    }
    return kOk;
}

// Asks the CRL store whether serial is revoked at time t, using the certificate's issuer name,
// authority key identifier and key type. Only kRevoked, kOk or kStoreFailure come back.
int32_t revocationOf(const CertificateFacts& facts, int32_t keyType, const Serial& serial, const SYSTEMTIME& t)
{
    FSCRLsObject* store = crls();
    int32_t revoked = 0;
    int32_t reason = 0;
    if (store->ops->CheckRevocationAt(
            store, facts.issuer, facts.authorityKeyId.data(), keyType, serial.data(), &revoked, &t, &reason)
        != FSTORE_OK) {
        return kStoreFailure;
    }
    return revoked != 0 ? kRevoked : kOk;
}

int32_t checkStep(FnxCertificate* cert, const SYSTEMTIME* checkTime, bool endEntity, int depth);

// The revocation part of one chain step. It can first make sure a list is on hand, then verifies
// the issuer's unverified lists. Finally it looks up the certificate's serial and, when there is a
// key-agreement partner, the partner's serial.
int32_t checkCrls(FnxCertificate* cert,
                  const CertificateFacts& facts,
                  FnxCertificate* partner,
                  const Serial& partnerSerial,
                  FnxCertificate* issuerCert,
                  const SYSTEMTIME* checkTime,
                  const SYSTEMTIME& t)
{
    SFennixObject* f = formats();
    const FileStoreSettings& fs = settings()->fileStore;
    int32_t keyType = 0;
    if (f->ops->GetPublicKeyType(f, cert, &keyType) != 1) {
        return kBadCertificate;
    }
    if (fs.AutoDownloadCRLs != 0) {
        // any is true when the settings do not require full and delta lists together. It is passed
        // on to decide what counts as an available list.
        const bool any = fs.FullAndDeltaCRLs == 0;
        if (CheckCRLAvailable(facts.issuer, facts.authorityKeyId.data(), keyType, checkTime, any) == kNoCrl) {
            // There is one forced download and then one recheck. If the download fails, or a list
            // is still missing afterwards, the step ends with kNoCrl whatever the download error
            // was.
            if (DownloadCertificateCRLs(cert, true) != kOk) {
                return kNoCrl;
            }
            if (CheckCRLAvailable(facts.issuer, facts.authorityKeyId.data(), keyType, checkTime, any) == kNoCrl) {
                return kNoCrl;
            }
        }
    }
    if (const int32_t r = verifyIssuerCrls(facts, issuerCert); r != kOk) {
        return r;
    }
    if (const int32_t r = revocationOf(facts, keyType, facts.serial, t); r != kOk) {
        return r;
    }
    // The partner's serial is looked up under the certificate's issuer facts and key type.
    // checkStep has already required, through IsSameHolder, that the partner's issuer and key
    // identifier match these.
    return partner != nullptr ? revocationOf(facts, keyType, partnerSerial, t) : kOk;
}

// One link of the chain walk, recursing toward the root. For example, an end-entity certificate,
// its CA and a self-issued root are checked at depths 0, 1 and 2, each issuer at the not-before
// time of the certificate below it. RSA partners add one level each. A step deeper than
// kMaxChainDepth gives kNotFound, which ends issuer loops and cross-certificate cycles.
int32_t checkStep(FnxCertificate* cert, const SYSTEMTIME* checkTime, bool endEntity, int depth)
{
    if (!engine().storesOpen) {
        return kStoreFailure;
    }
    if (depth > kMaxChainDepth) {
        return kNotFound;
    }
    SFennixObject* f = formats();
    FSCertificatesObject* store = certificates();
    // When the caller's time is null, only the steps that receive it read the clock: the first
    // step and RSA-partner steps. Issuer steps always get the not-before time of the certificate
    // below them.
    const SYSTEMTIME t = checkTime != nullptr ? *checkTime : CurrentUtcTime();

    CertificateFacts facts;
    if (!ReadCertificateFacts(cert, facts)) {
        return kBadCertificate;
    }
    bool expired = false;
    SYSTEMTIME notBefore{};
    if (const int32_t r = validityAt(cert, t, expired, notBefore); r != kOk) {
        return r;
    }
    if (expired) {
        return kExpired;
    }

    FnxCertificate* partner = cert->ops->GetKeyAgreementCertificate(cert);
    CertificateFacts partnerFacts;
    if (partner != nullptr) {
        // The key-agreement partner must be readable, belong to the same holder and be unexpired
        // at t. The earlier of the two not-before times is then used both for the issuer lookup
        // and for the issuer's own check.
        if (!ReadCertificateFacts(partner, partnerFacts) || !IsSameHolder(facts, partnerFacts)) {
            return kBadCertificate;
        }
        bool partnerExpired = false;
        SYSTEMTIME partnerNotBefore{};
        if (const int32_t r = validityAt(partner, t, partnerExpired, partnerNotBefore); r != kOk) {
            return r;
        }
        if (partnerExpired) {
            return kExpired;
        }
        if (compareTimes(partnerNotBefore, notBefore) < 0) {
            notBefore = partnerNotBefore;
        }
    }
    FnxCertificate* rsaPartner = cert->ops->GetRSACertificate(cert);

    // A certificate counts as self-issued when its names match or its authority and subject key
    // identifiers are equal. It must verify with its own key and also be found in the store by
    // subject or key identifier, otherwise the result is kNotFound; the store is thus where trust
    // ends.
    const bool selfIssued = std::strcmp(facts.issuer, facts.subject) == 0 || facts.authorityKeyId == facts.subjectKeyId;
    if (selfIssued) {
        if (f->ops->VerifyCertificateSignature(f, cert, cert) != 1) {
            return kBadCertificate;
        }
        StoreHandle node = 0;
        if (store->ops->FindBySubjectOrKeyId(store, facts.subject, facts.authorityKeyId.data(), &node, &notBefore)
            != FSTORE_OK) {
            return kNotFound;
        }
        store->ops->SetStatusChecked(store, node, 1);
        // A self-issued certificate gets no CRL check here. Only its RSA partner, if there is one,
        // is walked next, with the same time and end-entity flag.
        return rsaPartner != nullptr ? checkStep(rsaPartner, checkTime, endEntity, depth + 1) : kOk;
    }

    StoreHandle issuerNode = 0;
    if (store->ops->FindBySubjectOrKeyId(store, facts.issuer, facts.authorityKeyId.data(), &issuerNode, &notBefore)
        != FSTORE_OK) {
        return kNotFound;
    }
    HeldCertificate issuerCert;
    if (store->ops->GetCertificate(store, issuerNode, issuerCert.out()) != FSTORE_OK) {
        return kStoreFailure;
    }
    if (f->ops->VerifyCertificateSignature(f, cert, issuerCert.get()) != 1
        || (partner != nullptr && f->ops->VerifyCertificateSignature(f, partner, issuerCert.get()) != 1)) {
        return kBadCertificate;
    }

    const FileStoreSettings& fs = settings()->fileStore;
    // CRLs are checked at every step unless OnlyOwnCRLs is set. With it set, only steps marked
    // endEntity consult them.
    if (fs.CheckCRLs != 0 && (fs.OnlyOwnCRLs == 0 || endEntity)) {
        if (const int32_t r = checkCrls(cert, facts, partner, partnerFacts.serial, issuerCert.get(), checkTime, t);
            r != kOk) {
            return r;
        }
    }

    // The issuer is checked at the moment the certificate became valid.
    if (const int32_t r = checkStep(issuerCert.get(), &notBefore, false, depth + 1); r != kOk) {
        return r;
    }
    // The issuer node is marked checked only after the issuer's own step has passed, so a failure
    // anywhere higher up leaves it unmarked.
    store->ops->SetStatusChecked(store, issuerNode, 1);
    // Drops the issuer reference before the RSA-partner walk, so the recursion does not keep
    // holding it.
    issuerCert.reset();
    return rsaPartner != nullptr ? checkStep(rsaPartner, checkTime, endEntity, depth + 1) : kOk;
}

} // namespace

// Builds a UTC SYSTEMTIME from the realtime clock. tm_year counts from 1900 and tm_mon from 0,
// hence the offsets. Milliseconds are nanoseconds divided by a million, so 987654321 ns gives 987.
SYSTEMTIME CurrentUtcTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm parts{};
    gmtime_r(&now.tv_sec, &parts);
    SYSTEMTIME t{};
    t.wYear = static_cast<uint16_t>(parts.tm_year + 1900);
    t.wMonth = static_cast<uint16_t>(parts.tm_mon + 1);
    t.wDayOfWeek = static_cast<uint16_t>(parts.tm_wday);
    t.wDay = static_cast<uint16_t>(parts.tm_mday);
    t.wHour = static_cast<uint16_t>(parts.tm_hour);
    t.wMinute = static_cast<uint16_t>(parts.tm_min);
    t.wSecond = static_cast<uint16_t>(parts.tm_sec);
    t.wMilliseconds = static_cast<uint16_t>(now.tv_nsec / 1000000);
    return t;
}

// Starts a full chain walk from a non-null certificate. The certificate must first answer the
// facade's key-agreement query; if it cannot, the result is kBadCertificate before any store is
// touched.
int32_t CheckChain(FnxCertificate* certificate, const SYSTEMTIME* checkTime, bool endEntity)
{
    if (!started()) {
        return kNotStarted;
    }
    if (certificate == nullptr) {
        return kBadParameter;
    }
    SFennixObject* f = formats();
    int32_t hasAgreement = 0;
    if (f->ops->HasKeyAgreementKey(f, certificate, &hasAgreement) != 1) {
        return kBadCertificate;
    }
    return checkStep(certificate, checkTime, endEntity, 0);
}

// Runs the same walk without the null test and without the key-agreement query.
int32_t CheckChainStep(FnxCertificate* certificate, const SYSTEMTIME* checkTime, bool endEntity)
{
    if (!started()) {
        return kNotStarted;
    }
    return checkStep(certificate, checkTime, endEntity, 0);
}

// Reloads the settings so that the directory address, port and credentials are current, then
// connects and asks for the certificate by serial text and issuer. It disconnects before decoding
// and frees the result block on both paths. A directory miss maps to kNotFound, and any other
// directory error to kLdapFailure.
int32_t FetchCertificateFromLDAP(const char* issuer, const uint8_t* serial, FnxCertificate** out)
{
    if (!started()) {
        return kNotStarted;
    }
    DornickObject* ldap = engine().ldap;
    if (ldap == nullptr || issuer == nullptr || serial == nullptr || out == nullptr) {
        return kBadParameter;
    }
    if (const int32_t r = ReloadSettingsCache(0); r != kOk) {
        return r;
    }
    const LDAPSettings& st = settings()->ldap;
    SFennixObject* f = formats();
    char serialText[SFNX_SERIAL_TEXT_SIZE] = {};
    if (f->ops->SerialToText(f, serial, 0, serialText) != 1) {
        return kBadCertificate;
    }
    // The port text goes through atoi, so a port that is not numeric becomes 0.
    const uint16_t connected = ldap->ops->Connect(ldap, st.Address, std::atoi(st.Port), st.User, st.Password);
    if (connected != DORNICK_OK) {
        return kLdapFailure;
    }
    DataBlob block{0, nullptr};
    const uint16_t looked = ldap->ops->FindCertificate(ldap, serialText, issuer, &block);
    ldap->ops->Disconnect(ldap);
    if (looked != DORNICK_OK) {
        ldap->ops->FreeBlock(ldap, &block);
        return looked == DORNICK_NOT_FOUND ? kNotFound : kLdapFailure;
    }
    const int32_t decoded = f->ops->DecodeCertificate(f, &block, out);
    ldap->ops->FreeBlock(ldap, &block);
    return decoded == 1 ? kOk : kBadCertificate;
}

// Finds a certificate by issuer and serial, or takes the one already in *certificate, and decides
// whether it can be used. *certificate is written only when it came in null. Certificates whose
// store nodes are all fresh are accepted without any checks; otherwise either the dialog path or
// the OCSP and chain path below runs.
int32_t ResolveCertificate(const char* issuer,
                           const uint8_t* serial,
                           int32_t keyType,
                           FnxCertificate** certificate,
                           const SYSTEMTIME* checkTime,
                           void* owner)
{
    if (!started()) {
        return kNotStarted;
    }
    if (certificate == nullptr) {
        return kBadParameter;
    }
    EngineObjects& e = engine();
    FSCertificatesObject* store = certificates();
    HeldCertificate found;
    Freshness fresh;
    bool fromDirectory = false;

    // In dialog mode the store is used only for the fresh shortcut. Everything else goes to
    // DialogCheckCertificate, and when the store search found nothing, *certificate is still null
    // at that point.
    if (e.dialogCheck) {
        if (e.storesOpen) {
            bool known = true;
            if (*certificate == nullptr) {
                StoreHandle node = 0;
                if (issuer != nullptr && serial != nullptr
                    && store->ops->FindByIssuerAndSerial(store, issuer, serial, &node) == FSTORE_OK) {
                    if (store->ops->GetCertificate(store, node, found.out()) != FSTORE_OK) {
                        return kStoreFailure;
                    }
                } else {
                    known = false;
                }
            }
            FnxCertificate* subject = *certificate != nullptr ? *certificate : found.get();
            if (known && subject != nullptr) {
                if (const int32_t r = freshness(subject, fresh); r != kOk) {
                    return r;
                }
                // When all nodes are fresh, the function returns at once without marking anything,
                // and a certificate found in the store passes to the caller. A found certificate
                // that is not fresh is released when found leaves scope.
                if (fresh.allFresh) {
                    if (*certificate == nullptr) {
                        *certificate = found.release();
                    }
                    return kOk;
                }
            }
        }
        const int32_t r = DialogCheckCertificate(
            certificate, issuer, serial, keyType, nullptr, nullptr, checkTime, 0, 0, 0, nullptr, false, owner, nullptr);
        // Success without a certificate would hand the caller nothing to use.
        return r == kOk && *certificate == nullptr ? kNotFound : r;
    }

    if (!e.storesOpen) {
        return kStoreFailure;
    }
    const SettingsCacheRecords* st = settings();
    // OCSP is used only when the mode is not offline and OCSP is enabled. ocspSoft picks out the
    // two OCSP results after which other checks may still decide.
    const bool ocsp = st->mode.Offline == 0 && st->ocsp.Use != 0;
    const auto ocspSoft = [](int32_t r) { return r == kOcspFailed || r == kOcspBadAnswer; };
    if (*certificate == nullptr) {
        if (issuer == nullptr || serial == nullptr) {
            return kNotFound;
        }
        StoreHandle node = 0;
        if (store->ops->FindByIssuerAndSerial(store, issuer, serial, &node) != FSTORE_OK) {
            // The certificate is not in the store, so OCSP is asked by issuer and serial and may
            // supply the certificate itself through *certificate. Success or any hard failure is
            // final; a soft failure moves on to the directory.
            if (ocsp) {
                const int32_t r = CheckByOCSPDefault(issuer, serial, keyType, certificate, checkTime, true);
                if (r == kOk || !ocspSoft(r)) {
                    return r;
                }
            }
            // The directory is tried only when there is an LDAP connector, the mode is online,
            // LDAP is enabled and certificate lookup is enabled. In every other case the
            // certificate is kNotFound.
            if (e.ldap == nullptr || st->mode.Offline != 0 || st->ldap.Use == 0 || st->ldap.LookupCert == 0) {
                return kNotFound;
            }
            if (const int32_t r = FetchCertificateFromLDAP(issuer, serial, found.out()); r != kOk) {
                return r;
            }
            fromDirectory = true;
        } else if (store->ops->GetCertificate(store, node, found.out()) != FSTORE_OK) {
            return kStoreFailure;
        }
    }
    FnxCertificate* subject = *certificate != nullptr ? *certificate : found.get();
    // The common success path. It stores a certificate fetched from the directory when
    // SaveLoadedCerts is on, then marks every collected node checked so the next call can take the
    // fresh shortcut. Finally it hands a found certificate to the caller.
    const auto accept = [&]() {
        // A certificate from the directory is kept only once it passed its check.
        if (fromDirectory && st->fileStore.SaveLoadedCerts != 0) {
            DataBlob encoded{0, nullptr};
            FnxInterface* model = formats()->ops->GetFennix(formats());
            StoreHandle node = 0;
            if (subject->ops->Encode(subject, &encoded) == FNX_OK
                && store->ops->AddCertificate(store, &encoded, &node) == FSTORE_OK) {
                // The new node joins fresh.nodes so that markChecked marks the stored copy as
                // well. If encoding or adding fails, the certificate is still accepted but is not
                // stored.
                fresh.nodes.push_back(node);
            }
            model->ops->FreeBuffer(model, &encoded);
        }
        markChecked(fresh);
        if (*certificate == nullptr) {
            *certificate = found.release();
        }
        return kOk;
    };
    if (const int32_t r = freshness(subject, fresh); r != kOk) {
        return r;
    }
    if (fresh.allFresh) {
        return accept();
    }
    // With BeforeFStore set, OCSP is asked about the certificate itself first. asked is a copy of
    // subject because CheckByOCSP writes *certificate only when it comes in null.
    if (ocsp && st->ocsp.BeforeFStore != 0) {
        FnxCertificate* asked = subject;
        const int32_t r = CheckByOCSPDefault(nullptr, nullptr, 0, &asked, checkTime, true);
        if (r == kOk) {
            return accept();
        }
        // After a soft OCSP failure the chain walk is tried only when CRL checking is on;
        // otherwise the OCSP result is returned.
        if (!ocspSoft(r) || st->fileStore.CheckCRLs == 0) {
            return r;
        }
    }
    const int32_t chain = CheckChain(subject, checkTime, true);
    if (chain == kOk) {
        return accept();
    }
    // A chain result of kRevoked is final, and any other chain failure is retried through OCSP
    // when OCSP is enabled. For example, if the chain gives kNoCrl and OCSP then gives
    // kOcspFailed, kNoCrl is returned. Had OCSP given kOcspRevoked instead, that result would be
    // returned.
    if (chain == kRevoked || !ocsp) {
        return chain;
    }
    FnxCertificate* asked = subject;
    const int32_t r = CheckByOCSPDefault(nullptr, nullptr, 0, &asked, checkTime, true);
    if (r == kOk) {
        return accept();
    }
    return ocspSoft(r) ? chain : r;
}

// With CRL checking off, this answers kOk. With it on, it answers kNoCrl when the CRL store
// reports no valid list for the issuer, key identifier and key type at checkTime; any is passed to
// the store as 1 or 0.
int32_t
CheckCRLAvailable(const char* issuer, const uint8_t* keyId, int32_t keyType, const SYSTEMTIME* checkTime, bool any)
{
    if (!started()) {
        return kNotStarted;
    }
    if (!engine().storesOpen) {
        return kStoreFailure;
    }
    FSCRLsObject* store = crls();
    if (settings()->fileStore.CheckCRLs != 0
        && store->ops->HasValidCRLAt(store, issuer, keyId, keyType, checkTime, any ? 1 : 0) == 0) {
        return kNoCrl;
    }
    return kOk;
}

// Reads the key type, issuer and authority key identifier, and the full and delta distribution
// points (point 0 and point 1), then leaves the rest to DownloadCRLs.
int32_t DownloadCertificateCRLs(FnxCertificate* certificate, bool force)
{
    if (!started()) {
        return kNotStarted;
    }
    SFennixObject* f = formats();
    int32_t keyType = 0;
    if (certificate == nullptr || f->ops->GetPublicKeyType(f, certificate, &keyType) != 1) {
        return kBadCertificate;
    }
    char issuer[SFNX_NAME_TEXT_SIZE] = {};
    KeyId keyId{};
    if (f->ops->GetCertificateIssuerAndSerial(f, certificate, issuer, nullptr, keyId.data()) != 1) {
        return kBadCertificate;
    }
    // A certificate without a point gives an empty address.
    char full[SFNX_URL_SIZE] = {};
    char delta[SFNX_URL_SIZE] = {};
    if (f->ops->GetCertificateCRLPoint(f, certificate, 0, full) != 1) {
        full[0] = '\0';
    }
    if (f->ops->GetCertificateCRLPoint(f, certificate, 1, delta) != 1) {
        delta[0] = '\0';
    }
    return DownloadCRLs(full, delta, force, issuer, keyId.data(), keyType);
}

// Every downloaded list is stored under this name inside the CRL store's folder; an empty name
// makes DownloadCRLs report kCrlNotStored.
std::string CrlFileNameForUrl(const std::string& url)
{
    return qax::crlFileName(url);
}

int32_t DownloadCRLs(
    const char* fullUrl, const char* deltaUrl, bool force, const char* issuer, const uint8_t* keyId, int32_t keyType)
{
    if (!started()) {
        return kNotStarted;
    }
    if (const int32_t r = ReloadSettingsCache(0); r != kOk) {
        return r;
    }
    FSCRLsObject* store = crls();
    if (!force && issuer != nullptr && keyId != nullptr
        && store->ops->HasValidCRL(store, issuer, keyId, keyType, settings()->fileStore.FullAndDeltaCRLs == 0 ? 1 : 0)
               != 0) {
        return kOk;
    }
    if (fullUrl == nullptr && deltaUrl == nullptr) {
        return kBadParameter;
    }
    const std::string full = fullUrl != nullptr ? fullUrl : "";
    const std::string delta = deltaUrl != nullptr ? deltaUrl : "";
    if (full.empty() && delta.empty()) {
        return kOk;
    }
    std::vector<std::string> urls;
    for (const std::string& u : {full, delta}) {
        if (u.rfind("http://", 0) == 0) {
            urls.push_back(u);
        }
    }
    if (urls.empty()) {
        return kBadParameter;
    }
    char folder[FSTORE_PATH_SIZE] = {};
    store->ops->GetPath(store, folder);
    // Lists are fetched and stored one at a time, and the first download or store failure ends the
    // loop. Lists stored before that failure stay in the store.
    for (const std::string& url : urls) {
        DataBlob block{0, nullptr};
        if (const int32_t r = DownloadFile(url.c_str(), &block); r != kOk) {
            return r;
        }
        const std::string name = CrlFileNameForUrl(url);
        const std::string path = std::string(folder) + "/" + name;
        // The downloaded block is freed after the add, whether or not the add succeeded.
        const int32_t added = name.empty() ? FSTORE_E_FILE : store->ops->AddCRLAs(store, path.c_str(), &block);
        FreeConnectorBlob(&block);
        if (added != FSTORE_OK) {
            return kCrlNotStored;
        }
    }
    return kOk;
}

// Checks that every certificate in store has an issuer in issuerStore, found by issuer name and
// authority key identifier, whose key verifies the certificate's signature. Expiry and revocation
// are not checked, and the first failure ends the scan with its code.
int32_t CheckStoreChains(FSCertificatesObject* store, FSCertificatesObject* issuerStore)
{
    if (!started()) {
        return kNotStarted;
    }
    SFennixObject* f = formats();
    StoreHandle entry = 0;
    for (int32_t r = store->ops->FindFirst(store, &entry, 0, 0, 0); r != FSTORE_END;
         r = store->ops->FindNext(store, &entry, 0, 0, 0)) {
        if (r != FSTORE_OK) {
            return kStoreFailure;
        }
        HeldCertificate cert;
        if (store->ops->GetCertificate(store, entry, cert.out()) != FSTORE_OK) {
            return kStoreFailure;
        }
        CertificateFacts facts;
        if (!ReadCertificateFacts(cert.get(), facts)) {
            return kBadCertificate;
        }
        StoreHandle issuerNode = 0;
        if (issuerStore->ops->FindBySubjectOrKeyId(
                issuerStore, facts.issuer, facts.authorityKeyId.data(), &issuerNode, nullptr)
            != FSTORE_OK) {
            return kNotFound;
        }
        HeldCertificate issuerCert;
        if (issuerStore->ops->GetCertificate(issuerStore, issuerNode, issuerCert.out()) != FSTORE_OK) {
            return kStoreFailure;
        }
        if (f->ops->VerifyCertificateSignature(f, cert.get(), issuerCert.get()) != 1) {
            return kBadCertificate;
        }
    }
    return kOk;
}

// Copies into the process's store each certificate of store that is not already held there, judged
// by issuer and serial. The first failure stops the copy, and certificates added before it remain.
int32_t ImportStoreCertificates(FSCertificatesObject* store)
{
    if (!started()) {
        return kNotStarted;
    }
    SFennixObject* f = formats();
    FSCertificatesObject* own = certificates();
    StoreHandle entry = 0;
    for (int32_t r = store->ops->FindFirst(store, &entry, 0, 0, 0); r != FSTORE_END;
         r = store->ops->FindNext(store, &entry, 0, 0, 0)) {
        if (r != FSTORE_OK) {
            return kStoreFailure;
        }
        HeldCertificate cert;
        if (store->ops->GetCertificate(store, entry, cert.out()) != FSTORE_OK) {
            return kStoreFailure;
        }
        char issuer[SFNX_NAME_TEXT_SIZE] = {};
        Serial serial{};
        if (f->ops->GetCertificateIssuerAndSerial(f, cert.get(), issuer, serial.data(), nullptr) != 1) {
            return kBadCertificate;
        }
        StoreHandle existing = 0;
        if (own->ops->FindByIssuerAndSerial(own, issuer, serial.data(), &existing) == FSTORE_OK) {
            continue;
        }
        DataBlob encoded{0, nullptr};
        if (cert.get()->ops->Encode(cert.get(), &encoded) != FNX_OK) {
            return kBadCertificate;
        }
        const int32_t added = own->ops->AddCertificate(own, &encoded, &existing);
        f->ops->GetFennix(f)->ops->FreeBuffer(f->ops->GetFennix(f), &encoded);
        if (added != FSTORE_OK) {
            return kStoreFailure;
        }
    }
    return kOk;
}

namespace {

// Owns one OCSP response and releases it on destruction; out() does not release a response that is
// already held.
class HeldResponse
{
public:
    HeldResponse() = default;

    ~HeldResponse()
    {
        if (resp_ != nullptr) {
            resp_->ops->Release(resp_);
        }
    }

    HeldResponse(const HeldResponse&) = delete;
    HeldResponse& operator=(const HeldResponse&) = delete;

    FnxOCSPResponse** out() { return &resp_; }

    FnxOCSPResponse* get() const { return resp_; }

private:
    FnxOCSPResponse* resp_ = nullptr;
};

// A facade block released at the end of its scope.
struct FacadeBlock
{
    DataBlob blob{0, nullptr};
    FacadeBlock() = default;

    ~FacadeBlock()
    {
        if (blob.data != nullptr) {
            formats()->ops->FreeBlob(formats(), &blob);
        }
    }

    FacadeBlock(const FacadeBlock&) = delete;
    FacadeBlock& operator=(const FacadeBlock&) = delete;
};

// Status 1 counts as revoked at any time. Status 2 counts only when no check time is given or the
// check time is at or after the revocation time. For example, with revocation at 10:00 and a check
// time of 09:00, compareTimes is negative, so the entry is not revoked. Any other status is not
// revoked.
bool revokedAt(int32_t status, const SYSTEMTIME& revocation, const SYSTEMTIME* checkTime)
{
    if (status == 1) {
        return true;
    }
    return status == 2 && (checkTime == nullptr || compareTimes(*checkTime, revocation) >= 0);
}

// The responder named by the answer, found in the store, valid now and an OCSP server's; the answer must
// verify with it.
int32_t verifyResponder(FnxOCSPResponse* resp, const SYSTEMTIME& now)
{
    SFennixObject* f = formats();
    FSCertificatesObject* store = certificates();
    int32_t byName = 0;
    char name[SFNX_NAME_TEXT_SIZE] = {};
    KeyId keyId{};
    int32_t keyType = 0;
    if (f->ops->GetOCSPResponseStatus(f, resp, &byName, name, keyId.data(), &keyType) != 1) {
        return kOcspBadAnswer;
    }
    StoreHandle node = 0;
    // The answer names its responder either by name or by key identifier, and only the one it uses
    // is passed to the store. The store must find a digital-signature certificate of that key type
    // valid now, or the result is kOcspNoServer.
    if (store->ops->FindBySubjectOrKeyIdEx(store,
                                           byName != 0 ? name : nullptr,
                                           byName != 0 ? nullptr : keyId.data(),
                                           keyType,
                                           FSTORE_USAGE_DIGITAL_SIGNATURE,
                                           &node,
                                           &now)
        != FSTORE_OK) {
        return kOcspNoServer;
    }
    HeldCertificate responder;
    if (store->ops->GetCertificate(store, node, responder.out()) != FSTORE_OK) {
        return kStoreFailure;
    }
    // The responder must itself pass a chain walk at the current time, as a non-end-entity
    // certificate, and must pass the facade's subject-type test. Failing either gives
    // kOcspBadServer.
    if (CheckChain(responder.get(), &now, false) != kOk
        || f->ops->IsCertificateOfSubjectTypeEx(f, 2, 3, responder.get()) != 1) {
        return kOcspBadServer;
    }
    return f->ops->VerifyOCSPResponse(f, responder.get(), resp) == 1 ? kOk : kOcspBadAnswer;
}

} // namespace

namespace {

// A certificate of an OCSP answer counts when it chains, through the answer's certificates in loaded, to one
// the process's store already holds; a self-issued certificate never does.
bool reachesStore(FnxCertificate* certificate, FSCertificatesObject* loaded)
{
    SFennixObject* f = formats();
    FSCertificatesObject* own = certificates();
    // The extra reference balances the release that current performs when it is replaced or
    // destroyed, so the caller's own reference survives.
    certificate->ops->AddRef(certificate);
    HeldCertificate current;
    *current.out() = certificate;
    for (int depth = 0; depth < kMaxChainDepth; ++depth) {
        CertificateFacts facts;
        // Self-issued is judged here by names only, whereas checkStep also accepts equal key
        // identifiers.
        if (!ReadCertificateFacts(current.get(), facts) || std::strcmp(facts.issuer, facts.subject) == 0) {
            return false;
        }
        StoreHandle node = 0;
        FSCertificatesObject* from = own;
        if (own->ops->FindBySubjectOrKeyId(own, facts.issuer, facts.authorityKeyId.data(), &node, nullptr)
            != FSTORE_OK) {
            from = loaded;
            // The process's store is searched by issuer name and key identifier, but the answer's
            // certificates are searched by issuer name only.
            if (loaded->ops->FindBySubjectOrKeyId(loaded, facts.issuer, nullptr, &node, nullptr) != FSTORE_OK) {
                return false;
            }
        }
        HeldCertificate issuer;
        if (from->ops->GetCertificate(from, node, issuer.out()) != FSTORE_OK
            || f->ops->VerifyCertificateSignature(f, current.get(), issuer.get()) != 1) {
            return false;
        }
        // The walk succeeds as soon as a verifying issuer comes from the process's store. An
        // issuer from the answer becomes the next certificate to climb from, and the walk gives up
        // after kMaxChainDepth steps.
        if (from == own) {
            return true;
        }
        // out() releases the previous current before the issuer's reference moves into it.
        FnxCertificate* next = issuer.release();
        *current.out() = next;
    }
    return false;
}

// A private folder made afresh for one import, removed with what it holds at the end of its scope.
class ImportFolder
{
public:
    // mkdtemp replaces the XXXXXX with a unique suffix and creates the folder with owner-only
    // access. On any failure path_ stays empty, and callers must check for that.
    ImportFolder()
    {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "qax-ca-import-XXXXXX").string();
        if (!ec && ::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }

    // Removes the folder and everything written into it, ignoring errors.
    ~ImportFolder()
    {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }

    ImportFolder(const ImportFolder&) = delete;
    ImportFolder& operator=(const ImportFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace

// Opens folder twice as separate stores: first is iterated, while second serves the issuer lookups
// of reachesStore, so those lookups never go through the object being iterated. A certificate is
// added to the process's store only when it is not there yet by issuer and serial and reachesStore
// confirms that it chains to a certificate already held.
int32_t ImportLoadedCertificates(const std::filesystem::path& folder)
{
    if (!started()) {
        return kNotStarted;
    }
    FSCertificates first(formats());
    FSCertificates second(formats());
    // A partly readable folder still counts as opened.
    const auto opened = [](int32_t r) { return r == FSTORE_OK || r == FSTORE_PARTIAL; };
    if (!opened(first.Open(folder.c_str(), 0, 0)) || !opened(second.Open(folder.c_str(), 0, 0))) {
        return kStoreFailure;
    }
    SFennixObject* f = formats();
    FSCertificatesObject* own = certificates();
    int32_t result = kOk;
    StoreHandle entry = 0;
    for (int32_t r = first.FindFirst(&entry, 0, 0, 0); r != FSTORE_END && result == kOk;
         r = first.FindNext(&entry, 0, 0, 0)) {
        HeldCertificate cert;
        if (r != FSTORE_OK || first.GetCertificate(entry, cert.out()) != FSTORE_OK) {
            result = kStoreFailure;
            break;
        }
        char issuer[SFNX_NAME_TEXT_SIZE] = {};
        Serial serial{};
        StoreHandle existing = 0;
        if (f->ops->GetCertificateIssuerAndSerial(f, cert.get(), issuer, serial.data(), nullptr) != 1) {
            result = kBadCertificate;
            break;
        }
        if (own->ops->FindByIssuerAndSerial(own, issuer, serial.data(), &existing) == FSTORE_OK
            || !reachesStore(cert.get(), &second)) {
            continue;
        }
        DataBlob encoded{0, nullptr};
        if (cert.get()->ops->Encode(cert.get(), &encoded) != FNX_OK) {
            result = kBadCertificate;
            break;
        }
        const int32_t added = own->ops->AddCertificate(own, &encoded, &existing);
        f->ops->GetFennix(f)->ops->FreeBuffer(f->ops->GetFennix(f), &encoded);
        if (added != FSTORE_OK) {
            // A failed add ends the loop through the result test in the loop condition;
            // certificates added earlier remain.
            result = kStoreFailure;
        }
    }
    second.Close();
    first.Close();
    return result;
}

// Returns 1 or 0, not a result code. The serials of the certificates the answer reports on are
// collected so that those certificates are never imported. Every other carried certificate that
// passes one of two subject-type tests is written to a private folder, which
// ImportLoadedCertificates then reads.
int32_t ImportOCSPCertificates(FnxOCSPResponse* response)
{
    if (!started() || response == nullptr) {
        return 0;
    }
    SFennixObject* f = formats();
    int32_t count = 0;
    // The answer must report on one to three certificates, the same range CheckByOCSP requires.
    if (response->ops->GetSingleResponseCount(response, &count) != FNX_OK || count < 1 || count > 3) {
        return 0;
    }
    std::vector<Serial> asked;
    for (int32_t i = 0; i < count; ++i) {
        FnxSingleResponse* single = nullptr;
        Serial serial{};
        const bool read =
            response->ops->GetSingleResponse(response, i, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &single)
                == FNX_OK
            && single != nullptr && single->ops->GetSerial(single, serial.data()) == FNX_OK;
        if (single != nullptr) {
            single->ops->Release(single);
        }
        if (!read) {
            return 0;
        }
        asked.push_back(serial);
    }
    int32_t carried = 0;
    if (response->ops->GetCertificateCount(response, &carried) != FNX_OK) {
        return 0;
    }
    ImportFolder folder;
    if (folder.path().empty()) {
        return 0;
    }
    bool any = false;
    for (int32_t i = 0; i < carried; ++i) {
        HeldCertificate cert;
        if (response->ops->GetCertificate(response, i, cert.out()) != FNX_OK || cert.get() == nullptr) {
            return 0;
        }
        // Certificates that fail both of the facade's subject-type tests are skipped, not treated
        // as errors.
        if (f->ops->IsCertificateOfSubjectTypeEx(f, 1, 0, cert.get()) != 1
            && f->ops->IsCertificateOfSubjectTypeEx(f, 2, 0, cert.get()) != 1) {
            continue;
        }
        Serial serial{};
        if (cert.get()->ops->GetSerial(cert.get(), serial.data()) != FNX_OK) {
            return 0;
        }
        if (std::find(asked.begin(), asked.end(), serial) != asked.end()) {
            continue;
        }
        char text[SFNX_SERIAL_TEXT_SIZE] = {};
        DataBlob encoded{0, nullptr};
        if (f->ops->SerialToText(f, serial.data(), 0, text) != 1
            || cert.get()->ops->Encode(cert.get(), &encoded) != FNX_OK) {
            return 0;
        }
        // Forces a terminator in case the facade filled the whole buffer.
        text[SFNX_SERIAL_TEXT_SIZE - 1] = '\0';
        {
            std::ofstream out(folder.path() / ("CA-" + std::string(text) + ".cer"), std::ios::binary);
            out.write(reinterpret_cast<const char*>(encoded.data), encoded.length);
            // The stream's state after the write is read before the stream closes at the end of
            // the block. A false value returns at once, so reaching the end of the loop means
            // every file was written.
            any = static_cast<bool>(out);
        }
        f->ops->GetFennix(f)->ops->FreeBuffer(f->ops->GetFennix(f), &encoded);
        if (!any) {
            return 0;
        }
    }
    // If no certificate was written, there is nothing to import and the result is 1.
    return !any || ImportLoadedCertificates(folder.path()) == kOk ? 1 : 0;
}

// Among store entries of the given subtype, picks the unexpired one issued by issuer (and matching
// keyId as authority key identifier, when keyId is given) that became valid latest, and returns
// the DNS name from its subject information. notFound and unreadable are the codes the caller
// wants for a missing server and for an unreadable subject.
int32_t FindServerAddress(
    int32_t subtype, const char* issuer, const uint8_t* keyId, int32_t notFound, int32_t unreadable, std::string& out)
{
    SFennixObject* f = formats();
    const std::string issuerName = issuer != nullptr ? issuer : "";
    const bool haveKeyId = keyId != nullptr;
    KeyId authorityKeyId{};
    if (haveKeyId) {
        std::memcpy(authorityKeyId.data(), keyId, authorityKeyId.size());
    }
    const SYSTEMTIME now = CurrentUtcTime();
    FSCertificatesObject* store = certificates();
    HeldCertificate newest;
    // A minimal starting time, so the first matching candidate is always taken.
    SYSTEMTIME newestStart = SYSTEMTIME{1601, 1, 0, 1, 0, 0, 0, 0};
    StoreHandle entry = 0;
    // The scan stops at the first result other than FSTORE_OK, so a store error ends it quietly
    // instead of failing. Candidates that cannot be read are skipped.
    for (int32_t r = store->ops->FindFirst(store, &entry, 1, 2, subtype); r == FSTORE_OK;
         r = store->ops->FindNext(store, &entry, 1, 2, subtype)) {
        HeldCertificate candidate;
        if (store->ops->GetCertificate(store, entry, candidate.out()) != FSTORE_OK) {
            continue;
        }
        char name[SFNX_NAME_TEXT_SIZE] = {};
        KeyId candidateKeyId{};
        bool expired = true;
        SYSTEMTIME notBefore{};
        if (f->ops->GetCertificateIssuerAndSerial(f, candidate.get(), name, nullptr, candidateKeyId.data()) != 1
            || issuerName != name || (haveKeyId && candidateKeyId != authorityKeyId)
            || validityAt(candidate.get(), now, expired, notBefore) != kOk || expired
            || compareTimes(notBefore, newestStart) < 0) {
            continue;
        }
        // A candidate is skipped only when it started earlier, so on equal not-before times the
        // later entry replaces the earlier one.
        newestStart = notBefore;
        FnxCertificate* taken = candidate.release();
        *newest.out() = taken;
    }
    if (newest.get() == nullptr) {
        return notFound;
    }
    char dns[SFNX_DNS_SIZE] = {};
    if (f->ops->GetCertificateSubjectInfo(f,
                                          newest.get(),
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          dns,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr)
        != 1) {
        return unreadable;
    }
    // A server certificate without a DNS name counts as not found.
    if (dns[0] == '\0') {
        return notFound;
    }
    out = dns;
    return kOk;
}

// The certificate's own OCSP access point wins. Otherwise its issuer and authority key identifier
// replace the caller's issuer and keyId, and a store certificate of subtype 3 for that issuer
// supplies the address.
int32_t FindOCSPServerAddress(FnxCertificate* certificate, const char* issuer, const uint8_t* keyId, std::string& out)
{
    if (!started()) {
        return kNotStarted;
    }
    if (!engine().storesOpen) {
        return kStoreFailure;
    }
    SFennixObject* f = formats();
    std::string issuerName = issuer != nullptr ? issuer : "";
    KeyId authorityKeyId{};
    bool haveKeyId = keyId != nullptr;
    if (haveKeyId) {
        std::memcpy(authorityKeyId.data(), keyId, authorityKeyId.size());
    }
    if (certificate != nullptr) {
        char ocsp[SFNX_URL_SIZE] = {};
        char caIssuers[SFNX_URL_SIZE] = {};
        char tsp[SFNX_URL_SIZE] = {};
        if (f->ops->GetCertificateAccessPoints(f, certificate, ocsp, caIssuers, tsp) != 1) {
            return kBadCertificate;
        }
        // An access point found here is returned as is, without any store search.
        if (ocsp[0] != '\0') {
            out = ocsp;
            return kOk;
        }
        char name[SFNX_NAME_TEXT_SIZE] = {};
        if (f->ops->GetCertificateIssuerAndSerial(f, certificate, name, nullptr, authorityKeyId.data()) != 1) {
            return kBadCertificate;
        }
        issuerName = name;
        haveKeyId = true;
    }
    return FindServerAddress(
        3, issuerName.c_str(), haveKeyId ? authorityKeyId.data() : nullptr, kOcspNoServer, kOcspBadServer, out);
}

// Builds a request, sends it to a responder, and accepts the answer only with a matching nonce,
// one to three entries and, when verify is set, a trusted responder. Any revoked entry gives
// kOcspRevoked. With *certificate null, the certificate carried in the answer is checked and
// returned; a given certificate is never replaced. address holds the chosen responder even when a
// later step fails.
int32_t CheckByOCSP(const char* issuer,
                    const uint8_t* serial,
                    int32_t keyType,
                    FnxCertificate** certificate,
                    const SYSTEMTIME* checkTime,
                    bool verify,
                    std::string& address)
{
    if (!started()) {
        return kNotStarted;
    }
    if (!engine().storesOpen) {
        return kStoreFailure;
    }
    if (certificate == nullptr) {
        return kBadParameter;
    }
    SFennixObject* f = formats();
    const SYSTEMTIME now = CurrentUtcTime();
    FnxCertificate* given = *certificate;

    // What is asked about: the given certificate's issuer and serial, or the caller's.
    char askedIssuer[SFNX_NAME_TEXT_SIZE] = {};
    Serial askedSerial{};
    // The issuer name and serial asked about are later compared with any certificate the answer
    // carries. A caller's serial must supply the full 20 bytes.
    if (given != nullptr) {
        if (f->ops->GetCertificateIssuerAndSerial(f, given, askedIssuer, askedSerial.data(), nullptr) != 1) {
            return kBadCertificate;
        }
    } else {
        if (issuer == nullptr || serial == nullptr) {
            return kBadParameter;
        }
        // snprintf truncates an overlong issuer name to the buffer and always terminates it.
        std::snprintf(askedIssuer, sizeof askedIssuer, "%s", issuer);
        std::memcpy(askedSerial.data(), serial, askedSerial.size());
    }

    const uint8_t keyHash[32] = {};
    uint8_t nonce[20] = {};
    FacadeBlock request;
    if (f->ops->MakeOCSPRequest(f, given, issuer, serial, keyHash, keyType, checkTime, nonce, &request.blob) != 1) {
        return kBadData;
    }
    std::string found;
    // A responder named by the certificate or found in the store is preferred, with the configured
    // OCSP address as the fallback; the configured port is used in either case.
    address = FindOCSPServerAddress(given, askedIssuer, nullptr, found) == kOk ? found : settings()->ocsp.Address;
    DataBlob answer{0, nullptr};
    const int32_t exchanged =
        HttpExchange(kOcspExchange, address.c_str(), settings()->ocsp.Port, &request.blob, &answer);
    if (exchanged != kOk) {
        // A proxy-authentication demand is passed on unchanged. Every other transport failure
        // becomes kOcspFailed, which ResolveCertificate treats as soft.
        return exchanged == kProxyAuth ? kProxyAuth : kOcspFailed;
    }
    HeldResponse resp;
    // The transport block is freed before the decode result is examined, so it does not leak on a
    // bad answer.
    const int32_t decoded = f->ops->DecodeOCSPResponse(f, &answer, resp.out());
    FreeConnectorBlob(&answer);
    if (decoded != 1) {
        return kOcspBadAnswer;
    }

    int32_t status = -1;
    int32_t hasNonce = 0;
    uint8_t answered[20] = {};
    int32_t count = 0;
    if (f->ops->GetOCSPResponseInfo(f, resp.get(), &status, &hasNonce, answered, nullptr, 0, &count) != 1) {
        return kOcspBadAnswer;
    }
    // A refused answer carries no body to check.
    if (status != 0) {
        return kOcspFailed;
    }
    // The answer's nonce must equal the request's nonce byte for byte. An answer without a nonce,
    // with no entries or with more than three entries is rejected.
    if (count < 1 || count > 3 || hasNonce == 0 || std::memcmp(answered, nonce, sizeof nonce) != 0) {
        return kOcspBadAnswer;
    }
    if (verify) {
        if (const int32_t r = verifyResponder(resp.get(), now); r != kOk) {
            return r;
        }
        // Authority certificates from the network only once the responder is known.
        if (settings()->fileStore.SaveLoadedCerts != 0) {
            // The import's result is not checked, so a failed import does not fail the OCSP check.
            ImportOCSPCertificates(resp.get());
        }
    }

    // All entries are checked for revocation before any carried certificate is accepted, so a
    // single revoked entry rejects the whole answer.
    for (int32_t i = 0; i < count; ++i) {
        int32_t entryStatus = 0;
        SYSTEMTIME revocation{};
        if (f->ops->GetOCSPCertStatus(f, resp.get(), i, &entryStatus, nullptr, &revocation, nullptr, nullptr) != 1) {
            return kOcspBadAnswer;
        }
        if (revokedAt(entryStatus, revocation, checkTime)) {
            return kOcspRevoked;
        }
    }

    const bool save = settings()->fileStore.SaveLoadedCerts != 0;
    bool checkGiven = false;
    HeldCertificate result;
    for (int32_t i = 0; i < count; ++i) {
        int32_t entryStatus = 0;
        FacadeBlock carried;
        if (f->ops->GetOCSPCertStatus(f, resp.get(), i, &entryStatus, &carried.blob, nullptr, nullptr, nullptr) != 1) {
            return kOcspBadAnswer;
        }
        // An entry without a certificate refers to the given certificate, whose chain is walked
        // once after the loop. Without a given certificate, such an entry gives kBadCertificate.
        if (carried.blob.data == nullptr || carried.blob.length == 0) {
            if (given == nullptr) {
                return kBadCertificate;
            }
            checkGiven = true;
            continue;
        }
        HeldCertificate cert;
        if (f->ops->DecodeCertificate(f, &carried.blob, cert.out()) != 1) {
            return kBadCertificate;
        }
        // Only the certificate asked about may stand in for it.
        char carriedIssuer[SFNX_NAME_TEXT_SIZE] = {};
        Serial carriedSerial{};
        if (f->ops->GetCertificateIssuerAndSerial(f, cert.get(), carriedIssuer, carriedSerial.data(), nullptr) != 1
            || std::strcmp(carriedIssuer, askedIssuer) != 0 || carriedSerial != askedSerial) {
            return kBadCertificate;
        }
        // Carried certificates are walked at checkTime as non-end-entity certificates. With
        // SaveLoadedCerts they are then stored and marked checked, and a failed add is ignored.
        if (const int32_t r = CheckChain(cert.get(), checkTime, false); r != kOk) {
            return r;
        }
        if (save) {
            FSCertificatesObject* store = certificates();
            StoreHandle node = 0;
            if (store->ops->AddCertificate(store, &carried.blob, &node) == FSTORE_OK) {
                store->ops->SetStatusChecked(store, node, 1);
            }
        }
        // When several entries carry the asked certificate, the first one is returned and the rest
        // are released at the end of their loop pass.
        if (given == nullptr && result.get() == nullptr) {
            FnxCertificate* taken = cert.release();
            *result.out() = taken;
        }
    }
    if (checkGiven) {
        if (const int32_t r = CheckChain(given, checkTime, false); r != kOk) {
            return r;
        }
    }
    // With no given certificate, success requires one carried certificate to hand back.
    if (given == nullptr) {
        if (result.get() == nullptr) {
            return kBadCertificate;
        }
        *certificate = result.release();
    }
    return kOk;
}

// Behaves like CheckByOCSP, with the chosen responder address discarded.
int32_t CheckByOCSPDefault(const char* issuer,
                           const uint8_t* serial,
                           int32_t keyType,
                           FnxCertificate** certificate,
                           const SYSTEMTIME* checkTime,
                           bool verify)
{
    std::string address;
    return CheckByOCSP(issuer, serial, keyType, certificate, checkTime, verify, address);
}

} // namespace nostrel
