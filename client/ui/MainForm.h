// The client's main window: the main page (menu, header, profile chooser, task buttons, update panel) and
// the three work pages, the actions behind the menu and the function keys with the rules that enable
// them, the update check and install workflow, the data and feedback workflows.
#pragma once

#include "client/core/Interfaces.h"

#include <QMainWindow>

#include <cstdint>
#include <functional>

class QAction;
class QLabel;
class QMenuBar;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace qax {

class TProfileControl;

// A work page's frame: made anew for the chosen profile each time its page opens.
class TWorkFrame : public QWidget
{
public:
    using QWidget::QWidget;

    virtual void SetProfileId(int32_t Id) { FProfileId = Id; }

    int32_t ProfileId() const { return FProfileId; }

    // False while an operation of the page runs.
    virtual bool CanClose() { return true; }

private:
    int32_t FProfileId = 0;
};

// The windows the main window opens that live elsewhere: work-page frames, the backup, restore, database,
// input-folder and about dialogs and the report forms. A member left empty makes its action do nothing.
struct TMainFormParts
{
    // Page 1 (send), 2 (receive), 3 (stored receipts).
    std::function<TWorkFrame*(int Page, QWidget* Parent)> NewFrame;
    std::function<void()> ShowBackupDialog;
    std::function<bool(const QString& FileName)> ShowRestoreDialog;
    // Asks for a backup file; empty when cancelled.
    std::function<QString(QWidget* Owner, const QString& Folder)> ChooseBackupFile;
    // Modal result 1 when another database was chosen and stored.
    std::function<int(QWidget* Owner)> ShowDatabaseDialog;
    std::function<void(QWidget* Owner)> ShowInputCatalogDialog;
    // Modal result 1 when the user chose to install the announced update.
    std::function<int()> ShowAboutDialog;
    // Report form by action name ("ContractF1391001" ...); its modal result.
    std::function<int(const QString& Action, int32_t ProfileId, QWidget* Owner)> ShowReportForm;

    static TMainFormParts& Current();
};

class TqaxMainForm final : public QMainWindow
{
public:
    explicit TqaxMainForm(QWidget* Parent = nullptr);
    ~TqaxMainForm() override;

    int PageIndex() const { return FPageIndex; }

    void SetPageIndex(int Value);
    bool HasProfile() const;
    void BlockGUI(bool Value);

    int HelpContext() const { return FHelpContext; }

    TProfileControl* ProfileControl() const { return FProfileControl; }

    TWorkFrame* Frame(int Page) const;
    // Runs the action's handler when it is enabled (as the menu, a button or a shortcut would).
    static void Execute(QAction* Action);

    void CreateProfileControl();
    void ShowUpdateInfo();
    void TimerTimer();
    void TimerBlinkUpdateTimer();

    // Handlers of the actions.
    void ActionReportsSendExecute();
    void ActionTicketsGetExecute();
    void ActionTicketsShowSavedExecute();
    void ActionBackupExecute();
    void ActionRestoreExecute();
    void ActionShowCertificatesExecute();
    void ActionShowCRLsExecute();
    void ActionCryptoSettingsExecute();
    void ActionDocumentationExecute();
    void ActionAboutExecute();
    void ActionUpdateInstallExecute();
    void ContractExecute(QAction* Action);
    void ActionRunPresentationExecute();
    void ActionFeedbackExecute();
    void ActionSearchSertificateExecute();
    void ActionDatabaseSelectExecute();
    void ActionInputCatalogSelectExecute();

    // Pages and main-page panels.
    QStackedWidget* Pages = nullptr;
    QWidget* PanelMain = nullptr;
    QWidget* PanelReports = nullptr;
    QWidget* PanelTickets = nullptr;
    QWidget* PanelSavedTickets = nullptr;
    QMenuBar* ToolBar = nullptr;
    QWidget* PanelHeader = nullptr;
    QLabel* LabelHeader1 = nullptr;
    QLabel* LabelHeader2 = nullptr;
    QWidget* PanelProfileControl = nullptr;
    QWidget* PanelStub = nullptr;
    QLabel* LabelTextNoData = nullptr;
    QWidget* PanelAction = nullptr;
    QLabel* LabelChoseJob = nullptr;
    QToolButton* ButtonSend = nullptr;
    QToolButton* ButtonReceive = nullptr;
    QLabel* LabelShowTickets = nullptr;
    QWidget* PanelUpdateInfo = nullptr;
    QLabel* LabelUpdateCaption = nullptr;
    QLabel* LabelUpdateInfo = nullptr;
    QTimer* Timer = nullptr;
    QTimer* TimerBlinkUpdate = nullptr;

    // Actions.
    QAction* ActionReportsSend = nullptr;
    QAction* ActionTicketsGet = nullptr;
    QAction* ActionTicketsShowSaved = nullptr;
    QAction* ActionBackup = nullptr;
    QAction* ActionRestore = nullptr;
    QAction* ActionShowCertificates = nullptr;
    QAction* ActionShowCRLs = nullptr;
    QAction* ActionCryptoSettings = nullptr;
    QAction* ActionDocumentation = nullptr;
    QAction* ActionAbout = nullptr;
    QAction* ActionUpdateInstall = nullptr;
    QAction* ContractF1391001 = nullptr;
    QAction* ContractJ1391001 = nullptr;
    QAction* ContractF1391101 = nullptr;
    QAction* ContractJ1391101 = nullptr;
    QAction* ContractS1391101 = nullptr;
    QAction* ActionRunPresentation = nullptr;
    QAction* ActionFeedback = nullptr;
    QAction* ActionSearchSertificate = nullptr;
    QAction* ActionDatabaseSelect = nullptr;
    QAction* ActionInputCatalogSelect = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void BuildMainPage();
    void BuildActions();
    void BuildMenu();
    QAction* NewAction(const char* Name, const char* Caption, int Key, void (TqaxMainForm::*Handler)());
    void ProfileChanged();
    void ShowPage(int Page);
    void UpdateDownloadProgress(uint8_t Percent);
    void VerifyAndRebuild();
    ISplashPtr GetSplash();

    TProfileControl* FProfileControl = nullptr;
    ISplashPtr FSplash;
    bool FBlockGUI = false;
    TWorkFrame* FFrames[4] = {nullptr, nullptr, nullptr, nullptr};
    int FPageIndex = 0;
    int FHelpContext = 1000;
    bool FShownOnce = false;
};

// The address of the certification centre's certificate-search page.
inline const QString kCertificateSearchUrl = QStringLiteral("https://ca.example.ua/certificates/search");

} // namespace qax
