#pragma once

// Features of the other system that this platform does not have. Each probe says "not available", so
// callers take their documented fallback.

#include "platform/Export.h"

#include <string>
#include <vector>

namespace platform {

// A separate secure desktop for password prompts: never available; prompts run on the caller's desktop.
PLATFORM_API bool secureDesktopAvailable();

// Forcing the keyboard layout while a dialog is open: never available; the layout is left alone.
PLATFORM_API bool keyboardLayoutForcingAvailable();

// Listing the running processes by executable name: never available. processNames() returns an
// empty list and sets *available to false.
PLATFORM_API bool processEnumerationAvailable();
PLATFORM_API std::vector<std::string> processNames(bool* available = nullptr);

} // namespace platform
