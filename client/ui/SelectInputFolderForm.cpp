/*
 * A modal dialog for the input-folder settings: the constructor reads the use flag, the folder
 * path and the delete flag from Core::Configuration, and UpdateFolderControls keeps the edit, the
 * folder button and the delete box in step with them. Choosing a folder changes only FInputFolder.
 * Nothing is written until ButtonOKClick stores all three settings, with the flags as "-1" or "0",
 * and closes the dialog with result 1.
 */
#include "client/ui/SelectInputFolderForm.h"

#include "client/core/Core.h"
#include "client/core/Dialogs.h"
#include "client/core/ui/WindowSize.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace qax {

namespace {

// Width in pixels that the folder path is elided to, in the middle, before it is shown in the
// read-only edit.
constexpr int kPathWidth = 300;
const QString kUse = QStringLiteral("folder_input_use");
const QString kPath = QStringLiteral("folder_input_path");
const QString kDelete = QStringLiteral("folder_input_delete");

// True is written as "-1" and false as "0"; SettingIsTrue reads both back, because it takes any
// integer other than 0 as true.
QString Flag(bool Value)
{
    return Value ? QStringLiteral("-1") : QStringLiteral("0");
}

} // namespace

TFormInputFolder::TFormInputFolder(QWidget* Owner)
    : QDialog(Owner)
{
    setObjectName(QStringLiteral("FormInputFolder"));
    setWindowTitle(QStringLiteral("Каталог з вхідними звітами"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* layout = new QHBoxLayout(this);
    auto* picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_DirOpenIcon).pixmap(48, 48));
    picture->setAlignment(Qt::AlignTop);
    layout->addWidget(picture);
    auto* right = new QVBoxLayout();
    auto* note = new QLabel(QStringLiteral("Звіти, що знаходять в даному каталозі будуть автоматично з'являтись в "
                                           "списку на відправку, якщо їх код ЄДРПОУ відповідає коду профілю."),
                            this);
    note->setWordWrap(true);
    right->addWidget(note);
    CheckBoxUse = new QCheckBox(QStringLiteral("Використовувати каталог для вхідних звітів"), this);
    CheckBoxUse->setObjectName(QStringLiteral("CheckBoxUse"));
    right->addWidget(CheckBoxUse);
    auto* folderRow = new QHBoxLayout();
    EditCurrent = new QLineEdit(this);
    EditCurrent->setObjectName(QStringLiteral("EditCurrent"));
    EditCurrent->setReadOnly(true);
    folderRow->addWidget(EditCurrent, 1);
    ButtonChange = new QToolButton(this);
    ButtonChange->setObjectName(QStringLiteral("ButtonChange"));
    ButtonChange->setText(QStringLiteral("..."));
    ButtonChange->setToolTip(QStringLiteral("Змінити каталог"));
    folderRow->addWidget(ButtonChange);
    right->addLayout(folderRow);
    CheckBoxDelete = new QCheckBox(QStringLiteral("Видаляти файли після зчитування"), this);
    CheckBoxDelete->setObjectName(QStringLiteral("CheckBoxDelete"));
    right->addWidget(CheckBoxDelete);
    ButtonOK = new QPushButton(QStringLiteral("OK"), this);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonOK->setDefault(true);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    buttons->addWidget(ButtonOK);
    right->addLayout(buttons);
    layout->addLayout(right, 1);
    connect(CheckBoxUse, &QCheckBox::clicked, this, [this] { CheckBoxUseClick(); });
    connect(ButtonChange, &QToolButton::clicked, this, [this] { ButtonChangeClick(); });
    connect(ButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });

    // Read after every control exists, because UpdateFolderControls, called next, reads
    // FInputFolder and the Use box.
    const IConfigurationPtr config = Core::Configuration();
    FInputFolder = config->GetSetting(kPath);
    CheckBoxUse->setChecked(SettingIsTrue(config->GetSetting(kUse)));
    CheckBoxDelete->setChecked(SettingIsTrue(config->GetSetting(kDelete)));
    UpdateFolderControls();
    FixSizeToFit(this, QSize(440, 0));
}

// An integer is tried first, so " -1 " gives true and "0" gives false; only a non-number falls
// back to a case-insensitive "true". For example, "yes" gives false.
bool TFormInputFolder::SettingIsTrue(const QString& Value)
{
    bool ok = false;
    const qlonglong number = Value.trimmed().toLongLong(&ok);
    if (ok) {
        return number != 0;
    }
    return Value.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// The delete box is enabled only while the folder is in use and set. With Use checked and no
// folder, the button is enabled but the box is not; its checked state is kept and is still saved.
void TFormInputFolder::UpdateFolderControls()
{
    EditCurrent->setText(FInputFolder.isEmpty()
                             ? QStringLiteral("<Не встановлено>")
                             : EditCurrent->fontMetrics().elidedText(FInputFolder, Qt::ElideMiddle, kPathWidth));
    EditCurrent->setToolTip(FInputFolder);
    const bool use = CheckBoxUse->isChecked();
    CheckBoxDelete->setEnabled(use && !FInputFolder.isEmpty());
    ButtonChange->setEnabled(use);
    EditCurrent->setEnabled(use);
}

void TFormInputFolder::ButtonChangeClick()
{
    // Works on a copy, so a cancelled browse leaves FInputFolder as it was; the controls are
    // refreshed either way.
    QString folder = FInputFolder;
    if (BrowseForFolder(folder, QStringLiteral("Директорія для вхідних звітів"), this)) {
        FInputFolder = folder;
    }
    UpdateFolderControls();
}

void TFormInputFolder::ButtonOKClick()
{
    const IConfigurationPtr config = Core::Configuration();
    // All three settings are written even when Use is unchecked, so the path and the delete flag
    // are kept for the next time.
    config->SetSetting(kUse, Flag(CheckBoxUse->isChecked()));
    config->SetSetting(kPath, FInputFolder);
    config->SetSetting(kDelete, Flag(CheckBoxDelete->isChecked()));
    done(1);
}

} // namespace qax
