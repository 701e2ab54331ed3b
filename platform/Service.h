#pragma once

#include "platform/Export.h"

namespace platform {

// Whether this process stands in for a Windows service (no dialogs may be shown): only when the
// environment variable QAX_SERVICE is exactly "1".
PLATFORM_API bool isServiceProcess();

} // namespace platform
