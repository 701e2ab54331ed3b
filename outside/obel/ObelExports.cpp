// The exported entry points of libObel.so.

#include "outside/obel/ObelMedia.h"

#include "ext/Obel.h"

// Exports two C entry points with default symbol visibility, forwarding to obel's type enumeration
// and interface lookup.
#define OBEL_EXPORT __attribute__((visibility("default")))

extern "C" {

OBEL_EXPORT int32_t ObelEnumDeviceTypes(uint32_t index, char* name)
{
    return obel::enumDeviceTypes(index, name);
}

OBEL_EXPORT ObelDevice* ObelGetInterface(const char* typeName)
{
    return obel::getInterface(typeName);
}
}
