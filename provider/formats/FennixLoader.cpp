/*
 * Keeps one process-wide handle on libFennix.so and its three entry points, guarded by a single
 * mutex in function-local state. LoadFennix opens the library on first use and raises the count.
 * UnloadFennix lowers the count, and at zero it finalizes and unloads. GetFennixInterface forwards
 * to the loaded entry point. setFennixFolder changes the folder only for a load that has not
 * happened yet.
 */
#include "FennixLoader.h"

#include "platform/Library.h"

#include <mutex>

namespace nostrel {

namespace {

struct LoaderState
{
    std::mutex lock;
    platform::Library library;
    int count = 0;
    PKIInitializeFn initialize = nullptr;
    PKIFinalizeFn finalize = nullptr;
    PKIGetInterfaceFn getInterface = nullptr;
    // Empty means the folder of this module.
    std::filesystem::path folder;
};

LoaderState& state()
{
    static LoaderState s;
    return s;
}

std::filesystem::path providerFolder()
{
    LoaderState& s = state();
    // folder is read without locking because providerFolder is called only from LoadFennix, which
    // already holds the non-recursive mutex.
    if (!s.folder.empty()) {
        return s.folder;
    }
    // The address of LoadFennix lies in this module, so it locates the provider's own folder.
    return platform::moduleFolder(reinterpret_cast<const void*>(&LoadFennix));
}

} // namespace

void setFennixFolder(const std::filesystem::path& folder)
{
    std::lock_guard<std::mutex> guard(state().lock);
    state().folder = folder;
}

int LoadFennix()
{
    LoaderState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.library.isLoaded()) {
        platform::Library lib = platform::Library::loadFrom(providerFolder(), "libFennix.so");
        if (!lib.isLoaded()) {
            return 5;
        }
        auto initialize = lib.function<PKIInitializeFn>("PKIInitialize");
        auto finalize = lib.function<PKIFinalizeFn>("PKIFinalize");
        auto getInterface = lib.function<PKIGetInterfaceFn>("PKIGetInterface");
        if (!initialize || !finalize || !getInterface) {
            return 5; // lib unloads as it goes out of scope
        }
        // State changes only once all three entry points are found, so a failed load leaves
        // nothing half set.
        s.library = std::move(lib);
        s.initialize = initialize;
        s.finalize = finalize;
        s.getInterface = getInterface;
        s.count = 0;
    }
    // The count rises before PKIInitialize runs, whatever it returns. For example, two loads give
    // 2; the first unload leaves 1 and returns 0, and the second finalizes and unloads.
    ++s.count;
    return s.initialize();
}

int UnloadFennix()
{
    LoaderState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.library.isLoaded()) {
        return 0;
    }
    if (--s.count > 0) {
        return 0;
    }
    const int result = s.finalize();
    s.library.unload();
    s.initialize = nullptr;
    s.finalize = nullptr;
    s.getInterface = nullptr;
    s.count = 0;
    return result;
}

int GetFennixInterface(FnxInterface** out)
{
    LoaderState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.library.isLoaded()) {
        return 6;
    }
    // The call runs under the lock, so an unload on another thread cannot remove the library
    // mid-call.
    return s.getInterface(out);
}

} // namespace nostrel
