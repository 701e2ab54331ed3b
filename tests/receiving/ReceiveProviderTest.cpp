// The receive page's "Відкрити" and "Завершити" with the real provider: receipts the gateway's key signed,
// encrypted for the organisation's stamp and signed again, opened with the preset stamp key; one encrypted
// for another certificate fails alone; a director's key in the stamp folder is refused.
#include "client/core/data/DataVerify.h"
#include "client/core/data/Ticket.h"
#include "client/core/data/Utils.h"
#include "client/ui/ReceiveTicketsForm.h"
#include "client/ui/ViewTicketForm.h"
#include "tests/provider/SettingsWriter.h"
#include "tests/receiving/ReceiptMaker.h"
#include "tests/screens/ScreenDriver.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

namespace qax::screens {
namespace {

// The organisation's code: the profile's Code, the owner's code in the stamp and director
// certificates, and the first part of every DPI ticket name and of the tickets folder checked
// after saving.
const QString kCode = QStringLiteral("12345678");

// Each test starts with a profile of kCode, three identities whose certificates sit in the store,
// the director's container in the profile's dir key file and the gateway's container in a separate
// holder's accountant file; the stamp key file is left for each test to fill, so the two tests
// differ only in what they put there.
class ReceiveProviderTest : public ScreenTest
{
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        VerifyData();
        // The real crypto manager over the provider beside the test.
        Core::Creators().NewCryptoManager = {};
        store = root + QStringLiteral("certificates/");
        QDir().mkpath(store);
        // The test stops here if the provider's machine settings for the store folder cannot be
        // written.
        ASSERT_TRUE(qaxtest::writeMachineSettings(store.toStdString()));
        WriteParams(QStringLiteral("<param name=\"software_name\">qaxClient</param>"));

        profile.name = QStringLiteral("Альфа");
        profile.Code = kCode;
        profile.SignType = stSignTwo;
        profile.SignAfterAction = asSaveToFile;
        // Both passwords must equal those the stamp and director containers were protected with
        // below, or reading those keys would fail.
        profile.KeyStampPassword = QStringLiteral("stamp-password");
        profile.KeyDirPassword = QStringLiteral("dir-password");
        profile.CatalogOutDpi = root + QStringLiteral("out/dpi/");
        profile.CatalogOutQuvra = root + QStringLiteral("out/quvra/");
        profile.CatalogOutDks = root + QStringLiteral("out/dks/");
        ASSERT_TRUE(NewProfile(profile));
        // Started before any click, so every certificate status window the tests open is answered.
        confirmCertificateChecks();
        // The stamp and the gateway are made with the gateway usage, the director without it;
        // serials differ so the three certificates are distinct, and only the gateway carries
        // another code.
        stamp = MakeIdentity("Печатка", "12345678", true, "stamp-password", 0x103);
        director = MakeIdentity("Директор", "12345678", false, "dir-password", 0x102);
        gateway = MakeIdentity("Шлюз ДПС", "43005393", true, "gateway-dpi", 0x201);
        WriteBytes(store + QStringLiteral("stamp.cer"), ToQBytes(stamp.certificate));
        WriteBytes(store + QStringLiteral("director.cer"), ToQBytes(director.certificate));
        WriteBytes(store + QStringLiteral("gateway.cer"), ToQBytes(gateway.certificate));
        WriteBytes(GetKeyDirFile(profile), ToQBytes(director.container));
        // The gateway's key sits in the accountant's folder of a profile of its own code (never stored).
        gatewayHolder.Code = QStringLiteral("43005393");
        // The holder is never saved as a profile; it only gives GetKeyBuhFile a path and
        // ReadRoleKey the gateway's password.
        gatewayHolder.KeyBuhPassword = QStringLiteral("gateway-dpi");
        WriteBytes(GetKeyBuhFile(gatewayHolder), ToQBytes(gateway.container));
    }

    // Sorted so the comparisons below do not depend on the order the directory lists its files in.
    static QStringList files(const QString& folder)
    {
        QStringList names = QDir(folder).entryList(QDir::Files);
        names.sort();
        return names;
    }

    static QString state(const TFrameTickets& frame, const QString& name)
    {
        for (int i = 0; i < frame.ListView->topLevelItemCount(); ++i) {
            if (frame.ListView->topLevelItem(i)->text(0) == name) {
                return frame.ListView->topLevelItem(i)->text(2);
            }
        }
        return QStringLiteral("<none>");
    }

    // SND_DATE is given as year, month, day, hour, minute, second: "20131009101112" is expected
    // back as the row's Received time 2013-10-09 10:11:12.
    static QStringList transport(int kvtnum, const char* sent)
    {
        return {QStringLiteral("CERTYPE=UA1"),
                QStringLiteral("KVTNUM=%1").arg(kvtnum),
                QStringLiteral("SND_DATE=%1").arg(QLatin1String(sent))};
    }

    // The status windows of the self-signed test certificates (their issuer is in no store) are confirmed as a
    // user would; the count of them is kept.
    void confirmCertificateChecks()
    {
        // Owned by checkTimerOwner, so it stops with the fixture; every 20 ms only a modal dialog
        // with a child named ResultListView is closed with result 1, other boxes stay for
        // BoxTexts.
        auto* timer = new QTimer(&checkTimerOwner);
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, timer, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal != nullptr && modal->findChild<QWidget*>(QStringLiteral("ResultListView")) != nullptr) {
                ++checksConfirmed;
                static_cast<QDialog*>(modal)->done(1);
            }
        });
        timer->start();
    }

    QObject checkTimerOwner;
    int checksConfirmed = 0;
    QString store;
    TProfile profile;
    TProfile gatewayHolder;
    Identity stamp;
    Identity director;
    Identity gateway;
};

// The stamp's own container in the stamp folder: of the three encrypted tickets two are for the
// stamp's certificate and one for the director's, and a fourth plain ticket has no wrapping at
// all.
TEST_F(ReceiveProviderTest, ThePresetStampKeyOpensTwoOfThreeAndSavingFilesThem)
{
    WriteBytes(GetKeyStampFile(profile), ToQBytes(stamp.container));
    const QByteArray taxReceipt = DeclarReceipt(QStringLiteral("991"),
                                                {{QStringLiteral("HTIN"), kCode},
                                                 {QStringLiteral("HNAME"), QStringLiteral("ТОВ Альфа")},
                                                 {QStringLiteral("HRESULT"), QStringLiteral("Прийнято")}});
    QByteArray tax;
    QByteArray j14;
    QByteArray foreign;
    // ReadRoleKey must come first: AuthorityReceipt signs with whatever key the crypto manager
    // last read, here the gateway's.
    ASSERT_NO_THROW({
        ReadRoleKey(gatewayHolder);
        tax = AuthorityReceipt(taxReceipt, stamp.certificate, transport(2, "20131009101112"));
        j14 = AuthorityReceipt(QByteArray("<J14/>\0", 7), stamp.certificate, transport(1, "20131001080000"));
        foreign = AuthorityReceipt("<R/>", director.certificate, transport(1, "20131001080000"));
    });

    TFrameTickets frame;
    frame.SetProfileId(profile.Id);
    const QString taxName = DpiName(kCode, "J0100101", "RPL");
    const QString j14Name = DpiName(kCode, "J1499801", "XML");
    const QString foreignName = DpiName(kCode, "J1499803", "XML");
    const QString bareName = DpiName(kCode, "J1499802", "XML");
    ASSERT_TRUE(frame.StoreTicket(taxName, StreamOf(tax)));
    ASSERT_TRUE(frame.StoreTicket(j14Name, StreamOf(j14)));
    ASSERT_TRUE(frame.StoreTicket(foreignName, StreamOf(foreign)));
    ASSERT_TRUE(frame.StoreTicket(bareName, StreamOf("<DECLAR/>")));
    // Opened rows are expected under the stored name with a suffix before its four-character
    // extension: "X.RPL" becomes "X-1.RPL" for the tax receipt sent with KVTNUM=2, "-0" for the
    // two sent with KVTNUM=1.
    const QString tax1 = taxName.left(taxName.size() - 4) + "-1.RPL";
    const QString j140 = j14Name.left(j14Name.size() - 4) + "-0.XML";
    const QString foreign0 = foreignName.left(foreignName.size() - 4) + "-0.XML";

    frame.ButtonOK->click();
    // The provider reports the failed decryption in its own box; the page counts it once.
    ASSERT_EQ(BoxTexts().size(), 2) << BoxTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(BoxTexts()[0].contains(QStringLiteral("Власник особистого ключа відсутній у списку отримувачів")));
    EXPECT_EQ(BoxTexts()[1], QStringLiteral("Відбулись помилки при розшифровці 1 квитанцій."));
    EXPECT_EQ(state(frame, tax1), QStringLiteral("Відкритий"));
    EXPECT_EQ(state(frame, j140), QStringLiteral("Відкритий"));
    // The plain ticket has no transport header and is left unopened without being counted as an
    // error.
    EXPECT_EQ(state(frame, bareName), QStringLiteral("Не відкритий"));
    EXPECT_TRUE(
        state(frame, foreign0).contains(QStringLiteral("Власник особистого ключа відсутній у списку отримувачів")))
        << state(frame, foreign0).toStdString();
    ASSERT_EQ(frame.ButtonOK->text(), QStringLiteral("Завершити"));

    // Cleared so the check after the second click sees only boxes it raised.
    boxes->clear();
    frame.ButtonOK->click();
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(QLatin1Char('|')).toStdString();
    const QString dpi = root + QStringLiteral("out/dpi/2013-12/");
    const QString taxBase = tax1.left(tax1.size() - 4);
    // Saving puts the tax receipt into the month folder as received together with a rendered .txt,
    // and the J14 as its opened content.
    EXPECT_EQ(files(dpi), (QStringList{tax1, taxBase + ".txt", j140}));
    EXPECT_EQ(ReadFile(dpi + tax1), tax);
    EXPECT_EQ(FromNarrow(ReadFile(dpi + taxBase + ".txt")), RenderReceipt(taxReceipt));
    EXPECT_EQ(ReadFile(dpi + j140), QByteArray("<J14/>"));
    // The unopened plain ticket and the failed foreign one stay in the tickets folder.
    EXPECT_EQ(files(TicketsFolder(kCode)), (QStringList{bareName, foreign0}));
    TTickets rows;
    ASSERT_TRUE(LoadTickets(profile.Id, rows));
    // Only the two opened receipts become stored rows.
    ASSERT_EQ(rows.size(), 2);
    for (const TTicket& row : rows) {
        if (row.FileName == tax1) {
            EXPECT_EQ(row.Received, QDateTime(QDate(2013, 10, 9), QTime(10, 11, 12)));
            EXPECT_TRUE(row.Data.startsWith(QStringLiteral("КВИТАНЦІЯ №1\r\n")));
        } else {
            EXPECT_EQ(row.FileName, j140);
            EXPECT_EQ(row.Data, QStringLiteral("<J14/>"));
        }
    }
}

// The director's container is readable with the password saved here, so the refusal comes from the
// key itself; the director differs from the stamp by name, serial and the missing gateway usage.
TEST_F(ReceiveProviderTest, ADirectorsKeyInTheStampFolderIsRefused)
{
    WriteBytes(GetKeyStampFile(profile), ToQBytes(director.container));
    profile.KeyStampPassword = QStringLiteral("dir-password");
    ASSERT_TRUE(SaveProfile(profile.Id, profile));
    TFrameTickets frame;
    frame.SetProfileId(profile.Id);
    ASSERT_TRUE(frame.StoreTicket(DpiName(kCode, "J1499802", "XML"), StreamOf("<DECLAR/>")));
    frame.ButtonOK->click();
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Зчитаний ключ не є ключем цифрової печатки.")});
    // After the refusal the page stays at its first step, with the toolbar shown and nothing
    // blocked.
    EXPECT_EQ(frame.ButtonOK->text(), QStringLiteral("Відкрити"));
    EXPECT_FALSE(frame.ToolBar->isHidden());
    EXPECT_FALSE(frame.InterfaceBlocked());
}

} // namespace
} // namespace qax::screens
