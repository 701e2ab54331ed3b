/*
 * Provides a certificate-store window that other forms build on. The constructor lays out a top
 * panel with the count and an owner search, the list, and a bottom panel. fillRows reads the
 * store's certificates into sortable rows of seven texts, filtering by kind and subkind on the
 * store side and by key type and usage here. A row refers to its certificate only through its
 * issuer and serial texts, which lookupRow turns back into a store handle for viewing, checking
 * and row images. importFiles adds the chosen files to the store, taking certificates out of PEM
 * armour first.
 */
#include "CertificateListForm.h"

#include "StoreDialogs.h"
#include "dialogs/keys/Gui.h"
#include "dialogs/keys/ShowConventions.h"
#include "dialogs/keys/ShowRoutines.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <cstring>

namespace tarvel {

namespace {

constexpr int kFontPixels = 11;
constexpr int kTopPanelHeight = 58;
constexpr int kBottomPanelHeight = 44;
constexpr int kSearchMaxLength = 64;

// Column captions and widths in the order of the texts rowTexts builds; SearchEditChange and
// lookupRow read the owner, serial and issuer columns.
constexpr StoreColumn kColumns[kCertificateColumns] = {
    {"Власник", 180},
    {"ЦСК", 160},
    {"Серійний номер", 260},
    {"Реквізити власника", 200},
    {"Реквізити ЦСК", 200},
    {"Тип ключа", 80},
    {"Призначення ключа", 180},
};

// The texts of one certificate's row; false when a part cannot be read.
bool rowTexts(SFennixObject* s, FnxCertificate* c, QStringList& texts, int& keyType, int& usage)
{
    // The model interface parses names and converts them to text; without it, no row is built.
    FnxInterface* model = s->ops->GetFennix(s);
    if (model == nullptr) {
        return false;
    }
    std::vector<uint16_t> subject(FNX_NAME_TEXT_UNITS, 0);
    std::vector<uint16_t> issuer(FNX_NAME_TEXT_UNITS, 0);
    // The lengths go in as buffer sizes and come back as the name lengths; the full subject text
    // is built from its returned length.
    int32_t subjectLength = FNX_NAME_TEXT_UNITS;
    int32_t issuerLength = FNX_NAME_TEXT_UNITS;
    uint8_t serial[FNX_SERIAL_SIZE] = {};
    int32_t type = 0;
    int32_t bits = 0;
    // Every read must succeed, and key usage counts as read only on a return of 1; any failure
    // drops the certificate from the list.
    if (c->ops->GetSubject(c, subject.data(), &subjectLength) != FNX_OK
        || c->ops->GetIssuer(c, issuer.data(), &issuerLength) != FNX_OK || c->ops->GetSerial(c, serial) != FNX_OK
        || c->ops->GetPublicKeyType(c, &type) != FNX_OK || s->ops->GetCertificateKeyUsage(s, c, &bits) != 1) {
        return false;
    }
    // Gives the common name of a parsed name; a name that does not parse gives an empty text but
    // does not drop the row.
    const auto commonName = [&](const std::vector<uint16_t>& name) {
        FnxNameRecord record{};
        if (model->ops->ParseName(model, name.data(), reinterpret_cast<uint16_t*>(&record)) != FNX_OK) {
            return QString();
        }
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(record.commonName));
    };
    // The issuer text as the store's look-ups take it.
    std::vector<char> issuerText(SFNX_NAME_TEXT_SIZE, 0);
    int32_t issuerRoom = SFNX_NAME_TEXT_SIZE;
    // A failed conversion drops the row, because lookupRow needs this text to find the entry.
    if (model->ops->WideToText(model, issuer.data(), issuerText.data(), &issuerRoom) != FNX_OK) {
        return false;
    }
    char serialText[SFNX_SERIAL_TEXT_SIZE] = {};
    // A serial that cannot be written as text also drops the row, so every listed row has a serial
    // text for lookupRow to parse.
    if (s->ops->SerialToText(s, serial, 0, serialText) != 1) {
        return false;
    }
    char usageText[SFNX_DISPLAY_SIZE] = {};
    s->ops->KeyUsageToText(s, bits, usageText);
    // The last byte is set to zero, whatever KeyUsageToText wrote.
    usageText[SFNX_DISPLAY_SIZE - 1] = 0;
    const QString keyText = type == FNX_KEY_DSTU4145 ? QStringLiteral("ДСТУ 4145")
                            : type == FNX_KEY_RSA    ? QStringLiteral("RSA")
                                                     : QStringLiteral("Невідомо");
    texts = {commonName(subject),
             commonName(issuer),
             fromNarrow(serialText),
             QString::fromUtf16(reinterpret_cast<const char16_t*>(subject.data()), subjectLength),
             fromNarrow(issuerText.data()),
             keyText,
             fromNarrow(usageText)};
    // The key type and usage bits go back to fillRows for its filter.
    keyType = type;
    usage = bits;
    return true;
}

} // namespace

// True only when the context, its facade and its certificate store all exist and the store reports
// itself open.
bool certificateStoreOpen(const TarvelContext* ctx)
{
    return ctx != nullptr && ctx->fennix != nullptr && ctx->certificateStore != nullptr
           && ctx->certificateStore->ops->IsOpen(ctx->certificateStore) != 0;
}

// width and height fix the window size; the search box sits 146 pixels from the right edge, and
// the list takes the space between the panels, so a 400 by 300 window gets a 384 by 182 list.
TCertificateListForm::TCertificateListForm(const QString& objectName, const QString& caption, int width, int height)
{
    setObjectName(objectName);
    setWindowTitle(caption);
    setDialogFrame(this, true);
    QFont formFont(QStringLiteral("Microsoft Sans Serif"));
    formFont.setPixelSize(kFontPixels);
    setFont(formFont);
    setFixedSize(width, height);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    TopPanel = whiteStorePanel(this, QStringLiteral("TopPanel"));
    TopPanel->setGeometry(0, 0, width, kTopPanelHeight);
    Image = new QLabel(TopPanel);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setGeometry(12, 12, 32, 32);
    Image->setPixmap(ownerTypePicture(8));
    TopLabel = new QLabel(caption, TopPanel);
    TopLabel->setObjectName(QStringLiteral("TopLabel"));
    QFont bold = font();
    bold.setBold(true);
    bold.setPixelSize(13);
    TopLabel->setFont(bold);
    TopLabel->setGeometry(56, 10, 300, 18);
    CountLabel = new QLabel(TopPanel);
    CountLabel->setObjectName(QStringLiteral("CountLabel"));
    QPalette grey = CountLabel->palette();
    grey.setColor(QPalette::WindowText, Qt::gray);
    CountLabel->setPalette(grey);
    CountLabel->setGeometry(56, 32, 200, 16);
    SearchLabel = new QLabel(QStringLiteral("Пошук за власником:"), TopPanel);
    SearchLabel->setObjectName(QStringLiteral("SearchLabel"));
    SearchLabel->setGeometry(width - 146, 8, 130, 16);
    SearchEdit = new QLineEdit(TopPanel);
    SearchEdit->setObjectName(QStringLiteral("SearchEdit"));
    SearchEdit->setMaxLength(kSearchMaxLength);
    SearchEdit->setGeometry(width - 146, 26, 130, 21);
    connect(SearchEdit, &QLineEdit::textChanged, this, [this] { SearchEditChange(); });
    auto* topLine = new QFrame(TopPanel);
    topLine->setFrameShape(QFrame::HLine);
    topLine->setGeometry(0, kTopPanelHeight - 1, width, 1);

    ListView =
        makeStoreListView(this,
                          QRect(8, kTopPanelHeight + 8, width - 16, height - kTopPanelHeight - kBottomPanelHeight - 16),
                          kColumns,
                          kCertificateColumns);
    connect(
        ListView->header(), &QHeaderView::sectionClicked, this, [this](int column) { ListViewColumnClick(column); });

    BottomPanel = whiteStorePanel(this, QStringLiteral("BottomPanel"));
    BottomPanel->setGeometry(0, height - kBottomPanelHeight, width, kBottomPanelHeight);
    auto* bottomLine = new QFrame(BottomPanel);
    bottomLine->setFrameShape(QFrame::HLine);
    bottomLine->setGeometry(0, 0, width, 1);
    OKButton = new QPushButton(QStringLiteral("ОК"), BottomPanel);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(width - 16 - 75, 11, 75, 22);
    OKButton->setDefault(true);
    OKButton->setAutoDefault(true);
}

// The native window id, passed as owner to the viewing and checking routines.
uintptr_t TCertificateListForm::ownWindow()
{
    return static_cast<uintptr_t>(winId());
}

// Remembers the filter and rebuilds the rows; with no facade or store, the list stays empty.
void TCertificateListForm::fillRows(const CertificateFilter& filter)
{
    filter_ = filter;
    ListView->clear();
    SFennixObject* s = facade();
    FSCertificatesObject* st = store();
    if (s == nullptr || st == nullptr) {
        return;
    }
    // The store filters by kind and subkind only when useFilter is set.
    const int useFilter = filter.useFilter ? 1 : 0;
    StoreHandle handle = nullptr;
    for (int32_t r = st->ops->FindFirst(st, &handle, useFilter, filter.kind, filter.subkind); r == FSTORE_OK;
         r = st->ops->FindNext(st, &handle, useFilter, filter.kind, filter.subkind)) {
        FnxCertificate* raw = nullptr;
        if (st->ops->GetCertificate(st, handle, &raw) != FSTORE_OK || raw == nullptr) {
            continue;
        }
        FennixRef<FnxCertificate> certificate = FennixRef<FnxCertificate>::adopt(raw);
        QStringList texts;
        int keyType = 0;
        int usage = 0;
        if (!rowTexts(s, certificate.get(), texts, keyType, usage)) {
            continue;
        }
        // keyType 0 accepts any key type. The usage bits must include every bit of usageMask, so
        // mask 0 accepts all certificates and mask 0x3 needs both low bits.
        if ((filter.keyType != 0 && filter.keyType != keyType) || (usage & filter.usageMask) != filter.usageMask) {
            continue;
        }
        auto* row = new QTreeWidgetItem(ListView, texts);
        setRowImage(row, handle, certificate.get());
    }
    // As in the CRL list, direction 1 is set beforehand and SortByColumn(0) toggles it, so each
    // fill ends sorted by the owner column in direction 0.
    sortColumn_ = 0;
    directions_[0] = 1;
    SortByColumn(0);
}

// A fresh status in the store takes precedence over expiry, and expired is shown only when the
// check returns 1 and reports expiry. The chosen picture number is also kept in the row's user
// data, which rowImage reads back without the store.
void TCertificateListForm::setRowImage(QTreeWidgetItem* row, StoreHandle handle, FnxCertificate* certificate) const
{
    int image = kCertificatePicture;
    if (store()->ops->IsStatusFresh(store(), handle) != 0) {
        image = kFreshPicture;
    } else {
        int32_t expired = 0;
        if (facade()->ops->IsCertificateExpired(facade(), certificate, &expired) == 1 && expired != 0) {
            image = kExpiredPicture;
        }
    }
    row->setIcon(0, QIcon(storeListPicture(image)));
    row->setData(0, Qt::UserRole, image);
}

int TCertificateListForm::rowImage(QTreeWidgetItem* row)
{
    return row->data(0, Qt::UserRole).toInt();
}

// Clears the mark of every column; SortByColumn then sets the mark of the sorted one.
void TCertificateListForm::ClearSortMarks()
{
    QTreeWidgetItem* header = ListView->headerItem();
    for (int i = 0; i < ListView->columnCount(); ++i) {
        header->setIcon(i, QIcon());
    }
}

// Clicking the sorted column flips its direction, another column starts in direction 0, and
// nothing is sorted while sortColumn_ is -1.
void TCertificateListForm::SortByColumn(int column)
{
    if (sortColumn_ == -1 || column < 0 || column >= kCertificateColumns) {
        return;
    }
    ClearSortMarks();
    if (column == sortColumn_) {
        directions_[static_cast<size_t>(column)] = directions_[static_cast<size_t>(column)] == 0 ? 1 : 0;
    } else {
        sortColumn_ = column;
        directions_[static_cast<size_t>(column)] = 0;
    }
    sortRows(ListView, [this](QTreeWidgetItem* a, QTreeWidgetItem* b) { return ListViewCompare(a, b) < 0; });
    const int direction = directions_[static_cast<size_t>(column)];
    ListView->headerItem()->setIcon(column, QIcon(storeListPicture(direction + 1)));
}

// Compares the columns only as text, with the result reversed in direction 1; a negative result
// means a goes first.
int TCertificateListForm::ListViewCompare(QTreeWidgetItem* a, QTreeWidgetItem* b) const
{
    if (sortColumn_ < 0) {
        return 0;
    }
    const int r = compareColumnTexts(a->text(sortColumn_), b->text(sortColumn_));
    return directions_[static_cast<size_t>(sortColumn_)] == 1 ? -r : r;
}

// Selects the first row, in the current sort order, whose owner text begins with the typed text in
// any case; an empty text or no match leaves the selection as it is. NoUpdate moves the current
// row without changing the selection just made.
void TCertificateListForm::SearchEditChange()
{
    const QString text = SearchEdit->text();
    if (text.isEmpty()) {
        return;
    }
    for (int i = 0; i < ListView->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = ListView->topLevelItem(i);
        if (row->text(kOwnerColumn).startsWith(text, Qt::CaseInsensitive)) {
            ListView->clearSelection();
            row->setSelected(true);
            ListView->setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
            ListView->scrollToItem(row);
            return;
        }
    }
}

// A serial text that does not parse, or an issuer and serial with no store entry, gives false and
// leaves handle unchanged.
bool TCertificateListForm::lookupRow(QTreeWidgetItem* row, StoreHandle* handle) const
{
    SFennixObject* s = facade();
    FSCertificatesObject* st = store();
    if (row == nullptr || s == nullptr || st == nullptr) {
        return false;
    }
    uint8_t serial[FNX_SERIAL_SIZE] = {};
    const std::string serialText = toNarrow(row->text(kSerialColumn));
    if (s->ops->TextToSerial(s, serialText.c_str(), serial) != 1) {
        return false;
    }
    const std::string issuer = toNarrow(row->text(kIssuerColumn));
    StoreHandle found = nullptr;
    if (st->ops->FindByIssuerAndSerial(st, issuer.c_str(), serial, &found) != FSTORE_OK || found == nullptr) {
        return false;
    }
    *handle = found;
    return true;
}

// Empty when the row has no entry or the store cannot give its certificate; otherwise the
// reference is adopted and released together with the result.
FennixRef<FnxCertificate> TCertificateListForm::certificateOfRow(QTreeWidgetItem* row) const
{
    StoreHandle handle = nullptr;
    if (!lookupRow(row, &handle)) {
        return {};
    }
    FnxCertificate* raw = nullptr;
    if (store()->ops->GetCertificate(store(), handle, &raw) != FSTORE_OK) {
        return {};
    }
    return FennixRef<FnxCertificate>::adopt(raw);
}

// Shows the row's certificate, owned by this window, or an error when the certificate cannot be
// found.
void TCertificateListForm::viewRow(QTreeWidgetItem* row)
{
    FennixRef<FnxCertificate> certificate = certificateOfRow(row);
    if (certificate.get() == nullptr) {
        storeError(this, QStringLiteral("Виникла помилка при пошуку сертифіката"));
        return;
    }
    ShowCertificate(facade(), certificate.get(), false, nullptr, false, QString(), ownWindow());
}

void TCertificateListForm::checkRow(QTreeWidgetItem* row)
{
    StoreHandle handle = nullptr;
    FennixRef<FnxCertificate> certificate;
    if (lookupRow(row, &handle)) {
        FnxCertificate* raw = nullptr;
        if (store()->ops->GetCertificate(store(), handle, &raw) == FSTORE_OK) {
            certificate = FennixRef<FnxCertificate>::adopt(raw);
        }
    }
    if (certificate.get() == nullptr) {
        storeError(this, QStringLiteral("Виникла помилка при пошуку сертифіката"));
        return;
    }
    FnxCertificate* checked = certificate.get();
    // checkCertificate gets the address of a local copy of the pointer, so certificate keeps its
    // own reference whatever is written there.
    checkCertificate(context(), &checked, ownWindow());
    // The check may have marked the entry; the store may also have been reread meanwhile.
    if (lookupRow(row, &handle)) {
        setRowImage(row, handle, certificate.get());
    }
}

namespace {

// The certificate inside a PEM armour; the bytes themselves when they carry none.
QByteArray withoutArmour(const QByteArray& bytes)
{
    // Matching uses these exact markers, and the end marker is searched for only after the begin
    // marker.
    static const QByteArray begin = "-----BEGIN CERTIFICATE-----";
    static const QByteArray end = "-----END CERTIFICATE-----";
    const qsizetype from = bytes.indexOf(begin);
    if (from < 0) {
        return bytes;
    }
    const qsizetype to = bytes.indexOf(end, from + begin.size());
    if (to < 0) {
        return bytes;
    }
    QByteArray body = bytes.mid(from + begin.size(), to - from - begin.size());
    // simplified turns every run of whitespace, line breaks included, into one space, and the
    // replace removes those spaces, leaving one base64 string.
    body = body.simplified().replace(' ', QByteArray());
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
    // Any base64 error gives back the original bytes, so the store then receives the file's
    // content unchanged.
    return decoded ? *decoded : bytes;
}

} // namespace

// Returns false only when no file was chosen; otherwise it returns true, even when it stopped at
// the first file that could not be read or added.
bool TCertificateListForm::importFiles(const QString& title, const QString& filter, const QString& defaultSuffix)
{
    const QStringList files = chooseOpenFiles(this, OpenFilesRequest{title, filter, defaultSuffix});
    if (files.isEmpty()) {
        return false;
    }
    repaint();
    SFennixObject* s = facade();
    FSCertificatesObject* st = store();
    for (const QString& file : files) {
        DataBlob read{};
        if (s->ops->ReadFileBlob(s, nativePath(file).constData(), &read) != 1) {
            storeError(this,
                       QStringLiteral("Виникла помилка при зчитуванні сертифіката з файлу.\nІм'я файлу: ")
                           + bareFileName(file));
            return true;
        }
        // The file's bytes are copied into a QByteArray before the read blob is freed.
        QByteArray bytes =
            withoutArmour(QByteArray(reinterpret_cast<const char*>(read.data), static_cast<qsizetype>(read.length)));
        s->ops->FreeBlob(s, &read);
        // The blob points into bytes, which stays alive until after AddCertificate returns.
        DataBlob certificate{static_cast<int32_t>(bytes.size()), reinterpret_cast<uint8_t*>(bytes.data())};
        const int32_t added = st->ops->AddCertificate(st, &certificate, nullptr);
        if (added != FSTORE_OK) {
            storeError(this,
                       QStringLiteral("Виникла помилка при імпорті сертифіката у файлове сховище.\nІм'я файлу: ")
                           + bareFileName(file));
            return true;
        }
    }
    return true;
}

} // namespace tarvel
