/*
 * Loads libTarvel.so from the provider's folder, counting at two levels. LoadTarvel and
 * UnloadTarvel count library loads, while InitializeDialogs and FinalizeDialogs count starts and
 * hold the one ITarvel object taken at the first start. Each dialog call builds a TarvelContext
 * from the engine objects, the connector interface and the proxy credentials, and passes it with
 * the owner window. When the call returns, WipeTarvelContext copies the credentials back, so
 * credentials changed in any dialog are kept, and it re-probes the engine's stores-open flag. The
 * key-media dialogs save a confirmed choice as the default medium and copy it to the caller. With
 * no dialogs object started, the int dialogs answer 9 and the void ones do nothing.
 */
#include "Dialogs.h"

#include "Connectors.h"
#include "Engine.h"
#include "provider/core/settings/RegistryFunctions.h"

#include "nostrel/CASettings.h"
#include "platform/Library.h"
#include "platform/Text.h"
#include "qax/Boundary.h"

#include <cstring>

namespace nostrel {

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kLoadLibraries = 3;
constexpr int32_t kNoDialog = 9;
constexpr int32_t kCancelled = 12;
constexpr int32_t kUnknown = 65535;

// loads counts LoadTarvel calls not yet undone; starts counts InitializeDialogs calls; dialogs is
// non-null only between the first start and the last stop.
struct TarvelLoader
{
    platform::Library library;
    int loads = 0;
    TarvelGetInterfaceFn getInterface = nullptr;
    // Kept when present, never called.
    void* pemGetInterface = nullptr;
    void* dguiGetInterface = nullptr;
    ITarvel* dialogs = nullptr;
    int starts = 0;
};

TarvelLoader& loader()
{
    static TarvelLoader s;
    return s;
}

ITarvel* dialogs()
{
    return loader().dialogs;
}

// The owner pointer goes to the dialogs unchanged, as an integer window handle.
uintptr_t ownerWindow(void* owner)
{
    return reinterpret_cast<uintptr_t>(owner);
}

// Builds the context, runs the call with it and wipes it on every path.
class ScopedContext
{
public:
    // The destructor wipes the context even when the dialog call leaves early, so the credentials
    // are always copied back. Copying is deleted because a copy would run that copy-back and wipe
    // twice.
    ScopedContext(FnxCertificate* certificate, void* owner)
        : owner_(owner)
    {
        BuildTarvelContext(certificate, &context_);
    }

    ~ScopedContext() { WipeTarvelContext(&context_, owner_); }

    ScopedContext(const ScopedContext&) = delete;
    ScopedContext& operator=(const ScopedContext&) = delete;

    TarvelContext* get() { return &context_; }

private:
    TarvelContext context_;
    void* owner_;
};

// Zeroes all room bytes, then copies at most room - 1 characters, so the text is always
// terminated; a null source leaves it empty. room must be at least 1.
void copyText(char* to, std::size_t room, const char* from)
{
    std::memset(to, 0, room);
    if (from != nullptr) {
        std::memcpy(to, from, strnlen(from, room - 1));
    }
}

// The saved default medium when the caller offers none; nullptr when there is none either.
const KeyMediaSelection* initialSelection(const KeyMediaSelection* initial, KeyMediaSelection& saved)
{
    // saved must outlive the returned pointer; GetKeyMedia counts as found only when it answers 1.
    if (initial != nullptr) {
        return initial;
    }
    CASettingsObject* settings = engine().settings;
    if (settings != nullptr && settings->ops->GetKeyMedia(settings, &saved) == 1) {
        return &saved;
    }
    return nullptr;
}

} // namespace

// Only the first load opens the library. If TarvelGetInterface is missing, the local library is
// never kept and 0 is answered without counting. The optional symbols may be null.
int32_t LoadTarvel()
{
    TarvelLoader& s = loader();
    if (!s.library.isLoaded()) {
        platform::Library library = platform::Library::loadFrom(providerFolder(), "libTarvel.so");
        if (!library.isLoaded()) {
            return 0;
        }
        auto getInterface = library.function<TarvelGetInterfaceFn>("TarvelGetInterface");
        if (getInterface == nullptr) {
            return 0;
        }
        s.getInterface = getInterface;
        s.pemGetInterface = library.symbol("PEMGUIGetInterface");
        s.dguiGetInterface = library.symbol("DGUIGetInterface");
        // Moved in only after the required symbol was found, so a failed load leaves the loader as
        // it was.
        s.library = std::move(library);
    }
    ++s.loads;
    return 1;
}

// Answers 0 while the library is not loaded; otherwise whatever TarvelGetInterface answers.
int32_t GetTarvelInterface(ITarvel** out)
{
    TarvelLoader& s = loader();
    if (!s.library.isLoaded() || s.getInterface == nullptr) {
        return 0;
    }
    return s.getInterface(out);
}

// Unloads at the last matching call and clears the symbols so that nothing outlives the library.
void UnloadTarvel()
{
    TarvelLoader& s = loader();
    if (!s.library.isLoaded()) {
        return;
    }
    if (--s.loads > 0) {
        return;
    }
    s.library.unload();
    s.getInterface = nullptr;
    s.pemGetInterface = nullptr;
    s.dguiGetInterface = nullptr;
    s.loads = 0;
}

// Answers 3 when the library cannot load, and 65535 when it gives no object, in which case the
// load is undone. Later starts only count.
int32_t InitializeDialogs()
{
    TarvelLoader& s = loader();
    if (s.starts == 0) {
        if (LoadTarvel() == 0) {
            return kLoadLibraries;
        }
        ITarvel* object = nullptr;
        if (GetTarvelInterface(&object) == 0 || object == nullptr) {
            UnloadTarvel();
            return kUnknown;
        }
        s.dialogs = object;
    }
    ++s.starts;
    return kOk;
}

// At the last start the object is released before the library that provided it is unloaded.
void FinalizeDialogs()
{
    TarvelLoader& s = loader();
    if (s.starts == 0) {
        return;
    }
    if (--s.starts > 0) {
        return;
    }
    if (s.dialogs != nullptr) {
        s.dialogs->ops->Release(s.dialogs);
        s.dialogs = nullptr;
    }
    UnloadTarvel();
}

bool dialogsLoaded()
{
    return dialogs() != nullptr;
}

// The whole context is wiped first, so every field not set here is zero. certIssuer is filled only
// when a certificate and the formats object exist and the lookup answers 1; otherwise it stays
// empty. The credential buffers are copied in full.
void BuildTarvelContext(FnxCertificate* certificate, TarvelContext* context)
{
    qax::wipeObject(*context);
    EngineObjects& e = engine();
    context->obel = e.keyMedia;
    context->fennix = e.formats;
    context->connectors = connectorInterface();
    context->ldapInterface = e.ldap;
    context->settingsObject = e.settings;
    context->certificateStore = e.certificateStore;
    context->crlStore = e.crlStore;
    if (certificate != nullptr && e.formats != nullptr) {
        char issuer[SFNX_NAME_TEXT_SIZE] = {};
        if (e.formats->ops->GetCertificateIssuerAndSerial(e.formats, certificate, issuer, nullptr, nullptr) == 1) {
            copyText(context->certIssuer, sizeof context->certIssuer, issuer);
        }
    }
    const ProxyCredentials& credentials = proxyCredentials();
    context->proxyCredentialsKnown = credentials.known;
    std::memcpy(context->proxyUser, credentials.user, sizeof context->proxyUser);
    std::memcpy(context->proxyPassword, credentials.password, sizeof context->proxyPassword);
}

// The second parameter is unused. The stores-open flag is re-probed after every dialog. The known
// flag and user name come back from the context. The password buffer is wiped and then takes all
// bytes but the last, so it stays terminated. Finally the context itself is wiped.
void WipeTarvelContext(TarvelContext* context, void*)
{
    // No repaint is needed for the owner window: the dialogs run on the GUI thread of the same toolkit, which
    // repaints what they covered by itself.
    EngineObjects& e = engine();
    if (e.probeStoresOpen != nullptr) {
        e.storesOpen = e.probeStoresOpen();
    }
    ProxyCredentials& credentials = proxyCredentials();
    credentials.known = context->proxyCredentialsKnown;
    copyText(credentials.user, sizeof credentials.user, context->proxyUser);
    qax::wipe(credentials.password, sizeof credentials.password);
    std::memcpy(credentials.password, context->proxyPassword, sizeof credentials.password - 1);
    qax::wipeObject(*context);
}

// Any answer but 1 from the dialog counts as a cancel, 12.
int32_t DialogSettings(bool single, void* owner, const char* caption)
{
    ITarvel* d = dialogs();
    if (d == nullptr) {
        return kNoDialog;
    }
    ScopedContext context(nullptr, owner);
    return d->ops->Settings(d, context.get(), 0, single ? 1 : 0, caption, ownerWindow(owner)) == 1 ? kOk : kCancelled;
}

// The choice is saved as the default medium even when every output is null. password must hold
// KEY_MEDIA_PASSWORD_SIZE bytes.
void StoreKeyMediaChoice(const KeyMediaSelection& selection, int32_t* type, int32_t* device, char* password)
{
    CASettingsObject* settings = engine().settings;
    if (settings != nullptr) {
        settings->ops->SetKeyMedia(settings, &selection);
    }
    if (type != nullptr) {
        *type = selection.typeIndex;
    }
    if (device != nullptr) {
        *device = selection.deviceIndex;
    }
    if (password != nullptr) {
        copyText(password, KEY_MEDIA_PASSWORD_SIZE, selection.password);
    }
}

// result and saved are wiped on exit. The context lives only in the inner block, so the
// credentials are copied back before the choice is stored. paramsOnly goes to the dialog
// unchanged.
int32_t DialogReadKey(int32_t* type,
                      int32_t* device,
                      char* password,
                      int32_t paramsOnly,
                      const KeyMediaSelection* initial,
                      bool single,
                      void* owner,
                      const char* caption)
{
    ITarvel* d = dialogs();
    if (d == nullptr) {
        return kNoDialog;
    }
    KeyMediaSelection result{};
    KeyMediaSelection saved{};
    qax::WipeOnExit wipeResult(result);
    qax::WipeOnExit wipeSaved(saved);
    const KeyMediaSelection* offered = initialSelection(initial, saved);
    int32_t confirmed = 0;
    {
        ScopedContext context(nullptr, owner);
        confirmed = d->ops->ReadKey(
            d, context.get(), &result, offered, paramsOnly, single ? 1 : 0, caption, ownerWindow(owner));
    }
    if (confirmed != 1) {
        return kCancelled;
    }
    StoreKeyMediaChoice(result, type, device, password);
    return kOk;
}

int32_t DialogWriteKey(int32_t* type,
                       int32_t* device,
                       char* password,
                       int32_t* formatFirst,
                       const KeyMediaSelection* initial,
                       bool single,
                       void* owner,
                       const char* caption)
{
    ITarvel* d = dialogs();
    if (d == nullptr) {
        return kNoDialog;
    }
    KeyMediaSelection result{};
    KeyMediaSelection saved{};
    qax::WipeOnExit wipeResult(result);
    qax::WipeOnExit wipeSaved(saved);
    const KeyMediaSelection* offered = initialSelection(initial, saved);
    int32_t confirmed = 0;
    {
        ScopedContext context(nullptr, owner);
        // In and out: the flag tells the dialog whether the caller asked about formatting, and its
        // answer is read back before the context is wiped, also when the dialog is cancelled.
        context.get()->formatFirst = formatFirst != nullptr ? 1 : 0;
        confirmed = d->ops->WriteKey(d, context.get(), &result, offered, single ? 1 : 0, caption, ownerWindow(owner));
        if (formatFirst != nullptr) {
            *formatFirst = context.get()->formatFirst;
        }
    }
    if (confirmed != 1) {
        return kCancelled;
    }
    StoreKeyMediaChoice(result, type, device, password);
    return kOk;
}

int32_t DialogChangePassword(int32_t* type,
                             int32_t* device,
                             char* password,
                             char* newPassword,
                             const KeyMediaSelection* initial,
                             bool single,
                             void* owner,
                             const char* caption)
{
    ITarvel* d = dialogs();
    if (d == nullptr) {
        return kNoDialog;
    }
    KeyMediaSelection result{};
    KeyMediaSelection saved{};
    // The new password the dialog fills in; it reaches newPassword only on confirmation, and that
    // buffer must hold TARVEL_PASSWORD_SIZE bytes.
    char entered[TARVEL_PASSWORD_SIZE] = {};
    qax::WipeOnExit wipeResult(result);
    qax::WipeOnExit wipeSaved(saved);
    qax::WipeOnExit wipeEntered(entered);
    const KeyMediaSelection* offered = initialSelection(initial, saved);
    int32_t confirmed = 0;
    {
        ScopedContext context(nullptr, owner);
        confirmed = d->ops->ChangeKeyPassword(
            d, context.get(), &result, offered, entered, single ? 1 : 0, caption, ownerWindow(owner));
    }
    if (confirmed != 1) {
        return kCancelled;
    }
    StoreKeyMediaChoice(result, type, device, password);
    if (newPassword != nullptr) {
        copyText(newPassword, TARVEL_PASSWORD_SIZE, entered);
    }
    return kOk;
}

int32_t DialogDestroyKey(int32_t* type,
                         int32_t* device,
                         char* password,
                         const KeyMediaSelection* initial,
                         bool single,
                         void* owner,
                         const char* caption)
{
    ITarvel* d = dialogs();
    if (d == nullptr) {
        return kNoDialog;
    }
    // The default caption, used only when the caller gives none, converted to CP1251 for the
    // dialog.
    const std::string destroyCaption = platform::utf8ToCp1251("Знищення особистого ключа");
    KeyMediaSelection result{};
    KeyMediaSelection saved{};
    qax::WipeOnExit wipeResult(result);
    qax::WipeOnExit wipeSaved(saved);
    const KeyMediaSelection* offered = initialSelection(initial, saved);
    int32_t confirmed = 0;
    {
        ScopedContext context(nullptr, owner);
        confirmed = d->ops->DestroyKey(d,
                                       context.get(),
                                       &result,
                                       offered,
                                       single ? 1 : 0,
                                       caption != nullptr ? caption : destroyCaption.c_str(),
                                       ownerWindow(owner));
    }
    if (confirmed != 1) {
        return kCancelled;
    }
    StoreKeyMediaChoice(result, type, device, password);
    return kOk;
}

// user and password are buffers the dialog fills. The context's copy-back runs when this returns,
// so EnsureProxyCredentials stores what was entered afterwards and it is not overwritten.
int32_t DialogProxyAuth(char* user, char* password, bool single, void* owner, const char* caption)
{
    ITarvel* d = dialogs();
    if (d == nullptr) {
        return kNoDialog;
    }
    ScopedContext context(nullptr, owner);
    return d->ops->ProxyAuth(d, context.get(), user, password, single ? 1 : 0, caption, ownerWindow(owner)) == 1
               ? kOk
               : kCancelled;
}

// Answers nothing; without dialogs no window appears.
void ShowProgress(int32_t image, const char* text, bool single, void* owner, const char* caption)
{
    ITarvel* d = dialogs();
    if (d == nullptr) {
        return;
    }
    ScopedContext context(nullptr, owner);
    d->ops->ShowProcessState(d, context.get(), image, text, single ? 1 : 0, caption, ownerWindow(owner));
}

void HideProgress()
{
    ITarvel* d = dialogs();
    if (d == nullptr) {
        return;
    }
    // No owner is passed; the window shown by ShowProgress is closed through the same dialogs
    // object.
    ScopedContext context(nullptr, nullptr);
    d->ops->HideProcessState(d, context.get());
}

// contextCertificate only supplies the issuer name in the context. selection is filled by the
// dialog and is to be released with FreeSelection.
int32_t DialogSelectCertificates(int32_t useFilter,
                                 int32_t kind,
                                 int32_t subkind,
                                 int32_t keyType,
                                 int32_t usageMask,
                                 const char* header,
                                 int32_t singleSelect,
                                 int32_t autoIfOne,
                                 FnxCertificate* contextCertificate,
                                 HandleList* selection,
                                 bool single,
                                 void* owner,
                                 const char* caption)
{
    ITarvel* d = dialogs();
    if (d == nullptr) {
        return kNoDialog;
    }
    ScopedContext context(contextCertificate, owner);
    return d->ops->GetCertificatesEx(d,
                                     context.get(),
                                     useFilter,
                                     kind,
                                     subkind,
                                     keyType,
                                     usageMask,
                                     header,
                                     singleSelect,
                                     autoIfOne,
                                     selection,
                                     single ? 1 : 0,
                                     caption,
                                     ownerWindow(owner))
                   == 1
               ? kOk
               : kCancelled;
}

// Does nothing when the dialogs are not started, so a selection made earlier is then not released
// here.
void FreeSelection(HandleList* selection)
{
    ITarvel* d = dialogs();
    if (d == nullptr) {
        return;
    }
    ScopedContext context(nullptr, nullptr);
    d->ops->FreeCertificates(d, context.get(), selection);
}

// Answers the status the dialog writes, not the call's own answer; it stays 65535 if the dialog
// never sets it. certificate may be filled in by the dialog.
int32_t DialogCheckCertificate(FnxCertificate** certificate,
                               const char* issuer,
                               const uint8_t* serial,
                               int32_t keyType,
                               const char* ownerName,
                               const uint8_t* keyId,
                               const SYSTEMTIME* checkTime,
                               int32_t reportOnly,
                               int32_t checkKeyPeriod,
                               int32_t showOnSuccess,
                               FnxCertificate* contextCertificate,
                               bool single,
                               void* owner,
                               const char* caption)
{
    ITarvel* d = dialogs();
    if (d == nullptr) {
        return kNoDialog;
    }
    int32_t status = kUnknown;
    ScopedContext context(contextCertificate, owner);
    d->ops->GetOrCheckCertificate(d,
                                  context.get(),
                                  certificate,
                                  issuer,
                                  serial,
                                  keyType,
                                  ownerName,
                                  keyId,
                                  checkTime,
                                  reportOnly,
                                  checkKeyPeriod,
                                  showOnSuccess,
                                  &status,
                                  single ? 1 : 0,
                                  caption,
                                  ownerWindow(owner));
    return status;
}

// The context certificate gives the dialog an issuer name; the whole store view comes from the
// context's objects.
void ShowCertificates(FnxCertificate* contextCertificate, bool single, void* owner, const char* caption)
{
    ITarvel* d = dialogs();
    if (d == nullptr) {
        return;
    }
    ScopedContext context(contextCertificate, owner);
    d->ops->Certificates(d, context.get(), 0, single ? 1 : 0, caption, ownerWindow(owner));
}

void ShowCRLs(FnxCertificate* contextCertificate, bool single, void* owner, const char* caption)
{
    ITarvel* d = dialogs();
    if (d == nullptr) {
        return;
    }
    ScopedContext context(contextCertificate, owner);
    d->ops->CRLs(d, context.get(), single ? 1 : 0, caption, ownerWindow(owner));
}

// The certificate is passed as the argument itself, so the context carries no issuer name.
void ShowCertificate(FnxCertificate* certificate, bool single, void* owner, const char* caption)
{
    ITarvel* d = dialogs();
    if (d == nullptr) {
        return;
    }
    ScopedContext context(nullptr, owner);
    d->ops->Certificate(d, context.get(), certificate, single ? 1 : 0, caption, ownerWindow(owner));
}

// The signer part and both flags go to the dialog unchanged; nothing is answered.
void ShowProtectionInfo(const SFennixSignerPart* signer,
                        int32_t isSigned,
                        int32_t isEncrypted,
                        int32_t option,
                        bool single,
                        void* owner,
                        const char* caption)
{
    ITarvel* d = dialogs();
    if (d == nullptr) {
        return;
    }
    ScopedContext context(nullptr, owner);
    d->ops->CMSInfo(
        d, context.get(), signer, isSigned, isEncrypted, option, single ? 1 : 0, caption, ownerWindow(owner));
}

} // namespace nostrel
