// The mail-account editor: modes, the directory's suggestions, port defaults, validation, the record.
#include "client/ui/MailAccountEditForm.h"
#include "tests/screens/ScreenDriver.h"
#include "tests/support/SizeInFont.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <utility>
#include <vector>

namespace qax::screens {
namespace {

using MailAccountEditTest = ScreenTest;

// The domains of the mail-server directory the program ships (copied beside the build) that carry a warning, with
// the warning.
std::vector<std::pair<QString, QString>> ShippedWarnings()
{
    // An unreadable directory yields an empty list, so the caller's size assertion fails instead
    // of its loops running zero times.
    std::vector<std::pair<QString, QString>> out;
    QFile file(QStringLiteral(QAX_BINARY_DIR "/config/mail_servers.xml"));
    if (!file.open(QIODevice::ReadOnly)) {
        return out;
    }
    QXmlStreamReader xml(&file);
    // Every token is read. Only start elements named "server" that carry a "warning" attribute are
    // kept, each paired with its "name" attribute, in file order.
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("server")
            && xml.attributes().hasAttribute(QLatin1String("warning"))) {
            out.emplace_back(xml.attributes().value(QLatin1String("name")).toString(),
                             xml.attributes().value(QLatin1String("warning")).toString());
        }
    }
    return out;
}

TEST_F(MailAccountEditTest, KnownDomainFillsTheServersAndShowsTheWarning)
{
    TMailAccountEditForm form;
    EXPECT_FALSE(form.Detailed());
    EXPECT_EQ(form.ButtonMore->text(), QStringLiteral("Показати деталі"));
    form.EditEmail->setText(QStringLiteral("buh@") + kLoopbackDomain);
    EXPECT_EQ(form.EditPOPUser->text(), QStringLiteral("buh@") + kLoopbackDomain);
    EXPECT_EQ(form.EditPOPHost->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(form.EditSMTPPort->currentText(), QStringLiteral("25"));
    EXPECT_FALSE(form.LabelServerWarning->isHidden());
    EXPECT_EQ(form.PanelEmail->height(), size_in_font::HeightInFont(form.PanelEmail, 52));
    // An unknown domain hides the warning and shrinks the panel to 32 units. It does not clear the
    // servers the earlier domain filled.
    form.EditEmail->setText(QStringLiteral("buh@unknown.test"));
    EXPECT_TRUE(form.LabelServerWarning->isHidden());
    EXPECT_EQ(form.PanelEmail->height(), size_in_font::HeightInFont(form.PanelEmail, 32));
    EXPECT_EQ(form.EditPOPHost->text(), QStringLiteral("127.0.0.1")); // kept
    // In simple mode the one password is copied into both the POP and the SMTP password fields.
    form.EditPassword->setText(QStringLiteral("s3cret"));
    EXPECT_EQ(form.EditPOPPassword->text(), QStringLiteral("s3cret"));
    EXPECT_EQ(form.EditSMTPPassword->text(), QStringLiteral("s3cret"));
    // Switching to detailed mode hides the single-password panel and flips the button's caption.
    form.ButtonMore->click();
    EXPECT_TRUE(form.Detailed());
    EXPECT_TRUE(form.PanelPassword->isHidden());
    EXPECT_EQ(form.ButtonMore->text(), QStringLiteral("Приховати деталі"));
}

// The warnings the program ships run over several lines: the panel grows to show every line of them, and to no more,
// whether the address is there when the dialog opens or typed into the open dialog.
TEST_F(MailAccountEditTest, EveryShippedWarningIsShownWhole)
{
    const auto warnings = ShippedWarnings();
    ASSERT_GE(warnings.size(), 2u);
    // Replaces the config-directory copy with the shipped directory so the form meets the real
    // multi-line warnings. Dropping the singletons afterwards makes the next lookup read the new
    // file.
    ASSERT_TRUE(QFile::remove(GetConfigDir() + QStringLiteral("mail_servers.xml")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QAX_BINARY_DIR "/config/mail_servers.xml"),
                            GetConfigDir() + QStringLiteral("mail_servers.xml")));
    Core::ReleaseSingletons();

    // Events are processed first so layouts settle. The label's height must reach heightForWidth
    // at its current width, so no wrapped line is clipped. The window height must equal the sum of
    // the four stacked panels, and the middle panel is the settings panel or the password panel by
    // mode.
    auto expectWhole = [](TMailAccountEditForm& form, const QString& warning) {
        QApplication::processEvents();
        QLabel* label = form.LabelServerWarning;
        EXPECT_EQ(label->text(), warning);
        EXPECT_TRUE(label->isVisible());
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        EXPECT_EQ(form.PanelEmail->height(), size_in_font::HeightInFont(form.PanelEmail, 52));
        EXPECT_TRUE(form.PanelEmail->geometry().contains(label->geometry()));
        const QWidget* middle = form.Detailed() ? form.PanelSettings : form.PanelPassword;
        EXPECT_EQ(form.height(),
                  form.PanelEmail->height() + middle->height() + form.PanelMoreButton->height()
                      + form.PanelBottom->height());
    };

    for (const bool detailed : {false, true}) {
        for (const auto& [domain, warning] : warnings) {
            // The screenshot name comes from the domain: "pop.mail.com" loses its trailing ".com"
            // to "pop.mail", then its dots to "popmail", giving "mail-account-popmail", with
            // "-detailed" appended in detailed mode.
            const QString name = QStringLiteral("mail-account-")
                                 + QString(domain).remove(QRegularExpression(QStringLiteral("\\.com$"))).remove(u'.')
                                 + (detailed ? QStringLiteral("-detailed") : QString());
            SCOPED_TRACE(name.toStdString());
            TMailAccountEditForm form;
            // The mode is set before the address, so the first check covers the layout the dialog
            // has when the address is already there at opening.
            form.SetDetailed(detailed);
            form.EditEmail->setText(QStringLiteral("buh@") + domain);
            Screenshot(&form, name);
            expectWhole(form, warning);

            // Typed into the open dialog: the panel follows the text, to one line and back.
            form.EditEmail->setText(QStringLiteral("buh@unknown.test"));
            QApplication::processEvents();
            EXPECT_EQ(form.PanelEmail->height(), size_in_font::HeightInFont(form.PanelEmail, 32));
            form.EditEmail->setText(QStringLiteral("buh@") + domain);
            expectWhole(form, warning);
            // Checks the whole form with the typed address, under a name set apart from the
            // opening case.
            widget_fit::expectFits(&form, name + QStringLiteral(" typed"));
        }
    }
}

TEST_F(MailAccountEditTest, SecurityChoosesThePortAndPortsTakeDigitsOnly)
{
    TMailAccountEditForm form;

    // Rows run from index 2 down to 0, so each row changes the ports away from the previous row's
    // values. Index 2 gives 995/465, 1 gives 110/587, and 0 gives 110/25.
    const struct
    {
        int secure;
        const char* pop;
        const char* smtp;
    } table[] = {{2, "995", "465"}, {1, "110", "587"}, {0, "110", "25"}};

    for (const auto& row : table) {
        // Each combo's change handler is called explicitly after setting its index, and that call
        // is what updates the port field.
        form.ComboBoxPOPSecure->setCurrentIndex(row.secure);
        form.ComboBoxPOPSecureChange();
        form.ComboBoxSMTPSecure->setCurrentIndex(row.secure);
        form.ComboBoxSMTPSecureChange();
        EXPECT_EQ(form.EditPOPPort->currentText(), QString::fromLatin1(row.pop));
        EXPECT_EQ(form.EditSMTPPort->currentText(), QString::fromLatin1(row.smtp));
    }
    // The directory's port replaces the default of its own security mode.
    WriteMailServers(QStringLiteral("127.0.0.1"), QStringLiteral("1110"), QStringLiteral("2525"));
    Core::ReleaseSingletons();
    // The loopback address loads the rewritten directory entry. Security index 0 then gives the
    // directory's 1110 instead of the plain default of 110.
    form.EditEmail->setText(QStringLiteral("a@") + kLoopbackDomain);
    form.ComboBoxPOPSecure->setCurrentIndex(0);
    form.ComboBoxPOPSecureChange();
    EXPECT_EQ(form.EditPOPPort->currentText(), QStringLiteral("1110"));

    // The field is cleared, then four key presses carrying only text and no key code are sent. "x"
    // and "-" are refused, so "9", "x", "-", "5" leaves "95".
    form.EditPOPPort->setEditText(QString());
    for (const QString& typed : {QStringLiteral("9"), QStringLiteral("x"), QStringLiteral("-"), QStringLiteral("5")}) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, typed);
        QApplication::sendEvent(form.EditPOPPort->lineEdit(), &press);
    }
    EXPECT_EQ(form.EditPOPPort->currentText(), QStringLiteral("95"));
}

TEST_F(MailAccountEditTest, ValidationNamesTheFirstMissingField)
{
    // Each case spoils one field of an otherwise valid form. The expected message is empty when
    // validation must pass. "detailed" tells whether validation must switch the form to detailed
    // mode, where the offending field lives.
    struct Case
    {
        const char* name;
        std::function<void(TMailAccountEditForm&)> spoil;
        QString message;
        bool detailed;
    };

    const Case cases[] = {
        {"address",
         [](auto& f) { f.EditEmail->setText(QStringLiteral("no-at-sign")); },
         QStringLiteral("Вкажіть коректну поштову адресу. Наприклад: user@example.com"),
         false},
        {"password",
         [](auto& f) { f.EditPassword->setText(QStringLiteral("  ")); },
         QStringLiteral("Вкажіть пароль до скриньки."),
         false},
        {"pop user", [](auto& f) { f.EditPOPUser->clear(); }, QStringLiteral("Вкажіть ім'я користувача."), true},
        {"pop host", [](auto& f) { f.EditPOPHost->clear(); }, QStringLiteral("Вкажіть сервер вхідної пошти."), true},
        {"pop port",
         [](auto& f) { f.EditPOPPort->setEditText(QString()); },
         QStringLiteral("Вкажіть порт для серверу вхідної пошти."),
         true},
        {"smtp host", [](auto& f) { f.EditSMTPHost->clear(); }, QStringLiteral("Вкажіть сервер вихідної пошти."), true},
        {"smtp port",
         [](auto& f) { f.EditSMTPPort->setEditText(QString()); },
         QStringLiteral("Вкажіть порт для серверу вихідної пошти."),
         true},
        {"smtp user and passwords are not checked",
         [](auto& f) {
             f.EditSMTPUser->clear();
             f.EditSMTPPassword->clear();
         },
         QString(),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The box recorder is cleared per case, so BoxTexts holds only this case's message, and
        // exactly one box appears on failure.
        boxes->clear();
        TMailAccountEditForm form;
        // The loopback address fills every server field from the directory, and "pw" fills the
        // password. Together they make the unspoiled form valid.
        form.EditEmail->setText(QStringLiteral("buh@") + kLoopbackDomain);
        form.EditPassword->setText(QStringLiteral("pw"));
        c.spoil(form);
        // ValidateAccount returns true exactly when no message is expected.
        EXPECT_EQ(form.ValidateAccount(), c.message.isEmpty());
        EXPECT_EQ(BoxTexts(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
        EXPECT_EQ(form.Detailed(), c.detailed);
    }
}

// With false, the form opens blank even though the record holds an old address and SSL/TLS for
// SMTP. The email is empty, the POP port is 110 and SMTP security is index 0. OK writes the
// address, the password into both POP and SMTP, and the directory's host back into the record.
TEST_F(MailAccountEditTest, NewRecordIsResetAndCancelLeavesTheRecord)
{
    ModalDriver driver;
    TEmailAccount account;
    account.Email = QStringLiteral("old@x.test");
    account.SMTPSecure = SECURE_SSLTLS;
    driver.Answer(QStringLiteral("MailAccountEditForm"), [](QWidget* w) {
        auto* form = static_cast<TMailAccountEditForm*>(w);
        EXPECT_TRUE(form->EditEmail->text().isEmpty());
        EXPECT_EQ(form->EditPOPPort->currentText(), QStringLiteral("110"));
        EXPECT_EQ(form->ComboBoxSMTPSecure->currentIndex(), 0);
        form->EditEmail->setText(QStringLiteral("buh@") + kLoopbackDomain);
        form->EditPassword->setText(QStringLiteral("pw"));
        form->ButtonOK->click();
    });
    // EditMailAccount returns true when the dialog is accepted with OK.
    ASSERT_TRUE(EditMailAccount(account, false));
    EXPECT_EQ(account.Email, QStringLiteral("buh@") + kLoopbackDomain);
    EXPECT_EQ(account.POPPassword, QStringLiteral("pw"));
    EXPECT_EQ(account.SMTPPassword, QStringLiteral("pw"));
    EXPECT_EQ(account.POPHost, QStringLiteral("127.0.0.1"));

    // A stored account: its values win over the directory's and Cancel leaves them.
    account.Id = 4;
    account.POPHost = QStringLiteral("pop.own.test");
    // The snapshot is taken before the second dialog. Cancel must leave every field equal to it,
    // including the host edited in the dialog.
    const TEmailAccount before = account;
    driver.Answer(QStringLiteral("MailAccountEditForm"), [](QWidget* w) {
        auto* form = static_cast<TMailAccountEditForm*>(w);
        EXPECT_EQ(form->EditPOPHost->text(), QStringLiteral("pop.own.test"));
        EXPECT_TRUE(form->Detailed());
        form->EditPOPHost->setText(QStringLiteral("changed"));
        form->ButtonCancel->click();
    });
    EXPECT_FALSE(EditMailAccount(account, true));
    EXPECT_EQ(account, before);
    // Two answers confirm that both calls really opened the modal form.
    EXPECT_EQ(driver.Answered(), 2);
}

TEST_F(MailAccountEditTest, Screenshots)
{
    // Fills a valid simple form, then captures it in simple and in detailed mode.
    TMailAccountEditForm form;
    form.EditEmail->setText(QStringLiteral("buh@") + kLoopbackDomain);
    form.EditPassword->setText(QStringLiteral("pw"));
    Screenshot(&form, QStringLiteral("account-editor-simple"));
    form.SetDetailed(true);
    Screenshot(&form, QStringLiteral("account-editor-detailed"));
}

} // namespace
} // namespace qax::screens
