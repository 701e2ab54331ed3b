/*
 * Sizes windows from their layouts and keeps labels elided. Both fit functions activate the layout
 * first, so minimumSizeHint reflects the current font and texts. SetElidedText stores the full
 * text and mode as label properties, which elide reads whenever ElideOnResize sees a resize or
 * font change.
 */
#include "client/core/ui/WindowSize.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace qax {

namespace {

const char* const kFullText = "qaxFullText";
const char* const kElideMode = "qaxElideMode";

void elide(QLabel* Label)
{
    const QString full = Label->property(kFullText).toString();
    const auto mode = static_cast<Qt::TextElideMode>(Label->property(kElideMode).toInt());
    const int width = Label->contentsRect().width() - 2 * Label->margin();
    // Until layout gives the label a width there is nothing to shorten into, so the full text
    // shows.
    if (width <= 0) {
        Label->setText(full);
        return;
    }
    // The shortening measures in fractions of a pixel and the label in whole ones: narrow the target until the
    // label's own measure of the text fits its width.
    const QFontMetrics metrics = Label->fontMetrics();
    Label->setText(metrics.elidedText(full, mode, width));
    // If even a 1-pixel target does not fit, the shortest text tried stays.
    for (int target = width - 1; target > 0 && Label->sizeHint().width() > Label->width(); --target) {
        Label->setText(metrics.elidedText(full, mode, target));
    }
}

// Shortens the label's text again whenever the label's width or font changes.
class ElideOnResize : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() == QEvent::Resize || Event->type() == QEvent::FontChange) {
            elide(static_cast<QLabel*>(Watched));
        }
        return false;
    }
};

} // namespace

void FixSizeToFit(QWidget* Window, QSize Drawn)
{
    if (QLayout* layout = Window->layout()) {
        layout->activate();
    }
    const QSize least = Window->minimumSizeHint();
    const int width = std::max(Drawn.width(), least.width());
    int height = std::max(Drawn.height(), least.height());
    // A word-wrapped label can need more height at this width than the minimum hint gives.
    if (Window->hasHeightForWidth()) {
        height = std::max(height, Window->heightForWidth(width));
    }
    Window->setFixedSize(width, height);
}

void SetMinimumSizeToFit(QWidget* Window, QSize Drawn)
{
    if (QLayout* layout = Window->layout()) {
        layout->activate();
    }
    Window->setMinimumSize(Drawn.expandedTo(Window->minimumSizeHint()));
}

void SetElidedText(QLabel* Label, const QString& Text, int Mode)
{
    // Only the first call finds no property, so the filter goes in once. The Ignored width lets
    // layouts narrow the label below its text.
    if (!Label->property(kFullText).isValid()) {
        Label->installEventFilter(new ElideOnResize(Label));
        Label->setSizePolicy(QSizePolicy::Ignored, Label->sizePolicy().verticalPolicy());
    }
    Label->setProperty(kFullText, Text);
    Label->setProperty(kElideMode, Mode);
    Label->setToolTip(Text);
    // A label that has never been resized or shown has no real width yet; its first resize event
    // elides it.
    if (Label->testAttribute(Qt::WA_Resized) || Label->isVisible()) {
        elide(Label);
    } else {
        Label->setText(Text);
    }
}

} // namespace qax
