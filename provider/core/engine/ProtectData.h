#pragma once

// Protection of data with the own key: CMS signed data (embedded or detached) and enveloped data for one
// recipient, and their verification and decryption, which describe the signer or sender in the signer part of
// the caller's record. Routines return 0 or a provider error code; the export bodies answer 1 or 0.

#include "nostrel/SFennix.h"

#include <cstdint>

namespace nostrel {

// Operation word of ProtectData.
inline constexpr uint32_t kProtect = 0x01;
inline constexpr uint32_t kSignedData = 0x02;
inline constexpr uint32_t kDetached = 0x04;
inline constexpr uint32_t kEnvelopedData = 0x08;
inline constexpr uint32_t kShowInfo = 0x10;
inline constexpr uint32_t kReplaceStored = 0x20;

// The caller's description of protected data; signer is null when the caller gave none.
struct ProtectInfo
{
    int32_t* isSigned = nullptr;
    int32_t* isEncrypted = nullptr;
    SFennixSignerPart* signer = nullptr;
};

int32_t ProtectData(const void* data,
                    int32_t dataLength,
                    void** outData,
                    int32_t* outLength,
                    uint32_t operation,
                    const char* recipientName,
                    const void* certData,
                    int32_t certLength,
                    const ProtectInfo& info,
                    void** signerCertData,
                    int32_t* signerCertLength,
                    int32_t* errorCode,
                    char* errorText);
void ShowProtectDataInfo(int32_t isSigned, int32_t isEncrypted, const SFennixSignerPart* signer);
void FreeProtectDataInfo(SFennixSignerPart* signer);

int32_t SignData(FnxPrivateKey* key,
                 FnxCertificate* certificate,
                 const DataBlob* input,
                 bool detached,
                 bool addCertificate,
                 bool timeStampAllowed,
                 DataBlob* out);
int32_t EncryptData(const DataBlob* input, FnxPrivateKey* key, FnxCertificate* certificate, FnxEnvelopedData** out);
int32_t IsDetachedSignedData(const DataBlob* input, bool* detached);
int32_t IsEnvelopedData(const DataBlob* input);
// recipient: whether the own certificate (or its key-agreement partner) is among the recipients.
int32_t FindOwnRecipientEx(const DataBlob* input, FnxCertificate* own, bool* recipient);
int32_t FindOwnRecipient(const DataBlob* input, FnxCertificate* own, bool* recipient);

} // namespace nostrel
