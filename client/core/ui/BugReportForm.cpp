/*
 * Shows an error message or the user's feedback, and saves or sends a zip of the debug folder to
 * the developers. The constructor builds the widgets and actions, and each action's triggered
 * signal runs one Execute method. SetNotError switches between error mode and feedback mode, and
 * SetBlocked locks the actions and closing while a send runs. ActionSendExecute writes the pack to
 * a temporary file, picks a sender with ChooseSender and, when sending fails, shows the address
 * for mailing by hand. ShowBugReport and ReportException open the window modally.
 */
#include "client/core/ui/BugReportForm.h"

#include "client/core/Core.h"
#include "client/core/Dialogs.h"
#include "client/core/Error.h"
#include "client/core/Folders.h"
#include "client/core/data/Debug.h"
#include "client/core/data/EmailAccount.h"
#include "client/core/data/Utils.h"
#include "client/core/ui/LoadAnimation.h"
#include "client/core/ui/WindowSize.h"

#include "platform/qt/FileDialogs.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace qax {

namespace {

// The window's drawn client area; it grows only when its texts need more in the font at hand.
constexpr QSize kDrawnSize(494, 180);
// Log category under which the session log of a failed send is written.
const QString kCategory = QStringLiteral("bugreport");
// Load uses these defaults in place of an empty setting. The mailbox ones are used only when the
// profile's account is missing or fails its connection check.
const QString kDefaultEmail = QStringLiteral("bugs@qax.example");
const QString kDefaultHost = QStringLiteral("smtp.mailbox.example");
const QString kDefaultPort = QStringLiteral("465");
const QString kDefaultLogin = QStringLiteral("qax.reports@mailbox.example");
const QString kDefaultPassword = QStringLiteral("q7zk2m4x");

// Function-local static: one chooser shared by every form, built on first use and empty until
// SetSaveFileChooser installs one.
TBugReportForm::SaveFileChooser& saveFileChooser()
{
    static TBugReportForm::SaveFileChooser chooser;
    return chooser;
}

// A non-empty installed chooser takes precedence over the modal save dialog. An empty result means
// cancel: the dialog was rejected or no file was selected.
QString chooseSaveFile(QWidget* Parent, const QString& DefaultName)
{
    if (saveFileChooser()) {
        return saveFileChooser()(Parent, DefaultName);
    }
    QFileDialog dialog(Parent);
    dialog.setObjectName(QStringLiteral("SaveDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    platform::prepareFileDialog(dialog);
    dialog.selectFile(DefaultName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return QString();
    }
    return dialog.selectedFiles().constFirst();
}

// An empty value counts as unset, so a setting stored as "" still yields the default.
QString settingOr(const char* Name, const QString& Default)
{
    const QString value = Core::Configuration()->GetSetting(QLatin1String(Name));
    return value.isEmpty() ? Default : value;
}

// Error exceptions give their own message(); any other exception gives what() decoded as UTF-8.
QString exceptionText(const std::exception& E)
{
    if (const auto* error = dynamic_cast<const Error*>(&E)) {
        return error->message();
    }
    return QString::fromUtf8(E.what());
}

QAction* newAction(QObject* Parent, const char* Name, const QString& Caption)
{
    auto* action = new QAction(Caption, Parent);
    action->setObjectName(QLatin1String(Name));
    return action;
}

// A button that shows and runs an action, as a bound button does.
void bindButton(QPushButton* Button, QAction* Action)
{
    // Copies the action's text and enabled state to the button. It runs once now so the button
    // starts in step, and again on each changed signal; the button is the connection's context, so
    // the link goes with the button.
    auto sync = [Button, Action] {
        Button->setText(Action->text());
        Button->setEnabled(Action->isEnabled());
    };
    sync();
    QObject::connect(Action, &QAction::changed, Button, sync);
    QObject::connect(Button, &QPushButton::clicked, Action, [Action] { Action->trigger(); });
}

QLabel* newLabel(QWidget* Parent, const char* Name, const QString& Caption)
{
    auto* label = new QLabel(Caption, Parent);
    label->setObjectName(QLatin1String(Name));
    label->setWordWrap(true);
    return label;
}

// A fixed 32 x 32 picture from the current style's standard icon, so switching pictures never
// changes the layout.
QLabel* newPicture(QWidget* Parent, const char* Name, QStyle::StandardPixmap Icon)
{
    auto* picture = new QLabel(Parent);
    picture->setObjectName(QLatin1String(Name));
    picture->setPixmap(Parent->style()->standardIcon(Icon).pixmap(32, 32));
    picture->setFixedSize(32, 32);
    return picture;
}

} // namespace

// Reads the configuration afresh on each call. The constructor calls it for the address label and
// ActionSendExecute calls it before every send, so a changed setting reaches the next send while
// the label keeps the address it was built with.
TBugReportEndpoints TBugReportEndpoints::Load()
{
    TBugReportEndpoints e;
    e.Email = settingOr(kEmailSetting, kDefaultEmail);
    e.Host = settingOr(kHostSetting, kDefaultHost);
    e.Port = settingOr(kPortSetting, kDefaultPort);
    e.Login = settingOr(kLoginSetting, kDefaultLogin);
    e.Password = settingOr(kPasswordSetting, kDefaultPassword);
    return e;
}

// Moves the current chooser out, installs the new one and hands back the old, so a test can put it
// back.
TBugReportForm::SaveFileChooser TBugReportForm::SetSaveFileChooser(SaveFileChooser Chooser)
{
    SaveFileChooser previous = std::move(saveFileChooser());
    saveFileChooser() = std::move(Chooser);
    return previous;
}

TBugReportForm::TBugReportForm(QWidget* Owner)
    : QDialog(Owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("BugReportForm"));
    setWindowTitle(QStringLiteral("Помилка"));
    // The font is set on the dialog before any child is made, so every child inherits it and the
    // sizing at the end measures with it.
    QFont font = this->font();
    font.setFamily(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);

    // Both pictures always exist; ShowModePicture shows the one for the mode, and Animate takes
    // their place while a send runs.
    ImageError = newPicture(this, "ImageError", QStyle::SP_MessageBoxCritical);
    ImageInfo = newPicture(this, "ImageInfo", QStyle::SP_MessageBoxInformation);
    ImageInfo->hide();
    Animate = new TLoadAnimation(this);
    Animate->setObjectName(QStringLiteral("Animate"));
    Animate->hide();

    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    // 384 x 81; in feedback mode the caption above it takes what the fixed window size cannot give.
    Memo->setFixedWidth(384);
    Memo->setMinimumHeight(40);
    Memo->setMaximumHeight(81);
    LabelFeedbackCaption = newLabel(
        this,
        "LabelFeedbackCaption",
        QStringLiteral("Опишіть свої враження від програми та функції, які б ви хотіли бачити в наступних версіях"));
    LabelFeedbackCaption->hide();

    // A plain QObject parents the actions, so they are deleted with the dialog.
    ActionList = new QObject(this);
    ActionList->setObjectName(QStringLiteral("ActionList"));
    ActionSave = newAction(ActionList, "ActionSave", QStringLiteral("Зберегти у файл..."));
    ActionSend = newAction(ActionList, "ActionSend", QStringLiteral("Відправити розробнику"));
    ActionMailDefaultClient = newAction(ActionList, "ActionMailDefaultClient", QString());
    ActionClose = newAction(ActionList, "ActionClose", QStringLiteral("Скасувати"));
    // No caption: it is triggered only by a left click on the address label, through eventFilter.
    ActionDefaultSend = newAction(ActionList, "ActionDefaultSend", QString());
    ActionCopyEmail = newAction(ActionList, "ActionCopyEmail", QStringLiteral("Зкопіювати поштову адресу"));
    connect(ActionSave, &QAction::triggered, this, [this] { ActionSaveExecute(); });
    connect(ActionSend, &QAction::triggered, this, [this] { ActionSendExecute(); });
    connect(ActionClose, &QAction::triggered, this, [this] { ActionCloseExecute(); });
    connect(ActionDefaultSend, &QAction::triggered, this, [this] { ActionDefaultSendExecute(); });
    connect(ActionCopyEmail, &QAction::triggered, this, [this] { ActionCopyEmailExecute(); });

    PanelMessage = new QFrame(this);
    PanelMessage->setObjectName(QStringLiteral("PanelMessage"));
    PanelMessage->setFixedHeight(30);
    LabelError = newLabel(PanelMessage,
                          "LabelError",
                          QStringLiteral("Відбулась помилка відправки. Збережіть звіт про роботу програми у файл та "
                                         "відправте його стандартним поштовиком на адресу"));
    LabelError->hide();
    // The address sits in the button strip, right under the end of the error text, where it has room.
    LabelEmail = newLabel(this, "LabelEmail", TBugReportEndpoints::Load().Email);
    LabelEmail->setWordWrap(false);
    QFont link = LabelEmail->font();
    link.setUnderline(true);
    LabelEmail->setFont(link);
    QPalette navy = LabelEmail->palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    LabelEmail->setPalette(navy);
    LabelEmail->setCursor(Qt::PointingHandCursor);
    LabelEmail->setContextMenuPolicy(Qt::CustomContextMenu);
    // eventFilter turns a left-button release on this label into ActionDefaultSend; the right
    // button opens the copy menu instead.
    LabelEmail->installEventFilter(this);
    LabelEmail->hide();
    PopupMenuCopyEmail = new QMenu(this);
    PopupMenuCopyEmail->setObjectName(QStringLiteral("PopupMenuCopyEmail"));
    // The menu entry takes ActionCopyEmail's caption once, here; a later change of that caption
    // does not reach it.
    N1 = PopupMenuCopyEmail->addAction(ActionCopyEmail->text());
    N1->setObjectName(QStringLiteral("N1"));
    connect(N1, &QAction::triggered, ActionCopyEmail, [this] { ActionCopyEmail->trigger(); });
    connect(LabelEmail, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
        PopupMenuCopyEmail->popup(LabelEmail->mapToGlobal(At));
    });
    LabelProgress =
        newLabel(PanelMessage, "LabelProgress", QStringLiteral("Відправка звіту розробникам. Зачекайте..."));
    LabelProgress->hide();
    LabelMessage = newLabel(PanelMessage,
                            "LabelMessage",
                            QStringLiteral("Вкажіть, будь-ласка, також свої контактні данні, щоб ми могли зв'язатись з "
                                           "вами для уточнення і повідомити про результат."));
    // The three labels share one row, each with stretch 1, so whichever ones are visible share the
    // width.
    auto* messageRow = new QHBoxLayout(PanelMessage);
    messageRow->setContentsMargins(8, 0, 8, 0);
    messageRow->addWidget(LabelError, 1);
    messageRow->addWidget(LabelProgress, 1);
    messageRow->addWidget(LabelMessage, 1);

    PanelButtons = new QFrame(this);
    PanelButtons->setObjectName(QStringLiteral("PanelButtons"));
    PanelButtons->setFixedHeight(41);
    ButtonSend = new QPushButton(PanelButtons);
    ButtonSend->setObjectName(QStringLiteral("ButtonSend"));
    ButtonSave = new QPushButton(PanelButtons);
    ButtonSave->setObjectName(QStringLiteral("ButtonSave"));
    ButtonOK = new QPushButton(PanelButtons);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    // No button becomes the dialog's default, so Enter neither starts a send nor closes the
    // window.
    ButtonOK->setAutoDefault(false);
    ButtonSend->setAutoDefault(false);
    ButtonSave->setAutoDefault(false);
    bindButton(ButtonSend, ActionSave);
    bindButton(ButtonSave, ActionSend);
    bindButton(ButtonOK, ActionClose);
    auto* buttonRow = new QHBoxLayout(PanelButtons);
    buttonRow->setContentsMargins(8, 8, 8, 8);
    buttonRow->addWidget(ButtonSend);
    buttonRow->addWidget(ButtonSave);
    buttonRow->addStretch(1);
    buttonRow->addWidget(LabelEmail);
    buttonRow->addSpacing(8);
    buttonRow->addWidget(ButtonOK);

    auto* pictures = new QVBoxLayout();
    pictures->addWidget(ImageError, 0, Qt::AlignHCenter);
    pictures->addWidget(ImageInfo, 0, Qt::AlignHCenter);
    pictures->addWidget(Animate, 0, Qt::AlignHCenter);
    pictures->addStretch(1);
    auto* text = new QVBoxLayout();
    text->setSpacing(0);
    text->addWidget(LabelFeedbackCaption);
    text->addWidget(Memo);
    text->addStretch(1);
    // Pictures on the left, text column on the right taking all the spare width (stretch 1).
    auto* top = new QHBoxLayout();
    top->setContentsMargins(12, 6, 12, 0);
    top->addLayout(pictures);
    top->addSpacing(12);
    top->addLayout(text, 1);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addLayout(top, 1);
    page->addWidget(PanelMessage);
    page->addWidget(PanelButtons);

    // Starts in error mode: sets the title, a read-only flat memo, the error picture and the "OK"
    // caption of ActionClose.
    SetNotError(false);
    FixSizeToFit(this, kDrawnSize);
}

TBugReportForm::~TBugReportForm() = default;

void TBugReportForm::SetMessage(const QString& Value)
{
    Memo->setPlainText(Value);
}

// Disabling the three actions also disables their buttons through bindButton. FBlocked makes
// reject and closeEvent refuse, so neither Esc nor the title-bar close ends a running send. The
// default-mail and copy-address actions stay enabled.
void TBugReportForm::SetBlocked(bool Value)
{
    FBlocked = Value;
    ActionSend->setEnabled(!Value);
    ActionSave->setEnabled(!Value);
    ActionClose->setEnabled(!Value);
    Memo->setEnabled(!Value);
}

// Feedback mode: an editable, framed memo on the Base colour, with the caption above it. Error
// mode: read-only and frameless on the Window colour, so the message reads like a label.
void TBugReportForm::SetNotError(bool Value)
{
    FNotError = Value;
    setWindowTitle(Value ? QStringLiteral("Звіт про роботу програми") : QStringLiteral("Помилка"));
    Memo->setReadOnly(!Value);
    Memo->setFrameStyle(Value ? QFrame::StyledPanel | QFrame::Sunken : QFrame::NoFrame);
    Memo->setBackgroundRole(Value ? QPalette::Base : QPalette::Window);
    QPalette palette = Memo->palette();
    // The memo paints its text area with Base, so in error mode Base is replaced by the
    // application's Window colour.
    palette.setColor(QPalette::Base, QApplication::palette().color(Value ? QPalette::Base : QPalette::Window));
    Memo->setPalette(palette);
    ShowModePicture();
    LabelFeedbackCaption->setVisible(Value);
    ActionClose->setText(Value ? QStringLiteral("Скасувати") : QStringLiteral("OK"));
}

// Used both by SetNotError and after a send ends, to bring back the mode's picture once Animate is
// hidden.
void TBugReportForm::ShowModePicture()
{
    ImageInfo->setVisible(FNotError);
    ImageError->setVisible(!FNotError);
}

QString TBugReportForm::ReportSubject()
{
    // Version text of the program file under the root folder's "bin/", followed by user@computer.
    const QString program = GetRootDir() + QStringLiteral("bin/") + GetExeName();
    return QStringLiteral("Помилка програми ЮЛЗ Звітність %1 від %2")
        .arg(GetFileVersionText(program), QStringLiteral("%1@%2").arg(UserName(), ComputerName()));
}

QString TBugReportForm::MailtoLink(const QString& Address, const QString& Subject, const QString& Body)
{
    // Percent-encodes the UTF-8 bytes. Only ASCII letters and digits stay literal, so a space
    // becomes "%20" and "é" (bytes C3 A9) becomes "%C3%A9". The address itself is inserted
    // unencoded.
    auto encode = [](const QString& Text) {
        QString out;
        for (const char byte : Text.toUtf8()) {
            const auto c = static_cast<unsigned char>(byte);
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
                out += QLatin1Char(static_cast<char>(c));
            } else {
                // "%%1" leaves "%" before the value, and the value is padded to two hex digits. A
                // newline (10) gives "a", then "0a", then "%0A" after toUpper.
                out += QStringLiteral("%%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
            }
        }
        return out;
    };
    return QStringLiteral("mailto:%1?subject=%2&body=%3").arg(Address, encode(Subject), encode(Body));
}

IZipArchivePtr TBugReportForm::DebugPack()
{
    // Built on first use and cached for the form's lifetime, so later saves and sends reuse the
    // same archive even if the debug folder has changed since.
    if (!FDebugPack) {
        IZipArchivePtr pack = Core::NewZipArchive();
        QStringList files;
        FindFiles(GetDebugDir(), &files, QStringLiteral("*"), 1);
        for (const QString& file : files) {
            pack->AddFile(file);
        }
        FDebugPack = pack;
    }
    return FDebugPack;
}

void TBugReportForm::ActionSaveExecute()
{
    const QString path = chooseSaveFile(this, QStringLiteral("debug.zip"));
    // An empty path means the user cancelled. A failed save is reported and the window stays open.
    if (path.isEmpty()) {
        return;
    }
    try {
        DebugPack()->SaveToFile(path);
    } catch (const std::exception& e) {
        ShowErrorMessage(exceptionText(e), this);
    }
}

IMailSendPtr TBugReportForm::ChooseSender(const TBugReportEndpoints& Endpoints)
{
    bool ok = false;
    // The current profile number comes from the "profile_current" setting; profile 0 is used when
    // the value is not an integer.
    const int32_t profile = Core::Configuration()->GetSetting(QStringLiteral("profile_current")).toInt(&ok);
    TEmailAccount account;
    bool hasAccount = false;
    try {
        hasAccount = GetProfileAccount(ok ? profile : 0, account);
    } catch (const std::exception&) {
        hasAccount = false; // a database that cannot be read must not stop the report
    }
    // The account's sender is returned only when CheckConnection both leaves error code 0 and does
    // not throw. In every other case a new sender for the built-in mailbox is made, always with
    // SSL/TLS.
    if (hasAccount) {
        IMailSendPtr sender = Core::NewMailSend();
        sender->SetHost(account.SMTPHost);
        sender->SetPort(account.SMTPPort);
        sender->SetUserLogin(account.SMTPUser);
        sender->SetPassword(account.SMTPPassword);
        sender->SetSecure(account.SMTPSecure);
        try {
            sender->CheckConnection();
            if (sender->GetErrorCode() == 0) {
                return sender;
            }
        } catch (const std::exception&) {}
    }
    IMailSendPtr sender = Core::NewMailSend();
    sender->SetHost(Endpoints.Host);
    sender->SetPort(Endpoints.Port);
    sender->SetUserLogin(Endpoints.Login);
    sender->SetPassword(Endpoints.Password);
    sender->SetSecure(SECURE_SSLTLS);
    return sender;
}

void TBugReportForm::ActionSendExecute()
{
    // The animation takes the place of both pictures, and every path out of the send goes through
    // finish to undo this and unblock.
    Animate->show();
    Animate->Play();
    ImageError->hide();
    ImageInfo->hide();
    SetBlocked(true);
    auto finish = [this] {
        Animate->Stop();
        Animate->hide();
        ShowModePicture();
        SetBlocked(false);
    };

    QString path = GetTempDir() + QStringLiteral("debug.zip");
    IMailSendPtr sender;
    try {
        IZipArchivePtr pack = DebugPack();
        // A leftover file that cannot be deleted is kept, and the pack goes to a unique name
        // beside it instead.
        if (QFileInfo::exists(path) && !DeleteFileEx(path)) {
            path = UniqueFileName(path);
        }
        pack->SaveToFile(path);

        const TBugReportEndpoints endpoints = TBugReportEndpoints::Load();
        sender = ChooseSender(endpoints);
        LabelError->hide();
        LabelEmail->hide();
        LabelMessage->hide();
        LabelProgress->show();
        // Sends to the developers' address from the sender's own login, with the memo as body and
        // the pack as the only attachment. A failure comes back either as an exception or as a
        // non-zero GetErrorCode.
        sender->SendMail(
            endpoints.Email, sender->GetUserLogin(), Memo->toPlainText(), QStringList{path}, ReportSubject());
    } catch (const std::exception& e) {
        // An exception drops the temporary file and shows the error, and the dialog stays open for
        // another try.
        finish();
        if (QFileInfo::exists(path)) {
            DeleteFileEx(path);
        }
        ShowErrorMessage(exceptionText(e), this);
        return;
    }

    finish();
    const bool sent = sender->GetErrorCode() == 0;
    // A reported failure swaps the progress text for the error text and the address, refits the
    // window and logs the session for the developers.
    if (!sent) {
        LabelProgress->hide();
        LabelError->show();
        LabelEmail->show();
        // The address joins the button strip: the window widens when the strip needs more than it has.
        FixSizeToFit(this, kDrawnSize);
        Log(sender->GetSessionLog(), kCategory);
    }
    // The temporary file is deleted whether or not the send succeeded.
    DeleteFileEx(path);
    if (sent) {
        // After a successful send both actions stay off even though finish re-enabled them, and
        // accept makes exec return Accepted.
        ActionSave->setEnabled(false);
        ActionSend->setEnabled(false);
        accept();
    }
}

void TBugReportForm::ActionDefaultSendExecute()
{
    OpenOutside(MailtoLink(LabelEmail->text(), ReportSubject(), Memo->toPlainText()),
                QStringLiteral("Не вдалося відкрити поштову програму."),
                this);
}

void TBugReportForm::ActionCopyEmailExecute()
{
    QApplication::clipboard()->setText(LabelEmail->text());
}

void TBugReportForm::ActionCloseExecute()
{
    // While blocked, reject returns without closing, so the window stays open.
    setResult(QDialog::Rejected);
    reject();
}

void TBugReportForm::reject()
{
    if (FBlocked) {
        return;
    }
    QDialog::reject();
}

void TBugReportForm::closeEvent(QCloseEvent* Event)
{
    if (FBlocked) {
        Event->ignore();
        return;
    }
    QDialog::closeEvent(Event);
}

bool TBugReportForm::eventFilter(QObject* Watched, QEvent* Event)
{
    // Only a left-button release on the address label is consumed; every other event takes the
    // normal path.
    if (Watched == LabelEmail && Event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
        ActionDefaultSend->trigger();
        return true;
    }
    return QDialog::eventFilter(Watched, Event);
}

bool ShowBugReport(const QString& Message, bool NotError)
{
    try {
        // The form is deleted explicitly so it does not stay alive under the main window after
        // exec returns. Any exception, from construction or from exec, gives false.
        QPointer<TBugReportForm> form = new TBugReportForm(MainWindow());
        form->SetMessage(Message);
        form->SetNotError(NotError);
        const bool sent = form->exec() == QDialog::Accepted;
        delete form.data();
        return sent;
    } catch (...) {
        return false;
    }
}

void ReportException(const std::exception& E)
{
    // Error mode with the exception's text; thanks are shown only when ShowBugReport reports that
    // the report was sent.
    if (ShowBugReport(exceptionText(E), false)) {
        ShowInfoMessage(QStringLiteral("Дякуємо за інформацію. Ваша проблема буде розглянута в найближчий час."));
    }
}

} // namespace qax
