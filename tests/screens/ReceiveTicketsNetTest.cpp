// "Прийняти квитанції" of the receive page against a real dovecot with STARTTLS on loopback: which letters
// are taken and removed, what is stored where, a letter stored in part staying on the server, names that try
// to leave the receipts folder, cancelling, and the failures shown to the user.
#include "client/core/data/DataVerify.h"
#include "client/core/data/EmailAccount.h"
#include "client/core/data/Profile.h"
#include "client/core/mail/MailBaseImpl.h"
#include "client/ui/ClientApplication.h"
#include "client/ui/ReceiveTicketsForm.h"
#include "tests/core/PrivateModes.h"
#include "tests/screens/DovecotMailbox.h"
#include "tests/screens/ReceiptFixtures.h"
#include "tests/screens/ScreenDriver.h"

#include <QAction>
#include <QTimer>
#include <QTreeWidget>

namespace qax::screens {
namespace {

const QString kPassword = QStringLiteral("Pop-Secret3");
const QString kCode = QStringLiteral("12345678");

class ReceiveTicketsNetTest : public ScreenTest
{
protected:
    static void SetUpTestSuite()
    {
        s_mail = new DovecotMailbox();
        QString error;
        const QStringList users = {QStringLiteral("receive@example.test"),
                                   QStringLiteral("again@example.test"),
                                   QStringLiteral("cancel@example.test")};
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

    // A profile of kCode receiving from User's mailbox, and one of 87654321 without an account.
    int32_t addProfiles(const QString& user, const QString& password = kPassword)
    {
        TEmailAccount account;
        account.Email = user;
        account.POPHost = QStringLiteral("127.0.0.1");
        account.POPPort = QString::number(s_mail->Port());
        account.POPSecure = SECURE_STARTTLS;
        account.POPUser = user;
        account.POPPassword = password;
        EXPECT_TRUE(InsertAccount(account));
        TProfile profile;
        profile.name = QStringLiteral("Альфа");
        profile.Code = kCode;
        profile.SignAfterAction = asSendWiaEmail;
        profile.DefaultAccountId = account.Id;
        EXPECT_TRUE(NewProfile(profile));
        TProfile other;
        other.name = QStringLiteral("Бета");
        other.Code = QStringLiteral("87654321");
        EXPECT_TRUE(NewProfile(other));
        return profile.Id;
    }

    static QStringList files(const QString& folder)
    {
        QStringList names = QDir(folder).entryList(QDir::Files);
        names.sort();
        return names;
    }

    QString log() const { return QString::fromUtf8(ReadFile(GetDebugDir() + QStringLiteral("receive_tickets.log"))); }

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
    EXPECT_EQ(files(TicketsFolder(kCode)), (QStringList{base + "-2(1).XML", base + "-2.XML"}));
    EXPECT_EQ(files(TicketsFolder(QStringLiteral("87654321"))), QStringList{other});
    EXPECT_TRUE(files(GetDataDir() + QStringLiteral("tickets")).isEmpty());
    EXPECT_EQ(frame.ListView->topLevelItemCount(), 2);
    // The stranger's letter, the one without a profile and the one stored in part stay.
    EXPECT_EQ(s_mail->Count(user), 3);
    EXPECT_TRUE(log().contains(QStringLiteral("квитанцію не збережено, ім'я не відповідає стандарту: x12345678.txt")));
    EXPECT_FALSE(frame.InterfaceBlocked());
    EXPECT_EQ(test::OpenToOthers(GetDataDir()), QStringList());

    // Receiving again stores the part-stored letter's receipt once more under a new name; nothing is lost.
    frame.ActionReceive->trigger();
    EXPECT_EQ(files(TicketsFolder(kCode)).size(), 3);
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
    EXPECT_FALSE(log().contains(QStringLiteral("повідомлення на сервері відсутні")));
    EXPECT_FALSE(frame.GetSplash()->GetCancelVisible());
    EXPECT_FALSE(frame.InterfaceBlocked());
}

} // namespace
} // namespace qax::screens
