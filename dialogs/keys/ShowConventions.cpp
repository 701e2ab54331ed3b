/*
 * Gives every show routine the same window setup. The frame helpers pick Qt window flags for the
 * dialog frame or the single frame. applyShowConventions applies caption, single and owner to a
 * form that has no parent yet, and showModal runs it modally and turns the outcome into a bool.
 */
#include "ShowConventions.h"

#include "Gui.h"

#include <QDialog>

namespace tarvel {

void setDialogFrame(QWidget* form, bool systemMenu)
{
    // Without systemMenu the title bar has no menu and no close button, which is how the progress
    // window stays unclosable.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (systemMenu) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    form->setWindowFlags(flags);
}

void setSingleFrame(QWidget* form)
{
    // A top-level Window, not a Dialog, always with the menu and close button.
    form->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                         | Qt::WindowCloseButtonHint);
}

bool applyShowConventions(QWidget* form, bool single, const QString& caption, uintptr_t owner)
{
    if (!caption.isEmpty()) {
        form->setWindowTitle(caption);
    }
    if (single) {
        setSingleFrame(form);
        // A single-frame form never takes the owner as parent, and false tells the caller it got
        // no dialog frame.
        return false;
    }
    // When ownerWidget finds no widget for the value, the form stays without a parent but keeps
    // the dialog frame, and the result is still true.
    if (QWidget* parent = ownerWidget(owner)) {
        // A parent keeps the form's window flags: the form stays a window, transient for its owner.
        form->setParent(parent, form->windowFlags());
    }
    return true;
}

bool showModal(QDialog* form)
{
    // Any result other than Accepted, such as Rejected or a custom code, counts as not confirmed.
    return form->exec() == QDialog::Accepted;
}

} // namespace tarvel
