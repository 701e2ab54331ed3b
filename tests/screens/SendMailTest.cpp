// Sending and finishing on the send page against aiosmtpd with STARTTLS and AUTH on loopback: the batching of
// letters by authority, a refused letter and the resend of the rest, the private attachment folder, finishing.
#include "client/core/data/Utils.h"
#include "tests/mail/MailTestServers.h"
#include "tests/screens/SendPageSupport.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTreeWidget>

#include <sys/stat.h>

namespace qax::screens {
namespace {

using namespace mailtest;
using platform::IDYES;

// The sender address sits at kLoopbackDomain, the domain of the test root's mail directory entry.
// It is the SMTP login the server requires and the sender every letter must carry.
const QString kUser = QStringLiteral("buh@") + kLoopbackDomain;
// The server script and the profile's account get the same password, so AUTH succeeds only if the
// account really passes its stored password on.
const QString kPassword = QStringLiteral("Mail-Secret7");

class SendMailTest : public SendPageTest
{
protected:
    // One PKI serves every test of the suite. s_pki holds paths inside s_pkiDir, so that folder is
    // created here and deleted only in TearDownTestSuite, after the last test.
    static void SetUpTestSuite()
    {
        s_pkiDir = new QTemporaryDir();
        ASSERT_TRUE(s_pkiDir->isValid());
        QString error;
        ASSERT_TRUE(MakeTestPki(s_pkiDir->path(), s_pki, error)) << error.toStdString();
    }

    static void TearDownTestSuite()
    {
        delete s_pkiDir;
        s_pkiDir = nullptr;
    }

    // The base SetUp runs first because it provides scratch. TMPDIR is pointed at scratch/tmp so
    // the qax-send-* folders of a send land where SendFolders looks. The old value is kept, and
    // isNull tells an unset variable from an empty one.
    void SetUp() override
    {
        SendPageTest::SetUp();
        m_oldTmp = qgetenv("TMPDIR");
        temp = scratch + QStringLiteral("tmp");
        QDir().mkpath(temp);
        qputenv("TMPDIR", temp.toUtf8());
        // The client's CA file is the CA of the suite's PKI, the same PKI whose server certificate
        // and key StartServer hands to the script.
        Core::Configuration()->SetSetting(QStringLiteral("mail_ca_file"), s_pki.CaCert);
        // expect holds the contents the server compares attachments with. out receives each
        // accepted letter as a numbered JSON file, read back by Letters.
        expect = scratch + QStringLiteral("expect/");
        out = scratch + QStringLiteral("letters/");
        QDir().mkpath(expect);
        QDir().mkpath(out);
    }

    void TearDown() override
    {
        // The server process is stopped before the base TearDown runs, and TMPDIR is restored
        // exactly as SetUp found it.
        m_server.reset();
        if (m_oldTmp.isNull()) {
            qunsetenv("TMPDIR");
        } else {
            qputenv("TMPDIR", m_oldTmp);
        }
        SendPageTest::TearDown();
    }

    // aiosmtpd with STARTTLS and AUTH; RefuseLetter: the letter of that number is refused with 554.
    void StartServer(int RefuseLetter = 0)
    {
        m_server = std::make_unique<ServerProcess>();
        // A port of zero or less means the script did not come up. The assertion then prints its
        // log, so the failure shows why.
        port = StartSmtpScript(*m_server,
                               {QStringLiteral("starttls"),
                                s_pki.ServerCert,
                                s_pki.ServerKey,
                                kUser,
                                kPassword,
                                expect,
                                out,
                                {QStringLiteral("--refuse-letter"), QString::number(RefuseLetter)}},
                               scratch + QStringLiteral("smtp.log"));
        ASSERT_GT(port, 0) << ReadText(scratch + QStringLiteral("smtp.log")).toStdString();
    }

    // This must run after StartServer, because it copies port into the account. The profile is
    // created with a mail account for kUser, and that account is then rewritten to reach the
    // loopback server over STARTTLS with the test credentials.
    int32_t AddMailProfile(TAfterSignAction After)
    {
        const int32_t id = AddProfile(stSignThree, After, true, kCode, kUser);
        TProfile profile;
        EXPECT_TRUE(LoadProfile(id, profile));
        TEmailAccount account;
        EXPECT_TRUE(GetProfileAccount(id, account));
        account.SMTPHost = QStringLiteral("localhost");
        account.SMTPPort = QString::number(port);
        account.SMTPSecure = SECURE_STARTTLS;
        account.SMTPUser = kUser;
        account.SMTPPassword = kPassword;
        EXPECT_TRUE(UpdateAccount(account));
        return id;
    }

    // A protected report in the work folder; the server expects its content under Attachment.
    void PutProtected(const QString& Name, const QString& Attachment)
    {
        // The work folder gets the protected form, and expect gets the plain content under the
        // attachment's name. The two names differ when the client renames a report before sending,
        // as with the pension report.
        const QByteArray content = QStringLiteral("protected %1").arg(Name).toUtf8();
        PutWorkFile(Name, Protected(content, 3));
        WriteFile(expect + Attachment, content);
    }

    struct Letter
    {
        QString to;
        QString from;
        QStringList attachments;
        bool match = false;
    };

    // The letter files are ordered by the number before their first dot, so 10.json follows 9.json
    // rather than 1.json. Recipients are joined with no separator, which is exact for the
    // single-recipient letters these tests check. Attachment names are the keys of a JSON object,
    // and match is the server's verdict on their contents.
    QList<Letter> Letters() const
    {
        QList<Letter> letters;
        const QStringList files = QDir(out).entryList({QStringLiteral("*.json")}, QDir::Files);
        QList<int> numbers;
        for (const QString& f : files) {
            numbers << f.section(QLatin1Char('.'), 0, 0).toInt();
        }
        std::sort(numbers.begin(), numbers.end());
        for (int n : numbers) {
            const QJsonObject o =
                QJsonDocument::fromJson(ReadFile(out + QString::number(n) + QStringLiteral(".json"))).object();
            Letter l;
            for (const QJsonValue& v : o.value(QStringLiteral("rcpt_tos")).toArray()) {
                l.to += v.toString();
            }
            l.from = o.value(QStringLiteral("mail_from")).toString();
            l.attachments = o.value(QStringLiteral("attachments")).toObject().keys();
            l.match = o.value(QStringLiteral("match")).toBool();
            letters << l;
        }
        return letters;
    }

    // Folders a send left in the temporary folder.
    QStringList SendFolders() const
    {
        return QDir(temp).entryList({QStringLiteral("qax-send-*")}, QDir::Dirs | QDir::Hidden);
    }

    static inline QTemporaryDir* s_pkiDir = nullptr;
    static inline TestPki s_pki;
    int port = 0;
    QString temp;
    QString expect;
    QString out;

private:
    std::unique_ptr<ServerProcess> m_server;
    QByteArray m_oldTmp;
};

// 23 tax reports in letters of at most 10 make 10, 10 and 3 to the tax address. The 3 statistics
// reports follow in one letter to their own address, so there are four letters in all.
TEST_F(SendMailTest, TwentyThreeTaxAndThreeStatisticsReportsGoInBatchesOfTenByAuthority)
{
    StartServer();
    for (int i = 1; i <= 23; ++i) {
        const QString name = TaxReportName(kCode, QStringLiteral("J0100108"), i);
        PutProtected(name, name);
    }
    for (int i = 1; i <= 3; ++i) {
        PutProtected(StatReportName(kCode, i), StatReportName(kCode, i));
    }
    Open(AddMailProfile(asSendWiaEmail));
    ASSERT_EQ(page->Documents().size(), 26);
    page->ActionSend->trigger();

    // One box counts every sent report, 23 + 3 = 26.
    EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("Звіти (26) успішно відправлені.")}));
    const QList<Letter> letters = Letters();
    ASSERT_EQ(letters.size(), 4);
    // The statistics reports sort first but wait in their own list until the end.
    const int sizes[] = {10, 10, 3, 3};
    const char* to[] = {"dpi@authority.test", "dpi@authority.test", "dpi@authority.test", "dks@authority.test"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(letters[i].attachments.size(), sizes[i]);
        EXPECT_EQ(letters[i].to, QString::fromLatin1(to[i]));
        EXPECT_EQ(letters[i].from, kUser);
        EXPECT_TRUE(letters[i].match);
    }
    // After a full send, every row is marked sent, the OK button now finishes, the account hint is
    // hidden, and no temporary folder or block is left.
    EXPECT_EQ(Column(2), QStringList(26, QStringLiteral("Відправлений")));
    EXPECT_EQ(page->ButtonOKAction(), page->ActionSave);
    EXPECT_FALSE(page->LabelConfigMailAccount->isVisibleTo(page));
    EXPECT_TRUE(SendFolders().isEmpty());
    EXPECT_EQ(page->BlockCount(), 0);

    // Finishing by mail asks nothing, removes the work copies and leaves the page.
    boxes->clear();
    page->ButtonOK->click();
    EXPECT_TRUE(WorkFiles().isEmpty());
    EXPECT_EQ(boxes->count(), 0u);
}

// The server refuses letter 2. The first letter carries the pension report and 9 tax reports,
// since they share the tax address, so 10 rows are sent and 12 stay signed.
TEST_F(SendMailTest, ARefusedLetterStopsTheSendAndTheNextSendTakesOnlyTheRest)
{
    StartServer(2);
    const QString pension = PensionReportName(kCode, QStringLiteral("DGV"));
    PutProtected(pension, ReplaceLastNameChar(pension, QLatin1Char('C')));
    for (int i = 1; i <= 20; ++i) {
        const QString name = TaxReportName(kCode, QStringLiteral("J0100108"), i);
        PutProtected(name, name);
    }
    PutProtected(StatReportName(kCode, 1), StatReportName(kCode, 1));
    Open(AddMailProfile(asSaveToFile));
    ASSERT_EQ(page->Documents().size(), 22);

    page->ActionSend->trigger();
    // Only the error box appears, with the server's 554 code in its text. The refused letter
    // leaves no file in out.
    ASSERT_EQ(boxes->count(), 1u);
    EXPECT_TRUE(BoxTexts()[0].startsWith(QStringLiteral("Помилка при надсиланні пошти: \r\n\r\n")))
        << BoxTexts()[0].toStdString();
    EXPECT_TRUE(BoxTexts()[0].contains(QStringLiteral("554"))) << BoxTexts()[0].toStdString();
    QList<Letter> letters = Letters();
    ASSERT_EQ(letters.size(), 1);
    // The pension report shares the tax address under its name ending in "C".
    EXPECT_TRUE(letters[0].attachments.contains(ReplaceLastNameChar(pension, QLatin1Char('C'))));
    EXPECT_TRUE(letters[0].match);
    const QStringList states = Column(2);
    EXPECT_EQ(states.count(QStringLiteral("Відправлений")), 10);
    EXPECT_EQ(states.count(QStringLiteral("Підписаний")), 12);
    EXPECT_TRUE(page->LabelConfigMailAccount->isVisibleTo(page));
    EXPECT_EQ(page->ButtonOKAction(), page->ActionProtect);
    EXPECT_TRUE(SendFolders().isEmpty());
    EXPECT_EQ(page->BlockCount(), 0);

    // The second press sends the eleven tax reports left and the statistics report.
    boxes->clear();
    // The second send starts after the 10 sent reports. It sends 11 tax reports as 10 + 1, then
    // the statistics report, giving out letters 1 to 3 after the first one.
    page->ActionSend->trigger();
    EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("Звіти (12) успішно відправлені.")}));
    letters = Letters();
    ASSERT_EQ(letters.size(), 4);
    EXPECT_EQ(letters[1].attachments.size(), 10);
    EXPECT_EQ(letters[2].attachments.size(), 1);
    EXPECT_EQ(letters[3].attachments, QStringList({StatReportName(kCode, 1)}));
    EXPECT_EQ(letters[3].to, QStringLiteral("dks@authority.test"));
    EXPECT_EQ(Column(2), QStringList(22, QStringLiteral("Відправлений")));
    EXPECT_FALSE(page->LabelConfigMailAccount->isVisibleTo(page));
    EXPECT_TRUE(SendFolders().isEmpty());

    // Finishing to files: Yes opens the catalogs of the authorities present, pension before tax before statistics.
    boxes->clear();
    // The queued Yes answers the question about opening folders. The shell then receives one
    // folder per authority present, in the order checked below.
    boxes->pushAnswer(IDYES);
    page->ActionSave->trigger();
    EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("Відкрити каталоги з підписаними звітами?")}));
    const auto opened = shell->calls();
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(QString::fromStdString(opened[0].back()), scratch + QStringLiteral("out/quvra/"));
    EXPECT_EQ(QString::fromStdString(opened[1].back()), scratch + QStringLiteral("out/dpi/"));
    EXPECT_EQ(QString::fromStdString(opened[2].back()), scratch + QStringLiteral("out/dks/"));
    EXPECT_TRUE(WorkFiles().isEmpty());
}

// A mail client that raises in the middle of a send.
class ThrowingMailSend final : public IMailSend
{
public:
    void SetHost(const QString&) override {}

    QString GetHost() override { return QString(); }

    void SetPort(const QString&) override {}

    QString GetPort() override { return QString(); }

    void SetUserLogin(const QString&) override {}

    QString GetUserLogin() override { return QString(); }

    void SetPassword(const QString&) override {}

    QString GetPassword() override { return QString(); }

    void SetSecure(TSecureOptions) override {}

    TSecureOptions GetSecure() override { return SECURE_NONE; }

    void SetTimeOut(uint16_t) override {}

    uint16_t GetTimeOut() override { return 0; }

    void CheckConnection() override {}

    uint16_t GetErrorCode() override { return 0; }

    QString GetErrorText() override { return QString(); }

    QString GetSessionLog() override { return QString(); }

    bool GetInProgress() override { return false; }

    void Terminate() override {}

    bool GetTerminatedByUser() override { return false; }

    void
    SendMail(const QString&, const QString&, const QString&, const QStringList& Attachments, const QString&) override
    {
        Seen = Attachments;
        throw Error(QStringLiteral("connection lost"));
    }

    QStringList Seen;
};

// No server is started here, because the page's mail client comes from NewMailSend and is the
// throwing fake.
TEST_F(SendMailTest, ThePrivateFolderGoesAfterAnExceptionAndFinishingNeedsDocuments)
{
    const QString tax = TaxReportName(kCode, QStringLiteral("J0100108"), 1);
    PutProtected(tax, tax);
    auto mail = std::make_shared<ThrowingMailSend>();
    Core::Creators().NewMailSend = [mail] { return mail; };
    Open(AddMailProfile(asSaveToFile));
    // ActionSendExecute is called directly so EXPECT_THROW can see the Error.
    EXPECT_THROW(page->ActionSendExecute(), Error);
    ASSERT_EQ(mail->Seen.size(), 1);
    // The attachment was in a folder of the user's own, under the report's name.
    const QFileInfo attachment(mail->Seen[0]);
    EXPECT_EQ(attachment.fileName(), tax);
    // The attachment was a copy inside a qax-send- folder under TMPDIR. After the exception, that
    // folder, the page's record of it and every block are gone.
    EXPECT_TRUE(attachment.path().startsWith(temp + QStringLiteral("/qax-send-")));
    EXPECT_TRUE(SendFolders().isEmpty());
    EXPECT_EQ(page->BlockCount(), 0);
    EXPECT_TRUE(page->SendFolder().isEmpty());

    // Only tax reports: Yes opens the tax catalog alone.
    boxes->pushAnswer(IDYES);
    page->ActionSave->trigger();
    ASSERT_EQ(shell->calls().size(), 1u);
    EXPECT_EQ(QString::fromStdString(shell->calls()[0].back()), scratch + QStringLiteral("out/dpi/"));
    EXPECT_TRUE(WorkFiles().isEmpty());

    // An empty list: finishing neither deletes nor asks.
    page->ReloadDocuments();
    PutWorkFile(tax, "unsigned");
    boxes->clear();
    page->ActionSave->trigger();
    EXPECT_EQ(boxes->count(), 0u);
    EXPECT_EQ(WorkFiles(), QStringList({tax}));

    // No account: the error box, nothing written.
    Open(AddProfile(stSignOne, asSendWiaEmail, false));
    boxes->clear();
    page->ActionSend->trigger();
    EXPECT_EQ(BoxTexts(),
              QStringList({QStringLiteral(
                  "Не знайдено основного облікового запису електронної пошти. Перевірте установки профілю.")}));
}

} // namespace
} // namespace qax::screens
