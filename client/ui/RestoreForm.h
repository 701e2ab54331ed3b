// The restore dialog: the facts of a chosen backup file and the restore through the core's IBackup. A
// backup of a newer program revision cannot be restored here.
#pragma once

#include "client/core/Interfaces.h"

#include <QDialog>

class QAction;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace qax {

class TFormRestore final : public QDialog
{
public:
    explicit TFormRestore(QWidget* Owner = nullptr);
    ~TFormRestore() override;

    // Shows the backup's facts. Raises when the file cannot be read as a backup.
    void SetFileName(const QString& Value);
    void ActionRestoreExecute();

    bool GUIBlocked() const { return FGUIBlocked; }

    QLabel* LabelFileName = nullptr;
    QLabel* LabelReportsCaption = nullptr;
    QLabel* LabelDateCaption = nullptr;
    QLabel* LabelComment = nullptr;
    QPlainTextEdit* MemoComment = nullptr;
    QLabel* LabelWarning = nullptr;
    QAction* ActionRestore = nullptr;
    QPushButton* ButtonRestore = nullptr;
    QPushButton* ButtonCancel = nullptr;

protected:
    void closeEvent(QCloseEvent* Event) override;
    void reject() override;

private:
    void Block(bool Value);

    QString FFileName;
    ISplashPtr FSplash;
    bool FGUIBlocked = false;
};

// Shows the restore dialog for FileName over the main window; True when a restore was attempted.
bool ShowRestoreDialog(const QString& FileName);

} // namespace qax
