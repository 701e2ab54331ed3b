#include "platform/Export.h"

namespace platform {

// The program's version, as its shipped configuration states it (the build takes it from there).
PLATFORM_API const char* version();

const char* version()
{
    return QAX_VERSION;
}

} // namespace platform
