/*
 * Holds three modal dialogs over a key-media frame (TKeyMediaFrame): read or destroy a key, write
 * a key, and change a key's password. A shared base builds the top picture and text, the frame, a
 * separator and the execute and cancel buttons. It also keeps the window laid out as the frame
 * grows, checks that a medium and password were given, and runs the optional password policy
 * check. Subclasses add their own edits under the frame and react to frame changes through
 * afterFrameChange. Each Show routine builds its form on the stack, applies the show conventions,
 * calls SetParams, and runs it modally. On acceptance it copies the frame's selection into the
 * caller's struct through a local copy that is wiped afterwards.
 */
#include "KeyForms.h"

#include "Frames.h"
#include "Gui.h"
#include "HelpPageForm.h"
#include "KeyMediaFrame.h"
#include "OperatorMessages.h"
#include "SecureDialogRunner.h"
#include "ShowConventions.h"
#include "ShowRoutines.h"
#include "TextFit.h"

#include "qax/Boundary.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>

#include <cstring>
#include <string>

namespace tarvel {

namespace {

const QString kTopText =
    QStringLiteral("Встановіть носій ключової інформації чи підключіть криптографічний модуль та вкажіть параметри");
const QString kNoMedium = QStringLiteral("Не вказано носій ключової інформації");
const QString kNoPassword = QStringLiteral("Не вказано пароль доступу до носія ключової інформації");

constexpr int kFormWidth = 486;
// These three limits are passed unchanged to CheckPassword; kPolicyTextSize is the buffer that
// PasswordPolicyText fills.
constexpr uint32_t kMinLength = 8;
constexpr uint32_t kMaxLength = 64;
constexpr uint32_t kRunLength = 3;
constexpr std::size_t kPolicyTextSize = 1024;

QPixmap keyPicture()
{
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x0C, 0x23, 0x49), 3));
    p.setBrush(QColor(0xE8, 0xB8, 0x30));
    p.drawEllipse(3, 3, 14, 14);
    p.drawLine(15, 15, 28, 28);
    p.drawLine(24, 24, 28, 20);
    p.drawLine(20, 20, 24, 16);
    return picture;
}

QLineEdit* secretEdit(QWidget* parent, const char* name, const QRect& where)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setEchoMode(QLineEdit::Password);
    // The new-password and repeat edits use the frame's password length limit, so they accept what
    // its password field accepts.
    restrictToNarrowText(edit, TKeyMediaFrame::kPasswordLength);
    edit->setGeometry(where);
    return edit;
}

QLabel* plainLabel(QWidget* parent, const char* name, const QString& text, const QRect& where)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(where);
    // An empty text skips growToText, so the icon label keeps its 32 by 32 box.
    if (!text.isEmpty()) {
        growToText(l);
    }
    return l;
}

THelpButtonFrame* helpButton(QWidget* parent, int y)
{
    auto* frame = new THelpButtonFrame(parent);
    frame->setObjectName(QStringLiteral("HelpButtonFrame"));
    frame->move(16, y);
    return frame;
}

void wipe(std::string& s)
{
    // Overwrites the string's size() characters in place; the string still exists afterwards.
    qax::wipe(s.data(), s.size());
}

} // namespace

// ---- common ----

TKeyFormBase::TKeyFormBase(const QString& name, const QString& caption, const QString& executeText, int height)
{
    setObjectName(name);
    setWindowTitle(caption);
    setDialogFrame(this, true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    // Each subclass passes its own height (368, 398 or 429); the width is shared, and only
    // fitToFrame later enlarges the fixed size.
    setFixedSize(kFormWidth, height);
    QFont eightPoint = font();
    eightPoint.setPointSize(8);
    // Children made after this inherit the 8-point font from the dialog.
    setFont(eightPoint);

    TopIcon = plainLabel(this, "TopIcon", QString(), QRect(16, 16, 32, 32));
    TopIcon->setPixmap(keyPicture());
    TopLabel = plainLabel(this, "TopLabel", kTopText, QRect(54, 16, 394, 35));
    TopLabel->setWordWrap(true);
    // plainLabel grew the label before wrap and bold were set, so it is reset to its designed box
    // and grown again with the final font.
    TopLabel->resize(394, 35);
    QFont bold = TopLabel->font();
    bold.setBold(true);
    TopLabel->setFont(bold);
    growToText(TopLabel);

    KeyMediaFrame = new TKeyMediaFrame(this);
    KeyMediaFrame->move(16, 56);
    // The frame handles the change itself first; then the form adjusts its own fields to the new
    // medium.
    KeyMediaFrame->onTreeChange = [this](QTreeWidgetItem* node) {
        KeyMediaFrame->TreeViewChange(node);
        afterFrameChange();
    };
    KeyMediaFrame->onRefresh = [this] {
        KeyMediaFrame->RefreshButtonClick();
        afterFrameChange();
    };
    KeyMediaFrame->onGrow = [this] { fitToFrame(); };
    // The frame's bottom is recorded so that fitToFrame can measure how much the frame has grown
    // since.
    frameBottom_ = KeyMediaFrame->geometry().bottom();

    SplitBottomImage = new QFrame(this);
    SplitBottomImage->setObjectName(QStringLiteral("SplitBottomImage"));
    SplitBottomImage->setFrameShape(QFrame::HLine);
    SplitBottomImage->setGeometry(16, height - 38, kFormWidth - 32, 1);

    ExecuteButton = new QPushButton(executeText, this);
    ExecuteButton->setObjectName(QStringLiteral("ExecuteButton"));
    ExecuteButton->setDefault(true);
    // Designed x positions are 312 and 395; fitButtons then re-places both buttons once their text
    // has been measured.
    ExecuteButton->setGeometry(kFormWidth - 16 - 75 - 8 - 75, height - 30, 75, 22);
    CancelButton = new QPushButton(QStringLiteral("Відміна"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(kFormWidth - 16 - 75, height - 30, 75, 22);
    fitButtons();
    connect(ExecuteButton, &QPushButton::clicked, this, [this] { ExecuteButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TKeyFormBase::fitToFrame()
{
    // The frame stays under the top text and what was placed under the frame stays under it, at their designed
    // distances; the window grows by what they moved and to the frame's width.
    int moved = 0;
    // by <= 0 does nothing, so widgets never move up; a shorter top text leaves its gap in place.
    auto moveDown = [this, &moved](int from, int by) {
        if (by <= 0) {
            return;
        }
        for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!w->isWindow() && w != TopIcon && w != TopLabel && w->y() >= from) {
                w->move(w->x(), w->y() + by);
            }
        }
        moved += by;
    };
    const int frameTop = KeyMediaFrame->y();
    // Example: a top text ending at 60 wants the frame at 66; with the frame at 56, everything at
    // y 56 or below, the frame included, moves down 10.
    moveDown(frameTop, TopLabel->geometry().bottom() + 6 - frameTop);
    // The old bottom is shifted by that first move, so the frame's growth is measured apart from
    // it.
    frameBottom_ += KeyMediaFrame->y() - frameTop;
    const int grown = KeyMediaFrame->geometry().bottom() - frameBottom_;
    // Only widgets strictly below the old bottom move by the growth. If the frame grew 20, they
    // move 20, and together with the 10 above the window grows by 30.
    moveDown(frameBottom_ + 1, grown);
    // The new bottom becomes the baseline, so a later call moves things only by further growth.
    frameBottom_ = KeyMediaFrame->geometry().bottom();
    if (moved > 0) {
        setFixedSize(width(), height() + moved);
    }
    growToChildren(this, 15);
    // The separator is widened to the window's current width less 16 at each side.
    SplitBottomImage->setGeometry(16, SplitBottomImage->y(), width() - 32, 1);
    fitButtons();
}

void TKeyFormBase::fitButtons()
{
    growToText(ExecuteButton);
    growToText(CancelButton);
    alignRight(ExecuteButton, CancelButton, width() - 16, 8);
}

bool TKeyFormBase::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate) {
        FormActivate();
    }
    return QDialog::event(e);
}

// F1 answers as the help button does where the dialog has one; elsewhere the key goes on.
void TKeyFormBase::keyPressEvent(QKeyEvent* e)
{
    // Only F1 with no modifier counts (keypad is ignored). Auto-repeated presses are accepted but
    // open no second page.
    if (hasHelp_ && e->key() == Qt::Key_F1 && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (!e->isAutoRepeat()) {
            showHelp();
        }
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TKeyFormBase::FormActivate()
{
    // Focus and scrolling are set only on the first activation; later activations, such as after a
    // warning box closes, keep the operator's focus.
    if (activated_) {
        return;
    }
    activated_ = true;
    if (KeyMediaFrame->PasswordEdit->isEnabled()) {
        KeyMediaFrame->PasswordEdit->setFocus();
    }
    if (QTreeWidgetItem* node = KeyMediaFrame->selectedNode()) {
        KeyMediaFrame->TreeView->scrollToItem(node);
    }
}

bool TKeyFormBase::mediumAndPasswordGiven()
{
    // The medium is checked before the password; each failure warns and moves focus to the field
    // at fault.
    if (!KeyMediaFrame->deviceSelected()) {
        operatorWarning(this, kNoMedium);
        KeyMediaFrame->TreeView->setFocus();
        return false;
    }
    // A disabled password field fails this check just as an empty one does.
    if (!KeyMediaFrame->PasswordEdit->isEnabled() || KeyMediaFrame->PasswordEdit->text().isEmpty()) {
        operatorWarning(this, kNoPassword);
        KeyMediaFrame->PasswordEdit->setFocus();
        return false;
    }
    return true;
}

bool TKeyFormBase::passwordAccepted(const QString& password, const QString& question)
{
    // The policy is checked only for a medium whose node data has noAuthentication set; any other
    // medium accepts the password as given.
    if (!TKeyMediaFrame::nodeData(KeyMediaFrame->selectedNode()).noAuthentication) {
        return true;
    }
    // Without the library object the password is refused, with no message.
    if (obel_ == nullptr || obel_->ops == nullptr) {
        return false;
    }
    std::string narrow = toNarrow(password);
    const int32_t flags = obel_->ops->CheckPassword(obel_, narrow.c_str(), kMinLength, kMaxLength, kRunLength);
    // The narrow copy is wiped right after the check, before any dialog is shown.
    wipe(narrow);
    // Zero flags means the policy passed; any other value names the rules it broke.
    if (flags == 0) {
        return true;
    }
    char text[kPolicyTextSize] = {};
    obel_->ops->PasswordPolicyText(obel_, flags, text);
    // The last byte is forced to NUL so that fromNarrow reads within the buffer whatever was
    // written.
    text[kPolicyTextSize - 1] = '\0';
    // A failing password can still be used if the operator answers yes to the question.
    return operatorQuestion(
        this, question + QStringLiteral(".\n") + fromNarrow(text) + QStringLiteral(".\nВикористати його?"));
}

void TKeyFormBase::showHelp()
{
    ShowHelpPage(QStringLiteral("PasswordRequirments"));
}

void TKeyFormBase::bindHelp(THelpButtonFrame* frame)
{
    // Marks the form so that keyPressEvent answers F1.
    hasHelp_ = true;
    connect(frame->Button, &QPushButton::clicked, this, [this] { showHelp(); });
}

// ---- read and destroy ----

TReadKeyForm::TReadKeyForm()
    : TKeyFormBase(
        QStringLiteral("ReadKeyForm"), QStringLiteral("Зчитування особистого ключа"), QStringLiteral("Зчитати"), 368)
{}

// The flags are stored for FormShow. The frame is filled before fitToFrame, so the window grows to
// the filled frame.
void TReadKeyForm::SetParams(ObelWrapper* obel, const KeyMediaSelection* initial, bool paramsOnly, bool destroy)
{
    obel_ = obel;
    paramsOnly_ = paramsOnly;
    destroy_ = destroy;
    KeyMediaFrame->Fill(obel, initial);
    fitToFrame();
}

void TReadKeyForm::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TReadKeyForm::FormShow()
{
    // This runs on every show. When both flags are set, the destroy text is applied last, so the
    // button shows it.
    if (paramsOnly_) {
        TopLabel->setText(QStringLiteral("Встановіть (за необхідністю) носій ключової інформації чи підключіть "
                                         "криптографічний модуль та вкажіть параметри"));
        growToText(TopLabel);
        ExecuteButton->setText(QStringLiteral("ОК"));
    }
    if (destroy_) {
        ExecuteButton->setText(QStringLiteral("Знищити"));
    }
    // The changed top text may be taller, so the layout under it is redone.
    fitToFrame();
}

void TReadKeyForm::afterFrameChange()
{
    // A password typed for a previous medium is dropped when the new one disables the field.
    if (!KeyMediaFrame->PasswordEdit->isEnabled()) {
        KeyMediaFrame->PasswordEdit->clear();
    }
}

void TReadKeyForm::ExecuteButtonClick()
{
    if (mediumAndPasswordGiven()) {
        accept();
    }
}

// ---- write ----

TWriteKeyForm::TWriteKeyForm()
    : TKeyFormBase(
        QStringLiteral("WriteKeyForm"), QStringLiteral("Запис особистого ключа"), QStringLiteral("Записати"), 398)
{
    PasswordLabel = plainLabel(this, "PasswordLabel", QStringLiteral("Повтор:"), QRect(16, 331, 46, 14));
    PasswordEdit = secretEdit(this, "PasswordEdit", QRect(62, 327, 205, 21));
    PreFormatCheckBox = new QCheckBox(QString(50, QLatin1Char(' ')), this);
    PreFormatCheckBox->setObjectName(QStringLiteral("PreFormatCheckBox"));
    // The box's own caption is blank and its label stands beside it: the box is only as wide as its tick, so the
    // label is not laid over it, and a click on the label ticks it as a click on a caption would.
    PreFormatCheckBox->setGeometry(273, 329, 17, 17);
    PreFormatLabel =
        plainLabel(this, "PreFormatLabel", QStringLiteral("Попередньо відформатувати"), QRect(290, 331, 180, 14));
    PreFormatLabel->installEventFilter(this);
    keepAfter(PasswordEdit, PasswordLabel, 0);
    keepAfter(PreFormatCheckBox, PasswordEdit, 6);
    keepAfter(PreFormatLabel, PreFormatCheckBox, 0);
    // Hidden until updateRepeatAndFormat finds a medium that can be formatted and formatting is
    // allowed.
    PreFormatCheckBox->hide();
    PreFormatLabel->hide();
    HelpButtonFrame = helpButton(this, 368);
    bindHelp(HelpButtonFrame);
    growToChildren(this, 15);
    fitButtons();
}

bool TWriteKeyForm::eventFilter(QObject* watched, QEvent* event)
{
    // Only a left-button release on the label counts, and only while the box is enabled; the event
    // is consumed so the label does nothing more with it.
    if (watched == PreFormatLabel && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && PreFormatCheckBox->isEnabled()) {
        PreFormatCheckBox->toggle();
        return true;
    }
    return TKeyFormBase::eventFilter(watched, event);
}

void TWriteKeyForm::SetParams(ObelWrapper* obel, const KeyMediaSelection* initial, bool formatAllowed)
{
    obel_ = obel;
    formatAllowed_ = formatAllowed;
    KeyMediaFrame->Fill(obel, initial);
    fitToFrame();
    // FormShow later re-hides these unless the selected medium qualifies.
    PreFormatCheckBox->setVisible(formatAllowed);
    PreFormatLabel->setVisible(formatAllowed);
}

void TWriteKeyForm::GetResult(KeyMediaSelection* result, bool* formatFirst) const
{
    KeyMediaFrame->GetSelection(result);
    if (formatFirst != nullptr) {
        *formatFirst = formatAllowed_ && !PreFormatCheckBox->isHidden() && PreFormatCheckBox->isChecked();
    }
}

void TWriteKeyForm::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TWriteKeyForm::FormShow()
{
    updateRepeatAndFormat();
}

void TWriteKeyForm::updateRepeatAndFormat()
{
    // The repeat field follows the frame's password field. Both boxes are hidden and unticked
    // before re-deciding, so a tick never carries over to another medium.
    PasswordEdit->setEnabled(KeyMediaFrame->PasswordEdit->isEnabled());
    PasswordLabel->setEnabled(true);
    PreFormatCheckBox->setChecked(false);
    PreFormatCheckBox->hide();
    PreFormatLabel->hide();
    QTreeWidgetItem* node = KeyMediaFrame->selectedNode();
    if (PasswordEdit->isEnabled() && node != nullptr) {
        const TKeyMediaFrame::NodeData medium = TKeyMediaFrame::nodeData(node);
        // Cases: with the password field disabled, the repeat is disabled and the format box stays
        // hidden. A medium with noAuthentication set keeps the repeat enabled and the box hidden.
        // Any other medium disables the repeat and shows the box only if the medium has
        // kMediaCanFormat and formatting is allowed.
        if (!medium.noAuthentication) {
            PasswordEdit->setEnabled(false);
            if ((medium.flags & kMediaCanFormat) != 0 && formatAllowed_) {
                PreFormatCheckBox->show();
                PreFormatLabel->show();
                PreFormatCheckBox->setChecked(false);
            }
        }
    }
}

void TWriteKeyForm::afterFrameChange()
{
    updateRepeatAndFormat();
    // Disabled fields are cleared so that no stale text is carried to the new medium.
    if (!KeyMediaFrame->PasswordEdit->isEnabled()) {
        KeyMediaFrame->PasswordEdit->clear();
    }
    if (!PasswordEdit->isEnabled()) {
        PasswordEdit->clear();
    }
}

void TWriteKeyForm::ExecuteButtonClick()
{
    if (!mediumAndPasswordGiven()) {
        return;
    }
    const QString password = KeyMediaFrame->PasswordEdit->text();
    // The repeat is compared only while it is enabled. A mismatch sends focus to the first
    // password, not to the repeat.
    if (PasswordEdit->isEnabled()) {
        if (PasswordEdit->text().isEmpty()) {
            operatorWarning(this, QStringLiteral("Не вказано повторно пароль доступу до носія ключової інформації"));
            PasswordEdit->setFocus();
            return;
        }
        if (PasswordEdit->text() != password) {
            operatorWarning(
                this, QStringLiteral("Пароль доступу до носія ключової інформації та його повтор не співпадають"));
            KeyMediaFrame->PasswordEdit->setFocus();
            return;
        }
    }
    // The policy check runs last, after both fields agree.
    if (!passwordAccepted(
            password, QStringLiteral("Введений пароль доступу до носія ключової інформації не задовільняє вимогам"))) {
        return;
    }
    accept();
}

// ---- change password ----

TChangeKeyPasswordForm::TChangeKeyPasswordForm()
    : TKeyFormBase(QStringLiteral("ChangeKeyPasswordForm"),
                   QStringLiteral("Зміна пароля доступу"),
                   QStringLiteral("Виконати"),
                   429)
{
    NewPasswordLabel = plainLabel(this, "NewPasswordLabel", QStringLiteral("Новий пароль:"), QRect(16, 331, 84, 14));
    // The edits are placed under the frame, at y 327 and 356; fitToFrame moves them down when the
    // frame grows.
    NewPasswordEdit = secretEdit(this, "NewPasswordEdit", QRect(102, 327, 164, 21));
    NewPasswordRLabel = plainLabel(this, "NewPasswordRLabel", QStringLiteral("Повтор паролю:"), QRect(16, 360, 84, 14));
    NewPasswordREdit = secretEdit(this, "NewPasswordREdit", QRect(102, 356, 164, 21));
    for (QLineEdit* edit : {NewPasswordEdit, NewPasswordREdit}) {
        keepAfter(edit, NewPasswordLabel, 2);
        keepAfter(edit, NewPasswordRLabel, 2);
    }
    HelpButtonFrame = helpButton(this, 399);
    bindHelp(HelpButtonFrame);
    growToChildren(this, 15);
    fitButtons();
}

void TChangeKeyPasswordForm::SetParams(ObelWrapper* obel, const KeyMediaSelection* initial)
{
    obel_ = obel;
    KeyMediaFrame->Fill(obel, initial);
    fitToFrame();
}

void TChangeKeyPasswordForm::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TChangeKeyPasswordForm::FormShow()
{
    updateNewPasswordFields();
}

void TChangeKeyPasswordForm::updateNewPasswordFields()
{
    // Both new-password fields follow the frame's password field and are emptied when it is
    // disabled; the labels stay enabled either way.
    const bool enabled = KeyMediaFrame->PasswordEdit->isEnabled();
    for (QLineEdit* edit : {NewPasswordEdit, NewPasswordREdit}) {
        edit->setEnabled(enabled);
        if (!enabled) {
            edit->clear();
        }
    }
    NewPasswordLabel->setEnabled(true);
    NewPasswordRLabel->setEnabled(true);
}

void TChangeKeyPasswordForm::afterFrameChange()
{
    updateNewPasswordFields();
}

void TChangeKeyPasswordForm::ExecuteButtonClick()
{
    // The order is medium, current password, new password, repeat, match, then policy; the first
    // failure stops with a warning and a focus move.
    if (!mediumAndPasswordGiven()) {
        return;
    }
    if (NewPasswordEdit->text().isEmpty()) {
        operatorWarning(this, QStringLiteral("Не вказано новий пароль доступу до носія ключової інформації"));
        NewPasswordEdit->setFocus();
        return;
    }
    if (NewPasswordREdit->text().isEmpty()) {
        operatorWarning(this, QStringLiteral("Не вказано повторно новий пароль доступу до носія ключової інформації"));
        NewPasswordREdit->setFocus();
        return;
    }
    if (NewPasswordEdit->text() != NewPasswordREdit->text()) {
        operatorWarning(
            this, QStringLiteral("Новий пароль доступу до носія ключової інформації та його повтор не співпадають"));
        NewPasswordEdit->setFocus();
        return;
    }
    // Only the new password goes through the policy check; the current one is not checked.
    if (!passwordAccepted(NewPasswordEdit->text(),
                          QStringLiteral("Новий пароль доступу до носія ключової інформації не задовільняє вимогам"))) {
        return;
    }
    accept();
}

// ---- show routines ----

bool ShowReadKey(ObelWrapper* obel,
                 const KeyMediaSelection* initial,
                 KeyMediaSelection* result,
                 bool paramsOnly,
                 bool destroy,
                 bool single,
                 const QString& caption,
                 uintptr_t owner)
{
    // A null result fails before any window is made.
    if (result == nullptr) {
        return false;
    }
    TReadKeyForm form;
    if (paramsOnly) {
        form.setWindowTitle(QStringLiteral("Параметри носія ключової інформації"));
    }
    // Set after the params-only title, so the destroy title wins when both flags are given.
    if (destroy) {
        form.setWindowTitle(QStringLiteral("Знищення особистого ключа"));
    }
    applyShowConventions(&form, single, caption, owner);
    form.SetParams(obel, initial, paramsOnly, destroy);
    // A cancelled dialog leaves result untouched.
    if (!showModal(&form)) {
        return false;
    }
    KeyMediaSelection chosen;
    form.KeyMediaFrame->GetSelection(&chosen);
    // The selection is gathered into a local, copied out, and the local is wiped, so the caller's
    // struct holds the only copy.
    std::memcpy(result, &chosen, sizeof chosen);
    qax::wipe(&chosen, sizeof chosen);
    return true;
}

bool ShowWriteKey(ObelWrapper* obel,
                  const KeyMediaSelection* initial,
                  KeyMediaSelection* result,
                  bool* formatFirst,
                  bool single,
                  const QString& caption,
                  uintptr_t owner)
{
    // formatFirst is both input and output: on entry it says whether formatting may be offered; on
    // success it receives the operator's choice, and on cancel it keeps its value.
    if (result == nullptr || formatFirst == nullptr) {
        return false;
    }
    TWriteKeyForm form;
    applyShowConventions(&form, single, caption, owner);
    form.SetParams(obel, initial, *formatFirst);
    if (!showModal(&form)) {
        return false;
    }
    KeyMediaSelection chosen;
    bool format = false;
    form.GetResult(&chosen, &format);
    std::memcpy(result, &chosen, sizeof chosen);
    qax::wipe(&chosen, sizeof chosen);
    *formatFirst = format;
    return true;
}

bool ShowChangeKeyPassword(ObelWrapper* obel,
                           const KeyMediaSelection* initial,
                           KeyMediaSelection* result,
                           QString* newPassword,
                           bool single,
                           const QString& caption,
                           uintptr_t owner)
{
    if (result == nullptr || newPassword == nullptr) {
        return false;
    }
    TChangeKeyPasswordForm form;
    applyShowConventions(&form, single, caption, owner);
    form.SetParams(obel, initial);
    if (!showModal(&form)) {
        return false;
    }
    KeyMediaSelection chosen;
    form.KeyMediaFrame->GetSelection(&chosen);
    std::memcpy(result, &chosen, sizeof chosen);
    qax::wipe(&chosen, sizeof chosen);
    *newPassword = form.NewPasswordEdit->text();
    return true;
}

} // namespace tarvel
