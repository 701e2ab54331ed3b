/*
 * Runs one secret dialog at a time, on the secure desktop when an instance hands out both handles
 * and lets the thread enter it, and otherwise on the caller's desktop. The file-scope running
 * flag, set and cleared by RunningMark, refuses a second dialog while one runs. The secure show
 * routines wrap their Show* counterparts in a lambda that takes the owner the runner gives them,
 * which is always 0. The login and change-password wrappers let the dialog work on local QStrings,
 * copy results out only on confirmation, and then overwrite the locals with zero characters.
 */
#include "SecureDialogRunner.h"

#include "SecureDesktop.h"
#include "ShowRoutines.h"

namespace tarvel {

namespace {

// Shared by runSecretDialog, which checks and sets it, and secretDialogRunning, which reports it;
// RunningMark clears it.
bool running = false;

// Ties the flag to scope, so a dialog that returns or throws always clears it. It is made only
// after the re-entry check, so a refused call never clears the flag of the dialog that is already
// running.
class RunningMark
{
public:
    RunningMark() { running = true; }

    ~RunningMark() { running = false; }

    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;
};

// The login prompts work on copies: the caller's user name goes in, the password starts empty, and both come back
// only from a confirmed dialog.
bool runLogin(bool (*show)(QString*, QString*, bool, const QString&, uintptr_t),
              QString* user,
              QString* password,
              bool single,
              const QString& caption,
              uintptr_t owner)
{
    if (user == nullptr || password == nullptr) {
        return false;
    }
    // The dialog never writes to the caller's strings directly: a cancelled prompt leaves both
    // exactly as they were.
    QString ownUser = *user;
    QString ownPassword;
    const bool ok =
        runSecretDialog(owner, [&](uintptr_t o) { return show(&ownUser, &ownPassword, single, caption, o); });
    if (ok) {
        *user = ownUser;
        *password = ownPassword;
    }
    // Overwrites the local password copy with zero characters whatever the result, so the typed
    // secret does not stay in this string.
    ownPassword.fill(QChar(0));
    return ok;
}

} // namespace

bool secretDialogRunning()
{
    return running;
}

bool runSecretDialog(uintptr_t, const SecretDialog& dialog)
{
    // A nested call while a dialog runs, or an empty function object, returns false without
    // showing anything.
    if (running || !dialog) {
        return false;
    }
    RunningMark mark;
    DesktopHandle secure = 0;
    DesktopHandle caller = 0;
    SecureDesktop* desktop = currentSecureDesktop();
    // All three steps must succeed to use the secure desktop. If there is no instance, getDesktops
    // fails or enter fails, the dialog runs below on the caller's desktop instead.
    if (GetSecureDesktop(&secure, &caller) && desktop != nullptr && desktop->enter(secure, caller)) {
        bool result = false;
        try {
            // The dialog always gets owner 0: no window from the caller's desktop can own a window
            // on another desktop, and callerOwner is ignored.
            result = dialog(0);
        } catch (...) {
            // Returns input to the caller's desktop before the exception propagates, so a throwing
            // dialog cannot leave the user on the secure desktop.
            desktop->leave(caller);
            throw;
        }
        desktop->leave(caller);
        return result;
    }
    // Fallback path: the same dialog, still with no owner, on the caller's desktop.
    return dialog(0);
}

bool ShowSecureReadKey(ObelWrapper* obel,
                       const KeyMediaSelection* initial,
                       KeyMediaSelection* result,
                       bool paramsOnly,
                       bool destroy,
                       bool single,
                       const QString& caption,
                       uintptr_t owner)
{
    return runSecretDialog(owner, [&](uintptr_t o) {
        return ShowReadKey(obel, initial, result, paramsOnly, destroy, single, caption, o);
    });
}

bool ShowSecureWriteKey(ObelWrapper* obel,
                        const KeyMediaSelection* initial,
                        KeyMediaSelection* result,
                        bool* formatFirst,
                        bool single,
                        const QString& caption,
                        uintptr_t owner)
{
    return runSecretDialog(
        owner, [&](uintptr_t o) { return ShowWriteKey(obel, initial, result, formatFirst, single, caption, o); });
}

bool ShowSecureChangeKeyPassword(ObelWrapper* obel,
                                 const KeyMediaSelection* initial,
                                 KeyMediaSelection* result,
                                 QString* newPassword,
                                 bool single,
                                 const QString& caption,
                                 uintptr_t owner)
{
    // Without a place for the new password, no dialog is shown.
    if (newPassword == nullptr) {
        return false;
    }
    QString own;
    const bool ok = runSecretDialog(
        owner, [&](uintptr_t o) { return ShowChangeKeyPassword(obel, initial, result, &own, single, caption, o); });
    if (ok) {
        *newPassword = own;
    }
    // Overwrites the local new-password copy with zero characters after copying it out (or after a
    // cancel).
    own.fill(QChar(0));
    return ok;
}

bool ShowSecureDBAuth(QString* user, QString* password, bool single, const QString& caption, uintptr_t owner)
{
    return runLogin(&ShowDBAuth, user, password, single, caption, owner);
}

bool ShowSecureProxyAuth(QString* user, QString* password, bool single, const QString& caption, uintptr_t owner)
{
    return runLogin(&ShowProxyAuth, user, password, single, caption, owner);
}

} // namespace tarvel
