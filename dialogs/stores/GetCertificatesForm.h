#pragma once

// The certificate choosers: one certificate by selection or several by check boxes out of the store, narrowed by
// owner kind, key type and key usage. The result is a list of certificate references that the caller owns
// (HandleList). The recipient chooser starts with the caller's certificates checked and always shows itself.

#include "CertificateListForm.h"

class QAction;
class QMenu;
class QListWidget;
class QPushButton;

namespace tarvel {

class TImageLinkFrame;

class TGetCertificatesForm : public TCertificateListForm
{
public:
    TGetCertificatesForm();

    // The type picture of a filter.
    static int typePicture(const CertificateFilter& filter);

    void Setup(TarvelContext* ctx, const CertificateFilter& filter, const QString& headerText);
    void FillList();
    // The several-certificates mode: check boxes on every row.
    void setCheckBoxes(bool on);

    bool hasCheckBoxes() const { return checkBoxes_; }

    bool TakeSingleCandidate();
    // The rows checked, in list order.
    QList<QTreeWidgetItem*> checkedRows() const;

    // Moves the chosen certificate (single mode) to the caller.
    FennixRef<FnxCertificate> takeChosen() { return std::move(chosen_); }

    void FormShow();
    void OKButtonClick();
    void ListViewDblClick();
    void PMViewMenuItemClick();
    void CheckImageLinkFrameLabelClick();
    void ImportImageLinkFrameLabelClick();
    void PMAllMenuItemClick();
    void PMNoneMenuItemClick();
    void ListViewSelectItem();
    void PopupMenuPopup();
    void TypeListViewSelectItem();

    int typePictureIndex() const { return typePicture_; }

    QListWidget* TypeListView;
    TImageLinkFrame* ImportImageLinkFrame;
    TImageLinkFrame* CheckImageLinkFrame;
    QPushButton* CancelButton;
    QMenu* PopupMenu;
    QAction* PMViewMenuItem;
    QAction* PMCheckMenuItem;
    QAction* PMImportMenuItem;
    QAction* PMSplit2MenuItem;
    QAction* PMAllMenuItem;
    QAction* PMNoneMenuItem;

protected:
    TGetCertificatesForm(const QString& objectName, const QString& caption, int width, int height);
    void showEvent(QShowEvent* event) override;

    // The count line under the header; the recipient chooser has none.
    virtual void setCount();

private:
    void build();
    // Check boxes, all clear, on every row in the several-certificates mode; none otherwise.
    void applyCheckBoxes();

    FennixRef<FnxCertificate> chosen_;
    bool checkBoxes_ = false;
    bool shown_ = false;
    int typePicture_ = 8;
};

class TEMailGetCertificatesForm : public TGetCertificatesForm
{
public:
    TEMailGetCertificatesForm();

    // Checks the first row of each certificate of preselected (the list is only read).
    void Preselect(const HandleList* preselected);

protected:
    void setCount() override {}
};

// Builds the caller's list: one entry for the chosen certificate, or one for each checked row in list order; false
// (and an empty list) when a checked row's certificate is not found or memory runs out.
bool buildCertificateList(TGetCertificatesForm& form, bool singleSelect, HandleList* out);

} // namespace tarvel
