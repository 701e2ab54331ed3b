// The database dialog: the database file in use with its numbers of profiles and stored receipts, and the
// switch to another file (a shared one on a network folder, for instance).
#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

namespace qax {

class TFormDatabaseSelect final : public QDialog
{
public:
    explicit TFormDatabaseSelect(QWidget* Owner = nullptr);

    QString DatabasePath() const { return FDatabasePath; }

    void ButtonChangeClick();
    void ButtonOKClick();
    // Raises when the file cannot be opened as the client's database.
    void ShowDatabaseFacts();

    // Test seam: asks for a database file starting in Folder; empty when cancelled. Returns the one it
    // replaces; an empty one restores the open dialog.
    using FileChooser = std::function<QString(QWidget* Owner, const QString& Folder)>;
    static FileChooser SetFileChooser(FileChooser Chooser);

    QLabel* LabelCurrent = nullptr;
    QLabel* LabelProfiles = nullptr;
    QLabel* LabelTickets = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonChange = nullptr;

protected:
    void reject() override { done(2); }

private:
    QString FDatabasePath;
};

} // namespace qax
