#include "platform/Probes.h"

namespace platform {

bool secureDesktopAvailable()
{
    return false;
}

bool keyboardLayoutForcingAvailable()
{
    return false;
}

bool processEnumerationAvailable()
{
    return false;
}

std::vector<std::string> processNames(bool* available)
{
    if (available != nullptr) {
        *available = false;
    }
    return {};
}

} // namespace platform
