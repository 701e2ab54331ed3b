// The one entry point of libTendril.so.

#include "Connector.h"

// Returns 1 with the new connector in *out, or 0 with *out left untouched.
extern "C" __attribute__((visibility("default"))) int32_t TendrilGetInterface(void** out)
{
    if (out == nullptr) {
        return 0;
    }
    TendrilInterface* object = tendril::createConnector();
    if (object == nullptr) {
        return 0;
    }
    *out = object;
    return 1;
}
