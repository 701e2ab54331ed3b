// The exported C interface of the provider. Every export runs under one guard, so no exception leaves it; the
// work is done by the engine (provider/core).

#include "provider/core/engine/CertStatus.h"
#include "provider/core/engine/Engine.h"
#include "provider/core/engine/ErrorTable.h"
#include "provider/core/engine/KeyMediumOperations.h"
#include "provider/core/engine/Lookups.h"
#include "provider/core/engine/OwnKey.h"
#include "provider/core/engine/ProtectData.h"
#include "provider/core/engine/Provider.h"
#include "provider/core/engine/StoreDialogs.h"
#include "provider/core/engine/Stores.h"
#include "provider/core/settings/SettingsCache.h"
#include "provider/core/stores/FSCRLs.h"
#include "provider/core/stores/FSCertificates.h"

#include "nostrel/SFennix.h"
#include "nostrel/nostrel.h"
#include "platform/Registry.h"
#include "qax/Boundary.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

using namespace nostrel;

namespace {

// Text reported by exports that are called before NstInitialize has succeeded.
constexpr const char* kNotInitialisedText = "Криптографічну бібліотеку не ініціалізовано";
constexpr const char* kInitialisationFailedText = "Виникла помилка при ініціалізації криптографічної бібліотеки";

// Reads the shared export flags: NstInitialize sets initialised and NstFinalize clears it.
bool initialised()
{
    return exportFlags().initialised;
}

// Null until initialisation, so NstAllocateData and NstFreeData do nothing before it.
SFennixObject* formats()
{
    return initialised() ? engine().formats : nullptr;
}

// The encoding of a certificate as a block of the provider's heap, released with NstFreeData.
bool encodeForCaller(FnxCertificate* cert, void** data, int32_t* length)
{
    // The certificate's own encoding is copied into a block from AllocateBlob. The encoder's
    // buffer is freed with FreeBuffer whether or not the copy succeeded. When data or length is
    // null, the copy is freed at once, yet the result is still true.
    SFennixObject* f = engine().formats;
    FnxInterface* model = f->ops->GetFennix(f);
    DataBlob encoded{0, nullptr};
    if (cert->ops->Encode(cert, &encoded) != FNX_OK) {
        return false;
    }
    DataBlob block{0, nullptr};
    // AllocateBlob reports success as 1; only then is the copy made.
    const bool copied = f->ops->AllocateBlob(f, &block, encoded.length) == 1;
    if (copied) {
        std::memcpy(block.data, encoded.data, static_cast<std::size_t>(encoded.length));
        if (data != nullptr && length != nullptr) {
            *data = block.data;
            *length = block.length;
        } else {
            f->ops->FreeBlob(f, &block);
        }
    }
    model->ops->FreeBuffer(model, &encoded);
    return copied;
}

// Each output is cleared on its own, so exports start with a null block and zero length even when
// only one pointer is given.
void clearBlock(void** data, int32_t* length)
{
    if (data != nullptr) {
        *data = nullptr;
    }
    if (length != nullptr) {
        *length = 0;
    }
}

// A code-reporting export's failure: the code and its text, and a box unless initialised silently.
int32_t reportFailure(int32_t code, const char* operation, int32_t* errorCode, char* errorText)
{
    // The result is always 0, so an export can return this call directly as its failure.
    ReportError(code, errorCode, operation, errorText);
    return 0;
}

constexpr const char* kClientCodeMissingText = "Не вказано код клієнта";
constexpr const char* kClientSearchText = "Виникла помилка при пошуку сертифіката клієнта";
constexpr const char* kClientEncodingText = "Виникла помилка при формуванні сертифіката клієнта";
constexpr const char* kRereadText = "Виникла помилка при перечитуванні файлового сховища";
constexpr const char* kPreValidateOpenText = "Виникла помилка при перевірці сховища сертифікатів та СВС";
constexpr const char* kPreValidateCertificatesText = "Виникла помилка при перевірці сертифікатів зі сховища";
constexpr const char* kPreValidateCrlsText = "Виникла помилка при перевірці СВС зі сховища";
constexpr const char* kSilentModeText = "Криптографічну бібліотеку ініціалізовано у режимі без повідомлень";
constexpr const char* kSettingsDialogText = "Виникла помилка при відображенні діалогу з параметрами роботи";
// Result of RunSettingsDialog that NstSetSettings passes back unchanged.
constexpr int32_t kCancelled = 12;

// Searches the client certificate by a code; the block is the key-agreement partner's encoding when the
// certificate has one.
int32_t findClientBlock(const char* edrpou, const char* drfo, bool gatewayOnly, void** data, int32_t* length)
{
    FnxCertificate* cert = nullptr;
    const int32_t r = edrpou != nullptr ? FindClientCertificateByEDRPOU(edrpou, gatewayOnly, &cert, nullptr)
                                        : FindClientCertificateByDRFO(drfo, gatewayOnly, &cert, nullptr);
    if (r != NST_OK) {
        return r;
    }
    FnxCertificate* partner = cert->ops->GetKeyAgreementCertificate(cert);
    const bool encoded = encodeForCaller(partner != nullptr ? partner : cert, data, length);
    // The found certificate is released only after its encoding, or its partner's, has been copied
    // for the caller.
    cert->ops->Release(cert);
    return encoded ? NST_OK : -1;
}

} // namespace

extern "C" {

// A call made after a successful initialisation returns 1 and does no work. A silent failure
// writes the text into errorText, while an interactive one shows a box. Either way errorCode gets
// the code and the result is 0.
NOSTREL_API int32_t NstInitialize(int32_t silent, int32_t* errorCode, char* errorText)
{
    return qax::slotGuard<int32_t>(0, [&]() -> int32_t {
        ClearErrorOutputs(errorCode, errorText);
        if (initialised()) {
            return 1;
        }
        const int32_t r = InitializeProvider(silent != 0 ? kSilentFeatures : kInteractiveFeatures);
        // NST_E_READ_SETTINGS does not stop initialisation: the settings are mirrored, the flags
        // are set and the result is 1, with the error outputs left cleared.
        if (r != NST_OK && r != NST_E_READ_SETTINGS) {
            if (silent != 0) {
                FormatErrorText(errorText, kInitialisationFailedText, r);
            } else {
                ShowProviderBox(FormatErrorMessage(r, kInitialisationFailedText, true));
            }
            if (errorCode != nullptr) {
                *errorCode = r;
            }
            return 0;
        }
        // The provider's settings are mirrored for the machine and for the default user; a failed copy
        // does not stop the provider.
        CopySettingsTree(platform::HKEY_LOCAL_MACHINE, "");
        CopySettingsTree(platform::HKEY_USERS, ".DEFAULT\\");
        // The flags are set only after the provider has started, so other exports see initialised
        // only once the engine is up.
        exportFlags().silent = silent;
        exportFlags().initialised = true;
        return 1;
    });
}

NOSTREL_API void NstFinalize(void)
{
    // Does nothing when not initialised. The own key is released before the provider is finalised,
    // and initialised is cleared last.
    qax::slotGuardVoid([] {
        if (!initialised()) {
            return;
        }
        ReleaseOwnKey();
        FinalizeProvider();
        exportFlags().initialised = false;
    });
}

NOSTREL_API int32_t NstSetSettings(void)
{
    // Before initialisation the result is whatever the box returns. After the dialog, a cancel
    // returns kCancelled without reopening stores. Success reopens the stores and mirrors the
    // settings again.
    return qax::slotGuard<int32_t>(0, []() -> int32_t {
        if (!initialised()) {
            return ShowProviderBoxUtf8(kNotInitialisedText);
        }
        const int32_t r = RunSettingsDialog();
        // Apply may have written settings before a cancel: the cache follows the registry either way.
        ReloadSettingsCache(1);
        if (r == kCancelled) {
            return kCancelled;
        }
        if (r != NST_OK) {
            return ShowProviderBox(FormatErrorMessage(r, kSettingsDialogText, true));
        }
        // The stores are reopened under the new settings before the settings are mirrored.
        OpenStores(true);
        CopySettingsTree(platform::HKEY_LOCAL_MACHINE, "");
        // The export returns the result of this last copy; the result of the machine copy is
        // dropped.
        return CopySettingsTree(platform::HKEY_USERS, ".DEFAULT\\");
    });
}

NOSTREL_API int32_t NstReadPrivateKey(const char* caption,
                                      const KeyMediaParams* media,
                                      CertOwnerInfo* info,
                                      int32_t* hasGatewayUsage,
                                      char* caIdentifier,
                                      void* owner,
                                      int32_t* errorCode,
                                      char* errorText)
{
    // A pass-through to the engine; an exception escaping it gives 0 through the guard.
    return qax::slotGuard<int32_t>(0, [&] {
        return ReadPrivateKey(caption, media, info, hasGatewayUsage, caIdentifier, owner, errorCode, errorText);
    });
}

NOSTREL_API int32_t NstGetPrivateKeyMedia(const char* caption, KeyMediaParams* media)
{
    return qax::slotGuard<int32_t>(0, [&] { return GetPrivateKeyMedia(caption, media); });
}

NOSTREL_API void NstFreeCertOwnerInfo(CertOwnerInfo* info)
{
    qax::slotGuardVoid([&] { FreeCertOwnerInfo(info); });
}

NOSTREL_API void NstShowOwnCertificate(void)
{
    qax::slotGuardVoid([] { ShowOwnCertificate(); });
}

NOSTREL_API void NstResetPrivateKey(void)
{
    qax::slotGuardVoid([] { ResetPrivateKey(); });
}

NOSTREL_API int32_t NstSelectGatewayCert(char* subject, char* commonName, const char* header)
{
    // In silent mode the selection is not run: a box with kSilentModeText is shown and the result
    // is 0.
    return qax::slotGuard<int32_t>(0, [&]() -> int32_t {
        if (!initialised()) {
            ShowProviderBoxUtf8(kNotInitialisedText);
            return 0;
        }
        if (exportFlags().silent != 0) {
            ShowProviderBoxUtf8(kSilentModeText);
            return 0;
        }
        return SelectGatewayCertificate(subject, commonName, header);
    });
}

NOSTREL_API int32_t NstGetCertOwnerInfo(const void* certData,
                                        int32_t certLength,
                                        CertOwnerInfo* info,
                                        int32_t* hasGatewayUsage,
                                        char* caIdentifier,
                                        int32_t* errorCode,
                                        char* errorText)
{
    return qax::slotGuard<int32_t>(0, [&] {
        return GetCertOwnerInfo(certData, certLength, info, hasGatewayUsage, caIdentifier, errorCode, errorText);
    });
}

NOSTREL_API int32_t NstFindClientCert(const char* edrpou,
                                      const char* drfo,
                                      int32_t gatewayOnly,
                                      void** certData,
                                      int32_t* certLength,
                                      int32_t* errorCode,
                                      char* errorText)
{
    // The error outputs and the block are cleared first, so every failure leaves them empty except
    // for what reportFailure writes.
    return qax::slotGuard<int32_t>(0, [&]() -> int32_t {
        ClearErrorOutputs(errorCode, errorText);
        clearBlock(certData, certLength);
        if (!initialised()) {
            return reportFailure(NST_E_NOT_INITIALISED, kNotInitialisedText, errorCode, errorText);
        }
        // With neither code given, the search is never run and the failure is NST_E_UNKNOWN.
        if (edrpou == nullptr && drfo == nullptr) {
            return reportFailure(NST_E_UNKNOWN, kClientCodeMissingText, errorCode, errorText);
        }
        const int32_t r = findClientBlock(edrpou, drfo, gatewayOnly != 0, certData, certLength);
        // A negative result is the -1 from findClientBlock: a certificate was found but could not
        // be handed out, so the failure is reported as NST_E_DATA_FORMAT.
        if (r < 0) {
            return reportFailure(NST_E_DATA_FORMAT, kClientEncodingText, errorCode, errorText);
        }
        // Any other result that is not NST_OK is reported with its own code and the search text.
        return r == NST_OK ? 1 : reportFailure(r, kClientSearchText, errorCode, errorText);
    });
}

NOSTREL_API int32_t NstFindGatewayCert(
    const char* edrpou, int32_t gatewayOnly, void** certData, int32_t* certLength, int32_t* errorCode, char* errorText)
{
    // The same search as NstFindClientCert, but by edrpou only.
    return qax::slotGuard<int32_t>(0, [&]() -> int32_t {
        ClearErrorOutputs(errorCode, errorText);
        clearBlock(certData, certLength);
        if (!initialised()) {
            return reportFailure(NST_E_NOT_INITIALISED, kNotInitialisedText, errorCode, errorText);
        }
        // Only the uninitialised library is reported; any other failure is the result 0 alone.
        if (edrpou == nullptr) {
            return 0;
        }
        // A search failure and an encoding failure both give 0, with no code written.
        return findClientBlock(edrpou, nullptr, gatewayOnly != 0, certData, certLength) == NST_OK ? 1 : 0;
    });
}

NOSTREL_API int32_t NstProtectData(const void* data,
                                   int32_t dataLength,
                                   void** outData,
                                   int32_t* outLength,
                                   uint32_t operation,
                                   const char* recipientName,
                                   const void* certData,
                                   int32_t certLength,
                                   ProtectDataInfo* info,
                                   void** signerCertData,
                                   int32_t* signerCertLength,
                                   int32_t* errorCode,
                                   char* errorText)
{
    // The caller's record is split: its tail from Owner on is copied into a separate signer part.
    // The engine works on that copy, which is then copied back. With a null info, described is
    // passed as constructed.
    return qax::slotGuard<int32_t>(0, [&] {
        // The record's tail from Owner on is the facade's signer part.
        SFennixSignerPart part{};
        ProtectInfo described;
        if (info != nullptr) {
            std::memcpy(&part, &info->Owner, sizeof part);
            described.isSigned = &info->Signed;
            described.isEncrypted = &info->Encrypted;
            described.signer = &part;
        }
        const int32_t r = ProtectData(data,
                                      dataLength,
                                      outData,
                                      outLength,
                                      operation,
                                      recipientName,
                                      certData,
                                      certLength,
                                      described,
                                      signerCertData,
                                      signerCertLength,
                                      errorCode,
                                      errorText);
        if (info != nullptr) {
            // The signer part is copied back whatever r is, so anything the engine wrote reaches
            // the caller even on failure.
            std::memcpy(&info->Owner, &part, sizeof part);
        }
        return r;
    });
}

NOSTREL_API void* NstAllocateData(int32_t size)
{
    // The block is zero-filled. The result is null before initialisation, for a negative size, or
    // when AllocateBlob does not return 1.
    return qax::slotGuard<void*>(nullptr, [&]() -> void* {
        SFennixObject* f = formats();
        if (f == nullptr || size < 0) {
            return nullptr;
        }
        DataBlob block{0, nullptr};
        if (f->ops->AllocateBlob(f, &block, size) != 1) {
            return nullptr;
        }
        if (block.data != nullptr) {
            std::memset(block.data, 0, static_cast<std::size_t>(size));
        }
        return block.data;
    });
}

NOSTREL_API void NstFreeData(void* data, int32_t length)
{
    // The pointer is wrapped with the given length and handed to FreeBlob; a null pointer, or a
    // call before initialisation, does nothing.
    qax::slotGuardVoid([&] {
        SFennixObject* f = formats();
        if (f == nullptr || data == nullptr) {
            return;
        }
        DataBlob block{length, static_cast<uint8_t*>(data)};
        f->ops->FreeBlob(f, &block);
    });
}

NOSTREL_API void NstShowProtectDataInfo(const ProtectDataInfo* info)
{
    // A null info shows zeros for Signed and Encrypted with no signer part.
    qax::slotGuardVoid([&] {
        SFennixSignerPart part{};
        if (info != nullptr) {
            std::memcpy(&part, &info->Owner, sizeof part);
        }
        ShowProtectDataInfo(info != nullptr ? info->Signed : 0,
                            info != nullptr ? info->Encrypted : 0,
                            info != nullptr ? &part : nullptr);
    });
}

NOSTREL_API void NstFreeProtectDataInfo(ProtectDataInfo* info)
{
    // The tail is copied out, freed through the engine, and copied back, so fields that
    // FreeProtectDataInfo clears reach the caller's record.
    qax::slotGuardVoid([&] {
        if (info == nullptr) {
            return;
        }
        // The copies above and in NstProtectData rely on Owner starting a tail exactly the size of
        // SFennixSignerPart; this fails the build if the layouts drift apart.
        static_assert(sizeof(ProtectDataInfo) - offsetof(ProtectDataInfo, Owner) == sizeof(SFennixSignerPart));
        SFennixSignerPart part;
        std::memcpy(&part, &info->Owner, sizeof part);
        FreeProtectDataInfo(&part);
        std::memcpy(&info->Owner, &part, sizeof part);
    });
}

NOSTREL_API int32_t NstChangePrivateKeyPassword(void)
{
    return qax::slotGuard<int32_t>(0, [] { return ChangePrivateKeyPassword(); });
}

NOSTREL_API int32_t NstBackupPrivateKey(void)
{
    return qax::slotGuard<int32_t>(0, [] { return BackupPrivateKey(); });
}

NOSTREL_API int32_t NstDestroyPrivateKey(void)
{
    return qax::slotGuard<int32_t>(0, [] { return DestroyPrivateKey(); });
}

NOSTREL_API void NstShowCertificates(void)
{
    qax::slotGuardVoid([] {
        if (!initialised()) {
            ShowProviderBoxUtf8(kNotInitialisedText);
            return;
        }
        ShowStoreDialog(false);
    });
}

NOSTREL_API void NstShowCRLs(void)
{
    qax::slotGuardVoid([] {
        if (!initialised()) {
            ShowProviderBoxUtf8(kNotInitialisedText);
            return;
        }
        ShowStoreDialog(true);
    });
}

NOSTREL_API int32_t NstGetStoragePath(char* path)
{
    return qax::slotGuard<int32_t>(0, [&]() -> int32_t {
        // This needs only the settings cache, not the initialised flag. strnlen stops at the
        // field's size, so an unterminated path is measured safely.
        const SettingsCacheRecords* cache = settingsCache();
        if (cache == nullptr || path == nullptr) {
            return 0;
        }
        // A folder cut short would name another folder: one that does not fit is not handed out.
        const std::size_t n = strnlen(cache->fileStore.Path, sizeof cache->fileStore.Path);
        // Example: n equal to NST_STORAGE_PATH_SIZE would leave no room for the terminating zero,
        // so the result is 0 with nothing written.
        if (n >= NST_STORAGE_PATH_SIZE) {
            return 0;
        }
        std::memcpy(path, cache->fileStore.Path, n);
        path[n] = '\0';
        return 1;
    });
}

NOSTREL_API int32_t NstRereadStorage(int32_t* errorCode, char* errorText)
{
    return qax::slotGuard<int32_t>(0, [&]() -> int32_t {
        ClearErrorOutputs(errorCode, errorText);
        if (!initialised()) {
            return reportFailure(NST_E_NOT_INITIALISED, kNotInitialisedText, errorCode, errorText);
        }
        // The stores are reopened from the current settings; any result other than NST_OK is
        // reported with kRereadText.
        const int32_t r = OpenStores(true);
        return r == NST_OK ? 1 : reportFailure(r, kRereadText, errorCode, errorText);
    });
}

NOSTREL_API int32_t NstGetErrorDescr(int32_t code, char* text)
{
    return qax::slotGuard<int32_t>(0, [&]() -> int32_t {
        if (text == nullptr) {
            return 0;
        }
        // snprintf returns the length of the full text, which can exceed what fits in
        // NST_ERROR_TEXT_SIZE. A negative result means an output error and becomes 0.
        const int n = std::snprintf(text, NST_ERROR_TEXT_SIZE, "%s", GetErrorText(code));
        return n < 0 ? 0 : n;
    });
}

NOSTREL_API int32_t NstPreValidateStorage(const char* folder, int32_t* errorCode, char* errorText)
{
    // Opens its own certificate and CRL stores on the given folder, separate from the engine's
    // stores. It then checks the certificate chains first and the CRLs after.
    return qax::slotGuard<int32_t>(0, [&]() -> int32_t {
        ClearErrorOutputs(errorCode, errorText);
        if (!initialised()) {
            return reportFailure(NST_E_NOT_INITIALISED, kNotInitialisedText, errorCode, errorText);
        }
        // nothrow new yields null instead of throwing, so a lack of memory is reported as
        // NST_E_MEMORY.
        std::unique_ptr<FSCertificates> certificates(new (std::nothrow) FSCertificates(engine().formats));
        std::unique_ptr<FSCRLs> crls(new (std::nothrow) FSCRLs(engine().formats));
        if (!certificates || !crls) {
            return reportFailure(NST_E_MEMORY, kPreValidateOpenText, errorCode, errorText);
        }
        // A partly opened store counts as opened, so the checks still run on what it could read.
        const auto opened = [](int32_t r) { return r == FSTORE_OK || r == FSTORE_PARTIAL; };
        if (folder == nullptr || !opened(certificates->Open(folder, 0, 0)) || !opened(crls->Open(folder, 0, 0))) {
            return reportFailure(NST_E_FILE_STORE, kPreValidateOpenText, errorCode, errorText);
        }
        if (const int32_t r = CheckStoreChains(certificates.get(), certificates.get()); r != NST_OK) {
            return reportFailure(r, kPreValidateCertificatesText, errorCode, errorText);
        }
        if (const int32_t r = CheckStoreCRLs(crls.get()); r != NST_OK) {
            return reportFailure(r, kPreValidateCrlsText, errorCode, errorText);
        }
        crls->Close();
        certificates->Close();
        return 1;
    });
}

} // extern "C"
