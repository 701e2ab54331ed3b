#pragma once

// The key dialogs: read (or destroy) a key, write a key, change a key's password. Each only chooses a key medium
// and passwords through its key-media frame; the provider does the work with the result.

#include "nostrel/KeyMedia.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidgetItem;

namespace tarvel {

class THelpButtonFrame;
class TKeyMediaFrame;

// What the three dialogs share: the top text, the frame, the buttons and the focus on first activation.
class TKeyFormBase : public QDialog
{
public:
    TKeyFormBase(const QString& name, const QString& caption, const QString& executeText, int height);

    QLabel* TopIcon;
    QLabel* TopLabel;
    TKeyMediaFrame* KeyMediaFrame;
    QFrame* SplitBottomImage;
    QPushButton* ExecuteButton;
    QPushButton* CancelButton;

    virtual void ExecuteButtonClick() = 0;
    void FormActivate();

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    // The dialog's own work after the frame's handlers.
    virtual void afterFrameChange() = 0;
    // The frame's checks of ExecuteButtonClick: a device node and a password; false after a refusal.
    bool mediumAndPasswordGiven();
    // The policy question for a password that protects the key by itself; true when it may be used.
    bool passwordAccepted(const QString& password, const QString& question);
    void showHelp();
    // The help button under the frame: it and F1 show the password rules.
    void bindHelp(THelpButtonFrame* frame);
    // The execute and cancel buttons at the bottom right, each as wide as its text needs.
    void fitButtons();
    // Keeps the frame under the top text and what stands under the frame under it, and grows the dialog around them:
    // for when the frame (its tree, a long name) or the top text took more room.
    void fitToFrame();

    ObelWrapper* obel_ = nullptr;

private:
    bool activated_ = false;
    bool hasHelp_ = false;
    // The frame's bottom edge as the controls under it were last placed for.
    int frameBottom_ = 0;
};

class TReadKeyForm : public TKeyFormBase
{
public:
    TReadKeyForm();

    void SetParams(ObelWrapper* obel, const KeyMediaSelection* initial, bool paramsOnly, bool destroy);
    void FormShow();
    void ExecuteButtonClick() override;

protected:
    void showEvent(QShowEvent* event) override;
    void afterFrameChange() override;

private:
    bool paramsOnly_ = false;
    bool destroy_ = false;
};

class TWriteKeyForm : public TKeyFormBase
{
public:
    TWriteKeyForm();

    void SetParams(ObelWrapper* obel, const KeyMediaSelection* initial, bool formatAllowed);
    void GetResult(KeyMediaSelection* result, bool* formatFirst) const;
    void FormShow();
    void ExecuteButtonClick() override;

    QLabel* PasswordLabel;
    QLineEdit* PasswordEdit;
    QCheckBox* PreFormatCheckBox;
    QLabel* PreFormatLabel;
    THelpButtonFrame* HelpButtonFrame;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void afterFrameChange() override;

private:
    void updateRepeatAndFormat();

    bool formatAllowed_ = false;
};

class TChangeKeyPasswordForm : public TKeyFormBase
{
public:
    TChangeKeyPasswordForm();

    void SetParams(ObelWrapper* obel, const KeyMediaSelection* initial);
    void FormShow();
    void ExecuteButtonClick() override;

    QLabel* NewPasswordLabel;
    QLineEdit* NewPasswordEdit;
    QLabel* NewPasswordRLabel;
    QLineEdit* NewPasswordREdit;
    THelpButtonFrame* HelpButtonFrame;

protected:
    void showEvent(QShowEvent* event) override;
    void afterFrameChange() override;

private:
    void updateNewPasswordFields();
};

} // namespace tarvel
