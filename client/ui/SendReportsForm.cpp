/*
 * A work frame for the reports of one profile. Files copied into data/reports/<code>/ are read
 * into FDocuments, with any protected header stripped, and listed one row each.
 * ActionProtectExecute reads one key per signing step and runs the steps over the documents:
 * signing, encryption (step 5) and the transport header (step 6). It then saves the reports to
 * per-agency output folders, and a timer asks whether to send them by SMTP or keep them saved.
 * BlockInterface and UnblockInterface keep a nesting count; the scope guard TUnblockOnExit pairs
 * them. The shared OK button triggers whichever action BindButtonOK last chose.
 */
#include "client/ui/SendReportsForm.h"

#include "client/core/Core.h"
#include "client/core/Dialogs.h"
#include "client/core/Error.h"
#include "client/core/Folders.h"
#include "client/core/PrivateFiles.h"
#include "client/core/TransportContainerDKS.h"
#include "client/core/TransportContainerDPI.h"
#include "client/core/TransportContainerQAX.h"
#include "client/core/WaitHook.h"
#include "client/core/data/Debug.h"
#include "client/core/data/EmailAccount.h"
#include "client/core/data/StoredFiles.h"
#include "client/core/data/Utils.h"
#include "client/ui/ClientApplication.h"
#include "client/ui/HeaderBand.h"
#include "client/ui/MailAccountEditForm.h"
#include "client/ui/ViewTicketForm.h"

#include "platform/qt/FileDialogs.h"

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace qax {

namespace {

// Log category under which every line of this frame is written.
const QString kCategory = QStringLiteral("send_reports");

void log(const QString& Line)
{
    Log(Line, kCategory);
}

QString bareName(const QString& Path)
{
    return QFileInfo(Path).fileName();
}

// Prefers the message of the client's own Error type and falls back to what(), read as UTF-8.
QString messageOf(const std::exception& E)
{
    if (const auto* error = dynamic_cast<const Error*>(&E)) {
        return error->message();
    }
    return QString::fromUtf8(E.what());
}

// A setting read as a Boolean: "true" or a number other than 0; anything else is the default.
bool settingFlag(const QString& Name, bool Default)
{
    // "true" and "false" are matched case-insensitively before an integer is tried, so "-1" gives
    // true, "0" false, and an empty or unparsable value gives Default.
    const QString text = Core::Configuration()->GetSetting(Name).trimmed();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        return false;
    }
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value != 0 : Default;
}

// The code names one folder below data/reports/; it must not lead anywhere else.
QString checkedCode(const QString& Code)
{
    // For example, "../x" is refused for its '/', and "." and ".." are refused because they would
    // name the reports folder itself or its parent.
    if (Code.isEmpty() || Code.contains(QLatin1Char('/')) || Code.contains(QChar(0)) || Code == QLatin1String(".")
        || Code == QLatin1String("..")) {
        throw Error(QStringLiteral("Код організації \"%1\" не може бути назвою каталогу").arg(Code));
    }
    return Code;
}

// Replaces the stream's content by Source's and rewinds it.
void replaceContent(const IStreamPtr& Stream, const IStreamPtr& Source)
{
    // The caller's stream object is kept and refilled, so the document that holds it sees the new
    // bytes; the rewind lets the next reader start at byte 0.
    Stream->LoadFromIStream(Source);
    Stream->SetPosition(0);
}

// The container operations of one family, reached by authority.
struct TFamily
{
    IStreamPtr (*SignHeaderAdd)(const IStreamPtr&);
    IStreamPtr (*CryptHeaderAdd)(const IStreamPtr&);
    IStreamPtr (*ProtectedHeaderAdd)(const IStreamPtr&, uint8_t);
    IStreamPtr (*ProtectedHeaderDel)(const IStreamPtr&, uint8_t&);
    TSignatureType (*GetSignature)(const IStreamPtr&);
    IStreamPtr (*TransportableHeaderAdd)(const IStreamPtr&,
                                         const QString&,
                                         const QString&,
                                         const QString&,
                                         const QString&,
                                         const QString&,
                                         const QString&);
};

// Builds the table from the static members of C; every container class used here must provide all
// six with these signatures.
template <class C> constexpr TFamily familyOf()
{
    return {&C::SignHeaderAdd,
            &C::CryptHeaderAdd,
            &C::ProtectedHeaderAdd,
            &C::ProtectedHeaderDel,
            &C::GetSignature,
            &C::TransportableHeaderAdd};
}

constexpr TFamily kQAX = familyOf<TTransportContainerQAX>();
constexpr TFamily kDPI = familyOf<TTransportContainerDPI>();
constexpr TFamily kDKS = familyOf<TTransportContainerDKS>();

// The family whose transport and protected headers an authority's reports carry.
const TFamily& transportFamily(TDocumentAgency Agency)
{
    // Quvra reports use the QAX headers, DKS reports the DKS headers, and every other agency,
    // daUnknown included, the DPI headers.
    switch (Agency) {
    case daQuvra:
        return kQAX;
    case daDKS:
        return kDKS;
    default:
        return kDPI;
    }
}

// The family of the signed-data and encrypted-data headers.
const TFamily& dataFamily(TDocumentAgency Agency)
{
    // Unlike transportFamily, Quvra reports get DPI's signed-data and encrypted-data headers here.
    return Agency == daDKS ? kDKS : kDPI;
}

// Caption of the key prompt, the profile field that gives the key's stored media, and whether the
// step wants a digital-stamp key.
struct TKeyRole
{
    const char* Caption;
    void (*Media)(const TProfile&, TKeyMedia&);
    bool StampStep;
};

// The key of a reading step; null for a step the sign type has not.
const TKeyRole* keyRole(TSignType Type, int Step)
{
    // Entrepreneur and director share the director media; only the stamp role has StampStep set.
    static const TKeyRole entrepreneur{"Зчитати ключ підприємця", &GetKeyDirMedia, false};
    static const TKeyRole accountant{"Зчитати ключ бухгалтера", &GetKeyBuhMedia, false};
    static const TKeyRole director{"Зчитати ключ директора", &GetKeyDirMedia, false};
    static const TKeyRole stamp{"Зчитати ключ цифрової печатки", &GetKeyStampMedia, true};
    // Steps per sign type: stSignOne has 2 (entrepreneur); stSignTwo has 2 (director) and 3
    // (stamp); stSignThree has 2 (accountant), 3 (director) and 4 (stamp).
    switch (Type) {
    case stSignOne:
        return Step == 2 ? &entrepreneur : nullptr;
    case stSignTwo:
        return Step == 2 ? &director : Step == 3 ? &stamp : nullptr;
    case stSignThree:
        return Step == 2 ? &accountant : Step == 3 ? &director : Step == 4 ? &stamp : nullptr;
    }
    return nullptr;
}

// Step numbers double as document statuses: a document that has passed step N carries the status
// whose value is N, and step N takes documents still at the status of N−1.
TDocumentStatus statusOfStep(int Step)
{
    return static_cast<TDocumentStatus>(Step);
}

// Calls UnblockInterface when the scope ends, including when an exception leaves it, so each
// BlockInterface paired with one is undone exactly once.
class TUnblockOnExit
{
public:
    explicit TUnblockOnExit(TFrameReports& Frame)
        : FFrame(Frame)
    {}

    TUnblockOnExit(const TUnblockOnExit&) = delete;
    TUnblockOnExit& operator=(const TUnblockOnExit&) = delete;

    ~TUnblockOnExit() { FFrame.UnblockInterface(); }

private:
    TFrameReports& FFrame;
};

} // namespace

TFrameReports::TFrameReports(QWidget* Owner)
    : TWorkFrame(Owner)
{
    setObjectName(QStringLiteral("FrameReports"));
    setAcceptDrops(true);

    // Every action runs its handler through NewAction, which also keeps the OK button in step when
    // the bound action changes.
    ActionProtect = NewAction("ActionProtect", "Підписати...", &TFrameReports::ActionProtectExecute);
    ActionSave = NewAction("ActionSave", "Завершити", &TFrameReports::ActionSaveExecute);
    ActionSend = NewAction("ActionSend", "Відправити", &TFrameReports::ActionSendExecute);
    ActionFileAdd = NewAction("ActionFileAdd", "Додати файли...", &TFrameReports::ActionFileAddExecute);
    ActionFileDel = NewAction("ActionFileDel", "Видалити файл", &TFrameReports::ActionFileDelExecute);
    // Starts disabled because nothing is selected yet; ListViewSelectItem enables it later.
    ActionFileDel->setEnabled(false);
    ActionCloseForm = NewAction("ActionCloseForm", "Скасувати", &TFrameReports::ActionCloseFormExecute);
    ActionSaveReport = NewAction("ActionSaveReport", "Зберегти файл...", &TFrameReports::ActionSaveReportExecute);
    ActionSaveAllReports =
        NewAction("ActionSaveAllReports", "Зберегти всі звіти до...", &TFrameReports::ActionSaveAllReportsExecute);
    ActionConfigMailAccount = NewAction(
        "ActionConfigMailAccount", "Налаштувати поштовий акаунт", &TFrameReports::ActionConfigMailAccountExecute);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    PanelHeader = NewHeaderBand(this,
                                QStringLiteral("Підписання та відправка звітів"),
                                QStringLiteral("Вкажіть файли зі звітами, які необхідно підписати"),
                                LabelHeader1,
                                LabelHeader2);
    layout->addWidget(PanelHeader);

    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->addAction(ActionFileAdd);
    ToolBar->addAction(ActionFileDel);
    layout->addWidget(ToolBar);

    ListView = new QTreeWidget(this);
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->setColumnCount(3);
    ListView->setHeaderLabels({QStringLiteral("Файл"), QStringLiteral("Установа"), QStringLiteral("Стан")});
    ListView->setRootIsDecorated(false);
    ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->setStyleSheet(QStringLiteral("QTreeWidget::item { border-bottom: 1px solid #d0d0d0; }"));
    ListView->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    ListView->header()->setStretchLastSection(false);
    // As wide as its heading and its longest text in the font the list is drawn with.
    ListView->setColumnWidth(1, qMax(100, AgencyColumnWidth(ListView, 1)));
    ListView->setColumnWidth(2, 200);
    ListView->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(ListView, 1);
    connect(ListView, &QTreeWidget::itemSelectionChanged, this, [this] { ListViewSelectItem(); });

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    // The menu items are separate actions that mirror the toolbar ones: triggering one runs the
    // bound action only when that action is enabled, and its enabled state follows the action's
    // changed signal.
    ItemAdd = PopupMenu->addAction(ActionFileAdd->text());
    ItemSave = PopupMenu->addAction(ActionSaveReport->text());
    ItemDel = PopupMenu->addAction(ActionFileDel->text());
    for (const auto& [item, action] : {std::pair{ItemAdd, ActionFileAdd},
                                       std::pair{ItemSave, ActionSaveReport},
                                       std::pair{ItemDel, ActionFileDel}}) {
        QAction* bound = action;
        QAction* menuItem = item;
        connect(menuItem, &QAction::triggered, bound, [bound] {
            if (bound->isEnabled()) {
                bound->trigger();
            }
        });
        connect(bound, &QAction::changed, menuItem, [bound, menuItem] { menuItem->setEnabled(bound->isEnabled()); });
        menuItem->setEnabled(bound->isEnabled());
    }
    connect(ListView, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
        PopupMenu->popup(ListView->viewport()->mapToGlobal(At));
    });

    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("PanelBottom"));
    auto* buttons = new QHBoxLayout(bottom);
    buttons->setContentsMargins(8, 8, 8, 8);
    ButtonHelp = new QPushButton(QStringLiteral("?"), bottom);
    ButtonHelp->setObjectName(QStringLiteral("ButtonHelp"));
    ButtonHelp->setToolTip(QStringLiteral("Допомога"));
    ButtonHelp->setFixedWidth(32);
    SetHelpContext(this, [this] { return FHelpContext; });
    connect(ButtonHelp, &QPushButton::clicked, this, [this] { ButtonHelpClick(); });
    buttons->addWidget(ButtonHelp);
    ButtonSaveAll = new QPushButton(ActionSaveAllReports->text(), bottom);
    ButtonSaveAll->setObjectName(QStringLiteral("ButtonSaveAll"));
    connect(ButtonSaveAll, &QPushButton::clicked, ActionSaveAllReports, &QAction::trigger);
    connect(ActionSaveAllReports, &QAction::changed, ButtonSaveAll, [this] {
        ButtonSaveAll->setEnabled(ActionSaveAllReports->isEnabled());
    });
    buttons->addWidget(ButtonSaveAll);
    LabelConfigMailAccount =
        new QLabel(QStringLiteral("<a href=\"#\" style=\"color: navy;\">Налаштувати поштовий акаунт</a>"), bottom);
    LabelConfigMailAccount->setObjectName(QStringLiteral("LabelConfigMailAccount"));
    LabelConfigMailAccount->setCursor(Qt::PointingHandCursor);
    LabelConfigMailAccount->setVisible(false);
    connect(LabelConfigMailAccount, &QLabel::linkActivated, this, [this] { ActionConfigMailAccountExecute(); });
    buttons->addWidget(LabelConfigMailAccount);
    buttons->addStretch(1);
    ButtonOK = new QPushButton(bottom);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonOK->setDefault(true);
    // The OK button has no fixed meaning; it triggers the action last given to BindButtonOK, and
    // only when that action is enabled.
    connect(ButtonOK, &QPushButton::clicked, this, [this] {
        if (FButtonOKAction != nullptr && FButtonOKAction->isEnabled()) {
            FButtonOKAction->trigger();
        }
    });
    buttons->addWidget(ButtonOK);
    ButtonCancel = new QPushButton(ActionCloseForm->text(), bottom);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    connect(ButtonCancel, &QPushButton::clicked, ActionCloseForm, [this] {
        if (ActionCloseForm->isEnabled()) {
            ActionCloseForm->trigger();
        }
    });
    connect(ActionCloseForm, &QAction::changed, ButtonCancel, [this] {
        ButtonCancel->setEnabled(ActionCloseForm->isEnabled());
    });
    buttons->addWidget(ButtonCancel);
    layout->addWidget(bottom);
    // Must follow the creation of ButtonOK, because SyncButtonOK writes its text and enabled
    // state.
    BindButtonOK(ActionProtect);

    OpenDialog = new QFileDialog(this);
    OpenDialog->setObjectName(QStringLiteral("OpenDialog"));
    OpenDialog->setFileMode(QFileDialog::ExistingFiles);
    platform::prepareFileDialog(*OpenDialog);
    // Both the upper- and lower-case extensions are listed, so the filter matches either case on
    // case-sensitive file systems.
    OpenDialog->setNameFilters(
        {QStringLiteral("Файли звітів (*.PFZ *.XML *.pfz *.xml)"), QStringLiteral("Всі файли (*)")});
    SaveDialog = new QFileDialog(this);
    SaveDialog->setObjectName(QStringLiteral("SaveDialog"));
    SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog->setFileMode(QFileDialog::AnyFile);
    platform::prepareFileDialog(*SaveDialog);

    // Started only when signing completes; TimerTimer stops it on the first tick, so the
    // save-or-send question is asked once, from the event loop after ActionProtectExecute has
    // returned.
    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(100);
    connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
}

TFrameReports::~TFrameReports()
{
    // Stopped first, so no queued tick can reach TimerTimer while the frame is being torn down.
    Timer->stop();
    // A failing settings write is logged and swallowed, because an exception must not leave a
    // destructor.
    try {
        Core::Configuration()->SetSetting(QStringLiteral("reports_catalog"), FOpenDialogFolder);
    } catch (const std::exception& E) {
        log(QStringLiteral("каталог звітів не збережено: ") + messageOf(E));
    }
    FDocuments.clear();
    FSignaturesSequence.clear();
    if (FSplash && FSplash->GetVisible()) {
        FSplash->Hide();
    }
    FSplash.reset();
}

// The changed handler checks whether this action is the bound one at the time of the change, so
// rebinding needs no reconnection.
QAction* TFrameReports::NewAction(const char* Name, const char* Caption, void (TFrameReports::*Handler)())
{
    auto* action = new QAction(QString::fromUtf8(Caption), this);
    action->setObjectName(QString::fromLatin1(Name));
    connect(action, &QAction::triggered, this, [this, Handler] { (this->*Handler)(); });
    connect(action, &QAction::changed, this, [this, action] {
        if (action == FButtonOKAction) {
            SyncButtonOK();
        }
    });
    return action;
}

void TFrameReports::BindButtonOK(QAction* Action)
{
    FButtonOKAction = Action;
    SyncButtonOK();
}

void TFrameReports::SyncButtonOK()
{
    ButtonOK->setText(FButtonOKAction != nullptr ? FButtonOKAction->text() : QString());
    ButtonOK->setEnabled(FButtonOKAction != nullptr && FButtonOKAction->isEnabled());
}

// ---------------------------------------------------------------------------------------------------------
// Set-up, blocking and the list.

void TFrameReports::SetProfileId(int32_t Id)
{
    // The profile is loaded before anything reads FProfile; an unknown id throws, and the list is
    // left unloaded.
    TWorkFrame::SetProfileId(Id);
    if (!LoadProfile(Id, FProfile)) {
        throw Error(QStringLiteral("Профіль з id \"%1\" не знайдено.").arg(Id));
    }
    log(QStringLiteral("----захист звітів. профіль: ") + ProfileToText(FProfile));
    OpenDialog->setDirectory(
        platform::fileDialogFolder(Core::Configuration()->GetSetting(QStringLiteral("reports_catalog"))));
    // Saving single reports and saving all reports are offered only for profiles with SignSeparate
    // set.
    ButtonSaveAll->setVisible(FProfile.SignSeparate);
    ItemSave->setVisible(FProfile.SignSeparate);
    // Runs before ReloadDocuments, so the files copied from the input folder are in the first
    // list.
    ImportInputFolder();
    ReloadDocuments();
}

bool TFrameReports::CanClose()
{
    // The frame may close only while no operation holds the interface blocked.
    return FBlockCount == 0;
}

ISplashPtr TFrameReports::GetSplash()
{
    if (!FSplash) {
        FSplash = Core::NewSplash(nullptr);
    }
    return FSplash;
}

void TFrameReports::BlockInterface(const QString& Text)
{
    // The message is shown even for a nested block; only the first block disables the actions.
    if (!Text.isEmpty()) {
        GetSplash()->ShowMessage(Text);
    }
    if (FBlockCount++ == 0) {
        for (QAction* action : {ActionProtect,
                                ActionSave,
                                ActionSend,
                                ActionFileAdd,
                                ActionFileDel,
                                ActionCloseForm,
                                ActionSaveReport,
                                ActionSaveAllReports}) {
            action->setEnabled(false);
        }
    }
}

void TFrameReports::UnblockInterface()
{
    // An unmatched call at zero is ignored, so the count never goes below 0.
    if (FBlockCount == 0) {
        return;
    }
    // Nested blocks only count down. For example, ApplyStep inside ActionProtectExecute takes the
    // count from 2 to 1, and nothing is re-enabled until the outer call ends.
    if (--FBlockCount > 0) {
        return;
    }
    if (FSplash && FSplash->GetVisible()) {
        FSplash->Hide();
    }
    // Re-enables from the list's current state: Protect and Save-all need at least one row, Delete
    // and Save-file need a selection, and Save, Send, Add and Close are always enabled.
    const bool rows = ListView->topLevelItemCount() > 0;
    const bool selected = !ListView->selectedItems().isEmpty();
    ActionProtect->setEnabled(rows);
    ActionSave->setEnabled(true);
    ActionSend->setEnabled(true);
    ActionFileAdd->setEnabled(true);
    ActionCloseForm->setEnabled(true);
    ActionFileDel->setEnabled(selected);
    ActionSaveReport->setEnabled(selected);
    ActionSaveAllReports->setEnabled(rows);
}

void TFrameReports::ShowEditTools(bool Visible)
{
    ToolBar->setVisible(Visible);
    ItemDel->setVisible(Visible);
    ItemAdd->setVisible(Visible);
    // Showing the tools re-evaluates the selection, so Delete and Save-file match the list.
    if (Visible) {
        ListViewSelectItem();
    }
}

void TFrameReports::ListViewSelectItem()
{
    // Nothing is enabled while blocked, even when a selection exists; UnblockInterface sets these
    // itself when the count reaches 0.
    const bool selected = FBlockCount == 0 && !ListView->selectedItems().isEmpty();
    ActionFileDel->setEnabled(selected);
    ActionSaveReport->setEnabled(selected);
}

QString TFrameReports::GetWorkFolder()
{
    // checkedCode throws for a code that cannot be a single folder name, before any folder is
    // created.
    const QString folder = GetDataDir() + QStringLiteral("reports/") + checkedCode(FProfile.Code) + QLatin1Char('/');
    // A failed creation is only logged; the path is returned anyway, and later file operations in
    // it fail on their own.
    if (!ForcePrivateFolders(folder)) {
        log(QStringLiteral("помилка створення каталогу: ") + folder);
    }
    return folder;
}

bool TFrameReports::ImportInputFolder()
{
    // Does nothing unless the input folder is turned on and its path is set; false then means that
    // nothing was imported.
    if (!settingFlag(QStringLiteral("folder_input_use"), false)) {
        return false;
    }
    const QString path = Core::Configuration()->GetSetting(QStringLiteral("folder_input_path"));
    if (path.isEmpty()) {
        log(QStringLiteral("каталог вхідних звітів не встановлено"));
        return false;
    }
    const bool remove = settingFlag(QStringLiteral("folder_input_delete"), false);
    BlockInterface(QStringLiteral("Зчитування звітів з вхідного каталогу..."));
    TUnblockOnExit unblock(*this);
    QStringList files;
    // Picks up only files whose names contain the profile's code.
    FindFiles(path, &files, QLatin1Char('*') + FProfile.Code + QLatin1Char('*'), 1);
    if (files.isEmpty()) {
        log(QStringLiteral("в каталозі вхідних звітів нічого не знайдено (%1)").arg(path));
        return false;
    }
    const QString work = GetWorkFolder();
    int added = 0;
    int skipped = 0;
    int deleted = 0;
    for (const QString& file : files) {
        ProcessMessages();
        const QString target = work + bareName(file);
        // A file whose name already exists in the work folder is skipped and left in the input
        // folder, so an earlier copy is never overwritten.
        if (QFileInfo::exists(target)) {
            ++skipped;
            continue;
        }
        // The source is deleted only when the copy succeeded and the delete setting is on.
        if (CopyPrivateFile(file, target) && remove && DeleteFileEx(file)) {
            ++deleted;
        }
        ++added;
    }
    log(QStringLiteral("додано %1, пропущено %2, видалено %3 файлів з каталогу вхідних звітів (%4) ")
            .arg(added)
            .arg(skipped)
            .arg(deleted)
            .arg(path));
    return true;
}

// Rebuilds FDocuments from the files in the work folder, so any unsaved change made in memory is
// dropped.
bool TFrameReports::ReloadDocuments()
{
    ShowEditTools(true);
    FDocuments.clear();
    QStringList removed;
    // ListStoredFiles also reports files it removed; those are only logged.
    const QStringList files = ListStoredFiles(GetWorkFolder(), &removed);
    for (const QString& file : removed) {
        log(QStringLiteral("файл видалено: ") + file);
    }
    {
        BlockInterface(QStringLiteral("Зчитування звітів. Зачекайте..."));
        TUnblockOnExit unblock(*this);
        for (const QString& file : files) {
            ProcessMessages();
            try {
                const IDocumentNamePtr name = Core::NewDocumentName(file);
                // Files whose names the document-name parser does not know are silently left out.
                if (!name->IsKnown()) {
                    continue;
                }
                const IDocumentPtr doc = Core::NewDocument(file);
                doc->SetStatus(dsReaded);
                const TFamily& family = transportFamily(name->GetAgency());
                const IStreamPtr stream = doc->GetStream();
                uint8_t signType = 0;
                // A protected file is unwrapped so that signing continues from the stored stage.
                // The header's sign type becomes the status: 0 not signed, 1 and 2 the first two
                // signed stages, 3 fully protected. Any other value, such as 255 written by
                // SaveProtectedCopy, keeps dsReaded.
                if (family.GetSignature(stream) == SIGNATURE_PROTECTED) {
                    const IStreamPtr content = family.ProtectedHeaderDel(stream, signType);
                    replaceContent(stream, content);
                    switch (signType) {
                    case 0:
                        doc->SetStatus(dsReaded);
                        break;
                    case 1:
                        doc->SetStatus(dsSignedOne);
                        break;
                    case 2:
                        doc->SetStatus(dsSignedTwo);
                        break;
                    case 3:
                        doc->SetStatus(dsProtected);
                        break;
                    default:
                        break;
                    }
                }
                stream->SetPosition(0);
                FDocuments << doc;
                log(QStringLiteral("прочитано звіт: %1 (signtype=%2) %3")
                        .arg(file)
                        .arg(signType)
                        .arg(stream->GetSize()));
            } catch (const std::exception&) {
                // A file that cannot be loaded is left out.
            }
        }
    }
    // Signers recorded for an earlier run no longer apply to the reloaded documents.
    FSignaturesSequence.clear();
    RefreshList();
    // While an outer operation holds the block, enabling is left to its UnblockInterface.
    if (FBlockCount == 0) {
        ActionProtect->setEnabled(!FDocuments.isEmpty());
        ActionSaveAllReports->setEnabled(!FDocuments.isEmpty());
    }
    // One help context is used for an empty list and another for a filled one.
    FHelpContext = FDocuments.isEmpty() ? 2010 : 2020;
    log(QStringLiteral("прочитано звітів всього: %1").arg(FDocuments.size()));
    return true;
}

void TFrameReports::ActionFileAddExecute()
{
    OpenDialog->selectFile(QString());
    if (OpenDialog->exec() != QDialog::Accepted) {
        return;
    }
    const QStringList chosen = OpenDialog->selectedFiles();
    if (chosen.isEmpty()) {
        return;
    }
    // The folder of the first chosen file is remembered; the destructor saves it as the next
    // starting folder.
    FOpenDialogFolder = QFileInfo(chosen.first()).absolutePath();
    OpenDialog->setDirectory(FOpenDialogFolder);
    // AddReportFiles takes newline-separated text, so the chosen paths are joined that way.
    AddReportFiles(chosen.join(QLatin1Char('\n')));
    ReloadDocuments();
}

void TFrameReports::dragEnterEvent(QDragEnterEvent* Event)
{
    // Accepts any drag that carries URLs; dropEvent then keeps only local files.
    if (Event->mimeData()->hasUrls()) {
        Event->acceptProposedAction();
    }
}

void TFrameReports::dropEvent(QDropEvent* Event)
{
    QStringList names;
    for (const QUrl& url : Event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            names << url.toLocalFile();
        }
    }
    // While an operation is running the drop is refused, so the drag source sees it as not
    // accepted.
    if (FBlockCount > 0) {
        Event->ignore();
        return;
    }
    Event->acceptProposedAction();
    WMDropFiles(names);
}

void TFrameReports::WMDropFiles(const QStringList& Files)
{
    // A drop must not change the documents under a running operation.
    if (FBlockCount > 0 || Files.isEmpty()) {
        return;
    }
    AddReportFiles(Files.join(QLatin1Char('\n')));
    ReloadDocuments();
}

void TFrameReports::AddReportFiles(const QString& Text)
{
    // Blank lines and names that are blank after trimming are skipped.
    const QStringList names = Text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList ignored;
    {
        BlockInterface(QStringLiteral("Додавання файлів. Зачекайте..."));
        TUnblockOnExit unblock(*this);
        for (const QString& line : names) {
            ProcessMessages();
            const QString name = line.trimmed();
            if (name.isEmpty()) {
                continue;
            }
            // Unknown names and empty files are collected and reported together in one warning,
            // shown after the block ends so the splash is already hidden.
            if (!Core::NewDocumentName(name)->IsKnown()) {
                ignored << bareName(name);
                log(QStringLiteral("некоректне ім'я файлу при додаванні: ") + name);
                continue;
            }
            if (FileSizeOf(name) == 0) {
                ignored << bareName(name);
                log(QStringLiteral("файл порожній: ") + name);
                continue;
            }
            // A false result means the user chose Cancel, and the remaining files are not added.
            if (!AddReportFile(name)) {
                break;
            }
        }
    }
    if (!ignored.isEmpty()) {
        ShowWarningMessage(
            QStringLiteral("Назви цих файлів не відповідають стандарту. Вони були проігноровані.\r\n\r\n%1")
                .arg(ignored.join(QStringLiteral("\r\n"))),
            this);
    }
}

bool TFrameReports::AddReportFile(const QString& FileName)
{
    // A 9-character profile code is padded with a leading zero before the comparison; for example,
    // "123456789" is compared as "0123456789".
    QString code = FProfile.Code;
    if (code.size() == 9) {
        code.prepend(QLatin1Char('0'));
    }
    const QString bare = bareName(FileName);
    if (Core::NewDocumentName(FileName)->GetEDRPOUCode().compare(code, Qt::CaseInsensitive) != 0) {
        const int answer = AskYesNoCancel(
            QStringLiteral("Код ЄДРПО/ДРФО в імені файлу не співпадає з кодом організації в профілі. Через це програма "
                           "може не прийняти квитанції з результатом обробки даного звіту.\r\n\r\nДодати файл %1?")
                .arg(bare),
            this,
            kOperatorCaption);
        // AskYesNoCancel's 2 is taken as Cancel and stops the whole addition; any other answer but
        // 6 skips only this file.
        if (answer == 2) {
            return false;
        }
        if (answer != 6) {
            log(QStringLiteral("некоректний код ЄДРПО при додаванні: ") + FileName);
            return true;
        }
    }
    const QString target = GetWorkFolder() + bare;
    // An existing copy is replaced only after a yes, answered as 6; otherwise the old file stays
    // and the loop goes on.
    if (QFileInfo::exists(target)) {
        if (AskYesNo(QStringLiteral("Документ %1 вже присутній у списку файлів. Замінити його новим?").arg(bare),
                     this,
                     kOperatorCaption)
            != 6) {
            return true;
        }
        DeleteFileEx(target);
    }
    CopyPrivateFile(FileName, target);
    log(QStringLiteral("файл звіту додано: ") + target);
    return true;
}

void TFrameReports::ActionFileDelExecute()
{
    if (ListView->selectedItems().isEmpty()) {
        return;
    }
    // RemoveDocument deletes the row, so after a removal the same index already holds the next row
    // and is checked again; the index advances only when the row stays.
    int row = 0;
    while (row < ListView->topLevelItemCount()) {
        QTreeWidgetItem* item = ListView->topLevelItem(row);
        if (item->isSelected()) {
            const int before = ListView->topLevelItemCount();
            RemoveDocument(DocumentOf(item));
            if (ListView->topLevelItemCount() < before) {
                continue; // the next row moved into this place
            }
        }
        ++row;
    }
}

void TFrameReports::RemoveDocument(const IDocumentPtr& Doc)
{
    if (!Doc) {
        return;
    }
    BlockInterface();
    TUnblockOnExit unblock(*this);
    // The original name is the file in the work folder that the document was read from, so removal
    // deletes it from disk as well as from the list.
    const QString path = Doc->GetName()->GetOriginalFileName();
    if (QFileInfo::exists(path)) {
        const int32_t size = FileSizeOf(path);
        if (DeleteFileEx(path)) {
            log(QStringLiteral("файл видалено: %1 (%2 bytes)").arg(path).arg(size));
        } else {
            log(QStringLiteral("файл не вдалося видалити: %1 (%2 bytes)").arg(path).arg(size));
        }
    }
    // The document leaves FDocuments only when its row was found; a document with no row stays in
    // the list.
    if (QTreeWidgetItem* item = ItemOf(Doc)) {
        delete item;
        FDocuments.removeOne(Doc);
    }
}

IDocumentPtr TFrameReports::DocumentOf(QTreeWidgetItem* Item) const
{
    if (Item == nullptr) {
        return nullptr;
    }
    // Each row carries its document's pointer value in column 0 under Qt::UserRole. It is only
    // compared with the live documents and never dereferenced, so a stale value gives nullptr.
    const auto key = Item->data(0, Qt::UserRole).value<quintptr>();
    for (const IDocumentPtr& doc : FDocuments) {
        if (reinterpret_cast<quintptr>(doc.get()) == key) {
            return doc;
        }
    }
    return nullptr;
}

QTreeWidgetItem* TFrameReports::ItemOf(const IDocumentPtr& Doc) const
{
    // A linear search over the rows, matched on the same pointer value that RefreshList stores.
    const auto key = reinterpret_cast<quintptr>(Doc.get());
    for (int i = 0; i < ListView->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = ListView->topLevelItem(i);
        if (item->data(0, Qt::UserRole).value<quintptr>() == key) {
            return item;
        }
    }
    return nullptr;
}

void TFrameReports::RefreshList()
{
    // Clears and rebuilds every row, so rows follow the order of FDocuments.
    ListView->clear();
    for (const IDocumentPtr& doc : FDocuments) {
        auto* item = new QTreeWidgetItem(ListView);
        item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(doc.get())));
        UpdateListItem(doc, item);
    }
}

void TFrameReports::UpdateListItem(const IDocumentPtr& Doc, QTreeWidgetItem* Item)
{
    // A null Item is looked up from the document; a document with no row is left alone.
    if (Item == nullptr) {
        Item = ItemOf(Doc);
    }
    if (Item == nullptr || !Doc) {
        return;
    }
    Item->setText(0, bareName(Doc->GetName()->GetOriginalFileName()));
    Item->setText(1, AgencyListText(Doc->GetName()->GetAgency()));
    Item->setText(2, GetStateText(Doc));
}

QString TFrameReports::GetStateText(const IDocumentPtr& Doc)
{
    // The same signed status reads differently per sign type. For example, dsSignedOne is the
    // director for stSignTwo but the accountant for stSignThree, and dsSignedTwo means the stamp
    // for stSignTwo.
    const TSignType type = FProfile.SignType;
    switch (Doc->GetStatus()) {
    case dsReaded:
        return QStringLiteral("Не підписаний");
    case dsSignedOne:
        return type == stSignOne   ? QStringLiteral("Підписаний підприємцем")
               : type == stSignTwo ? QStringLiteral("Підписаний директором")
                                   : QStringLiteral("Підписаний бухгалтером");
    case dsSignedTwo:
        return type == stSignOne   ? QString()
               : type == stSignTwo ? QStringLiteral("Підписаний печаткою")
                                   : QStringLiteral("Підписаний директором");
    case dsSignedThree:
        return type == stSignThree ? QStringLiteral("Підписаний печаткою") : QString();
    case dsCrypted:
        return QStringLiteral("Зашифрований");
    case dsProtected:
        return QStringLiteral("Підписаний");
    case dsSended:
        return QStringLiteral("Відправлений");
    case dsError:
        return QStringLiteral("Помилка: %1").arg(Doc->GetError());
    case dsUnknown:
    case dsOpened:
        break;
    }
    return QString();
}

void TFrameReports::ButtonHelpClick()
{
    ShowHelpOf(this);
}

void TFrameReports::ActionCloseFormExecute()
{
    QWidget* main = window();
    // Closes the top-level window only when this frame sits inside another one; a frame that is
    // its own window is left open.
    if (main != nullptr && main != this) {
        main->close();
    }
}

void TFrameReports::ActionConfigMailAccountExecute()
{
    TEmailAccount account;
    if (!GetProfileAccount(FProfile.Id, account)) {
        ShowWarningMessage(QStringLiteral("Не знайдено поштового акаунту для даного профілю. Налаштуйте його в "
                                          "діалозі редагування підприємства."),
                           this);
        return;
    }
    if (EditMailAccount(account, true, this)) {
        UpdateAccount(account);
        // Dropping the cached sender makes the next GetMailSend build one from the edited account.
        FMailSend.reset();
    }
}

// ---------------------------------------------------------------------------------------------------------
// Signing and encryption.

void TFrameReports::ActionProtectExecute()
{
    RegisterKeyFolders(FProfile);
    log(QStringLiteral("----підписання"));
    ShowEditTools(false);
    BlockInterface();
    bool complete = false;
    try {
        // The lambda returns early when a key reading is cancelled or refused; complete then stays
        // false, so nothing is saved and the timer is not started.
        [&] {
            if (!ReadSignKey(2)) {
                return;
            }
            ApplyStep(2);
            // stSignOne runs step 2 only, stSignTwo steps 2 and 3, and stSignThree steps 2, 3 and
            // 4, each after its own key reading.
            if (FProfile.SignType == stSignThree) {
                if (!ReadSignKey(3)) {
                    return;
                }
                ApplyStep(3);
            }
            if (FProfile.SignType != stSignOne) {
                const int step = FProfile.SignType == stSignTwo ? 3 : 4;
                if (!ReadSignKey(step)) {
                    return;
                }
                ApplyStep(step);
            }
            // Encryption runs before the transport header, because step 6 takes only the documents
            // at the status step 5 leaves.
            ApplyStep(5);
            ApplyStep(6);
            SaveToOutputFolders();
            FHelpContext = 2021;
            // After signing, the OK button becomes Send when the profile sends by e-mail, and Save
            // otherwise.
            BindButtonOK(FProfile.SignAfterAction == asSendWiaEmail ? ActionSend : ActionSave);
            complete = true;
        }();
    } catch (const std::exception& E) {
        ShowErrorMessage(messageOf(E), this);
        // On failure the files are read again from the work folder, dropping the partial changes
        // made in memory. ReloadDocuments runs while still blocked, so the enabling is left to the
        // UnblockInterface below.
        ReloadDocuments();
    }
    UnblockInterface();
    if (complete) {
        Timer->start();
    }
}

bool TFrameReports::HasDocumentWithStatus(TDocumentStatus Status)
{
    for (const IDocumentPtr& doc : FDocuments) {
        if (doc->GetStatus() == Status) {
            return true;
        }
    }
    return false;
}

bool TFrameReports::ReadSignKey(int Step)
{
    // A step with no document waiting for it asks for no key and counts as done; the following
    // ApplyStep then finds nothing to process.
    if (!HasDocumentWithStatus(statusOfStep(Step - 1))) {
        return true;
    }
    const TKeyRole* role = keyRole(FProfile.SignType, Step);
    if (role == nullptr) {
        return true;
    }
    // Indexed by Step − 2, so steps 2, 3 and 4 map to entries 0, 1 and 2.
    static const char* const errors[] = {
        "помилка зчитування 1-го ключа: ", "помилка зчитування 2-го ключа: ", "помилка зчитування 3-го ключа: "};
    static const char* const cancels[] = {
        "скасування зчитування 1-го ключа", "cкасування зчитування 2-го ключа", "скасування зчитування 3-го ключа"};
    TKeyMedia media;
    role->Media(FProfile, media);
    // A key with stored media is read from those media without asking; otherwise the crypto
    // manager asks the user with the role's caption.
    const bool preset = media.TypeIndex >= 0;
    const QString caption = QString::fromUtf8(role->Caption);
    const ICryptoManagerPtr crypto = Core::CryptoManager();
    for (;;) {
        TCertOwnerInfo info;
        const bool read = preset ? crypto->ReadPrivateKey(media, info) : crypto->ReadPrivateKey(info, caption);
        if (!read) {
            // A zero error code after a failed reading is taken as the user's cancel and logged as
            // such.
            if (crypto->GetLastErrorCode() != 0) {
                log(QString::fromUtf8(errors[Step - 2]) + crypto->GetLastError());
            } else {
                log(QString::fromUtf8(cancels[Step - 2]));
            }
            return false;
        }
        FKeyOwnerInfo = info;
        log(QStringLiteral("ключ прочитано: %1").arg(info.Client));
        bool accepted = true;
        if (FProfile.Code.compare(info.ClientEDRPOUCode, Qt::CaseInsensitive) != 0) {
            accepted = AskYesNo(QStringLiteral("Код ЄДРПО в сертифікаті зчитаного ключа (%1) не співпадає з кодом "
                                               "ЄДРПО профілю (%2). Наполягаєте на використанні ключа?")
                                    .arg(info.ClientEDRPOUCode, FProfile.Code),
                                this,
                                kOperatorCaption)
                       == 6;
        }
        // In two- and three-signature profiles a signing step refuses a stamp key, and a stamp
        // step refuses any key that is not a stamp.
        if (accepted && !role->StampStep && FProfile.SignType != stSignOne && info.Stamp) {
            ShowWarningMessage(
                QStringLiteral("Зчитаний ключ є ключем цифрової печатки. Оберіть ключ цифрового підпису."), this);
            accepted = false;
        }
        if (accepted && role->StampStep && !info.Stamp) {
            ShowWarningMessage(QStringLiteral("Зчитаний ключ не є ключем цифрової печатки."), this);
            accepted = false;
        }
        if (accepted) {
            // A stamp is listed by its CN alone and a person as "title CN", in signing order, for
            // the question in TimerTimer.
            FSignaturesSequence << (info.Stamp ? info.ClientCN
                                               : QStringLiteral("%1 %2").arg(info.ClientTitle, info.ClientCN));
            return true;
        }
        // A refused preset key ends the step, because reading the same media again would give the
        // same key; an interactive reading loops and asks again.
        if (preset) {
            return false;
        }
    }
}

bool TFrameReports::ApplyStep(int Step)
{
    if (FDocuments.isEmpty()) {
        return false;
    }
    BlockInterface(QStringLiteral("Підписання файлів. Зачекайте..."));
    TUnblockOnExit unblock(*this);
    // Iterates over a copy, so the loop is not affected by changes to FDocuments during
    // processing.
    const QList<IDocumentPtr> documents = FDocuments;
    for (const IDocumentPtr& doc : documents) {
        ProcessMessages();
        const TDocumentStatus status = doc->GetStatus();
        // Step 5 takes every document not already fully protected; every other step takes only the
        // documents at the status before it. For example, step 3 takes only documents that have
        // finished step 2.
        const bool takes = Step == 5 ? status != dsProtected : status == statusOfStep(Step - 1);
        if (!takes) {
            continue;
        }
        switch (doc->GetName()->GetAgency()) {
        case daQuvra:
            ProcessDocumentQuvra(doc, Step);
            break;
        case daDPI:
            ProcessDocumentDpi(doc, Step);
            break;
        case daDKS:
            ProcessDocumentDks(doc, Step);
            break;
        // A document of unknown agency is not processed and keeps its status, though its row is
        // still refreshed.
        case daUnknown:
            break;
        }
        UpdateListItem(doc);
    }
    return false;
}

bool TFrameReports::ProcessDocumentQuvra(const IDocumentPtr& Doc, int Step)
{
    return ProcessDocument(Doc, Step);
}

bool TFrameReports::ProcessDocumentDpi(const IDocumentPtr& Doc, int Step)
{
    return ProcessDocument(Doc, Step);
}

bool TFrameReports::ProcessDocumentDks(const IDocumentPtr& Doc, int Step)
{
    return ProcessDocument(Doc, Step);
}

bool TFrameReports::ProcessDocument(const IDocumentPtr& Doc, int Step)
{
    if (!Doc) {
        return false;
    }
    const IDocumentNamePtr name = Doc->GetName();
    const TDocumentAgency agency = name->GetAgency();
    const QString file = name->GetOriginalFileName();
    const QString bare = bareName(file);
    const IStreamPtr stream = Doc->GetStream();

    // Step 6 also goes through the signing branch below, so the encrypted stream is signed once
    // more before the transport header is added.
    if (Step == 5) {
        Encrypt(Doc);
    } else {
        bool sign = true;
        // The region field is added to a copy, from the first two characters of the file name. The
        // copy replaces the stream only when SetDeclarRegion returns true; a failure is logged,
        // and signing goes on with the unchanged stream.
        if (agency == daDPI && Step == 2) {
            try {
                const IStreamPtr copy = Core::NewStream();
                copy->LoadFromIStream(stream);
                if (SetDeclarRegion(copy, bare.left(2))) {
                    replaceContent(stream, copy);
                    log(QStringLiteral("поле з кодом регіону додано: %1 (%2 bytes)").arg(file).arg(stream->GetSize()));
                }
            } catch (const std::exception& E) {
                log(QStringLiteral("помилка при додаванні поля з кодом регіону: %1").arg(messageOf(E)));
            }
            stream->SetPosition(0);
        }
        // In three-signature profiles these DPI forms are not signed at the matching step, yet
        // their status still advances, so they go on to the next steps.
        if (agency == daDPI && FProfile.SignType == stSignThree) {
            if ((Step == 2 && MatchesMaskList(bare, QStringLiteral("*J13001*;*F13001*")))
                || (Step == 3
                    && MatchesMaskList(bare,
                                       QStringLiteral("*J12010*;*F12010*;*J12011*;*F12011*;*J12012*;*F12012*")))) {
                log(QStringLiteral("підпис пропущено: %1 (%2 bytes)").arg(file).arg(stream->GetSize()));
                sign = false;
            }
        }
        if (sign) {
            const QString type = name->GetDocumentType();
            // Quvra archives, except the DGV and KVD types, are signed entry by entry in steps 2
            // to 4; at step 6 and for every other document the whole stream is signed.
            if (agency == daQuvra && Step >= 2 && Step <= 4
                && type.compare(QLatin1String("DGV"), Qt::CaseInsensitive) != 0
                && type.compare(QLatin1String("KVD"), Qt::CaseInsensitive) != 0) {
                SignArchiveItems(Doc);
            } else {
                SignWholeStream(Doc, Step);
            }
        }
    }
    // Advances the status even when signing was skipped, so the next step takes the document.
    Doc->SetStatus(statusOfStep(Step));
    if (Step == 6) {
        AddTransportHeader(Doc, FKeyOwnerInfo);
        log(QStringLiteral("транспортний заголовок додано: %1 (%2)").arg(file).arg(stream->GetSize()));
    }
    return true;
}

bool TFrameReports::SignWholeStream(const IDocumentPtr& Doc, int /*Step*/)
{
    const ICryptoManagerPtr crypto = Core::CryptoManager();
    const QString file = Doc->GetName()->GetOriginalFileName();
    const IStreamPtr stream = Doc->GetStream();
    stream->SetPosition(0);
    IStreamPtr result;
    crypto->Sign(stream, result);
    // A missing result is the crypto manager's failure and throws, which aborts the whole run in
    // ActionProtectExecute.
    if (!result) {
        throw Error(crypto->GetLastError());
    }
    log(QStringLiteral("звіт підписано: %1 (%2 bytes)").arg(file).arg(result->GetSize()));
    // The header format follows dataFamily, so Quvra and DPI get DPI's signed-data header and DKS
    // its own.
    result = dataFamily(Doc->GetName()->GetAgency()).SignHeaderAdd(result);
    log(QStringLiteral("сигнатуру підпису додано: %1 (%2 bytes)").arg(file).arg(result->GetSize()));
    replaceContent(stream, result);
    return true;
}

void TFrameReports::SignArchiveItems(const IDocumentPtr& Doc)
{
    const ICryptoManagerPtr crypto = Core::CryptoManager();
    const QString file = Doc->GetName()->GetOriginalFileName();
    const IStreamPtr stream = Doc->GetStream();
    const IZipArchivePtr archive = Core::NewZipArchive();
    stream->SetPosition(0);
    // Each entry's content is signed and written back into the same entry; the archive is then
    // packed again and replaces the document's bytes.
    archive->LoadFromIStream(stream);
    const auto items = archive->GetItems();
    for (int32_t i = 0; i < items->Count(); ++i) {
        const IArchiveItemPtr item = items->GetItem(i);
        const IStreamPtr content = Core::NewStream();
        item->SaveToIStream(content);
        content->SetPosition(0);
        IStreamPtr result;
        crypto->Sign(content, result);
        if (!result) {
            throw Error(crypto->GetLastError());
        }
        log(QStringLiteral("звіт підписано: %1 (%2 bytes)").arg(file).arg(result->GetSize()));
        result = TTransportContainerDPI::SignHeaderAdd(result);
        log(QStringLiteral("сигнатуру підпису додано: %1 (%2 bytes)").arg(file).arg(result->GetSize()));
        item->LoadFromIStream(result);
    }
    const IStreamPtr packed = Core::NewStream();
    archive->SaveToIStream(packed);
    replaceContent(stream, packed);
}

void TFrameReports::Encrypt(const IDocumentPtr& Doc)
{
    const TDocumentAgency agency = Doc->GetName()->GetAgency();
    const QString file = Doc->GetName()->GetOriginalFileName();
    // DKS reports are encrypted to the certificate named by cert_code_dks; DPI and Quvra both use
    // cert_code_dpi. Only the error text names the agency.
    const QString parameter = agency == daDKS ? QStringLiteral("cert_code_dks") : QStringLiteral("cert_code_dpi");
    const QString missing =
        agency == daQuvra ? QStringLiteral("Неможливо зашифрувати звіт. Сертифікат КВРА не знайдено в сховищі.")
        : agency == daDPI ? QStringLiteral("Неможливо зашифрувати звіт. Сертифікат Міндоходів не знайдено в сховищі.")
                          : QStringLiteral("Неможливо зашифрувати звіт. Сертифікат Комітету Статистики не знайдено в "
                                           "сховищі.");
    const QString code = Core::Configuration()->GetParam(parameter, QString());
    const ICryptoManagerPtr crypto = Core::CryptoManager();
    TCertOwnerInfo gateway;
    if (!crypto->GetGatewayCertInfo(code, gateway)) {
        throw Error(QStringLiteral("Не вдалося знайти сертифікат по коду: %1. %2").arg(code, missing));
    }
    const IStreamPtr stream = Doc->GetStream();
    stream->SetPosition(0);
    IStreamPtr result;
    crypto->Encrypt(gateway.Client, stream, result);
    if (!result) {
        throw Error(crypto->GetLastError());
    }
    log(QStringLiteral("звіт зашифровано: %1 (%2 bytes)").arg(file).arg(result->GetSize()));
    result = dataFamily(agency).CryptHeaderAdd(result);
    log(QStringLiteral("сигнатуру шифрування додано: %1 (%2 bytes)").arg(file).arg(result->GetSize()));
    replaceContent(stream, result);
}

void TFrameReports::AddTransportHeader(const IDocumentPtr& Doc, const TCertOwnerInfo& KeyOwner)
{
    const IDocumentNamePtr name = Doc->GetName();
    const TDocumentAgency agency = name->GetAgency();
    // The sender code falls back from the key's EDRPOU code to its DRFO code, and then to the
    // profile's code.
    QString code = KeyOwner.ClientEDRPOUCode;
    if (code.isEmpty()) {
        code = KeyOwner.ClientDRFOCode;
    }
    if (code.isEmpty()) {
        code = FProfile.Code;
    }
    QString file = bareName(name->GetOriginalFileName());
    // Quvra reports travel under the name with its last character replaced by 'C', the same name
    // StoredFileName and ActionSendExecute use.
    if (agency == daQuvra) {
        file = ReplaceLastNameChar(file, QLatin1Char('C'));
    }
    TEmailAccount account;
    // Without a profile mail account the header carries "unknown" as the e-mail.
    const QString email = GetProfileAccount(FProfile.Id, account) ? account.Email : QStringLiteral("unknown");
    const IConfigurationPtr configuration = Core::Configuration();
    const IStreamPtr stream = Doc->GetStream();
    const IStreamPtr result = transportFamily(agency).TransportableHeaderAdd(
        stream,
        KeyOwner.ClientOrg,
        code,
        file,
        email,
        configuration->GetParam(QStringLiteral("software_name"), QString()),
        configuration->GetParam(QStringLiteral("software_version"), QString()));
    replaceContent(stream, result);
}

QString TFrameReports::StoredFileName(const IDocumentPtr& Doc)
{
    const QString bare = bareName(Doc->GetName()->GetOriginalFileName());
    const TDocumentStatus status = Doc->GetStatus();
    // Only protected or sent Quvra reports take the 'C' name; every other report keeps its
    // original bare name.
    if (Doc->GetName()->GetAgency() == daQuvra && (status == dsProtected || status == dsSended)) {
        return ReplaceLastNameChar(bare, QLatin1Char('C'));
    }
    return bare;
}

QString TFrameReports::GetOutputFolder(const IDocumentPtr& Doc)
{
    const IDocumentNamePtr name = Doc->GetName();
    QString catalog;
    QString date;
    // Quvra reports go into a folder per day (yyyy-MM-dd) and DPI and DKS reports into a folder
    // per month (yyyy-MM), below the profile's output catalog of that agency.
    switch (name->GetAgency()) {
    case daQuvra:
        catalog = FProfile.CatalogOutQuvra;
        date = name->GetDateTime().toString(QStringLiteral("yyyy-MM-dd"));
        break;
    case daDPI:
        catalog = FProfile.CatalogOutDpi;
        date = name->GetDateTime().toString(QStringLiteral("yyyy-MM"));
        break;
    case daDKS:
        catalog = FProfile.CatalogOutDks;
        date = name->GetDateTime().toString(QStringLiteral("yyyy-MM"));
        break;
    case daUnknown:
        break;
    }
    if (!catalog.isEmpty() && !catalog.endsWith(QLatin1Char('/'))) {
        catalog += QLatin1Char('/');
    }
    const QString folder = catalog + date + QLatin1Char('/');
    // An empty or relative catalog would put the reports below whatever the current folder is.
    if (QDir::isRelativePath(catalog) || date.isEmpty() || !ForcePrivateFolders(folder)) {
        throw Error(QStringLiteral("Неможливо створити каталог: ") + folder);
    }
    return folder;
}

bool TFrameReports::SaveToOutputFolders()
{
    if (FDocuments.isEmpty()) {
        return false;
    }
    BlockInterface(QStringLiteral("Збереження звітів. Зачекайте..."));
    TUnblockOnExit unblock(*this);
    for (const IDocumentPtr& doc : FDocuments) {
        ProcessMessages();
        // Documents in error and documents with unknown names are not saved. A throw from
        // GetOutputFolder stops the loop and reaches ActionProtectExecute's handler.
        if (doc->GetStatus() == dsError) {
            continue;
        }
        if (!doc->GetName()->IsKnown()) {
            log(QStringLiteral("некоректне ім'я файлу при збереженні: ") + doc->GetName()->GetOriginalFileName());
            continue;
        }
        const QString path = GetOutputFolder(doc) + StoredFileName(doc);
        doc->GetStream()->SaveToFile(path);
        log(QStringLiteral("файл успішно збережено: %1 (%2 bytes)").arg(path).arg(doc->GetStream()->GetSize()));
    }
    return true;
}

void TFrameReports::TimerTimer()
{
    Timer->stop();
    QString list;
    // Builds a numbered list, one "\r\n<n>. <signer>" line per key, in the order the keys were
    // accepted.
    for (int i = 0; i < FSignaturesSequence.size(); ++i) {
        list += QStringLiteral("\r\n%1. %2").arg(i + 1).arg(FSignaturesSequence[i]);
    }
    // Profiles that save to file are asked about saving and every other profile about sending; a
    // yes, answered as 6, triggers the matching action.
    if (FProfile.SignAfterAction == asSaveToFile) {
        if (AskYesNo(QStringLiteral("Звіти підписані такими ключами: \r\n%1\r\n\r\nЗберегти всі звіти (%2) на жорсткий "
                                    "диск?")
                         .arg(list)
                         .arg(FDocuments.size()),
                     this,
                     kOperatorCaption)
            == 6) {
            ActionSave->trigger();
        }
    } else if (AskYesNo(QStringLiteral("Звіти підписані такими ключами: \r\n%1\r\n\r\nВідправити всі звіти (%2) до "
                                       "установ?")
                            .arg(list)
                            .arg(FDocuments.size()),
                        this,
                        kOperatorCaption)
               == 6) {
        ActionSend->trigger();
    }
}

void TFrameReports::SaveProtectedCopy(const IDocumentPtr& Doc, const QString& FileName)
{
    if (QFileInfo::exists(FileName)
        && AskYesNo(QStringLiteral("Файл %1 вже існує. Перезаписати його?").arg(FileName), this, kOperatorCaption)
               != 6) {
        return;
    }
    const IStreamPtr stream = Doc->GetStream();
    const TFamily& family = transportFamily(Doc->GetName()->GetAgency());
    // Wraps the stream in a protected header whose sign type records how far signing went: 1, 2 or
    // 3. ReloadDocuments maps these back to the same statuses. Unsigned reports are written raw,
    // and any other status gets 255, which a reload reads as not signed.
    switch (Doc->GetStatus()) {
    case dsReaded:
        stream->SaveToFile(FileName);
        return;
    case dsSignedOne:
        family.ProtectedHeaderAdd(stream, 1)->SaveToFile(FileName);
        return;
    case dsSignedTwo:
        family.ProtectedHeaderAdd(stream, 2)->SaveToFile(FileName);
        return;
    case dsProtected:
    case dsSended:
        // A sent report is a fully protected one: it must not be taken for an unsigned one and wrapped again.
        family.ProtectedHeaderAdd(stream, 3)->SaveToFile(FileName);
        return;
    default:
        family.ProtectedHeaderAdd(stream, 255)->SaveToFile(FileName);
        return;
    }
}

void TFrameReports::ActionSaveAllReportsExecute()
{
    QString folder;
    if (!BrowseForFolder(folder, QStringLiteral("Оберіть директорію"), this)) {
        return;
    }
    if (!folder.endsWith(QLatin1Char('/'))) {
        folder += QLatin1Char('/');
    }
    // Each report is saved under its original bare name; SaveProtectedCopy asks before overwriting
    // an existing file.
    ForcePrivateFolders(folder);
    for (const IDocumentPtr& doc : FDocuments) {
        SaveProtectedCopy(doc, folder + bareName(doc->GetName()->GetOriginalFileName()));
    }
}

void TFrameReports::ActionSaveReportExecute()
{
    // Saves the current row's document, but only while some row is selected.
    const IDocumentPtr doc = DocumentOf(ListView->currentItem());
    if (!doc || ListView->selectedItems().isEmpty()) {
        return;
    }
    SaveDialog->selectFile(bareName(doc->GetName()->GetOriginalFileName()));
    if (SaveDialog->exec() != QDialog::Accepted || SaveDialog->selectedFiles().isEmpty()) {
        return;
    }
    SaveProtectedCopy(doc, SaveDialog->selectedFiles().first());
}

// ---------------------------------------------------------------------------------------------------------
// Sending and finishing.

IMailSendPtr TFrameReports::GetMailSend()
{
    // Built once from the profile's mail account and cached; FMailFrom is set together with it.
    // Without an account nothing is cached and nullptr is returned.
    if (!FMailSend) {
        TEmailAccount account;
        if (!GetProfileAccount(FProfile.Id, account)) {
            return nullptr;
        }
        const IMailSendPtr mail = Core::NewMailSend();
        mail->SetHost(account.SMTPHost);
        mail->SetPort(account.SMTPPort);
        mail->SetSecure(account.SMTPSecure);
        mail->SetUserLogin(account.SMTPUser);
        mail->SetPassword(account.SMTPPassword);
        FMailSend = mail;
        FMailFrom = account.Email;
    }
    return FMailSend;
}

void TFrameReports::ActionSendExecute()
{
    if (FDocuments.isEmpty()) {
        return;
    }
    log(QStringLiteral("----відправка"));
    const IMailSendPtr mail = GetMailSend();
    if (!mail) {
        ShowErrorMessage(
            QStringLiteral("Не знайдено основного облікового запису електронної пошти. Перевірте установки профілю."),
            this);
        log(QStringLiteral("не знайдено поштового акаунту. відправка неможлива"));
        return;
    }
    bool failed = false;
    // FSentCount is reset here and raised by each successful letter, so the final message counts
    // only this run.
    FSentCount = 0;
    {
        BlockInterface(QStringLiteral("Відправка звітів. Зачекайте..."));
        TUnblockOnExit unblock(*this);
        // The attachments live in a folder of this send only, readable by the user alone, removed on every way out.
        QTemporaryDir folder(GetTempDir() + QStringLiteral("qax-send-XXXXXX"));
        if (!folder.isValid()) {
            // The throw happens inside the block, so the guard above still unblocks the interface.
            throw Error(QStringLiteral("Неможливо створити каталог: ") + GetTempDir());
        }

        // Clears FSendFolder when the scope ends, so no path into the removed temporary folder
        // outlives the send.
        struct TForget
        {
            QString& Folder;

            ~TForget() { Folder.clear(); }
        } forget{FSendFolder};

        FSendFolder = folder.path() + QLatin1Char('/');
        const IConfigurationPtr configuration = Core::Configuration();
        const QString mailDpi = configuration->GetParam(QStringLiteral("email_dpi"), QString());
        const QString mailDks = configuration->GetParam(QStringLiteral("email_dks"), QString());
        TAttachments toDpi;
        TAttachments toDks;
        // Already sent and failed documents are not sent again.
        for (const IDocumentPtr& doc : QList<IDocumentPtr>(FDocuments)) {
            ProcessMessages();
            if (doc->GetStatus() == dsSended || doc->GetStatus() == dsError) {
                continue;
            }
            QString bare = bareName(doc->GetName()->GetOriginalFileName());
            if (doc->GetName()->GetAgency() == daQuvra) {
                bare = ReplaceLastNameChar(bare, QLatin1Char('C'));
            }
            const QString path = FSendFolder + bare;
            doc->GetStream()->SaveToFile(path);
            log(QStringLiteral("вкладений файл збережено до тимчасової директорії: %1 (%2 bytes)")
                    .arg(path)
                    .arg(FileSizeOf(path)));
            // Quvra and DPI reports go to the email_dpi address and DKS reports to email_dks. An
            // unknown agency throws, which ends the send after the temporary folder is removed and
            // the block is lifted.
            switch (doc->GetName()->GetAgency()) {
            case daQuvra:
            case daDPI:
                toDpi.append({path, doc});
                break;
            case daDKS:
                toDks.append({path, doc});
                break;
            case daUnknown:
                throw Error(QStringLiteral("Невідома установа."));
            }
            // A letter goes out as soon as 10 attachments gather, and the rest after the loop. For
            // example, 23 DPI reports are sent as letters of 10, 10 and 3. The first failure stops
            // the send.
            if (toDpi.size() >= 10 && !SendLetter(mailDpi, toDpi)) {
                failed = true;
                break;
            }
            if (toDks.size() >= 10 && !SendLetter(mailDks, toDks)) {
                failed = true;
                break;
            }
        }
        if (!failed && !toDpi.isEmpty()) {
            failed = !SendLetter(mailDpi, toDpi);
        }
        if (!failed && !toDks.isEmpty()) {
            failed = !SendLetter(mailDks, toDks);
        }
    }
    if (failed) {
        ShowErrorMessage(QStringLiteral("Помилка при надсиланні пошти: \r\n\r\n%1").arg(mail->GetErrorText()), this);
    } else {
        ShowInfoMessage(QStringLiteral("Звіти (%1) успішно відправлені.").arg(FSentCount), this);
        BindButtonOK(ActionSave);
    }
}

bool TFrameReports::SendLetter(const QString& MailTo, TAttachments& Attachments)
{
    const IMailSendPtr mail = GetMailSend();
    if (!mail) {
        return false;
    }
    QStringList paths;
    for (const TAttachment& attachment : Attachments) {
        paths << attachment.Path;
    }
    log(QStringLiteral("спроба відправки листа від %1 до %2 smtp=(%3:%4 %5, user=%6), кількість атачів %7")
            .arg(FMailFrom,
                 MailTo,
                 mail->GetHost(),
                 mail->GetPort(),
                 QString::number(static_cast<int>(mail->GetSecure())),
                 mail->GetUserLogin(),
                 QString::number(Attachments.size())));
    // Success is judged only by the error code after SendMail; the full SMTP session is logged
    // separately at log level 2.
    mail->SendMail(MailTo, FMailFrom, QString(), paths, QString());
    if (LogLevel.load() == 2) {
        Log(mail->GetSessionLog(),
            QStringLiteral("smtp_session_")
                + QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd hh_mm_ss")));
    }
    const bool sent = mail->GetErrorCode() == 0;
    if (!sent) {
        log(QStringLiteral("помилка SMTP компоненту: ") + mail->GetSessionLog());
        LabelConfigMailAccount->setVisible(true);
    } else {
        // Only on success are the attached documents marked as sent and their rows refreshed.
        for (const TAttachment& attachment : Attachments) {
            attachment.Doc->SetStatus(dsSended);
            UpdateListItem(attachment.Doc);
        }
        FSentCount += static_cast<int>(Attachments.size());
        log(QStringLiteral("листа успішно відправлено до %1, вкладенно (%2): %3")
                .arg(MailTo)
                .arg(Attachments.size())
                .arg(paths.join(QLatin1Char(','))));
        LabelConfigMailAccount->setVisible(false);
    }
    // The attachment files are deleted and the list cleared in both cases, so the caller's next
    // batch starts empty.
    for (const QString& path : paths) {
        DeleteFileEx(path);
    }
    Attachments.clear();
    return sent;
}

void TFrameReports::ActionSaveExecute()
{
    if (FDocuments.isEmpty()) {
        return;
    }
    // Indexed by the agency value; it records which agencies appear, so only their output folders
    // are offered for opening.
    bool agencies[4] = {false, false, false, false};
    for (const IDocumentPtr& doc : FDocuments) {
        agencies[doc->GetName()->GetAgency()] = true;
        // Only reports that are protected or sent lose their original file in the work folder; the
        // others stay for a later run.
        if (doc->GetStatus() != dsProtected && doc->GetStatus() != dsSended) {
            continue;
        }
        const QString path = doc->GetName()->GetOriginalFileName();
        if (!QFileInfo::exists(path)) {
            continue;
        }
        const int32_t size = FileSizeOf(path);
        DeleteFileEx(path);
        log(QStringLiteral("оригінальний файл видалено: %1 (%2 bytes)").arg(path).arg(size));
    }
    if (FProfile.SignAfterAction == asSaveToFile
        && AskYesNo(QStringLiteral("Відкрити каталоги з підписаними звітами?"), this, kOperatorCaption) == 6) {
        if (agencies[daQuvra]) {
            OpenOutside(FProfile.CatalogOutQuvra, FolderFailure(FProfile.CatalogOutQuvra), this);
        }
        if (agencies[daDPI]) {
            OpenOutside(FProfile.CatalogOutDpi, FolderFailure(FProfile.CatalogOutDpi), this);
        }
        if (agencies[daDKS]) {
            OpenOutside(FProfile.CatalogOutDks, FolderFailure(FProfile.CatalogOutDks), this);
        }
    }
    // Finishing always ends with closing the window, whether or not the folders were opened.
    ActionCloseFormExecute();
}

} // namespace qax
