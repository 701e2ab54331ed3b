#pragma once

// What every show routine of the library does alike with its form and the trailing arguments single, caption
// and owner: a non-empty caption replaces the form's own; single gives a plain window frame instead of the dialog
// frame; a form with the dialog frame is transient for its owner (the window manager keeps it above the owner's
// chain). The form is shown modally and its result is true only for Accepted.

#include <QString>

#include <cstdint>

class QDialog;
class QWidget;

namespace tarvel {

// The frame flags of a dialog and of a window with a single border; systemMenu adds the title-bar menu and the
// close button.
void setDialogFrame(QWidget* form, bool systemMenu);
void setSingleFrame(QWidget* form);

// Applies caption, single and owner to a form made without a parent. Returns true when the form took the dialog
// frame (and so the owner as its transient parent, when the owner is known).
bool applyShowConventions(QWidget* form, bool single, const QString& caption, uintptr_t owner);

// Shows the form modally; true only for Accepted.
bool showModal(QDialog* form);

} // namespace tarvel
