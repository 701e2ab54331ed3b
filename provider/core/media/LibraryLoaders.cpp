/*
 * Keeps one loader record per outside library, in process-wide state guarded by a single mutex.
 * Loading opens the file once and afterwards only counts references; interface requests call the
 * recorded entry point; each release takes one reference away and unloads at zero. The public
 * functions add the library and entry names, and turn exceptions raised while loading into 0.
 */
#include "provider/core/media/LibraryLoaders.h"

#include "provider/core/settings/RegistryFunctions.h"

#include "platform/Library.h"

#include <mutex>

namespace nostrel {
namespace {

using GetInterfaceFn = int32_t (*)(void** out);

struct Loader
{
    const char* library;
    const char* entry;
    void* handle = nullptr;
    GetInterfaceFn getInterface = nullptr;
    int references = 0;
};

std::mutex gMutex;
Loader gTendril{"Tendril.dll", "TendrilGetInterface"};
Loader gDornick{"Dornick.dll", "DornickGetInterface"};

int load(Loader& l)
{
    std::lock_guard lock(gMutex);
    // Only the first load opens the file; later loads add a reference to the same handle.
    if (l.handle == nullptr) {
        const std::filesystem::path path = outsideLibraryPath(providerFolder(), l.library);
        // The path is split so that the platform loader receives the folder and the file name
        // separately.
        void* handle = platform::loadLibraryFrom(path.parent_path(), path.filename().string());
        if (handle == nullptr) {
            return 0;
        }
        auto entry = reinterpret_cast<GetInterfaceFn>(platform::librarySymbol(handle, l.entry));
        if (entry == nullptr) {
            platform::unloadLibrary(handle);
            return 0;
        }
        l.handle = handle;
        l.getInterface = entry;
        // A fresh handle starts at 0, so the increment below counts this load as its first
        // reference.
        l.references = 0;
    }
    ++l.references;
    return 1;
}

int getInterface(Loader& l, void** out)
{
    GetInterfaceFn entry = nullptr;
    {
        std::lock_guard lock(gMutex);
        // The entry point is copied under the lock and called after the lock is released, so the
        // library's own work does not hold the mutex.
        entry = l.handle != nullptr ? l.getInterface : nullptr;
    }
    if (entry == nullptr || out == nullptr) {
        return 0;
    }
    return entry(out);
}

void release(Loader& l)
{
    std::lock_guard lock(gMutex);
    if (l.handle == nullptr) {
        return;
    }
    // Example: two loads followed by two releases unload only on the second release; a release
    // with no handle does nothing.
    if (--l.references <= 0) {
        platform::unloadLibrary(l.handle);
        l.handle = nullptr;
        l.getInterface = nullptr;
        l.references = 0;
    }
}

bool loaded(const Loader& l)
{
    std::lock_guard lock(gMutex);
    return l.handle != nullptr;
}

} // namespace

std::filesystem::path outsideLibraryPath(const std::filesystem::path& folder, const std::string& name)
{
    return folder / platform::sharedLibraryFileName(name);
}

int LoadTendril()
{
    try {
        return load(gTendril);
    } catch (...) {
        return 0;
    }
}

int GetTendrilInterface(void** out)
{
    return getInterface(gTendril, out);
}

void ReleaseTendril()
{
    release(gTendril);
}

bool tendrilLoaded()
{
    return loaded(gTendril);
}

int LoadDornick()
{
    try {
        return load(gDornick);
    } catch (...) {
        return 0;
    }
}

int GetDornickInterface(void** out)
{
    return getInterface(gDornick, out);
}

void ReleaseDornick()
{
    release(gDornick);
}

bool dornickLoaded()
{
    return loaded(gDornick);
}

} // namespace nostrel
