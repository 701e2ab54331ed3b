#pragma once

// The help page that explains the library's rules (the password rules), looked up by an exact key.

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tarvel {

struct HelpEntry
{
    const char* key;
    const char* title; // UTF-8
    const char* text;  // UTF-8, lines ended by CR LF
};

// The help table.
const HelpEntry* findHelpEntry(const QString& key);

class THelpPageForm : public QDialog
{
public:
    explicit THelpPageForm(const QString& key);

    QLabel* TopImage;
    QLabel* TopLabel;
    QLineEdit* TopMemo;
    QPlainTextEdit* HelpMemo;
    QPushButton* CloseButton;

protected:
    bool event(QEvent* e) override;
};

// Shows the page for key modally.
void ShowHelpPage(const QString& key);

} // namespace tarvel
