// TCryptoManager: the client's only door to the crypto provider. It turns the provider's plain exports (narrow
// texts, caller buffers, blocks the provider hands out) into calls on texts, records and IStream buffers and
// keeps the last provider error for the screens. One per process (Core::CryptoManager()): construction loads
// and initialises the provider, destruction finalises and unloads it.
//
// Every block the provider returns is copied into a new IStream and handed back to NstFreeData on every path,
// and every record it fills is handed back to its free function, through the guards in CryptoManagerImpl.cpp.
#pragma once

#include "client/core/Crypto.h"
#include "client/core/Interfaces.h"

#include <QByteArray>

#include <vector>

namespace qax {

// The provider's settings branch in the machine hive, written to and read from "settings.reg".
inline constexpr const char* PROVIDER_SETTINGS_BRANCH = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Holvard-1.3";

// NstProtectData's operation codes as the client uses them.
inline constexpr uint32_t PROTECT_SIGN = 3;
inline constexpr uint32_t PROTECT_DECRYPT = 8;
inline constexpr uint32_t PROTECT_ENCRYPT = 9;
inline constexpr uint32_t PROTECT_VERIFY = 34;

class TCryptoManager final : public ICryptoManager
{
public:
    // Raises qax::Error when the provider cannot be loaded or initialised; nothing stays initialised then.
    TCryptoManager();
    ~TCryptoManager() override;

    QString GetLastError() override;
    int32_t GetLastErrorCode() override;
    QString GetErrorDescription(int32_t Code) override;
    bool ReadPrivateKey(const QString& Caption) override;
    bool ReadPrivateKey(TCertOwnerInfo& Info, const QString& Caption) override;
    bool ReadPrivateKey(const TKeyMedia& Media, TCertOwnerInfo& Info) override;
    bool GetPrivateKeyMedia(TKeyMedia& Media, const QString& Caption) override;
    void Encrypt(const QString& RecipientId, const IStreamPtr& Data, IStreamPtr& Result) override;
    void Encrypt(const IStreamPtr& Cert, const IStreamPtr& Data, IStreamPtr& Result) override;
    void Decrypt(const IStreamPtr& Data, const IStreamPtr& SenderCert, IStreamPtr& Result) override;
    void
    Decrypt(const IStreamPtr& Data, TProtectDataInfo& Info, const IStreamPtr& SenderCert, IStreamPtr& Result) override;
    void Sign(const IStreamPtr& Data, IStreamPtr& Result) override;
    void Verify(const IStreamPtr& Data, IStreamPtr& SignerCert, IStreamPtr& Content) override;
    void Verify(const IStreamPtr& Data, TProtectDataInfo& Info, IStreamPtr& SignerCert, IStreamPtr& Content) override;
    void Verify(const IStreamPtr& Data, IStreamPtr& Content) override;
    void Verify(const IStreamPtr& Data, TProtectDataInfo& Info, IStreamPtr& Content) override;
    void ShowCertificates() override;
    void ShowCRLs() override;
    void ShowSettings() override;
    void SelectGatewayCert(QString& First, QString& Second) override;
    bool GetGatewayCertInfo(const QString& Code, TCertOwnerInfo& Info) override;
    void FindGatewayCert(const QString& Code, IStreamPtr& Cert) override;
    bool ExportSettings(const QString& FileName) override;
    bool ImportSettings(const QString& FileName) override;

private:
    const TCryptoFunctions& Fn() const;
    void StoreError(int32_t Code, const char* Text);

    // The argument table of NstProtectData for one data operation; Result (and SignerCert for verify) are
    // set only on success.
    struct TProtectCall
    {
        uint32_t Operation = 0;
        const IStreamPtr* Data = nullptr;
        const QByteArray* RecipientId = nullptr; // narrow text
        const IStreamPtr* Cert = nullptr;
        TProtectDataInfo* Info = nullptr; // decrypt and verify
        IStreamPtr* SignerCert = nullptr; // verify
    };

    void Protect(const TProtectCall& Call, IStreamPtr& Result);

    QString FLastError;
    int32_t FLastErrorCode = 0;
};

} // namespace qax
