#pragma once

// The desktop on which the dialogs that ask for a secret run, apart from the user's desktop, where the platform
// has one. One process-wide instance at most: made when the provider takes the library's main object, destroyed
// when it releases one. The dialog runner borrows its two handles for one dialog at a time and switches itself.
//
// This platform has no such desktop: its backend fails create(), no instance exists, and the secret dialogs run
// on the caller's desktop. Tests install a backend of their own to run the switching path.

#include <cstdint>
#include <functional>
#include <memory>

namespace tarvel {

using DesktopHandle = uintptr_t;

class SecureDesktop
{
public:
    virtual ~SecureDesktop() = default;

    // Makes the desktop; false leaves both handles empty.
    virtual bool create() = 0;

    // Both handles when both exist and nothing forbids using the desktop now; false leaves the outputs untouched.
    virtual bool getDesktops(DesktopHandle* secure, DesktopHandle* callerDesktop) = 0;

    // Moves the calling thread onto the desktop and makes it the input desktop; false leaves (or puts) the thread
    // back on the caller's desktop.
    virtual bool enter(DesktopHandle secure, DesktopHandle callerDesktop) = 0;

    // Makes the caller's desktop the input desktop again; a failure is not reported.
    virtual void leave(DesktopHandle callerDesktop) = 0;

    // Closes the desktop; destroying an instance closes it too.
    virtual void close() = 0;
};

// The backend every new instance comes from (the platform's unless a test set another); a null factory restores
// the platform's.
using SecureDesktopFactory = std::function<std::unique_ptr<SecureDesktop>()>;
void setSecureDesktopFactory(SecureDesktopFactory factory);

// The platform's backend: create() fails.
std::unique_ptr<SecureDesktop> makePlatformSecureDesktop();

// True when the instance exists afterwards; a failed creation leaves none.
bool CreateSecureDesktop();

// The instance's getDesktops(); false when there is none.
bool GetSecureDesktop(DesktopHandle* secure, DesktopHandle* callerDesktop);

// The instance, or nullptr.
SecureDesktop* currentSecureDesktop();

// Destroys the instance (closing it); nothing when there is none.
void DestroySecureDesktop();

} // namespace tarvel
