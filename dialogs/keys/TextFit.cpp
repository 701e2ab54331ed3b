#include "TextFit.h"

#include <QAbstractButton>
#include <QLabel>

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

} // namespace tarvel
