/*
 * Implements the backup dialog. It shows what a backup holds, with the current count of sent
 * reports, and takes an optional comment in a memo that shows a grey italic prompt while empty and
 * unfocused. ActionBackupExecute asks for a file, confirms an overwrite, and writes it through a
 * fresh IBackup. During the write, Block disables the buttons and shows the splash, and a scope
 * guard undoes this even when the write throws. Close and Escape are ignored while blocked. The
 * dialog ends with 1 after a written backup and 2 on cancel.
 */
#include "client/ui/BackupForm.h"

#include "client/core/Core.h"
#include "client/core/Dialogs.h"
#include "client/core/Folders.h"
#include "client/core/ui/WindowSize.h"
#include "client/ui/Clock.h"

#include "platform/Library.h"
#include "platform/qt/FileDialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace qax {

namespace {

// GetComment compares with this case-insensitively, so a comment typed as the prompt in any case
// counts as none.
const QString kPrompt = QStringLiteral("Введіть коментар");

// Stays empty until SetFileChooser installs one; while empty, AskFileName uses the real save
// dialog.
TFormBackup::FileChooser& Chooser()
{
    static TFormBackup::FileChooser chooser;
    return chooser;
}

// The client's root and the program's (they differ when the data root was moved), and the working folder unless
// the home folder is in it: a working folder of "/" or of the home folder says nothing about the program.
QStringList BackupFoldersToAvoid()
{
    QStringList folders{GetRootDir()};
    const std::filesystem::path program = platform::programFolder();
    // An empty program folder adds nothing; otherwise its parent, the program's root, is avoided.
    if (!program.empty()) {
        folders << QString::fromStdString(program.parent_path().string());
    }
    const QString current = QDir::cleanPath(QDir::currentPath());
    const QString home = QDir::cleanPath(QDir::homePath());
    // The trailing slash compares whole segments. With home "/home/user" and current "/home/us",
    // the check fails and "/home/us" is avoided. With current "/home", home lies inside, so it is
    // kept. A current of "/" is never avoided.
    if (current != home && !home.startsWith(current == QLatin1String("/") ? current : current + QLatin1Char('/'))) {
        folders << current;
    }
    return folders;
}

QString AskFileName(QWidget* Owner, const QString& Proposed)
{
    // A chooser set through the seam replaces the dialog entirely, so tests never see a window.
    if (Chooser()) {
        return Chooser()(Owner, Proposed);
    }
    // Never where the program lives (its uninstall would take the backup along) nor in the working folder, which is
    // often the program's own.
    QFileDialog dialog(Owner, QString(), QString(), QStringLiteral("Файл резервної копії (*.backup);;Всі файли (*)"));
    dialog.setObjectName(QStringLiteral("SaveDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    platform::prepareFileDialog(dialog, QString(), BackupFoldersToAvoid());
    dialog.selectFile(Proposed);
    // Cancelling or choosing nothing yields an empty name, which ActionBackupExecute takes as
    // giving up.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return QString();
    }
    return dialog.selectedFiles().constFirst();
}

QLabel* BoldLabel(const QString& Text, QWidget* Parent)
{
    auto* label = new QLabel(Text, Parent);
    QFont face = label->font();
    face.setBold(true);
    label->setFont(face);
    return label;
}

} // namespace

TFormBackup::TFormBackup(QWidget* Owner)
    : QDialog(Owner)
{
    setObjectName(QStringLiteral("FormBackup"));
    setWindowTitle(QStringLiteral("Збереження резервної копії даних"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(BoldLabel(QStringLiteral("Резервна копія містить у зтисненому вигляді:"), this));
    layout->addWidget(new QLabel(QStringLiteral("Всі створені профілі підприємств"), this));
    CheckBoxReportsTickets = new QCheckBox(this);
    CheckBoxReportsTickets->setObjectName(QStringLiteral("CheckBoxReportsTickets"));
    layout->addWidget(CheckBoxReportsTickets);
    layout->addWidget(BoldLabel(QStringLiteral("Резервна копія НЕ містить:"), this));
    layout->addWidget(new QLabel(QStringLiteral("Налаштування криптографічної підсистеми"), this));
    layout->addWidget(
        new QLabel(QStringLiteral("Підготовлені для відправки звіти та прийняті, але не оброблені квитанції"), this));
    MemoComment = new QPlainTextEdit(this);
    MemoComment->setObjectName(QStringLiteral("MemoComment"));
    MemoComment->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoComment->setMaximumHeight(80);
    // Mouse presses land on the scroll area's viewport rather than the memo itself, so both are
    // watched for the first click.
    MemoComment->installEventFilter(this);
    MemoComment->viewport()->installEventFilter(this);
    layout->addWidget(MemoComment);
    auto* note = new QLabel(
        QStringLiteral(
            "Не зберігайте файл бекапу в директорії програми, так як під час деінсталяції його буде видалено"),
        this);
    note->setWordWrap(true);
    layout->addWidget(note);

    ActionBackup = new QAction(QStringLiteral("Створити копію..."), this);
    ActionBackup->setObjectName(QStringLiteral("ActionBackup"));
    connect(ActionBackup, &QAction::triggered, this, [this] { ActionBackupExecute(); });
    ButtonBackup = new QPushButton(ActionBackup->text(), this);
    ButtonBackup->setObjectName(QStringLiteral("ButtonBackup"));
    ButtonBackup->setDefault(true);
    connect(ButtonBackup, &QPushButton::clicked, ActionBackup, &QAction::trigger);
    ButtonCancel = new QPushButton(QStringLiteral("Скасувати"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { done(2); });
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    buttons->addWidget(ButtonBackup);
    buttons->addWidget(ButtonCancel);
    layout->addLayout(buttons);

    // This backup object is used only to count files (empty path) for the checkbox text; each
    // write makes its own.
    FBackup = Core::NewBackup();
    TBackupInfo info;
    FBackup->GetBackupInfo(QString(), info);
    CheckBoxReportsTickets->setText(
        QStringLiteral("Всі відіслані звіти та прийняті й розшифровані квитанції (%1)").arg(info.FilesCount));
    // Connected before the prompt is set, so that setPlainText already styles the prompt grey and
    // italic.
    connect(MemoComment, &QPlainTextEdit::textChanged, this, [this] { MemoCommentChange(); });
    MemoComment->setPlainText(kPrompt);
    FixSizeToFit(this, QSize(460, 0));
}

TFormBackup::~TFormBackup()
{
    // Hides a splash still shown if the dialog goes away while blocked.
    if (FSplash) {
        FSplash->Hide();
    }
}

TFormBackup::FileChooser TFormBackup::SetFileChooser(FileChooser Value)
{
    // Returns the previous chooser, so a test can restore it.
    return std::exchange(Chooser(), std::move(Value));
}

QString TFormBackup::ProposedFileName()
{
    return QStringLiteral("Backup_%1.%2")
        .arg(CurrentDateTime().date().toString(QStringLiteral("yyyy_MM_dd")), QStringLiteral("backup"));
}

void TFormBackup::MemoCommentChange()
{
    const QString text = MemoComment->toPlainText();
    // The memo refills with the prompt when it is emptied without focus. That setPlainText
    // re-enters this handler through textChanged and then styles the prompt. FClicked stops the
    // refill during MemoCommentClick's clear, which runs before the press moves the focus.
    if (text.isEmpty() && !MemoComment->hasFocus() && !FClicked) {
        MemoComment->setPlainText(kPrompt);
        return;
    }
    const bool prompt = text == kPrompt;
    QFont face = MemoComment->font();
    face.setItalic(prompt);
    MemoComment->setFont(face);
    QPalette colours = MemoComment->palette();
    colours.setColor(QPalette::Text, prompt ? QColor(128, 128, 128) : QColor(Qt::black));
    MemoComment->setPalette(colours);
}

void TFormBackup::MemoCommentClick()
{
    if (MemoComment->toPlainText() == kPrompt) {
        // The click gives the memo the focus, so the emptied memo keeps no prompt.
        FClicked = true;
        MemoComment->clear();
        FClicked = false;
    }
}

bool TFormBackup::eventFilter(QObject* Watched, QEvent* Event)
{
    // The event is always passed on to the base, so the press still reaches the memo and gives it
    // focus.
    if ((Watched == MemoComment || Watched == MemoComment->viewport()) && Event->type() == QEvent::MouseButtonPress) {
        MemoCommentClick();
    }
    return QDialog::eventFilter(Watched, Event);
}

QString TFormBackup::GetComment() const
{
    const QString text = MemoComment->toPlainText();
    return text.compare(kPrompt, Qt::CaseInsensitive) == 0 ? QString() : text;
}

void TFormBackup::Block(bool Value)
{
    // closeEvent and reject read FGUIBlocked to refuse closing during the write.
    FGUIBlocked = Value;
    ButtonBackup->setEnabled(!Value);
    ButtonCancel->setEnabled(!Value);
    ActionBackup->setEnabled(!Value);
    if (Value) {
        // The splash is made on the first block and reused for later attempts.
        if (!FSplash) {
            FSplash = Core::NewSplash(this);
        }
        FSplash->ShowMessage(QStringLiteral("Збереження даних. Зачекайте..."));
    } else if (FSplash) {
        FSplash->Hide();
    }
}

void TFormBackup::ActionBackupExecute()
{
    QString fileName = AskFileName(this, ProposedFileName());
    if (fileName.isEmpty()) {
        return;
    }
    // Only a name without a suffix gets ".backup": "copy" becomes "copy.backup", while "copy.bak"
    // is kept.
    if (QFileInfo(fileName).suffix().isEmpty()) {
        fileName += QStringLiteral(".backup");
    }
    // Any answer from AskYesNo other than 6 leaves the existing file untouched and the dialog
    // open.
    if (QFileInfo::exists(fileName)
        && AskYesNo(QStringLiteral("Файл %1 вже існує. Перезаписати його?").arg(QFileInfo(fileName).fileName()),
                    nullptr,
                    kOperatorCaption)
               != 6) {
        return;
    }
    // A fresh object per attempt, so GetError reports this attempt's failure only.
    FBackup = Core::NewBackup();
    bool written = false;
    {
        Block(true);

        // The guard's destructor runs Block(false) when the scope ends, whether Backup returns or
        // throws, so the buttons come back and the splash hides.
        struct Unblock
        {
            TFormBackup* Self;

            ~Unblock() { Self->Block(false); }
        } unblock{this};

        written = FBackup->Backup(fileName, GetComment(), CheckBoxReportsTickets->isChecked());
    }
    // A failure keeps the dialog open with its choices, so the user can try another file.
    if (written) {
        ShowInfoMessage(QStringLiteral("Файл архівної копії успішно збережено."));
        done(1);
    } else {
        ShowErrorMessage(QStringLiteral("Помилка при створенні резервної копії: \r\n%1").arg(FBackup->GetError()));
    }
}

void TFormBackup::closeEvent(QCloseEvent* Event)
{
    // While blocked, the window's close button does nothing.
    if (FGUIBlocked) {
        Event->ignore();
        return;
    }
    QDialog::closeEvent(Event);
}

void TFormBackup::reject()
{
    // Escape maps to result 2 like Cancel, but not during a write.
    if (!FGUIBlocked) {
        done(2);
    }
}

bool ShowBackupDialog()
{
    // Only a successful write ends the dialog with 1.
    TFormBackup form(MainWindow());
    return form.exec() == 1;
}

} // namespace qax
