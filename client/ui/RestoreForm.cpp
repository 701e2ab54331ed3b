/*
 * Shows what a backup file holds (location, count of reports and receipts, creation date and an
 * optional comment) and restores it through a fresh IBackup from the core. SetFileName must run
 * before exec: it stores the path that ActionRestoreExecute restores, and it disables the restore
 * action when the backup's revision is above the program's. While the restore runs, Block(true)
 * disables both buttons, shows a splash and makes closeEvent and reject ignore attempts to close.
 * The dialog ends with 1 after any restore attempt that returns and with 2 on cancel.
 */
#include "client/ui/RestoreForm.h"

#include "client/core/Core.h"
#include "client/core/Dialogs.h"
#include "client/core/ui/WindowSize.h"
#include "client/ui/UkrainianDate.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

namespace qax {

namespace {

constexpr int kWidth = 460;
constexpr int kHeight = 330;
// The height of the dialog without a comment area.
constexpr int kHeightWithoutComment = 190;

// The comment takes the room the dialog has left; of its own it asks for a few lines only, so that the texts
// around it decide the dialog's height.
class TCommentView final : public QPlainTextEdit
{
public:
    using QPlainTextEdit::QPlainTextEdit;

    QSize sizeHint() const override
    {
        // Counts both frame borders and the document margin on both sides, e.g. line spacing 16,
        // no frame and a margin of 4 give 3 * 16 + 8 = 56 pixels.
        const int frame = 2 * frameWidth() + static_cast<int>(2 * document()->documentMargin());
        return {QPlainTextEdit::sizeHint().width(), 3 * fontMetrics().lineSpacing() + frame};
    }

    // With the minimum equal to the hint, the layout never squeezes the comment below three lines.
    QSize minimumSizeHint() const override { return sizeHint(); }
};

} // namespace

TFormRestore::TFormRestore(QWidget* Owner)
    : QDialog(Owner)
{
    setObjectName(QStringLiteral("FormRestore"));
    setWindowTitle(QStringLiteral("Відновлення резервної копії даних"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Дані про резервну копію"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    // The three wrapped labels stay empty until SetFileName fills them.
    for (QLabel** label : {&LabelFileName, &LabelReportsCaption, &LabelDateCaption}) {
        *label = new QLabel(this);
        (*label)->setWordWrap(true);
        layout->addWidget(*label);
    }
    LabelFileName->setObjectName(QStringLiteral("LabelFileName"));
    LabelReportsCaption->setObjectName(QStringLiteral("LabelReportsCaption"));
    LabelDateCaption->setObjectName(QStringLiteral("LabelDateCaption"));
    LabelComment = new QLabel(QStringLiteral("Коментар"), this);
    LabelComment->setObjectName(QStringLiteral("LabelComment"));
    layout->addWidget(LabelComment);
    MemoComment = new TCommentView(this);
    MemoComment->setObjectName(QStringLiteral("MemoComment"));
    MemoComment->setReadOnly(true);
    MemoComment->setFrameShape(QFrame::NoFrame);
    MemoComment->setBackgroundRole(QPalette::Window);
    MemoComment->viewport()->setBackgroundRole(QPalette::Window);
    // Stretch factor 1 hands all spare height to the comment rather than to the labels.
    layout->addWidget(MemoComment, 1);
    LabelWarning = new QLabel(QStringLiteral("Зверніть увагу! При відновленні з резервної копії поточні налаштування "
                                             "профілів підприємств будуть втрачені"),
                              this);
    LabelWarning->setObjectName(QStringLiteral("LabelWarning"));
    LabelWarning->setWordWrap(true);
    layout->addWidget(LabelWarning);

    ActionRestore = new QAction(QStringLiteral("Відновити дані"), this);
    ActionRestore->setObjectName(QStringLiteral("ActionRestore"));
    connect(ActionRestore, &QAction::triggered, this, [this] { ActionRestoreExecute(); });
    ButtonRestore = new QPushButton(ActionRestore->text(), this);
    ButtonRestore->setObjectName(QStringLiteral("ButtonRestore"));
    ButtonRestore->setDefault(true);
    // The button only triggers the action, so whether a restore may run is decided in one place.
    connect(ButtonRestore, &QPushButton::clicked, ActionRestore, &QAction::trigger);
    // Mirrors the action's enabled state, so disabling the action in SetFileName greys out the
    // button too.
    connect(ActionRestore, &QAction::changed, this, [this] { ButtonRestore->setEnabled(ActionRestore->isEnabled()); });
    ButtonCancel = new QPushButton(QStringLiteral("Скасувати"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { done(2); });
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    buttons->addWidget(ButtonRestore);
    buttons->addWidget(ButtonCancel);
    layout->addLayout(buttons);
    FixSizeToFit(this, QSize(kWidth, kHeight));
}

// Hides a splash that Block left shown.
TFormRestore::~TFormRestore()
{
    if (FSplash) {
        FSplash->Hide();
    }
}

void TFormRestore::SetFileName(const QString& Value)
{
    FFileName = Value;
    LabelFileName->setText(QStringLiteral("Розташування файлу: %1").arg(Value));
    TBackupInfo info;
    // The revision read here is compared below with the program's own.
    Core::NewBackup()->GetBackupInfo(Value, info);
    LabelReportsCaption->setText(QStringLiteral("Звітів та квитанцій: %1").arg(info.FilesCount));
    LabelDateCaption->setText(QStringLiteral("Дата створення копії: %1").arg(ShortDateText(info.CreationDate.date())));
    if (!info.Comment.isEmpty()) {
        MemoComment->setPlainText(info.Comment);
    } else {
        MemoComment->hide();
        LabelComment->hide();
    }
    bool ok = false;
    int revision = Core::Configuration()->GetParam(QStringLiteral("software_revision"), QString()).toInt(&ok);
    // A missing or non-numeric software_revision counts as 0, so any backup with a positive
    // revision is refused.
    if (!ok) {
        revision = 0;
    }
    // E.g. program revision 12 and backup revision 13: the warning text is replaced and the
    // restore action disabled.
    if (revision < info.Revision) {
        LabelWarning->setText(QStringLiteral("Резервна копія містить дані, версія яких вища за програмну. Оновіть "
                                             "програму для роботи з цими даними."));
        ActionRestore->setEnabled(false);
    }
    // Sized again because a hidden comment leaves 190 instead of 330 pixels of content.
    FixSizeToFit(this, QSize(kWidth, info.Comment.isEmpty() ? kHeightWithoutComment : kHeight));
}

void TFormRestore::Block(bool Value)
{
    FGUIBlocked = Value;
    // After unblocking, the button is re-enabled only when the action still is, so a revision
    // refusal is kept.
    ButtonRestore->setEnabled(!Value && ActionRestore->isEnabled());
    ButtonCancel->setEnabled(!Value);
    if (Value) {
        // The splash is created once and reused on later blocks.
        if (!FSplash) {
            FSplash = Core::NewSplash(this);
        }
        FSplash->ShowMessage(QStringLiteral("Відновлення даних. Зачекайте..."));
    } else if (FSplash) {
        FSplash->Hide();
    }
}

void TFormRestore::ActionRestoreExecute()
{
    // Returns at once when the revision check has disabled the action.
    if (!ActionRestore->isEnabled()) {
        return;
    }
    const IBackupPtr backup = Core::NewBackup();
    bool restored = false;
    {
        Block(true);

        // The guard's destructor runs Block(false) at the end of the braces, also when Restore
        // raises, so the buttons come back and the splash is hidden before any message appears.
        struct Unblock
        {
            TFormRestore* Self;

            ~Unblock() { Self->Block(false); }
        } unblock{this};

        restored = backup->Restore(FFileName);
    }
    const QString error = backup->GetError();
    // A restore with error text is only partial and gets a warning; a failed restore gets an error
    // with the same text.
    if (restored && error.isEmpty()) {
        ShowInfoMessage(QStringLiteral("Дані успішно відновлено з резервної копії."));
    } else if (restored) {
        ShowWarningMessage(QStringLiteral("Не всі дані відновлено з резервної копії: \r\n\r\n") + error);
    } else {
        ShowErrorMessage(QStringLiteral("Помилка при відновленні з резервної копії:\r\n%1").arg(error));
    }
    // Result 1 follows every outcome, so ShowRestoreDialog reports an attempt, not a success.
    done(1);
}

void TFormRestore::closeEvent(QCloseEvent* Event)
{
    // Closing is refused while a restore runs; reject below does the same for Escape.
    if (FGUIBlocked) {
        Event->ignore();
        return;
    }
    QDialog::closeEvent(Event);
}

void TFormRestore::reject()
{
    if (!FGUIBlocked) {
        done(2);
    }
}

bool ShowRestoreDialog(const QString& FileName)
{
    TFormRestore form(MainWindow());
    form.SetFileName(FileName);
    return form.exec() == 1;
}

} // namespace qax
