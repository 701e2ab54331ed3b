/*
 * Keeps the page for receipts of one profile: it lists the receipt files stored in the profile's
 * tickets folder, adds files that are chosen or dropped, receives letters from the profile's mail
 * account and stores their attachments as receipts, and deletes files. SetProfileId must come
 * first, because it loads the profile, the code masks and the list, and starts the timer. Each
 * list row holds its index into FDocuments, so every change to FDocuments is followed by
 * RefreshList. A TStoringRun brackets each batch of stores, so that each folder is read once and
 * the list is read again only once. A mailbox lock and a record of received letters together keep
 * the same letter from being stored twice, even across program instances.
 */
#include "client/ui/ReceiveTicketsForm.h"

#include "client/core/Core.h"
#include "client/core/Dialogs.h"
#include "client/core/Error.h"
#include "client/core/MailboxLock.h"
#include "client/core/PrivateFiles.h"
#include "client/core/TransportContainerDKS.h"
#include "client/core/TransportContainerDPI.h"
#include "client/core/TransportContainerQAX.h"
#include "client/core/archive/ArchiveItem.h"
#include "client/core/data/Debug.h"
#include "client/core/data/EmailAccount.h"
#include "client/core/data/Utils.h"
#include "client/core/mail/MailMessageImpl.h"
#include "client/ui/ClientApplication.h"
#include "client/ui/HeaderBand.h"
#include "client/ui/TransportHeaders.h"
#include "client/ui/ViewTicketForm.h"

#include "platform/qt/FileDialogs.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace qax {

namespace {

// ReloadTickets picks the help context: the first when no receipt is listed, the second otherwise.
constexpr int kHelpEmpty = 2030;
constexpr int kHelpFilled = 2040;
// How often a receive waiting for another instance's receive from the same mailbox looks again.
constexpr int kMailboxPollMs = 100;
// Setting key for the folder of the last chosen file. SetProfileId reads it as the file dialog's
// starting folder, and the destructor writes it.
const QString kReportsCatalog = QStringLiteral("reports_catalog");

// Every message of this page goes to the receive log.
void log(const QString& Line)
{
    Log(Line, kReceiveLog);
}

// No lock keeps other instances from the mailbox: nothing is received.
void ShowMailboxLockFailure(const QString& Folder)
{
    ShowErrorMessage(QStringLiteral("Помилка при отриманні пошти: \r\n\r\nНе вдалося заблокувати поштову скриньку від "
                                    "одночасного прийому іншою копією програми. Перевірте права доступу до папки "
                                    "%1 та вільне місце на диску.")
                         .arg(QDir::toNativeSeparators(Folder)));
}

QLabel* newLabel(QWidget* Parent, const char* Name, const QString& Text)
{
    auto* label = new QLabel(Text, Parent);
    label->setObjectName(QString::fromLatin1(Name));
    return label;
}

// Strips the folder part. Its result is both shown in the list and parsed by NewDocumentName,
// which therefore never sees a folder.
QString bareName(const QString& Path)
{
    return QFileInfo(Path).fileName();
}

// A receipt's code becomes a folder name: letters and digits only.
bool plainCode(const QString& Code)
{
    // The pattern is compiled once and anchored at both ends, and "+" needs at least one
    // character, so an empty code fails. For example, "12345678" passes, while "12/34" fails and
    // cannot add a path step to the folder name.
    static const QRegularExpression pattern(QStringLiteral("^[\\p{L}\\p{N}]+$"));
    return pattern.match(Code).hasMatch();
}

// Text for the state column. An error shows the document's own error text; any status not listed
// here shows empty.
QString stateText(TDocumentStatus Status, const QString& Error)
{
    switch (Status) {
    case dsReaded:
        return QStringLiteral("Не відкритий");
    case dsOpened:
        return QStringLiteral("Відкритий");
    case dsError:
        return Error;
    default:
        return QString();
    }
}

} // namespace

// Only builds the widgets and actions. No profile is loaded yet, so SetProfileId must follow
// before any action works on FProfile.
TFrameTickets::TFrameTickets(QWidget* Parent)
    : TWorkFrame(Parent)
{
    setObjectName(QStringLiteral("FrameTickets"));
    setAcceptDrops(true);
    // The header band runs from edge to edge; the rest of the page keeps the usual margins.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* body = new QWidget(this);
    outer->addWidget(body, 1);
    auto* layout = new QVBoxLayout(body);

    // Each action is owned by the frame. Its triggered signal calls the given member handler
    // through the pointer to member.
    auto newAction = [this](const char* Name, const char* Caption, void (TFrameTickets::*Handler)()) {
        auto* action = new QAction(QString::fromUtf8(Caption), this);
        action->setObjectName(QString::fromLatin1(Name));
        connect(action, &QAction::triggered, this, [this, Handler] { (this->*Handler)(); });
        return action;
    };
    ActionOpen = newAction("ActionOpen", "Відкрити", &TFrameTickets::ActionOpenExecute);
    ActionSave = newAction("ActionSave", "Завершити", &TFrameTickets::ActionSaveExecute);
    ActionReceive = newAction("ActionReceive", "Прийняти квитанції", &TFrameTickets::ActionReceiveExecute);
    ActionFileAdd = newAction("ActionFileAdd", "Додати файл...", &TFrameTickets::ActionFileAddExecute);
    ActionFileDel = newAction("ActionFileDel", "Видалити файл", &TFrameTickets::ActionFileDelExecute);
    ActionFileDel->setEnabled(false);
    ActionCloseForm = newAction("ActionCloseForm", "Скасувати", &TFrameTickets::ActionCloseFormExecute);
    ActionSaveUncryptedTicket =
        newAction("ActionSaveUncryptedTicket", "Зберегти файл...", &TFrameTickets::ActionSaveUncryptedTicketExecute);
    ActionOpenAsText = newAction("ActionOpenAsText", "Відкрити як текст", &TFrameTickets::ActionOpenAsTextExecute);

    // The band is inserted at index 0, so it sits above the body even though the body was added
    // first.
    outer->insertWidget(0,
                        NewHeaderBand(this,
                                      QStringLiteral("Прийом та відкриття квитанцій"),
                                      QStringLiteral("Вкажіть файли з квитанціями, які необхідно відкрити"),
                                      LabelHeader1,
                                      LabelHeader2));

    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ToolBar->addAction(ActionFileAdd);
    ToolBar->addAction(ActionFileDel);
    layout->addWidget(ToolBar);

    ListView = new QTreeWidget(this);
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->setRootIsDecorated(false);
    ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->setAllColumnsShowFocus(true);
    ListView->setHeaderLabels({QStringLiteral("Файл"), QStringLiteral("Установа"), QStringLiteral("Стан")});
    ListView->setColumnWidth(0, 310);
    // As wide as its heading and its longest text in the font the list is drawn with.
    ListView->setColumnWidth(1, qMax(100, AgencyColumnWidth(ListView, 1)));
    ListView->header()->setStretchLastSection(true);
    // The menu is shown only while the list's "popup" property is true; ShowEditTools sets that
    // property.
    ListView->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(ListView, 1);
    connect(ListView, &QTreeWidget::itemSelectionChanged, this, [this] { ListViewSelectItem(); });
    connect(ListView, &QTreeWidget::itemDoubleClicked, this, [this] { ListViewDblClick(); });

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    PopupMenu->addAction(ActionFileDel);
    PopupMenu->addAction(ActionFileAdd);
    PopupMenu->addAction(ActionSaveUncryptedTicket);
    PopupMenu->addAction(ActionOpenAsText);
    connect(ListView, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
        if (ListView->property("popup").toBool()) {
            PopupMenu->popup(ListView->viewport()->mapToGlobal(At));
        }
    });

    auto* bottom = new QHBoxLayout();
    ButtonHelp = new QPushButton(QStringLiteral("?"), this);
    ButtonHelp->setObjectName(QStringLiteral("ButtonHelp"));
    ButtonHelp->setToolTip(QStringLiteral("Допомога"));
    // The help context is read through the lambda at the moment help is asked for, so it reflects
    // the current FHelpContext.
    SetHelpContext(this, [this] { return HelpContext(); });
    connect(ButtonHelp, &QPushButton::clicked, this, [this] { ShowHelpOf(this); });
    LabelTicketsCount = newLabel(this, "LabelTicketsCount", QString());
    LabelTicketsCount->hide();
    ToolButtonReceive = new QToolButton(this);
    ToolButtonReceive->setObjectName(QStringLiteral("ToolButtonReceive"));
    ToolButtonReceive->setDefaultAction(ActionReceive);
    ButtonOK = new QPushButton(this);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonCancel = new QPushButton(ActionCloseForm->text(), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    // Cancel goes through the same Execute path as the action itself. The next connection keeps
    // the button's enabled state equal to the action's.
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { TqaxMainForm::Execute(ActionCloseForm); });
    connect(
        ActionCloseForm, &QAction::changed, this, [this] { ButtonCancel->setEnabled(ActionCloseForm->isEnabled()); });
    bottom->addWidget(ButtonHelp);
    bottom->addWidget(LabelTicketsCount);
    bottom->addStretch(1);
    bottom->addWidget(ToolButtonReceive);
    bottom->addWidget(ButtonOK);
    bottom->addWidget(ButtonCancel);
    layout->addLayout(bottom);
    // The OK button starts out as ActionOpen.
    BindButtonOK(ActionOpen);

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    // Single shot: TimerTimer runs once from the event loop after SetProfileId has returned, not
    // inside it.
    Timer->setInterval(50);
    Timer->setSingleShot(true);
    connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
}

TFrameTickets::~TFrameTickets()
{
    try {
        if (!FLastChosenFile.isEmpty()) {
            Core::Configuration()->SetSetting(kReportsCatalog, QFileInfo(FLastChosenFile).absolutePath());
        }
    } catch (...) {
        // The folder is a convenience; losing it must not stop the page from closing.
    }
    // FMailReceive's callbacks capture this, so it is released here, while the frame still exists.
    FDocuments.clear();
    FSplash.reset();
    FMailReceive.reset();
}

void TFrameTickets::BindButtonOK(QAction* Action)
{
    // Both the old changed connection and every clicked connection are dropped, so after a rebind
    // the button never triggers two actions. The clicked connection uses the action as its
    // context, so it goes away with the action.
    disconnect(FButtonOKBinding);
    QObject::disconnect(ButtonOK, &QPushButton::clicked, nullptr, nullptr);
    ButtonOK->setText(Action->text());
    ButtonOK->setEnabled(Action->isEnabled());
    connect(ButtonOK, &QPushButton::clicked, Action, [Action] { TqaxMainForm::Execute(Action); });
    FButtonOKBinding =
        connect(Action, &QAction::changed, ButtonOK, [this, Action] { ButtonOK->setEnabled(Action->isEnabled()); });
    // Records which action the button currently stands for.
    ButtonOK->setProperty("action", Action->objectName());
}

void TFrameTickets::SetProfileId(int32_t Id)
{
    TWorkFrame::SetProfileId(Id);
    // The base class already has the Id when a missing profile throws.
    if (!LoadProfile(Id, FProfile)) {
        throw Error(QStringLiteral("Профіль з ідентифікатором \"%1\" не знайдено.").arg(Id));
    }
    log(QStringLiteral("----відкриття квитанцій. профіль: ") + ProfileToText(FProfile));
    // The receive button is shown only for profiles whose after-sign action sends by mail.
    ToolButtonReceive->setVisible(FProfile.SignAfterAction == asSendWiaEmail);
    FOpenFolder = Core::Configuration()->GetSetting(kReportsCatalog);
    // One "*code*;" entry per profile: codes 111 and 222 give "*111*;*222*;". OnMailMessage keeps
    // only the attachments that match some profile's code, not only this profile's code.
    // StoreReceipt then files each of them under its own code's folder.
    FExistingProfilesCodeMask.clear();
    TProfiles profiles;
    LoadProfiles(profiles);
    for (const TProfile& profile : profiles) {
        FExistingProfilesCodeMask += QStringLiteral("*%1*;").arg(profile.Code);
    }
    ReloadTickets();
    Timer->start();
}

void TFrameTickets::TimerTimer()
{
    Timer->stop();
    // The receive is offered on its own only when the profile sends by mail and no receipt is
    // listed yet.
    if (FProfile.SignAfterAction == asSendWiaEmail && FDocuments.isEmpty()
        && AskYesNo(QStringLiteral("Прийняти квитанції?"), this, kOperatorCaption) == 6) {
        TqaxMainForm::Execute(ActionReceive);
    }
}

bool TFrameTickets::ReloadTickets()
{
    // Showing the edit tools also brings the delete and save actions in line with the current
    // selection.
    ShowEditTools(true);
    FDocuments.clear();
    try {
        QStringList removed;
        const QStringList files = ListStoredFiles(TicketsFolder(FProfile.Code), &removed);
        // The names ListStoredFiles reports as removed are logged as deleted files.
        for (const QString& file : removed) {
            log(QStringLiteral("файл видалено: ") + file);
        }
        // Only what can be a receipt is shown; anything else in the folder is not the page's.
        for (const QString& file : files) {
            if (Core::NewDocumentName(bareName(file))->IsKnown()) {
                FDocuments.append(Core::NewDocument(file));
            }
        }
        RefreshList();
    } catch (const std::exception&) {
        // A file that vanished or cannot be read ends the loading; the list keeps what it showed.
    }
    // ActionOpen depends on FDocuments, not on the rows. The method returns true on every path,
    // including the caught exception.
    ActionOpen->setEnabled(!FDocuments.isEmpty());
    FHelpContext = FDocuments.isEmpty() ? kHelpEmpty : kHelpFilled;
    log(QStringLiteral("квитанцій всього: %1").arg(FDocuments.size()));
    return true;
}

void TFrameTickets::RefreshList()
{
    // Each row stores its index into FDocuments under UserRole, and rows are added in FDocuments
    // order. SelectedDocument, UpdateListItem and deletion all find their document through that
    // index.
    ListView->clear();
    for (int i = 0; i < FDocuments.size(); ++i) {
        auto* item = new QTreeWidgetItem(ListView);
        item->setData(0, Qt::UserRole, i);
        UpdateListItem(FDocuments[i], item);
    }
    LabelTicketsCount->setVisible(!FDocuments.isEmpty());
    LabelTicketsCount->setText(QStringLiteral("Всього квитанцій: %1").arg(FDocuments.size()));
}

void TFrameTickets::UpdateListItem(const IDocumentPtr& Doc, QTreeWidgetItem* Item)
{
    // Without an item, the row is found by the document's index. A document not in FDocuments
    // gives -1, no row matches it, and nothing changes.
    if (Item == nullptr) {
        const int index = FDocuments.indexOf(Doc);
        for (int i = 0; i < ListView->topLevelItemCount() && Item == nullptr; ++i) {
            if (ListView->topLevelItem(i)->data(0, Qt::UserRole).toInt() == index) {
                Item = ListView->topLevelItem(i);
            }
        }
        if (Item == nullptr) {
            return;
        }
    }
    Item->setText(0, bareName(Doc->GetName()->GetOriginalFileName()));
    Item->setText(1, AgencyListText(Doc->GetName()->GetAgency()));
    Item->setText(2, GetStateText(Doc));
}

QString TFrameTickets::GetStateText(const IDocumentPtr& Doc) const
{
    return stateText(Doc->GetStatus(), Doc->GetError());
}

void TFrameTickets::BlockInterface(const QString& Text)
{
    // An empty text only disables the actions, with no splash message.
    if (!Text.isEmpty()) {
        GetSplash()->ShowMessage(Text);
    }
    FInterfaceBlocked = true;
    // While blocked, dragEnterEvent and DropFiles refuse drops as well, since both check
    // FInterfaceBlocked.
    for (QAction* action : {ActionOpen,
                            ActionSave,
                            ActionReceive,
                            ActionFileAdd,
                            ActionFileDel,
                            ActionCloseForm,
                            ActionSaveUncryptedTicket}) {
        action->setEnabled(false);
    }
}

void TFrameTickets::UnblockInterface()
{
    if (FSplash && FSplash->GetVisible()) {
        FSplash->Hide();
    }
    // Each action is recomputed from the current state rather than restored to what it was before
    // blocking. ActionOpen follows the row count, and the edit actions need both the toolbar and a
    // selection.
    const bool tools = !ToolBar->isHidden();
    const bool selected = !SelectedRows().isEmpty();
    ActionOpen->setEnabled(ListView->topLevelItemCount() > 0);
    ActionSave->setEnabled(true);
    ActionCloseForm->setEnabled(true);
    ActionReceive->setEnabled(tools);
    ActionFileAdd->setEnabled(tools);
    ActionFileDel->setEnabled(tools && selected);
    ActionSaveUncryptedTicket->setEnabled(tools && selected);
    FInterfaceBlocked = false;
}

void TFrameTickets::ShowEditTools(bool Visible)
{
    ToolBar->setVisible(Visible);
    // The context menu lambda reads this property.
    ListView->setProperty("popup", Visible);
    ActionReceive->setEnabled(Visible);
    if (Visible) {
        ListViewSelectItem();
    }
}

void TFrameTickets::ListViewSelectItem()
{
    const bool selected = !SelectedRows().isEmpty();
    ActionFileDel->setEnabled(selected);
    ActionSaveUncryptedTicket->setEnabled(selected);
}

ISplashPtr TFrameTickets::GetSplash()
{
    // The splash is created once and then kept. Its cancel button sets the cancel flag and stops
    // any running transfer.
    if (!FSplash) {
        FSplash = Core::NewSplash(nullptr);
        FSplash->SetOnCancel([this] { OnSplashCancel(); });
    }
    return FSplash;
}

void TFrameTickets::OnSplashCancel()
{
    // Both WaitForMailbox and Finish read this flag, so a cancel during the wait and a cancel
    // during the transfer end alike.
    FReceiveCancelled = true;
    if (FMailReceive) {
        FMailReceive->Terminate();
    }
}

IMailReceivePtr TFrameTickets::GetMailReceive()
{
    // The account is read once per frame, so later changes to it are not seen while FMailReceive
    // exists.
    if (FMailReceive) {
        return FMailReceive;
    }
    TEmailAccount account;
    if (!GetProfileAccount(FProfile.Id, account)) {
        // A null result makes ActionReceiveExecute report that no account was found.
        return nullptr;
    }
    log(QStringLiteral("мейл-акаунт: pop=(%1:%2 %3, user=%4) smtp=(%5:%6 %7, user=%8)")
            .arg(account.POPHost, account.POPPort)
            .arg(static_cast<int>(account.POPSecure))
            .arg(account.POPUser, account.SMTPHost, account.SMTPPort)
            .arg(static_cast<int>(account.SMTPSecure))
            .arg(account.SMTPUser));
    FMailReceive = Core::NewMailReceive();
    FMailReceive->SetHost(account.POPHost);
    FMailReceive->SetPort(account.POPPort);
    FMailReceive->SetSecure(account.POPSecure);
    FMailReceive->SetUserLogin(account.POPUser);
    FMailReceive->SetPassword(account.POPPassword);
    // OnMailMessage decides Delete. The letter is recorded by the uid, size and digest of the
    // message FMailReceive is on at that moment. This relies on FReceivedLetters having been
    // created before ReceiveMail is called.
    FMailReceive->SetOnMessage([this](const IMailMessagePtr& Message, bool& Delete) {
        OnMailMessage(Message, Delete);
        // Its receipts are on disk: should its deletion not reach the server, the letter is known next time
        // even after they were filed out of the folder.
        if (Delete) {
            RecordReceivedLetters([this] {
                FReceivedLetters->Add(
                    FMailReceive->GetMessageUid(), FMailReceive->GetMessageSize(), FMailReceive->GetMessageDigest());
            });
        }
    });
    FMailReceive->SetOnKnownMessage([this](const TLetterOnServer& Letter) {
        // The overlong check comes first, so a letter known as overlong is counted again and left
        // on the server, instead of being reported as received.
        if (FReceivedLetters->ContainsOverlong(Letter)) {
            ++FLettersOverlong;
            log(QStringLiteral("лист залишено на сервері, як і раніше: не вдалося прочитати повністю: ") + Letter.Uid);
            return TKnownMessage::Overlong;
        }
        if (!FReceivedLetters->Contains(Letter)) {
            return TKnownMessage::New;
        }
        log(QStringLiteral("лист вже прийнято раніше, видалено на сервері: ") + Letter.Uid);
        return TKnownMessage::Received;
    });
    // Such a letter cannot be read whole: it is left as it is, and passed over at later receives.
    FMailReceive->SetOnOverlongMessage([this](const QString& Uid, int64_t Size, const QByteArray& Digest) {
        // Counted for the warning in Finish, and recorded so that later receives pass it over.
        ++FLettersOverlong;
        log(QStringLiteral("лист залишено на сервері, квитанції не збережено: не вдалося прочитати повністю: ") + Uid);
        RecordReceivedLetters([&] { FReceivedLetters->AddOverlong(Uid, Size, Digest); });
    });
    return FMailReceive;
}

// Only Error is caught and logged; any other exception still propagates to the caller.
void TFrameTickets::RecordReceivedLetters(const std::function<void()>& Change)
{
    // The record only spares storing a letter twice; failing to keep it loses nothing.
    try {
        Change();
    } catch (const Error& error) {
        log(QStringLiteral("помилка запису переліку прийнятих листів: ") + error.message());
    }
}

// Retries TryLock until it succeeds. Between tries, a nested event loop runs for kMailboxPollMs,
// so the splash's cancel can set FReceiveCancelled. The result is true only when the lock is held
// and nothing was cancelled. A cancel during the last pause still yields false, even when the next
// TryLock succeeded.
bool TFrameTickets::WaitForMailbox(TMailboxLock& Lock)
{
    bool told = false;
    while (!Lock.TryLock()) {
        // A lock that failed is held by nobody: there is nothing to wait for.
        if (FReceiveCancelled || !Lock.IsValid()) {
            return false;
        }
        if (!told) {
            log(QStringLiteral("з цієї поштової скриньки квитанції приймає інша копія програми, очікування"));
            told = true;
        }
        // The busy panel stays usable meanwhile: its cancel button ends the wait.
        QEventLoop pause;
        QTimer::singleShot(kMailboxPollMs, &pause, &QEventLoop::quit);
        pause.exec();
    }
    return !FReceiveCancelled;
}

void TFrameTickets::ActionReceiveExecute()
{
    const IMailReceivePtr receive = GetMailReceive();
    if (!receive) {
        ShowErrorMessage(
            QStringLiteral("Не знайдено основного облікового запису електронної пошти. Перевірте установки профілю."));
        return;
    }
    // Another instance of the program receiving from the same mailbox would store the same letters again: one
    // receive per mailbox at a time, the others wait. Without the lock nothing is received.
    TMailboxLock lock(receive->GetHost(), receive->GetPort(), receive->GetUserLogin());
    // Kept so that a lock error is logged here once, and after the wait only when it has changed.
    const QString lockError = lock.Error();
    if (!lockError.isEmpty()) {
        log(QStringLiteral("помилка блокування поштової скриньки: ") + lockError);
    }
    // An unusable lock is reported before the interface is blocked, so nothing needs undoing.
    if (!lock.IsValid()) {
        ShowMailboxLockFailure(lock.Folder());
        return;
    }
    BlockInterface(QStringLiteral("Прийом квитанцій. Зачекайте..."));
    // The counters are per receive, and Finish reports them.
    FReceiveCancelled = false;
    FLettersKept = 0;
    FLettersOverlong = 0;
    // Until the server is asked, the client's error is an earlier receive's.
    bool asked = false;

    // Its destructor runs on every exit after this point, whether an early return or an exception:
    // it hides cancel, unblocks the page and shows the warnings and the error. The asked and lock
    // references stay valid because both were declared before it.
    struct Finish
    {
        TFrameTickets* Self;
        IMailReceivePtr Receive;
        const bool& Asked;
        const TMailboxLock& Lock;

        ~Finish()
        {
            Self->GetSplash()->SetCancelVisible(false);
            Self->UnblockInterface();
            // The lock can become unusable during the wait, and WaitForMailbox then returns false;
            // this is where that case is reported.
            if (!Lock.IsValid()) {
                ShowMailboxLockFailure(Lock.Folder());
            }
            if (Self->FLettersKept > 0) {
                ShowWarningMessage(QStringLiteral("Залишено на сервері листів, у яких понад %1 частин: %2.\r\n\r\n"
                                                  "Квитанції з цих листів не збережено.")
                                       .arg(TMailMessage::MaxParts)
                                       .arg(Self->FLettersKept));
            }
            if (Self->FLettersOverlong > 0) {
                ShowWarningMessage(
                    QStringLiteral("Залишено на сервері листів, яких не вдалося прочитати повністю: %1.\r\n\r\n"
                                   "Квитанції з цих листів не збережено.")
                        .arg(Self->FLettersOverlong));
            }
            // A transfer the user cancelled ends as quietly as a cancelled wait: its failure is the cancel itself.
            if (Asked && !Self->FReceiveCancelled && !Receive->GetTerminatedByUser() && Receive->GetErrorCode() != 0) {
                QString reason = Receive->GetErrorText();
                if (reason.trimmed().isEmpty()) {
                    reason = QStringLiteral("код помилки %1.").arg(Receive->GetErrorCode());
                }
                ShowErrorMessage(QStringLiteral("Помилка при отриманні пошти: \r\n\r\n%1").arg(reason));
            }
        }
    } finish{this, receive, asked, lock};

    // Cancel is offered only for the wait and the transfer; Finish hides it again.
    GetSplash()->SetCancelVisible(true);
    // The record of received letters and the receipts folders are read under the lock, so a receive that waited
    // sees what the one before it stored.
    const bool locked = WaitForMailbox(lock);
    // What failed only while the lock was taken.
    if (lock.Error() != lockError) {
        log(QStringLiteral("помилка блокування поштової скриньки: ") + lock.Error());
    }
    if (!locked) {
        // When the lock is still valid, the only way to get here is a cancel. An invalid lock is
        // reported by Finish.
        if (lock.IsValid()) {
            log(QStringLiteral("отримання пошти перервано користувачем"));
        }
        return;
    }
    // Created anew for each receive and keyed by host, port and login, only after the lock is
    // held.
    FReceivedLetters =
        std::make_unique<TReceivedLetters>(receive->GetHost(), receive->GetPort(), receive->GetUserLogin());

    // Every folder is read once for the whole receive, and the list once after it (before the page is
    // unblocked).
    const TStoringRun run(*this, true);
    const IConfigurationPtr configuration = Core::Configuration();
    // Three configuration values A, B and C give "*A*;*B*;*C*".
    const QString masks = QStringLiteral("*%1*;*%2*;*%3*")
                              .arg(configuration->GetParam(QStringLiteral("email_quvra"), QString()),
                                   configuration->GetParam(QStringLiteral("email_dpi"), QString()),
                                   configuration->GetParam(QStringLiteral("email_dks"), QString()));
    // Set just before the server is asked, so Finish reports the client's error only from this
    // receive.
    asked = true;
    const bool ok = receive->ReceiveMail(masks);
    // Letters whose deletion the server confirmed, or that it no longer lists, cannot come again: their ids
    // are free for new letters.
    QStringList onServer;
    const bool listed = receive->GetServerUids(onServer);
    const QStringList deleted = receive->GetDeletedUids();
    // When the server's list could not be read, Forget gets a null pointer instead of the list.
    RecordReceivedLetters([&] { FReceivedLetters->Forget(deleted, listed ? &onServer : nullptr); });
    // At log level 2, the whole POP session is written to its own log, named after the current
    // date and time.
    if (LogLevel.load() == 2) {
        Log(receive->GetSessionLog(),
            QStringLiteral("pop3_session_")
                + QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd hh_mm_ss")));
    }
    if (receive->GetErrorCode() != 0) {
        log(QStringLiteral("помилка POP-компоненту: ") + receive->GetSessionLog());
    }
    if (receive->GetTerminatedByUser()) {
        log(QStringLiteral("отримання пошти перервано користувачем"));
    } else if (!ok && receive->GetErrorCode() == 0) {
        log(QStringLiteral("повідомлення на сервері відсутні"));
    }
}

void TFrameTickets::OnMailMessage(const IMailMessagePtr& Message, bool& Delete)
{
    // Any return before the last line therefore keeps the letter on the server.
    Delete = false;
    // Called on its own (not from a receive), the message is a run of its own.
    const TStoringRun run(*this, true);
    // Parts the message could not take apart may hold receipts: deleting the letter would lose them, and
    // storing the rest would store it again at every receive. The letter stays as it is.
    if (const int skipped = Message->GetSkippedParts(); skipped > 0) {
        ++FLettersKept;
        log(QStringLiteral("лист залишено на сервері, квитанції не збережено: частин понад %1 у листі: %2")
                .arg(TMailMessage::MaxParts)
                .arg(skipped));
        return;
    }
    const auto attachments = Message->GetAttachments();
    // A letter without an attachment list counts 0. Because Delete needs count > 0, such a letter
    // stays on the server.
    const int count = attachments ? attachments->Count() : 0;
    int stored = 0;
    for (int i = 0; i < count; ++i) {
        const IMailAttachmentPtr attachment = attachments->GetItem(i);
        const QString name = attachment->GetFileName();
        // A skipped attachment is not counted in stored, so its letter stays on the server.
        if (!MatchesMaskList(name, FExistingProfilesCodeMask)) {
            log(QStringLiteral("квитанцію не збережено %1, для неї відсутній профіль підприємства: %2")
                    .arg(name, FExistingProfilesCodeMask));
            continue;
        }
        const IStreamPtr stream = Core::NewStream();
        attachment->SaveToIStream(stream);
        // A letter whose deletion did not reach the server (a session cut short before its end) comes again:
        // receipts already in the folder are not stored twice, and the letter goes as a stored one would.
        switch (StoreReceipt(name, stream, true)) {
        case TStored::Written:
            log(QStringLiteral("квитанцію успішно отримано і видалено на сервері: ") + name);
            ++stored;
            break;
        case TStored::Present:
            log(QStringLiteral("квитанцію вже збережено раніше, видалено на сервері: ") + name);
            ++stored;
            break;
        case TStored::No:
            log(QStringLiteral("квитанцію не збережено, ім'я не відповідає стандарту: ") + name);
            break;
        }
    }
    // A message keeps its place on the server until every attachment of it is stored.
    Delete = count > 0 && stored == count;
}

// A trimmed KVTNUM that is an integer of at least 1 inserts "-(n-1)" before the last dot. "A.KVT"
// with "2" gives "A-1.KVT", "1" gives "A-0.KVT", and "A" with "3" gives "A-2". A non-number or a
// value below 1 leaves the name unchanged.
QString TFrameTickets::TicketFileName(const QString& FileName, const QString& KVTNUM)
{
    bool number = false;
    const int n = KVTNUM.trimmed().toInt(&number);
    if (!number || n < 1) {
        return FileName;
    }
    const qsizetype dot = FileName.lastIndexOf(QLatin1Char('.'));
    const qsizetype at = dot < 0 ? FileName.size() : dot;
    return FileName.left(at) + QLatin1Char('-') + QString::number(n - 1) + FileName.mid(at);
}

void TFrameTickets::BeginStoring()
{
    // The cache is cleared at both ends, so a run never works from folder contents read by an
    // earlier run; other instances may have changed those files meanwhile.
    FStoreFolders.clear();
    FStoring = true;
}

void TFrameTickets::EndStoring()
{
    FStoreFolders.clear();
    FStoring = false;
}

// Reads each folder once per run and keeps it in FStoreFolders by path. Every later store in the
// same run uses that entry, and only the first read logs the files it removed.
TStoredFolder& TFrameTickets::StoreFolder(const QString& Folder)
{
    auto found = FStoreFolders.find(Folder);
    if (found == FStoreFolders.end()) {
        QStringList removed;
        found = FStoreFolders.emplace(Folder, TStoredFolder(Folder, &removed)).first;
        for (const QString& file : removed) {
            log(QStringLiteral("файл видалено: ") + file);
        }
    }
    return found->second;
}

// Only the outermost run, when nothing else is storing, begins and ends storing. A nested run does
// nothing, so a message stored during a receive shares the receive's folder cache, and the list
// reloads once when the receive's run ends.
TFrameTickets::TStoringRun::TStoringRun(TFrameTickets& Frame, bool Reload)
    : FFrame(Frame)
    , FOwn(!Frame.FStoring)
    , FReload(Reload)
{
    if (FOwn) {
        FFrame.BeginStoring();
    }
}

TFrameTickets::TStoringRun::~TStoringRun()
{
    if (FOwn) {
        FFrame.EndStoring();
        if (FReload) {
            FFrame.ReloadTickets();
        }
    }
}

// Returns false when the name is not accepted. Its own run never reloads; the list is reloaded
// after that run has ended, and only when this was the outermost run. Otherwise the enclosing
// run's reload covers it.
bool TFrameTickets::StoreTicket(const QString& FileName, const IStreamPtr& Stream)
{
    bool reload = false;
    TStored stored = TStored::No;
    {
        const TStoringRun run(*this, false);
        stored = StoreReceipt(FileName, Stream, false);
        reload = run.Own();
    }
    if (stored == TStored::No) {
        return false;
    }
    if (reload) {
        ReloadTickets();
    }
    return true;
}

TFrameTickets::TStored TFrameTickets::StoreReceipt(const QString& FileName, const IStreamPtr& Stream, bool SkipPresent)
{
    const QString bare = bareName(FileName);
    const IDocumentNamePtr name = Core::NewDocumentName(bare);
    // The name must be known, and its code must be letters and digits, because that code names the
    // folder.
    if (!name->IsKnown() || !plainCode(name->GetEDRPOUCode())) {
        return TStored::No;
    }
    IStreamPtr content = Stream;
    // Without a stream, FileName must be an existing file; otherwise Error is thrown and nothing
    // is stored.
    if (!content) {
        if (!QFileInfo(FileName).isFile()) {
            throw Error(QStringLiteral("Не можу знайти файл: %1").arg(FileName));
        }
        content = Core::NewStream(FileName);
    }
    QString target = bare;
    // Only a transportable outer header gets the KVTNUM suffix; any other content keeps its bare
    // name.
    if (OuterHeaderKind(name->GetAgency(), content) == SIGNATURE_TRASPORTABLE) {
        target =
            TicketFileName(bare, TransportValue(TransportValues(name->GetAgency(), content), QStringLiteral("KVTNUM")));
    }
    // The folder comes from the receipt's own code, not the profile's. This lets mail receipts of
    // other profiles go to their own folders.
    TStoredFolder& folder = StoreFolder(TicketsFolder(name->GetEDRPOUCode()));
    const QByteArray bytes = ReadWholeStream(content);
    // When FindSame returns a name, nothing is written and the result is Present.
    if (SkipPresent) {
        if (const QString same = folder.FindSame(target, bytes); !same.isEmpty()) {
            return TStored::Present;
        }
    }
    // Another instance of the program may store into the folder too: the file is created, never put in place of
    // one that came meanwhile, and that name is then taken.
    target = folder.UniqueName(target);
    // Each failed creation takes the next name from UniqueName.
    while (!CreatePrivateFile(folder.Folder() + target, bytes)) {
        target = folder.UniqueName(target);
    }
    // Registers the new file with the cached folder, so later UniqueName and FindSame calls in
    // this run see it.
    folder.Added(target, bytes);
    log(QStringLiteral("файл додано: ") + folder.Folder() + target);
    return TStored::Written;
}

// Takes one path per line and checks them in order: known name, code equal to the profile's
// (ignoring case), non-empty, existing, transportable, stored. Rejected files are gathered with a
// reason and shown in one warning. A missing file throws: the files before it stay stored, the run
// still reloads the list, and no warning is shown. Returns true on every path that returns.
bool TFrameTickets::AddTicketFiles(const QString& Text)
{
    // The list is read again once, when the run ends.
    const TStoringRun run(*this, true);
    QStringList ignored;
    for (const QString& line : Text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString file = line.trimmed();
        if (file.isEmpty()) {
            continue;
        }
        const QString bare = bareName(file);
        const IDocumentNamePtr name = Core::NewDocumentName(bare);
        if (!name->IsKnown()) {
            ignored << bare + QStringLiteral(" (назва не відповідає стандарту)");
            log(QStringLiteral("некоректне ім'я файлу при додаванні: ") + file);
            continue;
        }
        if (name->GetEDRPOUCode().compare(FProfile.Code, Qt::CaseInsensitive) != 0) {
            ignored << bare + QStringLiteral(" (некоректний код ЄДРПО)");
            log(QStringLiteral("код ЄДРПО в імені файлу (%1) не відповідає коду профілю (%2)")
                    .arg(name->GetEDRPOUCode(), FProfile.Code));
            continue;
        }
        // A missing file passes this test and is caught by the next one.
        if (QFileInfo(file).isFile() && QFileInfo(file).size() == 0) {
            ignored << bare + QStringLiteral(" (файл порожній)");
            log(QStringLiteral("файл порожній: ") + file);
            continue;
        }
        if (!QFileInfo(file).isFile()) {
            throw Error(QStringLiteral("Не можу знайти файл: %1").arg(file));
        }
        const IStreamPtr content = Core::NewStream(file);
        if (TTransportContainerQAX::GetSignature(content) != SIGNATURE_TRASPORTABLE) {
            ignored << bare + QStringLiteral(" (файл не захищено)");
            log(QStringLiteral("файл не захищений (відсутня сигнатура TRANSPORTABLE): ") + file);
            continue;
        }
        // StoreReceipt can still refuse a code that is not letters and digits only; that case is
        // reported with the same reason as an unknown name.
        if (StoreReceipt(file, content, false) == TStored::No) {
            ignored << bare + QStringLiteral(" (назва не відповідає стандарту)");
            log(QStringLiteral("некоректне ім'я файлу при додаванні: ") + file);
        }
    }
    if (!ignored.isEmpty()) {
        ShowWarningMessage(
            QStringLiteral("Ці файли були проігноровані:\r\n\r\n%1").arg(ignored.join(QStringLiteral("\r\n"))));
    }
    return true;
}

void TFrameTickets::ActionFileAddExecute()
{
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("OpenDialog"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters({QStringLiteral("Файли квитанцій (*.RPL, *.KVT, *.XML) (*.RPL *.KVT *.KV2 *.XML *.rpl *.kvt "
                                          "*.kv2 *.xml)"),
                           QStringLiteral("Всі файли (*)")});
    // Starts in FOpenFolder, which comes from the saved setting or from the last choice.
    platform::prepareFileDialog(dialog, FOpenFolder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    // Only the first selected file is remembered. Its folder becomes the next starting folder, and
    // the destructor saves it.
    FLastChosenFile = dialog.selectedFiles().first();
    FOpenFolder = QFileInfo(FLastChosenFile).absolutePath();
    // Joined by newlines so that chosen files take the same path as dropped ones.
    AddTicketFiles(dialog.selectedFiles().join(QLatin1Char('\n')));
}

void TFrameTickets::DropFiles(const QStringList& Names)
{
    // A drop while an operation runs would change the list under it: it is refused.
    if (FInterfaceBlocked || Names.isEmpty()) {
        return;
    }
    AddTicketFiles(Names.join(QLatin1Char('\n')));
}

void TFrameTickets::dragEnterEvent(QDragEnterEvent* Event)
{
    // Accepted only while the page is not blocked and the data carries URLs.
    if (!FInterfaceBlocked && Event->mimeData()->hasUrls()) {
        Event->acceptProposedAction();
    }
}

void TFrameTickets::dropEvent(QDropEvent* Event)
{
    QStringList names;
    for (const QUrl& url : Event->mimeData()->urls()) {
        // Only local files are kept; an empty result makes DropFiles return without doing
        // anything.
        if (url.isLocalFile()) {
            names << url.toLocalFile();
        }
    }
    Event->acceptProposedAction();
    DropFiles(names);
}

// Rows come in list order, not in the order they were selected.
QList<QTreeWidgetItem*> TFrameTickets::SelectedRows() const
{
    QList<QTreeWidgetItem*> rows;
    for (int i = 0; i < ListView->topLevelItemCount(); ++i) {
        if (ListView->topLevelItem(i)->isSelected()) {
            rows << ListView->topLevelItem(i);
        }
    }
    return rows;
}

IDocumentPtr TFrameTickets::SelectedDocument() const
{
    // The current item is preferred when it is selected; otherwise the first selected row is used.
    // For an index out of range, FDocuments.value gives a null document.
    QTreeWidgetItem* item = ListView->currentItem();
    if (item == nullptr || !item->isSelected()) {
        const QList<QTreeWidgetItem*> rows = SelectedRows();
        item = rows.isEmpty() ? nullptr : rows.first();
    }
    if (item == nullptr) {
        return nullptr;
    }
    return FDocuments.value(item->data(0, Qt::UserRole).toInt());
}

void TFrameTickets::ActionFileDelExecute()
{
    const QList<QTreeWidgetItem*> rows = SelectedRows();
    if (rows.isEmpty()) {
        return;
    }
    if (AskYesNo(QStringLiteral("Якщо квитанції було прийнято електронною поштою, видалення призведе до їх "
                                "втрати.\r\n\r\nВи дійсно бажаєте видалити файли квитанцій?"),
                 this,
                 kOperatorCaption)
        != 6) {
        return;
    }
    // The Unblock guard below restores the interface even when a delete throws.
    BlockInterface(QStringLiteral("Видалення файлів. Зачекайте..."));
    {
        struct Unblock
        {
            TFrameTickets* Self;

            ~Unblock() { Self->UnblockInterface(); }
        } unblock{this};

        for (const QTreeWidgetItem* row : rows) {
            const IDocumentPtr doc = FDocuments.value(row->data(0, Qt::UserRole).toInt());
            if (!doc) {
                continue;
            }
            const QString path = doc->GetName()->GetOriginalFileName();
            // A file that is already gone is still logged as deleted.
            if (QFileInfo::exists(path)) {
                DeleteFileEx(path);
            }
            log(QStringLiteral("файл видалено: ") + path);
        }
    }
    // Runs after the guard has unblocked the page, and shows what is left on disk.
    ReloadTickets();
}

void TFrameTickets::ActionCloseFormExecute()
{
    // Without a main window, nothing happens.
    if (QWidget* main = MainWindow()) {
        main->close();
    }
}

} // namespace qax
