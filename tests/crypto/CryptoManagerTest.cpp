// The crypto manager against the recording stub provider: the arguments it passes, what it makes of the
// answers, its error state, and that every block and record goes back to the provider once.
#include "client/core/Core.h"
#include "client/core/CryptoManagerImpl.h"
#include "client/core/TextTools.h"
#include "tests/crypto/StubProvider.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using qax::IStreamPtr;
using qaxtest::NostrelStubState;
using qaxtest::ProtectCallRecord;

// Writes the bytes into a new Core stream and leaves the position away from the start. 3 % (size +
// 1) is 3 for "report body" (11 bytes), 1 for "x" (its end) and 0 for an empty array.
IStreamPtr streamOf(const QByteArray& bytes)
{
    IStreamPtr s = qax::Core::NewStream();
    s->Write(bytes.constData(), static_cast<int32_t>(bytes.size()));
    s->SetPosition(3 % (bytes.size() + 1)); // not at the start: the manager reads from 0 anyway
    return s;
}

// Reads the whole stream from position 0, then restores the position, so later GetPosition checks
// see the stream's own position.
QByteArray bytesOf(const IStreamPtr& s)
{
    QByteArray all(static_cast<int>(s->GetSize()), '\0');
    const int64_t position = s->GetPosition();
    s->SetPosition(0);
    s->Read(all.data(), static_cast<int32_t>(all.size()));
    s->SetPosition(position);
    return all;
}

// Byte copy for comparison with the arguments the stub recorded.
std::vector<uint8_t> vec(const QByteArray& b)
{
    return std::vector<uint8_t>(b.begin(), b.end());
}

// Fixture over the recording stub. folder is declared first, so the stub library is in place
// before SetUp creates the manager.
class CryptoManager : public ::testing::Test
{
protected:
    // Calls made while the manager was constructed are cleared, so the counts in each test start
    // from that test's own calls.
    void SetUp() override
    {
        manager = std::make_shared<qax::TCryptoManager>();
        stub = folder.state();
        ASSERT_NE(stub, nullptr);
        stub->calls.clear();
    }

    void TearDown() override
    {
        // Every block and record text the provider handed out came back, each block with its own length.
        EXPECT_TRUE(stub->blocksOut.empty());
        EXPECT_EQ(stub->freeDataWrongLength, 0);
        EXPECT_EQ(stub->ownerTextsOut, 0);
        // The manager is released first, and the library must be unloaded once it is gone: the
        // manager's lifetime holds the loaded provider.
        manager.reset();
        EXPECT_FALSE(folder.loaded());
    }

    // Counts recorded calls with exactly this name.
    int count(const std::string& call) const
    {
        return static_cast<int>(std::count(stub->calls.begin(), stub->calls.end(), call));
    }

    // Leaves an error in the manager, so that a test can see it cleared.
    void failOnce()
    {
        // result 0 makes the stub's next call fail with this code and text; Sign on a one-byte
        // stream reaches the provider, so the manager stores them.
        stub->result = 0;
        stub->errorCode = NST_E_WRONG_SIGNATURE;
        stub->errorText = "Verify. Error: wrong signature";
        IStreamPtr result;
        manager->Sign(streamOf("x"), result);
        EXPECT_EQ(manager->GetLastErrorCode(), NST_E_WRONG_SIGNATURE);
        // Restores success and clears the records. The caller then sees only the calls of its own
        // step, while the error stays stored in the manager.
        stub->result = 1;
        stub->protects.clear();
        stub->calls.clear();
    }

    qaxtest::StubProviderFolder folder{NOSTREL_STUB_FILE};
    std::shared_ptr<qax::TCryptoManager> manager;
    NostrelStubState* stub = nullptr;
};

// The argument table of NstProtectData, one row per data operation.
TEST_F(CryptoManager, PassesTheArgumentTableOfEveryDataOperation)
{
    const QByteArray data("report body");
    const QByteArray cert("recipient certificate");

    // One data operation: how to run it, and what NstProtectData must receive. That is the
    // operation number, an optional recipient text, certificate bytes, and whether a record and
    // signer outputs are passed.
    struct Row
    {
        const char* name;
        std::function<void(qax::ICryptoManager&, IStreamPtr&)> run;
        uint32_t operation;
        const char* recipient; // nullptr: none passed
        bool withCert;
        // withRecord: a protect-data record is passed and later freed with NstFreeProtectDataInfo.
        bool withRecord;
        // withSigner: signer data and length outputs are passed, which gives a second block to
        // free.
        bool withSigner;
    };

    // EncryptById's recipient is the exact byte sequence the stub must record for its identifier.
    // The plain Verify and VerifyInfo rows also expect signer outputs, because the manager asks
    // for the signer even when the caller takes none.
    const Row rows[] = {
        {"Sign", [&](auto& m, auto& out) { m.Sign(streamOf(data), out); }, 3, nullptr, false, false, false},
        {"EncryptById",
         [&](auto& m, auto& out) { m.Encrypt(QStringLiteral("Шлюз 1"), streamOf(data), out); },
         9,
         "\xD8\xEB\xFE\xE7 1",
         false,
         false,
         false},
        {"EncryptByCert",
         [&](auto& m, auto& out) { m.Encrypt(streamOf(cert), streamOf(data), out); },
         9,
         nullptr,
         true,
         false,
         false},
        {"Decrypt",
         [&](auto& m, auto& out) { m.Decrypt(streamOf(data), streamOf(cert), out); },
         8,
         nullptr,
         false,
         true,
         false},
        {"DecryptInfo",
         [&](auto& m, auto& out) {
             qax::TProtectDataInfo info;
             m.Decrypt(streamOf(data), info, nullptr, out);
         },
         8,
         nullptr,
         false,
         true,
         false},
        {"VerifySigner",
         [&](auto& m, auto& out) {
             IStreamPtr signer;
             m.Verify(streamOf(data), signer, out);
         },
         34,
         nullptr,
         false,
         true,
         true},
        {"VerifyInfoSigner",
         [&](auto& m, auto& out) {
             qax::TProtectDataInfo info;
             IStreamPtr signer;
             m.Verify(streamOf(data), info, signer, out);
         },
         34,
         nullptr,
         false,
         true,
         true},
        {"Verify", [&](auto& m, auto& out) { m.Verify(streamOf(data), out); }, 34, nullptr, false, true, true},
        {"VerifyInfo",
         [&](auto& m, auto& out) {
             qax::TProtectDataInfo info;
             m.Verify(streamOf(data), info, out);
         },
         34,
         nullptr,
         false,
         true,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // failOnce runs first, so each row also shows that a success clears the stored error.
        failOnce();
        IStreamPtr out;
        row.run(*manager, out);
        ASSERT_EQ(stub->protects.size(), 1u);
        // Expected record: the data bytes and length always. The certificate bytes appear only in
        // the certificate form; otherwise they are empty with length 0.
        ProtectCallRecord want;
        want.data = vec(data);
        want.dataLength = static_cast<int32_t>(data.size());
        want.outData = want.outLength = true;
        want.operation = row.operation;
        want.hasRecipient = row.recipient != nullptr;
        want.recipient = row.recipient != nullptr ? row.recipient : "";
        want.hasCert = row.withCert;
        want.cert = row.withCert ? vec(cert) : std::vector<uint8_t>{};
        want.certLength = row.withCert ? static_cast<int32_t>(cert.size()) : 0;
        want.hasInfo = row.withRecord;
        want.signerData = want.signerLength = row.withSigner;
        want.errorCode = want.errorText = true;
        EXPECT_EQ(stub->protects[0], want);

        ASSERT_NE(out, nullptr);
        // The stub answers "OUT", and the manager returns it positioned at 0.
        EXPECT_EQ(bytesOf(out), QByteArray("OUT"));
        EXPECT_EQ(out->GetPosition(), 0);
        EXPECT_EQ(manager->GetLastErrorCode(), 0);
        EXPECT_EQ(manager->GetLastError(), QString());
        // One NstFreeData is for the output block and a second for the signer block; blocksOut
        // being empty shows that each block handed out came back.
        EXPECT_EQ(count("NstFreeData"), row.withSigner ? 2 : 1);
        EXPECT_EQ(count("NstFreeProtectDataInfo"), row.withRecord ? 1 : 0);
        EXPECT_TRUE(stub->blocksOut.empty());
    }
}

TEST_F(CryptoManager, VerifyReturnsContentSignerAndFacts)
{
    // timeAvail and timeStamp 1 make the signing time come from a time stamp, so info.Time is
    // filled. The other values checked below come from the stub's own answers.
    stub->timeAvail = 1;
    stub->timeStamp = 1;
    stub->ownerClient = "\xCF\xB3\xE4\xEF\xE8\xF1\xED\xE8\xEA"; // "Підписник" in code page 1251
    qax::TProtectDataInfo info;
    IStreamPtr signer;
    IStreamPtr content;
    manager->Verify(streamOf("signed"), info, signer, content);
    ASSERT_NE(content, nullptr);
    ASSERT_NE(signer, nullptr);
    EXPECT_EQ(content->GetPosition(), 0);
    EXPECT_EQ(signer->GetPosition(), 0);
    EXPECT_EQ(bytesOf(signer), QByteArray("CERT"));
    EXPECT_TRUE(info.Signed);
    EXPECT_FALSE(info.Encrypted);
    EXPECT_TRUE(info.Filled);
    EXPECT_EQ(info.CA, QStringLiteral("Issuer"));
    // The owner name arrives as code page 1251 bytes and comes back converted into the QString.
    EXPECT_EQ(info.Client, QStringLiteral("Підписник"));
    EXPECT_EQ(info.ClientDRFOCode, QStringLiteral("1234567890"));
    EXPECT_TRUE(info.bTimeAvail);
    EXPECT_TRUE(info.bTimeStamp);
    // Time keeps the milliseconds given by the provider.
    EXPECT_EQ(info.Time, QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53, 589)));
    EXPECT_EQ(count("NstFreeData"), 2);
    EXPECT_EQ(count("NstFreeProtectDataInfo"), 1);
}

// A signing time that does not come from a time stamp leaves the caller's Time alone.
TEST_F(CryptoManager, DecryptCopiesTimeOnlyFromATimeStamp)
{
    // Time is preset so that the check can show it was left alone.
    const QDateTime before(QDate(2001, 2, 3), QTime(4, 5, 6));
    qax::TProtectDataInfo info;
    info.Time = before;
    stub->timeAvail = 1;
    stub->timeStamp = 0;
    IStreamPtr result;
    manager->Decrypt(streamOf("enveloped"), info, nullptr, result);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(info.bTimeAvail);
    EXPECT_FALSE(info.bTimeStamp);
    EXPECT_EQ(info.Time, before);
}

TEST_F(CryptoManager, DecryptIgnoresTheSenderCertificate)
{
    IStreamPtr result;
    // Two different sender certificates produce identical recorded calls, so the sender stream is
    // not passed to the provider.
    manager->Decrypt(streamOf("enveloped"), streamOf("one sender"), result);
    manager->Decrypt(streamOf("enveloped"), streamOf("another sender"), result);
    ASSERT_EQ(stub->protects.size(), 2u);
    EXPECT_EQ(stub->protects[0], stub->protects[1]);
}

// Inputs that cannot be handed over end the operation before the provider, without a result or an error.
TEST_F(CryptoManager, EmptyInputsCallNothing)
{
    const IStreamPtr empty = qax::Core::NewStream();

    struct Row
    {
        const char* name;
        std::function<void(IStreamPtr&)> run;
    };

    // Each row leaves one input empty or null. "Encrypt to empty certificate" covers the
    // certificate argument rather than the data.
    const Row rows[] = {
        {"Sign empty", [&](IStreamPtr& out) { manager->Sign(empty, out); }},
        {"Sign none", [&](IStreamPtr& out) { manager->Sign(nullptr, out); }},
        {"Encrypt empty", [&](IStreamPtr& out) { manager->Encrypt(QStringLiteral("id"), empty, out); }},
        {"Encrypt to empty certificate", [&](IStreamPtr& out) { manager->Encrypt(empty, streamOf("data"), out); }},
        {"Decrypt empty", [&](IStreamPtr& out) { manager->Decrypt(empty, nullptr, out); }},
        {"Verify empty",
         [&](IStreamPtr& out) {
             // The signer output is preset so the check shows it is set to null rather than left
             // as it was.
             IStreamPtr signer = streamOf("stale");
             manager->Verify(empty, signer, out);
             EXPECT_EQ(signer, nullptr);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // failOnce runs first: the early stop still clears the stored error, and out, preset to
        // "stale", comes back null.
        failOnce();
        IStreamPtr out = streamOf("stale");
        row.run(out);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(manager->GetLastErrorCode(), 0);
        EXPECT_EQ(manager->GetLastError(), QString());
        // An empty call list means no provider function was called, not even a free.
        EXPECT_TRUE(stub->calls.empty());
    }
}

TEST_F(CryptoManager, ProviderFailureKeepsCodeAndTextUntilTheNextSuccess)
{
    // Verify will fail with this code and text; the text's code page 1251 bytes must come back
    // converted from GetLastError.
    stub->result = 0;
    stub->errorCode = NST_E_NOT_RECIPIENT;
    stub->errorText = "Decrypt. \xCF\xEE\xEC\xE8\xEB\xEA\xE0: not a recipient"; // "Помилка"
    qax::TProtectDataInfo info;
    IStreamPtr signer = streamOf("stale");
    IStreamPtr content = streamOf("stale");
    manager->Verify(streamOf("data"), info, signer, content);
    // Both outputs were preset to "stale" and come back null on failure.
    EXPECT_EQ(signer, nullptr);
    EXPECT_EQ(content, nullptr);
    EXPECT_EQ(manager->GetLastErrorCode(), NST_E_NOT_RECIPIENT);
    EXPECT_EQ(manager->GetLastError(), QStringLiteral("Decrypt. Помилка: not a recipient"));
    // The record is freed even though the provider call failed.
    EXPECT_EQ(count("NstFreeProtectDataInfo"), 1);

    stub->result = 1;
    qax::TCertOwnerInfo owner;
    // A successful call clears the stored code and text.
    EXPECT_TRUE(manager->ReadPrivateKey(owner, QStringLiteral("key")));
    EXPECT_EQ(manager->GetLastErrorCode(), 0);
    EXPECT_EQ(manager->GetLastError(), QString());
    // The descriptions and windows leave the error state alone.
    stub->result = 0;
    // With result 0 and the stub's code still NST_E_NOT_RECIPIENT, this failure stores that code
    // again. The calls after it must not change it.
    EXPECT_FALSE(manager->ReadPrivateKey(QStringLiteral("key")));
    EXPECT_EQ(manager->GetErrorDescription(NST_E_BAD_PARAMETER), QStringLiteral("Bad parameter"));
    // A code the stub does not know gives an empty description.
    EXPECT_EQ(manager->GetErrorDescription(12345), QString());
    manager->ShowCertificates();
    manager->ShowCRLs();
    manager->ShowSettings();
    EXPECT_EQ(manager->GetLastErrorCode(), NST_E_NOT_RECIPIENT);
    // The three window calls together make three calls to these provider names, even with the
    // stub's result at 0.
    EXPECT_EQ(count("NstShowCertificates") + count("NstShowCRLs") + count("NstSetSettings"), 3);
}

TEST_F(CryptoManager, ReadPrivateKeyByDialogFillsTheKeySerial)
{
    // usage 1 and a 64-character CA identifier; with these values the dialog read sets Stamp and
    // fills KeySerial.
    stub->usage = 1;
    stub->caIdentifier = std::string(64, 'A');
    qax::TCertOwnerInfo info;
    info.KeySerial = QStringLiteral("old");
    ASSERT_TRUE(manager->ReadPrivateKey(info, QStringLiteral("Ключ директора")));
    // The key is reset before it is read.
    EXPECT_EQ(stub->calls.front(), "NstResetPrivateKey");
    ASSERT_EQ(stub->keyReads.size(), 1u);
    // The caption is passed in the narrow form that ToNarrow gives. No medium and no owner pointer
    // are passed, but the CA identifier is asked for.
    EXPECT_EQ(stub->keyReads[0].caption, qax::ToNarrow(QStringLiteral("Ключ директора")).toStdString());
    EXPECT_FALSE(stub->keyReads[0].hasMedia);
    EXPECT_TRUE(stub->keyReads[0].hasCaIdentifier);
    EXPECT_FALSE(stub->keyReads[0].hasOwner);
    EXPECT_TRUE(info.Stamp);
    EXPECT_TRUE(info.Filled);
    // KeySerial was "old" and becomes the 64 'A's of the CA identifier.
    EXPECT_EQ(info.KeySerial, QString(64, QLatin1Char('A')));
    EXPECT_EQ(info.Client, QStringLiteral("Client"));
    EXPECT_EQ(count("NstFreeCertOwnerInfo"), 1);
}

TEST_F(CryptoManager, ReadPrivateKeyFromMediaPassesTheMediumAndNoSerial)
{
    qax::TKeyMedia media;
    media.TypeIndex = 4;
    media.DevIndex = 2;
    media.szPassword = QByteArray("\xCF\xE0\xF0\xEE\xEB\xFC"); // "Пароль"
    qax::TCertOwnerInfo info;
    info.KeySerial = QStringLiteral("old");
    // Set to show that it is not read: the medium form does not ask for the CA identifier, and
    // KeySerial is cleared rather than kept as "old".
    stub->caIdentifier = "never read";
    ASSERT_TRUE(manager->ReadPrivateKey(media, info));
    ASSERT_EQ(stub->keyReads.size(), 1u);
    const auto& read = stub->keyReads[0];
    EXPECT_EQ(read.caption, "");
    ASSERT_TRUE(read.hasMedia);
    EXPECT_EQ(int32_t{read.media.TypeIndex}, 4); // copies: the record is packed
    EXPECT_EQ(int32_t{read.media.DevIndex}, 2);
    EXPECT_EQ(std::string(read.media.Password), "\xCF\xE0\xF0\xEE\xEB\xFC");
    // PasswordCheck is passed empty.
    EXPECT_EQ(read.media.PasswordCheck[0], '\0');
    EXPECT_FALSE(read.hasCaIdentifier);
    EXPECT_EQ(info.KeySerial, QString());
    EXPECT_FALSE(info.Stamp);
    EXPECT_EQ(stub->calls.front(), "NstResetPrivateKey");
    EXPECT_EQ(count("NstFreeCertOwnerInfo"), 1);

    // A wrong password: the provider's code and text, and the record still goes back.
    stub->result = 0;
    stub->errorCode = NST_E_READ_KEY;
    stub->errorText = "ReadPrivateKey. Error: wrong password";
    EXPECT_FALSE(manager->ReadPrivateKey(media, info));
    EXPECT_EQ(manager->GetLastErrorCode(), NST_E_READ_KEY);
    EXPECT_EQ(manager->GetLastError(), QStringLiteral("ReadPrivateKey. Error: wrong password"));
    // Two records were freed: one from the successful read and one from this failed read.
    EXPECT_EQ(count("NstFreeCertOwnerInfo"), 2);
}

// 63 bytes fit the provider's field with its terminator; 64 are refused before any call, never cut.
TEST_F(CryptoManager, OverlongKeyPasswordIsRefused)
{
    qax::TKeyMedia media;
    media.TypeIndex = 4;
    media.szPassword = QByteArray(63, 'p');
    qax::TCertOwnerInfo info;
    EXPECT_TRUE(manager->ReadPrivateKey(media, info));
    // The 63 bytes arrive whole.
    EXPECT_EQ(std::string(stub->keyReads.at(0).media.Password), std::string(63, 'p'));

    // Calls are cleared so the check below shows whether the refused read called anything.
    stub->calls.clear();
    media.szPassword = QByteArray(64, 'p');
    EXPECT_FALSE(manager->ReadPrivateKey(media, info));
    EXPECT_TRUE(stub->calls.empty());
    // The 64-byte password is refused with NST_E_BAD_PARAMETER stored as the error, together with
    // its text.
    EXPECT_EQ(manager->GetLastErrorCode(), NST_E_BAD_PARAMETER);
    EXPECT_EQ(manager->GetLastError(), QStringLiteral("Bad parameter"));
}

TEST_F(CryptoManager, GetPrivateKeyMediaReadsTheChosenMedium)
{
    stub->media.TypeIndex = 4;
    stub->media.DevIndex = 1;
    std::strcpy(stub->media.Password, "secret");
    qax::TKeyMedia media;
    ASSERT_TRUE(manager->GetPrivateKeyMedia(media, QStringLiteral("Носій")));
    EXPECT_EQ(stub->captions.back(), qax::ToNarrow(QStringLiteral("Носій")).toStdString());
    EXPECT_EQ(media.TypeIndex, 4);
    EXPECT_EQ(media.DevIndex, 1);
    EXPECT_EQ(media.szPassword, QByteArray("secret"));
    // szLoginPass comes back empty.
    EXPECT_EQ(media.szLoginPass, QByteArray());

    // failOnce leaves an error stored; a failed media choice then returns false and sets the code
    // to 0 rather than storing a new error.
    failOnce();
    stub->mediaResult = 0;
    EXPECT_FALSE(manager->GetPrivateKeyMedia(media, QStringLiteral("Носій")));
    EXPECT_EQ(manager->GetLastErrorCode(), 0);
}

TEST_F(CryptoManager, GatewayLookupsFreeEachBlockOnce)
{
    IStreamPtr cert;
    // The stub records this lookup as "43005393/-1".
    manager->FindGatewayCert(QStringLiteral("43005393"), cert);
    ASSERT_NE(cert, nullptr);
    EXPECT_EQ(bytesOf(cert), QByteArray("CERT"));
    EXPECT_EQ(cert->GetPosition(), 0);
    EXPECT_EQ(stub->captions.back(), "43005393/-1");
    // The found block is freed once, after the stream has been filled with it.
    EXPECT_EQ(count("NstFreeData"), 1);

    qax::TCertOwnerInfo info;
    // Filled, Stamp and KeySerial are preset so the checks show that the gateway form resets them.
    info.Filled = info.Stamp = true;
    info.KeySerial = QStringLiteral("old");
    ASSERT_TRUE(manager->GetGatewayCertInfo(QStringLiteral("43005393"), info));
    EXPECT_FALSE(info.Filled);
    EXPECT_FALSE(info.Stamp);
    EXPECT_EQ(info.KeySerial, QString());
    EXPECT_EQ(info.Client, QStringLiteral("Client"));
    // The counts are cumulative: two blocks freed, one per lookup, and one owner record.
    EXPECT_EQ(count("NstFreeData"), 2);
    EXPECT_EQ(count("NstFreeCertOwnerInfo"), 1);

    // A certificate the provider cannot describe: False, error code 0, the block still freed.
    failOnce();
    // getOwnerInfoResult 0 fails only the describing step. The lookup itself succeeds, so its
    // block is still freed; the count is 1 because failOnce cleared the calls.
    stub->getOwnerInfoResult = 0;
    EXPECT_FALSE(manager->GetGatewayCertInfo(QStringLiteral("43005393"), info));
    EXPECT_EQ(manager->GetLastErrorCode(), 0);
    EXPECT_EQ(count("NstFreeData"), 1);

    // Not found: no error kept by GetGatewayCertInfo, kept by FindGatewayCert.
    stub->result = 0;
    stub->errorCode = NST_E_CERT_NOT_FOUND;
    stub->errorText = "FindGatewayCert. Error: not found";
    // A failed lookup frees nothing, so NstFreeData stays at the 1 from the previous step.
    EXPECT_FALSE(manager->GetGatewayCertInfo(QStringLiteral("1"), info));
    EXPECT_EQ(manager->GetLastErrorCode(), 0);
    // cert is preset to a stream so the check shows that FindGatewayCert sets it to null.
    cert = qax::Core::NewStream();
    manager->FindGatewayCert(QStringLiteral("1"), cert);
    EXPECT_EQ(cert, nullptr);
    EXPECT_EQ(manager->GetLastErrorCode(), NST_E_CERT_NOT_FOUND);
    EXPECT_EQ(count("NstFreeData"), 1);
}

TEST_F(CryptoManager, SelectGatewayCertGivesNameAndSubject)
{
    QString first;
    QString second;
    // The caption is passed in its narrow form, and on success the outputs receive the stub's
    // certificate name and subject.
    manager->SelectGatewayCert(first, second);
    EXPECT_EQ(stub->captions.back(), qax::ToNarrow(QStringLiteral("Оберіть сертифікат шлюза")).toStdString());
    EXPECT_EQ(first, QStringLiteral("Gateway"));
    EXPECT_EQ(second, QStringLiteral("CN=Gateway, O=Authority"));

    stub->result = 0;
    // On failure both outputs are cleared rather than keeping their earlier values.
    manager->SelectGatewayCert(first, second);
    EXPECT_EQ(first, QString());
    EXPECT_EQ(second, QString());
}

} // namespace
