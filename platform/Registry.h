#pragma once

// File-backed registry with the Win32 semantics the system relies on.
//
// Hives: HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and HKEY_USERS (whose ".DEFAULT" branch is the one used).
// Each hive is one text file in the registry-export format ("Windows Registry Editor Version 5.00",
// UTF-8) named after the hive ("HKEY_LOCAL_MACHINE.reg", ...) in registryFolder(). Key and value names
// compare case-insensitively (Latin and Cyrillic letters). Every write takes an exclusive flock on the
// hive's lock file, re-reads the hive under the lock, applies the change and replaces the file
// atomically (temporary file + rename), so concurrent writers in several processes lose no value.
//
// Two interfaces over the same store:
// - the Win32-shaped functions RegOpenKeyExA ... RegEnumValueA (narrow text is windows-1251, results
//   are Win32 error codes, 0 = ERROR_SUCCESS), for code that keeps tables of registry functions;
// - RegistryKey, a C++ class with UTF-8 names and texts.

#include "platform/Export.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Win32 scalar types, with the Win32 widths.
using HKEY = void*;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using REGSAM = std::uint32_t;
using BYTE = std::uint8_t;

// Predefined root keys (the Win32 handle values).
inline constexpr std::uintptr_t HKEY_CLASSES_ROOT_VALUE = 0x80000000u;
inline constexpr std::uintptr_t HKEY_CURRENT_USER_VALUE = 0x80000001u;
inline constexpr std::uintptr_t HKEY_LOCAL_MACHINE_VALUE = 0x80000002u;
inline constexpr std::uintptr_t HKEY_USERS_VALUE = 0x80000003u;
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(HKEY_CURRENT_USER_VALUE);
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(HKEY_LOCAL_MACHINE_VALUE);
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(HKEY_USERS_VALUE);

// Value kinds (Win32 numbers).
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

// Access masks: accepted and not enforced (a user owns all three hive files). KEY_WOW64_32KEY and
// KEY_WOW64_64KEY are ignored: there is one view.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Win32 error codes returned by the functions below.
inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_OUTOFMEMORY = 14;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;
inline constexpr LONG ERROR_BADDB = 1009;
inline constexpr LONG ERROR_BADKEY = 1010;
inline constexpr LONG ERROR_CANTREAD = 1012;
inline constexpr LONG ERROR_CANTWRITE = 1013;
inline constexpr LONG ERROR_KEY_DELETED = 1018;

// Longest key and value names accepted (Win32 limits, in characters).
inline constexpr std::size_t REGISTRY_MAX_KEY_NAME = 255;
inline constexpr std::size_t REGISTRY_MAX_VALUE_NAME = 16383;

// Folder of the hive files: $QAX_REGISTRY_DIR when set and not empty, else
// $XDG_CONFIG_HOME/qax/registry, else ~/.config/qax/registry. Read from the environment on every
// call, so a test may point it elsewhere with setenv.
PLATFORM_API std::filesystem::path registryFolder();

// Name of a predefined root ("HKEY_LOCAL_MACHINE", ...), empty for any other handle.
PLATFORM_API std::string rootKeyName(HKEY root);

// Switches a hive read-only for this process (tests run as root, where file modes stop no write): while it
// is, every write and every open that asks for KEY_SET_VALUE or KEY_CREATE_SUB_KEY fails with
// ERROR_ACCESS_DENIED; reads go on. Other handles than the three roots are ignored.
PLATFORM_API void setRegistryHiveReadOnly(HKEY root, bool readOnly);

// ---- Win32-shaped interface (narrow text = windows-1251) -------------------------------------------
// Handles returned through phkResult are closed with RegCloseKey; the predefined roots need no close.
// A handle names a key path: it stays usable while the key exists and fails with ERROR_KEY_DELETED
// after the key has been deleted. Handles may be used from any thread.

PLATFORM_API LONG RegOpenKeyExA(HKEY hKey, const char* lpSubKey, DWORD ulOptions, REGSAM samDesired, HKEY* phkResult);
PLATFORM_API LONG RegCreateKeyExA(HKEY hKey,
                                  const char* lpSubKey,
                                  DWORD Reserved,
                                  char* lpClass,
                                  DWORD dwOptions,
                                  REGSAM samDesired,
                                  void* lpSecurityAttributes,
                                  HKEY* phkResult,
                                  DWORD* lpdwDisposition);
PLATFORM_API LONG RegCloseKey(HKEY hKey);
// lpType, lpData and lpcbData may each be null; a too small buffer gives ERROR_MORE_DATA with the size
// needed in *lpcbData. REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ data come back in windows-1251.
PLATFORM_API LONG
RegQueryValueExA(HKEY hKey, const char* lpValueName, DWORD* lpReserved, DWORD* lpType, BYTE* lpData, DWORD* lpcbData);
// String kinds are taken as windows-1251 text.
PLATFORM_API LONG
RegSetValueExA(HKEY hKey, const char* lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData, DWORD cbData);
// Subkey names in order (case-insensitive order); ERROR_NO_MORE_ITEMS past the end;
// cchName counts characters including the terminating NUL.
PLATFORM_API LONG RegEnumKeyA(HKEY hKey, DWORD dwIndex, char* lpName, DWORD cchName);
// Values in the order they were first written. *lpcchValueName: room in characters (with NUL) on input,
// length without NUL on output.
PLATFORM_API LONG RegEnumValueA(HKEY hKey,
                                DWORD dwIndex,
                                char* lpValueName,
                                DWORD* lpcchValueName,
                                DWORD* lpReserved,
                                DWORD* lpType,
                                BYTE* lpData,
                                DWORD* lpcbData);
PLATFORM_API LONG RegDeleteValueA(HKEY hKey, const char* lpValueName);
// Deletes a key that has no subkeys (ERROR_ACCESS_DENIED otherwise, as Win32 does).
PLATFORM_API LONG RegDeleteKeyA(HKEY hKey, const char* lpSubKey);
// Deletes the key and everything below it; with a null or empty lpSubKey only the contents of hKey.
PLATFORM_API LONG RegDeleteTreeA(HKEY hKey, const char* lpSubKey);

// ---- C++ interface (UTF-8) --------------------------------------------------------------------------

// Raised by the throwing members of RegistryKey; code() is the Win32 error code.
class PLATFORM_API RegistryError : public std::runtime_error
{
public:
    RegistryError(LONG code, const std::string& message);

    LONG code() const { return code_; }

private:
    LONG code_;
};

// One value as stored: kind and raw data. String kinds hold UTF-16LE text with its terminating NUL(s),
// as Win32 stores them.
struct RegistryValue
{
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> data;
};

// An open key. Default-constructed keys are closed; members that read return nothing on a closed key,
// members that write throw RegistryError.
class PLATFORM_API RegistryKey
{
public:
    RegistryKey() = default;
    ~RegistryKey();
    RegistryKey(RegistryKey&& other) noexcept;
    RegistryKey& operator=(RegistryKey&& other) noexcept;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Open an existing key (path relative to root, '\' separated, UTF-8). False when it does not exist.
    bool open(HKEY root, std::string_view path, REGSAM access = KEY_READ);
    // Open or create the key and its missing parents. False on failure (see lastError()).
    bool create(HKEY root, std::string_view path, REGSAM access = KEY_ALL_ACCESS);
    void close();

    bool isOpen() const { return handle_ != nullptr; }

    // Win32 code of the last failing member (ERROR_SUCCESS after a success).
    LONG lastError() const { return lastError_; }

    // Full name, e.g. "HKEY_CURRENT_USER\Software\X".
    std::string fullName() const;

    // Handle usable with the Reg*A functions; owned by this object.
    HKEY handle() const { return handle_; }

    static bool exists(HKEY root, std::string_view path);

    // Readers: nothing when the value is missing or of another kind.
    std::optional<RegistryValue> value(std::string_view name) const;
    std::optional<std::string> readString(std::string_view name) const;                   // REG_SZ or REG_EXPAND_SZ
    std::optional<DWORD> readDword(std::string_view name) const;                          // REG_DWORD of 4 bytes
    std::optional<std::vector<std::uint8_t>> readBinary(std::string_view name) const;     // REG_BINARY
    std::optional<std::vector<std::string>> readMultiString(std::string_view name) const; // REG_MULTI_SZ
    bool valueExists(std::string_view name) const;

    // Writers: throw RegistryError when the value cannot be written.
    void setValue(std::string_view name, const RegistryValue& value);
    void writeString(std::string_view name, std::string_view text);
    void writeExpandString(std::string_view name, std::string_view text);
    void writeDword(std::string_view name, DWORD number);
    void writeBinary(std::string_view name, const std::vector<std::uint8_t>& bytes);
    void writeMultiString(std::string_view name, const std::vector<std::string>& texts);

    // False when the value or key did not exist (or could not be removed: see lastError()).
    bool deleteValue(std::string_view name);
    // A subkey without subkeys of its own.
    bool deleteSubKey(std::string_view path);
    // A subkey and everything below it.
    bool deleteSubTree(std::string_view path);

    std::vector<std::string> subKeyNames() const;
    std::vector<std::string> valueNames() const;

private:
    HKEY handle_ = nullptr;
    mutable LONG lastError_ = ERROR_SUCCESS;
};

// Deletes root\path with everything below it. False when it did not exist or could not be deleted.
PLATFORM_API bool deleteRegistryTree(HKEY root, std::string_view path);

// ---- Export and import of branches (in place of the system's REG EXPORT / REG IMPORT) --------------

// Writes the branch named by its full path ("HKEY_LOCAL_MACHINE\SOFTWARE\X", UTF-8; the short forms
// HKLM, HKCU, HKU are accepted) with all its subkeys and values to `file` in the registry-export format,
// replacing the file atomically. False (reason in *error) when the key does not exist or the file
// cannot be written.
PLATFORM_API bool
exportRegistryBranch(std::string_view keyPath, const std::filesystem::path& file, std::string* error = nullptr);

// Applies a registry-export file (UTF-8 with or without BOM, or UTF-16LE with BOM as the system's
// editor writes it; "REGEDIT4" files are read as windows-1251) to the hives it names: keys are created,
// values set, "[-key]" deletes a branch, "name"=- deletes a value. The whole file is parsed before
// anything is written; a malformed file changes nothing. False with the reason in *error.
PLATFORM_API bool importRegistryFile(const std::filesystem::path& file, std::string* error = nullptr);

// The same, restricted to the branch keyPath (full path as for exportRegistryBranch): edits of keys outside it
// are skipped, so a file that names other branches changes nothing there.
PLATFORM_API bool
importRegistryBranch(std::string_view keyPath, const std::filesystem::path& file, std::string* error = nullptr);

} // namespace platform
