#pragma once

// Loaders of the connector library (libTendril.so) and the LDAP client (libDornick.so): each loads its
// library from the provider's folder, counts references, asks the library for its interface and unloads
// it after the last release. Process-wide; used on the provider's calling thread.

#include <filesystem>
#include <string>

namespace nostrel {

// 1 when the library is loaded and one more reference is counted; 0 when the file or its entry point is
// missing (nothing stays loaded).
int LoadTendril();
// The entry point's result (non-zero: *out holds the interface); 0, out unchanged, when not loaded.
int GetTendrilInterface(void** out);
// Drops one reference; unloads at zero; nothing when not loaded.
void ReleaseTendril();
bool tendrilLoaded();

int LoadDornick();
int GetDornickInterface(void** out);
void ReleaseDornick();
bool dornickLoaded();

// Full path of a library in a folder ("Dornick.dll" -> folder/libDornick.so), without a doubled separator
// when the folder ends in one.
std::filesystem::path outsideLibraryPath(const std::filesystem::path& folder, const std::string& name);

} // namespace nostrel
