#pragma once

// The certificate store window: the store's certificates narrowed to one kind of owner, with view, status check,
// delete, import and export. Every change goes to the store at once; the window returns nothing.

#include "CertificateListForm.h"

class QAction;
class QComboBox;
class QMenu;

namespace tarvel {

class TImageLinkFrame;

class TCertificatesForm : public TCertificateListForm
{
public:
    TCertificatesForm();

    void SetContext(TarvelContext* ctx, bool allTypes);

    // The filter of an item of the owner-type list.
    static CertificateFilter typeFilter(int index);

    void FillList(const CertificateFilter& filter);
    void FormShow();
    void TypeComboBoxExChange();
    void ListViewSelectItem();
    void ListViewDblClick();
    void CheckImageLinkFrameLabelClick();
    void DeleteImageLinkFrameLabelClick();
    void ImportImageLinkFrameLabelClick();
    void ExportImageLinkFrameLabelClick();
    void PopupMenuPopup();

    QComboBox* TypeComboBoxEx;
    TImageLinkFrame* ImportImageLinkFrame;
    TImageLinkFrame* ExportImageLinkFrame;
    TImageLinkFrame* DeleteImageLinkFrame;
    TImageLinkFrame* CheckImageLinkFrame;
    QMenu* PopupMenu;
    QAction* PMViewMenuItem;
    QAction* PMCheckItem;
    QAction* PMImportMenuItem;
    QAction* PMExportMenuItem;
    QAction* PMRemoveMenuItem;

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refill();
    void setLinks();
    void setCount();
    // The owner-type identifier of the export file names ("EU", "CA", ...); false when it cannot be read.
    bool exportName(FnxCertificate* certificate, const QString& serialText, QString& name) const;
    void exportOne(QTreeWidgetItem* row);
    void exportSeveral(const QList<QTreeWidgetItem*>& rows);

    bool allTypes_ = false;
    bool shown_ = false;
};

} // namespace tarvel
