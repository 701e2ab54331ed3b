/*
 * Provides the helpers that the store windows and choosers share. These are message boxes with one
 * caption, painted 16x16 list pictures and 32x32 owner pictures, Ukrainian text ordering, row
 * sorting that keeps the selection, and preset link frames and list widgets. The open and save
 * choosers and the certificate check go through three replaceable function slots guarded by one
 * mutex. Each call copies its slot under the lock, then runs it outside the lock. When the slot is
 * empty, it falls back to the standard dialog or check routine instead.
 */
#include "StoreDialogs.h"

#include "dialogs/keys/Frames.h"
#include "dialogs/keys/ShowRoutines.h"

#include "platform/MessageBox.h"
#include "platform/qt/FileDialogs.h"

#include <QCollator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTreeWidget>

#include <algorithm>
#include <mutex>

namespace tarvel {

namespace {

// One mutex guards all three slots, both when they are replaced and when they are read.
std::mutex seamMutex;
OpenFilesChooser openSeam;
SaveFileNameChooser saveSeam;
CertificateCheck checkSeam;

// It returns the function that was replaced, so a caller such as a test can put it back
// afterwards.
template <typename T> T replaceSeam(T& seam, T next)
{
    std::lock_guard lock(seamMutex);
    T previous = std::move(seam);
    seam = std::move(next);
    return previous;
}

// It returns a copy so that the slot can be called outside the lock. An installed function that
// opens dialogs or replaces a slot itself therefore cannot deadlock on seamMutex.
template <typename T> T currentSeam(const T& seam)
{
    std::lock_guard lock(seamMutex);
    return seam;
}

// Every box uses operatorCaption as its caption. The parent goes to the platform call as an
// untyped pointer, and the platform result code is returned; storeQuestion compares it with IDYES.
int box(QWidget* parent, const QString& text, unsigned flags)
{
    return platform::messageBox(text.toStdString(), operatorCaption().toStdString(), flags, static_cast<void*>(parent));
}

const QColor kDark(0x0C, 0x23, 0x49);
const QColor kGold(0xC8, 0x9B, 0x2C);

// It draws on a square pixmap that starts transparent, with antialiasing turned on, so the parts
// not drawn stay see-through.
QPixmap painted(int size, const std::function<void(QPainter&)>& draw)
{
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return picture;
}

// This is the base drawing in 16x16 coordinates, used on its own and under the fresh and expired
// marks.
void smallCertificate(QPainter& p)
{
    p.setPen(QPen(kDark, 1));
    p.setBrush(Qt::white);
    p.drawRect(1, 2, 13, 10);
    p.drawLine(3, 5, 11, 5);
    p.drawLine(3, 8, 8, 8);
    p.setBrush(kGold);
    p.drawEllipse(9, 8, 5, 5);
}

// The server is drawn 12 wide and 26 tall from y = 3 at the given x, with two lines near its top.
void server(QPainter& p, int x)
{
    p.setBrush(Qt::white);
    p.drawRect(x, 3, 12, 26);
    p.drawLine(x + 3, 8, x + 9, 8);
    p.drawLine(x + 3, 12, x + 9, 12);
}

// The head is a circle of size/2 over a rounded body of height size/2. For size 14 at (2, 6), the
// head is 7 across at x = 5, and the body starts at y = 15.
void person(QPainter& p, int x, int y, int size)
{
    p.setBrush(kDark);
    p.drawEllipse(x + size / 4, y, size / 2, size / 2);
    p.drawRoundedRect(x, y + size / 2 + 2, size, size / 2, 4, 4);
}

class LinkClick : public QObject
{
public:
    LinkClick(QObject* parent, std::function<void()> handler)
        : QObject(parent)
        , handler_(std::move(handler))
    {}

protected:
    // A left-button release runs the handler and is consumed; every other event goes on as usual.
    // The filter is a child of the frame, so it lives as long as the link.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            handler_();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> handler_;
};

} // namespace

QString operatorCaption()
{
    return QStringLiteral("Повідомлення оператору");
}

void storeWarning(QWidget* parent, const QString& text)
{
    box(parent, text, platform::MB_OK | platform::MB_ICONWARNING);
}

void storeError(QWidget* parent, const QString& text)
{
    box(parent, text, platform::MB_OK | platform::MB_ICONERROR);
}

bool storeQuestion(QWidget* parent, const QString& text)
{
    return box(parent, text, platform::MB_YESNO | platform::MB_ICONWARNING) == platform::IDYES;
}

OpenFilesChooser setOpenFilesChooser(OpenFilesChooser chooser)
{
    return replaceSeam(openSeam, std::move(chooser));
}

SaveFileNameChooser setSaveFileNameChooser(SaveFileNameChooser chooser)
{
    return replaceSeam(saveSeam, std::move(chooser));
}

CertificateCheck setCertificateCheck(CertificateCheck check)
{
    return replaceSeam(checkSeam, std::move(check));
}

QStringList chooseOpenFiles(QWidget* parent, const OpenFilesRequest& request)
{
    // An empty std::function tests false, so clearing the slot brings back the standard dialog.
    if (OpenFilesChooser seam = currentSeam(openSeam)) {
        return seam(parent, request);
    }
    QFileDialog dialog(parent, request.title, QString(), request.filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Several existing files can be picked. A cancelled dialog returns an empty list.
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setDefaultSuffix(request.defaultSuffix);
    platform::prepareFileDialog(dialog);
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    return dialog.selectedFiles();
}

std::optional<QString> chooseSaveFile(QWidget* parent, const SaveFileRequest& request)
{
    if (SaveFileNameChooser seam = currentSeam(saveSeam)) {
        return seam(parent, request);
    }
    QFileDialog dialog(parent, request.title, QString(), request.filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(request.defaultSuffix);
    // Overwrite confirmation stays on, so the dialog asks before a file is replaced.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    platform::prepareFileDialog(dialog);
    dialog.selectFile(request.fileName);
    // Both a cancelled dialog and one that returns no file give nullopt.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().first();
}

void checkCertificate(TarvelContext* ctx, FnxCertificate** certificate, uintptr_t owner)
{
    if (CertificateCheck seam = currentSeam(checkSeam)) {
        seam(ctx, certificate, owner);
        return;
    }
    // Without an installed check, the shared get-or-check routine runs for this certificate and
    // owner.
    ShowGetOrCheckCertificate(ctx,
                              certificate,
                              nullptr,
                              nullptr,
                              0,
                              false,
                              nullptr,
                              nullptr,
                              nullptr,
                              true,
                              false,
                              true,
                              nullptr,
                              false,
                              QString(),
                              owner);
}

QPixmap storeListPicture(int index)
{
    switch (index) {
    // The two sort indices give empty transparent 16x16 pictures.
    case kSortPicture0:
    case kSortPicture1:
        return painted(16, [](QPainter&) {});
    case kFreshPicture:
        return painted(16, [](QPainter& p) {
            smallCertificate(p);
            p.setPen(QPen(QColor(0x1E, 0x9E, 0x2E), 2.2));
            p.drawLine(7, 11, 10, 14);
            p.drawLine(10, 14, 15, 7);
        });
    case kExpiredPicture:
        return painted(16, [](QPainter& p) {
            smallCertificate(p);
            p.setPen(QPen(kDark, 1));
            p.setBrush(QColor(0xF2, 0xC2, 0x1B));
            const QPointF triangle[3] = {{11.5, 6}, {16, 15.5}, {7, 15.5}};
            p.drawPolygon(triangle, 3);
            p.drawLine(QPointF(11.5, 9), QPointF(11.5, 12.5));
        });
    case kCrlPicture:
        return painted(16, [](QPainter& p) {
            p.setPen(QPen(kDark, 1));
            p.setBrush(Qt::white);
            p.drawRect(3, 1, 10, 14);
            for (int y = 4; y <= 12; y += 3) {
                p.drawLine(5, y, 11, y);
            }
        });
    // This also covers kCertificatePicture and any index not listed above.
    default:
        return painted(16, smallCertificate);
    }
}

QPixmap ownerTypePicture(int index)
{
    // Indices 0, 1 and 3 share one drawing. Any index not listed, including the 8 that typePicture
    // uses, falls to the certificate document at the end.
    return painted(32, [index](QPainter& p) {
        p.setPen(QPen(kDark, 2));
        switch (index) {
        case 0:
        case 1:
        case 3:
            server(p, 4);
            p.setBrush(Qt::white);
            p.drawRect(14, 14, 16, 12);
            p.setBrush(kGold);
            p.drawEllipse(23, 20, 6, 6);
            break;
        case 2:
            server(p, 4);
            p.setBrush(Qt::white);
            p.drawEllipse(14, 14, 16, 16);
            p.drawLine(22, 22, 22, 17);
            p.drawLine(22, 22, 26, 22);
            break;
        case 4:
            person(p, 2, 6, 14);
            p.setBrush(Qt::white);
            p.drawRect(17, 6, 13, 11);
            p.drawLine(23, 17, 23, 22);
            break;
        case 5:
            person(p, 2, 6, 14);
            person(p, 15, 10, 14);
            break;
        case 6:
            server(p, 10);
            break;
        case 7:
            p.setBrush(Qt::white);
            p.drawRect(3, 12, 26, 10);
            p.drawLine(8, 22, 8, 28);
            p.drawLine(24, 22, 24, 28);
            p.drawLine(8, 12, 12, 4);
            break;
        default:
            p.setBrush(Qt::white);
            p.drawRect(3, 5, 26, 20);
            p.drawLine(8, 11, 24, 11);
            p.drawLine(8, 16, 20, 16);
            p.setBrush(kGold);
            p.drawEllipse(20, 18, 9, 9);
            break;
        }
    });
}

int compareColumnTexts(const QString& a, const QString& b)
{
    // The collator is built once, on first use, with a fixed Ukrainian locale. This way the order
    // does not depend on the machine's locale. Numeric mode is off, so "10" sorts before "9", one
    // character at a time.
    static const QCollator collator = [] {
        QCollator c(QLocale(QLocale::Ukrainian, QLocale::Ukraine));
        c.setCaseSensitivity(Qt::CaseSensitive);
        c.setNumericMode(false);
        return c;
    }();
    const int r = collator.compare(a, b);
    // The collator's result is reduced to -1, 0 or 1.
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

void sortRows(QTreeWidget* list, const std::function<bool(QTreeWidgetItem*, QTreeWidgetItem*)>& less)
{
    QList<QTreeWidgetItem*> rows;
    QList<QTreeWidgetItem*> selected;
    QTreeWidgetItem* current = list->currentItem();
    // Selected rows are recorded before each row is taken out of the list. The selection is then
    // set again once the sorted rows are back. Check marks are item data, so they move with their
    // rows.
    while (list->topLevelItemCount() > 0) {
        QTreeWidgetItem* item = list->topLevelItem(0);
        if (item->isSelected()) {
            selected << item;
        }
        rows << list->takeTopLevelItem(0);
    }
    std::stable_sort(rows.begin(), rows.end(), less);
    list->addTopLevelItems(rows);
    for (QTreeWidgetItem* item : selected) {
        item->setSelected(true);
    }
    if (current != nullptr) {
        // NoUpdate restores the current row without changing the selection that was just set.
        list->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    }
}

// The rows come back in list position order rather than the order they were selected in, so
// "first" means the topmost selected row.
QList<QTreeWidgetItem*> selectedRowsInOrder(QTreeWidget* list)
{
    QList<QTreeWidgetItem*> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->isSelected()) {
            rows << list->topLevelItem(i);
        }
    }
    return rows;
}

TImageLinkFrame*
makeStoreLink(QWidget* parent, const QString& name, const QString& text, int x, int y, std::function<void()> handler)
{
    auto* frame = new TImageLinkFrame(parent);
    frame->setObjectName(name);
    frame->move(x, y);
    frame->Label->setText(text);
    // The label is sized to its text, and the frame is made 4 pixels wider than the label's right
    // edge, so the clickable area fits the text.
    frame->Label->adjustSize();
    frame->resize(frame->Label->x() + frame->Label->width() + 4, frame->height());
    frame->Image->setPixmap(storeListPicture(kCertificatePicture));
    frame->Label->installEventFilter(new LinkClick(frame, std::move(handler)));
    return frame;
}

void placeLinksInRow(std::initializer_list<TImageLinkFrame*> links, int x)
{
    for (TImageLinkFrame* link : links) {
        link->move(x, link->y());
        // Each link starts 12 pixels after the right edge of the one before it; y stays where each
        // link already was.
        x += link->width() + 12;
    }
}

QWidget* whiteStorePanel(QWidget* parent, const QString& name)
{
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, Qt::white);
    w->setPalette(pal);
    // Without auto-fill, the white Window colour in the palette would not be painted behind the
    // panel.
    w->setAutoFillBackground(true);
    return w;
}

QString bareFileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

QByteArray nativePath(const QString& path)
{
    // QFile::encodeName gives the path in the local 8-bit file-name encoding.
    return QFile::encodeName(path);
}

QTreeWidget* makeStoreListView(QWidget* parent, const QRect& geometry, const StoreColumn* columns, int count)
{
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QStringLiteral("ListView"));
    list->setGeometry(geometry);
    list->setColumnCount(count);
    QStringList headers;
    for (int i = 0; i < count; ++i) {
        headers << QString::fromUtf8(columns[i].caption);
    }
    list->setHeaderLabels(headers);
    for (int i = 0; i < count; ++i) {
        list->setColumnWidth(i, columns[i].width);
    }
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setIconSize(QSize(16, 16));
    // Built-in sorting is off. The headers stay clickable so callers can order rows themselves
    // through sortRows and compareColumnTexts.
    list->setSortingEnabled(false);
    list->header()->setSectionsClickable(true);
    list->header()->setSortIndicatorShown(false);
    return list;
}

} // namespace tarvel
