// Receiving end to end through the real windows offscreen, with the real provider and dialog library beside the
// test, keys and certificates made at test time, dovecot with STARTTLS, and the authority stand-in delivering
// receipts it signed, encrypted for the organisation's stamp and signed again: the receive page takes the
// authorities' letters, opens them with the preset stamp key, shows the tax receipt and files all three; the
// stored-receipts page then lists, filters and deletes them.
#include "client/core/data/DataVerify.h"
#include "client/core/data/EmailAccount.h"
#include "client/core/data/Ticket.h"
#include "client/ui/MainForm.h"
#include "client/ui/ReceiveTicketsForm.h"
#include "client/ui/ViewTicketForm.h"
#include "client/ui/ViewTicketsForm.h"
#include "tests/provider/SettingsWriter.h"
#include "tests/receiving/ReceiptMaker.h"
#include "tests/screens/DovecotMailbox.h"
#include "tests/screens/ScreenDriver.h"

#include <QAction>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

namespace qax::screens {
namespace {

// The same code serves as the profile's code, the receipt's TIN, the stamp certificate's code and
// the folder part of TicketsFolder, so all of them must stay equal for the receipts to match the
// profile.
const QString kCode = QStringLiteral("12345678");
// Used both as the mailbox user in dovecot and as the POP login and address of the profile's
// account.
const QString kUser = QStringLiteral("buh@example.test");
// The mailbox is started with this password and the account logs in with it, so both must change
// together.
const QString kMailPassword = QStringLiteral("Pop-Secret5");

// Fixture shared by the receiving tests: one dovecot instance lives for the whole suite in s_mail,
// while each test gets its own settings, certificate store and confirming timer.
class ReceiveEndToEndTest : public ScreenTest
{
protected:
    // Runs once before any test; a failed start stops only this function, and the tests then fail
    // on the mailbox calls.
    static void SetUpTestSuite()
    {
        s_mail = new DovecotMailbox();
        QString error;
        ASSERT_TRUE(s_mail->Start({kUser}, kMailPassword, error)) << error.toStdString();
    }

    // Deletes the shared mailbox after the last test and nulls the pointer so nothing uses a freed
    // server.
    static void TearDownTestSuite()
    {
        delete s_mail;
        s_mail = nullptr;
    }

    // The order matters: the base setup provides root, and the store and machine settings must
    // exist before the mail CA setting is written.
    void SetUp() override
    {
        ScreenTest::SetUp();
        VerifyData();
        // Emptied so that no test creator replaces the crypto manager, the step the send test
        // marks as choosing the real one over the provider.
        Core::Creators().NewCryptoManager = {};
        store = root + QStringLiteral("certificates/");
        QDir().mkpath(store);
        ASSERT_TRUE(qaxtest::writeMachineSettings(store.toStdString()));
        WriteParams(QStringLiteral("<param name=\"software_name\">qaxClient</param>"));
        // The POP STARTTLS handshake is checked against the mailbox's own CA file.
        Core::Configuration()->SetSetting(QStringLiteral("mail_ca_file"), s_mail->CaFile());
        // The status windows of the self-signed test certificates are confirmed as an operator would.
        auto* timer = new QTimer(&timerOwner);
        // Polls every 20 ms; its parent timerOwner is a fixture member, so the timer is destroyed
        // with the fixture and does not outlive the test.
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, timer, [] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal != nullptr && modal->findChild<QWidget*>(QStringLiteral("ResultListView")) != nullptr) {
                static_cast<QDialog*>(modal)->done(1);
            }
        });
        timer->start();
    }

    // The stand-in delivers one receipt into the mailbox.
    void deliver(const QStringList& Arguments)
    {
        QProcess process;
        process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/authority_standin"),
                      QStringList{QStringLiteral("receipt"),
                                  QStringLiteral("--key-folder"),
                                  gatewayFolder,
                                  QStringLiteral("--password"),
                                  QStringLiteral("gateway-dpi"),
                                  QStringLiteral("--recipient"),
                                  root + QStringLiteral("stamp.cer"),
                                  QStringLiteral("--maildir"),
                                  s_mail->Maildir(kUser)}
                          + Arguments);
        ASSERT_TRUE(process.waitForFinished(120000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        EXPECT_TRUE(process.readAllStandardOutput().startsWith("DELIVERED "));
    }

    // Keeps the event loop running in 20 ms slices until Done holds or 60 s pass; it does not fail
    // on timeout, so the caller's assertions report it.
    static void waitFor(const std::function<bool()>& Done)
    {
        QElapsedTimer clock;
        clock.start();
        while (!Done() && clock.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }

    // Sorted so that comparisons do not depend on the order the file system lists entries in.
    static QStringList files(const QString& folder)
    {
        QStringList names = QDir(folder).entryList(QDir::Files);
        names.sort();
        return names;
    }

    // Reads only top-level items, which is how both receipt lists hold their rows.
    static QStringList column(QTreeWidget* List, int Column)
    {
        QStringList texts;
        for (int i = 0; i < List->topLevelItemCount(); ++i) {
            texts << List->topLevelItem(i)->text(Column);
        }
        return texts;
    }

    // Shared across tests; null outside the suite's lifetime.
    static DovecotMailbox* s_mail;
    QObject timerOwner;
    QString store;
    // Empty until the test body sets it; deliver passes it as the gateway key folder.
    QString gatewayFolder;
};

DovecotMailbox* ReceiveEndToEndTest::s_mail = nullptr;

// Five letters go into the mailbox; only the three addressed to the profile's code from the
// authorities are taken, opened, filed and listed.
TEST_F(ReceiveEndToEndTest, ReceiptsAreTakenOpenedShownFiledAndListed)
{
    // The organisation's profile with its stamp key preset, its mail account, and the gateway's key.
    TEmailAccount account;
    // The account reaches the shared dovecot on the loopback address at its port over STARTTLS.
    account.Email = kUser;
    account.POPHost = QStringLiteral("127.0.0.1");
    account.POPPort = QString::number(s_mail->Port());
    account.POPSecure = SECURE_STARTTLS;
    account.POPUser = kUser;
    account.POPPassword = kMailPassword;
    ASSERT_TRUE(InsertAccount(account));
    TProfile profile;
    profile.name = QStringLiteral("ТОВ Тест");
    profile.Code = kCode;
    profile.SignType = stSignTwo;
    profile.SignAfterAction = asSendWiaEmail;
    // Must equal the password the stamp container is protected with below, so opening uses the
    // preset key without asking.
    profile.KeyStampPassword = QStringLiteral("stamp-password");
    // Filed receipts land under these folders, in dpi and dks subfolders per authority, as checked
    // after "Завершити".
    profile.CatalogOutDpi = root + QStringLiteral("out/dpi/");
    profile.CatalogOutQuvra = root + QStringLiteral("out/quvra/");
    profile.CatalogOutDks = root + QStringLiteral("out/dks/");
    profile.DefaultAccountId = account.Id;
    ASSERT_TRUE(NewProfile(profile));
    const Identity stamp = MakeIdentity("Печатка", "12345678", true, "stamp-password", 0x103);
    const Identity gateway = MakeIdentity("Шлюз ДПС", "43005393", true, "gateway-dpi", 0x201);
    // The stamp container goes where the profile looks for its stamp key.
    WriteBytes(GetKeyStampFile(profile), ToQBytes(stamp.container));
    WriteBytes(store + QStringLiteral("stamp.cer"), ToQBytes(stamp.certificate));
    WriteBytes(store + QStringLiteral("gateway.cer"), ToQBytes(gateway.certificate));
    // This copy under root is the file deliver passes as --recipient.
    WriteBytes(root + QStringLiteral("stamp.cer"), ToQBytes(stamp.certificate));
    gatewayFolder = root + QStringLiteral("gateway");
    // The gateway container must be named Key-6.dat inside the folder given as --key-folder.
    WriteBytes(gatewayFolder + QStringLiteral("/Key-6.dat"), ToQBytes(gateway.container));

    // Five letters: three receipts, one from an unknown sender, one for an organisation without a profile.
    const QString tax = DpiName(kCode, "J0100101", "RPL");
    const QString j14 = DpiName(kCode, "J1499801", "XML");
    const QString stats = DksName(kCode, "S0100113", "XML");
    // The length 15 keeps the trailing zero byte; the filed copy checked later is only the 14
    // bytes before it.
    WriteBytes(root + QStringLiteral("j14.bin"), QByteArray("<J14 receipt/>\0", 15));
    WriteBytes(root + QStringLiteral("stats.bin"), QByteArray("statistics receipt"));
    deliver({QStringLiteral("--name"),
             tax,
             QStringLiteral("--code"),
             QStringLiteral("991"),
             QStringLiteral("--tin"),
             kCode,
             QStringLiteral("--result"),
             QStringLiteral("Прийнято"),
             QStringLiteral("--kvtnum"),
             QStringLiteral("2"),
             QStringLiteral("--sent"),
             QStringLiteral("20131009101112"),
             QStringLiteral("--from"),
             QStringLiteral("\"ДПС\" <dpi@authority.test>")});
    // Raw content under the tax authority's header family, with receipt number 1.
    deliver({QStringLiteral("--name"),
             j14,
             QStringLiteral("--content"),
             root + QStringLiteral("j14.bin"),
             QStringLiteral("--kvtnum"),
             QStringLiteral("1"),
             QStringLiteral("--sent"),
             QStringLiteral("20131008090000"),
             QStringLiteral("--from"),
             QStringLiteral("dpi@authority.test")});
    // "--family dks" gives the statistics authority's headers and CERTYPE QAX.
    deliver({QStringLiteral("--name"),
             stats,
             QStringLiteral("--content"),
             root + QStringLiteral("stats.bin"),
             QStringLiteral("--family"),
             QStringLiteral("dks"),
             QStringLiteral("--kvtnum"),
             QStringLiteral("3"),
             QStringLiteral("--sent"),
             QStringLiteral("20131007080000"),
             QStringLiteral("--from"),
             QStringLiteral("dks@authority.test")});
    // From an unknown sender and without a receipt number or sending time; it must stay in the
    // mailbox.
    deliver({QStringLiteral("--name"),
             DpiName(kCode, "J1499802", "XML"),
             QStringLiteral("--code"),
             QStringLiteral("991"),
             QStringLiteral("--tin"),
             kCode,
             QStringLiteral("--from"),
             QStringLiteral("stranger@else.test")});
    // Addressed to a code with no profile; it must also stay in the mailbox.
    deliver({QStringLiteral("--name"),
             DpiName(QStringLiteral("55555555"), "J1499801", "XML"),
             QStringLiteral("--code"),
             QStringLiteral("991"),
             QStringLiteral("--tin"),
             QStringLiteral("55555555"),
             QStringLiteral("--from"),
             QStringLiteral("dpi@authority.test")});
    // All five letters must be in the Maildir before the receive page polls it.
    ASSERT_EQ(s_mail->Count(kUser), 5);

    // The receive page asks to receive and is answered Yes.
    TqaxMainForm form;
    form.show();
    QCoreApplication::processEvents();
    // The answer is queued before the action so the question box is answered Yes without blocking.
    boxes->pushAnswer(platform::IDYES);
    form.ActionTicketsGet->trigger();
    auto* frame = dynamic_cast<TFrameTickets*>(form.Frame(2));
    ASSERT_NE(frame, nullptr);
    // Waits until the question was shown, the frame has finished receiving and unblocked, and at
    // least one row is listed.
    waitFor(
        [&] { return boxes->count() > 0 && !frame->InterfaceBlocked() && frame->ListView->topLevelItemCount() > 0; });
    ASSERT_EQ(BoxTexts(), QStringList{QStringLiteral("Прийняти квитанції?")});
    // Each stem is the name without its 4-character extension plus a suffix; the letters with
    // KVTNUM 2, 1 and 3 give "-1", "-0" and "-2".
    const QString tax1 = tax.left(tax.size() - 4) + "-1.RPL";
    const QString j140 = j14.left(j14.size() - 4) + "-0.XML";
    const QString stats2 = stats.left(stats.size() - 4) + "-2.XML";
    EXPECT_EQ(files(TicketsFolder(kCode)), (QStringList{stats2, tax1, j140}));
    // Only the unknown sender's letter and the one for the unprofiled code remain.
    EXPECT_EQ(s_mail->Count(kUser), 2);
    Screenshot(&form, QStringLiteral("receive_page_received"));

    // "Відкрити" with the preset stamp key.
    frame->ButtonOK->click();
    // No further message box appears when opening with the preset key; the one counted is the
    // earlier question.
    EXPECT_EQ(BoxTexts().size(), 1) << BoxTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(column(frame->ListView, 2),
              (QStringList{QStringLiteral("Відкритий"), QStringLiteral("Відкритий"), QStringLiteral("Відкритий")}));
    ASSERT_EQ(frame->ButtonOK->text(), QStringLiteral("Завершити"));

    // A double click on the tax receipt shows it rendered.
    for (int i = 0; i < frame->ListView->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = frame->ListView->topLevelItem(i);
        item->setSelected(item->text(0) == tax1);
        if (item->text(0) == tax1) {
            frame->ListView->setCurrentItem(item);
        }
    }
    // Answers the receipt window when it opens modally: captures its text, takes a screenshot and
    // closes it with OK.
    ModalDriver driver;
    QString shown;
    driver.Answer(QStringLiteral("FormViewTicket"), [&](QWidget* w) {
        auto* window = static_cast<TFormViewTicket*>(w);
        shown = window->MemoText->toPlainText();
        Screenshot(window, QStringLiteral("receive_receipt_window"));
        window->ButtonOK->click();
    });
    frame->ListViewDblClick();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("КВИТАНЦІЯ №1\n"))) << shown.toStdString();
    for (const QString& part : {QStringLiteral("  Код згідно ЄДРПОУ: 12345678\n"),
                                QStringLiteral("  Найменування: ТОВ Тест\n"),
                                QStringLiteral("  Ім'я файлу: ") + tax + QLatin1Char('\n'),
                                QStringLiteral("  Результат: Прийнято\n"),
                                QStringLiteral("Відправник: ДПС України")}) {
        EXPECT_TRUE(shown.contains(part)) << part.toStdString();
    }

    // "Завершити" files every receipt and leaves the page.
    frame->ButtonOK->click();
    EXPECT_EQ(form.PageIndex(), 0);
    const QString dpi = root + QStringLiteral("out/dpi/2013-12/");
    // The tax receipt is filed with a .txt beside it, and the J14 receipt in the same tax folder.
    EXPECT_EQ(files(dpi), (QStringList{tax1, tax1.left(tax1.size() - 4) + ".txt", j140}));
    EXPECT_EQ(ReadFile(dpi + j140), QByteArray("<J14 receipt/>"));
    EXPECT_EQ(files(root + QStringLiteral("out/dks/2013-12/")), QStringList{stats2});
    EXPECT_EQ(ReadFile(root + QStringLiteral("out/dks/2013-12/") + stats2), QByteArray("statistics receipt"));
    // Filing empties the folder the received receipts waited in.
    EXPECT_TRUE(files(TicketsFolder(kCode)).isEmpty());
    TTickets rows;
    ASSERT_TRUE(LoadTickets(profile.Id, rows));
    // Only the three taken receipts become rows; the two letters left in the mailbox never do.
    ASSERT_EQ(rows.size(), 3);
    QMap<QString, QDateTime> received;
    for (const TTicket& row : rows) {
        received[row.FileName] = row.Received;
    }
    // Each Received time is the transport header's SND_DATE read as YYYYMMDDHHMMSS, so "…101112"
    // gives 10:11:12.
    EXPECT_EQ(received[tax1], QDateTime(QDate(2013, 10, 9), QTime(10, 11, 12)));
    EXPECT_EQ(received[j140], QDateTime(QDate(2013, 10, 8), QTime(9, 0, 0)));
    EXPECT_EQ(received[stats2], QDateTime(QDate(2013, 10, 7), QTime(8, 0, 0)));

    // The stored-receipts page lists them newest first, narrows by authority and deletes a row.
    form.ActionTicketsShowSaved->trigger();
    auto* saved = dynamic_cast<TFrameSavedTickets*>(form.Frame(3));
    ASSERT_NE(saved, nullptr);
    // Newest first follows the Received times: tax, then J14, then statistics; names are shown
    // without extensions.
    EXPECT_EQ(column(saved->ListView, 0),
              (QStringList{tax1.left(tax1.size() - 4), j140.left(j140.size() - 4), stats2.left(stats2.size() - 4)}));
    EXPECT_EQ(column(saved->ListView, 1),
              (QStringList{
                  QStringLiteral("Квитанція №1"), QStringLiteral("Звіт доставлено"), QStringLiteral("Квитанція №2")}));
    Screenshot(&form, QStringLiteral("saved_receipts_page"));
    // The statistics filter leaves only the dks receipt.
    saved->ActionAgencyDKS->trigger();
    EXPECT_EQ(column(saved->ListView, 0), QStringList{stats2.left(stats2.size() - 4)});
    saved->ActionAgencyAll->trigger();
    // After restoring all rows, the top row (the tax receipt) is the one deleted.
    saved->ListView->topLevelItem(0)->setSelected(true);
    // Queued Yes answers the delete confirmation.
    boxes->pushAnswer(platform::IDYES);
    saved->DeleteClick();
    EXPECT_EQ(saved->ListView->topLevelItemCount(), 2);
    rows.clear();
    ASSERT_TRUE(LoadTickets(profile.Id, rows));
    // The row is removed from the database as well as from the list.
    EXPECT_EQ(rows.size(), 2);
}

} // namespace
} // namespace qax::screens
