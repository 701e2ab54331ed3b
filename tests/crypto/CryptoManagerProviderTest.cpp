// The crypto manager over the real provider: a report signed by the three keys of a profile, enveloped for
// the gateway and signed again, then opened by the gateway's key layer by layer.
#include "client/core/Core.h"
#include "client/core/CryptoManagerImpl.h"
#include "tests/crypto/ProviderProfile.h"
#include "tests/support/IndependentEnvelopes.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using qax::IStreamPtr;

IStreamPtr streamOf(const QByteArray& bytes)
{
    IStreamPtr s = qax::Core::NewStream();
    s->Write(bytes.constData(), static_cast<int32_t>(bytes.size()));
    return s;
}

IStreamPtr streamOf(const std::vector<uint8_t>& bytes)
{
    return streamOf(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())));
}

QByteArray bytesOf(const IStreamPtr& s)
{
    if (!s) {
        return {};
    }
    QByteArray all(static_cast<int>(s->GetSize()), '\0');
    s->SetPosition(0);
    s->Read(all.data(), static_cast<int32_t>(all.size()));
    return all;
}

QByteArray bytesOf(const std::vector<uint8_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<int>(v.size()));
}

TEST(CryptoManagerOverTheProvider, AThreeSignatureReportReachesTheGatewayAndOpensLayerByLayer)
{
    constexpr int kGateway = 3;
    qaxtest::ProviderProfile profile(4);
    auto manager = std::make_shared<qax::TCryptoManager>();
    ASSERT_TRUE(profile.answerEveryCheck());

    QByteArray report(50 * 1024, '\0');
    for (int i = 0; i < report.size(); ++i) {
        report[i] = static_cast<char>(i * 7 + i / 251);
    }

    // The profile's three signatures, one over the other.
    IStreamPtr data = streamOf(report);
    qax::TCertOwnerInfo owner;
    for (int holder = 0; holder < 3; ++holder) {
        ASSERT_TRUE(manager->ReadPrivateKey(profile.media(holder), owner)) << manager->GetLastError().toStdString();
        IStreamPtr signedData;
        manager->Sign(data, signedData);
        ASSERT_TRUE(signedData) << manager->GetLastError().toStdString();
        data = signedData;
    }
    // Enveloped for the gateway and signed again by the last signer.
    IStreamPtr envelope;
    manager->Encrypt(streamOf(profile.certificate(kGateway)), data, envelope);
    ASSERT_TRUE(envelope) << manager->GetLastError().toStdString();
    IStreamPtr outer;
    manager->Sign(envelope, outer);
    ASSERT_TRUE(outer) << manager->GetLastError().toStdString();

    // The gateway: the outer signature, the envelope, then each signature down to the report.
    ASSERT_TRUE(manager->ReadPrivateKey(profile.media(kGateway), owner)) << manager->GetLastError().toStdString();
    IStreamPtr signer;
    IStreamPtr content;
    manager->Verify(outer, signer, content);
    ASSERT_TRUE(content) << manager->GetLastError().toStdString();
    EXPECT_EQ(bytesOf(signer), bytesOf(profile.certificate(2)));
    EXPECT_EQ(bytesOf(content), bytesOf(envelope));

    qax::TProtectDataInfo info;
    IStreamPtr opened;
    manager->Decrypt(content, info, nullptr, opened);
    ASSERT_TRUE(opened) << manager->GetLastError().toStdString();
    EXPECT_TRUE(info.Encrypted);
    EXPECT_TRUE(info.Filled);
    EXPECT_EQ(bytesOf(opened), bytesOf(data));
    for (int holder = 2; holder >= 0; --holder) {
        SCOPED_TRACE(holder);
        qax::TProtectDataInfo layer;
        IStreamPtr inner;
        IStreamPtr layerSigner;
        manager->Verify(opened, layer, layerSigner, inner);
        ASSERT_TRUE(inner) << manager->GetLastError().toStdString();
        EXPECT_TRUE(layer.Signed);
        EXPECT_EQ(bytesOf(layerSigner), bytesOf(profile.certificate(holder)));
        opened = inner;
    }
    EXPECT_EQ(bytesOf(opened), report);

    // A changed byte of the outer signature's content does not verify.
    QByteArray damaged = bytesOf(outer);
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x01);
    IStreamPtr nothing;
    manager->Verify(streamOf(damaged), signer, nothing);
    EXPECT_FALSE(nothing);
    EXPECT_NE(manager->GetLastErrorCode(), 0);
}

} // namespace

// The receiving road over envelopes an independent implementation made (cipher parameters with the IV only,
// m = 257 with a shortened shared secret, m = 431): decrypted, the signed one verified, to the bytes sent.
TEST(CryptoManagerOverTheProvider, EnvelopesOfAnIndependentSenderOpenAndVerify)
{
    const auto fixtures = pki_test::allIndependentEnvelopes();
    std::vector<qaxtest::ProviderProfile::Holder> holders;
    std::vector<std::vector<uint8_t>> senders;
    for (const auto& f : fixtures) {
        holders.push_back({f.recipientKey, f.recipientCertificate});
        senders.push_back(f.senderCertificate);
    }
    qaxtest::ProviderProfile profile(holders, senders);
    auto manager = std::make_shared<qax::TCryptoManager>();
    ASSERT_TRUE(profile.answerEveryCheck());
    const QByteArray expected = bytesOf(pki_test::independentContent());

    for (size_t i = 0; i < fixtures.size(); ++i) {
        const auto& f = fixtures[i];
        SCOPED_TRACE(f.curve);
        qax::TCertOwnerInfo owner;
        ASSERT_TRUE(manager->ReadPrivateKey(profile.media(static_cast<int>(i)), owner))
            << manager->GetLastError().toStdString();

        qax::TProtectDataInfo info;
        IStreamPtr opened;
        manager->Decrypt(streamOf(f.enveloped), info, nullptr, opened);
        ASSERT_TRUE(opened) << manager->GetLastError().toStdString();
        EXPECT_TRUE(info.Encrypted);
        EXPECT_EQ(bytesOf(opened), expected);

        // The sender marks its signed data as plain data: the decrypted block is verified next.
        IStreamPtr signedData;
        manager->Decrypt(streamOf(f.signedEnveloped), info, nullptr, signedData);
        ASSERT_TRUE(signedData) << manager->GetLastError().toStdString();
        IStreamPtr signer;
        IStreamPtr content;
        manager->Verify(signedData, signer, content);
        ASSERT_TRUE(content) << manager->GetLastError().toStdString();
        EXPECT_EQ(bytesOf(content), expected);
        EXPECT_EQ(bytesOf(signer), bytesOf(f.senderCertificate));

        for (const fennix::Bytes* sealed : {&f.enveloped, &f.signedEnveloped}) {
            IStreamPtr nothing;
            manager->Decrypt(streamOf(pki_test::withChangedWrappedKey(*sealed)), info, nullptr, nothing);
            EXPECT_FALSE(nothing);
            EXPECT_NE(manager->GetLastErrorCode(), 0);
        }
    }
}
