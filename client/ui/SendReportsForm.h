// The send page: the profile's reports in a work folder of their own, the list with their authority and
// state, adding and removing report files, the signing and encryption run, the protected copies, and
// mailing or filing the protected reports. Diagnostic lines go to the log category "send_reports".
#pragma once

#include "client/core/Interfaces.h"
#include "client/core/data/Profile.h"
#include "client/ui/MainForm.h"

#include <QList>
#include <QStringList>
#include <QVector>

class QAction;
class QFileDialog;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace qax {

class TFrameReports final : public TWorkFrame
{
public:
    explicit TFrameReports(QWidget* Owner = nullptr);
    ~TFrameReports() override;

    // Set-up for the profile; raises qax::Error when there is no such profile.
    void SetProfileId(int32_t Id) override;
    bool CanClose() override;

    // The page itself.
    void ShowEditTools(bool Visible);
    void BlockInterface(const QString& Text = QString());
    void UnblockInterface();
    ISplashPtr GetSplash();
    QString GetWorkFolder();
    bool ReloadDocuments();
    bool ImportInputFolder();
    // One file name per line.
    void AddReportFiles(const QString& Text);
    // False: adding stops.
    bool AddReportFile(const QString& FileName);
    void RemoveDocument(const IDocumentPtr& Doc);
    void RefreshList();
    // No Item: the row of Doc (nothing when it has none).
    void UpdateListItem(const IDocumentPtr& Doc, QTreeWidgetItem* Item = nullptr);
    QString GetStateText(const IDocumentPtr& Doc);

    void ActionFileAddExecute();
    void ActionFileDelExecute();
    // Files dropped on the page; ignored while the page is blocked.
    void WMDropFiles(const QStringList& Files);
    void ListViewSelectItem();
    void ButtonHelpClick();
    void ActionCloseFormExecute();
    void ActionConfigMailAccountExecute();

    // Signing and encryption.
    void ActionProtectExecute();
    bool ReadSignKey(int Step);
    bool HasDocumentWithStatus(TDocumentStatus Status);
    bool ApplyStep(int Step);
    bool ProcessDocumentQuvra(const IDocumentPtr& Doc, int Step);
    bool ProcessDocumentDpi(const IDocumentPtr& Doc, int Step);
    bool ProcessDocumentDks(const IDocumentPtr& Doc, int Step);
    void AddTransportHeader(const IDocumentPtr& Doc, const TCertOwnerInfo& KeyOwner);
    bool SaveToOutputFolders();
    QString GetOutputFolder(const IDocumentPtr& Doc);
    void SaveProtectedCopy(const IDocumentPtr& Doc, const QString& FileName);
    void ActionSaveAllReportsExecute();
    void ActionSaveReportExecute();
    void TimerTimer();

    // Sending and finishing.
    struct TAttachment
    {
        QString Path;
        IDocumentPtr Doc;
    };

    using TAttachments = QVector<TAttachment>;

    void ActionSendExecute();
    bool SendLetter(const QString& MailTo, TAttachments& Attachments);
    IMailSendPtr GetMailSend();
    void ActionSaveExecute();

    const QList<IDocumentPtr>& Documents() const { return FDocuments; }

    const QStringList& SignaturesSequence() const { return FSignaturesSequence; }

    int BlockCount() const { return FBlockCount; }

    int HelpContext() const { return FHelpContext; }

    const TProfile& Profile() const { return FProfile; }

    // The action ButtonOK runs.
    QAction* ButtonOKAction() const { return FButtonOKAction; }

    // The folder of the send that runs now (empty outside a send).
    QString SendFolder() const { return FSendFolder; }

    QWidget* PanelHeader = nullptr;
    QLabel* LabelHeader1 = nullptr;
    QLabel* LabelHeader2 = nullptr;
    QTreeWidget* ListView = nullptr;
    QToolBar* ToolBar = nullptr;
    QPushButton* ButtonHelp = nullptr;
    QPushButton* ButtonSaveAll = nullptr;
    QLabel* LabelConfigMailAccount = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;
    QMenu* PopupMenu = nullptr;
    QAction* ItemAdd = nullptr;
    QAction* ItemSave = nullptr;
    QAction* ItemDel = nullptr;
    QFileDialog* OpenDialog = nullptr;
    QFileDialog* SaveDialog = nullptr;
    QTimer* Timer = nullptr;

    QAction* ActionProtect = nullptr;
    QAction* ActionSave = nullptr;
    QAction* ActionSend = nullptr;
    QAction* ActionFileAdd = nullptr;
    QAction* ActionFileDel = nullptr;
    QAction* ActionCloseForm = nullptr;
    QAction* ActionSaveReport = nullptr;
    QAction* ActionSaveAllReports = nullptr;
    QAction* ActionConfigMailAccount = nullptr;

protected:
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

private:
    QAction* NewAction(const char* Name, const char* Caption, void (TFrameReports::*Handler)());
    void BindButtonOK(QAction* Action);
    void SyncButtonOK();
    IDocumentPtr DocumentOf(QTreeWidgetItem* Item) const;
    QTreeWidgetItem* ItemOf(const IDocumentPtr& Doc) const;
    bool ProcessDocument(const IDocumentPtr& Doc, int Step);
    bool SignWholeStream(const IDocumentPtr& Doc, int Step);
    void SignArchiveItems(const IDocumentPtr& Doc);
    void Encrypt(const IDocumentPtr& Doc);
    QString StoredFileName(const IDocumentPtr& Doc);

    QList<IDocumentPtr> FDocuments;
    TProfile FProfile;
    IMailSendPtr FMailSend;
    QString FMailFrom;
    ISplashPtr FSplash;
    int FBlockCount = 0;
    QStringList FSignaturesSequence;
    TCertOwnerInfo FKeyOwnerInfo;
    QAction* FButtonOKAction = nullptr;
    int FHelpContext = 2010;
    int FSentCount = 0;
    QString FSendFolder;
    // The folder of the file last chosen in OpenDialog.
    QString FOpenDialogFolder;
};

} // namespace qax
