#pragma once

// The process's one settings object and the cached copy of its records, from which the rest of the
// provider reads its parameters. Results are the provider's error codes: 0 success, 1 not loaded,
// 4 settings unreadable, 6 no memory, 11 settings write, 65534 Ulva requested but not available.
// No locks: everything runs on the thread that calls the provider.

#include "provider/core/settings/RegistryFunctions.h"

#include "nostrel/CASettings.h"

#include <cstdint>

namespace nostrel {

class CASettings;

struct SettingsCacheRecords
{
    FileStoreSettings fileStore;
    ProxySettings proxy;
    TSPSettings tsp;
    OCSPSettings ocsp;
    LDAPSettings ldap;
    ModeSettings mode;
    CMPSettings cmp;
};

inline constexpr int32_t kSettingsOk = 0;
inline constexpr int32_t kSettingsNotLoaded = 1;
inline constexpr int32_t kSettingsUnreadable = 4;
inline constexpr int32_t kSettingsNoMemory = 6;
inline constexpr int32_t kSettingsWriteFailed = 11;
inline constexpr int32_t kSettingsUnsupported = 65534;

// Counted start: the first call chooses where the settings live, creates the object and fills the cache;
// later calls add a count and return the cache's state. hive 0: HKEY_LOCAL_MACHINE; path NULL or empty:
// the default path; workDir may be NULL.
int32_t LoadSettings(RegHKEY hive, const char* path, int32_t useUlva, const char* workDir);
// Rereads the cache (force 0: only when it is not valid).
int32_t ReloadSettingsCache(int32_t force);
// Counted stop: the last one deletes the object. Always 0.
int32_t FreeSettings();
// Copies the whole settings key to targetRoot under prefix + the settings path (0, 1 or 11).
int32_t CopySettingsTree(RegHKEY targetRoot, const char* prefix);

// The cached records while the cache is valid, else nullptr.
const SettingsCacheRecords* settingsCache();
// The settings object while loaded, else nullptr (the C object handed to the dialog library is
// settingsObject()->object()).
CASettings* settingsObject();

} // namespace nostrel
