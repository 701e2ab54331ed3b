// The exported entry points of libUlva.so: the Win32-shaped registry functions over the engine, the three
// root handles as data, and the folder switch.

#include "outside/ulva/UlvaRegistry.h"

#include "ext/Ulva.h"

#define ULVA_EXPORT __attribute__((visibility("default")))

extern "C" {

// Root handles are fixed addresses that the engine recognizes by comparison; closing one has no
// effect.
ULVA_EXPORT UlvaHKEY UlvaHKEY_LOCAL_MACHINE = ulva::rootLocalMachine;
ULVA_EXPORT UlvaHKEY UlvaHKEY_CURRENT_USER = ulva::rootCurrentUser;
ULVA_EXPORT UlvaHKEY UlvaHKEY_USERS = ulva::rootUsers;

// The options and access arguments are accepted and ignored.
ULVA_EXPORT int32_t UlvaRegOpenKeyEx(UlvaHKEY key, const char* subKey, uint32_t, uint32_t, UlvaHKEY* out)
{
    return ulva::openKey(key, subKey, out);
}

// The class, options, access and security arguments are ignored. *disposition is set to 1 for a
// new key and 2 for an existing one.
ULVA_EXPORT int32_t UlvaRegCreateKeyEx(
    UlvaHKEY key, const char* subKey, uint32_t, char*, uint32_t, uint32_t, void*, UlvaHKEY* out, uint32_t* disposition)
{
    return ulva::createKey(key, subKey, out, disposition);
}

ULVA_EXPORT int32_t UlvaRegCloseKey(UlvaHKEY key)
{
    return ulva::closeKey(key);
}

// The reserved argument is ignored.
ULVA_EXPORT int32_t
UlvaRegQueryValueEx(UlvaHKEY key, const char* name, uint32_t*, uint32_t* type, uint8_t* data, uint32_t* size)
{
    return ulva::queryValue(key, name, type, data, size);
}

ULVA_EXPORT int32_t
UlvaRegSetValueEx(UlvaHKEY key, const char* name, uint32_t, uint32_t type, const uint8_t* data, uint32_t size)
{
    return ulva::setValue(key, name, type, data, size);
}

ULVA_EXPORT int32_t UlvaRegEnumKey(UlvaHKEY key, uint32_t index, char* name, uint32_t room)
{
    return ulva::enumKey(key, index, name, room);
}

// The reserved argument is ignored. *nameRoom must be non-null; it comes back as the name length
// without its terminator.
ULVA_EXPORT int32_t UlvaRegEnumValue(UlvaHKEY key,
                                     uint32_t index,
                                     char* name,
                                     uint32_t* nameRoom,
                                     uint32_t*,
                                     uint32_t* type,
                                     uint8_t* data,
                                     uint32_t* size)
{
    return ulva::enumValue(key, index, name, nameRoom, type, data, size);
}

ULVA_EXPORT int32_t UlvaRegGetRegFile(UlvaHKEY root, char* out, uint32_t room)
{
    return ulva::regFile(root, out, room);
}

ULVA_EXPORT void UlvaSetFolder(const char* folder)
{
    // A null folder becomes an empty path, which restores the default folder. Exceptions from
    // building the path are swallowed so that none crosses the C boundary.
    try {
        ulva::setFolder(folder == nullptr ? std::filesystem::path() : std::filesystem::path(folder));
    } catch (...) {}
}
}
