/*
 * Holds the process's own private key, its certificate and the key-medium session opened for it,
 * in one static state, and provides the export bodies that read, show and drop them. A read takes
 * the password from the caller or the key dialog. ReadKeyFromMedium then opens the medium, reads
 * the container item, opens the key, seeds the random source and finds the matching certificate by
 * the key's identifiers, linking key-agreement and RSA partners; the certificate's status and
 * expiry are then checked and reported. KeyMediumSession wraps one device selection and opening.
 * OpenKeyMedium can keep a session alive and attach the device's key module to the CSP, which
 * Close detaches again. ReleaseOwnKey drops all three parts of the state together.
 */
#include "OwnKey.h"

#include "CertStatus.h"
#include "Dialogs.h"
#include "Engine.h"
#include "ErrorTable.h"

#include "ext/Csp.h"
#include "nostrel/FSCertificates.h"
#include "nostrel/KeyMedia.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "qax/Boundary.h"

#include <chrono>
#include <cstring>
#include <string>

namespace nostrel {

namespace {

// These are provider error codes. kUnknown is returned only when the expiry limit cannot be turned
// into calendar time.
constexpr int32_t kOk = 0;
constexpr int32_t kNotInitialised = 1;
constexpr int32_t kBadParameter = 2;
constexpr int32_t kMemory = 6;
constexpr int32_t kCancelled = 12;
constexpr int32_t kKeyMedia = 17;
constexpr int32_t kKeyMediaAccess = 18;
constexpr int32_t kReadKey = 19;
constexpr int32_t kOpenKey = 24;
constexpr int32_t kDataFormat = 33;
constexpr int32_t kCrypto = 34;
constexpr int32_t kFileStore = 49;
constexpr int32_t kCertificateBad = 50;
constexpr int32_t kCertificateNotFound = 51;
constexpr int32_t kCertificateTime = 52;
constexpr int32_t kUnknown = 65535;

// kUserSubject is the subject type the own certificate must have. kExpiryDays sets the window
// CheckExpiryWithin uses, which is the window the warning texts name.
constexpr int32_t kKeyTypeDstu = 1;
constexpr int32_t kKeyTypeRsa = 2;
constexpr int32_t kUserSubject = 4;
constexpr int32_t kProgressImage = 7;
constexpr int32_t kExpiryDays = 10;

constexpr const char* kGatewayUsage = "1.2.804.2.1.1.1.3.9";
// The texts are UTF-8. Those handed to the progress and certificate windows pass through cp1251()
// first, while the box helpers take them unchanged.
constexpr const char* kReadingKey = "Виникла помилка при зчитуванні особистого ключа";
constexpr const char* kParsingCertificate = "Виникла помилка при розборі сертифіката";
constexpr const char* kGatewayNeedsKey = "Для роботи шлюзу потрібен діючий особистий ключ та чинний сертифікат";
constexpr const char* kContinueWithoutKey = "Без діючого особистого ключа та чинного сертифіката підпис чи "
                                            "зашифрування даних будуть не можливі.\nПродовжити?";
constexpr const char* kExpiryCheckFailed =
    "Виникла помилка при визначенні строку чинності власного сертифіката та терміну дії особистого ключа";
constexpr const char* kBothExpiring =
    "Строк чинності власного сертифіката та термін дії особистого ключа закінчуються менше ніж за 10 днів";
constexpr const char* kCertificateExpiring = "Строк чинності власного сертифіката закінчується менше ніж за 10 днів";
constexpr const char* kKeyExpiring = "Термін дії зчитанного особистого ключа закінчується менше ніж за 10 днів";
constexpr const char* kReadingProgress = "Зчитування особистого ключа та пошук сертифіката...";
constexpr const char* kOwnCertificateCaption = "Сертифікат відповідний зчитаному особистому ключу";
constexpr const char* kNoOwnKey = "Особистий ключ не зчитано";

// Everything here is owned by this state and dropped together by ReleaseOwnKey. A key counts as
// read only when key and certificate are both set.
struct OwnKeyState
{
    FnxPrivateKey* key = nullptr;
    FnxCertificate* certificate = nullptr;
    KeyMediumSession* session = nullptr;
};

OwnKeyState& own()
{
    // Function-local static, created on first use.
    static OwnKeyState s;
    return s;
}

bool initialised()
{
    return exportFlags().initialised;
}

bool silent()
{
    return exportFlags().silent != 0;
}

SFennixObject* formats()
{
    return engine().formats;
}

void release(FnxCertificate*& certificate)
{
    if (certificate != nullptr) {
        certificate->ops->Release(certificate);
        certificate = nullptr;
    }
}

void release(FnxPrivateKey*& key)
{
    if (key != nullptr) {
        key->ops->Release(key);
        key = nullptr;
    }
}

// Each call, whether it attaches a module or detaches one with null, also sets the CSP's random
// source to null.
void setKeyModule(CSPKeyModule* module)
{
    CSPObject* csp = engine().csp;
    if (csp != nullptr) {
        csp->ops->SetKeyModule(csp, module);
        csp->ops->SetRandomSource(csp, nullptr);
    }
}

std::string cp1251(const char* utf8)
{
    return platform::utf8ToCp1251(utf8);
}

void repaint(void* owner)
{
    // Our windows repaint themselves once the modal dialog and the progress window are gone.
    (void)owner;
}

// The own certificate's status now.
int32_t resolveOwnCertificate(FnxCertificate* certificate)
{
    // Passes the address of its own copy, so anything ResolveCertificate writes there does not
    // reach the stored state.
    return ResolveCertificate(nullptr, nullptr, 0, &certificate, nullptr, nullptr);
}

// The issuer's identification code (the serial-number attribute of its name) into caIdentifier.
bool copyCaIdentifier(FnxCertificate* certificate, char* caIdentifier)
{
    // caIdentifier must hold 65 bytes, because the whole serial-number field is copied and its
    // last byte forced to zero.
    SFennixObject* f = formats();
    char issuer[SFNX_NAME_TEXT_SIZE] = {};
    uint8_t serial[FNX_SERIAL_SIZE] = {};
    if (f->ops->GetCertificateIssuerAndSerial(f, certificate, issuer, serial, nullptr) != 1) {
        return false;
    }
    char serialNumber[65] = {};
    char country[3] = {};
    char state[129] = {};
    char locality[129] = {};
    char organisation[65] = {};
    char unit[65] = {};
    char commonName[65] = {};
    char surname[41] = {};
    char givenName[33] = {};
    char title[65] = {};
    // SplitName's result is not tested. Its fields start zeroed, so an issuer without the
    // attribute yields an empty identifier.
    f->ops->SplitName(
        f, issuer, serialNumber, country, state, locality, organisation, unit, commonName, surname, givenName, title);
    std::memcpy(caIdentifier, serialNumber, sizeof serialNumber);
    caIdentifier[sizeof serialNumber - 1] = '\0';
    return true;
}

} // namespace

// Returns 1 when the own certificate is usable.
int32_t CheckOwnCertificate()
{
    OwnKeyState& s = own();
    // In silent mode only the resolve status counts.
    if (silent()) {
        return resolveOwnCertificate(s.certificate) == kOk ? 1 : 0;
    }
    // If the key period check passes, the result is decided by resolving; otherwise the check
    // dialog decides.
    if (CheckPrivateKeyPeriod(s.certificate) == kOk) {
        return resolveOwnCertificate(s.certificate) == kOk ? 1 : 0;
    }
    // The dialog gets a local copy of the pointer, so it cannot replace the stored certificate.
    FnxCertificate* certificate = s.certificate;
    const int32_t status = DialogCheckCertificate(
        &certificate, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 1, 1, 0, s.certificate, false, nullptr, nullptr);
    return status == kOk ? 1 : 0;
}

namespace {

// 1 / 0.
int32_t WarnOwnKeyExpiry()
{
    // Returns 0 only when the expiry check itself fails, after showing that error. A near expiry
    // is only a warning and still returns 1.
    bool certificateExpiring = false;
    bool keyExpiring = false;
    const int32_t r = CheckExpiryWithin(own().certificate, kExpiryDays, &certificateExpiring, &keyExpiring);
    if (r != kOk) {
        ShowProviderBox(FormatErrorMessage(r, kExpiryCheckFailed, true));
        return 0;
    }
    // Example: if the certificate ends within 10 days and the key does not, kCertificateExpiring
    // is shown; if neither does, text is null and no box appears.
    const char* text = certificateExpiring && keyExpiring ? kBothExpiring
                       : certificateExpiring              ? kCertificateExpiring
                       : keyExpiring                      ? kKeyExpiring
                                                          : nullptr;
    if (text != nullptr) {
        ShowProviderBoxUtf8(text, platform::MB_ICONWARNING);
    }
    return 1;
}

// 1 success, 0 failure (reported).
int32_t ReadOwnKey(const char* caption,
                   const KeyMediaParams* media,
                   int32_t* hasGatewayUsage,
                   char* caIdentifier,
                   void* owner,
                   int32_t* errorCode,
                   char* errorText)
{
    // Returns at once when a key is already held, so ReleaseOwnKey or ResetPrivateKey must run
    // before another key can be read.
    OwnKeyState& s = own();
    if (s.key != nullptr && s.certificate != nullptr) {
        return 1;
    }
    // With the dialog, a failed read is reported and the dialog is shown again until a read
    // succeeds or the user cancels. With caller media, one failure ends the call.
    for (;;) {
        int32_t type = 0;
        int32_t device = 0;
        char password[KEY_MEDIA_PASSWORD_SIZE] = {};
        qax::WipeOnExit wipePassword(password);
        if (media != nullptr) {
            const std::size_t length = strnlen(media->Password, sizeof media->Password);
            const std::size_t checkLength = strnlen(media->PasswordCheck, sizeof media->PasswordCheck);
            // Caller media are refused with 2 when either field fills its array without a
            // terminator, or when a non-empty check password differs from the password; an empty
            // check password is accepted.
            if (length == sizeof media->Password || checkLength == sizeof media->PasswordCheck
                || (checkLength != 0
                    && (checkLength != length || std::memcmp(media->Password, media->PasswordCheck, length) != 0))) {
                ReportError(kBadParameter, errorCode, kReadingKey, errorText);
                return 0;
            }
            type = media->TypeIndex;
            device = media->DevIndex;
            // Only length bytes are copied into the zeroed buffer, so the copy stays terminated.
            std::memcpy(password, media->Password, length);
        } else {
            const int32_t r = DialogReadKey(&type, &device, password, 0, nullptr, false, owner, caption);
            // Cancelling ends the call with 0 and reports no error.
            if (r == kCancelled) {
                return 0;
            }
            if (r != kOk) {
                ReportError(r, errorCode, kReadingKey, errorText);
                return 0;
            }
            repaint(owner);
            ShowProgress(kProgressImage, cp1251(kReadingProgress).c_str(), false, owner, nullptr);
        }
        // The results go straight into the state. A certificate is requested, so on success both
        // key and certificate are set.
        const int32_t r =
            ReadKeyFromMedium(type, device, password, kKeyContainerItem, &s.key, &s.certificate, &s.session);
        if (r == kOk) {
            break;
        }
        if (media == nullptr) {
            HideProgress();
        }
        ReportError(r, errorCode, kReadingKey, errorText);
        if (media != nullptr) {
            return 0;
        }
    }
    if (media == nullptr) {
        HideProgress();
    }
    repaint(owner);
    // The return code is ignored here; HasGatewayUsage sets the flag to 0 before anything else.
    if (hasGatewayUsage != nullptr) {
        HasGatewayUsage(s.certificate, hasGatewayUsage);
    }
    // If the issuer cannot be read, the key that was just read is dropped.
    if (caIdentifier != nullptr && !copyCaIdentifier(s.certificate, caIdentifier)) {
        ReportError(kCertificateBad, errorCode, kParsingCertificate, errorText);
        ReleaseOwnKey();
        return 0;
    }
    // A usable certificate returns 1, except in interactive mode when the expiry check itself
    // fails, which drops the key.
    if (CheckOwnCertificate() == 1) {
        if (!silent() && WarnOwnKeyExpiry() == 0) {
            ReleaseOwnKey();
            return 0;
        }
        return 1;
    }
    // With caller media, an unusable certificate ends the read with an error in silent mode;
    // otherwise the key is kept without asking.
    if (media != nullptr) {
        if (silent()) {
            ReportError(kCertificateBad, errorCode, kGatewayNeedsKey, errorText);
            ReleaseOwnKey();
            return 0;
        }
        return 1;
    }
    // In an interactive read, the user decides whether to keep a key whose certificate is not
    // usable.
    if (ShowProviderBoxUtf8(kContinueWithoutKey, platform::MB_YESNO | platform::MB_ICONWARNING) == platform::IDYES) {
        return 1;
    }
    ReleaseOwnKey();
    return 0;
}

// One certificate of the store with that subject key identifier, as an independent object.
int32_t findByKeyId(const uint8_t* keyId, FnxCertificate** out, int32_t* keyType, int32_t* dualUse)
{
    // The only caller, FindCertificateForKey, has already checked that the store is set and open.
    EngineObjects& e = engine();
    SFennixObject* f = formats();
    StoreHandle handle{};
    if (e.certificateStore->ops->FindBySubjectOrKeyId(e.certificateStore, nullptr, keyId, &handle, nullptr)
        != FSTORE_OK) {
        return kCertificateNotFound;
    }
    FnxCertificate* stored = nullptr;
    if (e.certificateStore->ops->GetCertificate(e.certificateStore, handle, &stored) != FSTORE_OK
        || stored == nullptr) {
        return kFileStore;
    }
    int32_t r = kOk;
    // The caller receives the object made by CopyCertificate, which does not depend on the store's
    // reference released below.
    if (f->ops->GetPublicKeyType(f, stored, keyType) != 1 || f->ops->IsDualUseCertificate(f, stored, dualUse) != 1
        || f->ops->CopyCertificate(f, stored, out) != 1 || *out == nullptr) {
        r = kDataFormat;
    }
    release(stored);
    return r;
}

} // namespace

// --- key-medium sessions -----------------------------------------------------------------------------------------

int32_t KeyMediumSession::Open(int32_t type, int32_t deviceIndex, const char* password, bool open)
{
    // Selects the device type by index, gets its interface and selects the device, filling name
    // and typeFlags. With open false it stops there, leaving the device unopened.
    ObelWrapper* media = engine().keyMedia;
    if (media == nullptr || media->module == nullptr) {
        return kNotInitialised;
    }
    char typeName[OBEL_NAME_SIZE] = {};
    // A negative type, or an index the enumeration rejects, gives 17.
    if (type < 0 || media->ObelEnumDeviceTypes(static_cast<uint32_t>(type), typeName) != 0) {
        return kKeyMedia;
    }
    device = media->ObelGetInterface(typeName);
    if (device == nullptr) {
        return kKeyMedia;
    }
    if (device->ops->SelectDevice(device, deviceIndex, name, 0) != 0
        || device->ops->GetFlags(device, nullptr, &typeFlags, nullptr) != 0) {
        return kKeyMedia;
    }
    if (!open) {
        return kOk;
    }
    // Types flagged as password-free are opened with an empty password, so a null password is
    // accepted for them.
    const char* used = (typeFlags & OBEL_TYPE_NO_PASSWORD) != 0 ? "" : password;
    if (used == nullptr || device->ops->OpenDevice(device, name, used, 0) != 0) {
        return kKeyMediaAccess;
    }
    opened = true;
    return kOk;
}

void KeyMediumSession::Close()
{
    // A second call finds device null and returns.
    if (device == nullptr) {
        return;
    }
    if (opened) {
        device->ops->CloseDevice(device, name, 0);
        opened = false;
    }
    device->ops->ReleaseDevice(device);
    device = nullptr;
    // Only a session that attached the CSP key module detaches it, so closing a plain session
    // leaves any attached module in place.
    if (keyModuleAttached) {
        setKeyModule(nullptr);
        keyModuleAttached = false;
    }
}

int32_t OpenKeyMedium(int32_t type,
                      int32_t deviceIndex,
                      const char* password,
                      int32_t* isHardware,
                      bool keyModule,
                      KeyMediumSession** holder)
{
    // Three cases: a holder pointing at a session reuses it; a holder pointing at null gets a new
    // heap session on success; no holder means a stack session that lives only for this call.
    if (engine().keyMedia == nullptr) {
        return kNotInitialised;
    }
    if (isHardware == nullptr) {
        return kBadParameter;
    }
    KeyMediumSession* session = holder != nullptr ? *holder : nullptr;
    KeyMediumSession local;
    if (session == nullptr) {
        session = holder != nullptr ? new KeyMediumSession : &local;
        const int32_t r = session->Open(type, deviceIndex, password);
        if (r != kOk) {
            if (session != &local) {
                delete session;
            }
            return r;
        }
    }
    *isHardware = (session->typeFlags & OBEL_TYPE_HARDWARE) != 0 ? 1 : 0;
    // The module is attached only when the caller asks and the type is hardware or carries a key
    // module. GetFlags on the selected device supplies the module pointer.
    if (keyModule && (session->typeFlags & (OBEL_TYPE_HARDWARE | OBEL_TYPE_KEY_MODULE)) != 0) {
        uint32_t flags = 0;
        void* module = nullptr;
        if (session->device->ops->GetFlags(session->device, session->name, &flags, &module) != 0) {
            // A failure deletes only a heap session created in this call; a reused session stays
            // with its holder.
            if (holder != nullptr && *holder == nullptr && session != &local) {
                delete session;
            }
            return kKeyMedia;
        }
        setKeyModule(static_cast<CSPKeyModule*>(module));
        session->keyModuleAttached = true;
    }
    // The new session is stored only after every step has succeeded, so *holder stays null on any
    // failure.
    if (holder != nullptr && *holder == nullptr) {
        *holder = session;
    }
    return kOk;
}

void CloseKeySession(KeyMediumSession* session)
{
    // Null is ignored.
    if (session != nullptr) {
        session->Close();
        delete session;
    }
}

// --- own key -----------------------------------------------------------------------------------------------------

int32_t ReadKeyFromMedium(int32_t type,
                          int32_t deviceIndex,
                          const char* password,
                          int32_t item,
                          FnxPrivateKey** key,
                          FnxCertificate** certificate,
                          KeyMediumSession** session)
{
    // The session used for reading lives only in the block below. A second session is opened
    // afterwards through OpenKeyMedium to attach the key module; it is kept for the caller or
    // closed.
    if (engine().keyMedia == nullptr) {
        return kNotInitialised;
    }
    if (password == nullptr || key == nullptr) {
        return kBadParameter;
    }
    SFennixObject* f = formats();
    DataBlob container{0, nullptr};
    {
        KeyMediumSession medium;
        int32_t r = medium.Open(type, deviceIndex, password);
        if (r != kOk) {
            return r;
        }
        int32_t size = 0;
        // The first read, with a null buffer, only learns the item's size. A size of zero or less
        // counts as a read failure (19).
        if (medium.device->ops->ReadItem(medium.device, medium.name, item, nullptr, &size, 0) != 0 || size <= 0) {
            return kReadKey;
        }
        if (f->ops->AllocateBlob(f, &container, size) != 1) {
            return kMemory;
        }
        if (medium.device->ops->ReadItem(medium.device, medium.name, item, container.data, &size, 0) != 0) {
            f->ops->FreeBlob(f, &container);
            return kReadKey;
        }
        // The blob length is set from the size the second read returns.
        container.length = size;
    }
    FnxPrivateKey* opened = nullptr;
    // The blob is freed right after the open, whatever its outcome, so the raw container exists
    // only within this call.
    const int32_t openedOk = f->ops->OpenPrivateKeyContainer(f, &container, password, &opened);
    f->ops->FreeBlob(f, &container);
    if (openedOk != 1 || opened == nullptr) {
        return kOpenKey;
    }
    uint8_t sbox[64] = {};
    // These 64 bytes of hash parameters are what seed a hardware medium's random source below.
    if (opened->ops->GetHashParameters(opened, sbox) != FNX_OK) {
        release(opened);
        return kDataFormat;
    }
    KeyMediumSession* held = nullptr;
    int32_t hardware = 0;
    // Any failure to reopen the medium is reported as 18, whatever code OpenKeyMedium gave.
    if (OpenKeyMedium(type, deviceIndex, password, &hardware, true, &held) != kOk) {
        release(opened);
        return kKeyMediaAccess;
    }
    CSPObject* csp = engine().csp;
    // Hardware media seed the CSP from the key's hash parameters; other media seed from the key
    // itself through the facade.
    const bool seeded = hardware != 0 ? csp != nullptr && csp->ops->SeedRandom(csp, sbox, nullptr, nullptr) == CSP_OK
                                      : f->ops->SeedRandomFromKey(f, opened) == 1;
    if (!seeded) {
        CloseKeySession(held);
        release(opened);
        return kCrypto;
    }
    // If the certificate search fails, the key is released and the held session closed, so no
    // partial result reaches the caller.
    if (certificate != nullptr) {
        const int32_t r = FindCertificateForKey(opened, certificate);
        if (r != kOk) {
            CloseKeySession(held);
            release(opened);
            return r;
        }
    }
    *key = opened;
    // The session is kept only when the caller provides a place for it.
    if (session != nullptr) {
        *session = held;
    } else {
        CloseKeySession(held);
    }
    return kOk;
}

int32_t FindCertificateForKey(FnxPrivateKey* key, FnxCertificate** out)
{
    // Collects up to three key identifiers: the DSTU signing key, the DSTU key-agreement key when
    // one is present, and the RSA key.
    SFennixObject* f = formats();
    uint8_t ids[3][FNX_KEY_ID_SIZE] = {};
    bool present[3] = {};
    int32_t first = 0;
    int32_t second = 0;
    if (key->ops->GetKeyKinds(key, &first, &second) != FNX_OK) {
        return kDataFormat;
    }
    if (first == kKeyTypeDstu) {
        if (f->ops->GetPrivateKeyDSTUInfo(f, key, nullptr, nullptr, ids[0], nullptr) != 1) {
            return kDataFormat;
        }
        present[0] = true;
        // The second DSTU identifier is optional; when it is absent, only that slot is skipped.
        present[1] = f->ops->GetPrivateKeyDSTUInfo(f, key, nullptr, nullptr, nullptr, ids[1]) == 1;
    }
    if (second == kKeyTypeRsa) {
        if (f->ops->GetPrivateKeyRSAInfo(f, key, nullptr, ids[2]) != 1) {
            return kDataFormat;
        }
        present[2] = true;
    }
    EngineObjects& e = engine();
    // The store is tested only after the key is read, so a malformed key gives 33 even when the
    // store is closed.
    if (e.certificateStore == nullptr || !e.storesOpen) {
        return kFileStore;
    }
    FnxCertificate* result = nullptr;
    bool skipAgreement = false;
    // The first present slot becomes the result, and its key type and dual-use flag decide whether
    // slot 1 is searched. Example: a dual-use DSTU certificate found for slot 0 sets
    // skipAgreement, so only slot 2 is linked, as RSA.
    for (int i = 0; i < 3; ++i) {
        if (!present[i] || (i == 1 && skipAgreement)) {
            continue;
        }
        FnxCertificate* found = nullptr;
        int32_t keyType = 0;
        int32_t dualUse = 0;
        const int32_t r = findByKeyId(ids[i], &found, &keyType, &dualUse);
        // A missing certificate for any present slot ends the search and releases what was already
        // collected.
        if (r != kOk) {
            release(result);
            return r;
        }
        if (result == nullptr) {
            result = found;
            skipAgreement = keyType == kKeyTypeDstu && dualUse != 0;
            continue;
        }
        // The partner is held by the certificate it is linked to.
        const int32_t linked = keyType == kKeyTypeDstu  ? result->ops->SetKeyAgreementCertificate(result, found)
                               : keyType == kKeyTypeRsa ? result->ops->SetRSACertificate(result, found)
                                                        : FNX_E_FAIL;
        release(found);
        if (linked != FNX_OK) {
            release(result);
            return kDataFormat;
        }
    }
    if (result == nullptr) {
        return kCertificateNotFound;
    }
    // The result must match the private key and have the user subject type; otherwise the result
    // is 50.
    if (f->ops->CertificateMatchesKey(f, result, key) != 1
        || f->ops->IsCertificateOfSubjectTypeEx(f, kUserSubject, 0, result) != 1) {
        release(result);
        return kCertificateBad;
    }
    // Last, every linked certificate's key period is checked, and an expired one gives 52.
    const int32_t r = CheckPrivateKeyPeriod(result);
    if (r != kOk) {
        release(result);
        return r;
    }
    *out = result;
    return kOk;
}

int32_t CheckPrivateKeyPeriod(FnxCertificate* certificate)
{
    SFennixObject* f = formats();
    // certificate must not be null, because its partner getters are called unconditionally. Absent
    // partners are skipped; the first failing facade call gives 50 and the first expired key gives
    // 52.
    for (FnxCertificate* c : {certificate,
                              certificate->ops->GetKeyAgreementCertificate(certificate),
                              certificate->ops->GetRSACertificate(certificate)}) {
        if (c == nullptr) {
            continue;
        }
        int32_t expired = 0;
        if (f->ops->IsPrivateKeyExpired(f, c, &expired) != 1) {
            return kCertificateBad;
        }
        if (expired != 0) {
            return kCertificateTime;
        }
    }
    return kOk;
}

int32_t CheckExpiryWithin(FnxCertificate* certificate, int32_t days, bool* certificateExpiring, bool* keyExpiring)
{
    SFennixObject* f = formats();
    // The limit: now plus the days, on the 100-nanosecond count since 1601.
    constexpr int64_t kTicksPerDay = 864000000000LL;
    constexpr int64_t kUnixEpochTicks = 116444736000000000LL;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // Example: 10 days adds 8,640,000,000,000 ticks, which is 864,000 seconds, to the current
    // time.
    const int64_t ticks =
        std::chrono::duration_cast<std::chrono::microseconds>(now).count() * 10 + kUnixEpochTicks + days * kTicksPerDay;
    // Subtracting the 1601 offset again and dividing by 10,000,000 gives seconds since 1970 for
    // gmtime_r.
    const std::time_t seconds = static_cast<std::time_t>((ticks - kUnixEpochTicks) / 10000000);
    std::tm parts{};
    if (gmtime_r(&seconds, &parts) == nullptr) {
        return kUnknown;
    }
    SYSTEMTIME limit{};
    limit.wYear = static_cast<uint16_t>(parts.tm_year + 1900);
    limit.wMonth = static_cast<uint16_t>(parts.tm_mon + 1);
    limit.wDayOfWeek = static_cast<uint16_t>(parts.tm_wday);
    limit.wDay = static_cast<uint16_t>(parts.tm_mday);
    limit.wHour = static_cast<uint16_t>(parts.tm_hour);
    limit.wMinute = static_cast<uint16_t>(parts.tm_min);
    limit.wSecond = static_cast<uint16_t>(parts.tm_sec);
    *certificateExpiring = false;
    *keyExpiring = false;
    // Only the certificate and its key-agreement partner are examined, not the RSA one. Each flag
    // stays set once any examined certificate raises it.
    for (FnxCertificate* c : {certificate, certificate->ops->GetKeyAgreementCertificate(certificate)}) {
        if (c == nullptr) {
            continue;
        }
        SYSTEMTIME notBefore{};
        SYSTEMTIME notAfter{};
        SYSTEMTIME keyStart{};
        SYSTEMTIME keyEnd{};
        int32_t hasKeyPeriod = 0;
        // A date counts as expiring when CompareTimes ranks the limit after it. The key end is
        // tested only when the certificate carries a key period.
        if (f->ops->GetCertificateValidity(f, c, &notBefore, &notAfter, &hasKeyPeriod, &keyStart, &keyEnd) != 1) {
            return kCertificateBad;
        }
        *certificateExpiring = *certificateExpiring || f->ops->CompareTimes(f, &limit, &notAfter) > 0;
        *keyExpiring = *keyExpiring || (hasKeyPeriod != 0 && f->ops->CompareTimes(f, &limit, &keyEnd) > 0);
    }
    return kOk;
}

int32_t HasGatewayUsage(FnxCertificate* certificate, int32_t* flag)
{
    *flag = 0;
    // The flag is already cleared, so it reads 0 on this early return too.
    if (engine().certificateStore == nullptr) {
        return kNotInitialised;
    }
    SFennixObject* f = formats();
    char oid[SFNX_OID_SIZE] = {};
    // Walks the extended key usages by index until the facade stops returning 1, stopping at the
    // first one equal to kGatewayUsage.
    for (int32_t i = 0; f->ops->GetCertificateExtKeyUsage(f, certificate, i, oid) == 1; ++i) {
        if (std::strcmp(oid, kGatewayUsage) == 0) {
            *flag = 1;
            break;
        }
    }
    return kOk;
}

FnxPrivateKey* ownKey()
{
    return own().key;
}

FnxCertificate* ownCertificate()
{
    return own().certificate;
}

void ReleaseOwnKey()
{
    // Order: certificate, then the session (which detaches any key module it attached), then the
    // key. Every field is null afterwards, so the next ReadOwnKey reads again.
    OwnKeyState& s = own();
    release(s.certificate);
    CloseKeySession(s.session);
    s.session = nullptr;
    release(s.key);
}

// --- export bodies -----------------------------------------------------------------------------------------------

int32_t ReadPrivateKey(const char* caption,
                       const KeyMediaParams* media,
                       CertOwnerInfo* info,
                       int32_t* hasGatewayUsage,
                       char* caIdentifier,
                       void* owner,
                       int32_t* errorCode,
                       char* errorText)
{
    // Error outputs are cleared first, so a success leaves none behind.
    ClearErrorOutputs(errorCode, errorText);
    if (!initialised()) {
        ReportError(kNotInitialised, errorCode, "Криптографічну бібліотеку не ініціалізовано", errorText);
        return 0;
    }
    if (info != nullptr) {
        // Zeroed before the read, so a failed read never leaves Filled set from an earlier call.
        info->Filled = 0;
    }
    if (ReadOwnKey(caption, media, hasGatewayUsage, caIdentifier, owner, errorCode, errorText) != 1) {
        return 0;
    }
    if (info != nullptr) {
        SFennixObject* f = formats();
        // Filled takes FillCertOwnerInfo's result as it is; a zero here is not an error for this
        // call, unlike in GetCertOwnerInfo.
        info->Filled = f->ops->FillCertOwnerInfo(f, info, own().certificate);
    }
    return 1;
}

int32_t GetPrivateKeyMedia(const char* caption, KeyMediaParams* media)
{
    if (!initialised()) {
        ShowProviderBoxUtf8("Криптографічну бібліотеку не ініціалізовано");
        return 0;
    }
    if (media == nullptr) {
        return 0;
    }
    // Zeroed first, so a failed or cancelled dialog leaves no old values.
    std::memset(media, 0, sizeof *media);
    char password[KEY_MEDIA_PASSWORD_SIZE] = {};
    qax::WipeOnExit wipePassword(password);
    if (DialogReadKey(&media->TypeIndex, &media->DevIndex, password, 0, nullptr, false, nullptr, caption) != kOk) {
        return 0;
    }
    // A password that does not fit the caller's field is refused rather than cut.
    const std::size_t length = strnlen(password, sizeof password);
    // The test leaves room for the terminator. Example: a password exactly as long as the field is
    // refused.
    if (length >= sizeof media->Password) {
        std::memset(media, 0, sizeof *media);
        return 0;
    }
    // The memset above left the rest of the field zero, so Password stays terminated.
    std::memcpy(media->Password, password, length);
    return 1;
}

void ResetPrivateKey()
{
    // Does nothing before initialisation.
    if (initialised()) {
        ReleaseOwnKey();
    }
}

void ShowOwnCertificate()
{
    if (!initialised()) {
        ShowProviderBoxUtf8("Криптографічну бібліотеку не ініціалізовано");
        return;
    }
    OwnKeyState& s = own();
    // Requires both key and certificate, the same test ReadOwnKey uses for an already read key.
    if (s.key == nullptr || s.certificate == nullptr) {
        ShowProviderBoxUtf8(kNoOwnKey, platform::MB_ICONWARNING);
        return;
    }
    ShowCertificate(s.certificate, false, nullptr, cp1251(kOwnCertificateCaption).c_str());
}

int32_t GetCertOwnerInfo(const void* certData,
                         int32_t certLength,
                         CertOwnerInfo* info,
                         int32_t* hasGatewayUsage,
                         char* caIdentifier,
                         int32_t* errorCode,
                         char* errorText)
{
    ClearErrorOutputs(errorCode, errorText);
    if (!initialised()) {
        ReportError(kNotInitialised, errorCode, "Криптографічну бібліотеку не ініціалізовано", errorText);
        return 0;
    }
    SFennixObject* f = formats();
    FnxCertificate* certificate = nullptr;
    // The block points at the caller's bytes without copying them. It is built before the argument
    // checks but used only after they pass.
    DataBlob block{certLength, static_cast<uint8_t*>(const_cast<void*>(certData))};
    // Null or empty input, a null info and a decode failure all give 50 with the parsing text.
    if (certData == nullptr || certLength <= 0 || info == nullptr
        || f->ops->DecodeCertificate(f, &block, &certificate) != 1 || certificate == nullptr) {
        ReportError(kCertificateBad, errorCode, kParsingCertificate, errorText);
        return 0;
    }
    if (hasGatewayUsage != nullptr) {
        const int32_t r = HasGatewayUsage(certificate, hasGatewayUsage);
        if (r != kOk) {
            release(certificate);
            ReportError(r, errorCode, kParsingCertificate, errorText);
            return 0;
        }
    }
    if (caIdentifier != nullptr && !copyCaIdentifier(certificate, caIdentifier)) {
        release(certificate);
        ReportError(kCertificateBad, errorCode, kParsingCertificate, errorText);
        return 0;
    }
    // The certificate is released before Filled is tested. A zero Filled is reported here as 50.
    info->Filled = f->ops->FillCertOwnerInfo(f, info, certificate);
    release(certificate);
    if (info->Filled == 0) {
        ReportError(kCertificateBad, errorCode, kParsingCertificate, errorText);
        return 0;
    }
    return 1;
}

void FreeCertOwnerInfo(CertOwnerInfo* info)
{
    SFennixObject* f = formats();
    // Only info that FillCertOwnerInfo marked as filled is passed to the facade to free.
    if (initialised() && f != nullptr && info != nullptr && info->Filled != 0) {
        f->ops->FreeCertOwnerInfo(f, info);
    }
}

} // namespace nostrel
