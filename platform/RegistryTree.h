#pragma once

// In-memory registry tree and the registry-export text format it is read from and written to.
// The hive files of Registry.h and exported ".reg" files use this; a library that keeps its own
// registry file can use it too.
//
// Format read and written:
//   Windows Registry Editor Version 5.00        (or REGEDIT4)
//
//   [HKEY_CURRENT_USER\Software\X]              key (created with its parents)
//   [-HKEY_CURRENT_USER\Software\Old]           branch deleted
//   @="default value"                           REG_SZ; \\ and \" escaped
//   "Name"="text"                               REG_SZ
//   "Count"=dword:0000002a                      REG_DWORD
//   "Bytes"=hex:01,02,ff                        REG_BINARY
//   "List"=hex(7):41,00,00,00,00,00             any kind as hex(kind) bytes (kind in hexadecimal)
//   "Gone"=-                                    value deleted
// Long hex lists continue on the next line after a trailing backslash; lines starting with ';' are
// comments.

#include "platform/Export.h"
#include "platform/Registry.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Case-insensitive comparison of key and value names (ASCII, Latin-1 and Cyrillic letters fold).
PLATFORM_API bool registryNamesEqual(std::string_view a, std::string_view b);
// <0, 0, >0 in the case-insensitive order subkeys are enumerated in.
PLATFORM_API int registryNamesCompare(std::string_view a, std::string_view b);

struct RegistryEdit;

class PLATFORM_API RegistryTree
{
public:
    struct Value
    {
        std::string name; // UTF-8; empty for the default value "@"
        DWORD type = REG_NONE;
        std::vector<std::uint8_t> data; // string kinds: UTF-16LE with terminating NUL(s)
    };

    struct Key
    {
        std::string name;          // UTF-8, as first created
        std::vector<Value> values; // in the order first written
        std::vector<Key> subkeys;  // kept in registryNamesCompare order

        Key* findSubkey(std::string_view childName);
        const Key* findSubkey(std::string_view childName) const;
        Value* findValue(std::string_view valueName);
        const Value* findValue(std::string_view valueName) const;
        Key& addSubkey(std::string_view childName); // existing one when present
        bool removeSubkey(std::string_view childName);
        void setValue(std::string_view valueName, DWORD type, std::vector<std::uint8_t> data);
        bool removeValue(std::string_view valueName);
    };

    // The unnamed top node: its subkeys are the roots ("HKEY_LOCAL_MACHINE", ...).
    Key& top() { return top_; }

    const Key& top() const { return top_; }

    // Paths are full ("HKEY_CURRENT_USER\Software\X"); empty components (doubled or trailing '\') are
    // skipped. find gives nullptr when absent.
    Key* find(std::string_view path);
    const Key* find(std::string_view path) const;
    Key& create(std::string_view path);
    // Removes the key with everything below it; false when absent.
    bool remove(std::string_view path);

    bool empty() const { return top_.subkeys.empty(); }

    // Applies registry-export text to this tree. Accepts UTF-8 (optional BOM), UTF-16LE with BOM, and
    // REGEDIT4 text (windows-1251). Root names HKLM/HKCU/HKU/HKCR are expanded to the long forms.
    // On failure nothing is applied and *error names the line and the fault.
    bool apply(std::string_view text, std::string* error = nullptr);

    // The same in two steps: parse registry-export text into edits (nothing is touched), then apply them.
    static bool parse(std::string_view text, std::vector<RegistryEdit>& edits, std::string* error = nullptr);
    void applyEdits(const std::vector<RegistryEdit>& edits);

    // Registry-export text (UTF-8, header "Windows Registry Editor Version 5.00", CRLF line ends) of the
    // key at `path` and everything below it; every key of the tree when `path` is empty. Empty text
    // when `path` does not exist.
    std::string format(std::string_view path = {}) const;

private:
    Key top_;
};

// One change read from registry-export text. Key paths are full, with the long root names.
struct RegistryEdit
{
    enum class Kind
    {
        CreateKey,
        DeleteKey,
        SetValue,
        DeleteValue
    };
    Kind kind = Kind::CreateKey;
    std::string keyPath;
    RegistryTree::Value value; // SetValue: name, kind, data; DeleteValue: name
};

// The long root name for a root name in either form ("HKLM" or "hkey_local_machine" ->
// "HKEY_LOCAL_MACHINE"); empty when it names no root.
PLATFORM_API std::string canonicalRootName(std::string_view name);

// UTF-16LE data with a terminating NUL for a UTF-8 text (REG_SZ form), and back (stops at the first NUL).
PLATFORM_API std::vector<std::uint8_t> registryStringData(std::string_view utf8);
PLATFORM_API std::string registryStringFromData(const std::vector<std::uint8_t>& data);
// Registry data is UTF-16 in little-endian byte pairs: the code units of such bytes (an odd last byte is
// ignored), and the bytes of code units.
std::u16string utf16FromLittleEndian(const std::uint8_t* data, std::size_t size);
std::vector<std::uint8_t> utf16ToLittleEndian(std::u16string_view units);
// REG_MULTI_SZ data (each text NUL-terminated, one more NUL at the end), and back.
PLATFORM_API std::vector<std::uint8_t> registryMultiStringData(const std::vector<std::string>& utf8Texts);
PLATFORM_API std::vector<std::string> registryMultiStringFromData(const std::vector<std::uint8_t>& data);

} // namespace platform
