// "Прийняти квитанції" of the receive page against a real dovecot with STARTTLS on loopback: which letters
// are taken and removed, what is stored where, a letter stored in part staying on the server, names that try
// to leave the receipts folder, cancelling, instances of the program receiving at once, locks the system fails
// to take, and the failures shown to the user.
#include "client/core/PrivateFiles.h"
#include "client/core/data/DataVerify.h"
#include "client/core/data/EmailAccount.h"
#include "client/core/data/Profile.h"
#include "client/core/data/ReceivedLetters.h"
#include "client/core/data/Ticket.h"
#include "client/core/mail/MailBaseImpl.h"
#include "client/core/mail/MailReceiveImpl.h"
#include "client/core/mail/Pop3Client.h"
#include "client/ui/ClientApplication.h"
#include "client/ui/ReceiveTicketsForm.h"
#include "tests/core/FileAge.h"
#include "tests/core/NoAccessOverride.h"
#include "tests/core/PrivateModes.h"
#include "tests/screens/DovecotMailbox.h"
#include "tests/screens/ReceiptFixtures.h"
#include "tests/screens/ScreenDriver.h"

#include <QAction>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

namespace qax::screens {
namespace {

const QString kPassword = QStringLiteral("Pop-Secret3");
const QString kCode = QStringLiteral("12345678");
const QString kToldOverlong =
    QStringLiteral("Залишено на сервері листів, яких не вдалося прочитати повністю: %1.\r\n\r\n"
                   "Квитанції з цих листів не збережено.");

class ReceiveTicketsNetTest : public ScreenTest
{
protected:
    static void SetUpTestSuite()
    {
        s_mail = new DovecotMailbox();
        QString error;
        const QStringList users = {QStringLiteral("receive@example.test"),
                                   QStringLiteral("again@example.test"),
                                   QStringLiteral("cancel@example.test"),
                                   QStringLiteral("many@example.test"),
                                   QStringLiteral("shared@example.test"),
                                   QStringLiteral("folder@example.test"),
                                   QStringLiteral("link@example.test"),
                                   QStringLiteral("readonly@example.test"),
                                   QStringLiteral("readable@example.test"),
                                   QStringLiteral("spelled@example.test"),
                                   QStringLiteral("nolockfile@example.test"),
                                   QStringLiteral("nolocks@example.test"),
                                   QStringLiteral("nfs@example.test"),
                                   QStringLiteral("nfsreadonly@example.test")};
        ASSERT_TRUE(s_mail->Start(users, kPassword, error)) << error.toStdString();
    }

    static void TearDownTestSuite()
    {
        delete s_mail;
        s_mail = nullptr;
    }

    void SetUp() override
    {
        ScreenTest::SetUp();
        VerifyData();
        Core::Configuration()->SetSetting(QString::fromLatin1(TMailBase::kCaFileSetting), s_mail->CaFile());
    }

    // A profile of kCode receiving from User's mailbox (dovecot's, or a plain server's on Port), and one of
    // 87654321 without an account.
    int32_t addProfiles(const QString& user, const QString& password = kPassword, int port = 0)
    {
        TEmailAccount account;
        account.Email = user;
        account.POPHost = QStringLiteral("127.0.0.1");
        account.POPPort = QString::number(port != 0 ? port : s_mail->Port());
        account.POPSecure = port != 0 ? SECURE_NONE : SECURE_STARTTLS;
        account.POPUser = user;
        account.POPPassword = password;
        EXPECT_TRUE(InsertAccount(account));
        TProfile profile;
        profile.name = QStringLiteral("Альфа");
        profile.Code = kCode;
        profile.SignAfterAction = asSendWiaEmail;
        profile.DefaultAccountId = account.Id;
        profile.CatalogOutDpi = root + QStringLiteral("out/dpi/");
        EXPECT_TRUE(NewProfile(profile));
        TProfile other;
        other.name = QStringLiteral("Бета");
        other.Code = QStringLiteral("87654321");
        EXPECT_TRUE(NewProfile(other));
        return profile.Id;
    }

    struct ReceiptsMailbox
    {
        int32_t Profile = 0;
        // The names the receipts are stored under, sorted.
        QStringList Stored;
    };

    // The profiles of addProfiles on User's mailbox, and 60 letters of the authority in it, each with a receipt
    // of kCode that the crypto manager finds stamped by the authority.
    ReceiptsMailbox receiptsMailbox(const QString& user)
    {
        ReceiptsMailbox mailbox;
        mailbox.Profile = addProfiles(user);
        auto markers = std::make_shared<MarkerCryptoManager>();
        markers->Key.Stamp = true;
        markers->Key.ClientEDRPOUCode = kCode;
        Core::Creators().NewCryptoManager = [markers] { return markers; };
        constexpr int kLetters = 60;
        for (int i = 1; i <= kLetters; ++i) {
            const QString name = DpiName(kCode, QStringLiteral("J14%1").arg(10000 + i).toLatin1().constData(), "XML");
            mailbox.Stored << name.left(name.size() - 4) + QStringLiteral("-0.XML");
            const QByteArray receipt =
                WrappedReceipt("<R" + QByteArray::number(i) + "/>", {QStringLiteral("KVTNUM=1")});
            s_mail->Deliver(user, LetterWith("dpi@authority.test", {{name.toLatin1(), receipt}}), i);
        }
        mailbox.Stored.sort();
        return mailbox;
    }

    static QStringList files(const QString& folder)
    {
        QStringList names = QDir(folder).entryList(QDir::Files);
        names.sort();
        return names;
    }

    QString log() const { return QString::fromUtf8(ReadFile(GetDebugDir() + QStringLiteral("receive_tickets.log"))); }

    // Another instance of the program on the test's client root: its profile and its environment.
    struct Instance
    {
        int32_t Profile = 0;
        QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    };

    // What an instance's receive ended with: exit code 0, or 1 with the texts of its message boxes.
    struct Outcome
    {
        int Code = -1;
        QString Boxes;
    };

    // Runs each instance's receive page in a program of its own, without root's power over file modes; all press
    // "Прийняти квитанції" at once, once every page is open. Waits for all to end.
    std::vector<Outcome> receiveAtOnce(const std::vector<Instance>& Instances)
    {
        const QString start = root + QStringLiteral("start");
        QFile::remove(start);
        std::vector<std::unique_ptr<QProcess>> processes;
        std::vector<Outcome> outcomes(Instances.size());
        for (std::size_t i = 0; i < Instances.size(); ++i) {
            const QString open = root + QStringLiteral("open-%1").arg(i);
            QFile::remove(open);
            auto& process = processes.emplace_back(std::make_unique<QProcess>());
            process->setProcessEnvironment(Instances[i].Environment);
            process->setChildProcessModifier([] { test::DropAccessOverride(); });
            process->start(QStringLiteral(QAX_RECEIVE_PAGE_WINDOW),
                           {root, QString::number(Instances[i].Profile), open, start});
            EXPECT_TRUE(process->waitForStarted(30000));
        }
        QElapsedTimer clock;
        clock.start();
        for (std::size_t i = 0; i < Instances.size(); ++i) {
            const QString open = root + QStringLiteral("open-%1").arg(i);
            while (!QFileInfo::exists(open) && processes[i]->state() != QProcess::NotRunning
                   && clock.elapsed() < 60000) {
                QThread::msleep(5);
            }
            EXPECT_TRUE(QFileInfo::exists(open)) << processes[i]->readAllStandardError().toStdString();
        }
        WriteFile(start, QByteArray());
        for (std::size_t i = 0; i < Instances.size(); ++i) {
            QProcess& process = *processes[i];
            // A receive that waited for nobody would never end.
            EXPECT_TRUE(process.state() == QProcess::NotRunning || process.waitForFinished(120000));
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << process.readAllStandardError().toStdString();
            outcomes[i] = {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()).trimmed()};
        }
        return outcomes;
    }

    static DovecotMailbox* s_mail;
};

DovecotMailbox* ReceiveTicketsNetTest::s_mail = nullptr;

TEST_F(ReceiveTicketsNetTest, AuthorityLettersAreStoredAndRemovedTheRestStays)
{
    const QString user = QStringLiteral("receive@example.test");
    const int32_t id = addProfiles(user);
    const QString tax = DpiName(kCode, "J1499801", "XML");
    const QString other = DksName(QStringLiteral("87654321"), "S0100113", "XML");
    const QString noProfile = DpiName(QStringLiteral("55555555"), "J1499801", "XML");
    const QByteArray receipt = WrappedReceipt("<DECLAR/>", {QStringLiteral("KVTNUM=3")});
    s_mail->Deliver(user, LetterWith("\"ДПС\" <dpi@authority.test>", {{tax.toLatin1(), receipt}}), 1);
    s_mail->Deliver(user, LetterWith("stranger@else.test", {{tax.toLatin1(), receipt}}), 2);
    s_mail->Deliver(user, LetterWith("dks@authority.test", {{"../" + other.toLatin1(), "statistics"}}), 3);
    s_mail->Deliver(user, LetterWith("dpi@authority.test", {{noProfile.toLatin1(), receipt}}), 4);
    s_mail->Deliver(
        user, LetterWith("quvra@authority.test", {{"a/" + tax.toLatin1(), receipt}, {"x12345678.txt", "x"}}), 5);

    TFrameTickets frame;
    frame.SetProfileId(id);
    frame.Timer->stop();
    frame.ActionReceive->trigger();
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(QLatin1Char('|')).toStdString();
    const QString base = tax.left(tax.size() - 4);
    // The last letter's receipt is the first one's to the byte: it is not stored twice.
    EXPECT_EQ(files(TicketsFolder(kCode)), QStringList{base + "-2.XML"});
    EXPECT_EQ(files(TicketsFolder(QStringLiteral("87654321"))), QStringList{other});
    EXPECT_TRUE(files(GetDataDir() + QStringLiteral("tickets")).isEmpty());
    EXPECT_EQ(frame.ListView->topLevelItemCount(), 1);
    // The stranger's letter, the one without a profile and the one stored in part stay.
    EXPECT_EQ(s_mail->Count(user), 3);
    EXPECT_TRUE(log().contains(QStringLiteral("квитанцію не збережено, ім'я не відповідає стандарту: x12345678.txt")));
    EXPECT_FALSE(frame.InterfaceBlocked());
    EXPECT_EQ(test::OpenToOthers(GetDataDir()), QStringList());

    // Receiving again finds the part-stored letter's receipt in the folder already; nothing is lost.
    frame.ActionReceive->trigger();
    EXPECT_EQ(files(TicketsFolder(kCode)), QStringList{base + "-2.XML"});
    EXPECT_EQ(s_mail->Count(user), 3);
}

TEST_F(ReceiveTicketsNetTest, WithoutAnAccountOrWithAWrongPasswordTheUserIsTold)
{
    TProfile bare;
    bare.name = QStringLiteral("Без пошти");
    bare.Code = QStringLiteral("11111111");
    ASSERT_TRUE(NewProfile(bare));
    {
        TFrameTickets frame;
        frame.SetProfileId(bare.Id);
        frame.Timer->stop();
        frame.ActionReceive->trigger();
        EXPECT_EQ(BoxTexts(),
                  QStringList{QStringLiteral(
                      "Не знайдено основного облікового запису електронної пошти. Перевірте установки профілю.")});
    }
    boxes->clear();
    const int32_t id = addProfiles(QStringLiteral("again@example.test"), QStringLiteral("wrong"));
    TFrameTickets frame;
    frame.SetProfileId(id);
    frame.Timer->stop();
    frame.ActionReceive->trigger();
    ASSERT_EQ(BoxTexts().size(), 1);
    EXPECT_TRUE(BoxTexts().first().startsWith(QStringLiteral("Помилка при отриманні пошти: \r\n\r\n")));
    EXPECT_TRUE(log().contains(QStringLiteral("помилка POP-компоненту: ")));
    EXPECT_FALSE(frame.InterfaceBlocked());
    EXPECT_TRUE(frame.ActionReceive->isEnabled());
}

TEST_F(ReceiveTicketsNetTest, CancellingOnTheBusyPanelStopsTheTransfer)
{
    const QString user = QStringLiteral("cancel@example.test");
    const int32_t id = addProfiles(user);
    for (int i = 1; i <= 3; ++i) {
        s_mail->Deliver(user,
                        LetterWith("dpi@authority.test",
                                   {{DpiName(kCode, "J1499801", "XML").toLatin1(), WrappedReceipt("<R/>", {})}}),
                        i);
    }
    TFrameTickets frame;
    frame.SetProfileId(id);
    frame.Timer->stop();
    // The cancel button is pressed as soon as the page lets events through.
    QTimer::singleShot(0, &frame, [&frame] {
        const TNotifyEvent cancel = frame.GetSplash()->GetOnCancel();
        if (cancel) {
            cancel();
        }
    });
    frame.ActionReceive->trigger();
    EXPECT_TRUE(log().contains(QStringLiteral("отримання пошти перервано користувачем"))) << log().toStdString();
    // The transfer was under way (the server was asked) when the user ended it; that needs no box.
    EXPECT_TRUE(log().contains(QStringLiteral("помилка POP-компоненту: ")));
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(log().contains(QStringLiteral("повідомлення на сервері відсутні")));
    EXPECT_FALSE(frame.GetSplash()->GetCancelVisible());
    EXPECT_FALSE(frame.InterfaceBlocked());
}

TEST_F(ReceiveTicketsNetTest, LettersWithMorePartsThanAreReadStayAndTheUserIsToldOncePerReceive)
{
    const QString user = QStringLiteral("many@example.test");
    const int32_t id = addProfiles(user);
    for (int letter = 1; letter <= 2; ++letter) {
        QList<QPair<QByteArray, QByteArray>> attachments;
        for (int i = 0; i < 1000; ++i) {
            const QString name = DpiName(kCode, QStringLiteral("J14%1").arg(10000 + i).toLatin1().constData(), "XML");
            attachments.append({name.toLatin1(), WrappedReceipt("<R/>", {QStringLiteral("KVTNUM=1")})});
        }
        s_mail->Deliver(user, LetterWith("dpi@authority.test", attachments), letter);
    }
    TFrameTickets frame;
    frame.SetProfileId(id);
    frame.Timer->stop();
    const QString why = QStringLiteral("лист залишено на сервері, квитанції не збережено: частин понад 999 у листі: 2");
    const QString told = QStringLiteral("Залишено на сервері листів, у яких понад 999 частин: 2.\r\n\r\n"
                                        "Квитанції з цих листів не збережено.");
    for (int receive = 1; receive <= 2; ++receive) {
        SCOPED_TRACE(receive);
        boxes->clear();
        frame.ActionReceive->trigger();
        EXPECT_EQ(BoxTexts(), QStringList{told});
        EXPECT_EQ(s_mail->Count(user), 2);
        EXPECT_TRUE(files(TicketsFolder(kCode)).isEmpty());
        EXPECT_EQ(log().count(why), 2 * receive);
    }
}

// Two instances of the program, each with its receive page, receive from one mailbox into one client root at
// the same time (the server lets both in): each receipt is stored once and filed once, nothing is lost and
// nobody is shown an error. What the receives do not own in the receipts folder stays: a user's copy of a
// receipt, and the file another writer is writing.
TEST_F(ReceiveTicketsNetTest, TwoInstancesReceivingFromOneMailboxAtOnceStoreAndFileEachReceiptOnce)
{
    const QString user = QStringLiteral("shared@example.test");
    const auto [id, stored] = receiptsMailbox(user);
    const QString folder = TicketsFolder(kCode);
    const QStringList others = {stored.first() + QStringLiteral(".backup"),
                                stored.first() + QStringLiteral(".qaxtmp-Wr1teR")};
    for (const QString& name : others) {
        WriteFile(folder + name, "not the receive's");
    }

    // The other instance's receive is under way when this one's starts.
    const QString started = root + QStringLiteral("second-started");
    QProcess second;
    second.start(QStringLiteral(QAX_RECEIVE_PAGE_WINDOW), {root, QString::number(id), started});
    ASSERT_TRUE(second.waitForStarted(30000));
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo::exists(started) && second.state() != QProcess::NotRunning && clock.elapsed() < 60000) {
        QThread::msleep(5);
    }
    ASSERT_TRUE(QFileInfo::exists(started)) << second.readAllStandardError().toStdString();
    {
        TFrameTickets frame;
        frame.SetProfileId(id);
        frame.Timer->stop();
        frame.ActionReceive->trigger();
        ASSERT_TRUE(second.state() == QProcess::NotRunning || second.waitForFinished(120000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardOutput().toStdString();
        EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(QLatin1Char('|')).toStdString();
        // The two receives met: one waited for the other.
        EXPECT_TRUE(log().contains(
            QStringLiteral("з цієї поштової скриньки квитанції приймає інша копія програми, очікування")));
        EXPECT_EQ(s_mail->Count(user), 0);
        QStringList expected = stored + others;
        expected.sort();
        EXPECT_EQ(files(folder), expected);
    }

    // Opened and filed ("Завершити"), each receipt makes one row.
    TFrameTickets frame;
    frame.SetProfileId(id);
    frame.Timer->stop();
    frame.ButtonOK->click();
    frame.ButtonOK->click();
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(QLatin1Char('|')).toStdString();
    TTickets rows;
    ASSERT_TRUE(LoadTickets(id, rows));
    QStringList filed;
    for (const TTicket& row : rows) {
        filed << row.FileName;
    }
    filed.sort();
    EXPECT_EQ(filed, stored);
    EXPECT_EQ(files(folder), others);
}

// Three instances of the program receive from one mailbox into one client root, all starting at once, where
// the mailbox's lock file cannot be had as it should, or where the profiles spell the mailbox differently: each
// receipt is stored once and none is lost, whatever runtime folder each was started with.
struct LockCase
{
    const char* name;
    const char* user;

    enum
    {
        LockFileIsAFolder,
        LockFileIsALink,
        ReceivedFolderIsReadOnly,
        LockFileIsReadOnly,
        SpelledTwoWays,
    } setting;
};

void PrintTo(const LockCase& Case, std::ostream* Out)
{
    *Out << Case.name;
}

class ReceiveLockTest : public ReceiveTicketsNetTest, public ::testing::WithParamInterface<LockCase>
{};

TEST_P(ReceiveLockTest, ThreeInstancesAtOnceStoreEachReceiptOnce)
{
    const LockCase& c = GetParam();
    const QString user = QString::fromLatin1(c.user);
    const auto [id, stored] = receiptsMailbox(user);

    const QString port = QString::number(s_mail->Port());
    const QString lockFile = TReceivedLetters::LockFileNameFor(QStringLiteral("127.0.0.1"), port, user);
    const QString received = QFileInfo(lockFile).absolutePath();
    ASSERT_TRUE(QDir().mkpath(received));
    QList<int32_t> profiles = {id, id, id};
    switch (c.setting) {
    case LockCase::LockFileIsAFolder:
        ASSERT_TRUE(QDir().mkpath(lockFile));
        break;
    case LockCase::LockFileIsALink:
        ASSERT_TRUE(QFile::link(root + QStringLiteral("elsewhere"), lockFile));
        break;
    case LockCase::LockFileIsReadOnly:
        WriteFile(lockFile, QByteArray());
        ASSERT_TRUE(QFile::setPermissions(lockFile, QFile::ReadOwner));
        [[fallthrough]];
    case LockCase::ReceivedFolderIsReadOnly:
        ASSERT_TRUE(QFile::setPermissions(received, QFile::ReadOwner | QFile::ExeOwner));
        break;
    case LockCase::SpelledTwoWays: {
        TEmailAccount capitals;
        capitals.Email = user;
        capitals.POPHost = QStringLiteral("127.0.0.1");
        capitals.POPPort = QStringLiteral("0") + port;
        capitals.POPSecure = SECURE_STARTTLS;
        capitals.POPUser = user.toUpper();
        capitals.POPPassword = kPassword;
        ASSERT_TRUE(InsertAccount(capitals));
        TProfiles all;
        ASSERT_TRUE(LoadProfiles(all));
        for (TProfile& other : all) {
            if (other.Id != id) {
                other.DefaultAccountId = capitals.Id;
                ASSERT_TRUE(SaveProfile(other.Id, other));
                profiles[1] = other.Id;
            }
        }
        ASSERT_NE(profiles[1], id);
        break;
    }
    }

    // Every instance opens its page, then all press "Прийняти квитанції" at once. They were started from different
    // sessions: each has a runtime folder of its own, or none.
    std::vector<Instance> instances(profiles.size());
    for (int i = 0; i < profiles.size(); ++i) {
        instances[i].Profile = profiles[i];
        const QString runtime = root + QStringLiteral("run-%1").arg(i);
        ASSERT_TRUE(QDir().mkpath(runtime));
        ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        if (i == 0) {
            instances[i].Environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            instances[i].Environment.insert(QStringLiteral("TMPDIR"), runtime);
        } else {
            instances[i].Environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        }
    }
    for (const Outcome& outcome : receiveAtOnce(instances)) {
        EXPECT_EQ(outcome.Code, 0) << outcome.Boxes.toStdString();
    }
    QFile::setPermissions(received, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The receives met: they waited for one another.
    EXPECT_TRUE(
        log().contains(QStringLiteral("з цієї поштової скриньки квитанції приймає інша копія програми, очікування")));
    EXPECT_EQ(s_mail->Count(user), 0);
    EXPECT_EQ(files(TicketsFolder(kCode)), stored);
    // The lock file served where it could; in a read-only folder the record of the letters cannot be kept, which
    // loses nothing.
    const bool lockFileServed = c.setting == LockCase::LockFileIsReadOnly || c.setting == LockCase::SpelledTwoWays;
    EXPECT_EQ(log().contains(QStringLiteral("помилка блокування поштової скриньки: ")), !lockFileServed);
    const bool readOnly = c.setting == LockCase::LockFileIsReadOnly || c.setting == LockCase::ReceivedFolderIsReadOnly;
    EXPECT_EQ(log().contains(QStringLiteral("помилка запису переліку прийнятих листів")), readOnly);
}

INSTANTIATE_TEST_SUITE_P(
    Locks,
    ReceiveLockTest,
    ::testing::Values(LockCase{"LockFileIsAFolder", "folder@example.test", LockCase::LockFileIsAFolder},
                      LockCase{"LockFileIsALink", "link@example.test", LockCase::LockFileIsALink},
                      LockCase{"ReceivedFolderIsReadOnly", "readonly@example.test", LockCase::ReceivedFolderIsReadOnly},
                      LockCase{"LockFileIsReadOnly", "readable@example.test", LockCase::LockFileIsReadOnly},
                      LockCase{"SpelledTwoWays", "spelled@example.test", LockCase::SpelledTwoWays}),
    [](const auto& param) { return std::string(param.param.name); });

// flock failing where the lock file lives, as a network file system makes it fail (tests/platform/fixture/
// FlockFailure.cpp, loaded into the instance): a lock that fails is no lock held by another. The receive ends by
// itself: with the receipts stored where the other lock carries it, else with the page's message and the server
// not asked.
struct FlockFailureCase
{
    const char* name;
    const char* user;
    const char* fail;   // QAX_FLOCK_FAIL
    bool onlyTheFile;   // flock fails for the lock file alone, not for its folder
    bool readOnlyFile;  // the lock file may only be read
    const char* reason; // what the log says failed; empty: nothing
};

void PrintTo(const FlockFailureCase& Case, std::ostream* Out)
{
    *Out << Case.name;
}

class ReceiveFlockFailureTest : public ReceiveTicketsNetTest, public ::testing::WithParamInterface<FlockFailureCase>
{};

TEST_P(ReceiveFlockFailureTest, TheReceiveEndsByItself)
{
    const FlockFailureCase& c = GetParam();
    const QString user = QString::fromLatin1(c.user);
    const auto [id, stored] = receiptsMailbox(user);
    const QString lockFile =
        TReceivedLetters::LockFileNameFor(QStringLiteral("127.0.0.1"), QString::number(s_mail->Port()), user);
    const QString received = QFileInfo(lockFile).absolutePath();
    // As an earlier receive left it.
    ASSERT_TRUE(QDir().mkpath(received));
    WriteFile(lockFile, QByteArray());
    if (c.readOnlyFile) {
        ASSERT_TRUE(QFile::setPermissions(lockFile, QFile::ReadOwner));
    }

    Instance instance;
    instance.Profile = id;
    instance.Environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QAX_FLOCK_FAILURE_LIBRARY));
    instance.Environment.insert(QStringLiteral("QAX_FLOCK_FAIL"), QString::fromLatin1(c.fail));
    instance.Environment.insert(QStringLiteral("QAX_FLOCK_FAIL_AT"),
                                QFileInfo(c.onlyTheFile ? lockFile : received).canonicalFilePath());
    const std::vector<Outcome> outcome = receiveAtOnce({instance});
    ASSERT_EQ(outcome.size(), 1U);

    const bool told = *c.reason != '\0';
    const bool carried = !told || c.onlyTheFile;
    EXPECT_EQ(outcome[0].Code, carried ? 0 : 1) << outcome[0].Boxes.toStdString();
    if (carried) {
        EXPECT_EQ(s_mail->Count(user), 0);
        EXPECT_EQ(files(TicketsFolder(kCode)), stored);
    } else {
        EXPECT_EQ(outcome[0].Boxes,
                  QStringLiteral("Помилка при отриманні пошти: \r\n\r\nНе вдалося заблокувати поштову скриньку від "
                                 "одночасного прийому іншою копією програми. Перевірте права доступу до папки %1 та "
                                 "вільне місце на диску.")
                      .arg(received));
        EXPECT_EQ(s_mail->Count(user), stored.size());
        EXPECT_FALSE(log().contains(QStringLiteral("помилка POP-компоненту: "))) << log().toStdString();
    }
    EXPECT_FALSE(log().contains(QStringLiteral("з цієї поштової скриньки квитанції приймає інша копія програми")));
    EXPECT_EQ(log().contains(QStringLiteral("помилка блокування поштової скриньки: ")), told);
    if (told) {
        EXPECT_TRUE(log().contains(QStringLiteral("cannot lock %1: %2").arg(lockFile, QString::fromLatin1(c.reason))))
            << log().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures,
    ReceiveFlockFailureTest,
    ::testing::Values(
        // The folder carries the receive.
        FlockFailureCase{"NoLockServiceForTheFile", "nolockfile@example.test", "37", true, false, "No locks available"},
        FlockFailureCase{"NoLockService", "nolocks@example.test", "37", false, false, "No locks available"},
        // Opened for writing, the lock file takes NFS's exclusive lock, and the folder its shared one.
        FlockFailureCase{"NfsWritableLockFile", "nfs@example.test", "read-only", false, false, ""},
        // Neither the read-only lock file nor the folder can be locked exclusively there.
        FlockFailureCase{
            "NfsReadOnlyLockFile", "nfsreadonly@example.test", "read-only", false, true, "Bad file descriptor"}),
    [](const auto& param) { return std::string(param.param.name); });

// A POP3 server of our own that serves the letters of a folder and can drop the line before QUIT.
class ScriptedPop3
{
public:
    bool Start(const QString& MailDir, const QStringList& Options)
    {
        QStringList argv = {QStringLiteral("/usr/bin/python3"),
                            QStringLiteral(QAX_SOURCE_DIR "/tests/mail/pop3_script.py"),
                            QStringLiteral("--mail-dir"),
                            MailDir};
        m_port = m_server.StartScripted(argv + Options, MailDir + QStringLiteral(".log"));
        return m_port > 0;
    }

    int Port() const { return m_port; }

private:
    mailtest::ServerProcess m_server;
    int m_port = 0;
};

// Three letters of one receipt each from a scripted server whose line drops after the second deletion; the
// parameter tells whether the server offers unique ids (UIDL).
class ReceiveCutShortTest : public ReceiveTicketsNetTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        ReceiveTicketsNetTest::SetUp();
        auto markers = std::make_shared<MarkerCryptoManager>();
        markers->Key.Stamp = true;
        markers->Key.ClientEDRPOUCode = kCode;
        Core::Creators().NewCryptoManager = [markers] { return markers; };
        mailDir = root + QStringLiteral("scripted");
        QDir().mkpath(mailDir);
        for (int i = 1; i <= 3; ++i) {
            const QString name = DpiName(kCode, QStringLiteral("J149980%1").arg(i).toLatin1().constData(), "XML");
            stored << name.left(name.size() - 4) + QStringLiteral("-0.XML");
            const QByteArray receipt =
                WrappedReceipt("<R" + QByteArray::number(i) + "/>", {QStringLiteral("KVTNUM=1")});
            QFile letter(mailDir + QStringLiteral("/%1.eml").arg(i));
            ASSERT_TRUE(letter.open(QIODevice::WriteOnly));
            letter.write(LetterWith("dpi@authority.test", {{name.toLatin1(), receipt}}));
        }
        QStringList options = {QStringLiteral("--drop-after-dele"), QStringLiteral("2")};
        if (!GetParam()) {
            options << QStringLiteral("--no-uidl");
        }
        ASSERT_TRUE(server.Start(mailDir, options));
        id = addProfiles(QStringLiteral("cut@example.test"), kPassword, server.Port());
    }

    QStringList lettersLeft() const { return QDir(mailDir).entryList(QDir::Files); }

    // Opens the listed receipts and files them ("Завершити"), which takes them out of the folder.
    void fileReceipts(TFrameTickets& frame) const
    {
        frame.ButtonOK->click();
        frame.ButtonOK->click();
        EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(QLatin1Char('|')).toStdString();
    }

    QStringList ticketRows() const
    {
        TTickets rows;
        EXPECT_TRUE(LoadTickets(id, rows));
        QStringList names;
        for (const TTicket& row : rows) {
            names << row.FileName;
        }
        names.sort();
        return names;
    }

    QString mailDir;
    QStringList stored;
    ScriptedPop3 server;
    int32_t id = 0;
};

TEST_P(ReceiveCutShortTest, AReceiveCutShortAndRunAgainKeepsEachReceiptOnceOnDiskAndInTheTable)
{
    TFrameTickets frame;
    frame.SetProfileId(id);
    frame.Timer->stop();
    // A write cut short by a kill long ago left its temporary file behind; it is neither listed nor kept.
    const QString leftover = TicketsFolder(kCode) + stored.first() + QStringLiteral(".qaxtmp-q7Rt2Z");
    QFile(leftover).open(QIODevice::WriteOnly);
    ASSERT_TRUE(test::Backdate(leftover, kStaleTemporaryFileSeconds + 60));

    // The line drops after the second letter's deletion: the server deletes nothing.
    frame.ActionReceive->trigger();
    EXPECT_EQ(BoxTexts().size(), 1);
    EXPECT_EQ(files(TicketsFolder(kCode)), stored.mid(0, 2));
    EXPECT_EQ(lettersLeft().size(), 3);
    EXPECT_FALSE(QFileInfo::exists(leftover));
    EXPECT_EQ(frame.ListView->topLevelItemCount(), 2);

    // With or without unique ids, the receipts in the folder tell the letters already stored.
    boxes->clear();
    frame.ActionReceive->trigger();
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(files(TicketsFolder(kCode)), stored);
    EXPECT_TRUE(lettersLeft().isEmpty());
    EXPECT_EQ(frame.ListView->topLevelItemCount(), 3);

    // Opened and filed, each receipt makes one row.
    fileReceipts(frame);
    EXPECT_EQ(ticketRows(), stored);
}

TEST_P(ReceiveCutShortTest, ReceiptsFiledBeforeTheNextReceiveAreNotStoredAgainWhereTheServerHasIds)
{
    // "Завершити" closes the page: every receive below opens it anew, as the user would.
    const auto receive = [this] {
        auto frame = std::make_unique<TFrameTickets>();
        frame->SetProfileId(id);
        frame->Timer->stop();
        frame->ActionReceive->trigger();
        return frame;
    };
    const QString records = GetDataDir() + QStringLiteral("received");
    const auto recorded = [&records] {
        // The mailbox's lock file sits beside its record.
        const QStringList names = QDir(records).entryList({QStringLiteral("*.uidl")}, QDir::Files);
        EXPECT_EQ(names.size(), 1);
        QStringList uids = TReceivedLetters::ParseRecord(ReadFile(records + QLatin1Char('/') + names.value(0))).keys();
        uids.sort();
        return uids;
    };
    {
        const auto first = receive();
        EXPECT_EQ(BoxTexts().size(), 1);
        EXPECT_EQ(lettersLeft().size(), 3);
        boxes->clear();
        fileReceipts(*first);
    }
    if (GetParam()) {
        // The two letters deleted in the session cut short stay in the record, readable by the user alone.
        EXPECT_EQ(recorded(), (QStringList{QStringLiteral("1.eml"), QStringLiteral("2.eml")}));
        EXPECT_EQ(test::OpenToOthers(GetDataDir()), QStringList());
    }
    EXPECT_TRUE(files(TicketsFolder(kCode)).isEmpty());
    EXPECT_EQ(ticketRows(), stored.mid(0, 2));

    const auto frame = receive();
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(lettersLeft().isEmpty());
    const QString known = QStringLiteral("лист вже прийнято раніше, видалено на сервері: %1.eml");
    if (!GetParam()) {
        // Without ids only the folder tells: the filed receipts come again (the server's limit).
        EXPECT_FALSE(log().contains(known.arg(1)));
        EXPECT_EQ(files(TicketsFolder(kCode)), stored);
        return;
    }
    EXPECT_EQ(log().count(known.arg(1)), 1);
    EXPECT_EQ(log().count(known.arg(2)), 1);
    EXPECT_EQ(files(TicketsFolder(kCode)), stored.mid(2));
    fileReceipts(*frame);
    EXPECT_EQ(ticketRows(), stored);
    // The server confirmed every deletion of that receive: the record keeps none of them.
    EXPECT_EQ(recorded(), QStringList());
    EXPECT_EQ(test::OpenToOthers(GetDataDir()), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Servers, ReceiveCutShortTest, ::testing::Bool(), [](const auto& param) {
    return std::string(param.param ? "WithUidl" : "WithoutUidl");
});

// Receipt letters from a scripted server that breaks the rules as the options ask.
class ReceiveFromScriptedTest : public ReceiveTicketsNetTest
{
protected:
    void SetUp() override
    {
        ReceiveTicketsNetTest::SetUp();
        mailDir = root + QStringLiteral("scripted");
        QDir().mkpath(mailDir);
    }

    // Letter Number with a receipt of its own, Padding bytes longer; gives the name the receipt is stored under.
    QString deliver(int number, int padding = 0)
    {
        const QString name = DpiName(kCode, QStringLiteral("J1%1").arg(499800 + number).toLatin1().constData(), "XML");
        const QByteArray receipt =
            WrappedReceipt("<R" + QByteArray::number(number) + QByteArray(padding, 'p') + "/>", {"KVTNUM=1"});
        QFile file(mailDir + QStringLiteral("/%1.eml").arg(number));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // As the sender's server would, every letter gets an id of its own.
        file.write("Message-ID: <" + QByteArray::number(number) + "@authority.test>\r\n"
                   + LetterWith("dpi@authority.test", {{name.toLatin1(), receipt}}));
        return name.left(name.size() - 4) + QStringLiteral("-0.XML");
    }

    void start(const QStringList& options)
    {
        ASSERT_TRUE(server.Start(mailDir, options));
        id = addProfiles(QStringLiteral("scripted@example.test"), kPassword, server.Port());
    }

    // One press of "Прийняти квитанції" on a page opened for it.
    void receive()
    {
        TFrameTickets frame;
        frame.SetProfileId(id);
        frame.Timer->stop();
        frame.ActionReceive->trigger();
    }

    QStringList lettersLeft() const { return QDir(mailDir).entryList(QDir::Files); }

    // As receive, with the busy panel's cancel pressed after Bound ms: a receive that would run on ends there.
    void receiveWithin(int bound)
    {
        TFrameTickets frame;
        frame.SetProfileId(id);
        frame.Timer->stop();
        QTimer::singleShot(bound, &frame, [&frame] {
            if (const TNotifyEvent cancel = frame.GetSplash()->GetOnCancel()) {
                cancel();
            }
        });
        frame.ActionReceive->trigger();
        EXPECT_FALSE(log().contains(QStringLiteral("отримання пошти перервано користувачем")));
    }

    QString recordFile() const
    {
        return TReceivedLetters::FileNameFor(
            QStringLiteral("127.0.0.1"), QString::number(server.Port()), QStringLiteral("scripted@example.test"));
    }

    // The lines of the scripted mailbox's record of received letters.
    QByteArrayList recordLines() const
    {
        QByteArrayList lines = ReadFile(recordFile()).split('\n');
        lines.removeAll(QByteArray());
        return lines;
    }

    QString mailDir;
    ScriptedPop3 server;
    int32_t id = 0;
};

// A server whose ids are the letters' numbers gives the ids of deleted letters to new ones. The parameter
// tells whether it answers QUIT: when it does not, the client cannot know the deletions were carried out and
// keeps the letters in its record, and only their sizes and header blocks tell the new letters from them.
class ReceiveReusedIdsTest : public ReceiveFromScriptedTest, public ::testing::WithParamInterface<bool>
{};

TEST_P(ReceiveReusedIdsTest, NewLettersUnderTheIdsOfDeletedOnesAreStored)
{
    QStringList stored;
    for (int i = 1; i <= 3; ++i) {
        stored << deliver(i);
    }
    QStringList options = {QStringLiteral("--number-uidl")};
    if (GetParam()) {
        options << QStringLiteral("--lose-quit-answer");
    }
    start(options);
    receive();
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(files(TicketsFolder(kCode)), stored);
    EXPECT_TRUE(lettersLeft().isEmpty());

    // Three new letters come as m1, m2 and m3 again.
    for (int i = 4; i <= 6; ++i) {
        stored << deliver(i, 30);
    }
    receive();
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(files(TicketsFolder(kCode)), stored);
    EXPECT_TRUE(lettersLeft().isEmpty());
    EXPECT_FALSE(log().contains(QStringLiteral("лист вже прийнято раніше"))) << log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, ReceiveReusedIdsTest, ::testing::Bool(), [](const auto& param) {
    return std::string(param.param ? "QuitAnswerLost" : "QuitAnswered");
});

// The same with every new letter of the size of the letter recorded under its id, as receipts of one kind are:
// the header block tells them apart, given by TOP or, where the server refuses TOP (the parameter), by the
// letter itself.
class ReceiveUnconfirmedTest : public ReceiveFromScriptedTest, public ::testing::WithParamInterface<bool>
{};

TEST_P(ReceiveUnconfirmedTest, NewLettersOfTheRecordedSizeUnderRecordedIdsAreStored)
{
    QStringList options = {QStringLiteral("--number-uidl"), QStringLiteral("--lose-quit-answer")};
    if (GetParam()) {
        options << QStringLiteral("--no-top");
    }
    start(options);
    QStringList stored;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        // Numbers of two digits keep every letter one size (below 100, within the form names take).
        for (int i = 1; i <= 3; ++i) {
            stored << deliver(10 + 3 * round + i);
        }
        stored.sort();
        receive();
        EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(files(TicketsFolder(kCode)), stored);
        EXPECT_TRUE(lettersLeft().isEmpty());
    }
    EXPECT_FALSE(log().contains(QStringLiteral("лист вже прийнято раніше"))) << log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, ReceiveUnconfirmedTest, ::testing::Bool(), [](const auto& param) {
    return std::string(param.param ? "TopRefused" : "TopOffered");
});

TEST_F(ReceiveFromScriptedTest, AnIdListingPastItsBoundIsDoneWithout)
{
    QStringList stored;
    for (int i = 1; i <= 3; ++i) {
        stored << deliver(i);
    }
    start({QStringLiteral("--bad-uidl"), QStringLiteral("bytes")});
    receive();
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(files(TicketsFolder(kCode)), stored);
    EXPECT_TRUE(lettersLeft().isEmpty());
}

// A letter body without end is cut once it runs past the size the server announced, and left on the server; the
// page says so and stores nothing of it. Most of what the cut allows comes at once, so the cut comes after a few
// seconds at the slow rate, before a window of waiting below the answers' rate floor is over.
TEST_F(ReceiveFromScriptedTest, AnEndlessLetterIsCutPastItsAnnouncedSize)
{
    deliver(1);
    const qint64 announced = 200;
    QByteArray letter = ReadFile(mailDir + QStringLiteral("/1.eml"));
    letter.replace("\r\n", "\n");
    // Measured as the client measures it: every line with one line end.
    const qint64 measured = letter.size() + (letter.endsWith('\n') ? 0 : 1);
    const qint64 lines = (Pop3Client::AnswerLimit(announced) - measured) / 19 - 5;
    ASSERT_GT(lines, 0);
    start({QStringLiteral("--list-size"),
           QString::number(announced),
           QStringLiteral("--endless-body"),
           QStringLiteral("20"),
           QStringLiteral("--endless-burst"),
           QString::number(lines * 20)});

    QElapsedTimer clock;
    clock.start();
    receive();
    // The size ended it, not the rate floor.
    EXPECT_LT(clock.elapsed(), 60000);
    EXPECT_EQ(BoxTexts(), QStringList{kToldOverlong.arg(1)});
    EXPECT_TRUE(files(TicketsFolder(kCode)).isEmpty());
    EXPECT_EQ(lettersLeft().size(), 1);
}

struct SlowPeer
{
    const char* name;
    QStringList options;
    int padding;   // bytes the letter's receipt is longer
    bool timedOut; // the letter ends as a time-out; else it is stored
};

void PrintTo(const SlowPeer& peer, std::ostream* out)
{
    *out << peer.name;
}

// A peer slower than an honest slow link holds no receive, whatever it announces. The rate window is shortened
// to 8 s (the floors stay), several times any delay a loaded machine puts on a scripted server's answers; a
// receive still running after kBound is cancelled, so one that would run on fails here instead of hanging.
class ReceiveFromSlowPeerTest : public ReceiveFromScriptedTest, public ::testing::WithParamInterface<SlowPeer>
{
protected:
    static constexpr std::chrono::milliseconds kWindow{8000};
    static constexpr int kBound = 90000;

    void SetUp() override
    {
        ReceiveFromScriptedTest::SetUp();
        Core::Creators().NewMailReceive = [] {
            IMailReceivePtr receive = factory::NewMailReceive();
            std::dynamic_pointer_cast<TMaiReceive>(receive)->SetRateWindow(kWindow);
            return receive;
        };
    }
};

// The link a quarter faster than the answers' floor.
const int kQuarterAboveTheFloor = Pop3Client::kMinAnswerRate * 5 / 4;

// A letter body and an id listing without end at 20 bytes a second end once a window of waiting went by: the
// letter as a time-out shown to the user, the listing as one the receive does without. So does a server that
// answers every listing and letter late, each in time for the read time-out, though no answer alone takes a
// window. A letter a quarter faster than the floor comes whole though it takes longer than a window.
TEST_P(ReceiveFromSlowPeerTest, AnAnswerBelowTheFloorEndsWithinAWindowOneAboveItComesWhole)
{
    const SlowPeer& peer = GetParam();
    const QString stored = deliver(1, peer.padding);
    if (peer.padding > 0) {
        ASSERT_GT(QFileInfo(mailDir + QStringLiteral("/1.eml")).size(), kQuarterAboveTheFloor * kWindow.count() / 1000);
    }
    start(peer.options);
    TFrameTickets frame;
    frame.SetProfileId(id);
    frame.Timer->stop();
    QTimer::singleShot(kBound, &frame, [&frame] {
        if (const TNotifyEvent cancel = frame.GetSplash()->GetOnCancel()) {
            cancel();
        }
    });
    QElapsedTimer clock;
    clock.start();
    frame.ActionReceive->trigger();
    const qint64 elapsed = clock.elapsed();
    EXPECT_FALSE(log().contains(QStringLiteral("отримання пошти перервано користувачем"))) << elapsed;
    if (peer.timedOut) {
        EXPECT_EQ(BoxTexts(),
                  QStringList{QStringLiteral("Помилка при отриманні пошти: \r\n\r\nПомилка сокету (10060): "
                                             "Connection timed out.")});
        EXPECT_TRUE(files(TicketsFolder(kCode)).isEmpty());
        EXPECT_EQ(lettersLeft().size(), 1);
    } else {
        EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(files(TicketsFolder(kCode)), QStringList{stored});
        EXPECT_TRUE(lettersLeft().isEmpty());
    }
    // A window of waiting, at the least.
    EXPECT_GE(elapsed, kWindow.count());
}

INSTANTIATE_TEST_SUITE_P(
    Peers,
    ReceiveFromSlowPeerTest,
    ::testing::Values(
        SlowPeer{"EndlessBodyUnderItsTrueSize", {QStringLiteral("--endless-body"), QStringLiteral("20")}, 0, true},
        SlowPeer{"EndlessBodyUnderTheLargestSize",
                 {QStringLiteral("--list-size"),
                  QStringLiteral("9223372036854775807"),
                  QStringLiteral("--endless-body"),
                  QStringLiteral("20")},
                 0,
                 true},
        SlowPeer{"EndlessIdListing", {QStringLiteral("--bad-uidl"), QStringLiteral("slow")}, 0, false},
        SlowPeer{"EveryAnswerLate", {QStringLiteral("--late-answers"), QStringLiteral("3")}, 0, true},
        SlowPeer{"LetterAQuarterAboveTheFloor",
                 {QStringLiteral("--body-rate"), QString::number(kQuarterAboveTheFloor)},
                 10000,
                 false}),
    [](const auto& param) { return std::string(param.param.name); });

struct OverlongLetter
{
    const char* name;
    int padding; // bytes the letter's receipt is longer
    QStringList options;
};

void PrintTo(const OverlongLetter& letter, std::ostream* out)
{
    *out << letter.name;
}

// A letter that cannot be read whole stays on the server, and the receive goes on: the letters before and after
// it are stored and deleted, and the user is told of it at every receive. Such a letter (the first parameter) is
// longer than the size the server announced for it, or has a line longer than is read under its true size.
// Where the server gives ids (the second), later receives pass it over without reading it; without ids it is cut
// again.
class ReceiveOverlongTest : public ReceiveFromScriptedTest,
                            public ::testing::WithParamInterface<std::tuple<OverlongLetter, bool>>
{};

TEST_P(ReceiveOverlongTest, ALetterThatCannotBeReadWholeStaysAndHoldsUpNoOther)
{
    const auto& [letter, uidl] = GetParam();
    QStringList stored = {deliver(1), deliver(3)};
    stored.sort();
    deliver(2, letter.padding);
    const QByteArray bytes = ReadFile(mailDir + QStringLiteral("/2.eml"));
    qsizetype longest = 0;
    for (const QByteArray& line : bytes.split('\n')) {
        longest = std::max(longest, line.size());
    }
    ASSERT_TRUE(letter.options.isEmpty() ? longest > Pop3Client::kMaxMessageLine
                                         : bytes.size() > Pop3Client::AnswerLimit(100));
    QStringList options = letter.options;
    if (!uidl) {
        options << QStringLiteral("--no-uidl");
    }
    start(options);
    const QString cut =
        QStringLiteral("лист залишено на сервері, квитанції не збережено: не вдалося прочитати повністю");
    const QString passed =
        QStringLiteral("лист залишено на сервері, як і раніше: не вдалося прочитати повністю: 2.eml");
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        boxes->clear();
        receive();
        EXPECT_EQ(BoxTexts(), QStringList{kToldOverlong.arg(1)});
        EXPECT_EQ(files(TicketsFolder(kCode)), stored);
        EXPECT_EQ(lettersLeft(), QStringList{QStringLiteral("2.eml")});
        EXPECT_EQ(log().count(cut), uidl ? 1 : round);
        EXPECT_EQ(log().count(passed), uidl ? round - 1 : 0);
    }
}

// The receipt goes into the letter as one line of base64, a third longer than the receipt.
INSTANTIATE_TEST_SUITE_P(
    Letters,
    ReceiveOverlongTest,
    ::testing::Combine(
        ::testing::Values(OverlongLetter{"LongerThanAnnounced",
                                         40100,
                                         {QStringLiteral("--list-size-of"), QStringLiteral("2.eml:100")}},
                          OverlongLetter{"LineLongerThanIsRead", Pop3Client::kMaxMessageLine * 3 / 4 + 1024, {}}),
        ::testing::Bool()),
    [](const auto& param) {
        return std::string(std::get<0>(param.param).name) + (std::get<1>(param.param) ? "WithUidl" : "WithoutUidl");
    });

// A server that lists one more letter in every session, each too long to be read whole, holds no receive: a
// receive deals with the letters its first session counted and opens a few sessions at most, the other letters
// are stored and deleted, and the record holds the letters left on the server rather than a line a session.
TEST_F(ReceiveFromScriptedTest, AServerAddingALetterInEverySessionHoldsNoReceive)
{
    QStringList stored;
    for (int i = 1; i <= 3; ++i) {
        stored << deliver(i);
    }
    stored.sort();
    deliver(9, 40100);
    const QString added = root + QStringLiteral("added.eml");
    ASSERT_TRUE(QFile::rename(mailDir + QStringLiteral("/9.eml"), added));
    start({QStringLiteral("--add-each-login"), added, QStringLiteral("--list-size-of"), QStringLiteral("added-*:100")});
    qsizetype sessions = 0;
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        boxes->clear();
        receiveWithin(60000);
        // A letter added by every session, and nothing else.
        const QStringList left = lettersLeft();
        EXPECT_EQ(left.filter(QStringLiteral("added-")), left);
        EXPECT_GE(left.size() - sessions, 1);
        EXPECT_LE(left.size() - sessions, TMaiReceive::kMaxSessions);
        sessions = left.size();
        EXPECT_EQ(files(TicketsFolder(kCode)), stored);
        ASSERT_EQ(BoxTexts().size(), 1);
        EXPECT_TRUE(BoxTexts().first().startsWith(kToldOverlong.section(QLatin1Char('%'), 0, 0)));
        EXPECT_LE(recordLines().size(), left.size());
        if (HasFailure()) {
            break;
        }
    }
}

// Letters that cannot be read whole cost a session each, a few a receive: the letters after them wait for the
// next receive, and a letter stored before them is deleted in a last session of its own. The server adds a
// stranger's letter at every login, which counts the sessions.
TEST_F(ReceiveFromScriptedTest, LettersThatCannotBeReadWholeCostAFewSessionsAReceive)
{
    QStringList stored = {deliver(1)};
    QStringList overlong;
    for (int i = 2; i <= 7; ++i) {
        deliver(i, 40100);
        overlong << QStringLiteral("%1.eml").arg(i);
    }
    const QString last = deliver(8);
    const QString stranger = root + QStringLiteral("stranger.eml");
    QFile letter(stranger);
    ASSERT_TRUE(letter.open(QIODevice::WriteOnly));
    letter.write(LetterWith("stranger@else.test", {{"note.txt", "note"}}));
    letter.close();
    start({QStringLiteral("--list-size-of"),
           QStringLiteral("[2-7].eml:100"),
           QStringLiteral("--add-each-login"),
           stranger});
    const auto sessions = [this] { return lettersLeft().filter(QStringLiteral("added-")).size(); };

    receiveWithin(60000);
    EXPECT_LE(sessions(), TMaiReceive::kMaxSessions);
    EXPECT_EQ(files(TicketsFolder(kCode)), stored);
    EXPECT_FALSE(lettersLeft().contains(QStringLiteral("1.eml")));
    EXPECT_TRUE(lettersLeft().contains(QStringLiteral("8.eml")));
    // Later receives pass over the letters cut before, and reach the last one.
    for (int round = 2; round <= 4 && lettersLeft().contains(QStringLiteral("8.eml")); ++round) {
        SCOPED_TRACE(round);
        const qsizetype before = sessions();
        receiveWithin(60000);
        EXPECT_LE(sessions() - before, TMaiReceive::kMaxSessions);
    }
    stored << last;
    stored.sort();
    EXPECT_EQ(files(TicketsFolder(kCode)), stored);
    QStringList left = lettersLeft();
    left.removeIf([](const QString& name) { return name.startsWith(QLatin1String("added-")); });
    EXPECT_EQ(left, overlong);
    EXPECT_EQ(recordLines().size(), overlong.size());
}

// A server that keeps mail in mbox files marks a letter read: with the deletion of the first receive lost and
// its receipts filed out of the folder, the next receive still knows the marked letters (by TOP or, where the
// server refuses it, by the letter itself) and deletes them without storing their receipts again.
class ReceiveMarkedReadTest : public ReceiveFromScriptedTest, public ::testing::WithParamInterface<bool>
{};

TEST_P(ReceiveMarkedReadTest, ALetterTheServerMarkedReadIsStillKnown)
{
    auto markers = std::make_shared<MarkerCryptoManager>();
    markers->Key.Stamp = true;
    markers->Key.ClientEDRPOUCode = kCode;
    Core::Creators().NewCryptoManager = [markers] { return markers; };
    QStringList stored;
    for (int i = 1; i <= 3; ++i) {
        stored << deliver(i);
    }
    QStringList options = {QStringLiteral("--mark-read"), QStringLiteral("--drop-after-dele"), QStringLiteral("2")};
    if (GetParam()) {
        options << QStringLiteral("--no-top");
    }
    start(options);
    {
        TFrameTickets frame;
        frame.SetProfileId(id);
        frame.Timer->stop();
        frame.ActionReceive->trigger();
        // The line dropped after the second deletion: the server deleted nothing.
        EXPECT_EQ(BoxTexts().size(), 1);
        EXPECT_EQ(files(TicketsFolder(kCode)), stored.mid(0, 2));
        EXPECT_EQ(lettersLeft().size(), 3);
        boxes->clear();
        // Opened and filed ("Завершити"), the receipts leave the folder.
        frame.ButtonOK->click();
        frame.ButtonOK->click();
        EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(QLatin1Char('|')).toStdString();
    }
    EXPECT_TRUE(files(TicketsFolder(kCode)).isEmpty());
    for (const char* name : {"/1.eml", "/2.eml"}) {
        EXPECT_TRUE(ReadFile(mailDir + QLatin1String(name)).contains("\r\nStatus: RO\r\nX-Status: ")) << name;
    }

    receive();
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(files(TicketsFolder(kCode)), stored.mid(2));
    EXPECT_TRUE(lettersLeft().isEmpty());
    const QString known = QStringLiteral("лист вже прийнято раніше, видалено на сервері: %1.eml");
    EXPECT_EQ(log().count(known.arg(1)), 1);
    EXPECT_EQ(log().count(known.arg(2)), 1);
    EXPECT_TRUE(recordLines().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Servers, ReceiveMarkedReadTest, ::testing::Bool(), [](const auto& param) {
    return std::string(param.param ? "TopRefused" : "TopOffered");
});

// A record written before the fields that mark a letter read were left out of the header digest holds the
// digest of every line of the header block: a letter that carried such fields already is known by it.
TEST_F(ReceiveFromScriptedTest, ALetterRecordedUnderItsFullHeaderDigestIsStillKnown)
{
    deliver(1);
    const QString stored = deliver(2);
    const QString name = mailDir + QStringLiteral("/1.eml");
    QByteArray letter = ReadFile(name);
    ASSERT_GT(letter.indexOf("\r\n\r\n"), 0);
    letter.insert(letter.indexOf("\r\n\r\n"), "\r\nStatus: O\r\nX-UID: 7");
    WriteFile(name, letter);
    // The digest as it was taken: every line of the header block, its line end and trailing blanks dropped, with
    // a bare LF after each.
    QCryptographicHash full(QCryptographicHash::Sha256);
    for (QByteArray line : letter.left(letter.indexOf("\r\n\r\n")).split('\n')) {
        while (line.endsWith('\r') || line.endsWith(' ') || line.endsWith('\t')) {
            line.chop(1);
        }
        full.addData(line + '\n');
    }
    start({});
    ASSERT_TRUE(QDir().mkpath(QFileInfo(recordFile()).absolutePath()));
    WriteFile(recordFile(), "1.eml " + QByteArray::number(letter.size()) + ' ' + full.result().toHex() + '\n');

    receive();
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(files(TicketsFolder(kCode)), QStringList{stored});
    EXPECT_TRUE(lettersLeft().isEmpty());
    EXPECT_EQ(log().count(QStringLiteral("лист вже прийнято раніше, видалено на сервері: 1.eml")), 1);
}

// A letter of 40 MiB, a thousand times a receipt letter, under a size no letter has or none: it is read up to
// Pop3Client::kMaxMessage at most, left on the server as one that cannot be read whole, and the letters before
// and after it are stored.
class ReceiveUnsizedTest : public ReceiveFromScriptedTest, public ::testing::WithParamInterface<bool>
{};

TEST_P(ReceiveUnsizedTest, ALetterPastTheCapIsLeftAndTheOthersStored)
{
    constexpr qint64 kLength = 40LL * 1024 * 1024;
    ASSERT_GT(kLength, Pop3Client::kMaxMessage);
    QStringList stored = {deliver(1), deliver(3)};
    stored.sort();
    deliver(2);
    start({QStringLiteral("--pad-of"),
           QStringLiteral("2.eml:%1").arg(kLength),
           QStringLiteral("--list-size-of"),
           GetParam() ? QStringLiteral("2.eml:9223372036854775807") : QStringLiteral("2.eml:-")});
    receiveWithin(60000);
    EXPECT_EQ(BoxTexts(), QStringList{kToldOverlong.arg(1)});
    EXPECT_EQ(files(TicketsFolder(kCode)), stored);
    EXPECT_EQ(lettersLeft(), QStringList{QStringLiteral("2.eml")});
    EXPECT_EQ(
        log().count(QStringLiteral("лист залишено на сервері, квитанції не збережено: не вдалося прочитати повністю")),
        1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReceiveUnsizedTest, ::testing::Bool(), [](const auto& param) {
    return std::string(param.param ? "Huge" : "Missing");
});

} // namespace
} // namespace qax::screens
