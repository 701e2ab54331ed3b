#pragma once

// The bridge to the dialog library libTarvel.so: its loader, the dialog object's start and stop, the context
// record filled before each call and wiped after it, and one routine per dialog operation the provider uses.
//
// Routines with a result answer 9 while the dialog library is not loaded (a service process) and 12 when the
// operator cancels or the dialog fails; the others then do nothing. InitializeDialogs answers 3 when the library
// or its entry point is missing and 65535 when it gives no dialog object.

#include "nostrel/KeyMedia.h"
#include "nostrel/SFennix.h"
#include "tarvel/Tarvel.h"

#include <cstdint>

namespace nostrel {

int32_t LoadTarvel();
int32_t GetTarvelInterface(ITarvel** out);
void UnloadTarvel();

int32_t InitializeDialogs();
void FinalizeDialogs();
bool dialogsLoaded();

// Zeroes the context, then fills the seven objects, the certificate's issuer text and the proxy credentials.
void BuildTarvelContext(FnxCertificate* certificate, TarvelContext* context);
// Refreshes the stores-open flag, reads the proxy fields back into the provider's credentials, zeroes the context.
void WipeTarvelContext(TarvelContext* context, void* owner);

int32_t DialogSettings(bool single, void* owner, const char* caption);

// The key-medium dialogs. Without an initial selection the saved default medium is offered; a confirmed choice
// becomes the saved default and goes to the outputs that are given (password: KEY_MEDIA_PASSWORD_SIZE bytes).
int32_t DialogReadKey(int32_t* type,
                      int32_t* device,
                      char* password,
                      int32_t paramsOnly,
                      const KeyMediaSelection* initial,
                      bool single,
                      void* owner,
                      const char* caption);
int32_t DialogWriteKey(int32_t* type,
                       int32_t* device,
                       char* password,
                       int32_t* formatFirst,
                       const KeyMediaSelection* initial,
                       bool single,
                       void* owner,
                       const char* caption);
int32_t DialogChangePassword(int32_t* type,
                             int32_t* device,
                             char* password,
                             char* newPassword,
                             const KeyMediaSelection* initial,
                             bool single,
                             void* owner,
                             const char* caption);
int32_t DialogDestroyKey(int32_t* type,
                         int32_t* device,
                         char* password,
                         const KeyMediaSelection* initial,
                         bool single,
                         void* owner,
                         const char* caption);
void StoreKeyMediaChoice(const KeyMediaSelection& selection, int32_t* type, int32_t* device, char* password);
int32_t DialogProxyAuth(char* user, char* password, bool single, void* owner, const char* caption);
void ShowProgress(int32_t image, const char* text, bool single, void* owner, const char* caption);
void HideProgress();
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
                                 const char* caption);
void FreeSelection(HandleList* selection);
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
                               const char* caption);
void ShowCertificates(FnxCertificate* contextCertificate, bool single, void* owner, const char* caption);
void ShowCRLs(FnxCertificate* contextCertificate, bool single, void* owner, const char* caption);
void ShowCertificate(FnxCertificate* certificate, bool single, void* owner, const char* caption);
void ShowProtectionInfo(const SFennixSignerPart* signer,
                        int32_t isSigned,
                        int32_t isEncrypted,
                        int32_t option,
                        bool single,
                        void* owner,
                        const char* caption);

} // namespace nostrel
