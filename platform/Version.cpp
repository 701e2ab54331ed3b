#include "platform/Export.h"

namespace platform {

PLATFORM_API const char* version();

const char* version()
{
    return "0.1.0";
}

} // namespace platform
