#pragma once

// The dialog library's hold on the registry-file library libUlva.so: loaded from this library's own folder on
// first use, counted per user, unloaded with the last one. Used from the GUI thread only.

#include "ext/Ulva.h"

#include <filesystem>

namespace tarvel {

// The entry points in binding order; the three roots hold the handles the library's data exports store.
struct UlvaTable
{
    UlvaRegOpenKeyExFn RegOpenKeyEx;
    UlvaRegCreateKeyExFn RegCreateKeyEx;
    UlvaRegCloseKeyFn RegCloseKey;
    UlvaRegQueryValueExFn RegQueryValueEx;
    UlvaRegSetValueExFn RegSetValueEx;
    UlvaRegEnumKeyFn RegEnumKey;
    UlvaRegEnumValueFn RegEnumValue;
    UlvaRegGetRegFileFn RegGetRegFile;
    UlvaHKEY HKEY_LOCAL_MACHINE_;
    UlvaHKEY HKEY_CURRENT_USER_;
    UlvaHKEY HKEY_USERS_;
    // The working-folder entry point, so that a user can keep its files apart from everyone else's.
    UlvaSetFolderFn SetFolder;
};

// Binds the library when it is not bound yet and counts one more user; false when it cannot be loaded or lacks
// an entry point (nothing stays loaded then).
bool LoadRegistryFileLibrary();
// One user fewer; the last one unloads the library. Nothing while it is not loaded.
void UnloadRegistryFileLibrary();
// False while the library is not loaded.
bool GetRegistryFileTable(UlvaTable** out);

// Tests: load the library from folder instead of this library's own folder; an empty path restores it.
void setRegistryFileLibraryFolder(const std::filesystem::path& folder);

} // namespace tarvel
