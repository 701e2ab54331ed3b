/*
 * Builds and fills the CRL viewer on top of TViewerForm. The constructor reuses the base form's
 * field list as the upper general list, inserts a labelled second list for revoked certificates
 * below it, and places four title/value label pairs on the common panel. FillFields reads the CRL
 * through the SFennix operation table, writes the summary labels in UTC, adds the general rows in
 * local time, then adds one row per revoked certificate. Selecting a row in the second list goes
 * through DataListView2SelectItem, which fills the detail memo. ShowCRL constructs the form,
 * applies the show conventions, fills it and shows it modally, or reports a parse error if filling
 * fails.
 */
#include "CRLForm.h"

#include "dialogs/keys/Frames.h"
#include "dialogs/keys/Gui.h"
#include "dialogs/keys/ShowConventions.h"
#include "dialogs/keys/ShowRoutines.h"

#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <vector>

namespace tarvel {

namespace {

constexpr int kGeneralListHeight = 97;
// Memo height comes from these two values: 3 * (11 + 2) + 10 = 49 pixels, used both after filling
// and on selection.
constexpr int kFontPixels = 11;
constexpr int kMemoLines = 3;
// Room of the reason text of a revoked entry.
constexpr size_t kReasonRoom = 64;
// Room of one field of a split name (the widest field has 129 characters).
constexpr size_t kNamePartRoom = 130;

// Each title ends 4 pixels before its value: 124 - 8 - 4 = 112 pixels wide. Values sit at x 124
// and are 330 by 40.
constexpr int kTitleX = 8;
constexpr int kValueX = 124;
constexpr int kValueWidth = 330;
constexpr int kValueHeight = 40;

// "dd.mm.yyyy hh:nn".
QString minutesText(const SYSTEMTIME& t)
{
    char text[32] = {};
    // The 32-byte buffer holds the 16 characters and the NUL, and snprintf truncates instead of
    // overrunning if a field prints wider.
    std::snprintf(text, sizeof text, "%02u.%02u.%04u %02u:%02u", t.wDay, t.wMonth, t.wYear, t.wHour, t.wMinute);
    // The text holds only digits, dots, a blank and a colon, so Latin-1 conversion is enough.
    return QString::fromLatin1(text);
}

// Descriptor passed to TViewerForm's constructor. Caption and title are the same text.
ViewerKind crlViewerKind()
{
    ViewerKind k;
    k.objectName = QStringLiteral("CRLForm");
    k.caption = QStringLiteral("Список відкликаних сертифікатів");
    k.title = k.caption;
    k.fieldsLabel = QStringLiteral("Загальна інформація:");
    k.clientSize = QSize(467, 446);
    k.printable = false;
    k.twoPanel = true;
    return k;
}

// Titles get no object name. Only the value labels are named and returned into members.
QLabel* summaryTitle(QWidget* parent, const QString& text, int y, const QFont& bold)
{
    auto* l = new QLabel(text, parent);
    l->setFont(bold);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setGeometry(kTitleX, y, kValueX - kTitleX - 4, kValueHeight);
    return l;
}

QLabel* summaryValue(QWidget* parent, const QString& name, int y)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setGeometry(kValueX, y, kValueWidth, kValueHeight);
    return l;
}

} // namespace

TCRLForm::TCRLForm()
    : TViewerForm(crlViewerKind())
{
    // DataListView1 is the base's DataListView under a second name, not a new widget. A fixed
    // height with stretch 0 keeps it small, so the revoked list (stretch 1) takes the spare
    // height.
    Image->setPixmap(viewerPicture(ViewerPicture::Signed));
    DataListView1 = DataListView;
    DataListView1->setObjectName(QStringLiteral("DataListView1"));
    DataListView1->setFixedHeight(kGeneralListHeight);
    SplitPanel->setObjectName(QStringLiteral("SplitPanel2"));
    auto* layout = static_cast<QVBoxLayout*>(DetailedPanel->layout());
    layout->setStretchFactor(DataListView1, 0);

    SplitPanel1 = whitePanel(DetailedPanel, QStringLiteral("SplitPanel1"));
    SplitPanel1->setFixedHeight(24);
    DataLabel2 = new QLabel(QStringLiteral("Список відкликаних сертифікатів:"), SplitPanel1);
    DataLabel2->setObjectName(QStringLiteral("DataLabel2"));
    DataLabel2->setFont(boldFont());
    DataLabel2->setGeometry(0, 6, 400, 16);
    // Inserting at positions 1 and 2 puts the label strip and then the revoked list directly after
    // the layout's first item.
    layout->insertWidget(1, SplitPanel1, 0);

    DataListView2 = new QTreeWidget(DetailedPanel);
    DataListView2->setObjectName(QStringLiteral("DataListView2"));
    DataListView2->setColumnCount(3);
    DataListView2->setHeaderLabels({QStringLiteral("Реєстраційний номер сертифіката"),
                                    QStringLiteral("Час відкликання"),
                                    QStringLiteral("Причина відкликання")});
    // The header is hidden, so the labels serve only as column names.
    DataListView2->setHeaderHidden(true);
    DataListView2->setRootIsDecorated(false);
    DataListView2->setColumnWidth(0, 200);
    DataListView2->setColumnWidth(1, 120);
    DataListView2->setColumnWidth(2, 85);
    DataListView2->setSelectionMode(QAbstractItemView::SingleSelection);
    DataListView2->setSelectionBehavior(QAbstractItemView::SelectRows);
    DataListView2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DataListView2->setIconSize(QSize(16, 16));
    layout->insertWidget(2, DataListView2, 1);
    // Converts a selection change into an (item, selected) pair. An emptied selection passes null
    // and false, which hides the detail pane.
    connect(DataListView2, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem*> selected = DataListView2->selectedItems();
        DataListView2SelectItem(selected.isEmpty() ? nullptr : selected.first(), !selected.isEmpty());
    });

    const QFont bold = boldFont();
    const char* titles[] = {"ЦСК:", "Реєстраційний номер:", "Час формування:", "Призначення:"};
    QLabel** values[] = {&IssuerLabel, &NumberLabel, &UpdatesLabel, &UsageLabel};
    const char* names[] = {"IssuerLabel", "NumberLabel", "UpdatesLabel", "UsageLabel"};
    // Rows are kValueHeight + 8 = 48 pixels apart, at y 16, 64, 112 and 160. Each value label is
    // written through values[] into its member.
    for (int i = 0; i < 4; ++i) {
        const int y = 16 + i * (kValueHeight + 8);
        summaryTitle(CommonPanel, QString::fromUtf8(titles[i]), y, bold);
        *values[i] = summaryValue(CommonPanel, QString::fromLatin1(names[i]), y);
    }
}

bool TCRLForm::FillFields(SFennixObject* fennix, FnxCRL* crl)
{
    // The form is reset before the null check, so a failed call still leaves empty lists and a
    // visible, empty detail pane.
    showCommonPanel();
    ClearFields();
    DataListView2->clear();
    // Until a row is selected the detail pane shows its own label over the empty memo.
    DataLabel->setText(QStringLiteral("Значення:"));
    DataMemo->setFixedHeight(kMemoLines * (kFontPixels + 2) + 10);
    // The bottom pane height is the split panel plus the memo, e.g. the split height + 49.
    DetailedBottomPanel->setFixedHeight(SplitPanel->height() + DataMemo->height());
    DetailedBottomPanel->setVisible(true);
    if (fennix == nullptr || crl == nullptr) {
        return false;
    }
    const SFennixOperations& s = *fennix->ops;
    int32_t keyType = 0;
    std::vector<char> issuer(SFNX_NAME_TEXT_SIZE, 0);
    SYSTEMTIME thisUpdate{}, nextUpdate{};
    uint8_t keyId[FNX_KEY_ID_SIZE] = {};
    uint8_t number[FNX_SERIAL_SIZE] = {};
    int32_t flags = 0;
    int32_t hasDeltaPoint = 0;
    char deltaPoint[SFNX_URL_SIZE] = {};
    int32_t isDelta = 0;
    uint8_t baseNumber[FNX_SERIAL_SIZE] = {};
    // The key-type read reports success as FNX_OK and the SFennix reads report it as 1. If any of
    // the four fails, the method returns before anything is added.
    if (crl->ops->GetSignatureType(crl, &keyType) != FNX_OK
        || s.GetCRLInfo(fennix, crl, issuer.data(), &thisUpdate, &nextUpdate, keyId, number, &flags) != 1
        || s.GetCRLDeltaPoint(fennix, crl, &hasDeltaPoint, deltaPoint) != 1
        || s.GetCRLDeltaIndicator(fennix, crl, &isDelta, baseNumber) != 1) {
        return false;
    }
    // Bits of the flags from GetCRLInfo: 0x01 a next update, 0x02 a key identifier, 0x04 a number.
    // The matching outputs are used only when their bit is set.
    const bool hasNext = (flags & 0x01) != 0;
    const bool hasKeyId = (flags & 0x02) != 0;
    const bool hasNumber = (flags & 0x04) != 0;
    SYSTEMTIME localThis{}, localNext{};
    // The next update is converted only when present. A failure here also returns before any label
    // or row is written.
    if (s.UtcToLocalTime(fennix, &thisUpdate, &localThis) != 1
        || (hasNext && s.UtcToLocalTime(fennix, &nextUpdate, &localNext) != 1)) {
        return false;
    }

    // The summary, in UTC as the CRL holds its times.
    char cn[kNamePartRoom] = {};
    // Only the common-name slot is requested. The last byte is then forced to NUL so the label
    // cannot read past the buffer.
    s.SplitName(
        fennix, issuer.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, cn, nullptr, nullptr, nullptr);
    cn[kNamePartRoom - 1] = 0;
    IssuerLabel->setText(fromNarrow(cn));
    char numberText[SFNX_SERIAL_TEXT_SIZE] = {};
    // Without a number, numberText stays zero-filled, so both the label and the later row get
    // empty text.
    if (hasNumber) {
        s.SerialToText(fennix, number, 0, numberText);
    }
    NumberLabel->setText(fromNarrow(numberText));
    // Gives "dd.mm.yyyy hh:nn", followed by ".\nНаступний - dd.mm.yyyy hh:nn" when a next update
    // exists.
    QString updates = minutesText(thisUpdate);
    if (hasNext) {
        updates += QStringLiteral(".\nНаступний - ") + minutesText(nextUpdate);
    }
    UpdatesLabel->setText(updates);
    // Key type picks the purpose text: DSTU 4145 gives the state-algorithms line, RSA the
    // international line, anything else "Невідомо".
    UsageLabel->setText(
        keyType == FNX_KEY_DSTU4145 ? QStringLiteral("Для використання у державних алгоритмах і протоколах")
        : keyType == FNX_KEY_RSA ? QStringLiteral("Для використання у міжнародних алгоритмах і протоколах")
                                 : QStringLiteral("Невідомо"));

    // The general fields, in local time.
    const auto label = [](const char* utf8) { return toNarrow(QString::fromUtf8(utf8)); };
    // Each optional part still gets a row, either with its value or under an "absent" label with
    // an empty value. This keeps the list's row set fixed apart from the delta rows.
    AddField(label("Реквізити ЦСК"), issuer.data(), true);
    AddField(label("Час формування"), formatDateTime(localThis), false);
    if (hasNext) {
        AddField(label("Час наступного формування"), formatDateTime(localNext), false);
    } else {
        AddField(label("Час наступного формування відсутній"), {}, true);
    }
    if (hasNumber) {
        AddField(label("РН"), numberText, true);
    } else {
        AddField(label("РН відсутній"), {}, true);
    }
    if (hasKeyId) {
        char keyIdText[SFNX_KEY_ID_TEXT_SIZE] = {};
        s.KeyIdToText(fennix, keyId, 1, keyIdText);
        AddField(label("Ідентифікатор відкритого ключа ЕЦП ЦСК"), keyIdText, true);
    } else {
        AddField(label("Ідентифікатор відкритого ключа ЕЦП ЦСК відсутний"), {}, true);
    }
    if (hasDeltaPoint) {
        AddField(label("Точка доступу до часткових СВС ЦСК"), deltaPoint, true);
    }
    if (isDelta) {
        char baseText[SFNX_SERIAL_TEXT_SIZE] = {};
        s.SerialToText(fennix, baseNumber, 0, baseText);
        AddField(label("РН повного СВС"), baseText, true);
    }
    // The RSA label is plain ASCII, so it is built directly instead of through label().
    AddField(label("Тип підпису"),
             keyType == FNX_KEY_DSTU4145 ? label("ДСТУ 4145-2002")
             : keyType == FNX_KEY_RSA    ? std::string("RSA")
                                         : label("Невідомо"),
             true);

    // The revoked certificates, until the first index that cannot be read.
    for (int32_t n = 0;; ++n) {
        uint8_t serial[FNX_SERIAL_SIZE] = {};
        SYSTEMTIME revoked{}, invalidity{};
        int32_t reason = 0;
        int32_t entryFlags = 0;
        if (s.GetRevokedCertificate(fennix, crl, n, serial, &revoked, &reason, &invalidity, &entryFlags) != 1) {
            break;
        }
        char serialText[SFNX_SERIAL_TEXT_SIZE] = {};
        s.SerialToText(fennix, serial, 0, serialText);
        SYSTEMTIME local{};
        // If conversion fails, the UTC time is shown so the row is still added.
        if (s.UtcToLocalTime(fennix, &revoked, &local) != 1) {
            local = revoked;
        }
        QString reasonText;
        // The reason is read only when entry flag bit 0x01 is set. Otherwise the third column
        // stays empty.
        if ((entryFlags & 0x01) != 0) {
            char text[kReasonRoom] = {};
            s.RevocationReasonToText(fennix, reason, text);
            text[kReasonRoom - 1] = 0;
            reasonText = fromNarrow(text);
        }
        // Constructing the item with the tree as parent adds it to the list, and the tree owns it.
        new QTreeWidgetItem(DataListView2,
                            {fromNarrow(serialText), QString::fromStdString(formatDateTime(local)), reasonText});
    }
    return true;
}

void TCRLForm::DataListView2SelectItem(QTreeWidgetItem* item, bool selected)
{
    // A deselection, or a row whose time column is empty, hides the pane. In the second case the
    // memo text has already been replaced.
    if (!selected || item == nullptr) {
        DetailedBottomPanel->setVisible(false);
        return;
    }
    DataMemo->setPlainText(QStringLiteral("РН: ") + item->text(0) + QStringLiteral("\nЧас: ") + item->text(1)
                           + QStringLiteral("\nПричина: ") + item->text(2));
    if (item->text(1).isEmpty()) {
        DetailedBottomPanel->setVisible(false);
        return;
    }
    // Restores the memo height and moves the cursor to the start so the "РН:" line is visible,
    // then sizes the bottom pane to fit.
    DataMemo->setFixedHeight(kMemoLines * (kFontPixels + 2) + 10);
    QTextCursor start = DataMemo->textCursor();
    start.movePosition(QTextCursor::Start);
    DataMemo->setTextCursor(start);
    DataLabel->setText(QStringLiteral("Відкликаний сертифікат"));
    DetailedBottomPanel->setFixedHeight(SplitPanel->height() + DataMemo->height());
    DetailedBottomPanel->setVisible(true);
}

void ShowCRL(SFennixObject* fennix, FnxCRL* crl, bool single, const QString& caption, uintptr_t owner)
{
    // A null CRL returns silently without building a form. A null fennix reaches FillFields, which
    // fails and triggers the error message.
    if (crl == nullptr) {
        return;
    }
    // The form lives on the stack until showModal returns.
    TCRLForm form;
    applyShowConventions(&form, single, caption, owner);
    if (!form.FillFields(fennix, crl)) {
        viewerError(ownerWidget(owner), QStringLiteral("Виникла помилка при розборі СВС"));
        return;
    }
    showModal(&form);
}

} // namespace tarvel
