#pragma once

// Whether a window shows all it has to show: every visible label, button, check box, radio button, group title,
// tab and header section shows its whole text in the room it has, every row of a list, tree or table shows its texts
// whole or marked as shortened (an ellipsis) and reads differently from the rows beside it, and no two visible
// sibling controls overlap. A row's first column, which names it, stays inside the view; further columns may run
// past its edge, to be read by scrolling, but what the row shows of them still counts in telling rows apart. Texts are measured with the font the control draws with, so the check holds whatever
// that font is.

#include <QString>
#include <QStringList>

class QAbstractItemView;
class QModelIndex;
class QTreeView;
class QWidget;

namespace widget_fit {

// What the window shows badly as it is laid out now, one line per fault naming the window and the control.
QStringList faultsNow(QWidget* window);

// Shows the window (offscreen in tests) if it is not shown yet, checks it at its minimum size and at the size it
// has, then gives it back that size. Each fault line says at which of the two sizes it was seen.
QStringList faults(QWidget* window);

// Fails the running test once for each fault of faults(window); name says which picture or case it was.
void expectFits(QWidget* window, const QString& name = {});

// The texts the rows under parent show as the view now lays them out, one entry per row: the shown text of each
// column whose cell starts inside the view at its leftmost scroll position, joined by " | ". A text too long for
// its cell is shortened as the view's delegate and style shorten it when they draw it.
QStringList shownRowTexts(QAbstractItemView* view, const QModelIndex& parent);

// The rows of one column of a list that show part of their text (the list's own labels, such as a viewer's field
// names, where cutting a text loses what the row is); rows of collapsed branches count too.
QStringList columnFaults(QTreeView* view, int column);

// Fails the running test once for each fault of columnFaults(view, column).
void expectColumnFits(QTreeView* view, int column, const QString& name = {});

} // namespace widget_fit
