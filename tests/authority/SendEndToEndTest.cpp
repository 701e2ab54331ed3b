// Sending end to end through the real windows offscreen, with the real provider and dialog library beside the
// test, keys and certificates made at test time, and aiosmtpd with STARTTLS and AUTH: a three-signature
// profile signs a tax and a statistics report dropped on the send page, sends them and finishes; the
// authority stand-in then takes every attachment apart.
#include "client/core/data/Utils.h"
#include "client/ui/MainForm.h"
#include "client/ui/ProfileControl.h"
#include "outside/fennix/Der.h"
#include "tests/formats/TestCertificates.h"
#include "tests/mail/MailTestServers.h"
#include "tests/provider/SettingsWriter.h"
#include "tests/screens/SendPageSupport.h"
#include "tests/support/TestPki.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>

namespace qax::screens {
namespace {

using namespace mailtest;
namespace der = fennix::der;
using Bytes = std::vector<uint8_t>;

// Both the SMTP login and the letters' sender; the loopback domain comes from the mail test
// servers.
const QString kUser = QStringLiteral("buh@") + kLoopbackDomain;
const QString kMailPassword = QStringLiteral("Mail-Secret7");
// Added, beside a second usage id, to the extended key usage extension that only gateway
// identities get.
constexpr const char* kGatewayUsage = "1.2.804.2.1.1.1.3.9";
// The code is stored under this attribute, and the client compares it with the profile's code, as
// the mismatch message in the second test shows.
constexpr const char* kEdrpou = "1.2.804.2.1.1.1.11.1.4.2.1";

// A key container and its DER certificate, both as raw bytes written to disk by Install.
struct Identity
{
    Bytes container;
    Bytes certificate;
};

// A DSTU 4145 key for signing and key agreement in a container under Password, and its certificate issued by
// the CA with the owner's code among the subject directory attributes.
Identity MakeIdentity(pki_test::TestPki& Pki,
                      const pki_test::DstuIdentity& Ca,
                      const std::string& commonName,
                      const std::string& title,
                      const std::string& code,
                      bool gateway,
                      const std::string& password)
{
    pki_test::MakeOptions options;
    // With a title the subject becomes organisation, title, common name, country; the sign prompt
    // then shows "title name", such as "Головний бухгалтер Бухгалтер", and only the name when the
    // title is empty.
    options.subject = {{"2.5.4.10", "ТОВ Тест"}, {"2.5.4.3", commonName}, {"2.5.4.6", "UA"}};
    if (!title.empty()) {
        options.subject.insert(options.subject.begin() + 1, {"2.5.4.12", title});
    }
    // One subject directory attribute: the code as a printable string under kEdrpou.
    options.extraExtensions.push_back(formats_test::extension(
        "2.5.29.9", der::sequence({der::sequence({der::oid(kEdrpou), der::set({der::printableString(code)})})})));
    if (gateway) {
        options.extraExtensions.push_back(formats_test::extension(
            "2.5.29.37", der::sequence({der::oid(kGatewayUsage), der::oid("1.3.6.1.5.5.7.3.4")})));
    }
    // One key serves both signing and key agreement, issued by Ca, so Ca must come from MakeCa
    // first.
    const pki_test::DstuIdentity id = Pki.make(commonName, pki_test::kSign | pki_test::kAgree, &Ca, options);
    fennix::PrivateKeyModel key;
    key.signing = pki_test::keyMaterial(id);
    return {fennix::protectPrivateKey(key, password, 1000), id.der};
}

QByteArray ToQBytes(const Bytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

// Fixture adding the real crypto manager, a TLS PKI for the SMTP server, the certificate store and
// the folders the SMTP script writes into.
class SendEndToEndTest : public SendPageTest
{
protected:
    void SetUp() override
    {
        SendPageTest::SetUp();
        // The real crypto manager over the provider beside the test.
        Core::Creators().NewCryptoManager = {};
        QString error;
        pkiDir = scratch + QStringLiteral("tls");
        QDir().mkpath(pkiDir);
        // TLS certificates for the SMTP server, separate from the DSTU test PKI made by MakeCa.
        ASSERT_TRUE(MakeTestPki(pkiDir, tls, error)) << error.toStdString();
        Core::Configuration()->SetSetting(QStringLiteral("mail_ca_file"), tls.CaCert);
        store = scratch + QStringLiteral("certificates/");
        QDir().mkpath(store);
        ASSERT_TRUE(qaxtest::writeMachineSettings(store.toStdString()));
        // The code params match the gateway certificates the tests install, and software_name and
        // software_version come back as PRG_TYPE and PRG_VER in the transport header.
        WriteParams(QStringLiteral("<param name=\"software_name\">qaxClient</param>"
                                   "<param name=\"software_version\">2.7.1</param>"
                                   "<param name=\"cert_code_dpi\">43005393</param>"
                                   "<param name=\"cert_code_dks\">02360653</param>"));
        Core::Configuration()->SetSetting(QStringLiteral("mail_ca_file"), tls.CaCert);
        // The SMTP script gets both folders; each received letter is stored in out as 1.eml, 2.eml
        // and so on.
        expect = scratch + QStringLiteral("expect/");
        out = scratch + QStringLiteral("letters/");
        QDir().mkpath(expect);
        QDir().mkpath(out);
    }

    void TearDown() override
    {
        // The SMTP server process is released before the base teardown.
        m_server.reset();
        SendPageTest::TearDown();
    }

    // The CA and its CRL in the store.
    void MakeCa()
    {
        // Kept in the fixture because every MakeIdentity call needs the same PKI and CA; must run
        // before any identity is made.
        pki = std::make_unique<pki_test::TestPki>();
        pki_test::MakeOptions options;
        options.subject = {
            {"2.5.4.10", "Тестовий ЦСК"}, {"2.5.4.3", "Тестовий ЦСК"}, {"2.5.4.5", "UA-00000001"}, {"2.5.4.6", "UA"}};
        ca = pki->make("Тестовий ЦСК", pki_test::kCertSign | pki_test::kCrlSign, nullptr, options);
        WriteFile(store + QStringLiteral("ca.cer"), ToQBytes(ca.der));
        // An empty CRL beside the CA certificate.
        WriteFile(store + QStringLiteral("ca.crl"), ToQBytes(pki_test::emptyCrl(ca)));
    }

    // Creates the key file's folder first, since the key may go into a folder that does not exist
    // yet.
    void Install(const Identity& Id, const QString& KeyFile, const QString& CertName)
    {
        QDir().mkpath(QFileInfo(KeyFile).path());
        WriteFile(KeyFile, ToQBytes(Id.container));
        WriteFile(store + CertName, ToQBytes(Id.certificate));
    }

    QString pkiDir;
    TestPki tls;
    QString store;
    QString expect;
    QString out;
    std::unique_ptr<ServerProcess> m_server;
    std::unique_ptr<pki_test::TestPki> pki;
    pki_test::DstuIdentity ca;
};

struct Standin
{
    int exitCode = -1;
    QStringList lines;
    QString errors;
};

// Waits up to 120 s; on timeout the process is killed and awaited, and the result carries only
// "timed out".
Standin RunStandin(const QStringList& Arguments)
{
    QProcess process;
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/authority_standin"), Arguments);
    Standin result;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        result.errors = QStringLiteral("timed out");
        return result;
    }
    result.exitCode = process.exitCode();
    result.lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    result.errors = QString::fromUtf8(process.readAllStandardError());
    return result;
}

TEST_F(SendEndToEndTest, AThreeSignatureProfileSignsSendsAndFinishesAndTheAuthorityReadsEveryLayer)
{
    // Keys and certificates; the profile's keys are preset by their files and passwords.
    const int32_t id = AddProfile(stSignThree, asSendWiaEmail, true, kCode, kUser);
    TProfile profile;
    ASSERT_TRUE(LoadProfile(id, profile));
    // Each password must match the one its container is protected with below, so all three keys
    // open without the provider's dialog.
    profile.KeyBuhPassword = QStringLiteral("buh-password");
    profile.KeyDirPassword = QStringLiteral("dir-password");
    profile.KeyStampPassword = QStringLiteral("stamp-password");
    ASSERT_TRUE(SaveProfile(id, profile));
    const std::string code = kCode.toStdString();
    MakeCa();
    Install(MakeIdentity(*pki, ca, "Бухгалтер", "Головний бухгалтер", code, false, "buh-password"),
            GetKeyBuhFile(profile),
            QStringLiteral("accountant.cer"));
    Install(MakeIdentity(*pki, ca, "Директор", "Керівник", code, false, "dir-password"),
            GetKeyDirFile(profile),
            QStringLiteral("director.cer"));
    // The stamp is built with the gateway flag set and without a title.
    Install(MakeIdentity(*pki, ca, "Печатка", "", code, true, "stamp-password"),
            GetKeyStampFile(profile),
            QStringLiteral("stamp.cer"));
    const QString dpiGateway = scratch + QStringLiteral("gateway-dpi/");
    const QString dksGateway = scratch + QStringLiteral("gateway-dks/");
    Install(MakeIdentity(*pki, ca, "Шлюз ДПС", "", "43005393", true, "gateway-dpi"),
            dpiGateway + QStringLiteral("Key-6.dat"),
            QStringLiteral("gateway-dpi.cer"));
    Install(MakeIdentity(*pki, ca, "Шлюз ДКС", "", "02360653", true, "gateway-dks"),
            dksGateway + QStringLiteral("Key-6.dat"),
            QStringLiteral("gateway-dks.cer"));

    // The mail server and the profile's account on it.
    m_server = std::make_unique<ServerProcess>();
    // The SMTP script runs with STARTTLS and AUTH for this user; a port of zero or below means it
    // did not start, and its log is printed.
    const int port = StartSmtpScript(
        *m_server,
        {QStringLiteral("starttls"), tls.ServerCert, tls.ServerKey, kUser, kMailPassword, expect, out, {}},
        scratch + QStringLiteral("smtp.log"));
    ASSERT_GT(port, 0) << ReadText(scratch + QStringLiteral("smtp.log")).toStdString();
    TEmailAccount account;
    ASSERT_TRUE(GetProfileAccount(id, account));
    account.SMTPHost = QStringLiteral("localhost");
    account.SMTPPort = QString::number(port);
    account.SMTPSecure = SECURE_STARTTLS;
    account.SMTPUser = kUser;
    account.SMTPPassword = kMailPassword;
    ASSERT_TRUE(UpdateAccount(account));

    const QString taxName = TaxReportName(kCode, QStringLiteral("J0100108"), 1);
    const QString statName = StatReportName(kCode, 2);
    const QByteArray tax = TaxReportBytes(kCode);
    const QByteArray statistics = QByteArrayLiteral("<?xml version=\"1.0\"?><stat>1</stat>");
    const QString taxFile = PutScratchFile(taxName, tax);
    const QString statFile = PutScratchFile(statName, statistics);

    // The main window opens the send page; the reports are dropped on it.
    TqaxMainForm form;
    form.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(form.HasProfile());
    form.ActionReportsSend->trigger();
    auto* frame = dynamic_cast<TFrameReports*>(form.Frame(1));
    ASSERT_NE(frame, nullptr);
    // Both reports enter through the drop handler as real files, not as work copies.
    frame->WMDropFiles({taxFile, statFile});
    ASSERT_EQ(frame->Documents().size(), 2);
    EXPECT_EQ(frame->ButtonOK->text(), QStringLiteral("Підписати..."));
    Screenshot(&form, QStringLiteral("send_page_loaded"));

    // "Підписати...", the question after signing answered Yes, then the information box.
    boxes->pushAnswer(platform::IDYES);
    frame->ButtonOK->click();
    ASSERT_EQ(BoxTexts(), QStringList()) << BoxTexts().join(QLatin1Char('\n')).toStdString();
    QElapsedTimer clock;
    clock.start();
    // Sending runs asynchronously; waits up to 30 s for the question and the result box.
    while (boxes->count() < 2 && clock.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    ASSERT_EQ(boxes->count(), 2u) << BoxTexts().join(QLatin1Char('\n')).toStdString()
                                  << ReadText(root + QStringLiteral("debug/send_reports.log")).toStdString();
    // Signers appear in signing order, each as title plus common name, the stamp with its name
    // only.
    EXPECT_EQ(BoxTexts()[0],
              QStringLiteral("Звіти підписані такими ключами: \r\n\r\n1. Головний бухгалтер Бухгалтер\r\n2. Керівник "
                             "Директор\r\n3. Печатка\r\n\r\nВідправити всі звіти (2) до установ?"));
    EXPECT_EQ(BoxTexts()[1], QStringLiteral("Звіти (2) успішно відправлені.")) << BoxTexts()[1].toStdString();
    EXPECT_EQ(frame->ButtonOK->text(), QStringLiteral("Завершити"));
    Screenshot(&form, QStringLiteral("send_page_sent"));

    // The output folders hold what was sent.
    const QByteArray taxSent = ReadFile(scratch + QStringLiteral("out/dpi/2026-03/") + taxName);
    const QByteArray statSent = ReadFile(scratch + QStringLiteral("out/dks/2026-03/") + statName);
    ASSERT_FALSE(taxSent.isEmpty());
    ASSERT_FALSE(statSent.isEmpty());

    // "Завершити": the work copies go and the main window returns to its main page.
    frame->ButtonOK->click();
    EXPECT_TRUE(WorkFiles().isEmpty());
    EXPECT_EQ(form.PageIndex(), 0);

    // One letter to each address, from the account's address, carrying the filed bytes.
    QMap<QString, QByteArray> attachments;
    QStringList recipients;
    for (int n = 1; n <= 2; ++n) {
        QFile eml(out + QString::number(n) + QStringLiteral(".eml"));
        ASSERT_TRUE(eml.open(QIODevice::ReadOnly)) << n;
        const IMailMessagePtr message = Core::NewMailMessage(eml);
        EXPECT_TRUE(message->GetMailFrom().contains(kUser)) << message->GetMailFrom().toStdString();
        recipients << message->GetMailTo();
        const auto list = message->GetAttachments();
        ASSERT_EQ(list->Count(), 1);
        const IStreamPtr content = Core::NewStream();
        list->GetItem(0)->SaveToIStream(content);
        attachments.insert(list->GetItem(0)->GetFileName(), WrappingCrypto::Bytes(content));
    }
    EXPECT_TRUE(recipients[0].contains(QStringLiteral("dpi@authority.test"))) << recipients[0].toStdString();
    EXPECT_TRUE(recipients[1].contains(QStringLiteral("dks@authority.test"))) << recipients[1].toStdString();
    // QMap keys come sorted by name, which fixes this order.
    ASSERT_EQ(attachments.keys(), QStringList({statName, taxName}));
    EXPECT_EQ(attachments[taxName], taxSent);
    EXPECT_EQ(attachments[statName], statSent);

    // The original tax report with its region field, as the page inserts it.
    const IStreamPtr region = WrappingCrypto::StreamOf(tax);
    ASSERT_TRUE(SetDeclarRegion(region, QStringLiteral("26")));
    const QByteArray taxInner = WrappingCrypto::Bytes(region);

    struct Expected
    {
        QString name;
        QString gatewayFolder;
        QString gatewayPassword;
        QString certType;
        QByteArray inner;
    };

    // Each report is paired with its authority's gateway key and CERTYPE: UA1 for tax, QAX for
    // statistics.
    const Expected cases[] = {{taxName, dpiGateway, QStringLiteral("gateway-dpi"), QStringLiteral("UA1"), taxInner},
                              {statName, dksGateway, QStringLiteral("gateway-dks"), QStringLiteral("QAX"), statistics}};
    // The client no longer holds the provider while the stand-in works.
    Core::ReleaseSingletons();
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString report = scratch + QStringLiteral("received-") + c.name;
        WriteFile(report, attachments[c.name]);
        const QString inner = scratch + QStringLiteral("inner-") + c.name;
        // Verify mode takes the received attachment with the authority's gateway key and writes
        // the innermost content to --out; its stdout lines are read as TRANSPORT entries and OUTER
        // or INNER signer names.
        const Standin s = RunStandin({QStringLiteral("verify"),
                                      QStringLiteral("--report"),
                                      report,
                                      QStringLiteral("--key-folder"),
                                      c.gatewayFolder,
                                      QStringLiteral("--password"),
                                      c.gatewayPassword,
                                      QStringLiteral("--out"),
                                      inner});
        ASSERT_EQ(s.exitCode, 0) << s.errors.toStdString() << s.lines.join(QLatin1Char('\n')).toStdString();
        const QStringList transport = s.lines.filter(QRegularExpression(QStringLiteral("^TRANSPORT ")));
        for (const QString& value : {QStringLiteral("CERTYPE=") + c.certType,
                                     QStringLiteral("RCV_NAME=ТОВ Тест"),
                                     QStringLiteral("EDRPOU=") + kCode,
                                     QStringLiteral("FILENAME=") + c.name,
                                     QStringLiteral("RCV_EMAIL=") + kUser,
                                     QStringLiteral("PRG_TYPE=qaxClient"),
                                     QStringLiteral("PRG_VER=2.7.1")}) {
            EXPECT_TRUE(transport.contains(QStringLiteral("TRANSPORT ") + value)) << value.toStdString();
        }
        // SND_DATE holds the sending time, so only its presence, exactly once, is checked.
        EXPECT_EQ(transport.filter(QStringLiteral("TRANSPORT SND_DATE=")).size(), 1);
        const QStringList signers = s.lines.filter(QRegularExpression(QStringLiteral("^(OUTER|INNER) ")));
        // The outer signature is the stamp's; inside it the signers appear in reverse of the
        // signing order, stamp first and accountant last, by common name only.
        EXPECT_EQ(signers,
                  QStringList({QStringLiteral("OUTER Печатка"),
                               QStringLiteral("INNER Печатка"),
                               QStringLiteral("INNER Директор"),
                               QStringLiteral("INNER Бухгалтер")}));
        EXPECT_EQ(ReadFile(inner), c.inner);
    }
}

// Answers the provider's read-key dialog: the file-system medium's device Device and Password.
std::function<void(QWidget*)> ReadKeyWith(int Device, const QString& Password, const std::function<void()>& Then)
{
    // Finds the top-level node whose UserRole data is 4, selects it so its devices are listed,
    // then selects child Device if it exists.
    return [=](QWidget* Dialog) {
        auto* tree = Dialog->findChild<QTreeWidget*>(QStringLiteral("TreeView"));
        ASSERT_NE(tree, nullptr);
        // The file-system medium's node, then its device.
        for (int t = 0; t < tree->topLevelItemCount(); ++t) {
            QTreeWidgetItem* type = tree->topLevelItem(t);
            if (type->data(0, Qt::UserRole).toInt() == 4) {
                // Selecting the medium lists its devices.
                tree->setCurrentItem(type);
                if (Device < type->childCount()) {
                    tree->setCurrentItem(type->child(Device));
                }
            }
        }
        EXPECT_NE(tree->currentItem(), nullptr);
        // Passes only when a device child is current, not the medium node itself; an out-of-range
        // Device leaves the node current and fails here.
        EXPECT_NE(tree->currentItem() != nullptr ? tree->currentItem()->parent() : nullptr, nullptr);
        Dialog->findChild<QLineEdit*>(QStringLiteral("PasswordEdit"))->setText(Password);
        // Then runs before Execute is clicked, so an answer for a dialog that reappears is
        // registered in time.
        if (Then) {
            Then();
        }
        Dialog->findChild<QPushButton*>(QStringLiteral("ExecuteButton"))->click();
    };
}

// One signature, output saved to file: the first key read is rejected on the code mismatch, the
// dialog comes back and the second key is used.
TEST_F(SendEndToEndTest, AKeyReadThroughTheProvidersDialogAndARejectedOneBringsTheDialogBack)
{
    // One signature and no key file in the director's folder: the key comes through the dialog. The
    // accountant's folder (device 0) holds a key of another organisation, the stamp folder (device 2) the
    // entrepreneur's.
    const int32_t id = AddProfile(stSignOne, asSaveToFile, false);
    TProfile profile;
    ASSERT_TRUE(LoadProfile(id, profile));
    MakeCa();
    // Another organisation's key with code 99999999, in the accountant's folder, which the dialog
    // reaches as device 0.
    Install(MakeIdentity(*pki, ca, "Чужий", "Директор", "99999999", false, "other-password"),
            GetKeyBuhFile(profile),
            QStringLiteral("other.cer"));
    // The entrepreneur's key carries the profile's code and sits in the stamp folder, device 2.
    Install(
        MakeIdentity(*pki, ca, "Підприємець", "Фізична особа-підприємець", kCode.toStdString(), false, "own-password"),
        GetKeyStampFile(profile),
        QStringLiteral("entrepreneur.cer"));
    Install(MakeIdentity(*pki, ca, "Шлюз ДПС", "", "43005393", true, "gateway-dpi"),
            scratch + QStringLiteral("gateway-dpi/Key-6.dat"),
            QStringLiteral("gateway-dpi.cer"));
    Install(MakeIdentity(*pki, ca, "Шлюз ДКС", "", "02360653", true, "gateway-dks"),
            scratch + QStringLiteral("gateway-dks/Key-6.dat"),
            QStringLiteral("gateway-dks.cer"));
    const QString taxName = TaxReportName(kCode, QStringLiteral("J0100108"), 1);
    PutWorkFile(taxName, TaxReportBytes(kCode));
    Open(id);

    ModalDriver driver;
    // The first answer reads device 0; its Then registers the answer for device 2 before Execute,
    // ready for when the dialog reappears.
    driver.Answer(QStringLiteral("ReadKeyForm"), ReadKeyWith(0, QStringLiteral("other-password"), [&] {
                      driver.Answer(QStringLiteral("ReadKeyForm"), ReadKeyWith(2, QStringLiteral("own-password"), {}));
                  }));
    // No to the mismatch question rejects the foreign key, which brings the read-key dialog back.
    boxes->pushAnswer(platform::IDNO); // the other organisation's key
    page->ActionProtect->trigger();
    EXPECT_EQ(driver.Answered(), 2);
    EXPECT_EQ(driver.TimedOut(), 0);
    ASSERT_GE(boxes->count(), 1u);
    // The message compares the code from the read key's certificate with the profile's code.
    EXPECT_EQ(BoxTexts()[0],
              QStringLiteral("Код ЄДРПО в сертифікаті зчитаного ключа (99999999) не співпадає з кодом ЄДРПО профілю "
                             "(12345678). Наполягаєте на використанні ключа?"));
    // The one signature is the entrepreneur's, shown as title plus name.
    EXPECT_EQ(page->SignaturesSequence(), QStringList({QStringLiteral("Фізична особа-підприємець Підприємець")}));
    EXPECT_EQ(Column(2), QStringList({QStringLiteral("Підписаний")}));
    // With asSaveToFile the signed report is written to the tax output folder.
    EXPECT_FALSE(ReadFile(scratch + QStringLiteral("out/dpi/2026-03/") + taxName).isEmpty());
    page->Timer->stop();
}

} // namespace
} // namespace qax::screens
