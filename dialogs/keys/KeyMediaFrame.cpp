/*
 * Builds and runs the key-media frame: a tree of key medium types, each opened into its devices,
 * beside an information column describing the selected row, and a password row with
 * keyboard-language and Caps Lock indicators. Fill enumerates the types through the provider's
 * function table and selects the initial medium, and each selection change re-enters
 * TreeViewChange, which re-reads a type's devices from the provider. Medium data travels on each
 * tree row in item roles, and GetSelection turns the current row and password into a
 * KeyMediaSelection. The widgets are placed by hand, and stackInfo, widenToInfo and fitTreeToTypes
 * grow the frame when texts need more room. onGrow reports that growth to the owning dialog, while
 * onTreeChange and onRefresh let the owner replace the default handlers.
 */
#include "KeyMediaFrame.h"

#include "Frames.h"
#include "Gui.h"
#include "KeyboardProbes.h"
#include "OperatorMessages.h"
#include "ProcessStateForm.h"
#include "TextFit.h"

#include "platform/Registry.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>

namespace tarvel {

// Registry key whose DWORD values switch the medium list; keyMediaSwitch reads it under the
// machine root and then the user root.
const char* const kKeyMediaSwitchesKey = "SOFTWARE\\Velmora\\Holvard-1.3\\Key Medias\\Common";

namespace {

// Item roles on column 0 that carry a row's NodeData. Device rows copy every role from their type
// row except kDeviceRole, which holds the device's position.
constexpr int kTypeRole = Qt::UserRole;
constexpr int kDeviceRole = Qt::UserRole + 1;
constexpr int kNoAuthRole = Qt::UserRole + 2;
constexpr int kHardwareRole = Qt::UserRole + 3;
constexpr int kFlagsRole = Qt::UserRole + 4;
constexpr int kImageRole = Qt::UserRole + 5;

const QColor kInfoColour(0x0C, 0x23, 0x49);

// A 16 by 16 rounded square in colour with a bold white letter centred on it; the type, refresh
// and warning pictures are all drawn this way.
QPixmap nodePicture(const QColor& colour, const QString& letter)
{
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(colour.darker(140));
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(10);
    p.setFont(f);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, letter);
    return picture;
}

QFrame* splitLine(QWidget* parent, const char* name, int x, int y, int width)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QString::fromLatin1(name));
    line->setFrameShape(QFrame::HLine);
    line->setGeometry(x, y, width, 1);
    return line;
}

// Sizes the label to its text only when there is text, so an empty label keeps the rectangle it
// was given until it is filled.
QLabel* label(QWidget* parent, const char* name, const QString& text, const QRect& where)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(where);
    if (!text.isEmpty()) {
        growToText(l);
    }
    return l;
}

void setBold(QLabel* l)
{
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
}

// Draws a device row that does not fit shortened so that the rows of one type still differ: key folders under one
// path share their beginning, so their ends must stay in view. Type rows are given the room they need instead.
// How a row is shortened depends on every row beside it, so the rows of one folder are shortened together, once for
// a width and font, and kept until the model's rows or texts change: a repaint costs the same for each row however
// many keys the folder holds.
class MediumDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // Only device rows are shortened: a row without a valid parent is a type row and keeps its
    // full text. The room is the style's text rectangle less a focus margin on each side.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const QModelIndex parent = index.parent();
        if (!parent.isValid() || !option->rect.isValid()) {
            return;
        }
        const QWidget* view = option->widget;
        const QStyle* style = view != nullptr ? view->style() : QApplication::style();
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        const int room = style->subElementRect(QStyle::SE_ItemViewItemText, option, view).width() - 2 * margin;
        // A row beyond the cached list, which can only happen if the model changed without a
        // signal, falls back to the unshortened text.
        option->text = shownRows(index, *option, room).value(index.row(), option->text);
    }

private:
    // The shown texts of the rows of one column of one folder, as they were shortened for room in font.
    struct Shown
    {
        int room = 0;
        QFont font;
        qreal dpi = 0;
        QStringList texts;
    };

    // The cache for a folder is rebuilt when its row count, the room, the font or the font's DPI
    // differ from what it was built for. For example, widening the tree by 20 pixels changes room
    // and reshortens every row of the folder once, on the first row painted.
    const QStringList& shownRows(const QModelIndex& index, const QStyleOptionViewItem& option, int room) const
    {
        watch(index.model());
        Shown& shown = shown_[{index.parent(), index.column()}];
        const int rows = index.model()->rowCount(index.parent());
        if (shown.texts.size() != rows || shown.room != room || shown.font != option.font
            || shown.dpi != option.fontMetrics.fontDpi()) {
            QStringList texts;
            texts.reserve(rows);
            for (int row = 0; row < rows; ++row) {
                texts << displayText(index.sibling(row, index.column()).data(Qt::DisplayRole), option.locale);
            }
            // The sibling texts are read through the display role and locale so they match what
            // the base delegate would have drawn.
            shown = {room, option.font, option.fontMetrics.fontDpi(), elideApart(texts, option.fontMetrics, room)};
        }
        return shown.texts;
    }

    // Any change of the model's rows or texts drops what was shortened: the indexes of the folders stay valid only
    // until then, and a row of one folder changes how each of the others is shortened.
    void watch(const QAbstractItemModel* model) const
    {
        // QPointer turns model_ null when the model is destroyed, so a later model is connected
        // afresh instead of being taken for the old one.
        if (model == model_) {
            return;
        }
        if (model_ != nullptr) {
            disconnect(model_, nullptr, this, nullptr);
        }
        model_ = model;
        shown_.clear();
        // The cache key holds plain QModelIndex values, which go stale on any structural change,
        // so every such signal clears all folders rather than one.
        const auto forget = [this] { shown_.clear(); };
        connect(model, &QAbstractItemModel::rowsInserted, this, forget);
        connect(model, &QAbstractItemModel::rowsRemoved, this, forget);
        connect(model, &QAbstractItemModel::rowsMoved, this, forget);
        connect(model, &QAbstractItemModel::dataChanged, this, forget);
        connect(model, &QAbstractItemModel::modelReset, this, forget);
        connect(model, &QAbstractItemModel::layoutChanged, this, forget);
    }

    mutable QPointer<const QAbstractItemModel> model_;
    mutable QHash<std::pair<QModelIndex, int>, Shown> shown_;
};

void disableAndEmpty(QLineEdit* edit)
{
    edit->setEnabled(false);
    edit->clear();
}

} // namespace

// Either root can turn a switch on: a missing key or value, or a zero, in one root does not hide a
// nonzero value in the other. The result is false only when neither gives a nonzero DWORD.
bool keyMediaSwitch(const char* name)
{
    for (platform::HKEY root : {platform::HKEY_LOCAL_MACHINE, platform::HKEY_CURRENT_USER}) {
        platform::RegistryKey key;
        if (!key.open(root, kKeyMediaSwitchesKey, platform::KEY_READ)) {
            continue;
        }
        const auto value = key.readDword(name);
        if (value && *value != 0) {
            return true;
        }
    }
    return false;
}

QList<QPixmap> TKeyMediaFrame::nodeImages()
{
    // The order gives the image indices used by typeImage and kImageRole: 0 to 2 for the first
    // three types, 3 for any later type, then 4 to 7 for electronic key, smart card, crypto module
    // and network crypto module. The constructor takes index 6 for the hardware crypto-module
    // line.
    return {nodePicture(QColor(0x4E, 0x7A, 0xB5), QStringLiteral("1")),
            nodePicture(QColor(0x4E, 0x7A, 0xB5), QStringLiteral("2")),
            nodePicture(QColor(0x4E, 0x7A, 0xB5), QStringLiteral("3")),
            nodePicture(QColor(0x70, 0x70, 0x70), QStringLiteral("M")),
            nodePicture(QColor(0xC0, 0x80, 0x20), QStringLiteral("K")),
            nodePicture(QColor(0x2E, 0x8B, 0x57), QStringLiteral("C")),
            nodePicture(QColor(0x8B, 0x22, 0x52), QStringLiteral("H")),
            nodePicture(QColor(0x5B, 0x3C, 0x88), QStringLiteral("N"))};
}

int TKeyMediaFrame::typeImage(int position, uint32_t flags)
{
    // The later flag tests override the earlier ones. For example, flags with both kMediaSmartCard
    // and kMediaCryptoModule give 6, and kMediaNetworkCryptoModule gives 7 whatever else is set.
    int image = position <= 2 ? position : 3;
    if (flags & kMediaElectronicKey) {
        image = 4;
    }
    if (flags & kMediaSmartCard) {
        image = 5;
    }
    if (flags & kMediaCryptoModule) {
        image = 6;
    }
    if (flags & kMediaNetworkCryptoModule) {
        image = 7;
    }
    return image;
}

QString TKeyMediaFrame::DescribeFlags(uint32_t flags)
{
    QStringList items;
    // The first two items are always present, so items is never empty and items.front() below
    // always has a value.
    items << ((flags & kMediaRewritable) ? QStringLiteral("Перезаписуємий") : QStringLiteral("Неперезаписуємий"));
    items << ((flags & kMediaNoAuthentication) ? QStringLiteral("Не потребує автентифікації")
                                               : QStringLiteral("Потребує автентифікації"));
    const std::pair<uint32_t, const char*> optional[] = {
        {kMediaFullErasureOnly, "Тільки повна очистка"},
        {kMediaElectronicKey, "Електронний ключ"},
        {kMediaSmartCard, "Смарт-карта"},
        {kMediaCryptoModule, "Криптомодуль"},
        {kMediaNetworkCryptoModule, "Мережевий криптомодуль"},
        {kMediaHardwareRng, "Апаратний ГВП"},
    };
    for (const auto& [flag, text] : optional) {
        if (flags & flag) {
            items << QString::fromUtf8(text);
        }
    }
    // Items after the first get a lower-case first letter so the list reads as one phrase: for a
    // rewritable medium without authentication, the second item follows the comma starting in
    // lower case.
    QString out = items.front();
    for (qsizetype i = 1; i < items.size(); ++i) {
        QString item = items[i];
        item[0] = item[0].toLower();
        out += QStringLiteral(", ") + item;
    }
    return out;
}

TKeyMediaFrame::TKeyMediaFrame(QWidget* parent)
    : QWidget(parent)
    , images_(nodeImages())
{
    setObjectName(QStringLiteral("KeyMediaFrame"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Base, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    // The design size. Coordinates below are fixed pixels, with x = 240 as the left edge of the
    // information column; widenToInfo, stackInfo and fitTreeToTypes move things from here.
    resize(455, 264);

    LeftPanel = new QFrame(this);
    LeftPanel->setObjectName(QStringLiteral("LeftPanel"));
    LeftPanel->setGeometry(0, 0, 232, 226);
    TreeView = new QTreeWidget(LeftPanel);
    TreeView->setObjectName(QStringLiteral("TreeView"));
    TreeView->setHeaderHidden(true);
    TreeView->setRootIsDecorated(false);
    TreeView->setIndentation(35);
    TreeView->setItemsExpandable(true);
    TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    TreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    // The column is as wide as the tree: a device row that is longer shows its end, and the whole name as its tooltip
    // (a row scrolled sideways would show every folder of one path alike); type rows get their room in fitTreeToTypes.
    TreeView->header()->setStretchLastSection(true);
    TreeView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TreeView->setTextElideMode(Qt::ElideMiddle);
    // The delegate is parented to the tree, so it lives as long as the tree does.
    TreeView->setItemDelegate(new MediumDelegate(TreeView));

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    RefreshMenuItem = PopupMenu->addAction(QStringLiteral("Поновити..."));
    RefreshMenuItem->setObjectName(QStringLiteral("RefreshMenuItem"));
    PopupMenu->setDefaultAction(RefreshMenuItem);
    connect(TreeView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PopupMenu->popup(TreeView->viewport()->mapToGlobal(at));
    });

    const int x = 240;
    InfoImage = label(this, "InfoImage", QString(), QRect(x, 2, 16, 16));
    InfoLabel = label(this, "InfoLabel", QStringLiteral("Інформація про носій:"), QRect(x + 22, 3, 190, 14));
    setBold(InfoLabel);
    growToText(InfoLabel);
    QPalette info = InfoLabel->palette();
    info.setColor(QPalette::WindowText, kInfoColour);
    InfoLabel->setPalette(info);
    SplitTopImage = splitLine(this, "SplitTopImage", x, 24, 455 - x);
    TypeTitleLabel = label(this, "TypeTitleLabel", QStringLiteral("Тип:"), QRect(x, 32, 44, 14));
    TypeLabel = label(this, "TypeLabel", QString(), QRect(x + 46, 32, 455 - x - 46, 28));
    TypeLabel->setWordWrap(true);
    TypeLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    NameTitleLabel = label(this, "NameTitleLabel", QStringLiteral("Назва:"), QRect(x, 62, 44, 14));
    NameLabel = label(this, "NameLabel", QString(), QRect(x + 46, 62, 455 - x - 46, 28));
    NameLabel->setWordWrap(true);
    NameLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    keepAfterShrinking(TypeLabel, TypeTitleLabel, 2);
    keepAfterShrinking(NameLabel, NameTitleLabel, 2);
    DescriptionLabel = label(this, "DescriptionLabel", QString(), QRect(x, 94, 455 - x, 56));
    DescriptionLabel->setWordWrap(true);
    DescriptionLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    InfoSplit1Image = splitLine(this, "InfoSplit1Image", x, 156, 455 - x);
    HardwareCSPImage = label(this, "HardwareCSPImage", QString(), QRect(x, 164, 16, 16));
    // The hardware line always shows the crypto-module picture; describe decides whether the line
    // is visible.
    HardwareCSPImage->setPixmap(images_[6]);
    HardwareCSPLabel =
        label(this, "HardwareCSPLabel", QStringLiteral("Апаратний криптомодуль"), QRect(x + 22, 165, 190, 14));
    setBold(HardwareCSPLabel);
    growToText(HardwareCSPLabel);
    SplitBottomImage = splitLine(this, "SplitBottomImage", x, 196, 455 - x);

    RefreshImageLinkFrame = new TImageLinkFrame(this);
    RefreshImageLinkFrame->setObjectName(QStringLiteral("RefreshImageLinkFrame"));
    RefreshImageLinkFrame->setGeometry(x, 204, 214, 22);
    RefreshImageLinkFrame->Label->setText(QStringLiteral("Поновити..."));
    RefreshImageLinkFrame->fitLabel();
    RefreshImageLinkFrame->Image->setPixmap(nodePicture(QColor(0x2E, 0x8B, 0x57), QStringLiteral("↻")));
    // The link frame's label and image are plain widgets, so their clicks are caught in
    // eventFilter.
    RefreshImageLinkFrame->Label->installEventFilter(this);
    RefreshImageLinkFrame->Image->installEventFilter(this);

    RefreshButton = new QPushButton(QStringLiteral("Поновити"), this);
    RefreshButton->setObjectName(QStringLiteral("RefreshButton"));
    RefreshButton->setGeometry(x, 204, 75, 22);
    // The button stands in the same place as the link and stays hidden. It and the context menu
    // item share refreshClicked and are enabled with it in setRefreshEnabled.
    RefreshButton->hide();

    PasswordLabel = label(this, "PasswordLabel", QStringLiteral("Пароль:"), QRect(0, 242, 46, 14));
    PasswordEdit = new QLineEdit(this);
    PasswordEdit->setObjectName(QStringLiteral("PasswordEdit"));
    PasswordEdit->setEchoMode(QLineEdit::Password);
    restrictToNarrowText(PasswordEdit, kPasswordLength);
    PasswordEdit->setGeometry(46, 238, 205, 21);
    growToText(PasswordLabel);
    // keepAfter is given the label after growToText so the field starts where the grown label
    // ends.
    keepAfter(PasswordEdit, PasswordLabel, 0);

    KLWatcherPanel = label(this, "KLWatcherPanel", QString(), QRect(257, 239, 18, 18));
    KLWatcherPanel->setAlignment(Qt::AlignCenter);
    KLWatcherPanel->setAutoFillBackground(true);
    QPalette watcher = KLWatcherPanel->palette();
    watcher.setColor(QPalette::Window, kInfoColour);
    watcher.setColor(QPalette::WindowText, Qt::white);
    KLWatcherPanel->setPalette(watcher);
    QFont small = KLWatcherPanel->font();
    small.setPixelSize(9);
    small.setBold(true);
    KLWatcherPanel->setFont(small);
    KLWatcherPanel->hide();
    KSWarningImage = label(this, "KSWarningImage", QString(), QRect(281, 240, 16, 16));
    KSWarningImage->setPixmap(nodePicture(QColor(0xD0, 0x90, 0x00), QStringLiteral("!")));
    KSWarningImage->hide();
    KSLabel = label(this, "KSLabel", QStringLiteral("Натиснуто <Caps Lock>"), QRect(301, 242, 150, 14));
    // What stands after the password field moves with it when its label needs more room.
    keepAfter(KLWatcherPanel, PasswordEdit, 6);
    keepAfter(KSWarningImage, KLWatcherPanel, 6);
    keepAfter(KSLabel, KSWarningImage, 4);
    growToText(KSLabel);
    KSLabel->hide();

    // Polls the Caps Lock state and keyboard language every 200 ms; Fill starts it through
    // KSWTimerTimer.
    KSWTimer = new QTimer(this);
    KSWTimer->setObjectName(QStringLiteral("KSWTimer"));
    KSWTimer->setInterval(200);
    connect(KSWTimer, &QTimer::timeout, this, &TKeyMediaFrame::KSWTimerTimer);

    connect(TreeView, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* node, QTreeWidgetItem*) {
        treeChanged(node);
    });
    connect(RefreshButton, &QPushButton::clicked, this, [this] { refreshClicked(); });
    connect(RefreshMenuItem, &QAction::triggered, this, [this] { refreshClicked(); });

    // The initial state matches a frame with no selection: widen for the grown labels, hide the
    // information column, disable the password and refresh, and size the tree.
    widenToInfo();
    TreeViewChange(nullptr);
    FrameResize();
}

TKeyMediaFrame::~TKeyMediaFrame()
{
    // Layouts are never forced here, so savedLayout_ is empty and there is nothing to restore.
    KSWTimer->stop();
}

void TKeyMediaFrame::resizeEvent(QResizeEvent* event)
{
    // The tree's panel follows the frame's size through FrameResize.
    QWidget::resizeEvent(event);
    FrameResize();
}

bool TKeyMediaFrame::eventFilter(QObject* watched, QEvent* event)
{
    // Only a left button release on an enabled link refreshes and is consumed. Other events on
    // these widgets, and all events on other watched objects, go on to the base class.
    if ((watched == RefreshImageLinkFrame->Label || watched == RefreshImageLinkFrame->Image)
        && event->type() == QEvent::MouseButtonRelease && RefreshImageLinkFrame->isEnabled()
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        refreshClicked();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TKeyMediaFrame::treeChanged(QTreeWidgetItem* node)
{
    // A set onTreeChange replaces the default handling entirely: TreeViewChange runs only if the
    // callback calls it. refreshClicked treats onRefresh the same way.
    if (onTreeChange) {
        onTreeChange(node);
    } else {
        TreeViewChange(node);
    }
}

void TKeyMediaFrame::refreshClicked()
{
    if (onRefresh) {
        onRefresh();
    } else {
        RefreshButtonClick();
    }
}

void TKeyMediaFrame::FrameResize()
{
    // The panel ends 4 pixels left of the information column and at the bottom of the refresh
    // link, so stackInfo's moves of the link lengthen the tree. With the design places this gives
    // 236 by 226.
    LeftPanel->setGeometry(0, 0, InfoImage->x() - 4, RefreshImageLinkFrame->y() + RefreshImageLinkFrame->height());
    TreeView->setGeometry(0, 0, LeftPanel->width(), LeftPanel->height());
}

void TKeyMediaFrame::fitTreeToTypes()
{
    // The option is built by hand because no row is being painted. It measures the rows as the
    // delegate would draw them, with the tree's font and icon size.
    QStyleOptionViewItem option;
    option.initFrom(TreeView);
    option.widget = TreeView;
    option.font = TreeView->font();
    option.fontMetrics = TreeView->fontMetrics();
    const int icon = TreeView->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, TreeView);
    option.decorationSize = TreeView->iconSize().isValid() ? TreeView->iconSize() : QSize(icon, icon);
    int rows = 0;
    // Only type rows are measured; device rows are shortened by MediumDelegate instead of widening
    // the tree.
    for (int t = 0; t < TreeView->topLevelItemCount(); ++t) {
        const QModelIndex index = TreeView->model()->index(t, 0);
        rows = std::max(rows, TreeView->itemDelegateForIndex(index)->sizeHint(option, index).width());
    }
    // Room for a vertical scroll bar is kept: the devices of a type may bring one at any time.
    const int need =
        rows + 2 * TreeView->frameWidth()
        + TreeView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, TreeView->verticalScrollBar());
    // The frame only grows here and never shrinks. The information column and both refresh
    // controls move right by the same amount, while the password row stays where it is.
    const int more = need - LeftPanel->width();
    if (more <= 0) {
        return;
    }
    for (QWidget* w : infoColumn() + QList<QWidget*>{RefreshImageLinkFrame, RefreshButton}) {
        w->move(w->x() + more, w->y());
    }
    resize(width() + more, height());
    FrameResize();
}

void TKeyMediaFrame::showProgress()
{
    ShowProcessState(QStringLiteral("Визначення переліку носіїв ключової інформації"),
                     7,
                     false,
                     QString(),
                     static_cast<uintptr_t>(window()->internalWinId()));
}

QString TKeyMediaFrame::typeName(int typeIndex) const
{
    // An index outside the enumerated types gives an empty name rather than failing.
    if (typeIndex < 0 || static_cast<std::size_t>(typeIndex) >= typeNames_.size()) {
        return {};
    }
    return fromNarrow(typeNames_[static_cast<std::size_t>(typeIndex)].c_str());
}

void TKeyMediaFrame::Fill(ObelWrapper* obel, const KeyMediaSelection* initial)
{
    // The progress window stays up through enumeration, the first selection and its device read,
    // until HideProcessState at the end.
    showProgress();
    obel_ = obel;
    typeNames_.clear();
    if (obel_ != nullptr && obel_->ObelEnumDeviceTypes != nullptr) {
        // Enumeration stops at the first nonzero return or after kMaxTypes. The last byte is
        // forced to NUL, so a provider that fills the whole buffer still gives a terminated name.
        for (uint32_t i = 0; i < kMaxTypes; ++i) {
            char name[OBEL_NAME_SIZE] = {};
            if (obel_->ObelEnumDeviceTypes(i, name) != 0) {
                break;
            }
            name[OBEL_NAME_SIZE - 1] = '\0';
            typeNames_.emplace_back(name);
        }
    }

    // Signals are blocked so clearing the tree does not run treeChanged for each row as the
    // current item goes.
    TreeView->blockSignals(true);
    TreeView->clear();
    TreeView->blockSignals(false);
    const bool noFixed = keyMediaSwitch("NoFixed");
    const bool onlyHardware = keyMediaSwitch("OnlyHardwareCSP");
    // typeNames_ is empty unless obel_ was non-null, so obel_ is not null inside this loop.
    for (std::size_t i = 0; i < typeNames_.size(); ++i) {
        const int position = static_cast<int>(i);
        // NoFixed drops the first three type positions; selectInitial subtracts 3 from the initial
        // type index to match.
        if (noFixed && position <= 2) {
            continue;
        }
        NodeData medium;
        medium.typeIndex = position;
        uint32_t flags = 0;
        bool haveFlags = false;
        ObelDevice* device =
            obel_->ObelGetInterface != nullptr ? obel_->ObelGetInterface(typeNames_[i].c_str()) : nullptr;
        if (device != nullptr) {
            haveFlags = device->ops->GetFlags(device, nullptr, &flags, nullptr) == 0;
        }
        int image = position <= 2 ? position : 3;
        // OnlyHardwareCSP removes only those types whose flags were read and lack
        // kMediaHardwareCSP. A type whose flags could not be read is kept with its positional
        // picture and default NodeData flags.
        if (haveFlags) {
            if (onlyHardware && (flags & kMediaHardwareCSP) == 0) {
                // Each interface taken is released on every path: here before skipping, otherwise
                // just below.
                device->ops->ReleaseDevice(device);
                continue;
            }
            image = typeImage(position, flags);
            medium.flags = flags;
            medium.noAuthentication = (flags & kMediaNoAuthentication) != 0;
            medium.hardwareCSP = (flags & kMediaHardwareCSP) != 0;
        }
        if (device != nullptr) {
            device->ops->ReleaseDevice(device);
        }
        auto* node = new QTreeWidgetItem(QStringList(typeName(position)));
        node->setIcon(0, images_[image]);
        node->setData(0, kTypeRole, medium.typeIndex);
        node->setData(0, kDeviceRole, medium.deviceIndex);
        node->setData(0, kNoAuthRole, medium.noAuthentication);
        node->setData(0, kHardwareRole, medium.hardwareCSP);
        node->setData(0, kFlagsRole, medium.flags);
        node->setData(0, kImageRole, image);
        TreeView->addTopLevelItem(node);
    }

    // The tree is widened before the initial selection, so the type row's device list opens into
    // the final width.
    fitTreeToTypes();
    selectInitial(initial);

    // The first selection may already have cleared the password; it is cleared again here in case
    // it did not.
    PasswordEdit->clear();
    KLWatcherPanel->show();
    // Called directly so the indicators are correct at once and the 200 ms polling starts.
    KSWTimerTimer();
    // The US layout is not forced on this platform; the indicator shows the layout in use.
    HideProcessState();
    // filled_ is set only now, so the selection made during Fill does not show and hide a second
    // progress window inside this one.
    filled_ = true;
}

void TKeyMediaFrame::selectInitial(const KeyMediaSelection* initial)
{
    bool selected = false;
    if (initial != nullptr) {
        // initial->typeIndex counts all enumerated types, while the tree lacks the first three
        // under NoFixed. For example, typeIndex 4 with NoFixed selects the type row at position 1.
        const int shift = keyMediaSwitch("NoFixed") ? 3 : 0;
        const int position = initial->typeIndex - shift;
        if (initial->typeIndex >= shift && position >= 0) {
            if (QTreeWidgetItem* node = nodeAt(position)) {
                // Setting the current item runs TreeViewChange, which reads this type's devices.
                // Only this row has children at this point, so device d stands at position + d + 1
                // in nodeAt's count.
                TreeView->setCurrentItem(node);
                selected = true;
                const int children = node->childCount();
                // The unsigned cast makes a negative deviceIndex a huge value, so it fails the
                // bound and the type row stays selected. For example, with 3 children only
                // deviceIndex 0 to 2 pass.
                if (children > 0
                    && static_cast<uint32_t>(initial->deviceIndex) <= static_cast<uint32_t>(children - 1)) {
                    if (QTreeWidgetItem* device = nodeAt(position + initial->deviceIndex + 1)) {
                        TreeView->setCurrentItem(device);
                    }
                }
            }
        }
    }
    // With no usable initial selection, the first row is chosen if there is one; an empty tree
    // stays without a current item.
    if (!selected && TreeView->topLevelItemCount() > 0) {
        TreeView->setCurrentItem(TreeView->topLevelItem(0));
    }
}

QTreeWidgetItem* TKeyMediaFrame::nodeAt(int position) const
{
    if (position < 0) {
        return nullptr;
    }
    // Counts rows in display order, each type row followed by its devices. For example, with types
    // A (2 devices) and B, positions 0, 1, 2 and 3 are A, A's first device, A's second device, and
    // B.
    int n = 0;
    for (int t = 0; t < TreeView->topLevelItemCount(); ++t) {
        QTreeWidgetItem* type = TreeView->topLevelItem(t);
        if (n++ == position) {
            return type;
        }
        for (int d = 0; d < type->childCount(); ++d) {
            if (n++ == position) {
                return type->child(d);
            }
        }
    }
    return nullptr;
}

TKeyMediaFrame::NodeData TKeyMediaFrame::nodeData(const QTreeWidgetItem* node)
{
    NodeData medium;
    // A null node gives a default NodeData, which GetSelection then reports for a frame with
    // nothing selected.
    if (node != nullptr) {
        medium.typeIndex = node->data(0, kTypeRole).toInt();
        medium.deviceIndex = node->data(0, kDeviceRole).toInt();
        medium.noAuthentication = node->data(0, kNoAuthRole).toBool();
        medium.hardwareCSP = node->data(0, kHardwareRole).toBool();
        medium.flags = node->data(0, kFlagsRole).toUInt();
    }
    return medium;
}

QTreeWidgetItem* TKeyMediaFrame::selectedNode() const
{
    return TreeView->currentItem();
}

bool TKeyMediaFrame::deviceSelected() const
{
    const QTreeWidgetItem* node = selectedNode();
    // Device rows are the only rows with a parent, since type rows are top-level.
    return node != nullptr && node->parent() != nullptr;
}

QList<QWidget*> TKeyMediaFrame::infoColumn() const
{
    return {InfoImage,
            InfoLabel,
            SplitTopImage,
            TypeTitleLabel,
            TypeLabel,
            NameTitleLabel,
            NameLabel,
            DescriptionLabel,
            InfoSplit1Image,
            HardwareCSPImage,
            HardwareCSPLabel,
            SplitBottomImage};
}

void TKeyMediaFrame::setInfoVisible(bool visible)
{
    for (QWidget* w : infoColumn()) {
        w->setVisible(visible);
    }
}

void TKeyMediaFrame::setRefreshEnabled(bool enabled)
{
    RefreshImageLinkFrame->setEnabled(enabled);
    RefreshButton->setEnabled(enabled);
    RefreshMenuItem->setEnabled(enabled);
}

void TKeyMediaFrame::describe(const NodeData& medium)
{
    DescriptionLabel->setText(DescribeFlags(medium.flags));
    HardwareCSPImage->setVisible(medium.hardwareCSP);
    HardwareCSPLabel->setVisible(medium.hardwareCSP);
    InfoSplit1Image->setVisible(medium.hardwareCSP);
    stackInfo();
}

void TKeyMediaFrame::stackInfo()
{
    // A long type or name (a deep folder) takes the lines its wrapping needs and pushes what follows down, from the
    // designed places on.
    auto fit = [](QLabel* label, int top, int least) {
        // heightForWidth gives the height the wrapped text needs at the label's current width;
        // least keeps the designed height for short texts.
        label->setGeometry(label->x(), top, label->width(), qMax(least, label->heightForWidth(label->width())));
    };
    // With the design sizes nothing moves: the type ends at 59, so the name starts at 62; the name
    // ends at 89, so the description starts at 94; the description ends at 149, so the split stays
    // at 156.
    fit(TypeLabel, 32, 28);
    const int nameTop = qMax(62, TypeLabel->geometry().bottom() + 3);
    NameTitleLabel->move(NameTitleLabel->x(), nameTop);
    fit(NameLabel, nameTop, 28);
    fit(DescriptionLabel, qMax(94, NameLabel->geometry().bottom() + 5), 56);
    const int splitTop = qMax(156, DescriptionLabel->geometry().bottom() + 6);
    InfoSplit1Image->move(InfoSplit1Image->x(), splitTop);
    HardwareCSPImage->move(HardwareCSPImage->x(), splitTop + 8);
    HardwareCSPLabel->move(HardwareCSPLabel->x(), splitTop + 9);
    int last = DescriptionLabel->geometry().bottom() + 6;
    // isHidden reads the explicit hide set by describe, so this works before the frame is shown.
    // Visible at the design places, it gives last = 179 + 16 = 195, below the bottom split's 196.
    if (!HardwareCSPLabel->isHidden()) {
        last = qMax(HardwareCSPImage->geometry().bottom(), HardwareCSPLabel->geometry().bottom()) + 16;
    }
    // The refresh link and the tree's bottom edge with it only move down: a shorter name later leaves them put.
    const int bottomTop = qMax(SplitBottomImage->y(), last);
    SplitBottomImage->move(SplitBottomImage->x(), bottomTop);
    RefreshImageLinkFrame->move(RefreshImageLinkFrame->x(), bottomTop + 8);
    RefreshButton->move(RefreshButton->x(), bottomTop + 8);
    // At the design places the link ends at 225 and the password field starts at 238, so more =
    // 225 + 12 - 238 = -1 and the password row stays put.
    const int more = RefreshImageLinkFrame->geometry().bottom() + 12 - PasswordEdit->y();
    if (more > 0) {
        for (QWidget* w :
             std::initializer_list<QWidget*>{PasswordLabel, PasswordEdit, KLWatcherPanel, KSWarningImage, KSLabel}) {
            w->move(w->x(), w->y() + more);
        }
        resize(width(), height() + more);
    }
    // In a large font the password row's label stands taller than its field: the frame keeps the margin it was
    // designed with (a field ending at 259 in a frame 264 high) below the taller of the two.
    constexpr int kMarginBelowPassword = 5;
    const int rowBottom = qMax(PasswordLabel->geometry().bottom(), PasswordEdit->geometry().bottom());
    // At the design places rowBottom is 258, so 258 + 1 + 5 - 264 = 0 and no growth follows.
    const int below = qMax(0, rowBottom + 1 + kMarginBelowPassword - height());
    if (below > 0) {
        resize(width(), height() + below);
    }
    FrameResize();
    // onGrow is told only when the frame grew in height, so the dialog can place what stands under
    // it again.
    if ((more > 0 || below > 0) && onGrow) {
        onGrow();
    }
}

void TKeyMediaFrame::widenToInfo()
{
    // Takes the rightmost edge of the labels that grew to their text in the constructor. For
    // example, a hardware label reaching 470 widens the frame from 455 to 470 and each full-width
    // element in the column by 15.
    int right = width();
    for (const QWidget* w :
         std::initializer_list<const QWidget*>{InfoLabel, HardwareCSPLabel, RefreshImageLinkFrame, KSLabel}) {
        right = qMax(right, w->geometry().right() + 1);
    }
    const int more = right - width();
    if (more <= 0) {
        return;
    }
    for (QWidget* w : std::initializer_list<QWidget*>{
             SplitTopImage, TypeLabel, NameLabel, DescriptionLabel, InfoSplit1Image, SplitBottomImage}) {
        w->resize(w->width() + more, w->height());
    }
    resize(right, height());
}

void TKeyMediaFrame::TreeViewChange(QTreeWidgetItem* node)
{
    // With no row there is nothing to describe: the information column is hidden, the password is
    // emptied and disabled, and refresh is off.
    if (node == nullptr) {
        setInfoVisible(false);
        disableAndEmpty(PasswordEdit);
        PasswordLabel->setEnabled(true);
        setRefreshEnabled(false);
        return;
    }
    setInfoVisible(true);
    setRefreshEnabled(true);
    const NodeData medium = nodeData(node);
    // A device row enables the password and shows its type and name. Its devices are not read
    // again.
    if (node->parent() != nullptr) {
        PasswordEdit->setEnabled(true);
        PasswordLabel->setEnabled(true);
        TypeLabel->setText(typeName(medium.typeIndex));
        NameTitleLabel->show();
        NameLabel->show();
        NameLabel->setText(node->text(0));
        describe(medium);
    } else {
        // Outside Fill, reading a type's devices shows its own progress window, hidden again
        // below.
        if (filled_) {
            showProgress();
        }
        TreeView->scrollToItem(node);
        // A type row takes no password, so it is emptied and disabled until a device is chosen.
        disableAndEmpty(PasswordEdit);
        PasswordLabel->setEnabled(true);
        QTreeWidgetItem* selected = TreeView->currentItem() != nullptr ? TreeView->currentItem() : node;
        TreeView->blockSignals(true);
        // Every device row under the type is deleted before the new list is read, so the list is
        // always rebuilt fresh. Signals are blocked so removing a current device row does not
        // re-enter treeChanged.
        qDeleteAll(selected->takeChildren());
        TreeView->blockSignals(false);
        TypeLabel->setText(typeName(medium.typeIndex));
        NameLabel->clear();
        describe(medium);
        ObelDevice* device =
            obel_ != nullptr && obel_->ObelGetInterface != nullptr && medium.typeIndex >= 0
                    && static_cast<std::size_t>(medium.typeIndex) < typeNames_.size()
                ? obel_->ObelGetInterface(typeNames_[static_cast<std::size_t>(medium.typeIndex)].c_str())
                : nullptr;
        if (device != nullptr) {
            // Devices are read until SelectDevice returns nonzero or kMaxDevices are taken. The
            // name is forced to end in NUL as in Fill.
            for (int d = 0; d < kMaxDevices; ++d) {
                char name[OBEL_NAME_SIZE] = {};
                if (device->ops->SelectDevice(device, d, name, 0) != 0) {
                    break;
                }
                name[OBEL_NAME_SIZE - 1] = '\0';
                auto* child = new QTreeWidgetItem(QStringList(fromNarrow(name)));
                // The tooltip keeps the whole name, since MediumDelegate may shorten the shown
                // text.
                child->setToolTip(0, child->text(0));
                child->setIcon(0, selected->icon(0));
                // A device row copies its type's roles and picture, so nodeData gives it the
                // type's flags together with its own device index.
                for (int role : {kTypeRole, kNoAuthRole, kHardwareRole, kFlagsRole, kImageRole}) {
                    child->setData(0, role, selected->data(0, role));
                }
                child->setData(0, kDeviceRole, d);
                selected->addChild(child);
            }
            device->ops->ReleaseDevice(device);
        }
        selected->setExpanded(true);
        if (filled_) {
            HideProcessState();
        }
    }
    // images_.value gives an empty pixmap for an index out of range instead of failing.
    const int image = node->data(0, kImageRole).toInt();
    InfoImage->setPixmap(images_.value(image));
}

void TKeyMediaFrame::RefreshButtonClick()
{
    // Rerunning TreeViewChange reads a type row's devices again, or refreshes a device row's
    // information; with nothing selected it restores the empty state.
    QTreeWidgetItem* node = selectedNode();
    TreeViewChange(node);
    if (node != nullptr && !node->isExpanded()) {
        node->setExpanded(true);
    }
}

void TKeyMediaFrame::KSWTimerTimer()
{
    // Stopping and starting again restarts the full 200 ms interval, including when Fill calls
    // this directly.
    KSWTimer->stop();
    const bool caps = capsLockOn();
    KSWarningImage->setVisible(caps);
    KSLabel->setVisible(caps);
    const std::optional<int> language = currentPrimaryLanguage();
    // When the layout's language cannot be found, the indicator shows a dash.
    KLWatcherPanel->setText(language ? keyboardLanguageLabel(*language) : QStringLiteral("-"));
    KSWTimer->start();
}

void TKeyMediaFrame::GetSelection(KeyMediaSelection* result) const
{
    if (result == nullptr) {
        return;
    }
    // The whole structure is zeroed first, and the copy is capped at one byte less than the
    // buffer, so the password always ends in NUL. For example, a password as long as the buffer
    // keeps all but its last character.
    std::memset(result, 0, sizeof *result);
    const NodeData medium = nodeData(selectedNode());
    result->typeIndex = medium.typeIndex;
    result->deviceIndex = medium.deviceIndex;
    std::string password = toNarrow(PasswordEdit->text());
    const std::size_t n = std::min(password.size(), sizeof result->password - 1);
    std::memcpy(result->password, password.data(), n);
    // The narrow copy of the password is overwritten before it goes out of scope.
    std::fill(password.begin(), password.end(), '\0');
}

} // namespace tarvel
