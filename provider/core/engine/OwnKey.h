#pragma once

// The process's own key: at most one private key with the certificate that belongs to it (and that
// certificate's key-agreement and RSA partners), read from a key medium with or without the read-key dialog.
// Also the key-medium sessions every key operation opens, and the owner-information record of any certificate.
//
// Routines return 0 or a provider error code unless said otherwise.

#include "ext/Obel.h"
#include "nostrel/SFennix.h"

#include <cstdint>

struct KeyMediaParams;

namespace nostrel {

inline constexpr int32_t kKeyContainerItem = 6;
inline constexpr int32_t kKeyCompanionItem = 17;

// An opened device of a medium type; closing it closes the device and releases its interface.
struct KeyMediumSession
{
    ObelDevice* device = nullptr;
    uint32_t typeFlags = 0;
    char name[OBEL_NAME_SIZE] = {};
    bool opened = false;
    bool keyModuleAttached = false;

    KeyMediumSession() = default;

    ~KeyMediumSession() { Close(); }

    KeyMediumSession(const KeyMediumSession&) = delete;
    KeyMediumSession& operator=(const KeyMediumSession&) = delete;

    // Finds the type and selects the device (17), then opens it with password, or with an empty password
    // for a type without one (18); open false stops after the selection. 1 while the key media are not started.
    int32_t Open(int32_t type, int32_t deviceIndex, const char* password, bool open = true);
    // Closes the device and releases the interface; a key module handed to the national adapter is taken back.
    void Close();
};

int32_t ReadKeyFromMedium(int32_t type,
                          int32_t deviceIndex,
                          const char* password,
                          int32_t item,
                          FnxPrivateKey** key,
                          FnxCertificate** certificate,
                          KeyMediumSession** session);
// isHardware: the type's hardware flag. With keyModule set a hardware medium's (or a medium's own) key
// module goes to the national adapter; holder, when given and empty, receives the opened session.
int32_t OpenKeyMedium(int32_t type,
                      int32_t deviceIndex,
                      const char* password,
                      int32_t* isHardware,
                      bool keyModule,
                      KeyMediumSession** holder);
void CloseKeySession(KeyMediumSession* session);
// The key's certificate, with its key-agreement and RSA partners linked to it.
int32_t FindCertificateForKey(FnxPrivateKey* key, FnxCertificate** out);
int32_t CheckPrivateKeyPeriod(FnxCertificate* certificate);
int32_t CheckExpiryWithin(FnxCertificate* certificate, int32_t days, bool* certificateExpiring, bool* keyExpiring);
// 1 only when the stores were never started; flag 1 when the certificate carries the gateway usage.
int32_t HasGatewayUsage(FnxCertificate* certificate, int32_t* flag);

// 1 when the own certificate passes its check (its key usage period and status; with dialogs, the check
// dialog when the period is over), else 0.
int32_t CheckOwnCertificate();

// The own key while one is held.
FnxPrivateKey* ownKey();
FnxCertificate* ownCertificate();
void ReleaseOwnKey();

// Export bodies.
int32_t ReadPrivateKey(const char* caption,
                       const KeyMediaParams* media,
                       CertOwnerInfo* info,
                       int32_t* hasGatewayUsage,
                       char* caIdentifier,
                       void* owner,
                       int32_t* errorCode,
                       char* errorText);
int32_t GetPrivateKeyMedia(const char* caption, KeyMediaParams* media);
void ResetPrivateKey();
void ShowOwnCertificate();
int32_t GetCertOwnerInfo(const void* certData,
                         int32_t certLength,
                         CertOwnerInfo* info,
                         int32_t* hasGatewayUsage,
                         char* caIdentifier,
                         int32_t* errorCode,
                         char* errorText);
void FreeCertOwnerInfo(CertOwnerInfo* info);

} // namespace nostrel
