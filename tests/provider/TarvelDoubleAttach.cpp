/*
 * Finds the libTarvel.so already loaded from a provider folder and reads its state through the
 * exported TarvelDoubleGetState. The probes turn that state into interface and release counts, or
 * -1 when the library is not loaded from that folder.
 */
#include "TarvelDouble.h"
#include "TarvelDoubleProbe.h"

#include <dlfcn.h>

namespace qaxtest {

TarvelDoubleState* attachTarvelDouble(const std::filesystem::path& folder)
{
    const std::string path = (folder / "libTarvel.so").string();
    // RTLD_NOLOAD never loads a new copy; it only finds one the provider already holds.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return nullptr;
    }
    auto get = reinterpret_cast<TarvelDoubleStateFn>(dlsym(handle, "TarvelDoubleGetState"));
    TarvelDoubleState* state = get != nullptr ? get() : nullptr;
    // The returned state stays valid only while the provider keeps the library loaded.
    dlclose(handle); // drops only the reference taken here
    return state;
}

} // namespace qaxtest

namespace qaxtest {

int tarvelDoubleInterfaces(const std::filesystem::path& folder)
{
    const TarvelDoubleState* state = attachTarvelDouble(folder);
    return state != nullptr ? state->interfaces : -1;
}

int tarvelDoubleReleases(const std::filesystem::path& folder)
{
    const TarvelDoubleState* state = attachTarvelDouble(folder);
    return state != nullptr ? state->releases : -1;
}

} // namespace qaxtest
