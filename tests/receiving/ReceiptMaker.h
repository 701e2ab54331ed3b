// Identities and receipts of the receiving tests made with the real provider: DSTU 4145 keys in containers
// with certificates carrying the owner's code (and the gateway usage for stamps and gateways), and the
// authority's wrapping of a receipt (signed, encrypted for a certificate, signed again, transport header)
// made with the gateway's key through the client's crypto manager.
#pragma once

#include "client/core/Core.h"
#include "client/core/Error.h"
#include "client/core/TransportContainerDKS.h"
#include "client/core/TransportContainerDPI.h"
#include "client/core/data/Profile.h"
#include "outside/fennix/Der.h"
#include "tests/cms/CmsTestSupport.h"
#include "tests/formats/TestCertificates.h"
#include "tests/screens/ReceiptFixtures.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <string>
#include <vector>

namespace qax::screens {

struct Identity
{
    std::vector<uint8_t> container;
    std::vector<uint8_t> certificate;
};

inline QByteArray ToQBytes(const std::vector<uint8_t>& Bytes)
{
    return QByteArray(reinterpret_cast<const char*>(Bytes.data()), static_cast<qsizetype>(Bytes.size()));
}

// A key for signing and key agreement under Password and its certificate for the owner's code; Gateway adds the
// usage that marks stamps and gateways.
inline Identity MakeIdentity(
    const std::string& CommonName, const std::string& Code, bool Gateway, const std::string& Password, uint64_t Serial)
{
    namespace der = fennix::der;
    cms_test::CertificateOptions options;
    options.subject = {{"2.5.4.10", "ТОВ Тест"}, {"2.5.4.3", CommonName}, {"2.5.4.6", "UA"}};
    options.serial = Serial;
    options.keyUsage = 0x01 | 0x10;
    options.extensions.push_back(formats_test::extension(
        "2.5.29.9",
        der::sequence(
            {der::sequence({der::oid("1.2.804.2.1.1.1.11.1.4.2.1"), der::set({der::printableString(Code)})})})));
    if (Gateway) {
        options.extensions.push_back(formats_test::extension(
            "2.5.29.37", der::sequence({der::oid("1.2.804.2.1.1.1.3.9"), der::oid("1.3.6.1.5.5.7.3.4")})));
    }
    const cms_test::DstuSigner signer = cms_test::makeDstuSigner(6, CommonName, options);
    fennix::PrivateKeyModel key;
    key.signing = signer.key;
    return {fennix::protectPrivateKey(key, Password, 1000), signer.certificate};
}

inline void WriteBytes(const QString& Path, const QByteArray& Bytes)
{
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile file(Path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(Bytes) != Bytes.size()) {
        throw Error(QStringLiteral("cannot write ") + Path);
    }
}

// Reads the key of the profile's first key folder (the accountant's role) with its password.
inline void ReadRoleKey(const TProfile& Holder)
{
    RegisterKeyFolders(Holder);
    TKeyMedia media;
    GetKeyBuhMedia(Holder, media);
    TCertOwnerInfo owner;
    if (!Core::CryptoManager()->ReadPrivateKey(media, owner)) {
        throw Error(QStringLiteral("gateway key: ") + Core::CryptoManager()->GetLastError());
    }
}

// The receipt as the authority sends it: signed with the key read, encrypted for Recipient, signed again, under
// a transport header with the lines given.
inline QByteArray AuthorityReceipt(const QByteArray& Receipt,
                                   const std::vector<uint8_t>& Recipient,
                                   const QStringList& Transport,
                                   bool Dks = false)
{
    const ICryptoManagerPtr crypto = Core::CryptoManager();
    auto sign = [&](const QByteArray& Content) {
        IStreamPtr signedData;
        crypto->Sign(StreamOf(Content), signedData);
        if (!signedData) {
            throw Error(QStringLiteral("sign: ") + crypto->GetLastError());
        }
        return BytesOf(Dks ? TTransportContainerDKS::SignHeaderAdd(signedData)
                           : TTransportContainerDPI::SignHeaderAdd(signedData));
    };
    IStreamPtr enveloped;
    crypto->Encrypt(StreamOf(ToQBytes(Recipient)), StreamOf(sign(Receipt)), enveloped);
    if (!enveloped) {
        throw Error(QStringLiteral("encrypt: ") + crypto->GetLastError());
    }
    return TransportHeader(Transport,
                           sign(BytesOf(Dks ? TTransportContainerDKS::CryptHeaderAdd(enveloped)
                                            : TTransportContainerDPI::CryptHeaderAdd(enveloped))));
}

} // namespace qax::screens
