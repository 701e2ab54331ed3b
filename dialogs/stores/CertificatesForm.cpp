/*
 * The certificate store window. A drop-down of owner types picks a CertificateFilter, and every
 * change of it refills the list through fillRows. Bottom links and a context menu act on the
 * selected rows: view, check, delete, import and export. Selection changes show or hide the links,
 * and the menu's items are enabled just before it pops up. Delete and import write to the store at
 * once. Export writes files named after the owner-type identifier and the serial text.
 * ShowCertificates refuses a closed store and runs the form modally.
 */
#include "CertificatesForm.h"

#include "StoreDialogs.h"
#include "dialogs/keys/FolderChooser.h"
#include "dialogs/keys/Frames.h"
#include "dialogs/keys/Gui.h"
#include "dialogs/keys/ShowConventions.h"
#include "dialogs/keys/ShowRoutines.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

namespace tarvel {

namespace {

// Each item's useFilter, kind and subkind become the CertificateFilter of its list position in
// typeFilter. Key type and usage stay 0 there, so no item narrows by key type or usage.
struct TypeItem
{
    const char* text;
    int picture;
    bool useFilter;
    int kind;
    int subkind;
};

// The OCSP item comes before the TSP item, as the authority's own windows have it.
constexpr TypeItem kTypeItems[] = {
    {"всі сертифікати", 8, false, 0, 0},
    {"центри сертифікації ключів", 1, true, 1, 0},
    {"сервери ЦСК", 1, true, 2, 0},
    {"CMP-сервери", 2, true, 2, 1},
    {"OCSP-сервери", 3, true, 2, 3},
    {"TSP-сервери", 4, true, 2, 2},
    {"користувачі ЦСК", 5, true, 4, 0},
    {"адміністратори реєстрації", 6, true, 3, 0},
};

// The pictures of the drop-down list, in the order of its own image list.
int typeListPicture(int picture)
{
    constexpr int kOwnerPictures[] = {8, 0, 3, 3, 2, 5, 4};
    return kOwnerPictures[picture];
}

// Index of "користувачі ЦСК" in kTypeItems, counting from 0. FormShow selects it when the window
// is not opened for all types.
constexpr int kUsersItem = 6;

} // namespace

TCertificatesForm::TCertificatesForm()
    : TCertificateListForm(QStringLiteral("CertificatesForm"), QStringLiteral("Сертифікати"), 569, 416)
{
    TypeComboBoxEx = new QComboBox(TopPanel);
    TypeComboBoxEx->setObjectName(QStringLiteral("TypeComboBoxEx"));
    TypeComboBoxEx->setIconSize(QSize(16, 16));
    // Items are added in kTypeItems order, so a combo index is also a kTypeItems index, which
    // typeFilter relies on.
    for (const TypeItem& item : kTypeItems) {
        TypeComboBoxEx->addItem(QIcon(ownerTypePicture(typeListPicture(item.picture))), QString::fromUtf8(item.text));
    }
    TypeComboBoxEx->setGeometry(200, 29, 170, 22);
    // activated is emitted only on a user's choice, not on setCurrentIndex, so FormShow must
    // refill by itself.
    connect(TypeComboBoxEx, &QComboBox::activated, this, [this] { TypeComboBoxExChange(); });

    ImportImageLinkFrame = makeStoreLink(
        BottomPanel, QStringLiteral("ImportImageLinkFrame"), QStringLiteral("Імпортувати..."), 16, 11, [this] {
            ImportImageLinkFrameLabelClick();
        });
    ExportImageLinkFrame = makeStoreLink(
        BottomPanel, QStringLiteral("ExportImageLinkFrame"), QStringLiteral("Експортувати..."), 120, 11, [this] {
            ExportImageLinkFrameLabelClick();
        });
    DeleteImageLinkFrame =
        makeStoreLink(BottomPanel, QStringLiteral("DeleteImageLinkFrame"), QStringLiteral("Видалити"), 232, 11, [this] {
            DeleteImageLinkFrameLabelClick();
        });
    CheckImageLinkFrame = makeStoreLink(
        BottomPanel, QStringLiteral("CheckImageLinkFrame"), QStringLiteral("Перевірити..."), 316, 11, [this] {
            CheckImageLinkFrameLabelClick();
        });
    placeLinksInRow({ImportImageLinkFrame, ExportImageLinkFrame, DeleteImageLinkFrame, CheckImageLinkFrame}, 16);
    // OK is the default and the cancel button: Enter and Escape close the window.
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    PMViewMenuItem = PopupMenu->addAction(QStringLiteral("Переглянути..."));
    PMViewMenuItem->setObjectName(QStringLiteral("PMViewMenuItem"));
    PMCheckItem = PopupMenu->addAction(QStringLiteral("Перевірити..."));
    PMCheckItem->setObjectName(QStringLiteral("PMCheckItem"));
    PopupMenu->addSeparator();
    PMImportMenuItem = PopupMenu->addAction(QStringLiteral("Імпортувати..."));
    PMImportMenuItem->setObjectName(QStringLiteral("PMImportMenuItem"));
    PMExportMenuItem = PopupMenu->addAction(QStringLiteral("Експортувати..."));
    PMExportMenuItem->setObjectName(QStringLiteral("PMExportMenuItem"));
    PopupMenu->addSeparator();
    PMRemoveMenuItem = PopupMenu->addAction(QStringLiteral("Видалити"));
    PMRemoveMenuItem->setObjectName(QStringLiteral("PMRemoveMenuItem"));
    connect(PMViewMenuItem, &QAction::triggered, this, [this] { ListViewDblClick(); });
    connect(PMCheckItem, &QAction::triggered, this, [this] { CheckImageLinkFrameLabelClick(); });
    connect(PMImportMenuItem, &QAction::triggered, this, [this] { ImportImageLinkFrameLabelClick(); });
    connect(PMExportMenuItem, &QAction::triggered, this, [this] { ExportImageLinkFrameLabelClick(); });
    connect(PMRemoveMenuItem, &QAction::triggered, this, [this] { DeleteImageLinkFrameLabelClick(); });
    // The menu's enabled states are set by PopupMenuPopup right before each popup, so they always
    // match the selection at that moment.
    ListView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PopupMenuPopup();
        PopupMenu->popup(ListView->viewport()->mapToGlobal(at));
    });
    connect(ListView, &QTreeWidget::itemSelectionChanged, this, [this] { ListViewSelectItem(); });
    connect(ListView, &QTreeWidget::itemDoubleClicked, this, [this] { ListViewDblClick(); });
}

// Every way of closing yields Accepted, because the window has no result to return.
void TCertificatesForm::reject()
{
    // Escape and the close box end the window as OK does.
    accept();
}

CertificateFilter TCertificatesForm::typeFilter(int index)
{
    // An index outside the eight items, such as -1 from an empty combo, falls back to item 0. That
    // item is "всі сертифікати", with useFilter false.
    const TypeItem& item = kTypeItems[index >= 0 && index < 8 ? index : 0];
    CertificateFilter f;
    f.useFilter = item.useFilter;
    f.kind = item.kind;
    f.subkind = item.subkind;
    return f;
}

void TCertificatesForm::SetContext(TarvelContext* ctx, bool allTypes)
{
    TCertificateListForm::SetContext(ctx);
    allTypes_ = allTypes;
}

// showEvent comes on every show, so shown_ makes the first filling happen once. It runs only after
// ShowCertificates has already called SetContext.
void TCertificatesForm::showEvent(QShowEvent* event)
{
    TCertificateListForm::showEvent(event);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TCertificatesForm::FormShow()
{
    // The list is refilled here directly, since setting the index this way does not emit
    // activated.
    TypeComboBoxEx->setCurrentIndex(allTypes_ ? 0 : kUsersItem);
    refill();
}

void TCertificatesForm::TypeComboBoxExChange()
{
    refill();
}

void TCertificatesForm::refill()
{
    FillList(typeFilter(TypeComboBoxEx->currentIndex()));
}

// fillRows replaces all rows first, so setLinks and setCount read the new list.
void TCertificatesForm::FillList(const CertificateFilter& filter)
{
    fillRows(filter);
    setLinks();
    setCount();
}

void TCertificatesForm::setLinks()
{
    // Delete and export need at least one selected row, while check needs exactly one; import is
    // always shown. For example, with 3 rows selected, delete and export show and check hides.
    const int selected = static_cast<int>(ListView->selectedItems().size());
    DeleteImageLinkFrame->setVisible(selected >= 1);
    ExportImageLinkFrame->setVisible(selected >= 1);
    CheckImageLinkFrame->setVisible(selected == 1);
    ImportImageLinkFrame->setVisible(true);
}

void TCertificatesForm::setCount()
{
    CountLabel->setText(QStringLiteral("Кількість: ") + QString::number(ListView->topLevelItemCount())
                        + QStringLiteral(", тип власників:"));
    CountLabel->adjustSize();
    // The label's width changes with the number of digits in the count, so the combo is moved to
    // sit 4 pixels right of the label's new right edge.
    TypeComboBoxEx->move(CountLabel->x() + CountLabel->width() + 4, TypeComboBoxEx->y());
}

void TCertificatesForm::ListViewSelectItem()
{
    setLinks();
}

void TCertificatesForm::PopupMenuPopup()
{
    const int selected = static_cast<int>(ListView->selectedItems().size());
    PMViewMenuItem->setEnabled(selected >= 1);
    PMExportMenuItem->setEnabled(selected >= 1);
    PMRemoveMenuItem->setEnabled(selected >= 1);
    PMCheckItem->setEnabled(selected == 1);
    PMImportMenuItem->setEnabled(true);
}

void TCertificatesForm::ListViewDblClick()
{
    // Only the first selected row is viewed, even when several are selected.
    const QList<QTreeWidgetItem*> rows = selectedRowsInOrder(ListView);
    if (!rows.isEmpty()) {
        viewRow(rows.first());
    }
}

void TCertificatesForm::CheckImageLinkFrameLabelClick()
{
    const QList<QTreeWidgetItem*> rows = selectedRowsInOrder(ListView);
    if (!rows.isEmpty()) {
        checkRow(rows.first());
    }
}

void TCertificatesForm::DeleteImageLinkFrameLabelClick()
{
    const QList<QTreeWidgetItem*> rows = selectedRowsInOrder(ListView);
    if (rows.isEmpty()) {
        return;
    }
    if (!storeQuestion(this,
                       rows.size() == 1 ? QStringLiteral("Видалити сертифікат?")
                                        : QStringLiteral("Видалити сертифікати?"))) {
        return;
    }
    // The first pass removes entries from the store one by one. On the first failure it shows the
    // error with that row's serial text and refills, because the entries before it are already
    // gone from the store. Then it stops.
    for (QTreeWidgetItem* row : rows) {
        StoreHandle handle = nullptr;
        QString failure;
        if (!lookupRow(row, &handle)) {
            failure = QStringLiteral("Виникла помилка при пошуку сертифіката.");
        } else if (store()->ops->Delete(store(), handle) != FSTORE_OK) {
            failure = QStringLiteral("Виникла помилка при видаленні сертифіката.");
        }
        if (!failure.isEmpty()) {
            storeError(this, failure + QStringLiteral("\nРН: ") + row->text(kSerialColumn));
            refill();
            return;
        }
    }
    // Rows are deleted from the tree only after every store deletion succeeded. Deleting a
    // QTreeWidgetItem also takes it out of its tree, so no refill is needed.
    for (QTreeWidgetItem* row : rows) {
        delete row;
    }
    setLinks();
    setCount();
}

void TCertificatesForm::ImportImageLinkFrameLabelClick()
{
    // importFiles returns true when files were chosen, even if it stopped at a failure, so files
    // added before that failure still appear after the refill.
    if (importFiles(QStringLiteral("Імпорт сертифікатів"),
                    QStringLiteral("Файли з сертифікатами (*.cer *.crt *.pem)"),
                    QString())) {
        refill();
    }
}

// The name is the identifier, '-', the serial text and ".cer". For example, "CA" with serial text
// "1234" gives "CA-1234.cer". Both facade calls signal success with 1.
bool TCertificatesForm::exportName(FnxCertificate* certificate, const QString& serialText, QString& name) const
{
    int32_t type = 0;
    int32_t subtype = 0;
    if (facade()->ops->GetCertificateSubjectType(facade(), certificate, &type, &subtype) != 1) {
        return false;
    }
    char identifier[SFNX_DISPLAY_SIZE] = {};
    if (facade()->ops->SubjectTypeToText(facade(), type, subtype, identifier, 0, 1) != 1) {
        return false;
    }
    // The last byte is forced to zero so that fromNarrow stops inside the buffer, even if the text
    // filled it.
    identifier[SFNX_DISPLAY_SIZE - 1] = 0;
    name = fromNarrow(identifier) + QLatin1Char('-') + serialText + QStringLiteral(".cer");
    return true;
}

namespace {

// The certificate's encoding written to path; false when encoding or writing failed (encoded tells which).
bool writeEncoding(SFennixObject* s, FnxCertificate* certificate, const QString& path, bool* encoded)
{
    // The model is needed to free the encoded buffer. When encoding fails, the write is never
    // tried, and encoded is false, which tells the caller which message to show.
    FnxInterface* model = s->ops->GetFennix(s);
    DataBlob bytes{};
    *encoded = model != nullptr && certificate->ops->Encode(certificate, &bytes) == FNX_OK;
    if (!*encoded) {
        return false;
    }
    const bool written = s->ops->WriteFileBlob(s, nativePath(path).constData(), &bytes) == 1;
    // The buffer is freed after the write, whether or not the write succeeded.
    model->ops->FreeBuffer(model, &bytes);
    return written;
}

} // namespace

// The order is: look up the row, build the suggested name, ask for the path, then write. A failed
// lookup or name ends the export before any dialog opens.
void TCertificatesForm::exportOne(QTreeWidgetItem* row)
{
    FennixRef<FnxCertificate> certificate = certificateOfRow(row);
    if (certificate.get() == nullptr) {
        storeError(this, QStringLiteral("Виникла помилка при пошуку сертифіката"));
        return;
    }
    QString name;
    if (!exportName(certificate.get(), row->text(kSerialColumn), name)) {
        storeError(this, QStringLiteral("Виникла помилка при розборі сертифіката"));
        return;
    }
    const std::optional<QString> path = chooseSaveFile(this,
                                                       SaveFileRequest{QStringLiteral("Експорт сертифіката"),
                                                                       QStringLiteral("Файли з сертифікатами (*.cer)"),
                                                                       QStringLiteral("cer"),
                                                                       name});
    if (!path) {
        return;
    }
    // The window is repainted before the write, so the area under the closed save dialog is drawn
    // again.
    repaint();
    bool encoded = false;
    if (!writeEncoding(facade(), certificate.get(), *path, &encoded)) {
        storeError(this,
                   encoded ? QStringLiteral("Виникла помилка при записі сертифіката у файл")
                           : QStringLiteral("Виникла помилка при експорті сертифіката"));
    }
}

// One folder is chosen for all rows, and each row is written under its own exportName. Rows are
// handled in selection order and the loop stops at the first failure, so files written before that
// failure remain.
void TCertificatesForm::exportSeveral(const QList<QTreeWidgetItem*>& rows)
{
    QString folder;
    if (!SelectFolder(ownWindow(), folder, QStringLiteral("Каталог для сертифікатів"), false, false)) {
        return;
    }
    for (QTreeWidgetItem* row : rows) {
        QString failure;
        FennixRef<FnxCertificate> certificate = certificateOfRow(row);
        QString name;
        DataBlob bytes{};
        FnxInterface* model = facade()->ops->GetFennix(facade());
        if (certificate.get() == nullptr) {
            failure = QStringLiteral("Виникла помилка при пошуку сертифіката.");
        } else if (model == nullptr || certificate.get()->ops->Encode(certificate.get(), &bytes) != FNX_OK) {
            failure = QStringLiteral("Виникла помилка при експорті сертифіката.");
        } else if (!exportName(certificate.get(), row->text(kSerialColumn), name)) {
            failure = QStringLiteral("Виникла помилка при розборі сертифіката.");
        }
        // The certificate reference is released before the write, because only the encoded bytes
        // are needed from here on.
        certificate.reset();
        if (failure.isEmpty()) {
            const QString path = QDir(folder).filePath(name);
            if (facade()->ops->WriteFileBlob(facade(), nativePath(path).constData(), &bytes) != 1) {
                failure = QStringLiteral("Виникла помилка при записі сертифіката у файл.");
            }
        }
        // The buffer is freed only when Encode filled it. This covers the success path and the
        // name and write failures alike.
        if (model != nullptr && bytes.data != nullptr) {
            model->ops->FreeBuffer(model, &bytes);
        }
        if (!failure.isEmpty()) {
            storeError(this, failure + QStringLiteral("\nРН: ") + row->text(kSerialColumn));
            return;
        }
    }
}

void TCertificatesForm::ExportImageLinkFrameLabelClick()
{
    const QList<QTreeWidgetItem*> rows = selectedRowsInOrder(ListView);
    // One row goes through the save dialog with a suggested name, several rows go into one chosen
    // folder, and no selection does nothing.
    if (rows.size() == 1) {
        exportOne(rows.first());
    } else if (rows.size() > 1) {
        exportSeveral(rows);
    }
}

void ShowCertificates(TarvelContext* ctx, bool allTypes, bool single, const QString& caption, uintptr_t owner)
{
    // The window is not built at all when the store is closed; only the warning is shown.
    if (!certificateStoreOpen(ctx)) {
        storeWarning(ownerWidget(owner), QStringLiteral("Сертифікати не зчитано з файлового сховища"));
        return;
    }
    TCertificatesForm form;
    applyShowConventions(&form, single, caption, owner);
    // SetContext comes before showModal, so the first showEvent fills the list from this context
    // and with the right initial type.
    form.SetContext(ctx, allTypes);
    showModal(&form);
}

} // namespace tarvel
