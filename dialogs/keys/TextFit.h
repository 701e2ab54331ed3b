#pragma once

// The library's windows keep their controls where they were designed to be; these let each control grow to what its
// text needs in the running font, and move what stands after it, so no text is cut whatever that font is.

#include <QString>
#include <QStringList>

class QAbstractButton;
class QFontMetrics;
class QLabel;
class QWidget;

namespace tarvel {

// Grows the label to its whole text: a wrapped label in height at its width, any other in both directions.
void growToText(QLabel* label);

// Grows the button to its text and picture with the style's margins, keeping its designed size as the least.
void growToText(QAbstractButton* button);

// Moves w right so that it starts at least gap pixels after the right edge of before.
void keepAfter(QWidget* w, const QWidget* before, int gap);

// As keepAfter, but w keeps its right edge where it was: it gives up width rather than run further right.
void keepAfterShrinking(QWidget* w, const QWidget* before, int gap);

// Puts the buttons in a row that ends at right, gap pixels apart, in the given order from left to right.
void alignRight(QWidget* first, QWidget* second, int right, int gap);

// Moves down each child of container that a child designed above it (and sharing some of its columns) now reaches,
// to gap pixels under it; a control that grew with its text so pushes down what was placed under it.
void flowDown(QWidget* container, int gap);

// Widens and heightens window so that every child fits inside it with margin pixels to spare at the right and the
// bottom; the window keeps its designed size when that is enough.
void growToChildren(QWidget* window, int margin);

// The texts rows of width pixels show: each whole when it fits, else shortened in the middle with an ellipsis, and
// from the left when that is what keeps it apart from every other row (rows beside each other end alike: folders under
// one path). Folders in one folder that are all shortened lose the same leading characters, so the part of their
// shared path left in view reads the same in each. One call takes all the rows beside each other (one folder of a
// tree): its cost grows with their number as sorting them does.
QStringList elideApart(const QStringList& rows, const QFontMetrics& metrics, int width);

} // namespace tarvel
