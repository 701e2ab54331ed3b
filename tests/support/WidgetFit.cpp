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
#include <QPushButton>
#include <QRadioButton>
#include <QRubberBand>
#include <QSizeGrip>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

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
        const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, box);
        const QSize need = box->fontMetrics().size(Qt::TextShowMnemonic, box->title());
        const QString name = controlName(box);
        needRoom(name + QStringLiteral(" title"), QSize(need.width(), 0), QSize(label.width(), 0));
        needShown(box, name + QStringLiteral(" title"), label);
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
