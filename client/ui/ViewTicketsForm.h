// The stored-receipts page: the profile's rows of the receipt table, filtered by period and authority and
// sorted by any column; one receipt shown in the receipt window, the selected ones printed or deleted.
#pragma once

#include "client/core/Interfaces.h"
#include "client/core/data/Ticket.h"
#include "client/ui/MainForm.h"

#include <QDateTime>

#include <cstdint>

class QAction;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qax {

enum TFilterPeriod : uint8_t
{
    fpAll,
    fpToday,
    fpLastWeek,
    fpLastMonth
};

enum TFilterAgency : uint8_t
{
    faAll,
    faDPI,
    faDKS,
    faQuvra
};

// The receipt type the list shows: by extension for pension receipts, by the character after the name's last
// "-" for tax and statistics receipts.
QString TicketTypeText(const TTicket& Ticket);

class TFrameSavedTickets final : public TWorkFrame
{
public:
    explicit TFrameSavedTickets(QWidget* Parent = nullptr);

    void SetProfileId(int32_t Id) override;

    bool CanClose() override { return !FInterfaceBlocked; }

    void LoadFilters();
    void SaveFilters();
    void LoadTicketList();
    void FillList();
    void UpdateCounters(int Count);

    void SetFilterPeriod(TFilterPeriod Value);
    void SetFilterAgency(TFilterAgency Value);
    void LabelFilterPeriodClick();
    void LabelFilterAgencyClick();
    void ListViewColumnClick(int Column);
    // Negative, zero or positive as row A sorts before, with or after row B by Column and the sort state.
    int ListViewCompare(const QTreeWidgetItem* A, const QTreeWidgetItem* B, int Column) const;
    void ListViewDblClick();
    void ActionPrintAllExecute();
    void DeleteClick();
    void PopupMenuPopup();
    void SelectAllClick();
    void ButtonCloseClick();

    const TTickets& Tickets() const { return FTickets; }

    int SortState() const { return FSortState; }

    QLabel* LabelHeader1 = nullptr;
    QLabel* LabelHeader2 = nullptr;
    QWidget* PanelMain = nullptr;
    QTreeWidget* ListView = nullptr;
    QLabel* LabelTicketsCount = nullptr;
    QLabel* LabelFilterPeriod = nullptr;
    QLabel* LabelFilterAgency = nullptr;
    QPushButton* ButtonClose = nullptr;
    QPushButton* ButtonPrint = nullptr;
    QMenu* PopupMenu = nullptr;
    QAction* ItemSelectAll = nullptr;
    QAction* ItemPrint = nullptr;
    QAction* ItemDelete = nullptr;
    QMenu* PopupMenuFilterPeriod = nullptr;
    QMenu* PopupMenuFilterAgency = nullptr;
    QAction* ActionPrintAll = nullptr;
    QAction* ActionPeriodAll = nullptr;
    QAction* ActionPeriodDay = nullptr;
    QAction* ActionPeriodWeek = nullptr;
    QAction* ActionPeriodMonth = nullptr;
    QAction* ActionAgencyAll = nullptr;
    QAction* ActionAgencyDPI = nullptr;
    QAction* ActionAgencyQuvra = nullptr;
    QAction* ActionAgencyDKS = nullptr;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void SortBy(int Column);
    QList<QTreeWidgetItem*> SelectedRows() const;
    void FitTicketsCount(int BodyWidth);

    TTickets FTickets;
    bool FInterfaceBlocked = false;
    TFilterPeriod FFilterPeriod = fpAll;
    TFilterAgency FFilterAgency = faAll;
    int FSortState = -1;
    QHBoxLayout* FFooter = nullptr;
    QString FTicketsCount;
};

} // namespace qax
