// Signing, encryption, decryption and verification: every one through the provider's NstProtectData.
#include "client/core/CryptoBlocks.h"
#include "client/core/CryptoManagerImpl.h"
#include "client/core/TextTools.h"

#include "qax/Boundary.h"

#include <limits>
#include <vector>

namespace qax {

namespace {

// A temporary copy of an input handed to the provider; wiped on release (it may be a report's content).
class TInputCopy
{
public:
    TInputCopy() = default;

    ~TInputCopy() { wipe(FBytes.data(), FBytes.size()); }

    TInputCopy(const TInputCopy&) = delete;
    TInputCopy& operator=(const TInputCopy&) = delete;

    // False for a missing or empty input, one beyond the provider's 32-bit lengths, or one that cannot be read
    // whole from its start.
    bool Take(const IStreamPtr& Source)
    {
        if (!Source) {
            return false;
        }
        const int64_t size = Source->GetSize();
        if (size <= 0 || size > std::numeric_limits<int32_t>::max()) {
            return false;
        }
        // The size check above keeps the cast to int32_t exact. For example, a 5-byte stream gets
        // a 5-byte vector and a request for 5 bytes.
        FBytes.resize(static_cast<std::size_t>(size));
        // The stream may already have been read or written, so the copy always starts from byte 0,
        // whatever the stream's position was.
        Source->SetPosition(0);
        // On a short read (say 3 of 5 bytes), the partial copy is wiped and emptied, so a failed
        // Take keeps nothing.
        if (Source->Read(FBytes.data(), static_cast<int32_t>(size)) != size) {
            wipe(FBytes.data(), FBytes.size());
            FBytes.clear();
            return false;
        }
        return true;
    }

    const void* Data() const { return FBytes.data(); }

    int32_t Size() const { return static_cast<int32_t>(FBytes.size()); }

private:
    std::vector<uint8_t> FBytes;
};

} // namespace

// The results are cleared and the error code set to 0 first. A failure before the provider call,
// such as an empty input, then leaves nullptr results and an empty GetLastError.
void TCryptoManager::Protect(const TProtectCall& Call, IStreamPtr& Result)
{
    FLastErrorCode = 0;
    Result = nullptr;
    if (Call.SignerCert != nullptr) {
        *Call.SignerCert = nullptr;
    }
    TInputCopy data;
    TInputCopy cert;
    // Only the certificate form of Encrypt supplies Cert; in every other case cert stays empty and
    // unused.
    if (!data.Take(*Call.Data) || (Call.Cert != nullptr && !cert.Take(*Call.Cert))) {
        return;
    }
    const bool wantsRecord = Call.Info != nullptr;
    const bool wantsSigner = Call.SignerCert != nullptr;

    // The guards exist before the call, so anything the provider hands out is freed on every
    // return, including the failure return.
    TProviderBlock output(Fn());
    TProviderBlock signer(Fn());
    TProtectRecord record(Fn(), wantsRecord);
    int32_t code = 0;
    // The buffer is zero-filled, so a provider that writes no text leaves the stored error text
    // empty.
    char text[NST_ERROR_TEXT_SIZE] = {};
    const int32_t ok = Fn().NstProtectData(data.Data(),
                                           data.Size(),
                                           output.Data(),
                                           output.Length(),
                                           Call.Operation,
                                           Call.RecipientId != nullptr ? Call.RecipientId->constData() : nullptr,
                                           Call.Cert != nullptr ? cert.Data() : nullptr,
                                           Call.Cert != nullptr ? cert.Size() : 0,
                                           record.Pointer(),
                                           wantsSigner ? signer.Data() : nullptr,
                                           wantsSigner ? signer.Length() : nullptr,
                                           &code,
                                           text);
    // On failure Info is not touched and Result and SignerCert stay nullptr. The provider's code
    // and text are kept for GetLastError.
    if (ok == 0) {
        StoreError(code, text);
        return;
    }
    if (wantsRecord) {
        CopyProtectInfo(record.Record, *Call.Info);
    }
    // ToStream copies the block, which the guard frees at the end of the scope. A failed copy
    // gives nullptr even though the provider succeeded.
    Result = output.ToStream();
    if (wantsSigner) {
        *Call.SignerCert = signer.ToStream();
    }
}

void TCryptoManager::Encrypt(const QString& RecipientId, const IStreamPtr& Data, IStreamPtr& Result)
{
    // recipient is a local that outlives Protect, which reads it only through the pointer stored
    // in call.
    const QByteArray recipient = ToNarrow(RecipientId);
    TProtectCall call;
    call.Operation = PROTECT_ENCRYPT;
    call.Data = &Data;
    call.RecipientId = &recipient;
    Protect(call, Result);
}

void TCryptoManager::Encrypt(const IStreamPtr& Cert, const IStreamPtr& Data, IStreamPtr& Result)
{
    TProtectCall call;
    call.Operation = PROTECT_ENCRYPT;
    call.Data = &Data;
    call.Cert = &Cert;
    Protect(call, Result);
}

void TCryptoManager::Decrypt(const IStreamPtr& Data, const IStreamPtr& SenderCert, IStreamPtr& Result)
{
    // Passing a scratch record means the provider is always given a protection record for decrypt,
    // even when the caller wants none.
    TProtectDataInfo scratch;
    Decrypt(Data, scratch, SenderCert, Result);
}

// SenderCert is not passed on: the provider identifies the sender itself.
void TCryptoManager::Decrypt(const IStreamPtr& Data,
                             TProtectDataInfo& Info,
                             const IStreamPtr& /*SenderCert*/,
                             IStreamPtr& Result)
{
    TProtectCall call;
    call.Operation = PROTECT_DECRYPT;
    call.Data = &Data;
    call.Info = &Info;
    Protect(call, Result);
}

void TCryptoManager::Sign(const IStreamPtr& Data, IStreamPtr& Result)
{
    TProtectCall call;
    call.Operation = PROTECT_SIGN;
    call.Data = &Data;
    Protect(call, Result);
}

void TCryptoManager::Verify(const IStreamPtr& Data, IStreamPtr& SignerCert, IStreamPtr& Content)
{
    // Every Verify overload ends in the four-argument form, so the provider is always asked for
    // both the record and the signer certificate.
    TProtectDataInfo scratch;
    Verify(Data, scratch, SignerCert, Content);
}

void TCryptoManager::Verify(const IStreamPtr& Data, TProtectDataInfo& Info, IStreamPtr& SignerCert, IStreamPtr& Content)
{
    TProtectCall call;
    call.Operation = PROTECT_VERIFY;
    call.Data = &Data;
    call.Info = &Info;
    call.SignerCert = &SignerCert;
    Protect(call, Content);
}

void TCryptoManager::Verify(const IStreamPtr& Data, IStreamPtr& Content)
{
    IStreamPtr scratch;
    Verify(Data, scratch, Content);
}

void TCryptoManager::Verify(const IStreamPtr& Data, TProtectDataInfo& Info, IStreamPtr& Content)
{
    IStreamPtr scratch;
    Verify(Data, Info, scratch, Content);
}

} // namespace qax
