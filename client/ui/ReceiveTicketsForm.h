// The receive page: fetches the authorities' receipts from the profile's mailbox into the receipts folders of
// the organisations they name, lists the profile's stored receipt files, adds and deletes them; opens them
// (outer signature, decryption, inner signature), shows them, and files the opened ones in the output
// catalogs and the receipt table.
#pragma once

#include "client/core/Interfaces.h"
#include "client/core/data/Profile.h"
#include "client/core/data/ReceivedLetters.h"
#include "client/core/data/StoredFiles.h"
#include "client/ui/MainForm.h"

#include <QList>
#include <QSet>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qax {

class TMailboxLock;

using TDocumentAgencies = QSet<TDocumentAgency>;

class TFrameTickets final : public TWorkFrame
{
public:
    explicit TFrameTickets(QWidget* Parent = nullptr);
    ~TFrameTickets() override;

    void SetProfileId(int32_t Id) override;

    bool CanClose() override { return !FInterfaceBlocked; }

    bool ReloadTickets();
    void RefreshList();
    void UpdateListItem(const IDocumentPtr& Doc, QTreeWidgetItem* Item);
    QString GetStateText(const IDocumentPtr& Doc) const;
    void BlockInterface(const QString& Text);
    void UnblockInterface();
    void ShowEditTools(bool Visible);
    ISplashPtr GetSplash();
    IMailReceivePtr GetMailReceive();
    bool StoreTicket(const QString& FileName, const IStreamPtr& Stream);
    static QString TicketFileName(const QString& FileName, const QString& KVTNUM);
    bool AddTicketFiles(const QString& Text);

    void OnMailMessage(const IMailMessagePtr& Message, bool& Delete);
    void OnSplashCancel();

    void ActionReceiveExecute();
    void TimerTimer();
    void ActionFileAddExecute();
    void ActionFileDelExecute();
    void DropFiles(const QStringList& Names);
    void ListViewSelectItem();
    void ActionCloseFormExecute();

    // Opening and saving.
    void ActionOpenExecute();
    bool OpenTickets(const TDocumentAgencies& Agencies, bool Decrypt);
    bool PostProcessTickets();
    void ActionSaveExecute();
    QString GetSaveFolder(const IDocumentPtr& Doc) const;
    void ListViewDblClick();
    void ActionOpenAsTextExecute();
    void ActionSaveUncryptedTicketExecute();

    const QList<IDocumentPtr>& Documents() const { return FDocuments; }

    const TProfile& Profile() const { return FProfile; }

    bool InterfaceBlocked() const { return FInterfaceBlocked; }

    QLabel* LabelHeader1 = nullptr;
    QLabel* LabelHeader2 = nullptr;
    QTreeWidget* ListView = nullptr;
    QToolBar* ToolBar = nullptr;
    QPushButton* ButtonHelp = nullptr;
    QLabel* LabelTicketsCount = nullptr;
    QToolButton* ToolButtonReceive = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;
    QMenu* PopupMenu = nullptr;
    QTimer* Timer = nullptr;
    QAction* ActionOpen = nullptr;
    QAction* ActionSave = nullptr;
    QAction* ActionReceive = nullptr;
    QAction* ActionFileAdd = nullptr;
    QAction* ActionFileDel = nullptr;
    QAction* ActionCloseForm = nullptr;
    QAction* ActionSaveUncryptedTicket = nullptr;
    QAction* ActionOpenAsText = nullptr;

protected:
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

private:
    // What storing one received or added file came to.
    enum class TStored
    {
        No,      // not a receipt name: nothing written
        Written, // written under a new name
        Present, // the folder holds these bytes under this name already: nothing written
    };

    // Between the two, each receipts folder is read once and its names kept; stores go by that listing.
    void BeginStoring();
    void EndStoring();

    // A run of stores for as long as it lives, unless one is going on already (its stores then belong to
    // that one); with Reload the list is read again once the run it began has ended.
    class TStoringRun
    {
    public:
        TStoringRun(TFrameTickets& Frame, bool Reload);
        TStoringRun(const TStoringRun&) = delete;
        TStoringRun& operator=(const TStoringRun&) = delete;
        ~TStoringRun();

        bool Own() const { return FOwn; }

    private:
        TFrameTickets& FFrame;
        bool FOwn;
        bool FReload;
    };

    TStoredFolder& StoreFolder(const QString& Folder);
    // StoreTicket without the reload of the list; with SkipPresent a receipt already in its folder with
    // the same bytes is not written again.
    TStored StoreReceipt(const QString& FileName, const IStreamPtr& Stream, bool SkipPresent);
    // Takes Lock, waiting for another instance's receive from the mailbox to end; false when the user
    // cancelled the wait, or at once when the lock failed (Lock is then not valid).
    bool WaitForMailbox(TMailboxLock& Lock);
    // Runs a change of the received letters' record; a failure to write it is logged.
    static void RecordReceivedLetters(const std::function<void()>& Change);
    void BindButtonOK(QAction* Action);
    void CloseDocuments();
    IDocumentPtr SelectedDocument() const;
    QList<QTreeWidgetItem*> SelectedRows() const;
    void SaveDocument(const IDocumentPtr& Doc);

    int HelpContext() const { return FHelpContext; }

    QList<IDocumentPtr> FDocuments;
    std::map<QString, TStoredFolder> FStoreFolders;
    bool FStoring = false;
    TProfile FProfile;
    IMailReceivePtr FMailReceive;
    // The letters of the account's mailbox whose receipts are all on disk; read anew by every receive.
    std::unique_ptr<TReceivedLetters> FReceivedLetters;
    ISplashPtr FSplash;
    // The busy panel's cancel was pressed during the present receive.
    bool FReceiveCancelled = false;
    // Letters of the present receive left on the server because they have more parts than are read.
    int FLettersKept = 0;
    // Letters of the present receive left on the server because they cannot be read whole.
    int FLettersOverlong = 0;
    bool FInterfaceBlocked = false;
    QString FExistingProfilesCodeMask;
    QString FOpenFolder;
    QString FLastChosenFile;
    QMetaObject::Connection FButtonOKBinding;
    int FHelpContext = 2030;
};

// The receive page's log category.
inline const QString kReceiveLog = QStringLiteral("receive_tickets");

} // namespace qax
