// The client's message boxes, yes/no questions and folder picker.
//
// Boxes go through the platform's replaceable message-box handler (platform/MessageBox.h), so tests answer
// them with a platform::MessageBoxRecorder. The program installs the handler that shows Qt boxes with
// InstallQtMessageBoxHandler() once its QApplication exists. The folder picker has a seam of its own,
// SetFolderBrowser(). Without an Owner, boxes and the picker belong to the application's main window.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace qax {

// Caption of the client's information, error and warning boxes.
inline const QString kOperatorCaption = QStringLiteral("Повідомлення оператору");

void ShowInfoMessage(const QString& Text, QWidget* Owner = nullptr);
void ShowErrorMessage(const QString& Text, QWidget* Owner = nullptr);
void ShowWarningMessage(const QString& Text, QWidget* Owner = nullptr);
// 6 = Yes, 7 = No.
int AskYesNo(const QString& Text, QWidget* Owner, const QString& Caption);
// 6 = Yes, 7 = No, 2 = Cancel (also when the box is closed).
int AskYesNoCancel(const QString& Text, QWidget* Owner, const QString& Caption);
// True with Path set to the chosen folder; False with Path unchanged when cancelled.
bool BrowseForFolder(QString& Path, const QString& Caption, QWidget* Owner = nullptr);

// Hands Target (a file, a folder or an address) to the desktop's default handler; when nothing could take it,
// Failure is shown in an error box. True when it was handed over. The handler may start and only then find that
// nothing can open Target: Failure is then shown as well, when the handler says so within platform::kOpenerPatience
// (half a minute) of the call.
bool OpenOutside(const QString& Target, const QString& Failure, QWidget* Owner = nullptr);
// The failure texts of OpenOutside for a folder and for a web address.
QString FolderFailure(const QString& Folder);
QString AddressFailure(const QString& Address);

// The application's main window (a top-level QMainWindow, else the active window), or null.
QWidget* MainWindow();

// Replaces the folder picker (an empty one restores the Qt dialog); returns the one it replaces.
// The picker gets the resolved owner and returns true with the chosen folder in Path.
using FolderBrowser = std::function<bool(QString& Path, const QString& Caption, QWidget* Owner)>;
FolderBrowser SetFolderBrowser(FolderBrowser browser);

// Installs the process's message-box handler that shows modal Qt boxes on the GUI thread.
void InstallQtMessageBoxHandler();

} // namespace qax
