// The exported C interface of the provider. Every export runs under one guard, so no exception leaves it; the
// work is done by the engine (provider/core).

#include "provider/core/engine/Engine.h"
#include "provider/core/engine/ErrorTable.h"
#include "provider/core/engine/KeyMediumOperations.h"
#include "provider/core/engine/OwnKey.h"
#include "provider/core/engine/Provider.h"
#include "provider/core/settings/SettingsCache.h"

#include "nostrel/SFennix.h"
#include "nostrel/nostrel.h"
#include "platform/Registry.h"
#include "qax/Boundary.h"

#include <cstdio>
#include <cstring>

using namespace nostrel;

namespace {

constexpr const char* kNotInitialisedText = "Криптографічну бібліотеку не ініціалізовано";
constexpr const char* kInitialisationFailedText = "Виникла помилка при ініціалізації криптографічної бібліотеки";
constexpr const char* kUnavailableText = "Операція криптографічної бібліотеки недоступна";

bool initialised()
{
    return exportFlags().initialised;
}

// A code-reporting export whose work the provider cannot do yet: 1 before initialisation, 65534 after.
int32_t reportUnavailable(int32_t* errorCode, char* errorText)
{
    if (!initialised()) {
        ReportError(NST_E_NOT_INITIALISED, errorCode, kNotInitialisedText, errorText);
        return 0;
    }
    ReportError(NST_E_NOT_SUPPORTED, errorCode, kUnavailableText, errorText);
    return 0;
}

// A dialog export's failure box, shown whatever the silent flag; the box's answer.
int dialogUnavailable()
{
    if (!initialised()) {
        return ShowProviderBoxUtf8(kNotInitialisedText);
    }
    return ShowProviderBox(FormatErrorMessage(NST_E_NOT_SUPPORTED, kUnavailableText, true));
}

SFennixObject* formats()
{
    return initialised() ? engine().formats : nullptr;
}

} // namespace

extern "C" {

NOSTREL_API int32_t NstInitialize(int32_t silent, int32_t* errorCode, char* errorText)
{
    return qax::slotGuard<int32_t>(0, [&]() -> int32_t {
        ClearErrorOutputs(errorCode, errorText);
        if (initialised()) {
            return 1;
        }
        const int32_t r = InitializeProvider(silent != 0 ? kSilentFeatures : kInteractiveFeatures);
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
        exportFlags().silent = silent;
        exportFlags().initialised = true;
        return 1;
    });
}

NOSTREL_API void NstFinalize(void)
{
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
    return qax::slotGuard<int32_t>(0, [] { return dialogUnavailable(); });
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

NOSTREL_API int32_t NstSelectGatewayCert(char*, char*, const char*)
{
    return qax::slotGuard<int32_t>(0, [] {
        dialogUnavailable();
        return 0;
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

NOSTREL_API int32_t NstFindClientCert(
    const char*, const char*, int32_t, void** certData, int32_t* certLength, int32_t* errorCode, char* errorText)
{
    return qax::slotGuard<int32_t>(0, [&] {
        ClearErrorOutputs(errorCode, errorText);
        if (certData != nullptr) {
            *certData = nullptr;
        }
        if (certLength != nullptr) {
            *certLength = 0;
        }
        return reportUnavailable(errorCode, errorText);
    });
}

NOSTREL_API int32_t
NstFindGatewayCert(const char*, int32_t, void** certData, int32_t* certLength, int32_t* errorCode, char* errorText)
{
    return qax::slotGuard<int32_t>(0, [&] {
        ClearErrorOutputs(errorCode, errorText);
        if (certData != nullptr) {
            *certData = nullptr;
        }
        if (certLength != nullptr) {
            *certLength = 0;
        }
        return reportUnavailable(errorCode, errorText);
    });
}

NOSTREL_API int32_t NstProtectData(const void*,
                                   int32_t,
                                   void** outData,
                                   int32_t* outLength,
                                   uint32_t,
                                   const char*,
                                   const void*,
                                   int32_t,
                                   ProtectDataInfo*,
                                   void** signerCertData,
                                   int32_t* signerCertLength,
                                   int32_t* errorCode,
                                   char* errorText)
{
    return qax::slotGuard<int32_t>(0, [&] {
        ClearErrorOutputs(errorCode, errorText);
        if (outData != nullptr) {
            *outData = nullptr;
        }
        if (outLength != nullptr) {
            *outLength = 0;
        }
        if (signerCertData != nullptr) {
            *signerCertData = nullptr;
        }
        if (signerCertLength != nullptr) {
            *signerCertLength = 0;
        }
        return reportUnavailable(errorCode, errorText);
    });
}

NOSTREL_API void* NstAllocateData(int32_t size)
{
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
    qax::slotGuardVoid([&] {
        SFennixObject* f = formats();
        if (f == nullptr || data == nullptr) {
            return;
        }
        DataBlob block{length, static_cast<uint8_t*>(data)};
        f->ops->FreeBlob(f, &block);
    });
}

NOSTREL_API void NstShowProtectDataInfo(const ProtectDataInfo*)
{
    qax::slotGuardVoid([] { dialogUnavailable(); });
}

NOSTREL_API void NstFreeProtectDataInfo(ProtectDataInfo* info)
{
    qax::slotGuardVoid([&] {
        SFennixObject* f = formats();
        if (f == nullptr || info == nullptr) {
            return;
        }
        // The record's tail from Owner on is the facade's signer part.
        static_assert(sizeof(ProtectDataInfo) - offsetof(ProtectDataInfo, Owner) == sizeof(SFennixSignerPart));
        SFennixSignerPart part;
        std::memcpy(&part, &info->Owner, sizeof part);
        f->ops->FreeSignerInfo(f, &part);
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
    qax::slotGuardVoid([] { dialogUnavailable(); });
}

NOSTREL_API void NstShowCRLs(void)
{
    qax::slotGuardVoid([] { dialogUnavailable(); });
}

NOSTREL_API int32_t NstGetStoragePath(char* path)
{
    return qax::slotGuard<int32_t>(0, [&]() -> int32_t {
        const SettingsCacheRecords* cache = settingsCache();
        if (cache == nullptr || path == nullptr) {
            return 0;
        }
        const std::size_t n = strnlen(cache->fileStore.Path, sizeof cache->fileStore.Path - 1);
        std::memcpy(path, cache->fileStore.Path, n);
        path[n] = '\0';
        return 1;
    });
}

NOSTREL_API int32_t NstRereadStorage(int32_t* errorCode, char* errorText)
{
    return qax::slotGuard<int32_t>(0, [&] {
        ClearErrorOutputs(errorCode, errorText);
        return reportUnavailable(errorCode, errorText);
    });
}

NOSTREL_API int32_t NstGetErrorDescr(int32_t code, char* text)
{
    return qax::slotGuard<int32_t>(0, [&]() -> int32_t {
        if (text == nullptr) {
            return 0;
        }
        const int n = std::snprintf(text, NST_ERROR_TEXT_SIZE, "%s", GetErrorText(code));
        return n < 0 ? 0 : n;
    });
}

NOSTREL_API int32_t NstPreValidateStorage(const char*, int32_t* errorCode, char* errorText)
{
    return qax::slotGuard<int32_t>(0, [&] {
        ClearErrorOutputs(errorCode, errorText);
        return reportUnavailable(errorCode, errorText);
    });
}

} // extern "C"
