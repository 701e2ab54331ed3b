/*
 * A dialog that edits one e-mail account. Simple mode shows the address and one password; detailed
 * mode swaps the password panel for POP3 and SMTP server groups. Typing an address looks up its
 * domain with the mail-server assistant, fills host, port and security for both servers, and may
 * show a clickable warning. The single password is copied into both server passwords. Check
 * validates the fields, blocks the dialog and tests the receive and then the send connection under
 * a cancellable splash. OK validates and closes with result 1, after which EditMailAccount copies
 * the fields back into the account.
 */
#include "client/ui/MailAccountEditForm.h"

#include "client/core/Core.h"
#include "client/core/Dialogs.h"
#include "client/core/data/Debug.h"
#include "client/core/data/Utils.h"
#include "client/ui/ClientApplication.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qax {

namespace {

// Group 0 is the whole match and group 2 the domain. Because the first group is greedy, the domain
// is what follows the last "@".
const QString kAddressPattern = QStringLiteral("(.+)@(.+)");
const QString kCheckCategory = QStringLiteral("connection_test");

// Ports are indexed by security option, 0 none, 1 STARTTLS, 2 SSL/TLS: POP 110/110/995 and SMTP
// 25/587/465.
struct TDefaultPorts
{
    QString POP[3] = {QStringLiteral("110"), QStringLiteral("110"), QStringLiteral("995")};
    QString SMTP[3] = {QStringLiteral("25"), QStringLiteral("587"), QStringLiteral("465")};
};

QComboBox* NewSecureCombo(QWidget* Parent, const QString& Name)
{
    auto* combo = new QComboBox(Parent);
    combo->setObjectName(Name);
    // The item order must follow the TSecureOptions values, because SecureOf casts the index.
    combo->addItems({QStringLiteral("Жодної"), QStringLiteral("STARTTLS"), QStringLiteral("SSL/TLS")});
    return combo;
}

QComboBox* NewPortCombo(QWidget* Parent, const QString& Name, const QStringList& Items)
{
    auto* combo = new QComboBox(Parent);
    combo->setObjectName(Name);
    combo->setEditable(true);
    // A typed port stays as edit text and is not added as an item; currentText returns it.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems(Items);
    return combo;
}

QLineEdit* NewEdit(QWidget* Parent, const QString& Name, bool Masked = false)
{
    auto* edit = new QLineEdit(Parent);
    edit->setObjectName(Name);
    if (Masked) {
        edit->setEchoMode(QLineEdit::Password);
    }
    return edit;
}

TSecureOptions SecureOf(const QComboBox* Combo)
{
    const int index = Combo->currentIndex();
    // An index of -1 (nothing selected) or any index outside 0..2 falls back to SECURE_NONE.
    return index >= 0 && index <= 2 ? static_cast<TSecureOptions>(index) : SECURE_NONE;
}

// The server group of the detailed mode: user, password, host, port, security.
QGroupBox* NewServerGroup(QWidget* Parent,
                          const QString& Caption,
                          QLineEdit* User,
                          QLineEdit* Password,
                          QLineEdit* Host,
                          QComboBox* Port,
                          QComboBox* Secure)
{
    auto* group = new QGroupBox(Caption, Parent);
    auto* grid = new QGridLayout(group);
    int row = 0;
    auto add = [&](const char* Label, QWidget* Field) {
        grid->addWidget(new QLabel(QString::fromUtf8(Label), group), row, 0);
        grid->addWidget(Field, row, 1);
        ++row;
    };
    add("Користувач", User);
    add("Пароль", Password);
    add("Сервер", Host);
    add("Порт", Port);
    add("Безпека з'єднання", Secure);
    for (QWidget* field : {static_cast<QWidget*>(User),
                           static_cast<QWidget*>(Password),
                           static_cast<QWidget*>(Host),
                           static_cast<QWidget*>(Port),
                           static_cast<QWidget*>(Secure)}) {
        // The fields are created under PanelSettings; here they are moved into their group.
        field->setParent(group);
    }
    return group;
}

// A panel keeps its drawn height unless its controls need more in the current font.
void FixHeightToFit(QWidget* Panel, int Drawn)
{
    // For example, a panel drawn 40 high whose controls need 46 in a larger font gets 46.
    Panel->setFixedHeight(std::max(Drawn, Panel->minimumSizeHint().height()));
}

} // namespace

TMailAccountEditForm::TMailAccountEditForm(QWidget* Owner)
    : QDialog(Owner)
{
    setObjectName(QStringLiteral("MailAccountEditForm"));
    setWindowTitle(QStringLiteral("EMail акаунт"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    PanelMain = new QWidget(this);
    PanelMain->setObjectName(QStringLiteral("PanelMain"));
    auto* main = new QVBoxLayout(PanelMain);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    outer->addWidget(PanelMain);

    PanelEmail = new QWidget(PanelMain);
    PanelEmail->setObjectName(QStringLiteral("PanelEmail"));
    auto* email = new QGridLayout(PanelEmail);
    email->setContentsMargins(8, 4, 8, 4);
    email->addWidget(new QLabel(QStringLiteral("Поштова адреса:"), PanelEmail), 0, 0);
    EditEmail = NewEdit(PanelEmail, QStringLiteral("EditEmail"));
    email->addWidget(EditEmail, 0, 1);
    LabelServerWarning = new QLabel(PanelEmail);
    LabelServerWarning->setObjectName(QStringLiteral("LabelServerWarning"));
    LabelServerWarning->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LabelServerWarning->setWordWrap(true);
    LabelServerWarning->setCursor(Qt::PointingHandCursor);
    // The filter makes the warning clickable; eventFilter opens help context 1035 on release.
    LabelServerWarning->installEventFilter(this);
    LabelServerWarning->hide();
    email->addWidget(LabelServerWarning, 1, 0, 1, 2);
    main->addWidget(PanelEmail);

    PanelPassword = new QWidget(PanelMain);
    PanelPassword->setObjectName(QStringLiteral("PanelPassword"));
    auto* password = new QHBoxLayout(PanelPassword);
    password->setContentsMargins(8, 4, 8, 4);
    password->addWidget(new QLabel(QStringLiteral("Пароль:"), PanelPassword));
    EditPassword = NewEdit(PanelPassword, QStringLiteral("EditPassword"), true);
    password->addWidget(EditPassword, 1);
    ButtonShowPassword = new QToolButton(PanelPassword);
    ButtonShowPassword->setObjectName(QStringLiteral("EditPasswordRightButton"));
    ButtonShowPassword->setText(QStringLiteral("…"));
    ButtonShowPassword->setToolTip(QStringLiteral("Показати / приховати пароль"));
    password->addWidget(ButtonShowPassword);
    main->addWidget(PanelPassword);

    PanelMoreButton = new QWidget(PanelMain);
    PanelMoreButton->setObjectName(QStringLiteral("PanelMoreButton"));
    auto* more = new QHBoxLayout(PanelMoreButton);
    more->setContentsMargins(8, 4, 8, 4);
    ButtonMore = new QPushButton(QStringLiteral("Показати деталі"), PanelMoreButton);
    ButtonMore->setObjectName(QStringLiteral("ButtonMore"));
    ButtonMore->setAutoDefault(false);
    more->addStretch(1);
    more->addWidget(ButtonMore);
    main->addWidget(PanelMoreButton);

    PanelSettings = new QWidget(PanelMain);
    PanelSettings->setObjectName(QStringLiteral("PanelSettings"));
    auto* settings = new QVBoxLayout(PanelSettings);
    settings->setContentsMargins(8, 0, 8, 0);
    EditPOPUser = NewEdit(PanelSettings, QStringLiteral("EditPOPUser"));
    EditPOPPassword = NewEdit(PanelSettings, QStringLiteral("EditPOPPassword"), true);
    EditPOPHost = NewEdit(PanelSettings, QStringLiteral("EditPOPHost"));
    EditPOPPort =
        NewPortCombo(PanelSettings, QStringLiteral("EditPOPPort"), {QStringLiteral("110"), QStringLiteral("995")});
    ComboBoxPOPSecure = NewSecureCombo(PanelSettings, QStringLiteral("ComboBoxPOPSecure"));
    EditSMTPUser = NewEdit(PanelSettings, QStringLiteral("EditSMTPUser"));
    EditSMTPPassword = NewEdit(PanelSettings, QStringLiteral("EditSMTPPassword"), true);
    EditSMTPHost = NewEdit(PanelSettings, QStringLiteral("EditSMTPHost"));
    EditSMTPPort =
        NewPortCombo(PanelSettings, QStringLiteral("EditSMTPPort"), {QStringLiteral("25"), QStringLiteral("465")});
    ComboBoxSMTPSecure = NewSecureCombo(PanelSettings, QStringLiteral("ComboBoxSMTPSecure"));
    settings->addWidget(NewServerGroup(PanelSettings,
                                       QStringLiteral("POP3 сервер"),
                                       EditPOPUser,
                                       EditPOPPassword,
                                       EditPOPHost,
                                       EditPOPPort,
                                       ComboBoxPOPSecure));
    settings->addWidget(NewServerGroup(PanelSettings,
                                       QStringLiteral("SMTP сервер"),
                                       EditSMTPUser,
                                       EditSMTPPassword,
                                       EditSMTPHost,
                                       EditSMTPPort,
                                       ComboBoxSMTPSecure));
    main->addWidget(PanelSettings);
    // The port editors' line edits are filtered so that eventFilter can drop non-digit keystrokes.
    EditPOPPort->lineEdit()->installEventFilter(this);
    EditSMTPPort->lineEdit()->installEventFilter(this);

    PanelBottom = new QWidget(this);
    PanelBottom->setObjectName(QStringLiteral("PanelBottom"));
    auto* bottom = new QHBoxLayout(PanelBottom);
    bottom->setContentsMargins(8, 8, 8, 8);
    ButtonHelp = new QPushButton(QStringLiteral("?"), PanelBottom);
    ButtonHelp->setObjectName(QStringLiteral("ButtonHelp"));
    ButtonHelp->setToolTip(QStringLiteral("Допомога"));
    ButtonHelp->setAutoDefault(false);
    ButtonCheck = new QPushButton(QStringLiteral("Перевірити"), PanelBottom);
    ButtonCheck->setObjectName(QStringLiteral("ButtonCheck"));
    ButtonCheck->setAutoDefault(false);
    ButtonOK = new QPushButton(QStringLiteral("OK"), PanelBottom);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonOK->setDefault(true);
    ButtonCancel = new QPushButton(QStringLiteral("Скасувати"), PanelBottom);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonCancel->setAutoDefault(false);
    bottom->addWidget(ButtonHelp);
    bottom->addStretch(1);
    bottom->addWidget(ButtonCheck);
    bottom->addWidget(ButtonOK);
    bottom->addWidget(ButtonCancel);
    outer->addWidget(PanelBottom);

    connect(EditEmail, &QLineEdit::textChanged, this, [this] { EditEmailChange(); });
    connect(EditPassword, &QLineEdit::textChanged, this, [this] { EditPasswordChange(); });
    connect(ButtonShowPassword, &QToolButton::clicked, this, [this] { EditPasswordRightButtonClick(); });
    connect(ButtonMore, &QPushButton::clicked, this, [this] { SetDetailed(!Detailed()); });
    connect(ComboBoxPOPSecure, &QComboBox::activated, this, [this] { ComboBoxPOPSecureChange(); });
    connect(ComboBoxSMTPSecure, &QComboBox::activated, this, [this] { ComboBoxSMTPSecureChange(); });
    // The dialog's help context is 1034, shown by the help button.
    SetHelpContext(this, [] { return 1034; });
    connect(ButtonHelp, &QPushButton::clicked, this, [this] { ShowHelpOf(this); });
    connect(ButtonCheck, &QPushButton::clicked, this, [this] { ButtonCheckClick(); });
    connect(ButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { reject(); });

    // Every panel gets a fixed height before SetDetailed(false), which sums those heights into the
    // dialog's height.
    FitEmailPanel();
    FixHeightToFit(PanelPassword, 40);
    FixHeightToFit(PanelMoreButton, 38);
    FixHeightToFit(PanelSettings, 350);
    FixHeightToFit(PanelBottom, 46);
    // The dialog is at least 420 wide, or wider if its contents need it.
    setMinimumWidth(std::max(420, minimumSizeHint().width()));
    SetDetailed(false);
}

TMailAccountEditForm::~TMailAccountEditForm()
{
    // The splash goes first: its cancel handler calls CancelCheck, which reads FMailSend and
    // FMailReceive.
    FSplash.reset();
    FMailSend.reset();
    FMailReceive.reset();
}

bool TMailAccountEditForm::Detailed() const
{
    // isHidden rather than isVisible, so the mode reads correctly before the dialog is shown.
    return !PanelSettings->isHidden();
}

void TMailAccountEditForm::RecomputeHeight()
{
    // Only one of the settings and password panels is counted. In simple mode at the drawn heights
    // this is 32 + 40 + 38 + 46 = 156.
    const int height = PanelEmail->height() + (Detailed() ? PanelSettings->height() : PanelPassword->height())
                       + PanelMoreButton->height() + PanelBottom->height();
    setFixedHeight(height);
}

// The address panel is drawn 32 pixels high, 52 with a server's warning; a warning that wraps to more lines than
// that room holds at the dialog's width (the panels span it) makes the panel as high as all its lines.
void TMailAccountEditForm::FitEmailPanel()
{
    const int drawn = LabelServerWarning->isHidden() ? 32 : 52;
    int height = std::max(drawn, PanelEmail->minimumSizeHint().height());
    if (PanelEmail->hasHeightForWidth()) {
        height = std::max(height, PanelEmail->heightForWidth(width()));
    }
    // The fixed height stops the layout from squeezing or stretching the warning; RecomputeHeight
    // reads this height.
    PanelEmail->setFixedHeight(height);
}

void TMailAccountEditForm::resizeEvent(QResizeEvent* Event)
{
    QDialog::resizeEvent(Event);
    // The first show gives the dialog its width; a warning's lines follow it.
    if (Event->size().width() != Event->oldSize().width()) {
        const int before = PanelEmail->height();
        FitEmailPanel();
        // RecomputeHeight runs only when the panel changed. Its resize keeps the width, so this
        // branch does not run again.
        if (PanelEmail->height() != before) {
            RecomputeHeight();
        }
    }
}

void TMailAccountEditForm::SetDetailed(bool Value)
{
    // Exactly one of the two panels is shown in each mode, matching the sum in RecomputeHeight.
    PanelSettings->setHidden(!Value);
    PanelPassword->setHidden(Value);
    RecomputeHeight();
    if (Value) {
        const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const int screenHeight = screen->availableGeometry().height();
            // When the taller dialog would pass the screen's available height, it moves up. With y
            // 600 on a screen 800 high, the new y is max(0, (800 - 600) / 2) = 100.
            if (y() + height() > screenHeight) {
                move(x(), std::max(0, (screenHeight - y()) / 2));
            }
        }
    }
    ButtonMore->setText(Value ? QStringLiteral("Приховати деталі") : QStringLiteral("Показати деталі"));
}

QString TMailAccountEditForm::Domain() const
{
    return RegExGroup(EditEmail->text(), kAddressPattern, 2);
}

void TMailAccountEditForm::EditEmailChange()
{
    const QString domain = Domain();
    const IMailServerAssistantPtr directory = Core::MailServerAssistant();
    // Only a known domain fills the server fields. For an unknown or empty domain the warning is
    // hidden and the server fields keep their values.
    if (!domain.isEmpty() && directory->IsKnown(domain)) {
        const QString warning = directory->GetWarning(domain);
        if (!warning.isEmpty()) {
            LabelServerWarning->setText(warning);
            LabelServerWarning->show();
        } else {
            LabelServerWarning->hide();
        }
        FitEmailPanel();
        TMailServer server;
        if (directory->GetPOP(domain, server)) {
            // The user name is set to the whole address, not just the part before "@".
            EditPOPUser->setText(EditEmail->text());
            EditPOPHost->setText(server.Host);
            EditPOPPort->setEditText(server.Port);
            ComboBoxPOPSecure->setCurrentIndex(server.Secure);
        }
        // The record is reset so that the SMTP lookup cannot inherit the POP host, port or
        // security.
        server = TMailServer();
        if (directory->GetSMTP(domain, server)) {
            EditSMTPUser->setText(EditEmail->text());
            EditSMTPHost->setText(server.Host);
            EditSMTPPort->setEditText(server.Port);
            ComboBoxSMTPSecure->setCurrentIndex(server.Secure);
        }
    } else {
        LabelServerWarning->hide();
        FitEmailPanel();
    }
    // Re-applies the current mode so the dialog height takes in a warning that was just shown or
    // hidden.
    SetDetailed(Detailed());
}

void TMailAccountEditForm::ComboBoxPOPSecureChange()
{
    TDefaultPorts ports;
    const QString domain = Domain();
    TMailServer server;
    if (!domain.isEmpty() && Core::MailServerAssistant()->IsKnown(domain)
        && Core::MailServerAssistant()->GetPOP(domain, server)) {
        // A known server's port replaces the default only at that server's security level. If the
        // POP server reports SSL/TLS with 993, choosing SSL/TLS gives 993 while choosing none
        // still gives 110.
        ports.POP[server.Secure] = server.Port;
    }
    EditPOPPort->setEditText(ports.POP[SecureOf(ComboBoxPOPSecure)]);
}

void TMailAccountEditForm::ComboBoxSMTPSecureChange()
{
    TDefaultPorts ports;
    const QString domain = Domain();
    TMailServer server;
    if (!domain.isEmpty() && Core::MailServerAssistant()->IsKnown(domain)
        && Core::MailServerAssistant()->GetSMTP(domain, server)) {
        ports.SMTP[server.Secure] = server.Port;
    }
    EditSMTPPort->setEditText(ports.SMTP[SecureOf(ComboBoxSMTPSecure)]);
}

void TMailAccountEditForm::EditPasswordChange()
{
    // Both server passwords follow the single password, so editing that password overwrites any
    // separate server passwords.
    EditPOPPassword->setText(EditPassword->text());
    EditSMTPPassword->setText(EditPassword->text());
}

void TMailAccountEditForm::EditPasswordRightButtonClick()
{
    EditPassword->setEchoMode(EditPassword->echoMode() == QLineEdit::Normal ? QLineEdit::Password : QLineEdit::Normal);
}

bool TMailAccountEditForm::eventFilter(QObject* Watched, QEvent* Event)
{
    // Returning true consumes the click, so it opens only help context 1035.
    if (Watched == LabelServerWarning && Event->type() == QEvent::MouseButtonRelease) {
        ShowHelpContext(1035);
        return true;
    }
    if (EditPOPPort && EditSMTPPort && (Watched == EditPOPPort->lineEdit() || Watched == EditSMTPPort->lineEdit())
        && Event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(Event)->text();
        // Printable keys other than 0..9 are swallowed. Keys whose text is empty or at most code
        // 32, such as Backspace, Tab or Space, pass through.
        if (!text.isEmpty() && text.at(0).unicode() > 32 && !(text.at(0) >= u'0' && text.at(0) <= u'9')) {
            return true;
        }
    }
    return QDialog::eventFilter(Watched, Event);
}

void TMailAccountEditForm::Warn(const QString& Text, QWidget* Focus)
{
    ShowWarningMessage(Text, this);
    // A hidden or disabled widget cannot take focus. The server checks call SetDetailed(true)
    // first, so their fields are visible.
    if (Focus && Focus->isVisible() && Focus->isEnabled()) {
        Focus->setFocus();
    }
}

bool TMailAccountEditForm::ValidateAccount()
{
    // An empty group 0 means there is no text on both sides of an "@".
    if (RegExGroup(EditEmail->text(), kAddressPattern, 0).isEmpty()) {
        Warn(QStringLiteral("Вкажіть коректну поштову адресу. Наприклад: user@example.com"), EditEmail);
        return false;
    }
    if (EditPassword->text().trimmed().isEmpty()) {
        Warn(QStringLiteral("Вкажіть пароль до скриньки."), EditPassword);
        return false;
    }

    struct TCheck
    {
        QString Text;
        const char* Message;
        QWidget* Focus;
    };

    // The order of this list sets which missing field is reported first.
    const TCheck checks[] = {
        {EditPOPUser->text(), "Вкажіть ім'я користувача.", EditPOPUser},
        {EditPOPHost->text(), "Вкажіть сервер вхідної пошти.", EditPOPHost},
        {EditPOPPort->currentText(), "Вкажіть порт для серверу вхідної пошти.", EditPOPPort},
        {EditSMTPHost->text(), "Вкажіть сервер вихідної пошти.", EditSMTPHost},
        {EditSMTPPort->currentText(), "Вкажіть порт для серверу вихідної пошти.", EditSMTPPort},
    };
    for (const TCheck& check : checks) {
        if (check.Text.trimmed().isEmpty()) {
            // Opens the details so the field about to be focused is visible.
            SetDetailed(true);
            Warn(QString::fromUtf8(check.Message), check.Focus);
            return false;
        }
    }
    return true;
}

void TMailAccountEditForm::ButtonOKClick()
{
    if (ValidateAccount()) {
        // The result 1 is what EditMailAccount tests after exec.
        done(1);
    }
}

IMailReceivePtr TMailAccountEditForm::GetMailReceive()
{
    // Created once and reused, but every call reapplies the current fields, so each check uses the
    // latest values.
    if (!FMailReceive) {
        FMailReceive = Core::NewMailReceive();
    }
    FMailReceive->SetHost(EditPOPHost->text());
    FMailReceive->SetPort(EditPOPPort->currentText());
    FMailReceive->SetUserLogin(EditPOPUser->text());
    FMailReceive->SetPassword(EditPOPPassword->text());
    FMailReceive->SetSecure(SecureOf(ComboBoxPOPSecure));
    return FMailReceive;
}

IMailSendPtr TMailAccountEditForm::GetMailSend()
{
    if (!FMailSend) {
        FMailSend = Core::NewMailSend();
    }
    FMailSend->SetHost(EditSMTPHost->text());
    FMailSend->SetPort(EditSMTPPort->currentText());
    FMailSend->SetUserLogin(EditSMTPUser->text());
    FMailSend->SetPassword(EditSMTPPassword->text());
    FMailSend->SetSecure(SecureOf(ComboBoxSMTPSecure));
    return FMailSend;
}

ISplashPtr TMailAccountEditForm::GetAccountSplash()
{
    if (!FSplash) {
        FSplash = Core::NewSplash(this);
        FSplash->SetCancelVisible(true);
        // Cancelling the splash terminates whichever transfer is still in progress.
        FSplash->SetOnCancel([this] { CancelCheck(); });
    }
    return FSplash;
}

void TMailAccountEditForm::CancelCheck()
{
    if (FMailSend && FMailSend->GetInProgress()) {
        FMailSend->Terminate();
    }
    if (FMailReceive && FMailReceive->GetInProgress()) {
        FMailReceive->Terminate();
    }
}

void TMailAccountEditForm::BlockDialog()
{
    // While FGUIBlocked is set, closeEvent and reject ignore attempts to close the dialog during a
    // check.
    FGUIBlocked = true;
    PanelMain->setEnabled(false);
    ButtonOK->setEnabled(false);
    ButtonCancel->setEnabled(false);
}

void TMailAccountEditForm::UnblockDialog()
{
    FGUIBlocked = false;
    PanelMain->setEnabled(true);
    ButtonOK->setEnabled(true);
    ButtonCancel->setEnabled(true);
}

void TMailAccountEditForm::ButtonCheckClick()
{
    if (!ValidateAccount()) {
        return;
    }
    BlockDialog();
    GetAccountSplash()->ShowMessage(QStringLiteral("Перевірка налаштувань..."));
    QString result;
    bool passed = false;
    // At log level 2 the session log is written whether or not the check passed; otherwise it is
    // written only on failure, so a failed session is logged exactly once. result is set only when
    // the client gives error text.
    auto check = [&result](const IMailTransportPtr& Client, const QString& Frame) {
        Client->CheckConnection();
        if (LogLevel.load() == 2) {
            Log(Client->GetSessionLog(), kCheckCategory);
        }
        if (Client->GetErrorCode() == 0) {
            return true;
        }
        if (LogLevel.load() != 2) {
            Log(Client->GetSessionLog(), kCheckCategory);
        }
        if (!Client->GetErrorText().isEmpty()) {
            result = Frame.arg(Client->GetErrorText());
        }
        return false;
    };

    // The destructor unblocks the dialog and hides the splash however the block below ends,
    // including when a check throws.
    struct Finally
    {
        TMailAccountEditForm* Self;

        ~Finally()
        {
            Self->UnblockDialog();
            if (Self->FSplash) {
                Self->FSplash->Hide();
            }
        }
    };

    {
        Finally finally{this};
        // && runs the SMTP check only after the POP check passes, so result holds at most one
        // error.
        passed = check(GetMailReceive(), QStringLiteral("Помилка при перевірці POP налаштувань: \r\n\r\n%1"))
                 && check(GetMailSend(), QStringLiteral("Помилка при перевірці SMTP налаштувань: \r\n\r\n%1"));
    }
    // If a check failed without error text, result stays empty and neither a warning nor the
    // success message appears.
    if (!result.isEmpty()) {
        SetDetailed(true);
        ShowWarningMessage(result, this);
    }
    ButtonCheck->setFocus();
    if (passed) {
        ShowInfoMessage(QStringLiteral("Перевірка пройшла успішно."), this);
    }
}

void TMailAccountEditForm::closeEvent(QCloseEvent* Event)
{
    if (FGUIBlocked) {
        Event->ignore();
        return;
    }
    // Closing is allowed only when no check is running.
    QDialog::closeEvent(Event);
}

void TMailAccountEditForm::reject()
{
    // Escape and Cancel both arrive here, so neither closes the dialog during a check.
    if (!FGUIBlocked) {
        QDialog::reject();
    }
}

bool EditMailAccount(TEmailAccount& Account, bool Detailed, QWidget* Owner)
{
    // An Id of 0 marks a new account. It is reset to defaults with the Id kept and the ports set
    // to 110 and 25, so this happens even when the user then cancels.
    if (Account.Id == 0) {
        const int32_t id = Account.Id;
        Account = TEmailAccount();
        Account.Id = id;
        Account.POPPort = QStringLiteral("110");
        Account.SMTPPort = QStringLiteral("25");
    }
    TMailAccountEditForm form(Owner ? Owner : MainWindow());
    form.SetDetailed(Detailed);
    form.EditEmail->setText(Account.Email);
    // The single password field starts from the POP password.
    form.EditPassword->setText(Account.POPPassword);
    form.EditPOPUser->setText(Account.POPUser);
    form.EditPOPPassword->setText(Account.POPPassword);
    form.EditPOPHost->setText(Account.POPHost);
    form.EditPOPPort->setEditText(Account.POPPort);
    form.ComboBoxPOPSecure->setCurrentIndex(Account.POPSecure);
    form.EditSMTPUser->setText(Account.SMTPUser);
    form.EditSMTPPassword->setText(Account.SMTPPassword);
    form.EditSMTPHost->setText(Account.SMTPHost);
    form.EditSMTPPort->setEditText(Account.SMTPPort);
    form.ComboBoxSMTPSecure->setCurrentIndex(Account.SMTPSecure);
    // Any result but 1, whether Cancel or closing the window, returns false without copying the
    // fields back.
    if (form.exec() != 1) {
        return false;
    }
    Account.Email = form.EditEmail->text();
    Account.POPUser = form.EditPOPUser->text();
    Account.POPPassword = form.EditPOPPassword->text();
    Account.POPHost = form.EditPOPHost->text();
    Account.POPPort = form.EditPOPPort->currentText();
    // Security is stored as the combo index, mapped through SecureOf.
    Account.POPSecure = SecureOf(form.ComboBoxPOPSecure);
    Account.SMTPUser = form.EditSMTPUser->text();
    Account.SMTPPassword = form.EditSMTPPassword->text();
    Account.SMTPHost = form.EditSMTPHost->text();
    Account.SMTPPort = form.EditSMTPPort->currentText();
    Account.SMTPSecure = SecureOf(form.ComboBoxSMTPSecure);
    return true;
}

} // namespace qax
