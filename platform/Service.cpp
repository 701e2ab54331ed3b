/*
 * Decides service mode from the environment alone, read afresh on every call.
 */
#include "platform/Service.h"

#include <cstdlib>
#include <cstring>

namespace platform {

bool isServiceProcess()
{
    const char* v = std::getenv("QAX_SERVICE");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

} // namespace platform
