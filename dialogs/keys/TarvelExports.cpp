// The library's only exports.
#include "TarvelObjects.h"

// Gives each entry point C linkage and default visibility, so its unmangled name is exported even
// when the build hides other symbols by default.
#define TARVEL_EXPORT extern "C" __attribute__((visibility("default")))

TARVEL_EXPORT int32_t TarvelGetInterface(ITarvel** out)
{
    return tarvel::getTarvelInterface(out);
}

TARVEL_EXPORT int32_t PEMGUIGetInterface(IPEMGUI** out)
{
    return tarvel::getPEMGUIInterface(out);
}

TARVEL_EXPORT int32_t DGUIGetInterface(IDGUI** out)
{
    return tarvel::getDGUIInterface(out);
}
