// The exported entry point of libDornick.so.

#include "outside/dornick/DornickClient.h"

#include "ext/Dornick.h"

#include <new>

#define DORNICK_EXPORT __attribute__((visibility("default")))

// Returns 1 with the client from createClient in out; a null out, or any exception from creating
// the client, returns 0 and leaves out unset.
extern "C" DORNICK_EXPORT int32_t DornickGetInterface(void** out)
{
    if (out == nullptr) {
        return 0;
    }
    try {
        *out = dornick::createClient();
        return 1;
    } catch (...) {
        return 0;
    }
}
