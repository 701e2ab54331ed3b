#pragma once

// Whether a window shows all it has to show: every visible label, button, check box, radio button, group title,
// tab and header section shows its whole text in the room it has, and no two visible sibling controls overlap.
// Texts are measured with the font the control draws with, so the check holds whatever that font is.

#include <QString>
#include <QStringList>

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

// The rows of one column of a list that show part of their text (the list's own labels, such as a viewer's field
// names, where cutting a text loses what the row is); rows of collapsed branches count too.
QStringList columnFaults(QTreeView* view, int column);

// Fails the running test once for each fault of columnFaults(view, column).
void expectColumnFits(QTreeView* view, int column, const QString& name = {});

} // namespace widget_fit
