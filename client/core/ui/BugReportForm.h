// The bug-report window: an error message (error mode) or the user's own text (feedback mode), the debug
// pack (a zip of the debug folder) saved to a file or sent with the text to the developers by SMTP, and a
// "mailto:" link for the user's own mail program.
//
// The report goes through the current profile's mail account when its connection check passes, else
// through the built-in mailbox. The developers' address and the built-in mailbox (host, port, login,
// password) are settings whose defaults are below.
#pragma once

#include "client/core/Interfaces.h"

#include <QDialog>

#include <exception>
#include <functional>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace qax {

class TLoadAnimation;

// Settings of the report's endpoints and their defaults.
struct TBugReportEndpoints
{
    static constexpr const char* kEmailSetting = "bugreport_email";
    static constexpr const char* kHostSetting = "bugreport_smtp_host";
    static constexpr const char* kPortSetting = "bugreport_smtp_port";
    static constexpr const char* kLoginSetting = "bugreport_smtp_login";
    static constexpr const char* kPasswordSetting = "bugreport_smtp_password";

    QString Email;
    QString Host;
    QString Port;
    QString Login;
    QString Password;

    // The settings' values, each default in place of an empty one.
    static TBugReportEndpoints Load();
};

class TBugReportForm final : public QDialog
{
public:
    // Test seam: asks for the file to save the pack to; an empty answer cancels. Returns the one it replaces;
    // an empty chooser restores the file dialog.
    using SaveFileChooser = std::function<QString(QWidget* Parent, const QString& DefaultName)>;
    static SaveFileChooser SetSaveFileChooser(SaveFileChooser Chooser);

    explicit TBugReportForm(QWidget* Owner);
    ~TBugReportForm() override;

    void SetMessage(const QString& Value);

    bool GetBlocked() const { return FBlocked; }

    void SetBlocked(bool Value);

    bool GetNotError() const { return FNotError; }

    void SetNotError(bool Value);

    // "Помилка програми ЮЛЗ Звітність <version> від <user>@<computer>"
    static QString ReportSubject();
    // "mailto:<address>?subject=...&body=..." with both values percent-encoded from UTF-8.
    static QString MailtoLink(const QString& Address, const QString& Subject, const QString& Body);

    void ActionSaveExecute();
    void ActionSendExecute();
    void ActionDefaultSendExecute();
    void ActionCopyEmailExecute();
    void ActionCloseExecute();

    void reject() override;

    QLabel* ImageError = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QObject* ActionList = nullptr;
    QAction* ActionSave = nullptr;
    QAction* ActionSend = nullptr;
    TLoadAnimation* Animate = nullptr;
    QAction* ActionMailDefaultClient = nullptr;
    QFrame* PanelButtons = nullptr;
    QPushButton* ButtonSend = nullptr;
    QPushButton* ButtonSave = nullptr;
    QPushButton* ButtonOK = nullptr;
    QFrame* PanelMessage = nullptr;
    QLabel* LabelError = nullptr;
    QLabel* LabelEmail = nullptr;
    QLabel* LabelProgress = nullptr;
    QAction* ActionClose = nullptr;
    QAction* ActionDefaultSend = nullptr;
    QLabel* LabelMessage = nullptr;
    QLabel* ImageInfo = nullptr;
    QLabel* LabelFeedbackCaption = nullptr;
    QMenu* PopupMenuCopyEmail = nullptr;
    QAction* ActionCopyEmail = nullptr;
    QAction* N1 = nullptr;

protected:
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    IZipArchivePtr DebugPack();
    IMailSendPtr ChooseSender(const TBugReportEndpoints& Endpoints);
    void ShowModePicture();

    IZipArchivePtr FDebugPack;
    bool FBlocked = false;
    bool FNotError = false;
};

// Shows the window modally; true when the report was sent. Never raises: any failure gives false.
bool ShowBugReport(const QString& Message, bool NotError);

// For the client's exception handler: the report window in error mode, and thanks when it was sent.
void ReportException(const std::exception& E);

} // namespace qax
