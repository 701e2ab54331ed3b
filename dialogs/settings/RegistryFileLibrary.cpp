/*
 * Keeps one process-wide binding of the registry-file library. The first successful
 * LoadRegistryFileLibrary loads the module, binds each entry point and root handle into a local
 * table, and only then publishes module and table; later loads only count.
 * UnloadRegistryFileLibrary takes one count away and, at zero, unloads the module and clears the
 * table, so GetRegistryFileTable hands out the shared table only while the module is loaded. The
 * folder override changes where the next actual load looks.
 */
#include "RegistryFileLibrary.h"

#include "platform/Library.h"

namespace tarvel {

namespace {

void* gModule = nullptr;
int gReferences = 0;
UlvaTable gTable{};
std::filesystem::path gFolderOverride;

// Casts the looked-up symbol to the pointer type of out; false when the name is not exported,
// which leaves out null.
template <typename F> bool bind(void* module, const char* name, F& out)
{
    out = reinterpret_cast<F>(platform::librarySymbol(module, name));
    return out != nullptr;
}

// A data export holds a root handle: the table keeps the handle, not the export's address.
bool bindRoot(void* module, const char* name, UlvaHKEY& out)
{
    const auto* stored = static_cast<const UlvaHKEY*>(platform::librarySymbol(module, name));
    if (stored == nullptr) {
        return false;
    }
    out = *stored;
    return true;
}

std::filesystem::path libraryFolder()
{
    if (!gFolderOverride.empty()) {
        return gFolderOverride;
    }
    // The folder is found from the address of a function in this library, so the registry-file
    // library is loaded from beside it rather than from a search path.
    return platform::moduleFolder(reinterpret_cast<const void*>(&LoadRegistryFileLibrary));
}

} // namespace

bool LoadRegistryFileLibrary()
{
    if (gModule == nullptr) {
        void* module = platform::loadLibraryFrom(libraryFolder(), platform::sharedLibraryFileName("Ulva.DLL"));
        if (module == nullptr) {
            return false;
        }
        // Binding fills a local table first, so a missing entry point leaves gModule and gTable as
        // they were.
        UlvaTable t{};
        const bool ok =
            bind(module, "UlvaRegOpenKeyEx", t.RegOpenKeyEx) && bind(module, "UlvaRegCreateKeyEx", t.RegCreateKeyEx)
            && bind(module, "UlvaRegCloseKey", t.RegCloseKey) && bind(module, "UlvaRegQueryValueEx", t.RegQueryValueEx)
            && bind(module, "UlvaRegSetValueEx", t.RegSetValueEx) && bind(module, "UlvaRegEnumKey", t.RegEnumKey)
            && bind(module, "UlvaRegEnumValue", t.RegEnumValue) && bind(module, "UlvaRegGetRegFile", t.RegGetRegFile)
            && bindRoot(module, "UlvaHKEY_LOCAL_MACHINE", t.HKEY_LOCAL_MACHINE_)
            && bindRoot(module, "UlvaHKEY_CURRENT_USER", t.HKEY_CURRENT_USER_)
            && bindRoot(module, "UlvaHKEY_USERS", t.HKEY_USERS_) && bind(module, "UlvaSetFolder", t.SetFolder);
        if (!ok) {
            platform::unloadLibrary(module);
            return false;
        }
        gModule = module;
        gTable = t;
        gReferences = 0;
    }
    ++gReferences;
    return true;
}

void UnloadRegistryFileLibrary()
{
    if (gModule == nullptr) {
        return;
    }
    // A load after the final unload starts again from a fresh module, table and count.
    if (--gReferences <= 0) {
        platform::unloadLibrary(gModule);
        gModule = nullptr;
        gReferences = 0;
        gTable = UlvaTable{};
    }
}

bool GetRegistryFileTable(UlvaTable** out)
{
    if (gModule == nullptr || out == nullptr) {
        return false;
    }
    *out = &gTable;
    return true;
}

void setRegistryFileLibraryFolder(const std::filesystem::path& folder)
{
    gFolderOverride = folder;
}

} // namespace tarvel
