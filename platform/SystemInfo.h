#pragma once

#include "platform/Export.h"

#include <string>

namespace platform {

// Login name of the process's user (UTF-8); empty when it cannot be found.
PLATFORM_API std::string userName();

// Host name of the machine (UTF-8); empty when it cannot be found.
PLATFORM_API std::string computerName();

// One line naming the operating system and its version ("Debian GNU/Linux 12 (bookworm), Linux
// 6.1.0 x86_64"); empty when unknown.
PLATFORM_API std::string operatingSystemName();

} // namespace platform
