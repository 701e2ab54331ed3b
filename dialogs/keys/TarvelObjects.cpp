/*
 * Builds the three C interface objects and their operation tables, and turns each C call into a
 * call to a show routine. Each object is an interface struct with a checked handle; an operation
 * first checks the handle with live(), then its pointer arguments and haveGui(), converts narrow
 * strings through Window or fromNarrow, and calls the routine. Results go through result, which
 * maps the routine's bool to 1 or 0, and void operations go through nothing. makeObject sets the
 * ops table and retains the library, and each release retires the handle, deletes the object and
 * releases the library once. The Tarvel object also creates the secure desktop when made and
 * destroys it when released.
 */
#include "TarvelObjects.h"

#include "Gui.h"
#include "ProcessStateForm.h"
#include "SecureDesktop.h"
#include "SecureDialogRunner.h"
#include "ShowRoutines.h"
#include "dialogs/stores/CertificateList.h"

#include "qax/Boundary.h"

#include <cstring>
#include <new>
#include <string>

namespace tarvel {

namespace {

// Window arguments as the forms take them.
struct Window
{
    // Nonzero single means true, and the caption goes through fromNarrow, so every operation hands
    // the forms the same converted trio.
    Window(int32_t single_, const char* caption_, uintptr_t owner_)
        : single(single_ != 0)
        , caption(fromNarrow(caption_))
        , owner(owner_)
    {}

    bool single;
    QString caption;
    uintptr_t owner;
};

struct TarvelObject : ITarvel
{
    // Each object kind has its own handle type: live() is checked before every operation, and
    // retire() is called just before the object is deleted.
    qax::CheckedHandle<0x54525631> handle; // "TRV1"
};

struct PEMGUIObject : IPEMGUI
{
    qax::CheckedHandle<0x50454D31> handle; // "PEM1"
};

struct DGUIObject : IDGUI
{
    qax::CheckedHandle<0x44475531> handle; // "DGU1"
};

// A null self is never live. Otherwise self is cast to O, so it must point to an object of that
// kind.
template <typename O, typename I> bool live(I* self)
{
    return self != nullptr && static_cast<O*>(self)->handle.live();
}

// The body's bool becomes 1 or 0; 0 is the fallback value handed to qax::slotGuard.
template <typename F> int32_t result(F&& body) noexcept
{
    return qax::slotGuard<int32_t>(0, [&]() -> int32_t { return body() ? 1 : 0; });
}

template <typename F> void nothing(F&& body) noexcept
{
    qax::slotGuardVoid(body);
}

// A null list is ignored; otherwise the list is emptied without freeing anything, so it must not
// hold items the caller still owns.
void zeroList(HandleList* out)
{
    if (out != nullptr) {
        out->count = 0;
        out->items = nullptr;
    }
}

// ---- Tarvel ----

void tRelease(ITarvel* self)
{
    // The order matters: the secure desktop goes first, then the handle is retired so later calls
    // on this pointer fail live(), then the object is deleted and the library reference from
    // makeObject is dropped.
    nothing([&] {
        if (!live<TarvelObject>(self)) {
            return;
        }
        DestroySecureDesktop();
        auto* o = static_cast<TarvelObject*>(self);
        o->handle.retire();
        delete o;
        releaseLibrary();
    });
}

int32_t
tSettings(ITarvel* self, TarvelContext* ctx, int32_t restricted, int32_t single, const char* caption, uintptr_t owner)
{
    return result([&] {
        // A dead object, no context or no GUI gives 0 without a window.
        if (!live<TarvelObject>(self) || ctx == nullptr || !haveGui()) {
            return false;
        }
        const Window w(single, caption, owner);
        return ShowSettings(ctx, restricted != 0, w.single, w.caption, w.owner);
    });
}

int32_t tReadKey(ITarvel* self,
                 TarvelContext* ctx,
                 KeyMediaSelection* res,
                 const KeyMediaSelection* initial,
                 int32_t paramsOnly,
                 int32_t single,
                 const char* caption,
                 uintptr_t owner)
{
    return result([&] {
        if (!live<TarvelObject>(self) || ctx == nullptr || !haveGui()) {
            return false;
        }
        const Window w(single, caption, owner);
        // destroy is false for reading; tDestroyKey uses the same dialog with destroy set.
        return ShowSecureReadKey(ctx->obel, initial, res, paramsOnly != 0, false, w.single, w.caption, w.owner);
    });
}

int32_t tWriteKey(ITarvel* self,
                  TarvelContext* ctx,
                  KeyMediaSelection* res,
                  const KeyMediaSelection* initial,
                  int32_t single,
                  const char* caption,
                  uintptr_t owner)
{
    return result([&] {
        if (!live<TarvelObject>(self) || ctx == nullptr || !haveGui()) {
            return false;
        }
        const Window w(single, caption, owner);
        // The context's flag seeds the dialog and is written back only after a confirmed dialog; a
        // cancel leaves ctx->formatFirst unchanged.
        bool formatFirst = ctx->formatFirst != 0;
        if (!ShowSecureWriteKey(ctx->obel, initial, res, &formatFirst, w.single, w.caption, w.owner)) {
            return false;
        }
        ctx->formatFirst = formatFirst ? 1 : 0;
        return true;
    });
}

int32_t tChangeKeyPassword(ITarvel* self,
                           TarvelContext* ctx,
                           KeyMediaSelection* res,
                           const KeyMediaSelection* initial,
                           char* newPassword,
                           int32_t single,
                           const char* caption,
                           uintptr_t owner)
{
    return result([&] {
        if (!live<TarvelObject>(self) || ctx == nullptr || newPassword == nullptr || !haveGui()) {
            return false;
        }
        const Window w(single, caption, owner);
        QString newText;
        // Short-circuit: the buffer is written only after a confirmed dialog, and a password whose
        // narrow form needs TARVEL_PASSWORD_SIZE bytes or more gives 0 and leaves the buffer
        // unchanged.
        bool ok = ShowSecureChangeKeyPassword(ctx->obel, initial, res, &newText, w.single, w.caption, w.owner)
                  && copyNarrow(newText, newPassword, TARVEL_PASSWORD_SIZE);
        // Overwrites the wide copy of the new password with zero characters on every path.
        newText.fill(QChar(0));
        return ok;
    });
}

int32_t tDestroyKey(ITarvel* self,
                    TarvelContext* ctx,
                    KeyMediaSelection* res,
                    const KeyMediaSelection* initial,
                    int32_t single,
                    const char* caption,
                    uintptr_t owner)
{
    return result([&] {
        if (!live<TarvelObject>(self) || ctx == nullptr || !haveGui()) {
            return false;
        }
        const Window w(single, caption, owner);
        // The destroy path runs the read-key dialog with paramsOnly off and destroy on.
        return ShowSecureReadKey(ctx->obel, initial, res, false, true, w.single, w.caption, w.owner);
    });
}

// The login prompts: both buffers change only together, after a confirmed prompt whose texts fit.
int32_t login(bool (*show)(QString*, QString*, bool, const QString&, uintptr_t),
              char* user,
              char* password,
              int32_t single,
              const char* caption,
              uintptr_t owner)
{
    // login does not check the object; tProxyAuth and tDBAuth check it before calling.
    return result([&] {
        if (user == nullptr || password == nullptr || !haveGui()) {
            return false;
        }
        const Window w(single, caption, owner);
        // The caller's user buffer must hold a terminated string: it becomes the name the prompt
        // starts with.
        QString u = fromNarrow(user);
        QString p;
        bool ok = show(&u, &p, w.single, w.caption, w.owner);
        if (ok) {
            const std::string nu = toNarrow(u);
            std::string np = toNarrow(p);
            // The sizes are compared strictly, leaving room for the terminator: with a size of 64,
            // a name of 63 bytes fits and one of 64 fails. Both texts must fit, or neither buffer
            // is written.
            ok = nu.size() < TARVEL_USER_SIZE && np.size() < TARVEL_PASSWORD_SIZE;
            if (ok) {
                // size() + 1 also copies the terminator that c_str() provides.
                std::memcpy(user, nu.c_str(), nu.size() + 1);
                std::memcpy(password, np.c_str(), np.size() + 1);
            }
            // The narrow password copy is wiped whether or not it fit.
            qax::wipe(np.data(), np.size());
        }
        // Overwrites the wide password with zero characters, also after a cancel.
        p.fill(QChar(0));
        return ok;
    });
}

int32_t tProxyAuth(
    ITarvel* self, TarvelContext*, char* user, char* password, int32_t single, const char* caption, uintptr_t owner)
{
    // The context argument is not used by the login prompts.
    if (!live<TarvelObject>(self)) {
        return 0;
    }
    return login(&ShowSecureProxyAuth, user, password, single, caption, owner);
}

int32_t
tDBAuth(ITarvel* self, TarvelContext*, char* user, char* password, int32_t single, const char* caption, uintptr_t owner)
{
    if (!live<TarvelObject>(self)) {
        return 0;
    }
    return login(&ShowSecureDBAuth, user, password, single, caption, owner);
}

void tShowProcessState(ITarvel* self,
                       TarvelContext*,
                       int32_t image,
                       const char* text,
                       int32_t single,
                       const char* caption,
                       uintptr_t owner)
{
    nothing([&] {
        if (!live<TarvelObject>(self) || !haveGui()) {
            return;
        }
        const Window w(single, caption, owner);
        // A null text goes to fromNarrow as given; ShowProcessState always adds "..." to whatever
        // it returns.
        ShowProcessState(fromNarrow(text), image, w.single, w.caption, w.owner);
    });
}

void tHideProcessState(ITarvel* self, TarvelContext*)
{
    nothing([&] {
        if (!live<TarvelObject>(self) || !haveGui()) {
            return;
        }
        // Hides only after the same object and GUI checks as showing, so a dead object cannot
        // remove a window another one put up.
        HideProcessState();
    });
}

int32_t getCertificates(TarvelContext* ctx,
                        int32_t useFilter,
                        int32_t kind,
                        int32_t subkind,
                        int32_t keyType,
                        int32_t usageMask,
                        const char* header,
                        int32_t singleSelect,
                        int32_t autoIfOne,
                        HandleList* out,
                        int32_t single,
                        const char* caption,
                        uintptr_t owner)
{
    // Emptied before any check, so out is empty on every failure path, including one the guard
    // stops.
    zeroList(out);
    return result([&] {
        // The object check is done by the two callers, which clear out themselves when it fails.
        if (ctx == nullptr || out == nullptr || !haveGui()) {
            return false;
        }
        const Window w(single, caption, owner);
        return ShowGetCertificates(ctx,
                                   useFilter != 0,
                                   kind,
                                   subkind,
                                   keyType,
                                   usageMask,
                                   fromNarrow(header),
                                   singleSelect != 0,
                                   autoIfOne != 0,
                                   out,
                                   w.single,
                                   w.caption,
                                   w.owner);
    });
}

int32_t tGetCertificates(ITarvel* self,
                         TarvelContext* ctx,
                         int32_t useFilter,
                         int32_t kind,
                         int32_t subkind,
                         const char* header,
                         int32_t singleSelect,
                         int32_t autoIfOne,
                         HandleList* out,
                         int32_t single,
                         const char* caption,
                         uintptr_t owner)
{
    if (!live<TarvelObject>(self)) {
        // Cleared here because getCertificates, which would clear it, is not reached.
        zeroList(out);
        return 0;
    }
    // The older operation has no key type or usage filter and passes 0 for both.
    return getCertificates(
        ctx, useFilter, kind, subkind, 0, 0, header, singleSelect, autoIfOne, out, single, caption, owner);
}

int32_t tGetCertificatesEx(ITarvel* self,
                           TarvelContext* ctx,
                           int32_t useFilter,
                           int32_t kind,
                           int32_t subkind,
                           int32_t keyType,
                           int32_t usageMask,
                           const char* header,
                           int32_t singleSelect,
                           int32_t autoIfOne,
                           HandleList* out,
                           int32_t single,
                           const char* caption,
                           uintptr_t owner)
{
    if (!live<TarvelObject>(self)) {
        zeroList(out);
        return 0;
    }
    return getCertificates(ctx,
                           useFilter,
                           kind,
                           subkind,
                           keyType,
                           usageMask,
                           header,
                           singleSelect,
                           autoIfOne,
                           out,
                           single,
                           caption,
                           owner);
}

void tFreeCertificates(ITarvel* self, TarvelContext* ctx, HandleList* list)
{
    nothing([&] {
        if (live<TarvelObject>(self)) {
            // Freeing goes through FreeCertificates from the certificate list module; a dead
            // object frees nothing.
            FreeCertificates(ctx, list);
        }
    });
}

int32_t tGetOrCheckCertificate(ITarvel* self,
                               TarvelContext* ctx,
                               FnxCertificate** certificate,
                               const char* issuer,
                               const uint8_t* serial,
                               int32_t ocspOption,
                               const char* ownerName,
                               const uint8_t* keyId,
                               const SYSTEMTIME* checkTime,
                               int32_t reportOnly,
                               int32_t checkKeyPeriod,
                               int32_t showOnSuccess,
                               int32_t* status,
                               int32_t single,
                               const char* caption,
                               uintptr_t owner)
{
    return result([&] {
        if (!live<TarvelObject>(self) || ctx == nullptr || !haveGui()) {
            return false;
        }
        const Window w(single, caption, owner);
        // paired is true when the certificate the pointer refers to links a key-agreement or RSA
        // certificate.
        const bool paired = hasPairedCertificate(certificate);
        // One owner name and one key identifier travel as the first entries of three-entry arrays.
        const char* ownerNames[3] = {ownerName, nullptr, nullptr};
        const uint8_t* keyIds[3] = {keyId, nullptr, nullptr};
        return ShowGetOrCheckCertificate(ctx,
                                         certificate,
                                         issuer,
                                         serial,
                                         ocspOption,
                                         paired,
                                         ownerName != nullptr ? ownerNames : nullptr,
                                         keyId != nullptr ? keyIds : nullptr,
                                         checkTime,
                                         reportOnly != 0,
                                         checkKeyPeriod != 0,
                                         showOnSuccess != 0,
                                         status,
                                         w.single,
                                         w.caption,
                                         w.owner);
    });
}

int32_t tCheckCertificates(ITarvel* self,
                           TarvelContext* ctx,
                           FnxCertificate** certificates,
                           int32_t count,
                           const char* const* ownerNames,
                           const uint8_t* const* keyIds,
                           const SYSTEMTIME* checkTime,
                           int32_t reportOnly,
                           int32_t checkKeyPeriod,
                           int32_t showOnSuccess,
                           int32_t* status,
                           int32_t single,
                           const char* caption,
                           uintptr_t owner)
{
    return result([&] {
        if (!live<TarvelObject>(self) || ctx == nullptr || !haveGui()) {
            return false;
        }
        const Window w(single, caption, owner);
        // More than one certificate also counts as paired: count 2 gives true even when the first
        // has no linked certificates.
        const bool paired = hasPairedCertificate(certificates) || count > 1;
        return ShowGetOrCheckCertificate(ctx,
                                         certificates,
                                         nullptr,
                                         nullptr,
                                         0,
                                         paired,
                                         ownerNames,
                                         keyIds,
                                         checkTime,
                                         reportOnly != 0,
                                         checkKeyPeriod != 0,
                                         showOnSuccess != 0,
                                         status,
                                         w.single,
                                         w.caption,
                                         w.owner);
    });
}

// The window operations without a result: the object, a GUI and the context's facade where the viewer needs it.
template <typename F> void window(ITarvel* self, TarvelContext* ctx, F&& body)
{
    // Same guard as the result-returning operations, but failures are silent because there is no
    // result to report.
    nothing([&] {
        if (!live<TarvelObject>(self) || ctx == nullptr || !haveGui()) {
            return;
        }
        body();
    });
}

void tCertificates(
    ITarvel* self, TarvelContext* ctx, int32_t allTypes, int32_t single, const char* caption, uintptr_t owner)
{
    window(self, ctx, [&] {
        const Window w(single, caption, owner);
        ShowCertificates(ctx, allTypes != 0, w.single, w.caption, w.owner);
    });
}

void tCRLs(ITarvel* self, TarvelContext* ctx, int32_t single, const char* caption, uintptr_t owner)
{
    window(self, ctx, [&] {
        const Window w(single, caption, owner);
        ShowCRLs(ctx, w.single, w.caption, w.owner);
    });
}

void tCertificate(ITarvel* self,
                  TarvelContext* ctx,
                  FnxCertificate* certificate,
                  int32_t single,
                  const char* caption,
                  uintptr_t owner)
{
    window(self, ctx, [&] {
        const Window w(single, caption, owner);
        // Viewer mode: asText is false and there is no text buffer, so a window is shown.
        ShowCertificate(ctx->fennix, certificate, false, nullptr, w.single, w.caption, w.owner);
    });
}

void tCRL(ITarvel* self, TarvelContext* ctx, FnxCRL* crl, int32_t single, const char* caption, uintptr_t owner)
{
    window(self, ctx, [&] {
        const Window w(single, caption, owner);
        ShowCRL(ctx->fennix, crl, w.single, w.caption, w.owner);
    });
}

void tCR(ITarvel* self, TarvelContext* ctx, FnxRequest* request, int32_t single, const char* caption, uintptr_t owner)
{
    window(self, ctx, [&] {
        const Window w(single, caption, owner);
        ShowCR(ctx->fennix, request, w.single, w.caption, w.owner);
    });
}

void tCMSInfo(ITarvel* self,
              TarvelContext* ctx,
              const SignerInfo* info,
              int32_t option1,
              int32_t option2,
              int32_t option3,
              int32_t single,
              const char* caption,
              uintptr_t owner)
{
    window(self, ctx, [&] {
        const Window w(single, caption, owner);
        ShowCMSInfo(ctx->fennix, info, option1 != 0, option2 != 0, option3 != 0, w.single, w.caption, w.owner);
    });
}

void tChangeCSRequest(
    ITarvel* self, TarvelContext* ctx, FnxObject* request, int32_t single, const char* caption, uintptr_t owner)
{
    window(self, ctx, [&] {
        const Window w(single, caption, owner);
        ShowChangeCSRequest(ctx->fennix, request, w.single, w.caption, w.owner);
    });
}

void tTSRequest(
    ITarvel* self, TarvelContext* ctx, const DataBlob* request, int32_t single, const char* caption, uintptr_t owner)
{
    window(self, ctx, [&] {
        const Window w(single, caption, owner);
        ShowTSRequest(ctx->fennix, request, w.single, w.caption, w.owner);
    });
}

void tTS(
    ITarvel* self, TarvelContext* ctx, FnxSignedData* timeStamp, int32_t single, const char* caption, uintptr_t owner)
{
    window(self, ctx, [&] {
        const Window w(single, caption, owner);
        ShowTS(ctx->fennix, timeStamp, w.single, w.caption, w.owner);
    });
}

int32_t tCertificateText(ITarvel* self, TarvelContext* ctx, FnxCertificate* certificate, char* textOut)
{
    return result([&] {
        if (!live<TarvelObject>(self) || ctx == nullptr || !haveGui()) {
            return false;
        }
        // Text mode takes no window arguments: single is false, the caption empty and the owner 0,
        // and the text goes to textOut or is printed.
        return ShowCertificate(ctx->fennix, certificate, true, textOut, false, QString(), 0);
    });
}

void tCRData(ITarvel* self,
             TarvelContext* ctx,
             const DataBlob* records,
             int32_t index,
             int32_t single,
             const char* caption,
             uintptr_t owner)
{
    window(self, ctx, [&] {
        const Window w(single, caption, owner);
        ShowCRData(ctx->fennix, records, index, w.single, w.caption, w.owner);
    });
}

void tPKeyInfo(
    ITarvel* self, TarvelContext* ctx, FnxPrivateKey* keyInfo, int32_t single, const char* caption, uintptr_t owner)
{
    window(self, ctx, [&] {
        const Window w(single, caption, owner);
        ShowPKeyInfo(ctx->fennix, keyInfo, w.single, w.caption, w.owner);
    });
}

// Positional aggregate initialisation: the entries must stay in the field order of
// ITarvelOperations, which is why tCertificateText comes before tCheckCertificates.
const ITarvelOperations kTarvelOps = {
    tRelease,
    tSettings,
    tReadKey,
    tWriteKey,
    tChangeKeyPassword,
    tDestroyKey,
    tProxyAuth,
    tDBAuth,
    tShowProcessState,
    tHideProcessState,
    tGetCertificates,
    tFreeCertificates,
    tGetOrCheckCertificate,
    tCertificates,
    tCRLs,
    tCertificate,
    tCRL,
    tCR,
    tCMSInfo,
    tChangeCSRequest,
    tTSRequest,
    tTS,
    tCertificateText,
    tCheckCertificates,
    tCRData,
    tGetCertificatesEx,
    tPKeyInfo,
};

// ---- PEMGUI ----

void pRelease(IPEMGUI* self)
{
    // Unlike tRelease, this leaves the secure desktop alone; the library reference is still
    // dropped once.
    nothing([&] {
        if (!live<PEMGUIObject>(self)) {
            return;
        }
        auto* o = static_cast<PEMGUIObject*>(self);
        o->handle.retire();
        delete o;
        releaseLibrary();
    });
}

int32_t pAllocCertificateList(IPEMGUI* self, TarvelContext* ctx, int32_t count, HandleList* list)
{
    // The live check comes first, so AllocCertificateList is never called through a dead object.
    return result([&] { return live<PEMGUIObject>(self) && AllocCertificateList(ctx, count, list); });
}

int32_t
pSetCertificateListItem(IPEMGUI* self, TarvelContext* ctx, FnxCertificate* certificate, int32_t index, HandleList* list)
{
    // Same ordering: the list is not touched through a dead object.
    return result([&] { return live<PEMGUIObject>(self) && SetCertificateListItem(ctx, certificate, index, list); });
}

int32_t emailGetCertificates(IPEMGUI* self,
                             TarvelContext* ctx,
                             int32_t useFilter,
                             int32_t kind,
                             int32_t subkind,
                             int32_t keyType,
                             int32_t usageMask,
                             const char* header,
                             int32_t singleSelect,
                             const HandleList* preselected,
                             HandleList* out,
                             int32_t single,
                             const char* caption,
                             uintptr_t owner)
{
    // Emptied first, as in getCertificates, so every failure leaves out empty.
    zeroList(out);
    return result([&] {
        if (!live<PEMGUIObject>(self) || ctx == nullptr || out == nullptr || !haveGui()) {
            return false;
        }
        const Window w(single, caption, owner);
        return ShowEMailGetCertificates(ctx,
                                        useFilter != 0,
                                        kind,
                                        subkind,
                                        keyType,
                                        usageMask,
                                        fromNarrow(header),
                                        singleSelect != 0,
                                        preselected,
                                        out,
                                        w.single,
                                        w.caption,
                                        w.owner);
    });
}

int32_t pEMailGetCertificates(IPEMGUI* self,
                              TarvelContext* ctx,
                              int32_t useFilter,
                              int32_t kind,
                              int32_t subkind,
                              const char* header,
                              const HandleList* preselected,
                              HandleList* out,
                              int32_t single,
                              const char* caption,
                              uintptr_t owner)
{
    // The older email operation passes 0 for keyType, usageMask and singleSelect.
    return emailGetCertificates(
        self, ctx, useFilter, kind, subkind, 0, 0, header, 0, preselected, out, single, caption, owner);
}

void pEMailCMSInfo(IPEMGUI* self,
                   TarvelContext* ctx,
                   const SignerInfo* info,
                   int32_t option,
                   int32_t single,
                   const char* caption,
                   uintptr_t owner)
{
    nothing([&] {
        if (!live<PEMGUIObject>(self) || ctx == nullptr || !haveGui()) {
            return;
        }
        const Window w(single, caption, owner);
        ShowEMailCMSInfo(ctx->fennix, info, option, w.single, w.caption, w.owner);
    });
}

int32_t pEMailGetCertificatesEx(IPEMGUI* self,
                                TarvelContext* ctx,
                                int32_t useFilter,
                                int32_t kind,
                                int32_t subkind,
                                int32_t keyType,
                                int32_t usageMask,
                                const char* header,
                                int32_t singleSelect,
                                const HandleList* preselected,
                                HandleList* out,
                                int32_t single,
                                const char* caption,
                                uintptr_t owner)
{
    return emailGetCertificates(self,
                                ctx,
                                useFilter,
                                kind,
                                subkind,
                                keyType,
                                usageMask,
                                header,
                                singleSelect,
                                preselected,
                                out,
                                single,
                                caption,
                                owner);
}

const IPEMGUIOperations kPEMGUIOps = {
    pRelease,
    pAllocCertificateList,
    pSetCertificateListItem,
    pEMailGetCertificates,
    pEMailCMSInfo,
    pEMailGetCertificatesEx,
};

// ---- DGUI ----

void dRelease(IDGUI* self)
{
    nothing([&] {
        if (!live<DGUIObject>(self)) {
            return;
        }
        auto* o = static_cast<DGUIObject*>(self);
        o->handle.retire();
        delete o;
        releaseLibrary();
    });
}

int32_t dHostSettings(IDGUI* self,
                      TarvelContext* ctx,
                      const DataBlob* in,
                      DataBlob* out,
                      int32_t single,
                      const char* caption,
                      uintptr_t owner)
{
    return result([&] {
        // An empty input blob is refused before the context and GUI are checked, with the same 0
        // result.
        if (!live<DGUIObject>(self) || in == nullptr || in->length == 0) {
            return false;
        }
        if (ctx == nullptr || out == nullptr || !haveGui()) {
            return false;
        }
        const Window w(single, caption, owner);
        return ShowHostSettings(ctx, in, out, w.single, w.caption, w.owner);
    });
}

// Two entries, in IDGUIOperations field order.
const IDGUIOperations kDGUIOps = {dRelease, dHostSettings};

// *out is nulled before allocating, so a failed allocation leaves the caller with null and 0. The
// library is retained only once the object exists, matching the single releaseLibrary in each
// release.
template <typename O, typename I, typename Ops> int32_t makeObject(I** out, const Ops* ops) noexcept
{
    if (out == nullptr) {
        return 0;
    }
    *out = nullptr;
    auto* o = new (std::nothrow) O;
    if (o == nullptr) {
        return 0;
    }
    o->ops = ops;
    retainLibrary();
    *out = o;
    return 1;
}

} // namespace

// Calls through the certificate's own ops table; true when either linked certificate is non-null.
// A null pointer, or a pointer to null, gives false.
bool hasPairedCertificate(FnxCertificate* const* certificate)
{
    if (certificate == nullptr || *certificate == nullptr) {
        return false;
    }
    FnxCertificate* c = *certificate;
    return c->ops->GetKeyAgreementCertificate(c) != nullptr || c->ops->GetRSACertificate(c) != nullptr;
}

// room counts the terminator: with room 8, a narrow text of 7 bytes is copied and one of 8 is
// refused. A null out gives false, and the narrow copy is wiped either way.
bool copyNarrow(const QString& text, char* out, size_t room)
{
    std::string narrow = toNarrow(text);
    const bool fits = out != nullptr && narrow.size() < room;
    if (fits) {
        std::memcpy(out, narrow.c_str(), narrow.size() + 1);
    }
    qax::wipe(narrow.data(), narrow.size());
    return fits;
}

int32_t getTarvelInterface(ITarvel** out) noexcept
{
    return qax::slotGuard<int32_t>(0, [&] {
        // The desktop's result is ignored: the object is made even when no secure desktop exists,
        // and a desktop already created is reused.
        CreateSecureDesktop();
        return makeObject<TarvelObject>(out, &kTarvelOps);
    });
}

int32_t getPEMGUIInterface(IPEMGUI** out) noexcept
{
    // The PEMGUI and DGUI objects do not touch the secure desktop.
    return qax::slotGuard<int32_t>(0, [&] { return makeObject<PEMGUIObject>(out, &kPEMGUIOps); });
}

int32_t getDGUIInterface(IDGUI** out) noexcept
{
    return qax::slotGuard<int32_t>(0, [&] { return makeObject<DGUIObject>(out, &kDGUIOps); });
}

} // namespace tarvel
