// The receive page offscreen with marker signatures: storing receipts under their receipt numbers, adding
// and deleting files, the mail handler's decisions, the question after opening, the key rules, the three
// passes and post-processing, viewing, and saving into the output catalogs and the receipt table.
#include "client/core/MailboxLock.h"
#include "client/core/PrivateFiles.h"
#include "client/core/data/DataVerify.h"
#include "client/core/data/EmailAccount.h"
#include "client/core/data/Profile.h"
#include "client/core/data/ReceivedLetters.h"
#include "client/core/data/StoredFiles.h"
#include "client/core/data/Ticket.h"
#include "client/core/data/Utils.h"
#include "client/ui/ReceiveTicketsForm.h"
#include "client/ui/ViewTicketForm.h"
#include "tests/core/FileAge.h"
#include "tests/core/PrivateModes.h"
#include "tests/screens/ReceiptFixtures.h"
#include "tests/screens/ScreenDriver.h"

#include "platform/FileLock.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

namespace qax::screens {
namespace {

// Drives the receive page (TFrameTickets) without showing it and checks what it leaves on disk, in
// its list, in the message boxes collected by BoxTexts, and in the receive_tickets.log debug log.
// The fixture hands one shared MarkerCryptoManager to the page through Core::Creators and creates
// two profiles: Альфа with kCode, whose output catalogs lie under root, and Бета with kOtherCode.
// Each test builds a fresh page and calls SetProfileId before anything else. Receipts are made
// with WrappedReceipt over the header lines from transport(), whose KVTNUM and SND_DATE give the
// stored name and the received time. OpenTicketsTest adds storeReceipts, which must run before
// opening, and state, which reads a row's status.
const QString kCode = QStringLiteral("12345678");
const QString kOtherCode = QStringLiteral("87654321");

// Lets the page's opening timer fire (at most twenty seconds): its question, if any, has been put then.
bool waitForOpeningTimer(const TFrameTickets& frame)
{
    QElapsedTimer clock;
    clock.start();
    // Pumps events in slices of at most 10 ms, so the timer's slot can run. The loop stops as soon
    // as the timer is no longer active, or once the clock passes 20000 ms.
    while (frame.Timer->isActive() && clock.elapsed() < 20000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Returns true only if the timer stopped, so callers can ASSERT on it and fail instead of
    // going on while the question is still to come.
    return !frame.Timer->isActive();
}

// Header lines of a receipt's transport wrapper. KVTNUM picks the stored name's suffix. SND_DATE
// is read as yyyyMMddhhmmss, so the default 20131009101112 becomes 2013-10-09 10:11:12, as
// ThreePassesPostProcessingAndSaving checks.
QStringList transport(int kvtnum, const char* sent = "20131009101112")
{
    return {QStringLiteral("CERTYPE=UA1"),
            QStringLiteral("EDRPOU=12345678"),
            QStringLiteral("KVTNUM=%1").arg(kvtnum),
            QStringLiteral("SND_DATE=%1").arg(QLatin1String(sent))};
}

// Fixture shared by every test here, and the base of OpenTicketsTest. Each test starts with fresh
// profiles and a fresh marker manager.
class ReceiveTicketsTest : public ScreenTest
{
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // Prepares the data store before profiles are added to it.
        VerifyData();
        markers = std::make_shared<MarkerCryptoManager>();
        markers->Key.Stamp = true;
        markers->Key.ClientEDRPOUCode = kCode;
        markers->Key.Client = QStringLiteral("Печатка Альфа");
        // The factory returns the same manager on every call, so a test can read its Calls and
        // Reads, and change its Key, after the page has used it.
        Core::Creators().NewCryptoManager = [this] { return markers; };
        TProfile profile;
        profile.name = QStringLiteral("Альфа");
        profile.Code = kCode;
        profile.SignType = stSignTwo;
        profile.SignAfterAction = asSaveToFile;
        profile.CatalogOutDpi = root + QStringLiteral("out/dpi/");
        profile.CatalogOutQuvra = root + QStringLiteral("out/quvra/");
        profile.CatalogOutDks = root + QStringLiteral("out/dks/");
        ASSERT_TRUE(NewProfile(profile));
        // Copied only after NewProfile has run, so alpha keeps whatever NewProfile filled in, and
        // tests pass alpha.Id to SetProfileId and SaveProfile.
        alpha = profile;
        TProfile other;
        other.name = QStringLiteral("Бета");
        other.Code = kOtherCode;
        // The second profile exists so that foreign codes have a profile of their own. That is why
        // the mail handler's "no profile" log line lists both codes.
        ASSERT_TRUE(NewProfile(other));
    }

    // Column 0 holds the file name; state() reads the status from column 2. The texts are sorted
    // so comparisons do not depend on the order of the list.
    static QStringList rows(const TFrameTickets& frame, int column = 0)
    {
        QStringList texts;
        for (int i = 0; i < frame.ListView->topLevelItemCount(); ++i) {
            texts << frame.ListView->topLevelItem(i)->text(column);
        }
        texts.sort();
        return texts;
    }

    static QStringList files(const QString& folder)
    {
        // Only regular files are listed, so subfolders do not count. The list is sorted to match
        // rows().
        QStringList names = QDir(folder).entryList(QDir::Files);
        names.sort();
        return names;
    }

    // Folder where received receipts of the given code are stored before saving.
    QString tickets(const QString& code = kCode) const { return TicketsFolder(code); }

    // Writes a file outside the tickets folder, under root/in, as a user's file to be added or
    // dropped on the page.
    QString writeOutside(const QString& name, const QByteArray& bytes)
    {
        QDir().mkpath(root + QStringLiteral("in"));
        const QString path = root + QStringLiteral("in/") + name;
        WriteFile(path, bytes);
        return path;
    }

    // Rereads the whole log on every call. Checks therefore see every line written since the log
    // file was last removed.
    QString log() const { return QString::fromUtf8(ReadFile(GetDebugDir() + QStringLiteral("receive_tickets.log"))); }

    // Gives the profile a mailbox where nothing listens: a receive that goes to the server fails at once.
    TEmailAccount unreachableMailbox(const QString& email)
    {
        TEmailAccount account;
        account.Email = email;
        account.POPHost = QStringLiteral("127.0.0.1");
        // Port 1 on the loopback address, where a connection fails at once, so a receive that
        // reaches the server ends quickly with an error.
        account.POPPort = QStringLiteral("1");
        account.POPSecure = SECURE_NONE;
        account.POPUser = account.Email;
        account.POPPassword = QStringLiteral("secret");
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void.
        EXPECT_TRUE(InsertAccount(account));
        alpha.DefaultAccountId = account.Id;
        // The page's receive uses the profile's default account, so the change is saved for the
        // page to read it.
        EXPECT_TRUE(SaveProfile(alpha.Id, alpha));
        return account;
    }

    std::shared_ptr<MarkerCryptoManager> markers;
    TProfile alpha;
};

TEST_F(ReceiveTicketsTest, ReceiptNumbersGiveTheStoredNames)
{
    struct Case
    {
        const char* kvtnum;
        const char* stored;
    };

    // A positive KVTNUM n adds "-" and n-1 before the extension; for example "2" gives "r-1.XML".
    // Zero, negative, non-numeric and empty values leave the name as it is, and surrounding spaces
    // are trimmed, so " 12 " gives "-11".
    const Case cases[] = {{"1", "r-0.XML"},
                          {"2", "r-1.XML"},
                          {"3", "r-2.XML"},
                          {"0", "r.XML"},
                          {"-4", "r.XML"},
                          {"x", "r.XML"},
                          {"", "r.XML"},
                          {" 12 ", "r-11.XML"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kvtnum);
        EXPECT_EQ(TFrameTickets::TicketFileName(QStringLiteral("r.XML"), QString::fromLatin1(c.kvtnum)),
                  QString::fromLatin1(c.stored));
    }
    // Without an extension, the suffix goes at the end of the name.
    EXPECT_EQ(TFrameTickets::TicketFileName(QStringLiteral("noext"), QStringLiteral("2")), QStringLiteral("noext-1"));
}

TEST_F(ReceiveTicketsTest, StoringUsesTheNumberTheFolderOfTheCodeAndUniqueNames)
{
    TFrameTickets frame;
    frame.SetProfileId(alpha.Id);
    const QString name = DpiName(kCode, "J1499801", "XML");
    const QString base = name.left(name.size() - 4);
    // KVTNUM 3 gives the suffix "-2".
    const QByteArray receipt = WrappedReceipt("<DECLAR/>", transport(3));
    ASSERT_TRUE(frame.StoreTicket(name, StreamOf(receipt)));
    // The second store of the same name does not overwrite: it gets "(1)" before the extension,
    // and the first file keeps the bytes as stored.
    ASSERT_TRUE(frame.StoreTicket(name, StreamOf(receipt)));
    EXPECT_EQ(files(tickets()), (QStringList{base + "-2(1).XML", base + "-2.XML"}));
    EXPECT_EQ(ReadFile(tickets() + base + "-2.XML"), receipt);
    // The list is refilled from the folder after each store, so it shows exactly the files there.
    EXPECT_EQ(rows(frame), files(tickets()));
    EXPECT_EQ(frame.LabelTicketsCount->text(), QStringLiteral("Всього квитанцій: 2"));

    // Another organisation's receipt lands in its own folder only.
    const QString other = DksName(kOtherCode, "S0100113", "XML");
    ASSERT_TRUE(frame.StoreTicket(other, StreamOf("plain")));
    EXPECT_EQ(files(tickets(kOtherCode)), QStringList{other});
    // The list shows only the profile's own folder, so the foreign receipt adds no row.
    EXPECT_EQ(frame.ListView->topLevelItemCount(), 2);

    // Names that are no report names, or whose code is no plain folder name, are not stored.
    EXPECT_FALSE(frame.StoreTicket(QStringLiteral("receipt.XML"), StreamOf("x")));
    // A code with a dot is refused, so that it cannot become a path component.
    EXPECT_FALSE(frame.StoreTicket(DpiName(QStringLiteral("1234.678"), "J1499801", "XML"), StreamOf("x")));
    // Opening a missing file for a null stream ends in an Error exception, not in a false result.
    EXPECT_THROW(frame.StoreTicket(root + QStringLiteral("missing/") + name, nullptr), Error);
    // None of the refused stores left a file behind.
    EXPECT_EQ(files(tickets()).size(), 2);
}

TEST_F(ReceiveTicketsTest, AddingFilesChecksEachAndListsTheIgnored)
{
    // KVTNUM 2 means the accepted file is stored with the suffix "-1".
    const QString good = writeOutside(DpiName(kCode, "J1499801", "XML"), WrappedReceipt("<R/>", transport(2)));
    const QString unknown = writeOutside(QStringLiteral("notes.XML"), "x");
    const QString foreign = writeOutside(DpiName(kOtherCode, "J1499801", "XML"), WrappedReceipt("<R/>", transport(1)));
    const QString empty = writeOutside(DpiName(kCode, "J1499802", "XML"), QByteArray());
    const QString bare = writeOutside(DpiName(kCode, "J1499803", "XML"), "<DECLAR/>");
    TFrameTickets frame;
    frame.SetProfileId(alpha.Id);
    // Paths are passed as one newline-separated string. The call returns true even though four of
    // the five files are ignored.
    EXPECT_TRUE(frame.AddTicketFiles(QStringList{unknown, foreign, empty, bare, good}.join(QLatin1Char('\n'))));
    const QString g = QFileInfo(good).completeBaseName();
    EXPECT_EQ(files(tickets()), QStringList{g + "-1.XML"});
    EXPECT_TRUE(files(tickets(kOtherCode)).isEmpty());
    ExpectOpensHelp([&] { frame.ButtonHelp->click(); }, 2040);
    ExpectOpensHelp([&] { PressF1(frame.ListView); }, 2040);
    // One box lists every ignored file with its reason, in the order given, with CRLF line ends
    // and no line end after the last entry.
    EXPECT_EQ(BoxTexts(),
              QStringList{QStringLiteral("Ці файли були проігноровані:\r\n\r\n")
                          + QStringLiteral("notes.XML (назва не відповідає стандарту)\r\n")
                          + QFileInfo(foreign).fileName() + QStringLiteral(" (некоректний код ЄДРПО)\r\n")
                          + QFileInfo(empty).fileName() + QStringLiteral(" (файл порожній)\r\n")
                          + QFileInfo(bare).fileName() + QStringLiteral(" (файл не захищено)")});
    EXPECT_TRUE(
        log().contains(QStringLiteral("код ЄДРПО в імені файлу (87654321) не відповідає коду профілю (12345678)")));
    EXPECT_TRUE(log().contains(QStringLiteral("файл не захищений (відсутня сигнатура TRANSPORTABLE): ") + bare));

    // Files dropped while an operation runs are refused; otherwise they are added.
    boxes->clear();
    // While the interface is blocked, the drop is refused without a file being added.
    frame.BlockInterface(QString());
    frame.DropFiles({good});
    EXPECT_EQ(files(tickets()).size(), 1);
    frame.UnblockInterface();
    // The same file again is not rejected as a duplicate: it is stored under a unique name, so
    // there are now two files.
    frame.DropFiles({good});
    EXPECT_EQ(files(tickets()).size(), 2);
}

TEST_F(ReceiveTicketsTest, TheMailHandlerDeletesOnlyMessagesStoredWhole)
{
    TFrameTickets frame;
    frame.SetProfileId(alpha.Id);
    const QString mine = DpiName(kCode, "J1499801", "XML");
    const QString base = mine.left(mine.size() - 4);
    // KVTNUM 1, so every stored copy carries the suffix "-0".
    auto receipt = [](const char* text) { return WrappedReceipt(text, transport(1)); };

    struct Case
    {
        const char* name;
        QList<QPair<QString, QByteArray>> attachments;
        int skipped;
        bool deleted;
        QStringList stored;
    };

    // Each case runs on the same page and folder, so stored names build up. The "(n)" numbers
    // follow from the earlier cases, and "remove" says whether the handler let the letter be
    // deleted on the server.
    const Case cases[] = {
        {"one receipt", {{mine, receipt("<R1/>")}}, 0, true, {base + "-0.XML"}},
        {"no profile", {{DpiName(QStringLiteral("55555555"), "J1499801", "XML"), receipt("<R2/>")}}, 0, false, {}},
        {"partly stored",
         {{mine, receipt("<R3/>")}, {QStringLiteral("notes-12345678.txt"), receipt("<R3/>")}},
         0,
         false,
         {base + "-0(1).XML"}},
        {"climbing name", {{QStringLiteral("../") + mine, receipt("<R4/>")}}, 0, true, {base + "-0(2).XML"}},
        {"name with a folder", {{QStringLiteral("a/") + mine, receipt("<R5/>")}}, 0, true, {base + "-0(3).XML"}},
        {"no attachments", {}, 0, false, {}},
        // Receipts in the folder with the same bytes already (the letter came again after a session that
        // never reached its end) are not stored twice, and the letter goes.
        {"stored before", {{mine, receipt("<R1/>")}, {QStringLiteral("x/") + mine, receipt("<R4/>")}}, 0, true, {}},
        {"stored before and new", {{mine, receipt("<R3/>")}, {mine, receipt("<R6/>")}}, 0, true, {base + "-0(4).XML"}},
        // A letter with parts that were not read stays, and nothing of it is stored.
        {"parts not read", {{mine, receipt("<R7/>")}}, 1, false, {}},
    };
    QStringList total;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts true in every case, so a case that expects keeping the letter proves that the
        // handler set it to false.
        bool remove = true;
        auto message = std::make_shared<FakeMessage>(c.attachments);
        message->Skipped = c.skipped;
        // The handler decides on the letter through "remove" and stores what it accepts.
        frame.OnMailMessage(message, remove);
        EXPECT_EQ(remove, c.deleted);
        total += c.stored;
        total.sort();
        EXPECT_EQ(files(tickets()), total);
        EXPECT_EQ(rows(frame), total);
    }
    // Names climbing out with "../" must land in the code's folder, not in the tickets root above
    // it.
    EXPECT_TRUE(QDir(root + QStringLiteral("data/tickets")).entryList(QDir::Files).isEmpty());
    // The log lists the known profile codes as a pattern, for example "*87654321*;*12345678*;",
    // after the receipt's name.
    const QString noProfile =
        QStringLiteral("квитанцію не збережено %1, для неї відсутній профіль підприємства: %2")
            .arg(DpiName(QStringLiteral("55555555"), "J1499801", "XML"), QStringLiteral("*87654321*;*12345678*;"));
    EXPECT_TRUE(log().contains(noProfile)) << log().toStdString();
    EXPECT_TRUE(
        log().contains(QStringLiteral("квитанцію не збережено, ім'я не відповідає стандарту: notes-12345678.txt")));
    EXPECT_TRUE(log().contains(QStringLiteral("квитанцію вже збережено раніше, видалено на сервері: x/") + mine));
    EXPECT_TRUE(log().contains(
        QStringLiteral("лист залишено на сервері, квитанції не збережено: частин понад 999 у листі: 1")));
}

TEST_F(ReceiveTicketsTest, TheListShowsOnlyReceiptsAndOnlyOldLeftoversOfCutWritesGo)
{
    const QString mine = DpiName(kCode, "J1499801", "XML");
    const QString folder = tickets();
    // The ".qaxtmp-" mark followed by six letters and digits makes this a temporary name; it is
    // backdated below so it counts as old.
    const QString killed = mine + QStringLiteral(".qaxtmp-Ab12Cd");
    // Another writer's file at work, the user's own copy, and names of the shape writes had before: all stay.
    const QStringList kept = {mine,
                              mine + QStringLiteral(".backup"),
                              mine + QStringLiteral(".qaxtmp-Zz98Yy"),
                              mine + QStringLiteral(".Ab12Cd"),
                              QStringLiteral("notes.txt"),
                              QStringLiteral("notes.txt.qaxtmp")};
    for (const QString& name : kept + QStringList{killed}) {
        WriteFile(folder + name, "x");
    }
    // Made older than the staleness limit by a minute, so opening the page removes it. The fresh
    // ".qaxtmp-Zz98Yy" file stays.
    ASSERT_TRUE(test::Backdate(folder + killed, kStaleTemporaryFileSeconds + 60));
    // Old as it is, a user's file without the mark is not a leftover.
    ASSERT_TRUE(test::Backdate(folder + mine + QStringLiteral(".backup"), kStaleTemporaryFileSeconds + 60));
    TFrameTickets frame;
    // Cleanup happens when the profile is set and the folder is read.
    frame.SetProfileId(alpha.Id);
    // The list holds only the report name itself; copies, temporary files and non-report names are
    // not shown.
    EXPECT_EQ(rows(frame), QStringList{mine});
    QStringList expected = kept;
    expected.sort();
    EXPECT_EQ(files(folder), expected);
    EXPECT_TRUE(log().contains(QStringLiteral("файл видалено: ") + folder + killed));

    struct Case
    {
        const char* name;
        bool temporary;
    };

    // A temporary name needs a non-empty name, then ".qaxtmp-", then exactly six ASCII letters or
    // digits. Five or seven characters, a hyphen among them, or a different separator after
    // "qaxtmp" all fail.
    const Case cases[] = {{"J1499801.XML.qaxtmp-a1B2c3", true},
                          {"notes.txt.qaxtmp-a1B2c3", true},
                          {"J1499801.XML", false},
                          {"J1499801.XML.a1B2c3", false},
                          {"J1499801.XML.backup", false},
                          {"J1499801.XML.qaxtmp-a1B2c", false},
                          {"J1499801.XML.qaxtmp-a1B2c3d", false},
                          {"J1499801.XML.qaxtmp-a1-2c3", false},
                          {".qaxtmp-a1B2c3", false},
                          {"J1499801.XML.qaxtmpXa1B2c3", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsTemporaryFileName(QString::fromLatin1(c.name)), c.temporary);
    }
}

TEST_F(ReceiveTicketsTest, AFolderReadOnceGoesByWhatTheDiskHoldsNow)
{
    const QString mine = DpiName(kCode, "J1499801", "XML");
    const QString base = mine.left(mine.size() - 4);
    // Made before the other instance's files appear, so the checks below show that it consults the
    // disk at each call rather than a list read once.
    TStoredFolder folder(tickets());
    // Another instance of the program stores there meanwhile: its files keep their names and bytes.
    for (const QString& name : {mine, base + QStringLiteral("(1).XML")}) {
        WriteFile(tickets() + name, "other");
    }
    // Both mine and "(1)" exist on disk, so the next free name is "(2)".
    EXPECT_EQ(folder.UniqueName(mine), base + QStringLiteral("(2).XML"));
    // A file stored in the run and removed since does not count as holding its bytes.
    const QString stored = base + QStringLiteral("(2).XML");
    WriteFile(tickets() + stored, "receipt");
    // Records the bytes this run stored under that name, which FindSame compares against.
    folder.Added(stored, "receipt");
    EXPECT_EQ(folder.FindSame(mine, "receipt"), stored);
    ASSERT_TRUE(QFile::remove(tickets() + stored));
    // Once the file is gone, FindSame returns an empty string even though Added recorded it.
    EXPECT_EQ(folder.FindSame(mine, "receipt"), QString());
}

// While another instance of the program receives from the mailbox (holding its lock file, or the whole folder of
// the lock files where it cannot have its own), a receive waits and does not go to the server; the busy panel's
// cancel ends the wait as it ends a transfer, with no error box (not even the one of an earlier receive). The other
// instance's locks are opens of their own, which exclude the page's as another process's would.
TEST_F(ReceiveTicketsTest, AReceiveWaitsForTheMailboxAndCancelEndsTheWait)
{
    const TEmailAccount account = unreachableMailbox(QStringLiteral("wait@example.test"));
    const QString waiting =
        QStringLiteral("з цієї поштової скриньки квитанції приймає інша копія програми, очікування");
    for (const bool wholeFolder : {false, true}) {
        SCOPED_TRACE(wholeFolder ? "the folder held" : "the mailbox held");
        TFrameTickets frame;
        frame.SetProfileId(alpha.Id);
        // A first receive with nothing locked reaches the unreachable server and shows one error
        // box. That box is cleared and the log removed, so the checks below see only the second
        // receive.
        frame.ActionReceive->trigger();
        ASSERT_EQ(BoxTexts().size(), 1);
        boxes->clear();
        QFile::remove(GetDebugDir() + QStringLiteral("receive_tickets.log"));

        TMailboxLock mailbox(account.POPHost, account.POPPort, account.POPUser);
        // Opens the lock files' folder itself. Which of the two is taken depends on wholeFolder.
        platform::FileLock folder(QFile::encodeName(mailbox.Folder()).toStdString(), platform::FileLock::Open::Folder);
        ASSERT_TRUE(wholeFolder ? folder.tryLock() : mailbox.TryLock());
        // The receive below runs inside the trigger call. This timer fires from the events it
        // processes, every 20 ms, until the waiting line is in the log, and then cancels through
        // the busy panel's cancel handler.
        QTimer press;
        press.setInterval(20);
        QObject::connect(&press, &QTimer::timeout, &frame, [&] {
            if (log().contains(waiting)) {
                press.stop();
                EXPECT_TRUE(frame.InterfaceBlocked());
                frame.GetSplash()->GetOnCancel()();
            }
        });
        press.start();
        frame.ActionReceive->trigger();
        // The timer stopped, so the cancel did happen during the wait.
        EXPECT_FALSE(press.isActive());
        EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(log().contains(QStringLiteral("помилка POP-компоненту: ")));
        EXPECT_FALSE(log().contains(QStringLiteral("помилка блокування поштової скриньки: ")));
        EXPECT_TRUE(log().contains(QStringLiteral("отримання пошти перервано користувачем")));
        // After the cancel the page is usable again and the cancel button is hidden. The locks are
        // released when mailbox and folder go out of scope at the end of the iteration, so the
        // next pass starts unlocked.
        EXPECT_FALSE(frame.InterfaceBlocked());
        EXPECT_FALSE(frame.GetSplash()->GetCancelVisible());
    }
}

// Where the mailbox cannot be locked at all (neither its lock file nor the folder it is in), the receive does not
// go to the server: another instance could be taking the same letters. The user is told.
TEST_F(ReceiveTicketsTest, WithoutTheMailboxLockTheServerIsNotAsked)
{
    const TEmailAccount account = unreachableMailbox(QStringLiteral("nolock@example.test"));
    const QString lockFile = TReceivedLetters::LockFileNameFor(account.POPHost, account.POPPort, account.POPUser);
    // A folder in the lock file's place, and the folder reached through a link (which is not locked).
    const QString received = QFileInfo(lockFile).absolutePath();
    const QString elsewhere = root + QStringLiteral("received-elsewhere/");
    // A directory with the lock file's name, so that name cannot be opened as a lock file.
    ASSERT_TRUE(QDir().mkpath(elsewhere + QFileInfo(lockFile).fileName()));
    QDir(received).removeRecursively();
    // The received folder is replaced by a link to that place, so neither the lock file nor its
    // folder can be locked.
    ASSERT_TRUE(QFile::link(elsewhere, received));
    {
        TFrameTickets frame;
        frame.SetProfileId(alpha.Id);
        frame.ActionReceive->trigger();
        EXPECT_FALSE(frame.InterfaceBlocked());
    }
    // The error names the lock file's folder as the path to check.
    EXPECT_EQ(BoxTexts(),
              QStringList{QStringLiteral("Помилка при отриманні пошти: \r\n\r\nНе вдалося заблокувати поштову скриньку "
                                         "від одночасного прийому іншою копією програми. Перевірте права доступу до "
                                         "папки %1 та вільне місце на диску.")
                              .arg(received)});
    EXPECT_TRUE(log().contains(QStringLiteral("помилка блокування поштової скриньки: "))) << log().toStdString();
    EXPECT_FALSE(log().contains(QStringLiteral("помилка POP-компоненту: "))) << log().toStdString();
}

TEST_F(ReceiveTicketsTest, TheQuestionAfterOpeningAndTheReceiveButtonFollowTheProfile)
{
    {
        TFrameTickets frame;
        frame.SetProfileId(alpha.Id);
        ASSERT_TRUE(waitForOpeningTimer(frame));
        EXPECT_TRUE(BoxTexts().isEmpty());
        EXPECT_TRUE(frame.ToolButtonReceive->isHidden());
        ExpectOpensHelp([&] { frame.ButtonHelp->click(); }, 2030);
    }
    alpha.SignAfterAction = asSendWiaEmail;
    ASSERT_TRUE(SaveProfile(alpha.Id, alpha));
    TFrameTickets frame;
    // The answer is queued before SetProfileId, ready for the question the timer will ask.
    boxes->pushAnswer(platform::IDNO);
    frame.SetProfileId(alpha.Id);
    // Setting the profile itself does not ask: the question comes only when the opening timer
    // fires.
    EXPECT_TRUE(BoxTexts().isEmpty());
    ASSERT_TRUE(waitForOpeningTimer(frame));
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Прийняти квитанції?")});
    EXPECT_FALSE(frame.ToolButtonReceive->isHidden());
}

TEST_F(ReceiveTicketsTest, DeletingSelectedFilesAsksFirst)
{
    TFrameTickets frame;
    frame.SetProfileId(alpha.Id);
    // KVTNUM is missing, so both files keep their report names.
    frame.StoreTicket(DpiName(kCode, "J1499801", "XML"), StreamOf("a"));
    frame.StoreTicket(DpiName(kCode, "J1499802", "XML"), StreamOf("b"));
    frame.ListView->topLevelItem(0)->setSelected(true);
    EXPECT_TRUE(frame.ActionFileDel->isEnabled());
    // The No answer declines the deletion, so both files stay.
    boxes->pushAnswer(platform::IDNO);
    frame.ActionFileDel->trigger();
    EXPECT_EQ(files(tickets()).size(), 2);
    // Selected again before the second trigger. With no No queued, one file is deleted and the
    // list follows.
    frame.ListView->topLevelItem(0)->setSelected(true);
    frame.ActionFileDel->trigger();
    EXPECT_EQ(files(tickets()).size(), 1);
    EXPECT_EQ(frame.ListView->topLevelItemCount(), 1);
    EXPECT_FALSE(frame.InterfaceBlocked());
    // The first box is the confirmation, which opens with a warning about receipts received by
    // e-mail.
    EXPECT_TRUE(BoxTexts().value(0).startsWith(QStringLiteral("Якщо квитанції було прийнято електронною поштою")));
}

class OpenTicketsTest : public ReceiveTicketsTest
{
protected:
    // Stores six receipts, each covering a different case, and then turns the stored members into
    // the names under which they were stored. Tests must call it before opening.
    void storeReceipts(TFrameTickets& frame)
    {
        tax = DpiName(kCode, "J0100101", "RPL");
        j14 = DpiName(kCode, "J1499801", "XML");
        pension = QuvraName(kCode, "ABC", "KVT");
        stats = DksName(kCode, "S0100113", "XML");
        bare = DpiName(kCode, "J1499802", "XML");
        broken = DpiName(kCode, "J1499803", "XML");
        taxReceipt =
            DeclarReceipt(QStringLiteral("991"),
                          {{QStringLiteral("HTIN"), kCode}, {QStringLiteral("HRESULT"), QStringLiteral("Прийнято")}});
        ASSERT_TRUE(frame.StoreTicket(tax, StreamOf(WrappedReceipt(taxReceipt, transport(2)))));
        ASSERT_TRUE(frame.StoreTicket(
            j14, StreamOf(WrappedReceipt(QByteArray("<J14/>\0", 7), transport(1, "20131001080000")))));
        ASSERT_TRUE(
            frame.StoreTicket(pension, StreamOf(WrappedReceipt("pension receipt", {QStringLiteral("CERTYPE=QAX")}))));
        ASSERT_TRUE(frame.StoreTicket(stats, StreamOf(WrappedReceipt("stats receipt", transport(3), true, true))));
        // Not wrapped at all: it stays unopened.
        ASSERT_TRUE(frame.StoreTicket(bare, StreamOf("<DECLAR/>")));
        // The false argument makes a wrapper that fails to decrypt, giving the one decryption
        // error.
        ASSERT_TRUE(frame.StoreTicket(broken, StreamOf(WrappedReceipt("<R/>", transport(1), false))));
        // Suffixes from KVTNUM: 2 gives "-1", 1 gives "-0", 3 gives "-2". Pension and bare keep
        // their names.
        tax = tax.left(tax.size() - 4) + "-1.RPL";
        j14 = j14.left(j14.size() - 4) + "-0.XML";
        stats = stats.left(stats.size() - 4) + "-2.XML";
        broken = broken.left(broken.size() - 4) + "-0.XML";
    }

    QString state(const TFrameTickets& frame, const QString& name)
    {
        for (int i = 0; i < frame.ListView->topLevelItemCount(); ++i) {
            if (frame.ListView->topLevelItem(i)->text(0) == name) {
                return frame.ListView->topLevelItem(i)->text(2);
            }
        }
        return QStringLiteral("<none>");
    }

    QString tax, j14, pension, stats, bare, broken;
    QByteArray taxReceipt;
};

TEST_F(OpenTicketsTest, ThreePassesPostProcessingAndSaving)
{
    const QString opz = root + QStringLiteral("opz");
    QDir().mkpath(opz);
    // Gives the program a folder that receives a copy of saved XML reports under "xml".
    WriteParams(QStringLiteral("<param name=\"opz_folder\">%1</param>").arg(opz));
    TFrameTickets frame;
    frame.SetProfileId(alpha.Id);
    storeReceipts(frame);
    EXPECT_EQ(frame.ButtonOK->text(), QStringLiteral("Відкрити"));

    frame.ButtonOK->click();
    // The first crypto call reads the key, with the stamp key's prompt.
    EXPECT_EQ(markers->Calls.value(0), QStringLiteral("ReadPrivateKey Зчитати ключ цифрової печатки"));
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Відбулись помилки при розшифровці 1 квитанцій.")});
    for (const QString& name : {tax, j14, pension, stats}) {
        EXPECT_EQ(state(frame, name), QStringLiteral("Відкритий")) << name.toStdString();
    }
    EXPECT_EQ(state(frame, bare), QStringLiteral("Не відкритий"));
    // Of the six, four open, the unwrapped one stays "Не відкритий", and the broken one shows the
    // decryption error in its status.
    EXPECT_EQ(state(frame, broken), QStringLiteral("Виникла помилка при розшифруванні даних"));
    EXPECT_TRUE(markers->Calls.contains(QStringLiteral("Decrypt from Шлюз")));
    // Once opened, the OK button becomes "Завершити", and the toolbar and receive are disabled
    // until saving.
    EXPECT_EQ(frame.ButtonOK->text(), QStringLiteral("Завершити"));
    EXPECT_TRUE(frame.ToolBar->isHidden());
    EXPECT_FALSE(frame.ActionReceive->isEnabled());

    // The tax receipt is shown rendered, with the authority's sending time.
    for (int i = 0; i < frame.ListView->topLevelItemCount(); ++i) {
        // Selects only the tax row, since the double-click views the selected receipt.
        frame.ListView->topLevelItem(i)->setSelected(frame.ListView->topLevelItem(i)->text(0) == tax);
    }
    ModalDriver driver;
    QString shown;
    QString date;
    bool deletable = true;
    driver.Answer(QStringLiteral("FormViewTicket"), [&](QWidget* w) {
        auto* form = static_cast<TFormViewTicket*>(w);
        shown = form->MemoText->toPlainText();
        date = form->LabelDate->text();
        deletable = !form->ButtonDelete->isHidden();
        Screenshot(form, QStringLiteral("receipt-opened"));
        form->ButtonOK->click();
    });
    frame.ListViewDblClick();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("КВИТАНЦІЯ №1\n"))) << shown.toStdString();
    // The date label shows the SND_DATE of the tax receipt, 2013-10-09 10:11:12, with the month in
    // Ukrainian.
    EXPECT_EQ(date, QStringLiteral("2013 жовтень 09    10:11:12"));
    EXPECT_FALSE(deletable);

    boxes->clear();
    // "Завершити" saves the opened receipts and removes them from the tickets folder. The unopened
    // and broken ones stay there.
    frame.ButtonOK->click();
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(files(tickets()), (QStringList{bare, broken}));
    const QString dpi = root + QStringLiteral("out/dpi/2013-12/");
    const QString taxBase = tax.left(tax.size() - 4);
    // The tax receipt is saved next to a .txt with its rendered text, and j14 beside them.
    EXPECT_EQ(files(dpi), (QStringList{tax, taxBase + ".txt", j14}));
    EXPECT_EQ(FromNarrow(ReadFile(dpi + taxBase + ".txt")), RenderReceipt(taxReceipt));
    // The trailing NUL byte is gone from the saved j14.
    EXPECT_EQ(ReadFile(dpi + j14), QByteArray("<J14/>"));
    EXPECT_EQ(ReadFile(opz + QStringLiteral("/xml/") + j14), QByteArray("<J14/>"));
    const QString quvra = root + QStringLiteral("out/quvra/2013-09-27/");
    // The pension receipt is saved twice: as stored, and with the last character of its name
    // replaced by '0'.
    EXPECT_EQ(files(quvra), (QStringList{ReplaceLastNameChar(pension, QLatin1Char('0')), pension}));
    EXPECT_EQ(ReadFile(quvra + ReplaceLastNameChar(pension, QLatin1Char('0'))), QByteArray("pension receipt"));
    EXPECT_EQ(files(root + QStringLiteral("out/dks/2013-12/")), QStringList{stats});
    for (const QString& made :
         {root + QStringLiteral("out"), root + QStringLiteral("data"), opz + QStringLiteral("/xml")}) {
        // The folders the save created must not be open to other users.
        EXPECT_EQ(test::OpenToOthers(made), QStringList());
    }

    TTickets rowsStored;
    ASSERT_TRUE(LoadTickets(alpha.Id, rowsStored));
    // Rows go to the table only for the four opened receipts; the unopened ones get none.
    ASSERT_EQ(rowsStored.size(), 4);
    QMap<QString, TTicket> byName;
    for (const TTicket& t : rowsStored) {
        byName[t.FileName] = t;
    }
    EXPECT_EQ(byName[tax].Data, RenderReceipt(taxReceipt));
    EXPECT_EQ(byName[tax].Agency, daDPI);
    EXPECT_EQ(byName[tax].Received, QDateTime(QDate(2013, 10, 9), QTime(10, 11, 12)));
    EXPECT_EQ(byName[j14].Received, QDateTime(QDate(2013, 10, 1), QTime(8, 0, 0)));
    EXPECT_EQ(byName[stats].Agency, daDKS);
    // Without SND_DATE the saving time counts.
    EXPECT_LT(byName[pension].Received.secsTo(QDateTime::currentDateTime()), 120);
}

TEST_F(OpenTicketsTest, AContractReceiptNamesBothSignersAndGetsNoRow)
{
    TFrameTickets frame;
    frame.SetProfileId(alpha.Id);
    const QString name = DpiName(kCode, "J1391001", "XML");
    // SignHeaderAdd wraps the signed contract text. Viewing it names the signer from the marker
    // signature along with the tax authority.
    const QByteArray contract = BytesOf(TTransportContainerDPI::SignHeaderAdd(StreamOf("SIGNED:ТОВ Альфа|contract")));
    ASSERT_TRUE(frame.StoreTicket(name, StreamOf(WrappedReceipt(contract, transport(1)))));
    frame.ButtonOK->click();
    ASSERT_TRUE(BoxTexts().isEmpty());
    frame.ListView->topLevelItem(0)->setSelected(true);
    ModalDriver driver;
    QString shown;
    driver.Answer(QStringLiteral("FormViewTicket"), [&](QWidget* w) {
        shown = static_cast<TFormViewTicket*>(w)->MemoText->toPlainText();
        static_cast<TFormViewTicket*>(w)->ButtonOK->click();
    });
    frame.ListViewDblClick();
    EXPECT_EQ(shown, QStringLiteral("Договір підписаний між: \n\nТОВ Альфа та ДПС України"));

    // Written as it came, a receipt of its own; "Відкрити як текст" shows the same bytes.
    const QString saved = root + QStringLiteral("contract.bin");
    driver.Answer(QStringLiteral("SaveDialog"), [&](QWidget* w) {
        auto* dialog = static_cast<QFileDialog*>(w);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Збереження квитанції"));
        AcceptFileDialog(dialog, saved);
    });
    frame.ActionSaveUncryptedTicketExecute();
    // Two dialogs were answered: the view form and the save dialog.
    EXPECT_EQ(driver.Answered(), 2);
    EXPECT_EQ(ReadFile(saved), contract);
    QString text;
    driver.Answer(QStringLiteral("FormTicketText"), [&](QWidget* w) {
        text = w->findChild<QPlainTextEdit*>()->toPlainText();
        static_cast<QDialog*>(w)->accept();
    });
    // Shows the decrypted receipt as plain text; the bytes end with the contract's payload.
    frame.ActionOpenAsTextExecute();
    EXPECT_TRUE(text.endsWith(QStringLiteral("contract"))) << text.toStdString();

    frame.ButtonOK->click();
    const QString name0 = name.left(name.size() - 4) + "-0.XML";
    EXPECT_EQ(files(root + QStringLiteral("out/dpi/2013-12/")), QStringList{name0});
    TTickets stored;
    // A contract receipt is saved to the catalog but adds no row, so loading the table reports
    // nothing.
    EXPECT_FALSE(LoadTickets(alpha.Id, stored));
    EXPECT_TRUE(files(tickets()).isEmpty());
}

TEST_F(OpenTicketsTest, AnEmptyOrRelativeCatalogKeepsTheReceivedFiles)
{
    // The process id in the name keeps runs apart, and the last check shows that the relative
    // folder is never created.
    const QString relative = QStringLiteral("relative-catalog-%1/").arg(QCoreApplication::applicationPid());
    for (const QString& catalog : {QString(), relative}) {
        SCOPED_TRACE(catalog.toStdString());
        TProfile profile = alpha;
        profile.CatalogOutDpi = catalog;
        ASSERT_TRUE(SaveProfile(alpha.Id, profile));
        QDir(tickets()).removeRecursively();
        TFrameTickets frame;
        frame.SetProfileId(alpha.Id);
        ASSERT_TRUE(
            frame.StoreTicket(DpiName(kCode, "J1499801", "XML"), StreamOf(WrappedReceipt("<R/>", transport(1)))));
        frame.ButtonOK->click();
        ASSERT_EQ(frame.ButtonOK->text(), QStringLiteral("Завершити"));
        const QStringList received = files(tickets());
        ASSERT_EQ(received.size(), 1);
        try {
            // Called directly so that the Error it raises reaches the test.
            frame.ActionSaveExecute();
            ADD_FAILURE() << "saved";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Неможливо створити каталог для збережених квитанцій: ") + catalog);
        }
        EXPECT_FALSE(frame.InterfaceBlocked());
        // The failed save leaves the received files in place, adds no rows, and unblocks the page.
        EXPECT_EQ(files(tickets()), received);
        TTickets stored;
        EXPECT_FALSE(LoadTickets(alpha.Id, stored));
    }
    EXPECT_FALSE(QFileInfo::exists(relative));
}

TEST_F(OpenTicketsTest, KeyRulesWithTheDialogAndWithAPresetKey)
{
    TFrameTickets frame;
    frame.SetProfileId(alpha.Id);
    ASSERT_TRUE(frame.StoreTicket(DpiName(kCode, "J1499801", "XML"), StreamOf(WrappedReceipt("<R/>", transport(1)))));

    // Through the dialog: a director's key is refused and the dialog comes again; a foreign stamp key is
    // refused by answering No; the third read is taken.
    markers->Key.Stamp = false;
    // Called on each key read with the number of the read. Read 1 gives a director's key, read 2 a
    // stamp key of the other code, and read 3 the profile's stamp key.
    markers->OnRead = [this](int read) {
        markers->Key.Stamp = read >= 2;
        markers->Key.ClientEDRPOUCode = read == 2 ? kOtherCode : kCode;
    };
    // IDOK answers the "not a stamp key" box, after which the dialog comes again. IDNO refuses the
    // foreign-code key.
    boxes->pushAnswer(platform::IDOK);
    boxes->pushAnswer(platform::IDNO);
    frame.ButtonOK->click();
    EXPECT_EQ(markers->Reads, 3);
    EXPECT_EQ(BoxTexts(),
              (QStringList{QStringLiteral("Зчитаний ключ не є ключем цифрової печатки."),
                           QStringLiteral("Код ЄДРПО в сертифікаті зчитаного ключа (87654321) не співпадає з кодом "
                                          "ЄДРПО профілю (12345678). Наполягаєте на використанні ключа?")}));
    EXPECT_EQ(frame.ButtonOK->text(), QStringLiteral("Завершити"));

    // Preset in the stamp key folder, the same director's key ends the opening and reloads the list.
    TFrameTickets again;
    again.SetProfileId(alpha.Id);
    const QString keyFile = GetKeyStampFile(alpha);
    QDir().mkpath(QFileInfo(keyFile).absolutePath());
    // A key file in the stamp key folder is read without the dialog, so PresetReads counts it.
    WriteFile(keyFile, "key");
    markers->OnRead = nullptr;
    markers->Key.Stamp = false;
    markers->Reads = 0;
    boxes->clear();
    again.ButtonOK->click();
    EXPECT_EQ(markers->Reads, 1);
    EXPECT_EQ(markers->PresetReads, 1);
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Зчитаний ключ не є ключем цифрової печатки.")});
    // A refused preset key ends the opening: the button reads "Відкрити" again, the toolbar
    // returns, and the receipts stay unopened.
    EXPECT_EQ(again.ButtonOK->text(), QStringLiteral("Відкрити"));
    EXPECT_FALSE(again.ToolBar->isHidden());
    EXPECT_EQ(state(again, again.ListView->topLevelItem(0)->text(0)), QStringLiteral("Не відкритий"));

    // A cancelled read logs and reloads.
    markers->ReadFails = true;
    again.ButtonOK->click();
    EXPECT_TRUE(log().contains(QStringLiteral("скасування зчитування ключа")));
    EXPECT_FALSE(again.InterfaceBlocked());
}

} // namespace
} // namespace qax::screens
