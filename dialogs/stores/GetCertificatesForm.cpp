/*
 * Builds the certificate choosers on top of the certificate list form and turns what the user
 * picked into a HandleList that the caller owns. ShowGetCertificates and ShowEMailGetCertificates
 * stop with a warning when the store is not open. Otherwise they set the check-box mode, call
 * Setup with the filter and header, and either take the single candidate at once or run the form
 * modally. They then pass the form to buildCertificateList. In single mode the choice is carried
 * in chosen_, which OKButtonClick or TakeSingleCandidate set and takeChosen moves out; in
 * check-box mode the result is read back from the checked rows.
 */
#include "GetCertificatesForm.h"

#include "CertificateList.h"
#include "StoreDialogs.h"
#include "dialogs/keys/Frames.h"
#include "dialogs/keys/Gui.h"
#include "dialogs/keys/ShowConventions.h"
#include "dialogs/keys/ShowRoutines.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

namespace tarvel {

TGetCertificatesForm::TGetCertificatesForm()
    : TGetCertificatesForm(QStringLiteral("GetCertificatesForm"), QStringLiteral("Сертифікати"), 569, 341)
{}

TGetCertificatesForm::TGetCertificatesForm(const QString& objectName, const QString& caption, int width, int height)
    : TCertificateListForm(objectName, caption, width, height)
{
    // build needs ListView, TopPanel, BottomPanel, OKButton and Image. The base form constructor
    // has already finished, so these exist here.
    build();
}

void TGetCertificatesForm::build()
{
    // Only one row can be selected, so OKButtonClick and the view or check actions can simply take
    // the first selected row.
    ListView->setSelectionMode(QAbstractItemView::SingleSelection);

    // Setup puts exactly one item here, the owner-type picture of the filter. A 36x36 frame with a
    // 32x32 icon size shows just that picture, with no scroll bars.
    TypeListView = new QListWidget(TopPanel);
    TypeListView->setObjectName(QStringLiteral("TypeListView"));
    TypeListView->setGeometry(12, 12, 36, 36);
    TypeListView->setFrameShape(QFrame::NoFrame);
    TypeListView->setViewMode(QListView::IconMode);
    TypeListView->setIconSize(QSize(32, 32));
    TypeListView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TypeListView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(TypeListView, &QListWidget::itemSelectionChanged, this, [this] { TypeListViewSelectItem(); });

    ImportImageLinkFrame = makeStoreLink(
        BottomPanel, QStringLiteral("ImportImageLinkFrame"), QStringLiteral("Імпортувати..."), 16, 11, [this] {
            ImportImageLinkFrameLabelClick();
        });
    CheckImageLinkFrame = makeStoreLink(
        BottomPanel, QStringLiteral("CheckImageLinkFrame"), QStringLiteral("Перевірити..."), 120, 11, [this] {
            CheckImageLinkFrameLabelClick();
        });
    // This moves the links from x = 16 with a 12-pixel gap, so the 120 given to the check link is
    // replaced. The check link ends up at 16 + import link width + 12.
    placeLinksInRow({ImportImageLinkFrame, CheckImageLinkFrame}, 16);
    Image->setVisible(false);
    const int w = width();
    // The buttons are right-aligned using the width at build time. For the default 569, Cancel
    // sits at 569-16-75 = 478 and OK at 569-16-75-8-75 = 395.
    OKButton->setGeometry(w - 16 - 75 - 8 - 75, 11, 75, 22);
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
    CancelButton = new QPushButton(QStringLiteral("Відміна"), BottomPanel);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(w - 16 - 75, 11, 75, 22);
    // The Cancel button does not turn itself into the default button when it gets focus.
    CancelButton->setAutoDefault(false);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    PMViewMenuItem = PopupMenu->addAction(QStringLiteral("Переглянути"));
    PMViewMenuItem->setObjectName(QStringLiteral("PMViewMenuItem"));
    PMCheckMenuItem = PopupMenu->addAction(QStringLiteral("Перевірити"));
    PMCheckMenuItem->setObjectName(QStringLiteral("PMCheckMenuItem"));
    PopupMenu->addSeparator();
    PMImportMenuItem = PopupMenu->addAction(QStringLiteral("Імпортувати..."));
    PMImportMenuItem->setObjectName(QStringLiteral("PMImportMenuItem"));
    // The separator is kept as a member so that FormShow can hide it together with the All and
    // None items when there are no check boxes.
    PMSplit2MenuItem = PopupMenu->addSeparator();
    PMSplit2MenuItem->setObjectName(QStringLiteral("PMSplit2MenuItem"));
    PMAllMenuItem = PopupMenu->addAction(QStringLiteral("Всі"));
    PMAllMenuItem->setObjectName(QStringLiteral("PMAllMenuItem"));
    PMNoneMenuItem = PopupMenu->addAction(QStringLiteral("Жодного"));
    PMNoneMenuItem->setObjectName(QStringLiteral("PMNoneMenuItem"));
    connect(PMViewMenuItem, &QAction::triggered, this, [this] { PMViewMenuItemClick(); });
    connect(PMCheckMenuItem, &QAction::triggered, this, [this] { CheckImageLinkFrameLabelClick(); });
    connect(PMImportMenuItem, &QAction::triggered, this, [this] { ImportImageLinkFrameLabelClick(); });
    connect(PMAllMenuItem, &QAction::triggered, this, [this] { PMAllMenuItemClick(); });
    connect(PMNoneMenuItem, &QAction::triggered, this, [this] { PMNoneMenuItemClick(); });
    ListView->setContextMenuPolicy(Qt::CustomContextMenu);
    // PopupMenuPopup runs first so the enabled states match the current selection. The request
    // position is in viewport coordinates, so it is mapped from the viewport to global
    // coordinates.
    connect(ListView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PopupMenuPopup();
        PopupMenu->popup(ListView->viewport()->mapToGlobal(at));
    });
    connect(ListView, &QTreeWidget::itemSelectionChanged, this, [this] { ListViewSelectItem(); });
    connect(ListView, &QTreeWidget::itemDoubleClicked, this, [this] { ListViewDblClick(); });
}

// Without a filter, or for an unknown kind, the result is 8, the plain certificate picture. Kind 2
// maps subkind 1 to 1, 2 to 2 and any other value to 3. Kind 4 maps 1 to 6, 2 to 7 and any other
// value to 5. For example, kind 4 with subkind 0 gives 5.
int TGetCertificatesForm::typePicture(const CertificateFilter& f)
{
    if (!f.useFilter) {
        return 8;
    }
    switch (f.kind) {
    case 1:
        return 0;
    case 2:
        return f.subkind == 1 ? 1 : (f.subkind == 2 ? 2 : 3);
    case 3:
        return 4;
    case 4:
        return f.subkind == 1 ? 6 : (f.subkind == 2 ? 7 : 5);
    default:
        return 8;
    }
}

void TGetCertificatesForm::Setup(TarvelContext* ctx, const CertificateFilter& filter, const QString& headerText)
{
    SetContext(ctx);
    filter_ = filter;
    // The index is stored so that typePictureIndex can report it later.
    typePicture_ = typePicture(filter);
    // The list is cleared first, so calling Setup again still leaves exactly one picture.
    TypeListView->clear();
    new QListWidgetItem(QIcon(ownerTypePicture(typePicture_)), QString(), TypeListView);
    TopLabel->setText(headerText);
    FillList();
}

// Filling replaces the rows, so the check boxes are applied again afterwards, and every row starts
// unchecked. This means a refill after an import drops all existing check marks. The check link
// and the count are then updated for the new rows.
void TGetCertificatesForm::FillList()
{
    fillRows(filter_);
    applyCheckBoxes();
    ListViewSelectItem();
    setCount();
}

void TGetCertificatesForm::setCount()
{
    CountLabel->setText(QStringLiteral("Кількість: ") + QString::number(ListView->topLevelItemCount()));
}

// It acts only when the mode changes. Switching it on clears every mark, so call it before
// Preselect, not after.
void TGetCertificatesForm::setCheckBoxes(bool on)
{
    if (on != checkBoxes_) {
        checkBoxes_ = on;
        applyCheckBoxes();
    }
}

void TGetCertificatesForm::applyCheckBoxes()
{
    const bool on = checkBoxes_;
    for (int i = 0; i < ListView->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = ListView->topLevelItem(i);
        if (on) {
            row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
            // Setting an explicit Unchecked state is what makes the box appear on the row.
            row->setCheckState(0, Qt::Unchecked);
        } else {
            row->setFlags(row->flags() & ~Qt::ItemIsUserCheckable);
            // Removing the check-state data hides the box. Clearing only the flag would still
            // leave the box drawn.
            row->setData(0, Qt::CheckStateRole, QVariant());
        }
    }
}

QList<QTreeWidgetItem*> TGetCertificatesForm::checkedRows() const
{
    QList<QTreeWidgetItem*> rows;
    // Outside check-box mode the result is always empty, whatever state data the rows hold.
    if (!checkBoxes_) {
        return rows;
    }
    for (int i = 0; i < ListView->topLevelItemCount(); ++i) {
        if (ListView->topLevelItem(i)->checkState(0) == Qt::Checked) {
            rows << ListView->topLevelItem(i);
        }
    }
    return rows;
}

// This succeeds only in single mode with exactly one row whose certificate can be found. It then
// stores the certificate in chosen_, so the caller can skip showing the window.
bool TGetCertificatesForm::TakeSingleCandidate()
{
    if (checkBoxes_ || ListView->topLevelItemCount() != 1) {
        return false;
    }
    FennixRef<FnxCertificate> certificate = certificateOfRow(ListView->topLevelItem(0));
    if (certificate.get() == nullptr) {
        return false;
    }
    chosen_ = std::move(certificate);
    return true;
}

void TGetCertificatesForm::showEvent(QShowEvent* event)
{
    TCertificateListForm::showEvent(event);
    // FormShow runs only on the first show. By then the callers have fixed the check-box mode, so
    // the menu's All and None part matches the final mode.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TGetCertificatesForm::FormShow()
{
    PMSplit2MenuItem->setVisible(checkBoxes_);
    PMAllMenuItem->setVisible(checkBoxes_);
    PMNoneMenuItem->setVisible(checkBoxes_);
}

void TGetCertificatesForm::OKButtonClick()
{
    // In check-box mode at least one row must be checked. The result itself is built later from
    // checkedRows.
    if (checkBoxes_) {
        if (checkedRows().isEmpty()) {
            storeWarning(this, QStringLiteral("Не обрано жодного сертифіката"));
            return;
        }
        accept();
        return;
    }
    const QList<QTreeWidgetItem*> rows = selectedRowsInOrder(ListView);
    if (rows.isEmpty()) {
        storeWarning(this, QStringLiteral("Сертифікат не обрано"));
        return;
    }
    FennixRef<FnxCertificate> certificate = certificateOfRow(rows.first());
    // If the selected row has no certificate, the dialog simply stays open without any message.
    if (certificate.get() == nullptr) {
        return;
    }
    chosen_ = std::move(certificate);
    accept();
}

void TGetCertificatesForm::ListViewDblClick()
{
    const QList<QTreeWidgetItem*> rows = selectedRowsInOrder(ListView);
    if (rows.isEmpty()) {
        return;
    }
    // In check-box mode a double-click only shows the row, because one row does not settle a
    // choice of several. In single mode it acts like OK.
    if (checkBoxes_) {
        viewRow(rows.first());
    } else {
        OKButtonClick();
    }
}

void TGetCertificatesForm::PMViewMenuItemClick()
{
    const QList<QTreeWidgetItem*> rows = selectedRowsInOrder(ListView);
    if (!rows.isEmpty()) {
        viewRow(rows.first());
    }
}

void TGetCertificatesForm::CheckImageLinkFrameLabelClick()
{
    const QList<QTreeWidgetItem*> rows = selectedRowsInOrder(ListView);
    if (!rows.isEmpty()) {
        checkRow(rows.first());
    }
}

void TGetCertificatesForm::ImportImageLinkFrameLabelClick()
{
    // The list is refilled only when importFiles reports success. Because the refill resets check
    // marks, earlier marks are lost after an import.
    if (importFiles(QStringLiteral("Сертифікати"),
                    QStringLiteral("Файли з сертифікатами (*.cer *.crt)"),
                    QStringLiteral("cer"))) {
        FillList();
    }
}

void TGetCertificatesForm::PMAllMenuItemClick()
{
    // The checkBoxes_ test in the loop condition makes this do nothing in single mode, even if the
    // action were triggered.
    for (int i = 0; checkBoxes_ && i < ListView->topLevelItemCount(); ++i) {
        ListView->topLevelItem(i)->setCheckState(0, Qt::Checked);
    }
}

void TGetCertificatesForm::PMNoneMenuItemClick()
{
    for (int i = 0; checkBoxes_ && i < ListView->topLevelItemCount(); ++i) {
        ListView->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
    }
}

void TGetCertificatesForm::ListViewSelectItem()
{
    // The check link is visible only when exactly one row is selected. With single selection, that
    // means whenever any row is selected.
    CheckImageLinkFrame->setVisible(ListView->selectedItems().size() == 1);
}

void TGetCertificatesForm::PopupMenuPopup()
{
    const bool one = ListView->selectedItems().size() == 1;
    PMViewMenuItem->setEnabled(one);
    PMCheckMenuItem->setEnabled(one);
    PMImportMenuItem->setEnabled(true);
}

void TGetCertificatesForm::TypeListViewSelectItem()
{
    // Clearing the selection fires this handler again, but the selection is then empty, so it
    // stops there. As a result, the type picture never stays selected.
    if (!TypeListView->selectedItems().isEmpty()) {
        TypeListView->clearSelection();
    }
}

// The recipient form is 567x443. It wraps a two-line header and hides the count; its empty
// setCount also leaves the count text unset.
TEMailGetCertificatesForm::TEMailGetCertificatesForm()
    : TGetCertificatesForm(
        QStringLiteral("EMailGetCertificatesForm"), QStringLiteral("Сертифікати отримувачів"), 567, 443)
{
    TopLabel->setWordWrap(true);
    TopLabel->setGeometry(56, 10, 361, 39);
    CountLabel->setVisible(false);
}

// Each certificate is identified by its issuer text and serial text, both read through the facade.
// It is matched against the serial and issuer columns, and only the first matching row is checked.
// Null holders, and entries where either facade call does not return 1, are skipped. The list must
// already be filled by Setup.
void TEMailGetCertificatesForm::Preselect(const HandleList* preselected)
{
    SFennixObject* s = facade();
    if (preselected == nullptr || preselected->items == nullptr || s == nullptr) {
        return;
    }
    for (int32_t i = 0; i < preselected->count; ++i) {
        FnxCertificate** holder = preselected->items[i];
        if (holder == nullptr || *holder == nullptr) {
            continue;
        }
        std::vector<char> issuer(SFNX_NAME_TEXT_SIZE, 0);
        uint8_t serial[FNX_SERIAL_SIZE] = {};
        char serialText[SFNX_SERIAL_TEXT_SIZE] = {};
        if (s->ops->GetCertificateIssuerAndSerial(s, *holder, issuer.data(), serial, nullptr) != 1
            || s->ops->SerialToText(s, serial, 0, serialText) != 1) {
            continue;
        }
        const QString serialRow = fromNarrow(serialText);
        const std::string issuerText(issuer.data());
        for (int r = 0; r < ListView->topLevelItemCount(); ++r) {
            QTreeWidgetItem* row = ListView->topLevelItem(r);
            // The issuer is compared in narrow form because the facade returns it that way. The
            // row text is converted with toNarrow to match.
            if (row->text(kSerialColumn) == serialRow && toNarrow(row->text(kIssuerColumn)) == issuerText) {
                row->setCheckState(0, Qt::Checked);
                break;
            }
        }
    }
}

// Each entry is a holder allocated through the facade's AllocateMemory, filled with a reference
// released from its FennixRef. The list therefore owns every certificate in it. For example, three
// checked rows lead to AllocCertificateList for 3 and then holders in list order. The out
// parameter is written only on success.
bool buildCertificateList(TGetCertificatesForm& form, bool singleSelect, HandleList* out)
{
    TarvelContext* ctx = form.context();
    SFennixObject* s = ctx->fennix;
    HandleList list{0, nullptr};
    if (singleSelect) {
        // takeChosen moves the certificate out, so a second call would return null and this branch
        // would fail.
        FennixRef<FnxCertificate> chosen = form.takeChosen();
        if (chosen.get() == nullptr || !AllocCertificateList(ctx, 1, &list)) {
            return false;
        }
        auto* holder = static_cast<FnxCertificate**>(s->ops->AllocateMemory(s, sizeof(FnxCertificate*)));
        if (holder == nullptr) {
            FreeCertificates(ctx, &list);
            return false;
        }
        *holder = chosen.take();
        list.items[0] = holder;
        *out = list;
        return true;
    }
    const QList<QTreeWidgetItem*> rows = form.checkedRows();
    if (rows.isEmpty() || !AllocCertificateList(ctx, static_cast<int>(rows.size()), &list)) {
        return false;
    }
    for (int i = 0; i < rows.size(); ++i) {
        FennixRef<FnxCertificate> certificate = form.certificateOfRow(rows[i]);
        // A row without a certificate gets no holder. It is then handled the same way as a failed
        // allocation.
        auto* holder = certificate.get() != nullptr
                           ? static_cast<FnxCertificate**>(s->ops->AllocateMemory(s, sizeof(FnxCertificate*)))
                           : nullptr;
        if (holder == nullptr) {
            // Everything gathered so far goes back; the caller gets nothing.
            FreeCertificates(ctx, &list);
            return false;
        }
        *holder = certificate.take();
        list.items[i] = holder;
    }
    *out = list;
    return true;
}

bool ShowGetCertificates(TarvelContext* ctx,
                         bool useFilter,
                         int kind,
                         int subkind,
                         int keyType,
                         int usageMask,
                         const QString& header,
                         bool singleSelect,
                         bool autoIfOne,
                         HandleList* out,
                         bool single,
                         const QString& caption,
                         uintptr_t owner)
{
    // When the store is not open, the warning appears over the owner's widget, and the out
    // parameter is left untouched.
    if (!certificateStoreOpen(ctx)) {
        storeWarning(ownerWidget(owner), QStringLiteral("Сертифікати не зчитано з файлового сховища"));
        return false;
    }
    TGetCertificatesForm form;
    applyShowConventions(&form, single, caption, owner);
    // Check boxes are used exactly when several certificates may be chosen.
    form.setCheckBoxes(!singleSelect);
    form.Setup(ctx, CertificateFilter{useFilter, kind, subkind, keyType, usageMask}, header);
    // Because of short-circuiting, the window is never shown when TakeSingleCandidate succeeds.
    // For example, with singleSelect and autoIfOne set and a filter that leaves one usable row,
    // the list is returned with no dialog shown.
    const bool chosen = (singleSelect && autoIfOne && form.TakeSingleCandidate()) || showModal(&form);
    return chosen && buildCertificateList(form, singleSelect, out);
}

bool ShowEMailGetCertificates(TarvelContext* ctx,
                              bool useFilter,
                              int kind,
                              int subkind,
                              int keyType,
                              int usageMask,
                              const QString& header,
                              bool singleSelect,
                              const HandleList* preselected,
                              HandleList* out,
                              bool single,
                              const QString& caption,
                              uintptr_t owner)
{
    if (!certificateStoreOpen(ctx)) {
        storeWarning(ownerWidget(owner), QStringLiteral("Сертифікати не зчитано з файлового сховища"));
        return false;
    }
    TEMailGetCertificatesForm form;
    applyShowConventions(&form, single, caption, owner);
    // Check boxes are switched on before Setup and Preselect, so the preselected marks are set on
    // rows that can be checked.
    form.setCheckBoxes(true);
    form.Setup(ctx, CertificateFilter{useFilter, kind, subkind, keyType, usageMask}, header);
    form.Preselect(preselected);
    // The check marks are set before the selection mode: in single selection they play no part.
    form.setCheckBoxes(!singleSelect);
    // The recipient chooser always shows its window; it has no automatic single-candidate path.
    return showModal(&form) && buildCertificateList(form, singleSelect, out);
}

} // namespace tarvel
