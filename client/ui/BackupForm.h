// The backup dialog: what a backup holds now, an optional comment, and the file written through the
// core's IBackup while the dialog is blocked behind the busy panel.
#pragma once

#include "client/core/Interfaces.h"

#include <QDialog>

#include <functional>

class QAction;
class QCheckBox;
class QPlainTextEdit;
class QPushButton;

namespace qax {

class TFormBackup final : public QDialog
{
public:
    explicit TFormBackup(QWidget* Owner = nullptr);
    ~TFormBackup() override;

    void ActionBackupExecute();
    void MemoCommentChange();
    void MemoCommentClick();
    // The memo's text, or empty while it shows the prompt.
    QString GetComment() const;

    bool GUIBlocked() const { return FGUIBlocked; }

    // "Backup_yyyy_mm_dd.backup" of the current date.
    static QString ProposedFileName();

    // Test seam: asks for the file to write, starting from the proposed name; empty when cancelled.
    // Returns the one it replaces; an empty one restores the save dialog.
    using FileChooser = std::function<QString(QWidget* Owner, const QString& Proposed)>;
    static FileChooser SetFileChooser(FileChooser Chooser);

    QCheckBox* CheckBoxReportsTickets = nullptr;
    QPlainTextEdit* MemoComment = nullptr;
    QAction* ActionBackup = nullptr;
    QPushButton* ButtonBackup = nullptr;
    QPushButton* ButtonCancel = nullptr;

protected:
    void closeEvent(QCloseEvent* Event) override;
    void reject() override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void Block(bool Value);

    IBackupPtr FBackup;
    ISplashPtr FSplash;
    bool FGUIBlocked = false;
    bool FClicked = false;
};

// Shows the backup dialog over the main window; True when a backup was written.
bool ShowBackupDialog();

} // namespace qax
