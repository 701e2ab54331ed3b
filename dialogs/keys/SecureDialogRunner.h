#pragma once

// Runs a dialog that asks for a secret: on the secure desktop when one can be used (switch to it, run the dialog
// without an owner, switch back), else on the caller's desktop, again without an owner. The dialog runs modally on
// the GUI thread, so the runner itself keeps to one secret dialog at a time: a call while another runs returns
// false without a dialog.
//
// The five secure show routines below run their dialogs through it; the owner they get is accepted and not used.

#include "nostrel/KeyMedia.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace tarvel {

// The dialog; it gets the owner to use (always 0) and returns whether it was confirmed.
using SecretDialog = std::function<bool(uintptr_t owner)>;

// callerOwner is the owner the caller passed: accepted and not used.
bool runSecretDialog(uintptr_t callerOwner, const SecretDialog& dialog);

// True while a secret dialog runs.
bool secretDialogRunning();

bool ShowSecureReadKey(ObelWrapper* obel,
                       const KeyMediaSelection* initial,
                       KeyMediaSelection* result,
                       bool paramsOnly,
                       bool destroy,
                       bool single,
                       const QString& caption,
                       uintptr_t owner);
bool ShowSecureWriteKey(ObelWrapper* obel,
                        const KeyMediaSelection* initial,
                        KeyMediaSelection* result,
                        bool* formatFirst,
                        bool single,
                        const QString& caption,
                        uintptr_t owner);
bool ShowSecureChangeKeyPassword(ObelWrapper* obel,
                                 const KeyMediaSelection* initial,
                                 KeyMediaSelection* result,
                                 QString* newPassword,
                                 bool single,
                                 const QString& caption,
                                 uintptr_t owner);
bool ShowSecureDBAuth(QString* user, QString* password, bool single, const QString& caption, uintptr_t owner);
bool ShowSecureProxyAuth(QString* user, QString* password, bool single, const QString& caption, uintptr_t owner);

} // namespace tarvel
