#pragma once

// The certificate list that the store window and both choosers show: seven text columns, row pictures, sorting
// by any column with the direction marked in its header, the search by owner, and the way a row finds its
// certificate in the store again (only through its "Реквізити ЦСК" and "Серійний номер" texts). The rows hold
// texts only; every action looks its certificate up anew.

#include "dialogs/keys/FennixRef.h"

#include "tarvel/Tarvel.h"

#include <QDialog>
#include <QString>

#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tarvel {

// Columns of the list.
enum CertificateColumn
{
    kOwnerColumn = 0,
    kIssuerNameColumn = 1,
    kSerialColumn = 2,
    kSubjectColumn = 3,
    kIssuerColumn = 4,
    kKeyTypeColumn = 5,
    kUsageColumn = 6,
    kCertificateColumns = 7,
};

// The filter of a filling: the store's owner filter, then the key type (0 any) and the usage bits every row
// must have (0 none).
struct CertificateFilter
{
    bool useFilter = false;
    int kind = 0;
    int subkind = 0;
    int keyType = 0;
    int usageMask = 0;
};

class TCertificateListForm : public QDialog
{
public:
    TCertificateListForm(const QString& objectName, const QString& caption, int width, int height);

    void SetContext(TarvelContext* ctx) { ctx_ = ctx; }

    TarvelContext* context() const { return ctx_; }

    // Clears the list and adds a row for every entry of the store that passes the filter and reads whole; then
    // sorts by "Власник" ascending.
    void fillRows(const CertificateFilter& filter);

    void SortByColumn(int column);
    void ClearSortMarks();
    // Negative, zero or positive as a sorts before, with or after b.
    int ListViewCompare(QTreeWidgetItem* a, QTreeWidgetItem* b) const;

    void ListViewColumnClick(int column) { SortByColumn(column); }

    void SearchEditChange();

    int sortedColumn() const { return sortColumn_; }

    int columnDirection(int column) const { return directions_[static_cast<size_t>(column)]; }

    // The picture index of a row (0, 3 or 4).
    static int rowImage(QTreeWidgetItem* row);

    // Row lookup: the store entry of the row; false when the serial text does not convert or the store has no
    // such entry.
    bool lookupRow(QTreeWidgetItem* row, StoreHandle* handle) const;
    // The row's certificate with a reference of its own; empty when the lookup or the store fails.
    FennixRef<FnxCertificate> certificateOfRow(QTreeWidgetItem* row) const;

    // View and check of one row, with their messages; the check sets the row's picture again.
    void viewRow(QTreeWidgetItem* row);
    void checkRow(QTreeWidgetItem* row);

    // Runs the open dialog and adds each chosen file to the store, stopping at the first failure with its
    // message; true when files were chosen (the caller then refills).
    bool importFiles(const QString& title, const QString& filter, const QString& defaultSuffix);

    QWidget* TopPanel;
    QLabel* Image;
    QLabel* TopLabel;
    QLabel* CountLabel;
    QLabel* SearchLabel;
    QLineEdit* SearchEdit;
    QTreeWidget* ListView;
    QWidget* BottomPanel;
    QPushButton* OKButton;

protected:
    void setRowImage(QTreeWidgetItem* row, StoreHandle handle, FnxCertificate* certificate) const;

    SFennixObject* facade() const { return ctx_ != nullptr ? ctx_->fennix : nullptr; }

    FSCertificatesObject* store() const { return ctx_ != nullptr ? ctx_->certificateStore : nullptr; }

    uintptr_t ownWindow();

    CertificateFilter filter_;

private:
    TarvelContext* ctx_ = nullptr;
    int sortColumn_ = -1;
    std::vector<int> directions_ = std::vector<int>(kCertificateColumns, 0);
};

// True when the context has a certificate store that is open.
bool certificateStoreOpen(const TarvelContext* ctx);

} // namespace tarvel
