#pragma once

// The two tables of registry functions the settings object works over: the platform registry's and that
// of the registry-file library Ulva (loaded on demand, reference-counted, process-wide).

#include <cstdint>
#include <filesystem>

namespace nostrel {

using RegHKEY = void*;

struct RegistryFunctions
{
    int32_t (*OpenKeyEx)(RegHKEY key, const char* subKey, uint32_t options, uint32_t sam, RegHKEY* out);
    int32_t (*CreateKeyEx)(RegHKEY key,
                           const char* subKey,
                           uint32_t reserved,
                           char* keyClass,
                           uint32_t options,
                           uint32_t sam,
                           void* security,
                           RegHKEY* out,
                           uint32_t* disposition);
    int32_t (*CloseKey)(RegHKEY key);
    int32_t (*QueryValueEx)(
        RegHKEY key, const char* name, uint32_t* reserved, uint32_t* type, uint8_t* data, uint32_t* size);
    int32_t (*SetValueEx)(
        RegHKEY key, const char* name, uint32_t reserved, uint32_t type, const uint8_t* data, uint32_t size);
    int32_t (*EnumKey)(RegHKEY key, uint32_t index, char* name, uint32_t room);
    int32_t (*EnumValue)(RegHKEY key,
                         uint32_t index,
                         char* name,
                         uint32_t* nameRoom,
                         uint32_t* reserved,
                         uint32_t* type,
                         uint8_t* data,
                         uint32_t* size);
    int32_t (*GetRegFile)(RegHKEY root, char* out, uint32_t room); // none in the platform table
    RegHKEY localMachine;
    RegHKEY currentUser;
    RegHKEY users;
};

// The platform registry's table (roots HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_USERS).
const RegistryFunctions& windowsRegistry();

// The Ulva table; meaningful only while Ulva is loaded.
const RegistryFunctions& ulvaRegistry();

// 1 when libUlva.so is loaded (one more reference taken), 0 when it cannot be loaded (nothing stays loaded).
int LoadUlva();
// Drops one reference; the last one unloads the library.
void ReleaseUlva();
bool ulvaLoaded();
// Points Ulva at the folder of its files (empty: its default folder); nothing while it is not loaded.
void setUlvaFolder(const char* folder);

// Folder the provider loads its outside libraries from: the folder of the module holding this code (the
// provider's own folder), unless a test has set another one.
std::filesystem::path providerFolder();
// Tests: load the outside libraries from `folder` instead; an empty path restores the default.
void setProviderFolder(const std::filesystem::path& folder);

} // namespace nostrel
