#pragma once

// The registry-file engine behind libUlva.so: three roots, each one registry-export file in one folder.
// Every operation reads the root's file as it is on disk, so a file replaced by someone else is what the
// next operation sees; a write takes an exclusive lock on the folder's lock file, re-reads, changes and
// replaces the file atomically (mode 0600; the folder is created 0700). Narrow texts are windows-1251.
// Results are Win32 error codes (0 success).

#include <cstdint>
#include <filesystem>

namespace ulva {

using HKEY = void*;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using BYTE = std::uint8_t;

// The three root handles (stable for the life of the process).
extern HKEY const rootLocalMachine;
extern HKEY const rootCurrentUser;
extern HKEY const rootUsers;

// Folder of the three files for the calls that follow; empty: the default folder (beside the registry
// hives, in "ulva").
void setFolder(const std::filesystem::path& folder);
std::filesystem::path folder();

LONG openKey(HKEY key, const char* subKey, HKEY* out);
LONG createKey(HKEY key, const char* subKey, HKEY* out, DWORD* disposition);
LONG closeKey(HKEY key);
LONG queryValue(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size);
LONG setValue(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size);
LONG enumKey(HKEY key, DWORD index, char* name, DWORD room);
LONG enumValue(HKEY key, DWORD index, char* name, DWORD* nameRoom, DWORD* type, BYTE* data, DWORD* size);
LONG regFile(HKEY root, char* out, DWORD room);

} // namespace ulva
