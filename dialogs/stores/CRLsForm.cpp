/*
 * Shows the CRLs of the context's CRL store in a sortable list and lets the operator view, import
 * and delete them, with each change going to the store at once. FillList reads every store entry
 * through crlRowTexts into a row of six texts. Sorting then runs through SortByColumn,
 * ListViewCompare and sortLess, with one direction kept per column. The view and delete actions,
 * from the links, the double-click or the context menu, find a row's CRL again through lookupRow,
 * which rebuilds the issuer and serial number from the row's texts. ShowCRLs checks that the store
 * is open, then builds the form, gives it the context with SetContext and runs it modally.
 */
#include "CRLsForm.h"

#include "StoreDialogs.h"
#include "dialogs/keys/FennixRef.h"
#include "dialogs/keys/Frames.h"
#include "dialogs/keys/Gui.h"
#include "dialogs/keys/ShowConventions.h"
#include "dialogs/keys/ShowRoutines.h"

#include <QAction>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdio>

namespace tarvel {

namespace {

// The window has a fixed size, and the list fills what the top and bottom panels leave: with these
// numbers it is placed at 8,66 and sized 553 by 252, that is 370 minus 58, 44 and 16.
constexpr int kWidth = 569;
constexpr int kHeight = 370;
constexpr int kTopPanelHeight = 58;
constexpr int kBottomPanelHeight = 44;
// Room of one field of a split name (the widest field has 129 characters).
constexpr size_t kNamePartRoom = 130;

// Captions and widths of the six columns, in the order of CrlColumn and of the texts crlRowTexts
// builds; the two date columns are the third and the fourth.
constexpr StoreColumn kColumns[kCrlColumns] = {
    {"ЦСК", 160},
    {"Серійний номер", 100},
    {"Час формування", 120},
    {"Наступний", 120},
    {"Реквізити ЦСК", 200},
    {"Тип підпису", 80},
};

// Only the "Час формування" and "Наступний" columns are sorted as times; every other column is
// compared as text.
bool isDateColumn(int column)
{
    return column == kCrlThisUpdateColumn || column == kCrlNextUpdateColumn;
}

// Writes "dd.mm.yyyy hh:mm:ss", the 19-character form that TextToDateTime reads back when sorting
// by a date column; the 40-byte buffer has room even for five-digit field values.
QString secondsText(const SYSTEMTIME& t)
{
    char text[40] = {};
    std::snprintf(
        text, sizeof text, "%02u.%02u.%04u %02u:%02u:%02u", t.wDay, t.wMonth, t.wYear, t.wHour, t.wMinute, t.wSecond);
    return QString::fromLatin1(text);
}

// The six texts of a CRL's row; false when its information or signature type cannot be read.
bool crlRowTexts(SFennixObject* s, FnxCRL* crl, QStringList& texts)
{
    // The issuer text filled here is also the text lookupRow later passes back to the store to
    // find this CRL.
    std::vector<char> issuer(SFNX_NAME_TEXT_SIZE, 0);
    SYSTEMTIME thisUpdate{}, nextUpdate{};
    uint8_t keyId[FNX_KEY_ID_SIZE] = {};
    uint8_t number[FNX_SERIAL_SIZE] = {};
    int32_t flags = 0;
    int32_t keyType = 0;
    // GetCRLInfo counts as success only when it returns 1, and the signature type only on FNX_OK;
    // either failure drops the CRL from the list.
    if (s->ops->GetCRLInfo(s, crl, issuer.data(), &thisUpdate, &nextUpdate, keyId, number, &flags) != 1
        || crl->ops->GetSignatureType(crl, &keyType) != FNX_OK) {
        return false;
    }
    // Only the common-name field of the split issuer is asked for; the last byte is forced to zero
    // so the text ends inside its buffer even when the field fills it.
    char cn[kNamePartRoom] = {};
    s->ops->SplitName(
        s, issuer.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, cn, nullptr, nullptr, nullptr);
    cn[kNamePartRoom - 1] = 0;
    char numberText[SFNX_SERIAL_TEXT_SIZE] = {};
    // The serial number becomes text only when bit 0x04 of the flags is set; otherwise the column
    // stays empty and lookupRow then searches without parsing a number.
    if ((flags & 0x04) != 0) {
        s->ops->SerialToText(s, number, 0, numberText);
    }
    // Times are shown in local time; a failed conversion leaves the cell empty, and the date sort
    // places an empty cell last.
    const auto local = [&](const SYSTEMTIME& utc) {
        SYSTEMTIME out{};
        return s->ops->UtcToLocalTime(s, &utc, &out) == 1 ? secondsText(out) : QString();
    };
    // The next-update time is shown only when bit 0x01 of the flags is set; the signature column
    // names the two known key types and gives "Невідомо" for any other.
    texts = {fromNarrow(cn),
             fromNarrow(numberText),
             local(thisUpdate),
             (flags & 0x01) != 0 ? local(nextUpdate) : QString(),
             fromNarrow(issuer.data()),
             keyType == FNX_KEY_DSTU4145 ? QStringLiteral("ДСТУ 4145")
             : keyType == FNX_KEY_RSA    ? QStringLiteral("RSA")
                                         : QStringLiteral("Невідомо")};
    return true;
}

// True only when the context, its facade and its CRL store all exist and the store reports itself
// open; otherwise ShowCRLs shows a warning and no window.
bool crlStoreOpen(const TarvelContext* ctx)
{
    return ctx != nullptr && ctx->fennix != nullptr && ctx->crlStore != nullptr
           && ctx->crlStore->ops->IsOpen(ctx->crlStore) != 0;
}

} // namespace

// Builds the fixed white window: a captioned top panel with a picture and the count, the list, a
// bottom panel with the Import and Delete links and OK, and a context menu whose items run the
// same handlers as the links and the double-click.
TCRLsForm::TCRLsForm()
{
    setObjectName(QStringLiteral("CRLsForm"));
    const QString caption = QStringLiteral("Списки відкликаних сертифікатів");
    setWindowTitle(caption);
    setDialogFrame(this, true);
    QFont formFont(QStringLiteral("Microsoft Sans Serif"));
    formFont.setPixelSize(11);
    setFont(formFont);
    setFixedSize(kWidth, kHeight);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    TopPanel = whiteStorePanel(this, QStringLiteral("TopPanel"));
    TopPanel->setGeometry(0, 0, kWidth, kTopPanelHeight);
    TopLabel = new QLabel(caption, TopPanel);
    TopLabel->setObjectName(QStringLiteral("TopLabel"));
    QFont bold = font();
    bold.setBold(true);
    bold.setPixelSize(13);
    TopLabel->setFont(bold);
    TopLabel->setGeometry(56, 10, 400, 18);
    CountLabel = new QLabel(TopPanel);
    CountLabel->setObjectName(QStringLiteral("CountLabel"));
    QPalette grey = CountLabel->palette();
    grey.setColor(QPalette::WindowText, Qt::gray);
    CountLabel->setPalette(grey);
    CountLabel->setGeometry(56, 32, 300, 16);
    auto* picture = new QLabel(TopPanel);
    picture->setGeometry(12, 12, 32, 32);
    picture->setPixmap(storeListPicture(kCrlPicture).scaled(32, 32));
    auto* topLine = new QFrame(TopPanel);
    topLine->setFrameShape(QFrame::HLine);
    topLine->setGeometry(0, kTopPanelHeight - 1, kWidth, 1);

    // Column clicks sort, selection changes show or hide the Delete link, and a double-click views
    // the first selected CRL.
    ListView = makeStoreListView(
        this,
        QRect(8, kTopPanelHeight + 8, kWidth - 16, kHeight - kTopPanelHeight - kBottomPanelHeight - 16),
        kColumns,
        kCrlColumns);
    connect(
        ListView->header(), &QHeaderView::sectionClicked, this, [this](int column) { ListViewColumnClick(column); });
    connect(ListView, &QTreeWidget::itemSelectionChanged, this, [this] { ListViewSelectItem(); });
    connect(ListView, &QTreeWidget::itemDoubleClicked, this, [this] { ListViewDblClick(); });

    BottomPanel = whiteStorePanel(this, QStringLiteral("BottomPanel"));
    BottomPanel->setGeometry(0, kHeight - kBottomPanelHeight, kWidth, kBottomPanelHeight);
    auto* bottomLine = new QFrame(BottomPanel);
    bottomLine->setFrameShape(QFrame::HLine);
    bottomLine->setGeometry(0, 0, kWidth, 1);
    ImportImageLinkFrame = makeStoreLink(
        BottomPanel, QStringLiteral("ImportImageLinkFrame"), QStringLiteral("Імпортувати..."), 16, 11, [this] {
            ImportImageLinkFrameLabelClick();
        });
    DeleteImageLinkFrame =
        makeStoreLink(BottomPanel, QStringLiteral("DeleteImageLinkFrame"), QStringLiteral("Видалити"), 120, 11, [this] {
            DeleteImageLinkFrameLabelClick();
        });
    placeLinksInRow({ImportImageLinkFrame, DeleteImageLinkFrame}, 16);
    ImportImageLinkFrame->Image->setPixmap(storeListPicture(kCrlPicture));
    DeleteImageLinkFrame->Image->setPixmap(storeListPicture(kCrlPicture));
    OKButton = new QPushButton(QStringLiteral("ОК"), BottomPanel);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(kWidth - 16 - 75, 11, 75, 22);
    OKButton->setDefault(true);
    OKButton->setAutoDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    PMViewMenuItem = PopupMenu->addAction(QStringLiteral("Переглянути..."));
    PMViewMenuItem->setObjectName(QStringLiteral("PMViewMenuItem"));
    PopupMenu->addSeparator();
    PMImportMenuItem = PopupMenu->addAction(QStringLiteral("Імпортувати..."));
    PMImportMenuItem->setObjectName(QStringLiteral("PMImportMenuItem"));
    PopupMenu->addSeparator();
    PMRemoveMenuItem = PopupMenu->addAction(QStringLiteral("Видалити"));
    PMRemoveMenuItem->setObjectName(QStringLiteral("PMRemoveMenuItem"));
    connect(PMViewMenuItem, &QAction::triggered, this, [this] { ListViewDblClick(); });
    connect(PMImportMenuItem, &QAction::triggered, this, [this] { ImportImageLinkFrameLabelClick(); });
    connect(PMRemoveMenuItem, &QAction::triggered, this, [this] { DeleteImageLinkFrameLabelClick(); });
    ListView->setContextMenuPolicy(Qt::CustomContextMenu);
    // PopupMenuPopup runs first, so the items' enabled state matches the selection at the moment
    // the menu opens.
    connect(ListView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PopupMenuPopup();
        PopupMenu->popup(ListView->viewport()->mapToGlobal(at));
    });
}

void TCRLsForm::reject()
{
    // Escape and the close box end the window as OK does.
    accept();
}

// The form has no context until this is called, so the call must come before the window is shown;
// every handler reads the store through ctx_.
void TCRLsForm::SetContext(TarvelContext* ctx)
{
    ctx_ = ctx;
    FillList();
}

// Rebuilds the rows from the store and drops any entry whose CRL or row texts cannot be read;
// FennixRef releases each CRL reference at the end of its iteration.
void TCRLsForm::FillList()
{
    ListView->clear();
    SFennixObject* s = ctx_ != nullptr ? ctx_->fennix : nullptr;
    FSCRLsObject* st = ctx_ != nullptr ? ctx_->crlStore : nullptr;
    if (s != nullptr && st != nullptr) {
        StoreHandle handle = nullptr;
        // The walk ends at the first result that is not FSTORE_OK, whether the store is exhausted
        // or has failed.
        for (int32_t r = st->ops->FindFirst(st, &handle); r == FSTORE_OK; r = st->ops->FindNext(st, &handle)) {
            FnxCRL* raw = nullptr;
            if (st->ops->GetCRL(st, handle, &raw) != FSTORE_OK || raw == nullptr) {
                continue;
            }
            FennixRef<FnxCRL> crl = FennixRef<FnxCRL>::adopt(raw);
            QStringList texts;
            if (!crlRowTexts(s, crl.get(), texts)) {
                continue;
            }
            auto* row = new QTreeWidgetItem(ListView, texts);
            row->setIcon(0, QIcon(storeListPicture(kCrlPicture)));
        }
    }
    // Column 0 is set to direction 1 before SortByColumn(0), whose toggle then lands on direction
    // 0, so each fill ends sorted by the first column in direction 0 with its header mark. The
    // Delete link and the count then follow the new rows.
    sortColumn_ = 0;
    directions_[0] = 1;
    SortByColumn(0);
    ListViewSelectItem();
    setCount();
}

void TCRLsForm::setCount()
{
    CountLabel->setText(QStringLiteral("Кількість: ") + QString::number(ListView->topLevelItemCount()));
}

// Removes the mark of the previously sorted column only when another column takes over;
// SortByColumn replaces the sorted column's own mark.
void TCRLsForm::ClearSortMarks(int column)
{
    if (sortColumn_ >= 0 && column != sortColumn_) {
        ListView->headerItem()->setIcon(sortColumn_, QIcon());
    }
}

// Clicking the sorted column flips its direction; clicking another column makes it the sorted one
// in direction 0. While sortColumn_ is -1, before the first FillList, nothing is sorted. The
// header icon is picture direction + 1, so 1 for direction 0 and 2 for direction 1.
void TCRLsForm::SortByColumn(int column)
{
    if (sortColumn_ == -1 || column < 0 || column >= kCrlColumns) {
        return;
    }
    ClearSortMarks(column);
    if (column == sortColumn_) {
        directions_[static_cast<size_t>(column)] = directions_[static_cast<size_t>(column)] == 0 ? 1 : 0;
    } else {
        sortColumn_ = column;
        directions_[static_cast<size_t>(column)] = 0;
    }
    sortRows(ListView, [this](QTreeWidgetItem* a, QTreeWidgetItem* b) { return sortLess(a, b); });
    ListView->headerItem()->setIcon(column, QIcon(storeListPicture(directions_[static_cast<size_t>(column)] + 1)));
}

// The first ten characters are read as the date and the text from the twelfth character on as the
// time; an empty text, as in a "Наступний" cell with no time, fails both parses and gives nullopt.
std::optional<QDateTime> TCRLsForm::TextToDateTime(const QString& text)
{
    // Compared as plain calendar times, so no clock change can make one invalid.
    const QDate day = QDate::fromString(text.left(10), QStringLiteral("dd.MM.yyyy"));
    const QTime time = QTime::fromString(text.mid(11), QStringLiteral("hh:mm:ss"));
    const QDateTime t(day, time, Qt::UTC);
    if (!day.isValid() || !time.isValid() || !t.isValid()) {
        return std::nullopt;
    }
    return t;
}

// A negative result means a goes first. Text columns use compareColumnTexts, with the result
// reversed in direction 1.
int TCRLsForm::ListViewCompare(QTreeWidgetItem* a, QTreeWidgetItem* b) const
{
    if (sortColumn_ < 0) {
        return 0;
    }
    const int direction = directions_[static_cast<size_t>(sortColumn_)];
    if (!isDateColumn(sortColumn_)) {
        const int r = compareColumnTexts(a->text(sortColumn_), b->text(sortColumn_));
        return direction == 1 ? -r : r;
    }
    // Newest first in direction 0; rows without a time last in either direction.
    const std::optional<QDateTime> ta = TextToDateTime(a->text(sortColumn_));
    const std::optional<QDateTime> tb = TextToDateTime(b->text(sortColumn_));
    // This result is never reversed, so a row with a time goes before one without in both
    // directions: a timed and b empty gives -1, the opposite gives 1, and both empty gives 0.
    if (!ta || !tb) {
        return ta ? -1 : (tb ? 1 : 0);
    }
    if (*ta == *tb) {
        return 0;
    }
    // The later time gets -1, so in direction 0 a row formed later comes first, and direction 1
    // reverses only this part.
    const int r = *ta > *tb ? -1 : 1;
    return direction == 1 ? -r : r;
}

// Gives sortRows a strict ordering, taken from the sign of ListViewCompare.
bool TCRLsForm::sortLess(QTreeWidgetItem* a, QTreeWidgetItem* b) const
{
    return ListViewCompare(a, b) < 0;
}

// The Delete link is shown only while at least one row is selected.
void TCRLsForm::ListViewSelectItem()
{
    DeleteImageLinkFrame->setVisible(!ListView->selectedItems().isEmpty());
}

// View and Remove need a selection; Import is always enabled.
void TCRLsForm::PopupMenuPopup()
{
    const bool any = !ListView->selectedItems().isEmpty();
    PMViewMenuItem->setEnabled(any);
    PMRemoveMenuItem->setEnabled(any);
    PMImportMenuItem->setEnabled(true);
}

// Turns the row's issuer and number texts back into the store's search keys. A number that does
// not parse, a missing facade or store, or no matching entry gives false and leaves handle
// unchanged.
bool TCRLsForm::lookupRow(QTreeWidgetItem* row, StoreHandle* handle) const
{
    SFennixObject* s = ctx_ != nullptr ? ctx_->fennix : nullptr;
    FSCRLsObject* st = ctx_ != nullptr ? ctx_->crlStore : nullptr;
    if (row == nullptr || s == nullptr || st == nullptr) {
        return false;
    }
    uint8_t number[FNX_SERIAL_SIZE] = {};
    const QString numberText = row->text(kCrlNumberColumn);
    if (!numberText.isEmpty() && s->ops->TextToSerial(s, toNarrow(numberText).c_str(), number) != 1) {
        return false;
    }
    const std::string issuer = toNarrow(row->text(kCrlIssuerColumn));
    StoreHandle found = nullptr;
    if (st->ops->FindByIssuerAndNumber(st, issuer.c_str(), number, &found) != FSTORE_OK || found == nullptr) {
        return false;
    }
    *handle = found;
    return true;
}

// Only the first selected row, in the list's order, is viewed.
void TCRLsForm::ListViewDblClick()
{
    const QList<QTreeWidgetItem*> rows = selectedRowsInOrder(ListView);
    if (rows.isEmpty()) {
        return;
    }
    StoreHandle handle = nullptr;
    FnxCRL* raw = nullptr;
    // ctx_ is dereferenced only after lookupRow has succeeded, which needs ctx_ and its store; the
    // CRL is adopted, so its reference is released after ShowCRL returns.
    if (!lookupRow(rows.first(), &handle) || ctx_->crlStore->ops->GetCRL(ctx_->crlStore, handle, &raw) != FSTORE_OK) {
        storeError(this, QStringLiteral("Виникла помилка про пошуку СВС"));
        return;
    }
    FennixRef<FnxCRL> crl = FennixRef<FnxCRL>::adopt(raw);
    ShowCRL(ctx_->fennix, crl.get(), false, QString(), static_cast<uintptr_t>(winId()));
}

// Deletes the selected CRLs from the store one by one after the operator confirms. Rows leave the
// view only once every store deletion has succeeded. At the first failure the remaining rows are
// not tried, the error names that row's number, and the list is rebuilt from the store so it shows
// what was really removed.
void TCRLsForm::DeleteImageLinkFrameLabelClick()
{
    const QList<QTreeWidgetItem*> rows = selectedRowsInOrder(ListView);
    if (rows.isEmpty() || !storeQuestion(this, QStringLiteral("Видалити СВС?"))) {
        return;
    }
    for (QTreeWidgetItem* row : rows) {
        StoreHandle handle = nullptr;
        QString failure;
        if (!lookupRow(row, &handle)) {
            failure = QStringLiteral("Виникла помилка при пошуку СВС.");
        } else if (ctx_->crlStore->ops->Delete(ctx_->crlStore, handle) != FSTORE_OK) {
            failure = QStringLiteral("Виникла помилка при видалені СВС.");
        }
        if (!failure.isEmpty()) {
            storeError(this, failure + QStringLiteral("\nРН: ") + row->text(kCrlNumberColumn));
            FillList();
            return;
        }
    }
    // Deleting a QTreeWidgetItem removes it from the tree, so the Delete link and the count are
    // updated afterwards.
    for (QTreeWidgetItem* row : rows) {
        delete row;
    }
    ListViewSelectItem();
    setCount();
}

// Imports the chosen .crl files into the store and stops at the first file that cannot be read,
// decoded or added; once any files were chosen, the list is refilled from the store in every case.
void TCRLsForm::ImportImageLinkFrameLabelClick()
{
    const QStringList files = chooseOpenFiles(
        this,
        OpenFilesRequest{
            QStringLiteral("Імпорт списків відкликаних сертифікатів"), QStringLiteral("Файли з СВС (*.crl)"), {}});
    if (files.isEmpty()) {
        return;
    }
    // Repaints at once, before the reads below.
    repaint();
    SFennixObject* s = ctx_->fennix;
    FSCRLsObject* st = ctx_->crlStore;
    // The target folder: the file store's setting, else the store's own folder.
    std::string folder;
    // A settings record that was read has its last path byte forced to zero before the path is
    // used.
    FileStoreSettings settings{};
    if (ctx_->settingsObject != nullptr
        && ctx_->settingsObject->ops->GetFileStore(ctx_->settingsObject, &settings) == 1) {
        settings.Path[CAS_PATH_SIZE - 1] = 0;
        folder = settings.Path;
    } else {
        std::vector<char> path(FSTORE_PATH_SIZE, 0);
        st->ops->GetPath(st, path.data());
        folder = path.data();
    }
    for (const QString& file : files) {
        const QString name = bareFileName(file);
        DataBlob bytes{};
        if (s->ops->ReadFileBlob(s, nativePath(file).constData(), &bytes) != 1) {
            storeError(this, QStringLiteral("Виникла помилка при зчитуванні СВС з файлу.\nІм'я файлу: ") + name);
            break;
        }
        FnxCRL* decoded = nullptr;
        if (s->ops->DecodeCRL(s, &bytes, &decoded) != 1 || decoded == nullptr) {
            s->ops->FreeBlob(s, &bytes);
            storeError(this, QStringLiteral("Виникла помилка при розборі СВС.\nІм'я файлу: ") + name);
            break;
        }
        // Decoding only proves that the bytes parse: the decoded CRL is released at once, and the
        // store receives the raw bytes.
        FennixRef<FnxCRL>::adopt(decoded).reset();
        // Each file keeps its bare name under the target folder, with a slash added when the
        // folder does not already end in one.
        std::string target = folder;
        if (!target.empty() && target.back() != '/') {
            target += '/';
        }
        target += nativePath(name).toStdString();
        const int32_t added = st->ops->AddCRLAs(st, target.c_str(), &bytes);
        // The read bytes are freed whether or not the store accepted them.
        s->ops->FreeBlob(s, &bytes);
        if (added != FSTORE_OK) {
            storeError(this, QStringLiteral("Виникла помилка при імпорті СВС у файлове сховище.\nІм'я файлу: ") + name);
            break;
        }
    }
    FillList();
}

// Shows the modal CRL window owned by owner, with single and caption passed to
// applyShowConventions; when the store is not open, only a warning is shown.
void ShowCRLs(TarvelContext* ctx, bool single, const QString& caption, uintptr_t owner)
{
    if (!crlStoreOpen(ctx)) {
        storeWarning(ownerWidget(owner), QStringLiteral("СВС не зчитано з файлового сховища"));
        return;
    }
    TCRLsForm form;
    applyShowConventions(&form, single, caption, owner);
    form.SetContext(ctx);
    showModal(&form);
}

} // namespace tarvel
