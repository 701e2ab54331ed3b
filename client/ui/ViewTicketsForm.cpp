/*
 * Builds and drives the saved-receipts page: it loads the profile's receipts into FTickets, shows
 * the ones that pass the period and authority filters as rows of a four-column tree, and prints or
 * deletes the selected ones. Each row stores its index into FTickets under Qt::UserRole. Sorting,
 * double-click, print and delete all map rows back through that index, so FTickets must not change
 * unless FillList rebuilds the rows. Filter choices are written to configuration on every change
 * and read back by SetProfileId, which reloads filters, receipts and rows in that order.
 * FInterfaceBlocked is held during print and delete so that CanClose refuses.
 */
#include "client/ui/ViewTicketsForm.h"

#include "client/core/Core.h"
#include "client/core/Dialogs.h"
#include "client/core/data/Utils.h"
#include "client/ui/Clock.h"
#include "client/ui/HeaderBand.h"
#include "client/ui/ViewTicketForm.h"

#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qax {

namespace {

// Column indices; they must match the order of the header labels set in the constructor.
constexpr int kColumnName = 0;
constexpr int kColumnType = 1;
constexpr int kColumnAgency = 2;
constexpr int kColumnDate = 3;
// More rows than this show the busy text while they are deleted.
constexpr int kQuietDeleteRows = 10;

// Configuration keys under which the filters are stored as their enum values in decimal text.
const QString kPeriodSetting = QStringLiteral("tickets_filter_period");
const QString kAgencySetting = QStringLiteral("tickets_filter_agency");

// A list row that sorts through its frame's comparison.
class TicketItem final : public QTreeWidgetItem
{
public:
    // The item adds itself to List as a top-level row; Frame must outlive the item, since every
    // comparison calls back into it.
    TicketItem(QTreeWidget* List, const TFrameSavedTickets* Frame)
        : QTreeWidgetItem(List)
        , m_frame(Frame)
    {}

    // QTreeWidget sorts through this operator; sortItems always asks for ascending order, so the
    // direction comes from the sign ListViewCompare returns for the list's current sort column.
    bool operator<(const QTreeWidgetItem& Other) const override
    {
        return m_frame->ListViewCompare(this, &Other, treeWidget()->sortColumn()) < 0;
    }

private:
    const TFrameSavedTickets* m_frame;
};

QLabel* newLabel(QWidget* Parent, const char* Name, const QString& Text)
{
    auto* label = new QLabel(Text, Parent);
    label->setObjectName(QString::fromLatin1(Name));
    return label;
}

// The filter labels look like links and act on a mouse release that eventFilter catches, since
// QLabel itself has no click signal.
QLabel* newFilterLabel(QWidget* Parent, const char* Name)
{
    QLabel* label = newLabel(Parent, Name, QString());
    label->setCursor(Qt::PointingHandCursor);
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    return label;
}

} // namespace

QString TicketTypeText(const TTicket& Ticket)
{
    const QFileInfo name(Ticket.FileName);
    switch (Ticket.Agency) {
    // Pension receipts are named by extension, matched without regard to case: "ab.kvt" gives
    // ".KVT" and so "Квитанція №2", "ab.xyz" shows ".xyz", and a name with no extension shows
    // nothing.
    case daQuvra: {
        const QString extension = QLatin1Char('.') + name.suffix();
        if (extension.compare(QLatin1String(".RPL"), Qt::CaseInsensitive) == 0) {
            return QStringLiteral("Квитанція №1");
        }
        if (extension.compare(QLatin1String(".KVT"), Qt::CaseInsensitive) == 0) {
            return QStringLiteral("Квитанція №2");
        }
        return name.suffix().isEmpty() ? QString() : extension;
    }
    case daDPI:
    case daDKS: {
        // completeBaseName drops only the last extension, so "ZV-12-1.xml" gives base "ZV-12-1",
        // its last dash is at 5 and the mark is '1'; a name with no dash, or one ending in a dash,
        // has a null mark and shows "-".
        const QString base = name.completeBaseName();
        const qsizetype dash = base.lastIndexOf(QLatin1Char('-'));
        const QChar mark = dash >= 0 && dash + 1 < base.size() ? base.at(dash + 1) : QChar();
        if (mark == QLatin1Char('0')) {
            return QStringLiteral("Звіт доставлено");
        }
        if (mark == QLatin1Char('1')) {
            return QStringLiteral("Квитанція №1");
        }
        if (mark == QLatin1Char('2')) {
            return QStringLiteral("Квитанція №2");
        }
        return QStringLiteral("-");
    }
    // An unknown authority falls through to the same "-" as an unmatched mark.
    case daUnknown:
        break;
    }
    return QStringLiteral("-");
}

TFrameSavedTickets::TFrameSavedTickets(QWidget* Parent)
    : TWorkFrame(Parent)
{
    setObjectName(QStringLiteral("FrameSavedTickets"));
    // The header band runs from edge to edge; the rest of the page keeps the usual margins.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    outer->addWidget(NewHeaderBand(this,
                                   QStringLiteral("Відкриття збережених квитанцій"),
                                   QStringLiteral("Оберіть квитанцію для перегляду"),
                                   LabelHeader1,
                                   LabelHeader2));
    // The body carries the page's margins and takes all extra height; it is also the widget whose
    // resize refits the footer count.
    auto* body = new QWidget(this);
    outer->addWidget(body, 1);
    auto* layout = new QVBoxLayout(body);

    auto* stack = new QWidget(this);
    auto* stackLayout = new QStackedLayout(stack);
    // StackAll keeps both the list and the empty panel visible in the stack; UpdateCounters shows
    // exactly one of them by hiding the other.
    stackLayout->setStackingMode(QStackedLayout::StackAll);
    PanelMain = new QWidget(stack);
    PanelMain->setObjectName(QStringLiteral("PanelMain"));
    // The accessible name doubles as the text of the centred empty-list label below.
    PanelMain->setAccessibleName(QStringLiteral("Немає збережених квитанцій для даного фільтру"));
    auto* panelLayout = new QVBoxLayout(PanelMain);
    QLabel* empty = newLabel(PanelMain, "LabelPanelMain", PanelMain->accessibleName());
    empty->setAlignment(Qt::AlignCenter);
    panelLayout->addWidget(empty);
    ListView = new QTreeWidget(stack);
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->setRootIsDecorated(false);
    // Extended selection lets Ctrl and Shift build the set SelectedRows returns for printing and
    // deleting.
    ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->setAllColumnsShowFocus(true);
    ListView->setHeaderLabels(
        {QStringLiteral("Звіт"), QStringLiteral("Тип"), QStringLiteral("Установа"), QStringLiteral("Дата")});
    // The type, authority and date are short and must be read whole; the report name takes the rest of the width
    // and is the one shortened (with an ellipsis) on a narrow page.
    ListView->header()->setMinimumSectionSize(75);
    ListView->header()->setStretchLastSection(false);
    ListView->header()->setSectionResizeMode(kColumnName, QHeaderView::Stretch);
    for (const int column : {kColumnType, kColumnAgency, kColumnDate}) {
        ListView->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    ListView->header()->setSectionsClickable(true);
    ListView->setContextMenuPolicy(Qt::CustomContextMenu);
    stackLayout->addWidget(ListView);
    stackLayout->addWidget(PanelMain);
    layout->addWidget(stack, 1);
    // A header click flips the sort state before re-sorting; see ListViewColumnClick.
    connect(ListView->header(), &QHeaderView::sectionClicked, this, [this](int c) { ListViewColumnClick(c); });
    connect(ListView, &QTreeWidget::itemDoubleClicked, this, [this] { ListViewDblClick(); });

    // The popup's print item and the Print button both trigger this one action, so printing has a
    // single handler.
    ActionPrintAll = new QAction(QStringLiteral("Надрукувати"), this);
    ActionPrintAll->setObjectName(QStringLiteral("ActionPrintAll"));
    connect(ActionPrintAll, &QAction::triggered, this, [this] { ActionPrintAllExecute(); });

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    ItemSelectAll = PopupMenu->addAction(QStringLiteral("Виділити всі"), this, [this] { SelectAllClick(); });
    ItemPrint = PopupMenu->addAction(QStringLiteral("Надрукувати обрані"), ActionPrintAll, &QAction::trigger);
    ItemDelete = PopupMenu->addAction(QStringLiteral("Видалити обрані"), this, [this] { DeleteClick(); });
    // The delete item's enabled state is refreshed each time the menu opens.
    connect(PopupMenu, &QMenu::aboutToShow, this, [this] { PopupMenuPopup(); });
    connect(ListView, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
        PopupMenu->popup(ListView->viewport()->mapToGlobal(At));
    });

    // Creates a named menu action from a UTF-8 caption, wired to Handler; used for both filter
    // menus.
    auto newAction = [this](QMenu* Menu, const char* Name, const char* Caption, auto Handler) {
        QAction* action = Menu->addAction(QString::fromUtf8(Caption));
        action->setObjectName(QString::fromLatin1(Name));
        connect(action, &QAction::triggered, this, Handler);
        return action;
    };
    PopupMenuFilterPeriod = new QMenu(this);
    PopupMenuFilterPeriod->setObjectName(QStringLiteral("PopupMenuFilterPeriod"));
    // UpdateCounters copies these captions into the footer label by indexing an array in
    // TFilterPeriod order, so changing a caption here also changes the footer sentence.
    ActionPeriodAll =
        newAction(PopupMenuFilterPeriod, "ActionPeriodAll", "весь період", [this] { SetFilterPeriod(fpAll); });
    ActionPeriodDay =
        newAction(PopupMenuFilterPeriod, "ActionPeriodDay", "сьогодні", [this] { SetFilterPeriod(fpToday); });
    ActionPeriodWeek = newAction(
        PopupMenuFilterPeriod, "ActionPeriodWeek", "останній тиждень", [this] { SetFilterPeriod(fpLastWeek); });
    ActionPeriodMonth = newAction(
        PopupMenuFilterPeriod, "ActionPeriodMonth", "останній місяць", [this] { SetFilterPeriod(fpLastMonth); });
    PopupMenuFilterAgency = new QMenu(this);
    PopupMenuFilterAgency->setObjectName(QStringLiteral("PopupMenuFilterAgency"));
    // These are created in a different order from TFilterAgency, but UpdateCounters indexes them
    // in enum order: faAll, faDPI, faDKS, faQuvra.
    ActionAgencyAll =
        newAction(PopupMenuFilterAgency, "ActionAgencyAll", "всіх установ", [this] { SetFilterAgency(faAll); });
    ActionAgencyDPI =
        newAction(PopupMenuFilterAgency, "ActionAgencyDPI", "Міндоходів", [this] { SetFilterAgency(faDPI); });
    ActionAgencyQuvra =
        newAction(PopupMenuFilterAgency, "ActionAgencyQuvra", "Міндоходів (ЄСВ)", [this] { SetFilterAgency(faQuvra); });
    ActionAgencyDKS =
        newAction(PopupMenuFilterAgency, "ActionAgencyDKS", "Комітету Статистики", [this] { SetFilterAgency(faDKS); });

    // The footer reads as a sentence: count, "за", period, "від", authority, then the two buttons
    // at the right.
    auto* footer = new QHBoxLayout();
    LabelTicketsCount = newLabel(this, "LabelTicketsCount", QString());
    LabelFilterPeriod = newFilterLabel(this, "LabelFilterPeriod");
    LabelFilterAgency = newFilterLabel(this, "LabelFilterAgency");
    // The frame filters these labels' events to turn a mouse release into a menu.
    LabelFilterPeriod->installEventFilter(this);
    LabelFilterAgency->installEventFilter(this);
    footer->addWidget(LabelTicketsCount);
    footer->addWidget(newLabel(this, "LabelFor", QStringLiteral("за")));
    footer->addWidget(LabelFilterPeriod);
    footer->addWidget(newLabel(this, "LabelFrom", QStringLiteral("від")));
    footer->addWidget(LabelFilterAgency);
    footer->addStretch(1);
    ButtonClose = new QPushButton(QStringLiteral("Назад"), this);
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    connect(ButtonClose, &QPushButton::clicked, this, [this] { ButtonCloseClick(); });
    ButtonPrint = new QPushButton(QStringLiteral("Надрукувати"), this);
    ButtonPrint->setObjectName(QStringLiteral("ButtonPrint"));
    connect(ButtonPrint, &QPushButton::clicked, ActionPrintAll, &QAction::trigger);
    footer->addWidget(ButtonClose);
    footer->addWidget(ButtonPrint);
    layout->addLayout(footer);
    // Kept so FitTicketsCount can measure the footer's minimum width.
    FFooter = footer;
    // The body is watched for resizes; the footer's labels end up as its children, and eventFilter
    // relies on that when it compares against the count label's parent.
    body->installEventFilter(this);
}

bool TFrameSavedTickets::eventFilter(QObject* Watched, QEvent* Event)
{
    // A body resize refits the count and then still passes to the base filter; a mouse release on
    // either filter label is consumed so nothing else handles it.
    if (Event->type() == QEvent::Resize && Watched == LabelTicketsCount->parentWidget()) {
        FitTicketsCount(static_cast<QResizeEvent*>(Event)->size().width());
    }
    if (Event->type() == QEvent::MouseButtonRelease) {
        if (Watched == LabelFilterPeriod) {
            LabelFilterPeriodClick();
            return true;
        }
        if (Watched == LabelFilterAgency) {
            LabelFilterAgencyClick();
            return true;
        }
    }
    return TWorkFrame::eventFilter(Watched, Event);
}

// Switching profile rereads the saved filters before the receipts, so FillList applies them.
void TFrameSavedTickets::SetProfileId(int32_t Id)
{
    TWorkFrame::SetProfileId(Id);
    LoadFilters();
    LoadTicketList();
    FillList();
}

void TFrameSavedTickets::LoadFilters()
{
    const IConfigurationPtr configuration = Core::Configuration();
    const int period = configuration->GetSetting(kPeriodSetting).toInt();
    const int agency = configuration->GetSetting(kAgencySetting).toInt();
    // A stored value outside the enum, or text that is not a number (toInt gives 0), falls back to
    // all.
    FFilterPeriod = period >= fpAll && period <= fpLastMonth ? static_cast<TFilterPeriod>(period) : fpAll;
    FFilterAgency = agency >= faAll && agency <= faQuvra ? static_cast<TFilterAgency>(agency) : faAll;
}

void TFrameSavedTickets::SaveFilters()
{
    const IConfigurationPtr configuration = Core::Configuration();
    configuration->SetSetting(kPeriodSetting, QString::number(FFilterPeriod));
    configuration->SetSetting(kAgencySetting, QString::number(FFilterAgency));
}

void TFrameSavedTickets::LoadTicketList()
{
    // The list is emptied first, so a load that adds nothing leaves the page with no receipts.
    FTickets.clear();
    LoadTickets(ProfileId(), FTickets);
}

void TFrameSavedTickets::FillList()
{
    // Rebuilding drops all rows and the selection; each new row's UserRole data is its index into
    // FTickets.
    ListView->clear();
    const double today = std::trunc(DateTimeToDouble(CurrentDateTime()));
    for (int i = 0; i < FTickets.size(); ++i) {
        const TTicket& ticket = FTickets[i];
        const double days = today - std::trunc(DateTimeToDouble(ticket.Received));
        // Whole days are compared, so the time of day is ignored. With fpLastWeek a receipt from
        // eight days ago gives days 8 > 7 and is skipped, one from seven days ago is kept, and
        // fpAll gives limit -1, which skips none; a date after today gives negative days and
        // always passes.
        const double limit = FFilterPeriod == fpToday       ? 1
                             : FFilterPeriod == fpLastWeek  ? 7
                             : FFilterPeriod == fpLastMonth ? 30
                                                            : -1;
        if (limit >= 0 && days > limit) {
            continue;
        }
        // A receipt with daUnknown shows only under faAll.
        const bool agency = FFilterAgency == faAll || (FFilterAgency == faDPI && ticket.Agency == daDPI)
                            || (FFilterAgency == faDKS && ticket.Agency == daDKS)
                            || (FFilterAgency == faQuvra && ticket.Agency == daQuvra);
        if (!agency) {
            continue;
        }
        auto* item = new TicketItem(ListView, this);
        item->setData(kColumnName, Qt::UserRole, i);
        item->setText(kColumnName, QFileInfo(ticket.FileName).completeBaseName());
        item->setText(kColumnType, TicketTypeText(ticket));
        item->setText(kColumnAgency, AgencyListText(ticket.Agency));
        // A received time that converts below 1.0 leaves the date cell blank; such rows still sort
        // by their raw value.
        if (DateTimeToDouble(ticket.Received) >= 1.0) {
            item->setText(kColumnDate, ReceiptDateText(ticket.Received, 1));
        }
    }
    UpdateCounters(ListView->topLevelItemCount());
}

void TFrameSavedTickets::UpdateCounters(int Count)
{
    // With rows, the list and Print are shown and the sort restarts as descending by date; with
    // none, the empty panel replaces the list and Print is hidden.
    if (Count > 0) {
        ListView->show();
        PanelMain->hide();
        // Sort state -1 is negative, so ListViewCompare inverts its results and the newest receipt
        // comes first; later column clicks are measured from this state.
        FSortState = -1;
        SortBy(kColumnDate);
        ButtonPrint->show();
        FTicketsCount = QStringLiteral("Всього квитанцій: %1").arg(Count);
    } else {
        ListView->hide();
        PanelMain->show();
        FTicketsCount = QStringLiteral("Квитанції відсутні");
        ButtonPrint->hide();
    }
    // Arrays in enum order turn the filter values into menu captions; they rely on FFilterPeriod
    // and FFilterAgency staying inside the enum, which LoadFilters ensures for stored values.
    const QAction* periods[] = {ActionPeriodAll, ActionPeriodDay, ActionPeriodWeek, ActionPeriodMonth};
    LabelFilterPeriod->setText(periods[FFilterPeriod]->text());
    const QAction* agencies[] = {ActionAgencyAll, ActionAgencyDPI, ActionAgencyDKS, ActionAgencyQuvra};
    LabelFilterAgency->setText(agencies[FFilterAgency]->text());
    // The count text just changed, so it is refitted to the body's current width.
    FitTicketsCount(LabelTicketsCount->parentWidget()->width());
}

// In a large font the footer's sentence and buttons may not fit the window's least width: the count, which opens
// the sentence, then gives up its end to an ellipsis and is read whole in its tooltip.
void TFrameSavedTickets::FitTicketsCount(int BodyWidth)
{
    // Starts again from the full text with no tooltip, so a wider window gets the whole count
    // back.
    LabelTicketsCount->setText(FTicketsCount);
    LabelTicketsCount->setToolTip(QString());
    // Invalidating makes minimumSize reflect the new label texts.
    FFooter->invalidate();
    const QWidget* body = LabelTicketsCount->parentWidget();
    const QMargins outer = body->layout()->contentsMargins();
    const QMargins inner = FFooter->contentsMargins();
    // width is the room inside both layouts' margins; excess is how far the footer's content, its
    // minimum less its own margins, overflows that room.
    const int width = BodyWidth - outer.left() - outer.right() - inner.left() - inner.right();
    const int excess = FFooter->minimumSize().width() - inner.left() - inner.right() - width;
    // Nothing is shortened when the footer fits, or before the body has had its first real size.
    if (excess <= 0 || !body->testAttribute(Qt::WA_Resized)) {
        return;
    }
    // The count label gives up exactly the excess: a 180-pixel label with 40 pixels of excess must
    // fit in 140.
    const int room = LabelTicketsCount->minimumSizeHint().width() - excess;
    const QFontMetrics metrics = LabelTicketsCount->fontMetrics();
    // The shortening measures in fractions of a pixel and the label in whole ones.
    int target = room;
    // Each pass elides to one pixel less until the label's hint is within room or the target
    // reaches zero; at least one pass always runs.
    do {
        LabelTicketsCount->setText(metrics.elidedText(FTicketsCount, Qt::ElideRight, std::max(target, 0)));
        --target;
    } while (target > 0 && LabelTicketsCount->minimumSizeHint().width() > room);
    // The tooltip carries the whole count only when the text was shortened.
    LabelTicketsCount->setToolTip(FTicketsCount);
}

void TFrameSavedTickets::SetFilterPeriod(TFilterPeriod Value)
{
    // Each filter change is saved at once and rebuilds the rows, which also resets the sort to
    // date.
    FFilterPeriod = Value;
    SaveFilters();
    FillList();
}

void TFrameSavedTickets::SetFilterAgency(TFilterAgency Value)
{
    FFilterAgency = Value;
    SaveFilters();
    FillList();
}

void TFrameSavedTickets::LabelFilterPeriodClick()
{
    // The menu opens just below the label's left edge.
    PopupMenuFilterPeriod->popup(LabelFilterPeriod->mapToGlobal(QPoint(0, LabelFilterPeriod->height())));
}

void TFrameSavedTickets::LabelFilterAgencyClick()
{
    PopupMenuFilterAgency->popup(LabelFilterAgency->mapToGlobal(QPoint(0, LabelFilterAgency->height())));
}

void TFrameSavedTickets::SortBy(int Column)
{
    // Always ascending: the real direction is folded into ListViewCompare through FSortState.
    ListView->sortItems(Column, Qt::AscendingOrder);
}

void TFrameSavedTickets::ListViewColumnClick(int Column)
{
    // The state is the 1-based column, negated by a second click on the same column. From the
    // initial -1, clicks on column 0 give 1 (ascending) and then -1 (descending); a click on a
    // different column starts ascending.
    FSortState = FSortState == Column + 1 ? -(Column + 1) : Column + 1;
    SortBy(Column);
}

int TFrameSavedTickets::ListViewCompare(const QTreeWidgetItem* A, const QTreeWidgetItem* B, int Column) const
{
    // Null items compare equal.
    if (A == nullptr || B == nullptr) {
        return 0;
    }
    int result = 0;
    // Dates compare on the receipts' received times, reached through the row indices, not on the
    // shown text; an index outside FTickets makes the two rows equal.
    if (Column == kColumnDate) {
        const int a = A->data(kColumnName, Qt::UserRole).toInt();
        const int b = B->data(kColumnName, Qt::UserRole).toInt();
        if (a < 0 || a >= FTickets.size() || b < 0 || b >= FTickets.size()) {
            return 0;
        }
        const double x = DateTimeToDouble(FTickets[a].Received);
        const double y = DateTimeToDouble(FTickets[b].Received);
        result = x < y ? -1 : x > y ? 1 : 0;
    } else {
        // Other columns compare their shown text without regard to case.
        result = A->text(Column).compare(B->text(Column), Qt::CaseInsensitive);
    }
    // A negative sort state reverses every comparison, for text and dates alike.
    return FSortState < 0 ? -result : result;
}

QList<QTreeWidgetItem*> TFrameSavedTickets::SelectedRows() const
{
    // Rows come back in display order, not in the order they were selected.
    QList<QTreeWidgetItem*> rows;
    for (int i = 0; i < ListView->topLevelItemCount(); ++i) {
        if (ListView->topLevelItem(i)->isSelected()) {
            rows << ListView->topLevelItem(i);
        }
    }
    return rows;
}

void TFrameSavedTickets::ListViewDblClick()
{
    const QList<QTreeWidgetItem*> rows = SelectedRows();
    // The current item is preferred when it is selected; otherwise the first selected row in
    // display order opens.
    QTreeWidgetItem* row = ListView->currentItem() && ListView->currentItem()->isSelected() ? ListView->currentItem()
                           : rows.isEmpty()                                                 ? nullptr
                                                                                            : rows.first();
    if (row == nullptr) {
        return;
    }
    const int index = row->data(kColumnName, Qt::UserRole).toInt();
    // When the receipt window returns true, the whole page reloads as on a profile switch, which
    // also rereads the filters.
    if (index >= 0 && index < FTickets.size() && ShowTicket(FTickets[index])) {
        SetProfileId(ProfileId());
    }
}

void TFrameSavedTickets::ActionPrintAllExecute()
{
    const QList<QTreeWidgetItem*> rows = SelectedRows();
    // With nothing selected only a hint is shown and no print dialog opens.
    if (rows.isEmpty()) {
        ShowInfoMessage(
            QStringLiteral("Оберіть квитанції які необхідно роздрукувати за допомогою миші та клавіш Ctrl або Shift."));
        return;
    }
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("PrintDialog"));
    // Cancelling the dialog prints nothing and never blocks the page.
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // While this is set, CanClose returns false.
    FInterfaceBlocked = true;
    const ISplashPtr splash = Core::NewSplash(nullptr);

    // The guard's destructor hides the splash and clears the block on any exit from the function's
    // scope.
    struct Unblock
    {
        TFrameSavedTickets* Self;
        ISplashPtr Splash;

        ~Unblock()
        {
            Splash->Hide();
            Self->FInterfaceBlocked = false;
        }
    } unblock{this, splash};

    splash->ShowMessage(QStringLiteral("Друк квитанцій"));
    for (const QTreeWidgetItem* row : rows) {
        // value() gives a default TTicket for an index outside FTickets, so such a row prints that
        // default's Data.
        PrintText(FTickets.value(row->data(kColumnName, Qt::UserRole).toInt()).Data);
    }
}

void TFrameSavedTickets::DeleteClick()
{
    const QList<QTreeWidgetItem*> rows = SelectedRows();
    // The question carries the selected count, even when it is zero; any answer code other than 6
    // leaves the receipts alone.
    if (AskYesNo(QStringLiteral("Справді бажаєте видалити %1 квитанцій?").arg(rows.size()), this, kOperatorCaption)
        != 6) {
        return;
    }
    FInterfaceBlocked = true;
    {
        // The inner scope ends the guard, so the splash is hidden and the page unblocked before
        // the reload.
        const ISplashPtr splash = Core::NewSplash(nullptr);

        struct Unblock
        {
            TFrameSavedTickets* Self;
            ISplashPtr Splash;

            ~Unblock()
            {
                Splash->Hide();
                Self->FInterfaceBlocked = false;
            }
        } unblock{this, splash};

        // The busy text depends on the number of rows in the list, not on how many are selected.
        if (ListView->topLevelItemCount() > kQuietDeleteRows) {
            splash->ShowMessage(QStringLiteral("Видалення квитанцій. Зачекайте..."));
        }
        for (const QTreeWidgetItem* row : rows) {
            // Each receipt is deleted by its Id, read through the row's index before the list is
            // reloaded.
            DeleteTicket(FTickets.value(row->data(kColumnName, Qt::UserRole).toInt()).Id);
        }
    }
    // Deleted receipts leave FTickets only through a fresh load, so the rows are rebuilt from one.
    LoadTicketList();
    FillList();
}

void TFrameSavedTickets::PopupMenuPopup()
{
    ItemDelete->setEnabled(!SelectedRows().isEmpty());
}

void TFrameSavedTickets::SelectAllClick()
{
    ListView->selectAll();
}

void TFrameSavedTickets::ButtonCloseClick()
{
    // Closes the main window, when there is one, not just this page.
    if (QWidget* main = MainWindow()) {
        main->close();
    }
}

} // namespace qax
