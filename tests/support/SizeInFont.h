#pragma once

// Sizes of windows and panels that are drawn at a set size and grow where the running font needs more room. A test
// that compares a size with these holds whatever font the machine has (and in a larger one).

#include <QLayout>
#include <QSize>
#include <QWidget>

#include <algorithm>

namespace size_in_font {

// Drawn, or what the widget's contents need in the running font where that is more: the least width, then the
// height its contents take at that width.
inline QSize SizeInFont(QWidget* widget, QSize Drawn)
{
    if (QLayout* layout = widget->layout()) {
        layout->activate();
    }
    const QSize least = widget->minimumSizeHint();
    const int width = std::max(Drawn.width(), least.width());
    int height = std::max(Drawn.height(), least.height());
    if (widget->hasHeightForWidth()) {
        height = std::max(height, widget->heightForWidth(width));
    }
    return {width, height};
}

// The same for a widget whose width is set: the height its contents take at its present width.
inline int HeightInFont(QWidget* widget, int Drawn)
{
    return SizeInFont(widget, QSize(widget->width(), Drawn)).height();
}

} // namespace size_in_font
