// The chain and CRL walk of the status check, and the download of missing CRLs through the proxy.
#include "../keys/Gui.h"
#include "../keys/ProcessStateForm.h"
#include "../keys/SecureDialogRunner.h"
#include "CheckSupport.h"
#include "CrlFileName.h"
#include "GetOrCheckCertificateForm.h"

#include "ext/Tendril.h"
#include "qax/Boundary.h"

#include <cstring>

namespace tarvel {

using namespace check;

namespace check {

// Fills out with the issuer or subject name as wide text units. The buffer starts as
// FNX_NAME_TEXT_UNITS zeroed units, and the call reports how many it used. A negative length, or
// one that fills the whole buffer, fails, so a terminator always fits. On success out is cut to
// length + 1 units ending in zero: a reported length of 12 gives 13 units. Two Names from here
// therefore compare equal only when their texts and lengths match.
bool certificateName(FnxCertificate* c, bool issuer, Name& out)
{
    out.assign(FNX_NAME_TEXT_UNITS, 0);
    int32_t length = FNX_NAME_TEXT_UNITS;
    const int32_t r = issuer ? c->ops->GetIssuer(c, out.data(), &length) : c->ops->GetSubject(c, out.data(), &length);
    if (r != FNX_OK || length < 0 || length >= FNX_NAME_TEXT_UNITS) {
        return false;
    }
    out.resize(static_cast<size_t>(length) + 1);
    out.back() = 0;
    return true;
}

// Applies the same length bounds and terminator rule as certificateName to a CRL's issuer. A CRL
// issuer and a certificate issuer come out in one shape, so the CRL loop can compare them
// directly.
bool crlIssuerName(FnxCRL* crl, Name& out)
{
    out.assign(FNX_NAME_TEXT_UNITS, 0);
    int32_t length = FNX_NAME_TEXT_UNITS;
    if (crl->ops->GetIssuer(crl, out.data(), &length) != FNX_OK || length < 0 || length >= FNX_NAME_TEXT_UNITS) {
        return false;
    }
    out.resize(static_cast<size_t>(length) + 1);
    out.back() = 0;
    return true;
}

// Turns a wide name into narrow text through the model that GetFennix returns. out is cleared
// first, so every failure leaves it empty. The call fails on a null model or name, a failed
// conversion, or a reported size that would fill the buffer. The reported size is taken as the
// text length without a terminator.
bool nameText(SFennixObject* fennix, const uint16_t* name, std::string& out)
{
    out.clear();
    FnxInterface* model = fennix->ops->GetFennix(fennix);
    if (model == nullptr || name == nullptr) {
        return false;
    }
    std::vector<char> buffer(static_cast<size_t>(FNX_NAME_TEXT_UNITS) * 2 + 1);
    int32_t size = static_cast<int32_t>(buffer.size());
    if (model->ops->WideToText(model, name, buffer.data(), &size) != FNX_OK || size < 0
        || static_cast<size_t>(size) >= buffer.size()) {
        return false;
    }
    out.assign(buffer.data(), static_cast<size_t>(size));
    return true;
}

// When UtcToLocalTime does not return 1, the UTC value itself is printed. Each field is
// zero-padded to its width, so a day of 5 prints as 05.
QString localTimeText(SFennixObject* fennix, const SYSTEMTIME& utc)
{
    SYSTEMTIME local{};
    if (fennix->ops->UtcToLocalTime(fennix, &utc, &local) != 1) {
        local = utc;
    }
    return QString::asprintf("%02u.%02u.%04u %02u:%02u:%02u",
                             unsigned{local.wDay},
                             unsigned{local.wMonth},
                             unsigned{local.wYear},
                             unsigned{local.wHour},
                             unsigned{local.wMinute},
                             unsigned{local.wSecond});
}

} // namespace check

namespace {

// Issuers naming each other would walk for ever: past this depth the chain counts as not found.
constexpr int kDepthLimit = 16;

// Shared by CheckInStore and by every failure report in CheckChain that is not specific to a step.
const char* const kParseText = "Виникла помилка при розборі одного з сертифікатів у ланцюжку";
const char* const kNotFoundText = "Один з сертифікатів у ланцюжку не знайдено";
const char* const kPeriodText = "Строк дії одного з сертифікатів у ланцюжку ще не почався або вже закінчений";
const char* const kSignatureText = "ЕЦП одного з сертифікатів у ланцюжку не вірний";

// One parsed level of the walk.
struct Level
{
    // The wide names from certificateName, compared between levels; issuerText is the narrow form
    // of issuerName that every store lookup takes.
    Name issuerName;
    Name subjectName;
    Serial serial{};
    KeyId authorityKeyId{};
    std::string issuerText;
};

// Step 1 of a level: names, serial and the authority key identifier object.
bool parseNames(FnxCertificate* c, Level& l, FnxKeyId** aki)
{
    // Stops at the first failing step. *aki is written only by the last call, so callers release
    // it whenever it is non-null, on failure as well.
    return certificateName(c, true, l.issuerName) && certificateName(c, false, l.subjectName)
           && c->ops->GetSerial(c, l.serial.data()) == FNX_OK && c->ops->GetAuthorityKeyIdObject(c, aki) == FNX_OK
           && *aki != nullptr;
}

// Compares the two encoded forms byte for byte. Two empty encodings count as different, so a
// certificate that cannot be encoded never matches. Both blobs go to FreeBuffer on every path;
// they start zeroed for the case where Encode did not fill them.
bool sameBytes(FnxInterface* model, FnxCertificate* a, FnxCertificate* b)
{
    DataBlob x{}, y{};
    bool same = false;
    if (a->ops->Encode(a, &x) == FNX_OK && b->ops->Encode(b, &y) == FNX_OK) {
        same = x.length == y.length && x.length > 0 && std::memcmp(x.data, y.data, static_cast<size_t>(x.length)) == 0;
    }
    model->ops->FreeBuffer(model, &x);
    model->ops->FreeBuffer(model, &y);
    return same;
}

} // namespace

// Only the return code of HasKeyAgreementKey is tested; the agreement value it writes is not read.
// Anything but 1 is reported as a parse error before any chain walk starts.
bool TGetOrCheckCertificateForm::CheckInStore(FnxCertificate* certificate, bool report, const SYSTEMTIME* at)
{
    SFennixObject* f = ctx_->fennix;
    int32_t agreement = 0;
    if (f->ops->HasKeyAgreementKey(f, certificate, &agreement) != 1) {
        if (report) {
            ReportStatus(1, u(kParseText), QString(), 6);
        }
        return false;
    }
    return CheckChain(certificate, report, at);
}

// Only builds and stores the revocation text; the caller reports it. The kind and reason texts
// come back in 28-byte buffers, forced to end in zero. When callerTime_ is set, the text names the
// time from callerTimeCopy_. revokedByCRL_ and lastRevokedText_ stay set for code that reads them
// after the walk.
void TGetOrCheckCertificateForm::Revoked(int32_t reason)
{
    SFennixObject* f = ctx_->fennix;
    int32_t kind = 0, code = 0;
    f->ops->ReasonToStatusCodes(f, reason, &kind, &code);
    char s[28] = {}, w[28] = {};
    f->ops->CertificateStatusToText(f, kind, code, s, w);
    s[27] = w[27] = 0;
    QString text;
    if (callerTime_ != nullptr) {
        text = u("Один з сертифікатів у ланцюжку був не чинний на момент використання (знайдений у СВС станом на ")
               + localTimeText(f, callerTimeCopy_) + u("). Тип зміни статусу сертифіката: ") + fromNarrow(s)
               + u(". Причина: ") + fromNarrow(w);
    } else {
        text = u("Один з сертифікатів у ланцюжку не чинний (знайдений у СВС). Тип зміни статусу сертифіката: ")
               + fromNarrow(s) + u(". Причина: ") + fromNarrow(w);
    }
    revokedByCRL_ = 1;
    lastRevokedText_ = text;
}

// Checks one level, then recurses to its issuer with depth + 1, using the issue time as the new T.
// For c and its paired key-agreement certificate p, it parses both, may end early on fresh marks,
// and checks validity at T. It then handles a self-signed root, or finds the issuer and checks
// signatures and the issuer's CRLs. Marks are set only after the issuer's walk succeeds. An
// attached RSA certificate r then gets its own walk from depth 0 at the original T.
bool TGetOrCheckCertificateForm::CheckChain(FnxCertificate* c, bool report, const SYSTEMTIME* T, int depth)
{
    SFennixObject* f = ctx_->fennix;
    FSCertificatesObject* certs = ctx_->certificateStore;
    FSCRLsObject* crls = ctx_->crlStore;
    // Reports only when report is set and always yields false, so each failing step can end with
    // return outcome(...).
    auto outcome = [&](const char* text, const QString& detail, int image) {
        if (report) {
            ReportStatus(1, u(text), detail, image);
        }
        return false;
    };
    const QString valid = plural("Сертифікати чинні", "Сертифікат чинний");

    // The certificate and its first paired certificate.
    Level lc;
    FnxKeyId* akiObject = nullptr;
    // The AKI object may exist even though parsing failed, so it is released here.
    if (!parseNames(c, lc, &akiObject)) {
        if (akiObject != nullptr) {
            akiObject->ops->Release(akiObject);
        }
        return outcome(kParseText, QString(), 6);
    }
    QString d1 = u("Сертифікат - ") + DescribeBySerial(lc.issuerName.data(), lc.serial.data());
    // The AKI object is released straight after its value is copied, before any path can return.
    const bool akiRead = akiObject->ops->GetValue(akiObject, lc.authorityKeyId.data()) == FNX_OK;
    akiObject->ops->Release(akiObject);
    if (!akiRead || !nameText(f, lc.issuerName.data(), lc.issuerText)) {
        return outcome(kParseText, d1, 6);
    }
    // Checked after parsing so the report can name the certificate. The leaf is depth 0 and each
    // issuer adds one, so the walk fails on reaching depth 17, which allows at most 16 issuers
    // above the leaf.
    if (depth > kDepthLimit) {
        return outcome(kNotFoundText, d1, 6);
    }

    FnxCertificate* p = c->ops->GetKeyAgreementCertificate(c);
    Level lp;
    QString d2;
    if (p != nullptr) {
        FnxKeyId* pAki = nullptr;
        if (!parseNames(p, lp, &pAki)) {
            if (pAki != nullptr) {
                pAki->ops->Release(pAki);
            }
            return outcome(kParseText, QString(), 6);
        }
        d2 = u("Сертифікат - ") + DescribeBySerial(lp.issuerName.data(), lp.serial.data());
        const bool read = pAki->ops->GetValue(pAki, lp.authorityKeyId.data()) == FNX_OK;
        pAki->ops->Release(pAki);
        if (!read || !nameText(f, lp.issuerName.data(), lp.issuerText)) {
            return outcome(kParseText, d2, 6);
        }
    }
    FnxCertificate* r = c->ops->GetRSACertificate(c);

    // Fresh marks end the walk at once.
    auto fresh = [&](const Level& l, bool missingCounts) {
        StoreHandle entry = nullptr;
        if (certs->ops->FindByIssuerAndSerial(certs, l.issuerText.c_str(), l.serial.data(), &entry) != FSTORE_OK) {
            return !missingCounts;
        }
        return certs->ops->IsStatusFresh(certs, entry) != 0;
    };
    if (fresh(lc, true) && (p == nullptr || fresh(lp, false))) {
        if (r != nullptr) {
            return CheckChain(r, report, T, 0);
        }
        if (report) {
            ReportStatus(
                1, plural("Сертифікати чинні (вже перевірялись)", "Сертифікат чинний (вже перевірявся)"), QString(), 4);
        }
        return true;
    }

    // c's own key identifier; when it equals c's AKI, c is treated as self-signed below.
    KeyId ski{};
    if (!keyIdOf(
            c, [](FnxCertificate* o, FnxKeyId** out) { return o->ops->GetKeyIdObject(o, out); }, ski)) {
        return outcome(kParseText, d1, 1);
    }

    // Validity at T.
    auto within = [&](FnxCertificate* x, SYSTEMTIME& notBefore, const QString& detail, bool& ok) {
        int32_t expired = 0;
        SYSTEMTIME notAfter{};
        if (f->ops->IsCertificateExpiredAt(f, x, T, &expired) != 1
            || x->ops->GetValidity(x, &notBefore, &notAfter) != FNX_OK) {
            ok = outcome(kParseText, detail, 1);
            return false;
        }
        if (expired != 0 || f->ops->CompareTimes(f, T, &notBefore) < 0 || f->ops->CompareTimes(f, T, &notAfter) > 0) {
            ok = outcome(kPeriodText, detail, 1);
            return false;
        }
        return true;
    };
    bool ok = false;
    SYSTEMTIME issued{};
    if (!within(c, issued, d1, ok)) {
        return ok;
    }
    if (p != nullptr) {
        // Both certificates of a pair must share issuer name, subject name and AKI, so one issuer
        // lookup and one set of CRLs serve both.
        if (lp.issuerName != lc.issuerName || lp.subjectName != lc.subjectName
            || lp.authorityKeyId != lc.authorityKeyId) {
            return outcome("Видавець сертифіката відкр. ключа ЕЦП не співпадає з видавцем сертифіката відкр. ключа "
                           "прот. розподілу",
                           d1 + u(". ") + d2,
                           1);
        }
        SYSTEMTIME pIssued{};
        if (!within(p, pIssued, d2, ok)) {
            return ok;
        }
        // issued keeps the earlier notBefore of the pair. It becomes T for the issuer, so the
        // issuer must be valid when the older certificate of the pair was issued.
        if (f->ops->CompareTimes(f, &pIssued, &issued) < 0) {
            issued = pIssued;
        }
    }

    // Levels that are not in the store are skipped without error.
    auto markChecked = [&](const Level& l) {
        StoreHandle entry = nullptr;
        if (certs->ops->FindByIssuerAndSerial(certs, l.issuerText.c_str(), l.serial.data(), &entry) == FSTORE_OK) {
            certs->ops->SetStatusChecked(certs, entry, 1);
        }
    };

    // A self-signed root: trusted only as the very certificate the store holds.
    if (lc.issuerName == lc.subjectName || lc.authorityKeyId == ski) {
        // The root must verify under its own key and must match the stored copy byte for byte.
        // entry is valid at SetStatusChecked because held is true only after FindByIssuerAndSerial
        // succeeded.
        if (f->ops->VerifyCertificateSignature(f, c, c) != 1) {
            return outcome(kSignatureText, d1, 1);
        }
        StoreHandle entry = nullptr;
        FnxCertificate* stored = nullptr;
        FnxInterface* model = f->ops->GetFennix(f);
        bool held =
            certs->ops->FindByIssuerAndSerial(certs, lc.issuerText.c_str(), lc.serial.data(), &entry) == FSTORE_OK
            && certs->ops->GetCertificate(certs, entry, &stored) == FSTORE_OK && stored != nullptr;
        if (held) {
            held = model != nullptr && sameBytes(model, c, stored);
            stored->ops->Release(stored);
        }
        if (!held) {
            return outcome(kNotFoundText, d1, 6);
        }
        certs->ops->SetStatusChecked(certs, entry, 1);
        if (r != nullptr) {
            return CheckChain(r, report, T, 0);
        }
        if (report) {
            ReportStatus(1, valid, QString(), 4);
        }
        return true;
    }

    // The issuer, as it was when the certificate was issued.
    d1 = u("Сертифікат - ") + DescribeByKeyId(lc.issuerName.data(), lc.authorityKeyId.data());
    StoreHandle issuerEntry = nullptr;
    FnxCertificate* issuerRaw = nullptr;
    // issued is passed to the lookup, so the issuer returned is the one in force when c or p was
    // issued.
    if (certs->ops->FindBySubjectOrKeyId(certs, lc.issuerText.c_str(), lc.authorityKeyId.data(), &issuerEntry, &issued)
            != FSTORE_OK
        || certs->ops->GetCertificate(certs, issuerEntry, &issuerRaw) != FSTORE_OK || issuerRaw == nullptr) {
        return outcome(kNotFoundText, d1, 6);
    }

    // Releases the issuer on every later return, including after the recursive walk that uses it.
    struct Held
    {
        FnxCertificate* c;

        ~Held() { c->ops->Release(c); }
    } issuerHeld{issuerRaw};

    FnxCertificate* I = issuerRaw;

    d1 = u("Сертифікат - ") + DescribeBySerial(lc.issuerName.data(), lc.serial.data());
    if (f->ops->VerifyCertificateSignature(f, c, I) != 1) {
        return outcome(kSignatureText, d1, 1);
    }
    if (p != nullptr && f->ops->VerifyCertificateSignature(f, p, I) != 1) {
        return outcome(kSignatureText, d2, 1);
    }

    // The issuer's CRLs.
    d1 = u("Сертифікат - ") + DescribeByKeyId(lc.issuerName.data(), lc.authorityKeyId.data());
    // Key type of c selects which CRLs apply in the lookups below.
    if (store_.CheckCRLs != 0) {
        int32_t keyType = 0;
        if (f->ops->GetPublicKeyType(f, c, &keyType) != 1) {
            return outcome(kParseText, d1, 1);
        }
        if (crls == nullptr || crls->ops->IsOpen(crls) == 0) {
            outcome("СВС не зчитані з файлового сховища", d1, 1);
        }
        // When OnlyOwnCRLs is set, CRLs are consulted only for the context's own issuer. They are
        // also consulted when no own issuer is set and leafLevel_ is nonzero.
        const bool consult = store_.OnlyOwnCRLs == 0 || lc.issuerText == ctx_->certIssuer
                             || (ctx_->certIssuer[0] == 0 && leafLevel_ != 0);
        if (consult && crls != nullptr) {
            d1 = u("Сертифікат - ") + DescribeBySerial(lc.issuerName.data(), lc.serial.data());
            // With FullAndDeltaCRLs off, any valid CRL will do, so 1 is passed.
            const int32_t any = store_.FullAndDeltaCRLs == 0 ? 1 : 0;
            // The presence test runs only when auto download is on. After a download, the check is
            // repeated. Failure returns without a report here, since DownloadCRLsForCertificate
            // reports its own errors.
            if (store_.AutoDownloadCRLs != 0
                && crls->ops->HasValidCRLAt(crls, lc.issuerText.c_str(), lc.authorityKeyId.data(), keyType, T, any)
                       == 0) {
                outcome("Не знайдено діючих СВС одного з ЦСК у ланцюжку", d1, 1);
                if (!DownloadCRLsForCertificate(c, report)
                    || crls->ops->HasValidCRLAt(crls, lc.issuerText.c_str(), lc.authorityKeyId.data(), keyType, T, any)
                           == 0) {
                    return false;
                }
            }
            // Verify the CRLs not verified before that this issuer signed.
            StoreHandle entry = nullptr;
            for (int32_t rc = crls->ops->FindFirst(crls, &entry); rc == FSTORE_OK;
                 rc = crls->ops->FindNext(crls, &entry)) {
                if (crls->ops->GetStatusMark(crls, entry) != 0) {
                    continue;
                }
                FnxCRL* crl = nullptr;
                if (crls->ops->GetCRL(crls, entry, &crl) != FSTORE_OK || crl == nullptr) {
                    return outcome("Виникла помилка при розборі одного з СВС у ланцюжку", QString(), 1);
                }

                struct HeldCrl
                {
                    FnxCRL* c;

                    ~HeldCrl() { c->ops->Release(c); }
                } crlHeld{crl};

                Name crlIssuer;
                KeyId crlKey{};
                bool absent = false;
                const bool keyRead = keyIdOf(
                    crl,
                    [](FnxCRL* o, FnxKeyId** out) { return o->ops->GetAuthorityKeyIdObject(o, out); },
                    crlKey,
                    &absent);
                if (!crlIssuerName(crl, crlIssuer) || (!keyRead && !absent)) {
                    return outcome("Виникла помилка при розборі одного з СВС у ланцюжку", QString(), 1);
                }
                if (!keyRead) {
                    crlKey = lc.authorityKeyId;
                }
                if (crlIssuer != lc.issuerName || crlKey != lc.authorityKeyId) {
                    continue;
                }
                const QString crlDetail = u("СВС - ") + DescribeByKeyId(crlIssuer.data(), crlKey.data());
                if (f->ops->VerifyCRLSignature(f, crl, I) != 1) {
                    return outcome("ЕЦП одного з СВС у ланцюжку не вірний", crlDetail, 1);
                }
                crls->ops->SetStatusMark(crls, entry, 1);
            }
            // Looks up the serial under this issuer at T. A store error reports and fails. A
            // revoked serial goes through Revoked, and its text is reported with the detail of the
            // certificate concerned.
            auto lookUp = [&](const Serial& serial, const QString& detail) {
                int32_t revoked = 0, reason = 0;
                if (crls->ops->CheckRevocationAt(crls,
                                                 lc.issuerText.c_str(),
                                                 lc.authorityKeyId.data(),
                                                 keyType,
                                                 serial.data(),
                                                 &revoked,
                                                 T,
                                                 &reason)
                    != FSTORE_OK) {
                    outcome(
                        "Виникла помилка при визначенні статусу сертифікатат за допомогою СВС у ланцюжку", detail, 1);
                    return false;
                }
                if (revoked != 0) {
                    Revoked(reason);
                    if (report) {
                        ReportStatus(1, lastRevokedText_, detail, 1);
                    }
                    return false;
                }
                return true;
            };
            if (!lookUp(lc.serial, d1) || (p != nullptr && !lookUp(lp.serial, d2))) {
                return false;
            }
        }
    }

    // The issuer at the time of issue, then the marks.
    leafLevel_ = 0;
    // Marks are set only after the issuer walk passes, so a failed chain leaves no fresh marks for
    // later calls to trust.
    if (!CheckChain(I, report, &issued, depth + 1)) {
        return false;
    }
    markChecked(lc);
    if (p != nullptr) {
        markChecked(lp);
    }
    if (r != nullptr) {
        leafLevel_ = 1;
        // r gets a new chain from depth 0, checked at the original T rather than at issued.
        return CheckChain(r, report, T, 0);
    }
    if (report) {
        ReportStatus(1, valid, QString(), 4);
    }
    return true;
}

// No proxy, or an anonymous one, clears any held credentials. Credentials already known are reused
// without asking. A saved password is taken from the settings; otherwise the user is asked, with
// the stored user name filled in, and a cancel returns false. Each copy keeps at most
// TARVEL_PROXY_TEXT_SIZE - 1 bytes plus a terminator.
bool TGetOrCheckCertificateForm::EnsureProxyCredentials(const ProxySettings* proxy)
{
    if (proxy->Use == 0 || proxy->Anonymous != 0) {
        ForgetProxyCredentials();
        return true;
    }
    if (ctx_->proxyCredentialsKnown != 0) {
        return true;
    }
    auto copy = [](char* to, const std::string& from) {
        const size_t n = std::min(from.size(), size_t{TARVEL_PROXY_TEXT_SIZE - 1});
        std::memcpy(to, from.data(), n);
        to[n] = 0;
    };
    if (proxy->SavePassword != 0) {
        ctx_->proxyCredentialsKnown = 1;
        // strnlen bounded by the field size reads the fields even when they lack a terminator.
        copy(ctx_->proxyUser, std::string(proxy->User, strnlen(proxy->User, sizeof proxy->User)));
        copy(ctx_->proxyPassword, std::string(proxy->Password, strnlen(proxy->Password, sizeof proxy->Password)));
        return true;
    }
    QString user = fromNarrow(std::string(proxy->User, strnlen(proxy->User, sizeof proxy->User)).c_str());
    QString password;
    if (!proxyPrompt()(&user, &password, owner_)) {
        return false;
    }
    std::string narrowPassword = toNarrow(password);
    ctx_->proxyCredentialsKnown = 1;
    copy(ctx_->proxyUser, toNarrow(user));
    copy(ctx_->proxyPassword, narrowPassword);
    // The temporary narrow copy of the password is wiped once it sits in the context.
    qax::wipe(narrowPassword.data(), narrowPassword.size());
    return true;
}

// Also called after a proxy authentication failure, so the next download asks again or rereads the
// settings.
void TGetOrCheckCertificateForm::ForgetProxyCredentials()
{
    ctx_->proxyCredentialsKnown = 0;
    qax::wipe(ctx_->proxyUser, sizeof ctx_->proxyUser);
    qax::wipe(ctx_->proxyPassword, sizeof ctx_->proxyPassword);
}

// Runs its checks in order: offline mode, auto-download switch, proxy settings, then credentials.
// It then fetches every HTTP distribution point of c and adds each response to the CRL store,
// under a file path built from the store path and the address. It stops at the first error,
// reporting the row and the error when report is set. It returns true only when every HTTP point
// was fetched and added.
bool TGetOrCheckCertificateForm::DownloadCRLsForCertificate(FnxCertificate* c, bool report)
{
    const QString row = u("Завантаження СВС з web-сервера ЦСК");
    auto early = [&](const char* text, int image) {
        if (report) {
            ReportStatus(0, row, QString(), 13);
            ReportStatus(1, u(text), QString(), image);
        }
        return false;
    };
    CASettingsObject* settings = ctx_->settingsObject;
    int32_t offline = 0;
    // A mode that cannot be read counts as online.
    if (settings == nullptr || settings->ops->GetMode(settings, &offline) != 1) {
        offline = 0;
    }
    if (offline != 0) {
        return early("Увімкнений режим off-line (без взаємодії з ЦСК)", 14);
    }
    if (store_.AutoDownloadCRLs == 0) {
        return early("Автоматичне завантаження СВС відключене", 15);
    }
    ProxySettings proxy{};
    if (settings == nullptr || settings->ops->GetProxy(settings, &proxy) != 1) {
        return early("Виникла помилка при зчитуванні параметрів proxy-сервера з системного реєстру", 15);
    }

    // The proxy settings, which may include a saved password, are wiped on every return.
    struct Wiped
    {
        ProxySettings& p;

        ~Wiped() { qax::wipe(&p, sizeof p); }
    } wiped{proxy};

    if (!EnsureProxyCredentials(&proxy)) {
        return early("Підключення до web-сервера через proxy-сервер відмінене", 14);
    }
    SFennixObject* f = ctx_->fennix;
    std::array<std::string, 2> points;
    // Distribution point kinds 0 and 1; a failed read leaves that slot empty, which the HTTP test
    // then skips.
    for (int kind = 0; kind < 2; ++kind) {
        char url[SFNX_URL_SIZE] = {};
        if (f->ops->GetCertificateCRLPoint(f, c, kind, url) == 1) {
            url[SFNX_URL_SIZE - 1] = 0;
            points[static_cast<size_t>(kind)] = url;
        }
    }
    auto http = [](const std::string& a) { return a.compare(0, 7, "http://") == 0; };
    if (!http(points[0]) && !http(points[1])) {
        return early("У сертифікаті не знайдено точок доступу до СВС за протоколом HTTP", 14);
    }
    TendrilInterface* connector = ctx_->connectors;
    FSCRLsObject* crls = ctx_->crlStore;
    QString error;
    for (const std::string& address : points) {
        if (!http(address)) {
            continue;
        }
        if (connector == nullptr || crls == nullptr) {
            error = u("Виникла помилка при завантаженні СВС з web-сервера");
            break;
        }
        ShowProcessState(u("Завантаження СВС з web-сервера"), 9, false, QString(), owner_);
        DataBlob blob{};
        // Proxy authentication is requested whenever the proxy is not anonymous, using the
        // credentials held in the context.
        const int32_t got = connector->ops->Get(connector,
                                                address.c_str(),
                                                proxy.Use,
                                                proxy.Address,
                                                proxy.Port,
                                                proxy.Anonymous == 0 ? 1 : 0,
                                                ctx_->proxyUser,
                                                ctx_->proxyPassword,
                                                &blob,
                                                0);
        HideProcessState();
        if (got == TENDRIL_E_PROXY_AUTH) {
            ForgetProxyCredentials();
            error = u("Виникла помилка при автентифікації на proxy-сервері");
            break;
        }
        if (got != TENDRIL_OK) {
            connector->ops->FreeBlock(connector, &blob);
            error = u("Виникла помилка при завантаженні СВС з web-сервера");
            break;
        }
        const std::string path =
            crlFilePath(std::string(store_.Path, strnlen(store_.Path, sizeof store_.Path)), address);
        const int32_t added = crls->ops->AddCRLAs(crls, path.c_str(), &blob);
        connector->ops->FreeBlock(connector, &blob);
        if (added != FSTORE_OK) {
            error = u("Виникла помилка при записі завантаженого СВС у файл");
            break;
        }
    }
    if (!error.isEmpty()) {
        if (report) {
            ReportStatus(0, row, QString(), 13);
            ReportStatus(1, error, QString(), 15);
        }
        return false;
    }
    return true;
}

} // namespace tarvel
