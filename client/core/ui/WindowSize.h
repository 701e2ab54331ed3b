#pragma once

#include <QSize>

class QLabel;
class QString;
class QWidget;

namespace qax {

// Fixes a dialog's size to its drawn size, grown to what its layout needs for the texts in the current font, so a
// wider font or a longer text enlarges the dialog instead of cutting its controls. Call it once the layout is built.
void FixSizeToFit(QWidget* Window, QSize Drawn);

// Sets a resizable window's least size to its drawn least size, grown to what its layout needs in the current font.
void SetMinimumSizeToFit(QWidget* Window, QSize Drawn);

// Sets a label's text shortened with an ellipsis to the label's width, the whole text as its tooltip; the label
// shortens it again whenever its width changes. For texts that may be longer than any room (names, paths).
void SetElidedText(QLabel* Label, const QString& Text, int Mode);

} // namespace qax
