#include "WidgetFit.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QRubberBand>
#include <QSizeGrip>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <QtMath>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace widget_fit {
namespace {

// Room between an icon and its text in buttons and tabs, as the styles draw them.
constexpr int iconSpacing = 4;

// A blank text shows nothing, so there is nothing of it to lose.
bool blank(const QString& s)
{
    return s.trimmed().isEmpty();
}

QString quoted(const QString& s)
{
    QString one = s;
    one.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QLatin1Char('"') + one + QLatin1Char('"');
}

QString windowName(QWidget* window)
{
    if (!window->objectName().isEmpty()) {
        return window->objectName();
    }
    if (!window->windowTitle().isEmpty()) {
        return quoted(window->windowTitle());
    }
    return QString::fromLatin1(window->metaObject()->className());
}

QString ownText(QWidget* w)
{
    if (auto* label = qobject_cast<QLabel*>(w)) {
        return label->text();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        return button->text();
    }
    if (auto* box = qobject_cast<QGroupBox*>(w)) {
        return box->title();
    }
    return {};
}

QString controlName(QWidget* w)
{
    const QString cls = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty()) {
        return cls + QLatin1Char(' ') + w->objectName();
    }
    const QString text = ownText(w);
    if (!text.isEmpty()) {
        return cls + QLatin1Char(' ') + quoted(text);
    }
    return cls;
}

// Whether w belongs to the scrolled content of a scroll area: what lies outside the viewport is reachable.
bool isScrollViewport(const QWidget* w)
{
    auto* area = qobject_cast<const QAbstractScrollArea*>(w->parentWidget());
    return area && area->viewport() == w;
}

// The part of w (in its own coordinates) the window shows: its rectangle cut by every ancestor up to the window or
// up to the viewport of a scroll area.
QRect shownRect(QWidget* w)
{
    QRect shown = w->rect();
    QPoint offset;
    const QWidget* child = w;
    while (!child->isWindow() && !isScrollViewport(child)) {
        offset += child->pos();
        const QWidget* parent = child->parentWidget();
        shown &= parent->rect().translated(-offset);
        child = parent;
    }
    return shown;
}

// Keeps what a delegate hands to the style to draw an item, and draws nothing: the text it holds is the one the item
// shows, after whatever shortening the delegate did itself.
class ItemRecorder : public QProxyStyle
{
public:
    // Measures as base does; takes base over.
    explicit ItemRecorder(QStyle* base)
        : QProxyStyle(base)
    {}

    void drawControl(ControlElement element,
                     const QStyleOption* option,
                     QPainter* painter,
                     const QWidget* widget) const override
    {
        if (element == CE_ItemViewItem) {
            if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option)) {
                last = *item;
                seen = true;
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    mutable QStyleOptionViewItem last;
    mutable bool seen = false;
};

// Keeps where and in what font a style draws a text of a complex control (a group's title), and draws nothing.
class TextRecorder : public QProxyStyle
{
public:
    // Measures as base does; takes base over.
    explicit TextRecorder(QStyle* base)
        : QProxyStyle(base)
    {}

    void drawItemText(QPainter* painter,
                      const QRect& where,
                      int how,
                      const QPalette&,
                      bool,
                      const QString& what,
                      QPalette::ColorRole) const override
    {
        if (!seen && !what.isEmpty()) {
            seen = true;
            rect = where;
            flags = how;
            text = what;
            font = painter->font();
        }
    }

    mutable bool seen = false;
    mutable QRect rect;
    mutable int flags = 0;
    mutable QString text;
    mutable QFont font;
};

// text as it reads with its shortcut marks taken out ("&&" stands for one ampersand).
QString withoutMnemonics(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) {
            ++i;
        }
        out += text[i];
    }
    return out;
}

// The pixels text inks when drawn as flags place it in rect, with nothing clipped, on w at w's resolution; empty if it
// inks none. Measured by drawing it: glyph metrics may claim a column more than the letters ink.
QRect inkedRect(const QWidget* w, const QRect& rect, int flags, const QString& text, const QFont& font)
{
    const QFontMetricsF metrics(font, w);
    const int pad = qCeil(metrics.height() + metrics.horizontalAdvance(withoutMnemonics(text)));
    const QRect area = rect.adjusted(-pad, -pad, pad, pad);
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(qRound(w->logicalDpiX() / 0.0254));
    image.setDotsPerMeterY(qRound(w->logicalDpiY() / 0.0254));
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.translate(-area.topLeft());
        painter.drawText(rect, flags | Qt::TextDontClip, text);
    }
    int left = image.width();
    int right = -1;
    int top = image.height();
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0) {
        return {};
    }
    return QRect(QPoint(left, top), QPoint(right, bottom)).translated(area.topLeft());
}

// One cell as the view shows it at its leftmost scroll position.
struct ShownCell
{
    QString full;     // the whole text the delegate draws
    QString shown;    // what of it can be read: shortened with an ellipsis, or only the part inside the view
    bool cut = false; // part of the text is lost with no ellipsis to say so
};

// Reads the rows of an item view as its delegate and style draw them.
class RowReader
{
public:
    explicit RowReader(QAbstractItemView* view)
        : view_(view)
        , recorder_(std::make_unique<ItemRecorder>(QStyleFactory::create(view->style()->name())))
    {
        probe_.setStyle(recorder_.get());
        if (auto* tree = qobject_cast<QTreeView*>(view)) {
            tree_ = tree;
            header_ = tree->header();
        } else if (auto* table = qobject_cast<QTableView*>(view)) {
            table_ = table;
            header_ = table->horizontalHeader();
        }
    }

    ~RowReader() { probe_.setStyle(nullptr); }

    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    // The model's columns the view shows, in the order it shows them.
    QList<int> columns() const
    {
        QList<int> out;
        if (header_ != nullptr) {
            for (int visual = 0; visual < header_->count(); ++visual) {
                const int logical = header_->logicalIndex(visual);
                if (logical >= 0 && !header_->isSectionHidden(logical)) {
                    out << logical;
                }
            }
        } else if (auto* list = qobject_cast<QListView*>(view_)) {
            out << list->modelColumn();
        } else {
            out << 0;
        }
        return out;
    }

    bool rowHidden(int row, const QModelIndex& parent) const
    {
        if (tree_ != nullptr) {
            return tree_->isRowHidden(row, parent);
        }
        if (table_ != nullptr) {
            return table_->isRowHidden(row);
        }
        if (auto* list = qobject_cast<QListView*>(view_)) {
            return list->isRowHidden(row);
        }
        return false;
    }

    // The cell's rectangle in the viewport at the leftmost scroll position; a tree's rows of collapsed branches get
    // the place they take when expanded.
    QRect cellRect(const QModelIndex& index, int depth) const
    {
        const QRect visual = view_->visualRect(index);
        const int height = visual.isValid() ? visual.height() : view_->sizeHintForRow(0);
        if (header_ != nullptr) {
            int left = header_->sectionPosition(index.column());
            int width = header_->sectionSize(index.column());
            if (tree_ != nullptr && index.column() == header_->logicalIndex(0)) {
                const int indent = (depth + (tree_->rootIsDecorated() ? 1 : 0)) * tree_->indentation();
                left += indent;
                width -= indent;
            }
            return QRect(left, visual.isValid() ? visual.y() : 0, width, height);
        }
        return visual;
    }

    // naming: the cell is in the first column the view shows, the one that names the row.
    ShownCell cell(const QModelIndex& index, const QRect& rect, bool naming)
    {
        QStyleOptionViewItem option;
        option.initFrom(view_);
        option.widget = &probe_;
        option.rect = rect;
        option.font = view_->font();
        option.fontMetrics = view_->fontMetrics();
        option.textElideMode = view_->textElideMode();
        option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        option.decorationAlignment = Qt::AlignCenter;
        option.decorationPosition = QStyleOptionViewItem::Left;
        const int icon = view_->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view_);
        option.decorationSize = view_->iconSize().isValid() ? view_->iconSize() : QSize(icon, icon);
        recorder_->seen = false;
        QImage canvas(1, 1, QImage::Format_ARGB32);
        {
            QPainter painter(&canvas);
            view_->itemDelegateForIndex(index)->paint(&painter, option, index);
        }
        QStyleOptionViewItem drawn = option;
        if (recorder_->seen) {
            drawn = recorder_->last;
        } else {
            drawn.text = index.data(Qt::DisplayRole).toString();
            drawn.features |= QStyleOptionViewItem::HasDisplay;
        }
        drawn.widget = view_;
        ShownCell out;
        out.full = drawn.text;
        out.full.replace(QChar::LineSeparator, QLatin1Char(' '));
        out.full.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (!(drawn.features & QStyleOptionViewItem::HasDisplay) || blank(out.full)) {
            out.full.clear();
            return out;
        }
        // The style's text room and shortening, as it draws an item.
        const int margin = view_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view_) + 1;
        const QRect room =
            view_->style()->subElementRect(QStyle::SE_ItemViewItemText, &drawn, view_).adjusted(margin, 0, -margin, 0);
        const QFontMetrics metrics(drawn.font);
        QString shown = out.full;
        if (metrics.horizontalAdvance(shown) > room.width()) {
            if (drawn.textElideMode == Qt::ElideNone) {
                out.cut = true;
                shown = visiblePart(metrics, shown, room.width());
            } else {
                shown = metrics.elidedText(shown, drawn.textElideMode, room.width());
            }
        }
        // What runs past the view's right edge cannot be read without scrolling and bears no mark of it: the row's
        // name must not, while a table's further columns may (a user scrolls to read them).
        const QRect text = QStyle::alignedRect(drawn.direction,
                                               drawn.displayAlignment & Qt::AlignHorizontal_Mask,
                                               QSize(std::min(metrics.horizontalAdvance(shown), room.width()), 1),
                                               room);
        const int viewRight = view_->viewport()->width();
        if (text.right() >= viewRight) {
            out.cut = out.cut || naming;
            shown = visiblePart(metrics, shown, std::max(0, viewRight - text.left()));
        }
        out.shown = shown;
        return out;
    }

    // The texts of the rows under parent, each as its cells show it, joined.
    struct Row
    {
        QModelIndex index;
        QString full;
        QString shown;
        QList<ShownCell> cells;
    };

    QList<Row> rows(const QModelIndex& parent, int depth)
    {
        QList<Row> out;
        QAbstractItemModel* model = view_->model();
        const QList<int> shownColumns = columns();
        const int viewRight = view_->viewport()->width();
        for (int r = 0; r < model->rowCount(parent); ++r) {
            if (rowHidden(r, parent)) {
                continue;
            }
            Row row;
            row.index = model->index(r, 0, parent);
            QStringList full;
            QStringList shown;
            for (const int column : shownColumns) {
                const QModelIndex index = model->index(r, column, parent);
                const QRect rect = cellRect(index, depth);
                if (!rect.isValid() || rect.left() >= viewRight) {
                    continue;
                }
                const ShownCell c = cell(index, rect, row.cells.isEmpty());
                full << c.full;
                shown << c.shown;
                row.cells << c;
            }
            row.full = full.join(QStringLiteral(" | "));
            row.shown = shown.join(QStringLiteral(" | "));
            out << row;
        }
        return out;
    }

    QTreeView* tree() const { return tree_; }

private:
    // The beginning of text that a room of width pixels shows.
    static QString visiblePart(const QFontMetrics& metrics, const QString& text, int width)
    {
        QString part = metrics.elidedText(text, Qt::ElideRight, width);
        if (part != text && part.endsWith(QChar(0x2026))) {
            part.chop(1);
        }
        return part;
    }

    QAbstractItemView* view_;
    QTreeView* tree_ = nullptr;
    QTableView* table_ = nullptr;
    QHeaderView* header_ = nullptr;
    std::unique_ptr<ItemRecorder> recorder_;
    QWidget probe_;
};

class Checker
{
public:
    Checker(QWidget* window, QString where)
        : window_(window)
        , where_(std::move(where))
    {}

    QStringList run()
    {
        const QList<QWidget*> all = window_->findChildren<QWidget*>();
        for (QWidget* w : all) {
            if (w->window() != window_ || !w->isVisibleTo(window_)) {
                continue;
            }
            if (auto* label = qobject_cast<QLabel*>(w)) {
                checkLabel(label);
            } else if (auto* push = qobject_cast<QPushButton*>(w)) {
                checkPushButton(push);
            } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
                checkCheckable(qobject_cast<QAbstractButton*>(w));
            } else if (auto* tool = qobject_cast<QToolButton*>(w)) {
                checkToolButton(tool);
            } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
                checkGroupBox(box);
            } else if (auto* bar = qobject_cast<QTabBar*>(w)) {
                checkTabBar(bar);
            } else if (auto* header = qobject_cast<QHeaderView*>(w)) {
                checkHeader(header);
            } else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
                checkRows(view);
            }
        }
        checkOverlaps(window_);
        for (QWidget* w : all) {
            if (w->window() == window_ && w->isVisibleTo(window_)) {
                checkOverlaps(w);
            }
        }
        return faults_;
    }

private:
    void fault(const QString& control, const QString& what)
    {
        faults_ << QStringLiteral("%1 %2: %3 %4").arg(windowName(window_), where_, control, what);
    }

    // The text of w needs the rectangle need (in w's coordinates): it must lie inside the part the window shows.
    void needShown(QWidget* w, const QString& control, const QRect& need)
    {
        const QRect shown = shownRect(w);
        if (!shown.contains(need)) {
            fault(control,
                  QStringLiteral("is cut off: its text needs %1x%2 at (%3,%4), the window shows %5x%6 at (%7,%8) of it")
                      .arg(need.width())
                      .arg(need.height())
                      .arg(need.x())
                      .arg(need.y())
                      .arg(shown.width())
                      .arg(shown.height())
                      .arg(shown.x())
                      .arg(shown.y()));
        }
    }

    void needRoom(const QString& control, QSize need, QSize room)
    {
        if (need.width() > room.width() || need.height() > room.height()) {
            fault(control,
                  QStringLiteral("shows part of its text: it needs %1x%2, it has %3x%4")
                      .arg(need.width())
                      .arg(need.height())
                      .arg(room.width())
                      .arg(room.height()));
        }
    }

    void checkLabel(QLabel* label)
    {
        if (blank(label->text()) || label->width() <= 0) {
            return;
        }
        const QString name = controlName(label);
        // The label's own measures take its margins, indent, frame, rich text and wrapping into account.
        QSize need;
        if (label->wordWrap()) {
            need = QSize(label->minimumSizeHint().width(), label->heightForWidth(label->width()));
        } else {
            need = label->sizeHint();
        }
        needRoom(name, need, label->size());
        const QRect rect = QStyle::alignedRect(
            label->layoutDirection(), label->alignment(), need.boundedTo(label->size()), label->rect());
        needShown(label, name, rect);
    }

    // Width of a button's text and icon laid side by side.
    static int textAndIconWidth(const QAbstractButton* button, const QSize& iconSize)
    {
        const int text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width();
        if (button->icon().isNull()) {
            return text;
        }
        return text + iconSize.width() + (button->text().isEmpty() ? 0 : iconSpacing);
    }

    static QStyleOptionButton buttonOption(QAbstractButton* button)
    {
        QStyleOptionButton opt;
        opt.initFrom(button);
        opt.text = button->text();
        opt.icon = button->icon();
        opt.iconSize = button->iconSize();
        return opt;
    }

    // The button's text and picture, of the size need, drawn in contents with the given alignment.
    void needInButton(QAbstractButton* button, QSize need, const QRect& contents, Qt::Alignment alignment)
    {
        const QString name = controlName(button);
        needRoom(name, need, QSize(contents.width(), button->height()));
        needShown(
            button,
            name,
            QStyle::alignedRect(
                button->layoutDirection(), alignment, need.boundedTo(QSize(need.width(), button->height())), contents));
    }

    void checkPushButton(QPushButton* button)
    {
        if (blank(button->text())) {
            return;
        }
        QStyleOptionButton opt = buttonOption(button);
        opt.features = QStyleOptionButton::None;
        if (button->isFlat()) {
            opt.features |= QStyleOptionButton::Flat;
        }
        if (button->menu()) {
            opt.features |= QStyleOptionButton::HasMenu;
        }
        if (button->autoDefault() || button->isDefault()) {
            opt.features |= QStyleOptionButton::AutoDefaultButton;
        }
        const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, button);
        int width = textAndIconWidth(button, button->iconSize());
        if (button->menu()) {
            width += button->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &opt, button);
        }
        const int height =
            std::max(button->fontMetrics().height(), button->icon().isNull() ? 0 : button->iconSize().height());
        needInButton(button, QSize(width, height), contents, Qt::AlignCenter);
    }

    void checkCheckable(QAbstractButton* button)
    {
        if (blank(button->text())) {
            return;
        }
        const QStyleOptionButton opt = buttonOption(button);
        const bool radio = qobject_cast<QRadioButton*>(button) != nullptr;
        const QRect contents = button->style()->subElementRect(
            radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &opt, button);
        needInButton(button,
                     QSize(textAndIconWidth(button, button->iconSize()), button->fontMetrics().height()),
                     contents,
                     Qt::AlignLeft | Qt::AlignVCenter);
    }

    void checkToolButton(QToolButton* button)
    {
        if (blank(button->text()) || button->toolButtonStyle() == Qt::ToolButtonIconOnly
            || (button->toolButtonStyle() == Qt::ToolButtonFollowStyle && !button->icon().isNull())) {
            return;
        }
        // A tool button's hint is its text and icon with the style's margins and no minimum width of its own.
        const QString name = controlName(button);
        needRoom(name, button->sizeHint(), button->size());
        needShown(button, name, button->rect());
    }

    // The style draws a group's title in a rectangle of its own, clipped to it: the title loses part of its text only
    // where the ink of its letters falls outside that rectangle or outside what the window shows of the group. The
    // rectangle may be narrower than the text's advance (room is given to the ink, not to the spacing after the last
    // letter), so the advance is no measure of a cut.
    void checkGroupBox(QGroupBox* box)
    {
        if (blank(box->title())) {
            return;
        }
        QStyleOptionGroupBox opt;
        opt.initFrom(box);
        opt.text = box->title();
        opt.lineWidth = 1;
        opt.midLineWidth = 0;
        opt.textAlignment = box->alignment();
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        if (box->isCheckable()) {
            opt.subControls |= QStyle::SC_GroupBoxCheckBox;
        }
        if (box->isFlat()) {
            opt.features |= QStyleOptionFrame::Flat;
        }
        const QString name = controlName(box) + QStringLiteral(" title");
        TextRecorder recorder(QStyleFactory::create(box->style()->name()));
        {
            QImage canvas(1, 1, QImage::Format_ARGB32);
            QPainter painter(&canvas);
            painter.setFont(box->font());
            recorder.drawComplexControl(QStyle::CC_GroupBox, &opt, &painter, box);
        }
        if (!recorder.seen) {
            // A style that draws the title some other way: the room it gives the title must hold the whole text.
            const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, box);
            const QSize need = box->fontMetrics().size(Qt::TextShowMnemonic, box->title());
            needRoom(name, QSize(need.width(), 0), QSize(label.width(), 0));
            needShown(box, name, label);
            return;
        }
        const QRect room = recorder.rect;
        QRect drawn = inkedRect(box, room, recorder.flags, recorder.text, recorder.font);
        if (drawn.isEmpty()) {
            drawn = room;
        }
        if (!(recorder.flags & Qt::TextDontClip) && !room.contains(drawn)) {
            fault(name,
                  QStringLiteral("shows part of its text: its letters ink %1x%2 at (%3,%4), it has %5x%6 at (%7,%8)")
                      .arg(drawn.width())
                      .arg(drawn.height())
                      .arg(drawn.x())
                      .arg(drawn.y())
                      .arg(room.width())
                      .arg(room.height())
                      .arg(room.x())
                      .arg(room.y()));
            drawn &= room;
        }
        needShown(box, name, drawn);
    }

    void checkTabBar(QTabBar* bar)
    {
        const bool vertical = bar->shape() == QTabBar::RoundedWest || bar->shape() == QTabBar::RoundedEast
                              || bar->shape() == QTabBar::TriangularWest || bar->shape() == QTabBar::TriangularEast;
        const int space = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
        QString owner = controlName(bar);
        if (bar->objectName().isEmpty() || bar->objectName().startsWith(QLatin1String("qt_"))) {
            if (auto* tabs = qobject_cast<QTabWidget*>(bar->parentWidget())) {
                owner = controlName(tabs);
            }
        }
        const QRect shown = shownRect(bar);
        for (int i = 0; i < bar->count(); ++i) {
            if (!bar->isTabVisible(i) || blank(bar->tabText(i))) {
                continue;
            }
            const QRect tab = bar->tabRect(i);
            int need = bar->fontMetrics().size(Qt::TextShowMnemonic, bar->tabText(i)).width() + space;
            if (!bar->tabIcon(i).isNull()) {
                need += bar->iconSize().width() + iconSpacing;
            }
            const QString name = QStringLiteral("tab %1 of %2").arg(quoted(bar->tabText(i)), owner);
            const int has = vertical ? tab.height() : tab.width();
            if (has < need) {
                fault(name, QStringLiteral("shows part of its text: it needs %1 px, it has %2").arg(need).arg(has));
            }
            if (!shown.contains(tab)) {
                fault(name, QStringLiteral("is not shown in full by its tab bar"));
            }
        }
    }

    void checkHeader(QHeaderView* header)
    {
        QAbstractItemModel* model = header->model();
        if (!model) {
            return;
        }
        const bool horizontal = header->orientation() == Qt::Horizontal;
        QWidget* view = header->parentWidget();
        const QString owner = controlName(view ? view : header);
        for (int visual = 0; visual < header->count(); ++visual) {
            const int logical = header->logicalIndex(visual);
            if (logical < 0 || header->isSectionHidden(logical)) {
                continue;
            }
            const QString text = model->headerData(logical, header->orientation(), Qt::DisplayRole).toString();
            if (blank(text)) {
                continue;
            }
            QStyleOptionHeader opt;
            opt.initFrom(header);
            opt.section = logical;
            opt.orientation = header->orientation();
            opt.text = text;
            const QVariant font = model->headerData(logical, header->orientation(), Qt::FontRole);
            if (font.canConvert<QFont>()) {
                opt.fontMetrics = QFontMetrics(font.value<QFont>());
            }
            const QVariant decoration = model->headerData(logical, header->orientation(), Qt::DecorationRole);
            opt.icon = decoration.value<QIcon>();
            if (header->isSortIndicatorShown() && header->sortIndicatorSection() == logical) {
                opt.sortIndicator = header->sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortDown
                                                                                       : QStyleOptionHeader::SortUp;
            }
            const QSize need = header->style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), header);
            const int has = header->sectionSize(logical);
            if ((horizontal ? need.width() : need.height()) > has) {
                fault(QStringLiteral("column %1 of %2").arg(quoted(text), owner),
                      QStringLiteral("shows part of its heading: it needs %1 px, it has %2")
                          .arg(horizontal ? need.width() : need.height())
                          .arg(has));
            }
        }
    }

    // Every row shows its texts whole or shortened with an ellipsis, and no two rows under one parent read the same
    // while they stand for different texts.
    void checkRows(QAbstractItemView* view)
    {
        if (view->model() == nullptr) {
            return;
        }
        RowReader reader(view);
        const QString owner = controlName(view);
        std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
            const QList<RowReader::Row> rows = reader.rows(parent, depth);
            for (qsizetype i = 0; i < rows.size(); ++i) {
                for (const ShownCell& c : rows[i].cells) {
                    if (c.cut) {
                        fault(QStringLiteral("row %1 of %2").arg(quoted(rows[i].full), owner),
                              QStringLiteral("shows part of its text with no ellipsis: %1 of %2")
                                  .arg(quoted(c.shown), quoted(c.full)));
                    }
                }
                for (qsizetype j = 0; j < i; ++j) {
                    if (rows[j].shown == rows[i].shown && rows[j].full != rows[i].full) {
                        fault(QStringLiteral("rows %1 and %2 of %3")
                                  .arg(quoted(rows[j].full), quoted(rows[i].full), owner),
                              QStringLiteral("both read %1").arg(quoted(rows[i].shown)));
                        break;
                    }
                }
                if (reader.tree() != nullptr) {
                    walk(rows[i].index, depth + 1);
                }
            }
        };
        walk(view->rootIndex(), 0);
    }

    // Whether w is something a user reads or works, rather than a bare backdrop: a frame or plain widget with nothing
    // in it, or a label holding only a picture, may lie under other controls on purpose.
    static bool isControl(QWidget* w)
    {
        if (qobject_cast<QRubberBand*>(w) || qobject_cast<QSizeGrip*>(w) || qobject_cast<QFocusFrame*>(w)) {
            return false;
        }
        if (auto* label = qobject_cast<QLabel*>(w)) {
            return !blank(label->text());
        }
        const QMetaObject* meta = w->metaObject();
        if (meta == &QWidget::staticMetaObject || meta == &QFrame::staticMetaObject) {
            const QList<QWidget*> inside = w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
            return std::any_of(inside.begin(), inside.end(), [w](QWidget* c) { return c->isVisibleTo(w); });
        }
        return true;
    }

    // Qt's composite widgets lay out their own parts, some of them overlapping by design (a tab bar over its pane).
    static bool ownsItsParts(QWidget* parent)
    {
        return qobject_cast<QAbstractScrollArea*>(parent) || qobject_cast<QTabWidget*>(parent)
               || qobject_cast<QComboBox*>(parent) || qobject_cast<QAbstractSpinBox*>(parent)
               || parent->objectName().startsWith(QLatin1String("qt_"));
    }

    void checkOverlaps(QWidget* parent)
    {
        if (ownsItsParts(parent)) {
            return;
        }
        QList<QWidget*> controls;
        for (QWidget* c : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!c->isWindow() && c->isVisibleTo(window_) && !c->objectName().startsWith(QLatin1String("qt_"))
                && !c->size().isEmpty() && isControl(c)) {
                controls << c;
            }
        }
        for (qsizetype i = 0; i < controls.size(); ++i) {
            for (qsizetype j = i + 1; j < controls.size(); ++j) {
                const QRect both = controls[i]->geometry().intersected(controls[j]->geometry());
                if (!both.isEmpty()) {
                    fault(controlName(controls[i]),
                          QStringLiteral("overlaps %1 by %2x%3")
                              .arg(controlName(controls[j]))
                              .arg(both.width())
                              .arg(both.height()));
                }
            }
        }
    }

    QWidget* window_;
    QString where_;
    QStringList faults_;
};

void settle(QWidget* window)
{
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (QLayout* layout = window->layout()) {
            layout->activate();
        }
    }
}

QString sizeText(QSize s)
{
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

} // namespace

QStringList faultsNow(QWidget* window)
{
    return Checker(window, QStringLiteral("at ") + sizeText(window->size())).run();
}

QStringList faults(QWidget* window)
{
    const bool wasShown = window->isVisible();
    if (!wasShown) {
        window->show();
    }
    settle(window);
    const QSize normal = window->size();
    // A window laid out by hand has no minimum of its own; it is then checked at the size its layout asks or as it is.
    QSize minimum = window->minimumSize();
    if (minimum.width() <= 0 || minimum.height() <= 0) {
        const QSize hint = window->minimumSizeHint();
        minimum = hint.isValid() ? hint.expandedTo(minimum) : normal;
    }
    QStringList out;
    if (minimum != normal) {
        window->resize(minimum);
        settle(window);
        out << Checker(window, QStringLiteral("at minimum ") + sizeText(window->size())).run();
        window->resize(normal);
        settle(window);
    }
    out << faultsNow(window);
    if (!wasShown) {
        window->hide();
    }
    out.removeDuplicates();
    return out;
}

QStringList shownRowTexts(QAbstractItemView* view, const QModelIndex& parent)
{
    QStringList out;
    if (view->model() == nullptr) {
        return out;
    }
    RowReader reader(view);
    int depth = 0;
    for (QModelIndex up = parent; up.isValid() && up != view->rootIndex(); up = up.parent()) {
        ++depth;
    }
    for (const RowReader::Row& row : reader.rows(parent, depth)) {
        out << row.shown;
    }
    return out;
}

QStringList columnFaults(QTreeView* view, int column)
{
    QStringList out;
    QAbstractItemModel* model = view->model();
    if (model == nullptr || view->isColumnHidden(column)) {
        return out;
    }
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.font = view->font();
    option.fontMetrics = view->fontMetrics();
    option.decorationSize = view->iconSize();
    option.widget = view;
    const int has = view->columnWidth(column);
    std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, column, parent);
            const QString text = index.data(Qt::DisplayRole).toString();
            int indent = 0;
            if (column == view->header()->logicalIndex(0)) {
                indent = (depth + (view->rootIsDecorated() ? 1 : 0)) * view->indentation();
            }
            const int need = view->itemDelegateForIndex(index)->sizeHint(option, index).width() + indent;
            if (!blank(text) && need > has) {
                out << QStringLiteral("%1: row %2 of %3 shows part of its text: it needs %4 px, it has %5")
                           .arg(windowName(view->window()), quoted(text), controlName(view))
                           .arg(need)
                           .arg(has);
            }
            walk(model->index(row, 0, parent), depth + 1);
        }
    };
    walk(view->rootIndex(), 0);
    return out;
}

void expectColumnFits(QTreeView* view, int column, const QString& name)
{
    for (const QString& f : columnFaults(view, column)) {
        ADD_FAILURE() << (name.isEmpty() ? QString() : name + QStringLiteral(": ")).toStdString() << f.toStdString();
    }
}

void expectFits(QWidget* window, const QString& name)
{
    for (const QString& f : faults(window)) {
        ADD_FAILURE() << (name.isEmpty() ? QString() : name + QStringLiteral(": ")).toStdString() << f.toStdString();
    }
}

} // namespace widget_fit
