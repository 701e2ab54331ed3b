#include "TextFit.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>

#include <algorithm>

namespace tarvel {

void growToText(QLabel* label)
{
    if (label->wordWrap()) {
        label->resize(label->width(), qMax(label->height(), label->heightForWidth(label->width())));
    } else {
        label->resize(label->size().expandedTo(label->sizeHint()));
    }
}

void growToText(QAbstractButton* button)
{
    button->resize(button->size().expandedTo(button->sizeHint()));
}

void keepAfter(QWidget* w, const QWidget* before, int gap)
{
    w->move(qMax(w->x(), before->geometry().right() + 1 + gap), w->y());
}

void keepAfterShrinking(QWidget* w, const QWidget* before, int gap)
{
    const int right = w->geometry().right();
    const int left = qMax(w->x(), before->geometry().right() + 1 + gap);
    w->setGeometry(left, w->y(), qMax(1, right + 1 - left), w->height());
}

void alignRight(QWidget* first, QWidget* second, int right, int gap)
{
    second->move(right - second->width(), second->y());
    first->move(second->x() - gap - first->width(), first->y());
}

void flowDown(QWidget* container, int gap)
{
    QList<QWidget*> items;
    for (QWidget* w : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!w->isWindow()) {
            items << w;
        }
    }
    std::stable_sort(items.begin(), items.end(), [](const QWidget* a, const QWidget* b) {
        return a->y() < b->y() || (a->y() == b->y() && a->x() < b->x());
    });
    QHash<const QWidget*, int> designedTop;
    for (const QWidget* w : items) {
        designedTop.insert(w, w->y());
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        QWidget* w = items[i];
        int top = w->y();
        for (bool moved = true; moved;) {
            moved = false;
            for (qsizetype j = 0; j < i; ++j) {
                const QRect above = items[j]->geometry();
                if (designedTop.value(items[j]) < designedTop.value(w) && above.left() <= w->geometry().right()
                    && w->x() <= above.right() && above.bottom() >= top) {
                    top = above.bottom() + 1 + gap;
                    moved = true;
                }
            }
        }
        w->move(w->x(), top);
    }
}

void growToChildren(QWidget* window, int margin)
{
    QSize need = window->size();
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow()) {
            need = need.expandedTo(QSize(child->geometry().right() + 1 + margin, child->geometry().bottom() + 1));
        }
    }
    if (need != window->size()) {
        window->setFixedSize(need);
    }
}

namespace {

qsizetype commonEnd(const QString& a, const QString& b)
{
    qsizetype n = 0;
    while (n < a.size() && n < b.size() && a[a.size() - 1 - n] == b[b.size() - 1 - n]) {
        ++n;
    }
    return n;
}

// Characters after the ellipsis of a shortened text.
qsizetype tailAfterEllipsis(const QString& shortened)
{
    const qsizetype at = shortened.lastIndexOf(QChar(0x2026));
    return at < 0 ? shortened.size() : shortened.size() - at - 1;
}

} // namespace

QString elideApart(const QString& text, const QStringList& others, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width) {
        return text;
    }
    // The shown end must reach back to the last character in which text differs from each of the others.
    qsizetype keep = 0;
    for (const QString& other : others) {
        if (other != text) {
            keep = std::max(keep, std::min(commonEnd(text, other) + 1, text.size()));
        }
    }
    const QString middle = metrics.elidedText(text, Qt::ElideMiddle, width);
    if (tailAfterEllipsis(middle) >= keep) {
        return middle;
    }
    const QString left = metrics.elidedText(text, Qt::ElideLeft, width);
    if (tailAfterEllipsis(left) >= keep) {
        return left;
    }
    // The difference lies further from the end than the row can show with that end: show the difference itself.
    const QString from = text.mid(text.size() - keep);
    return QChar(0x2026)
           + metrics.elidedText(from, Qt::ElideRight, std::max(0, width - metrics.horizontalAdvance(QChar(0x2026))));
}

} // namespace tarvel
