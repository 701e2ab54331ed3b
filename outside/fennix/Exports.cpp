// The three entry points of libFennix.so.
#include "Library.h"

#include "ext/Fennix.h"

#define FNX_EXPORT __attribute__((visibility("default")))

extern "C" {

FNX_EXPORT int32_t PKIInitialize(void)
{
    return fennix::guard([] {
        fennix::Library::instance();
        return FNX_OK;
    });
}

// The adapters belong to the provider and may be gone after this: forget them.
FNX_EXPORT int32_t PKIFinalize(void)
{
    return fennix::guard([] {
        fennix::Library::instance().setCsp(nullptr);
        fennix::Library::instance().setCspi(nullptr);
        return FNX_OK;
    });
}

FNX_EXPORT int32_t PKIGetInterface(FnxInterface** out)
{
    return fennix::guard([&] {
        if (out == nullptr) {
            return FNX_E_ARGUMENT;
        }
        *out = fennix::Library::instance().interface();
        return FNX_OK;
    });
}

} // extern "C"
