#pragma once

// The CRL store window: the store's CRLs with view, import and delete. Every change goes to the store at once;
// the window returns nothing. A row finds its CRL again only through its "Реквізити ЦСК" and "Серійний номер"
// texts (20 zero bytes for a CRL without a number).

#include "tarvel/Tarvel.h"

#include <QDialog>

#include <optional>
#include <vector>

class QAction;
class QDateTime;
class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tarvel {

class TImageLinkFrame;

enum CrlColumn
{
    kCrlIssuerNameColumn = 0,
    kCrlNumberColumn = 1,
    kCrlThisUpdateColumn = 2,
    kCrlNextUpdateColumn = 3,
    kCrlIssuerColumn = 4,
    kCrlSignatureColumn = 5,
    kCrlColumns = 6,
};

class TCRLsForm : public QDialog
{
public:
    TCRLsForm();

    // Keeps the context and fills the list.
    void SetContext(TarvelContext* ctx);
    void FillList();
    void SortByColumn(int column);
    void ClearSortMarks(int column);
    int ListViewCompare(QTreeWidgetItem* a, QTreeWidgetItem* b) const;
    // "dd.mm.yyyy hh:nn:ss" read back; nullopt for a text without a date (an empty "Наступний").
    static std::optional<QDateTime> TextToDateTime(const QString& text);

    void ListViewSelectItem();

    void ListViewColumnClick(int column) { SortByColumn(column); }

    void ListViewDblClick();
    void ImportImageLinkFrameLabelClick();
    void DeleteImageLinkFrameLabelClick();
    void PopupMenuPopup();

    // The store entry of a row; false when there is none.
    bool lookupRow(QTreeWidgetItem* row, StoreHandle* handle) const;

    int sortedColumn() const { return sortColumn_; }

    int columnDirection(int column) const { return directions_[static_cast<size_t>(column)]; }

    void reject() override;

    QWidget* TopPanel;
    QLabel* TopLabel;
    QLabel* CountLabel;
    QTreeWidget* ListView;
    QWidget* BottomPanel;
    TImageLinkFrame* ImportImageLinkFrame;
    TImageLinkFrame* DeleteImageLinkFrame;
    QPushButton* OKButton;
    QMenu* PopupMenu;
    QAction* PMViewMenuItem;
    QAction* PMImportMenuItem;
    QAction* PMRemoveMenuItem;

private:
    bool sortLess(QTreeWidgetItem* a, QTreeWidgetItem* b) const;
    void setCount();

    TarvelContext* ctx_ = nullptr;
    int sortColumn_ = -1;
    std::vector<int> directions_ = std::vector<int>(kCrlColumns, 0);
};

} // namespace tarvel
