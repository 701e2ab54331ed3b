// The input-folder dialog: whether the send page picks up reports from a folder, which folder, and whether
// it deletes them once read.
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QToolButton;

namespace qax {

class TFormInputFolder final : public QDialog
{
public:
    explicit TFormInputFolder(QWidget* Owner = nullptr);

    QString InputFolder() const { return FInputFolder; }

    void ButtonChangeClick();
    void ButtonOKClick();

    void CheckBoxUseClick() { UpdateFolderControls(); }

    void UpdateFolderControls();

    // A Boolean setting: an integer other than 0 or "true" is True; empty or anything else False.
    static bool SettingIsTrue(const QString& Value);

    QCheckBox* CheckBoxUse = nullptr;
    QLineEdit* EditCurrent = nullptr;
    QToolButton* ButtonChange = nullptr;
    QCheckBox* CheckBoxDelete = nullptr;
    class QPushButton* ButtonOK = nullptr;

protected:
    void reject() override { done(2); }

private:
    QString FInputFolder;
};

} // namespace qax
