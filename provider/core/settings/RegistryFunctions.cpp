/*
 * Keeps two tables of registry functions: a fixed one over the platform registry, and one bound
 * from the Ulva shared library, which is loaded from the provider folder on demand. LoadUlva binds
 * every function, root handle and the folder setter into a local table. It publishes them into
 * gUlva only when all of them bind, then counts one more reference. ReleaseUlva unloads the
 * library at the last reference and resets the table to null entries. gMutex guards gUlva and the
 * provider folder override, and ulvaRegistry returns the same address whether or not Ulva is
 * loaded, which is what usesUlva compares against.
 */
#include "provider/core/settings/RegistryFunctions.h"

#include "ext/Ulva.h"
#include "platform/Library.h"
#include "platform/Registry.h"

#include <mutex>

namespace nostrel {
namespace {

// The platform functions have the Win32 shape the table needs.
const RegistryFunctions gWindows = {
    &platform::RegOpenKeyExA,
    &platform::RegCreateKeyExA,
    &platform::RegCloseKey,
    &platform::RegQueryValueExA,
    &platform::RegSetValueExA,
    &platform::RegEnumKeyA,
    &platform::RegEnumValueA,
    nullptr,
    platform::HKEY_LOCAL_MACHINE,
    platform::HKEY_CURRENT_USER,
    platform::HKEY_USERS,
};

struct UlvaModule
{
    void* handle = nullptr;
    int references = 0;
    RegistryFunctions table{};
    UlvaSetFolderFn setFolder = nullptr;
};

std::mutex gMutex;
UlvaModule gUlva;
std::filesystem::path gProviderFolder;

template <typename F> bool bind(void* handle, const char* name, F& out)
{
    // Takes the exported symbol's address as a function pointer; false when the library doesn't
    // export it.
    out = reinterpret_cast<F>(platform::librarySymbol(handle, name));
    return out != nullptr;
}

bool bindRoot(void* handle, const char* name, RegHKEY& out)
{
    // The roots are exported variables: their value, not their address, is the handle.
    const auto* root = static_cast<const UlvaHKEY*>(platform::librarySymbol(handle, name));
    if (root == nullptr) {
        return false;
    }
    out = *root;
    return true;
}

} // namespace

const RegistryFunctions& windowsRegistry()
{
    return gWindows;
}

const RegistryFunctions& ulvaRegistry()
{
    return gUlva.table;
}

std::filesystem::path providerFolder()
{
    {
        std::lock_guard lock(gMutex);
        if (!gProviderFolder.empty()) {
            return gProviderFolder;
        }
    }
    // The lock is released before asking the platform; the address of this function locates the
    // module that holds it.
    return platform::moduleFolder(reinterpret_cast<const void*>(&providerFolder));
}

void setProviderFolder(const std::filesystem::path& folder)
{
    std::lock_guard lock(gMutex);
    gProviderFolder = folder;
}

int LoadUlva()
{
    // The folder is fetched before gMutex is taken, because providerFolder locks gMutex itself.
    const std::filesystem::path folder = providerFolder();
    std::lock_guard lock(gMutex);
    if (gUlva.handle == nullptr) {
        void* handle = platform::loadLibraryFrom(folder, platform::sharedLibraryFileName("Ulva.DLL"));
        if (handle == nullptr) {
            return 0;
        }
        RegistryFunctions t{};
        UlvaSetFolderFn setFolder = nullptr;
        const bool ok =
            bind(handle, "UlvaRegOpenKeyEx", t.OpenKeyEx) && bind(handle, "UlvaRegCreateKeyEx", t.CreateKeyEx)
            && bind(handle, "UlvaRegCloseKey", t.CloseKey) && bind(handle, "UlvaRegQueryValueEx", t.QueryValueEx)
            && bind(handle, "UlvaRegSetValueEx", t.SetValueEx) && bind(handle, "UlvaRegEnumKey", t.EnumKey)
            && bind(handle, "UlvaRegEnumValue", t.EnumValue) && bind(handle, "UlvaRegGetRegFile", t.GetRegFile)
            && bindRoot(handle, "UlvaHKEY_LOCAL_MACHINE", t.localMachine)
            && bindRoot(handle, "UlvaHKEY_CURRENT_USER", t.currentUser) && bindRoot(handle, "UlvaHKEY_USERS", t.users)
            && bind(handle, "UlvaSetFolder", setFolder);
        if (!ok) {
            platform::unloadLibrary(handle);
            return 0;
        }
        gUlva.handle = handle;
        gUlva.table = t;
        gUlva.setFolder = setFolder;
        gUlva.references = 0;
    }
    ++gUlva.references;
    return 1;
}

void ReleaseUlva()
{
    std::lock_guard lock(gMutex);
    if (gUlva.handle == nullptr) {
        return;
    }
    // The last release unloads the library and resets gUlva, so ulvaRegistry's entries and roots
    // go back to null.
    if (--gUlva.references <= 0) {
        platform::unloadLibrary(gUlva.handle);
        gUlva = UlvaModule{};
    }
}

bool ulvaLoaded()
{
    std::lock_guard lock(gMutex);
    return gUlva.handle != nullptr;
}

void setUlvaFolder(const char* folder)
{
    std::lock_guard lock(gMutex);
    if (gUlva.setFolder != nullptr) {
        gUlva.setFolder(folder);
    }
}

} // namespace nostrel
