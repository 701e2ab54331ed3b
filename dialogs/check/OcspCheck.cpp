// The status check by the certification authority's OCSP server: the request, the exchange through the
// connector (and the proxy), the responder's checks, the single responses, and the authority certificates an
// answer carries, which enter the store only when they chain to one it already holds.
#include "../keys/Gui.h"
#include "../keys/ProcessStateForm.h"
#include "CheckSupport.h"
#include "GetOrCheckCertificateForm.h"

#include "ext/Tendril.h"
#include "qax/Boundary.h"

#include <algorithm>
#include <cstring>

namespace tarvel {

using namespace check;

namespace {

// Issuers naming each other would walk for ever: a bundle chain longer than this does not reach the store.
constexpr int kBundleDepth = 16;

// Objects of one check released on every path.
struct HeldResponse
{
    // Released through its own interface when the scope ends; null means no response was decoded.
    FnxOCSPResponse* p = nullptr;

    ~HeldResponse()
    {
        if (p != nullptr) {
            p->ops->Release(p);
        }
    }
};

struct HeldCertificate
{
    FnxCertificate* p = nullptr;

    // Released through the shared release helper, so handing the pointer on means setting p to
    // null first, as the code below does.
    ~HeldCertificate() { release(p); }
};

struct FacadeBlob
{
    SFennixObject* f;
    DataBlob blob{0, nullptr};

    // Frees the blob through the facade whether or not anything was written into it.
    ~FacadeBlob() { f->ops->FreeBlob(f, &blob); }
};

struct ModelBlob
{
    FnxInterface* model;
    DataBlob blob{0, nullptr};

    // Freed through the model interface only when data was set.
    ~ModelBlob()
    {
        if (blob.data != nullptr) {
            model->ops->FreeBuffer(model, &blob);
        }
    }
};

// A memory-only store made beside the given one; closed and released at the end of its scope.
struct TemporaryStore
{
    FSCertificatesObject* p = nullptr;

    // On any failure p stays null, and every user tests it before use.
    explicit TemporaryStore(FSCertificatesObject* like)
    {
        if (like->ops->CreateEmpty(like, &p) != FSTORE_OK) {
            p = nullptr;
        } else if (p->ops->Open(p, nullptr, 0, 1) > 1) {
            // An Open result above 1 counts as failure, and the store just made is released at
            // once.
            p->ops->Release(p);
            p = nullptr;
        }
    }

    ~TemporaryStore()
    {
        if (p != nullptr) {
            p->ops->Close(p);
            p->ops->Release(p);
        }
    }

    // Copying is deleted so one store is never closed and released twice.
    TemporaryStore(const TemporaryStore&) = delete;
    TemporaryStore& operator=(const TemporaryStore&) = delete;
};

std::string narrowField(const char* field, size_t size)
{
    // Reads at most size bytes of a fixed field and stops at the first zero.
    return std::string(field, strnlen(field, size));
}

} // namespace

// The bytes are copied because callers free the block right after this call; a null or empty block
// is skipped.
void TGetOrCheckCertificateForm::KeepLoaded(const DataBlob& encoded)
{
    if (encoded.data != nullptr && encoded.length > 0) {
        loaded_.emplace_back(encoded.data, encoded.data + encoded.length);
    }
}

// Loaded certificates go into the store only when the file-store settings allow it. The
// AddCertificate results are not checked.
void TGetOrCheckCertificateForm::SaveLoaded()
{
    FSCertificatesObject* certs = ctx_->certificateStore;
    if (store_.SaveLoadedCerts != 0 && certs != nullptr) {
        for (std::vector<uint8_t>& der : loaded_) {
            const DataBlob blob{static_cast<int32_t>(der.size()), der.data()};
            StoreHandle added = nullptr;
            certs->ops->AddCertificate(certs, &blob, &added);
        }
    }
    // The list is emptied whether or not anything was added, so a later check does not add the
    // same bytes again.
    loaded_.clear();
}

// Returns true only with a non-empty address; false lets CheckByOCSP fall back to the server named
// in the settings.
bool TGetOrCheckCertificateForm::FindOCSPAddress(std::string& address)
{
    SFennixObject* f = ctx_->fennix;
    FSCertificatesObject* certs = ctx_->certificateStore;
    std::string issuer;
    KeyId authorityKeyId{};
    bool haveKeyId = false;
    // A certificate's own OCSP access point wins outright; the store search below runs only when
    // that point is empty or there is no certificate.
    FnxCertificate* c = certificate_ != nullptr ? *certificate_ : nullptr;
    if (c != nullptr) {
        char ocsp[SFNX_URL_SIZE] = {}, caIssuers[SFNX_URL_SIZE] = {}, tsp[SFNX_URL_SIZE] = {};
        if (f->ops->GetCertificateAccessPoints(f, c, ocsp, caIssuers, tsp) != 1) {
            return false;
        }
        ocsp[SFNX_URL_SIZE - 1] = 0;
        if (ocsp[0] != 0) {
            address = ocsp;
            return true;
        }
        char name[SFNX_NAME_TEXT_SIZE] = {};
        uint8_t serial[20] = {};
        // The certificate's issuer name and authority key id become the filter for the store
        // search.
        if (f->ops->GetCertificateIssuerAndSerial(f, c, name, serial, authorityKeyId.data()) != 1) {
            return false;
        }
        name[SFNX_NAME_TEXT_SIZE - 1] = 0;
        issuer = name;
        haveKeyId = true;
    } else {
        // Without a certificate, only the issuer name the caller gave filters the search, with no
        // key id.
        issuer = issuer_;
    }

    HeldCertificate newest;
    // The search starts from 1 January 1601, so any certificate whose validity can be read can
    // become the first pick.
    SYSTEMTIME newestStart{1601, 1, 0, 1, 0, 0, 0, 0};
    StoreHandle entry = nullptr;
    // Candidates come from the store's filtered enumeration. Each must have the same issuer name,
    // and the same key id when one is known, and must not be expired.
    for (int32_t r = certs->ops->FindFirst(certs, &entry, 1, 2, 3); r == FSTORE_OK;
         r = certs->ops->FindNext(certs, &entry, 1, 2, 3)) {
        HeldCertificate candidate;
        if (certs->ops->GetCertificate(certs, entry, &candidate.p) != FSTORE_OK || candidate.p == nullptr) {
            continue;
        }
        char name[SFNX_NAME_TEXT_SIZE] = {};
        uint8_t serial[20] = {};
        KeyId keyId{};
        int32_t expired = 1;
        SYSTEMTIME notBefore{}, notAfter{}, keyStart{}, keyEnd{};
        int32_t hasKeyPeriod = 0;
        if (f->ops->GetCertificateIssuerAndSerial(f, candidate.p, name, serial, keyId.data()) != 1 || issuer != name
            || (haveKeyId && keyId != authorityKeyId) || f->ops->IsCertificateExpired(f, candidate.p, &expired) != 1
            || expired != 0
            || f->ops->GetCertificateValidity(f, candidate.p, &notBefore, &notAfter, &hasKeyPeriod, &keyStart, &keyEnd)
                   != 1
            || f->ops->CompareTimes(f, &notBefore, &newestStart) < 0) {
            // A start strictly earlier than the best so far is skipped. So on equal starts, the
            // later entry in enumeration order replaces the earlier one.
            continue;
        }
        newestStart = notBefore;
        // The previous pick is released before the new one takes its place, and the candidate
        // pointer is nulled so its holder does not release it too.
        release(newest.p);
        newest.p = candidate.p;
        candidate.p = nullptr;
    }
    if (newest.p == nullptr) {
        return false;
    }
    char dns[SFNX_DNS_SIZE] = {};
    // Only the DNS field of the chosen certificate's subject is asked for; it becomes the server
    // address.
    if (f->ops->GetCertificateSubjectInfo(f,
                                          newest.p,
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
        return false;
    }
    // Forced termination keeps a full buffer from running past its end.
    dns[SFNX_DNS_SIZE - 1] = 0;
    address = dns;
    return !address.empty();
}

// Returns false when no status could be established. A revoked answer still returns true and sets
// revokedByOCSP_ instead, so callers must read both.
bool TGetOrCheckCertificateForm::CheckByOCSP()
{
    SFennixObject* f = ctx_->fennix;
    FSCertificatesObject* certs = ctx_->certificateStore;
    const QString row =
        plural("Пошук чи перевірка сертифікатів через OCSP-сервер", "Пошук чи перевірка сертифіката через OCSP-сервер");
    // Refusals made before the address is known add the plain heading row and then the reason row.
    auto refuse = [&](const char* text) {
        ReportStatus(0, row, QString(), 7);
        ReportStatus(1, u(text), QString(), 8);
        return false;
    };
    CASettingsObject* settings = ctx_->settingsObject;
    int32_t offline = 0;
    // A mode that cannot be read counts as online.
    if (settings->ops->GetMode(settings, &offline) != 1) {
        offline = 0;
    }
    if (offline != 0) {
        return refuse("Увімкнений режим off-line (без взаємодії з ЦСК)");
    }
    OCSPSettings ocsp{};
    if (settings->ops->GetOCSP(settings, &ocsp) != 1) {
        return refuse("Виникла помилка при зчитуванні параметрів OCSP-сервера з системного реєстру");
    }
    if (ocsp.Use == 0) {
        return refuse("Не виконувався");
    }

    // Where to ask: the certificate's access point or the store's OCSP server, else the settings.
    std::string address;
    if (!FindOCSPAddress(address)) {
        address = narrowField(ocsp.Address, sizeof ocsp.Address);
    }
    // The port always comes from the settings, even when the address came from a certificate or
    // the store.
    const std::string port = narrowField(ocsp.Port, sizeof ocsp.Port);
    ReportStatus(0,
                 plural("Пошук чи перевірка сертифікатів через OCSP-сервер з DNS-ім'ям чи ІР-адресою ",
                        "Пошук чи перевірка сертифіката через OCSP-сервер з DNS-ім'ям чи ІР-адресою ")
                     + fromNarrow(address.c_str()),
                 QString(),
                 7);
    // After the heading row with the address, each failure adds only the reason row.
    auto fail = [&](const QString& text, int image) {
        ReportStatus(1, text, QString(), image);
        return false;
    };
    const QString unreadable = plural("Виникла помилка при розборі відповіді із статусом сертифікатів",
                                      "Виникла помилка при розборі відповіді із статусом сертифіката");

    // The request.
    FnxCertificate* given = *certificate_;
    const uint8_t keyHash[32] = {};
    uint8_t nonce[20] = {};
    // The request blob is freed through the facade on every return.
    FacadeBlob request{f};
    // Issuer and serial are passed only when the caller gave them. The caller's time goes in as
    // the copy kept in callerTimeCopy_.
    if (f->ops->MakeOCSPRequest(f,
                                given,
                                haveIssuer_ ? issuer_.c_str() : nullptr,
                                haveSerial_ ? serial_.data() : nullptr,
                                keyHash,
                                ocspOption_,
                                callerTime_ != nullptr ? &callerTimeCopy_ : nullptr,
                                nonce,
                                &request.blob)
        != 1) {
        return fail(plural("Виникла помилка при формуванні запиту на визначення статусу сертифікатів",
                           "Виникла помилка при формуванні запиту на визначення статусу сертифіката"),
                    9);
    }

    // The exchange, through the proxy when one is set.
    ProxySettings proxy{};
    // The proxy settings can hold a password, so they are wiped on every return.
    qax::WipeOnExit wipeProxy(proxy);
    if (settings->ops->GetProxy(settings, &proxy) != 1) {
        return fail(u("Виникла помилка при зчитуванні параметрів proxy-сервера з системного реєстру"), 15);
    }
    // A false result from EnsureProxyCredentials stops the check before any connection is made.
    if (!EnsureProxyCredentials(&proxy)) {
        return fail(u("Підключення до OCSP-сервера через proxy-сервер відмінене"), 8);
    }
    TendrilInterface* connector = ctx_->connectors;
    if (connector == nullptr) {
        return fail(u("Виникла помилка при обміні даними з OCSP-сервером"), 9);
    }
    ShowProcessState(u("Підключення до OCSP-сервера"), 4, false, QString(), owner_);
    DataBlob answer{0, nullptr};
    // The flag after the proxy port is 1 when the settings do not mark the proxy as anonymous. The
    // kept proxy user and password go along with it.
    const int32_t exchanged = connector->ops->Exchange(connector,
                                                       &request.blob,
                                                       address.c_str(),
                                                       port.c_str(),
                                                       TENDRIL_KIND_OCSP,
                                                       proxy.Use,
                                                       proxy.Address,
                                                       proxy.Port,
                                                       proxy.Anonymous == 0 ? 1 : 0,
                                                       ctx_->proxyUser,
                                                       ctx_->proxyPassword,
                                                       &answer);
    HideProcessState();
    // The answer block is freed before any failure is reported.
    if (exchanged != TENDRIL_OK) {
        connector->ops->FreeBlock(connector, &answer);
        if (exchanged == TENDRIL_E_PROXY_AUTH) {
            // After a proxy authentication error, the kept proxy credentials are forgotten before
            // the failure row is added.
            ForgetProxyCredentials();
            return fail(u("Виникла помилка при автентифікації на proxy-сервері"), 9);
        }
        return fail(u("Виникла помилка при обміні даними з OCSP-сервером"), 9);
    }

    // The answer: its status first (a refused answer carries nothing else), then nonce and count.
    HeldResponse response;
    // The raw answer is freed right after decoding; from here on, everything needed is read from
    // the decoded response.
    const int32_t decoded = f->ops->DecodeOCSPResponse(f, &answer, &response.p);
    connector->ops->FreeBlock(connector, &answer);
    if (decoded != 1 || response.p == nullptr) {
        return fail(unreadable, 9);
    }
    int32_t status = -1, hasNonce = 0, count = 0;
    uint8_t answered[20] = {};
    if (f->ops->GetOCSPResponseInfo(f, response.p, &status, &hasNonce, answered, nullptr, 0, &count) != 1) {
        return fail(unreadable, 9);
    }
    // A nonzero status means the server refused the request, and nothing more is read from the
    // answer.
    if (status != 0) {
        return fail(u("Виникла помилка при обробці запита OCSP-сервером"), 9);
    }
    // One to three single responses are accepted. The nonce must be present and match the
    // request's twenty bytes exactly, so an answer to any other request is rejected.
    if (count < 1 || count > 3 || hasNonce == 0 || std::memcmp(answered, nonce, sizeof nonce) != 0) {
        return fail(unreadable, 9);
    }

    // The responder: an OCSP server's certificate of the store, valid now, whose key signed the answer.
    {
        int32_t byName = 0, keyType = 0;
        char name[SFNX_NAME_TEXT_SIZE] = {};
        KeyId keyId{};
        // The responder is named either by subject name or by key id, and byName picks which of
        // the two the store search uses.
        if (f->ops->GetOCSPResponseStatus(f, response.p, &byName, name, keyId.data(), &keyType) != 1) {
            return fail(unreadable, 9);
        }
        name[SFNX_NAME_TEXT_SIZE - 1] = 0;
        StoreHandle entry = nullptr;
        // The responder is looked up as valid at now_, not at the caller's time.
        if (certs->ops->FindBySubjectOrKeyIdEx(
                certs, byName != 0 ? name : nullptr, byName != 0 ? nullptr : keyId.data(), keyType, 1, &entry, &now_)
            != FSTORE_OK) {
            return fail(u("Виникла помилка при пошуку сертифіката OCSP-сервера у файловому сховищі"), 9);
        }
        HeldCertificate responder;
        if (certs->ops->GetCertificate(certs, entry, &responder.p) != FSTORE_OK || responder.p == nullptr) {
            return fail(u("Виникла помилка при розборі сертифіката OCSP-сервера"), 9);
        }
        // The responder's own walk must not change what the walk found for the certificate checked.
        const uint8_t keptRevoked = revokedByCRL_;
        // All three values are put back before valid is tested, so they are restored whether the
        // responder's walk passed or failed.
        const uint8_t keptLevel = leafLevel_;
        const QString keptText = lastRevokedText_;
        revokedByCRL_ = 0;
        leafLevel_ = 1;
        const bool valid = CheckInStore(responder.p, false, &now_);
        revokedByCRL_ = keptRevoked;
        leafLevel_ = keptLevel;
        lastRevokedText_ = keptText;
        if (!valid) {
            return fail(u("Сертифікат OCSP-сервера скасований чи заблокований або виникла помилка при його пошуку та "
                          "перевірці у файловому сховищі"),
                        9);
        }
        // Besides passing the walk, the responder certificate must pass this subject-type test and
        // must have signed the answer.
        if (f->ops->IsCertificateOfSubjectTypeEx(f, 2, 3, responder.p) != 1) {
            return fail(u("Сертифікат, яким підписано відповідь із статусом сертифіката не є сертифікатом "
                          "OCSP-сервера"),
                        9);
        }
        if (f->ops->VerifyOCSPResponse(f, responder.p, response.p) != 1) {
            return fail(plural("Виникла помилка при перевірці відповіді із статусом сертифікатів",
                               "Виникла помилка при перевірці відповіді із статусом сертифіката"),
                        9);
        }
    }
    // Authority certificates carried by the answer are offered to the store only when the settings
    // allow it, and the result of that step does not change the outcome.
    if (store_.SaveLoadedCerts != 0) {
        SaveResponseCertificates(response.p);
    }

    // The single responses: the certificate, then its paired certificates.
    const QString agreementRow =
        u("Пошук чи перевірка сертифіката відкр. ключа прот. розподілу через OCSP-сервер з DNS-ім'ям чи ІР-адресою ")
        + fromNarrow(address.c_str());
    // With paired certificates, an extra heading row is added before the first single response,
    // and each later response gets the key-agreement heading.
    if (paired_) {
        ReportStatus(3,
                     u("Пошук чи перевірка сертифіката відкр. ключа ЕЦП через OCSP-сервер з DNS-ім'ям чи ІР-адресою ")
                         + fromNarrow(address.c_str()),
                     QString(),
                     7);
    }
    // Cleared here so a value from an earlier check does not carry over; it is set only when a
    // single response reports revocation.
    revokedByOCSP_ = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0) {
            ReportStatus(0, agreementRow, QString(), 7);
        }
        int32_t state = 0;
        // The first call reads only the state. A failure here, or a state of 1, adds a failure row
        // and ends the check unless certificates are paired.
        if (f->ops->GetOCSPCertStatus(f, response.p, i, &state, nullptr, nullptr, nullptr, nullptr) != 1) {
            fail(u("Виникла помилка при розборі відповіді із статусом сертифіката або сертифікат не знайдено"), 9);
            // With paired certificates, a failing single response only adds its row, and the loop
            // goes on to the next response.
            if (paired_) {
                continue;
            }
            return false;
        }
        if (state == 1) {
            fail(u("Cертифікат не знайдено OCSP-сервером"), 9);
            if (paired_) {
                continue;
            }
            return false;
        }
        // Any state other than 0 counts as revoked at this point, because state 1 has already left
        // the iteration.
        const bool revoked = state != 0;
        FacadeBlob carried{f};
        SYSTEMTIME revokedAt{};
        int32_t kind = 0, reason = 0;
        // The second call also takes the carried certificate, and the revocation time, kind and
        // reason when the state is revoked.
        if (f->ops->GetOCSPCertStatus(f,
                                      response.p,
                                      i,
                                      &state,
                                      &carried.blob,
                                      revoked ? &revokedAt : nullptr,
                                      revoked ? &kind : nullptr,
                                      revoked ? &reason : nullptr)
            != 1) {
            fail(revoked
                     ? u("Виникла помилка при розборі відповіді із статусом сертифіката")
                     : u("Виникла помилка при розборі відповіді із статусом сертифіката або сертифікат не знайдено"),
                 9);
            if (paired_) {
                continue;
            }
            return false;
        }

        // The certificate the answer carries must be the one asked about.
        const QString mismatch =
            u("Отриманий сертифікат у відповіді OCSP-сервера не співпадає з сертифікатом, статус якого визначався");
        // Without a certificate, the answer's certificate is adopted only when its issuer and
        // serial match what the caller asked about; ownership then moves to the caller's pointer.
        if (*certificate_ == nullptr) {
            HeldCertificate found;
            if (carried.blob.data == nullptr || f->ops->DecodeCertificate(f, &carried.blob, &found.p) != 1) {
                return fail(u("Виникла помилка при розборі сертифіката у відповіді OCSP-сервера"), 9);
            }
            char foundIssuer[SFNX_NAME_TEXT_SIZE] = {};
            Serial foundSerial{};
            uint8_t aki[32] = {};
            if (f->ops->GetCertificateIssuerAndSerial(f, found.p, foundIssuer, foundSerial.data(), aki) != 1
                || !haveIssuer_ || !haveSerial_ || issuer_ != foundIssuer
                || std::memcmp(foundSerial.data(), serial_.data(), foundSerial.size()) != 0) {
                return fail(mismatch, 9);
            }
            *certificate_ = found.p;
            found.p = nullptr;
        } else {
            FnxCertificate* c = *certificate_;
            FnxCertificate* asked = c;
            // Index 0 is the certificate itself. Index 1 is its key-agreement certificate, or its
            // RSA one when it has none, and index 2 is its RSA one.
            if (i == 1) {
                asked = c->ops->GetKeyAgreementCertificate(c) != nullptr ? c->ops->GetKeyAgreementCertificate(c)
                                                                         : c->ops->GetRSACertificate(c);
            } else if (i == 2) {
                asked = c->ops->GetRSACertificate(c);
            }
            ModelBlob own{f->ops->GetFennix(f)};
            if (asked == nullptr || asked->ops->Encode(asked, &own.blob) != FNX_OK) {
                return fail(u("Виникла помилка при перевірці відповідності отриманого сертифіката з відповіді "
                              "OCSP-сервера"),
                            9);
            }
            // The encodings are compared byte for byte. This and the other mismatch paths return
            // false even with paired certificates.
            if (f->ops->CompareBlobs(f, &own.blob, &carried.blob) != 1) {
                return fail(mismatch, 9);
            }
        }

        // A valid certificate the store does not yet hold is kept, so SaveLoaded can add it once
        // the whole check succeeds.
        if (!revoked) {
            char issuer[SFNX_NAME_TEXT_SIZE] = {};
            uint8_t serial[20] = {}, aki[32] = {};
            StoreHandle entry = nullptr;
            if (f->ops->GetCertificateIssuerAndSerial(f, *certificate_, issuer, serial, aki) == 1
                && certs->ops->FindByIssuerAndSerial(certs, issuer, serial, &entry) != FSTORE_OK) {
                KeepLoaded(carried.blob);
            }
            ReportStatus(1, u("Сертифікат чинний"), QString(), 7);
            continue;
        }
        // When the caller's time is before the revocation time, the certificate counts as valid at
        // use, and revokedByOCSP_ is not set for this response.
        if (callerTime_ != nullptr && f->ops->CompareTimes(f, &callerTimeCopy_, &revokedAt) < 0) {
            ReportStatus(1,
                         u("Сертифікат був чинний на момент використання (станом на ")
                             + localTimeText(f, callerTimeCopy_) + u(")"),
                         QString(),
                         8);
            continue;
        }
        // Both texts are cut at 27 characters so the fixed buffers stay terminated.
        char s[28] = {}, w[28] = {};
        f->ops->CertificateStatusToText(f, kind, reason, s, w);
        s[27] = w[27] = 0;
        QString text = callerTime_ != nullptr ? u("Сертифікат був не чинний на момент використання (станом на ")
                                                    + localTimeText(f, callerTimeCopy_) + u(")")
                                              : u("Сертифікат не чинний. ");
        text += u("Тип зміни статусу сертифіката: ") + fromNarrow(s) + u(". Причина: ") + fromNarrow(w)
                + u(". Час зміни: ") + localTimeText(f, revokedAt);
        ReportStatus(1, text, QString(), 8);
        revokedByOCSP_ = 1;
    }
    // True even when a response reported revocation; revokedByOCSP_ carries that result.
    return true;
}

// Collects the serials whose status was asked. It bundles the other carried certificates that pass
// either subject-type test, then hands the bundle to ImportBundle through two temporary stores.
bool TGetOrCheckCertificateForm::SaveResponseCertificates(FnxOCSPResponse* response)
{
    SFennixObject* f = ctx_->fennix;
    FSCertificatesObject* certs = ctx_->certificateStore;
    int32_t count = 0;
    // Allows at most three single responses, the same range CheckByOCSP accepts.
    if (response->ops->GetSingleResponseCount(response, &count) != FNX_OK || count < 1 || count > 3) {
        return false;
    }
    std::vector<Serial> asked;
    // Each single response is released right after its serial is read, and any unreadable one
    // stops the save.
    for (int32_t i = 0; i < count; ++i) {
        FnxSingleResponse* single = nullptr;
        Serial serial{};
        const bool ok =
            response->ops->GetSingleResponse(response, i, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &single)
                == FNX_OK
            && single != nullptr && single->ops->GetSerial(single, serial.data()) == FNX_OK;
        if (single != nullptr) {
            single->ops->Release(single);
        }
        if (!ok) {
            return false;
        }
        asked.push_back(serial);
    }
    int32_t carried = 0;
    FnxSignedData* bundle = nullptr;
    if (response->ops->GetCertificateCount(response, &carried) != FNX_OK || f->ops->CreateSignedData(f, &bundle) != 1
        || bundle == nullptr) {
        return false;
    }

    // Releases the bundle on every return; bundle was checked for null just above.
    struct HeldBundle
    {
        FnxSignedData* p;

        ~HeldBundle() { p->ops->Release(p); }
    } heldBundle{bundle};

    for (int32_t i = 0; i < carried; ++i) {
        HeldCertificate c;
        if (response->ops->GetCertificate(response, i, &c.p) != FNX_OK || c.p == nullptr) {
            return false;
        }
        // Certificates that pass neither of the two subject-type tests are left out of the bundle.
        if (f->ops->IsCertificateOfSubjectTypeEx(f, 1, 0, c.p) != 1
            && f->ops->IsCertificateOfSubjectTypeEx(f, 2, 0, c.p) != 1) {
            continue;
        }
        Serial serial{};
        if (c.p->ops->GetSerial(c.p, serial.data()) != FNX_OK) {
            return false;
        }
        // The certificates whose status was asked are left out, so only the other carried
        // certificates can reach the store.
        if (std::find(asked.begin(), asked.end(), serial) != asked.end()) {
            continue;
        }
        if (bundle->ops->AddCertificate(bundle, c.p) != FNX_OK) {
            return false;
        }
    }
    int32_t added = 0;
    if (bundle->ops->GetCertificateCount(bundle, &added) != FNX_OK) {
        return false;
    }
    // When no carried certificate qualifies, this returns success without any store work.
    if (added == 0) {
        return true;
    }
    FacadeBlob encoded{f};
    if (f->ops->EncodeSignedData(f, bundle, &encoded.blob) != 1) {
        return false;
    }
    // The same bundle goes into two temporary stores: ImportBundle walks the first, and the second
    // answers VerifyBundle's issuer lookups.
    TemporaryStore first(certs);
    TemporaryStore second(certs);
    if (first.p == nullptr || second.p == nullptr || first.p->ops->AddBundle(first.p, &encoded.blob) != FSTORE_OK
        || second.p->ops->AddBundle(second.p, &encoded.blob) != FSTORE_OK) {
        return false;
    }
    return ImportBundle(first.p, second.p);
}

// A certificate of an answer counts when it chains, through the answer's certificates, to one the store
// already holds; a self-issued certificate never does.
bool TGetOrCheckCertificateForm::VerifyBundle(FnxCertificate* certificate, FSCertificatesObject* issuerStore)
{
    SFennixObject* f = ctx_->fennix;
    FSCertificatesObject* certs = ctx_->certificateStore;
    // The holder takes its own reference, so the caller's certificate survives the walk releasing
    // it.
    HeldCertificate current;
    current.p = certificate;
    certificate->ops->AddRef(certificate);
    // Example: if the answer carries B, issued by A, and the store holds A, B's issuer is found in
    // the store at depth 0 and the walk returns true. If B's issuer is C, also from the answer, C
    // is checked next. A walk that has not reached the store after 16 rounds returns false.
    for (int depth = 0; depth < kBundleDepth; ++depth) {
        Name issuerName, subjectName;
        KeyId aki{};
        uint8_t serial[20] = {};
        char issuerText[SFNX_NAME_TEXT_SIZE] = {};
        if (!certificateName(current.p, true, issuerName) || !certificateName(current.p, false, subjectName)
            || f->ops->GetCertificateIssuerAndSerial(f, current.p, issuerText, serial, aki.data()) != 1
            || issuerName == subjectName) {
            return false;
        }
        issuerText[SFNX_NAME_TEXT_SIZE - 1] = 0;
        const bool haveAki = std::any_of(aki.begin(), aki.end(), [](uint8_t b) { return b != 0; });
        // The store's own certificate ends the chain; else the answer's issuer carries it on.
        StoreHandle found = nullptr;
        FSCertificatesObject* from = certs;
        // The store lookup also uses the authority key id when it is not all zero; the answer's
        // store is searched by name only.
        if (certs->ops->FindBySubjectOrKeyId(certs, issuerText, haveAki ? aki.data() : nullptr, &found, nullptr)
            != FSTORE_OK) {
            from = issuerStore;
            if (issuerStore->ops->FindBySubjectOrKeyId(issuerStore, issuerText, nullptr, &found, nullptr)
                != FSTORE_OK) {
                return false;
            }
        }
        HeldCertificate issuer;
        if (from->ops->GetCertificate(from, found, &issuer.p) != FSTORE_OK || issuer.p == nullptr
            || f->ops->VerifyCertificateSignature(f, current.p, issuer.p) != 1) {
            return false;
        }
        // A verified signature from a certificate the store already holds ends the chain
        // successfully.
        if (from == certs) {
            return true;
        }
        // Otherwise the answer's issuer becomes the certificate whose own issuer is looked up
        // next.
        release(current.p);
        current.p = issuer.p;
        issuer.p = nullptr;
    }
    return false;
}

// Adds to the store each certificate that the store does not hold and that VerifyBundle accepts.
// It returns false on the first read or add error, and certificates added before that error stay
// in the store.
bool TGetOrCheckCertificateForm::ImportBundle(FSCertificatesObject* store, FSCertificatesObject* issuerStore)
{
    SFennixObject* f = ctx_->fennix;
    FSCertificatesObject* certs = ctx_->certificateStore;
    StoreHandle entry = nullptr;
    for (int32_t r = store->ops->FindFirst(store, &entry, 0, 0, 0); r != FSTORE_END;
         r = store->ops->FindNext(store, &entry, 0, 0, 0)) {
        HeldCertificate c;
        // Enumeration runs until FSTORE_END, and any other result that is not FSTORE_OK counts as
        // an error.
        if (r != FSTORE_OK || store->ops->GetCertificate(store, entry, &c.p) != FSTORE_OK || c.p == nullptr) {
            return false;
        }
        char issuer[SFNX_NAME_TEXT_SIZE] = {};
        uint8_t serial[20] = {}, aki[32] = {};
        StoreHandle existing = nullptr;
        if (f->ops->GetCertificateIssuerAndSerial(f, c.p, issuer, serial, aki) != 1) {
            return false;
        }
        // Certificates the store already holds, or that do not chain, are skipped and do not count
        // as errors.
        if (certs->ops->FindByIssuerAndSerial(certs, issuer, serial, &existing) == FSTORE_OK
            || !VerifyBundle(c.p, issuerStore)) {
            continue;
        }
        ModelBlob encoded{f->ops->GetFennix(f)};
        if (c.p->ops->Encode(c.p, &encoded.blob) != FNX_OK
            || certs->ops->AddCertificate(certs, &encoded.blob, &existing) != FSTORE_OK) {
            return false;
        }
    }
    return true;
}

} // namespace tarvel
