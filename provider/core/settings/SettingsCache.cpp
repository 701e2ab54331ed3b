// Where the settings live, the process's settings object and its cache.
#include "provider/core/settings/SettingsCache.h"

#include "provider/core/settings/CASettings.h"

#include "platform/Registry.h"

#include <cstring>
#include <new>
#include <string>

namespace nostrel {
namespace {

// Keeps one process-wide settings object and a cached copy of its record groups. A load count
// means only the first LoadSettings builds the object and only the last FreeSettings deletes it.
// The first load picks a registry root from three candidates, creates the object there and fills
// the cache through ReloadSettingsCache. If that root has no complete settings, it reads them from
// another candidate and writes them into the chosen root. settingsCache and settingsObject return
// null until a load has happened, and settingsCache also returns null unless valid is set.
constexpr uint32_t kProbeMask = 0x2001F | 0x200; // KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, 32-bit view

// A registry root paired with the Ulva flag that the settings object is made with for it.
struct Candidate
{
    RegHKEY root;
    int32_t ulva;
};

struct State
{
    // LoadSettings calls not yet matched by FreeSettings; 0 means nothing is loaded, and the next
    // LoadSettings runs firstLoad.
    int loads = 0;
    CASettings* object = nullptr;
    // Cleared at the start of each readCache and set only after every required group has been
    // read, so a failure partway leaves it false.
    bool valid = false;
    SettingsCacheRecords records{};
};

State gState;

// Steps 3 to 6 of a reload: the groups into the cache.
int32_t readCache()
{
    // Every caller checks loads and object before calling, so object is not null here.
    CASettings& s = *gState.object;
    gState.valid = false;
    SettingsCacheRecords& r = gState.records;
    // If any one of these five groups fails, the whole cache is unreadable; groups already copied
    // into records stay there, but valid remains false.
    if (s.GetFileStore(&r.fileStore) == 0 || s.GetProxy(&r.proxy) == 0 || s.GetTSP(&r.tsp) == 0
        || s.GetOCSP(&r.ocsp) == 0 || s.GetLDAP(&r.ldap) == 0) {
        return kSettingsUnreadable;
    }
    int32_t offline = 0;
    s.GetMode(&offline); // a failed read leaves 0
    r.mode.Offline = offline;
    // A CMP group that cannot be read is not an error: it is cleared to Use 0 with an empty
    // address, port and common name, and the cache still becomes valid.
    if (s.GetCMP(&r.cmp) == 0) {
        r.cmp.Use = 0;
        std::memset(r.cmp.Address, 0, sizeof r.cmp.Address);
        std::memset(r.cmp.Port, 0, sizeof r.cmp.Port);
        std::memset(r.cmp.CommonName, 0, sizeof r.cmp.CommonName);
    }
    gState.valid = true;
    return kSettingsOk;
}

// A root that can hold the settings in the platform registry: the settings key opens (or is created)
// with write access.
bool writableInRegistry(RegHKEY root, const char* path)
{
    const RegistryFunctions& reg = windowsRegistry();
    RegHKEY key = nullptr;
    // The key is probed by opening it, and creation is tried only when opening fails; the root is
    // rejected only when both fail, and the key is closed at once.
    if (reg.OpenKeyEx(root, path, 0, kProbeMask, &key) != 0
        && reg.CreateKeyEx(root, path, 0, nullptr, 0, kProbeMask, nullptr, &key, nullptr) != 0) {
        return false;
    }
    reg.CloseKey(key);
    return true;
}

int32_t firstLoad(RegHKEY hive, const char* path, int32_t useUlva, const char* workDir)
{
    const RegistryFunctions& win = windowsRegistry();
    // A null hive means the local machine.
    if (hive == nullptr) {
        hive = win.localMachine;
    }
    const std::string settingsPath = path == nullptr || *path == '\0' ? CAS_DEFAULT_PATH : path;

    // Ulva is loaded only to learn whether it is available and is released straight away.
    const bool ulvaAvailable = LoadUlva() == 1;
    if (ulvaAvailable) {
        ReleaseUlva();
    }
    // Asking for Ulva forces the users root, and the call fails with 65534 when Ulva cannot be
    // loaded.
    if (useUlva != 0) {
        if (!ulvaAvailable) {
            return kSettingsUnsupported;
        }
        hive = win.users;
    }

    // Candidates in order of preference: the requested root with the caller's Ulva flag, then the
    // others. For example, hive currentUser gives currentUser, localMachine, then users with Ulva
    // 1.
    Candidate candidates[3];
    if (hive == win.localMachine) {
        candidates[0] = {win.localMachine, useUlva};
        candidates[1] = {win.currentUser, 0};
        candidates[2] = {win.users, 1};
    } else if (hive == win.currentUser) {
        candidates[0] = {win.currentUser, useUlva};
        candidates[1] = {win.localMachine, 0};
        candidates[2] = {win.users, 1};
    } else {
        candidates[0] = {hive, useUlva};
        candidates[1] = {win.localMachine, 0};
        candidates[2] = {win.currentUser, 0};
    }

    // If no candidate qualifies, the requested root and flag are used as they are.
    Candidate chosen{hive, useUlva};
    for (const Candidate& c : candidates) {
        // A Ulva candidate qualifies without a probe when Ulva is available; any other candidate
        // must be writable.
        if ((ulvaAvailable && c.ulva != 0) || writableInRegistry(c.root, settingsPath.c_str())) {
            chosen = c;
            break;
        }
    }

    auto* object = new (std::nothrow) CASettings(chosen.root, settingsPath.c_str(), chosen.ulva, workDir);
    if (object == nullptr) {
        return kSettingsNoMemory;
    }
    gState.object = object;
    // loads must already be 1, because ReloadSettingsCache returns kSettingsNotLoaded while it is
    // 0.
    gState.loads = 1;
    if (ReloadSettingsCache(1) == kSettingsOk) {
        return kSettingsOk;
    }

    // The chosen place has no complete settings: look for them elsewhere and copy them over.
    int32_t result = kSettingsUnreadable;
    // Each candidate is tried in turn, skipping Ulva ones when Ulva is unavailable, until one
    // yields a complete cache.
    for (const Candidate& c : candidates) {
        if (c.ulva != 0 && !ulvaAvailable) {
            continue;
        }
        object->UseUlva(c.ulva);
        object->SetRoot(c.root, settingsPath.c_str());
        result = ReloadSettingsCache(1);
        if (result == kSettingsOk) {
            break;
        }
    }
    // The object is pointed back at the chosen root whatever the outcome. On failure, loads stays
    // 1 and the object remains, so a later LoadSettings only counts and retries readCache.
    object->UseUlva(chosen.ulva);
    object->SetRoot(chosen.root, settingsPath.c_str());
    if (result != kSettingsOk) {
        return result;
    }
    // The records just read from another place are written into the chosen root, so the next first
    // load finds them there.
    SettingsCacheRecords& r = gState.records;
    object->SetFileStore(&r.fileStore);
    object->SetProxy(&r.proxy);
    object->SetTSP(&r.tsp);
    object->SetOCSP(&r.ocsp);
    const int32_t offline = r.mode.Offline;
    object->SetMode(&offline);
    object->SetCMP(&r.cmp);
    object->SetLDAP(&r.ldap);
    return kSettingsOk;
}

} // namespace

// Calls after the first only raise the count, and reread the cache only when it is not valid;
// exceptions, such as a failed std::string allocation, become 6.
int32_t LoadSettings(RegHKEY hive, const char* path, int32_t useUlva, const char* workDir)
{
    try {
        if (gState.loads == 0) {
            return firstLoad(hive, path, useUlva, workDir);
        }
        ++gState.loads;
        if (gState.object == nullptr) {
            return kSettingsNotLoaded;
        }
        return gState.valid ? kSettingsOk : readCache();
    } catch (...) {
        return kSettingsNoMemory;
    }
}

// With force 0, a valid cache returns at once; otherwise the cache is reread, and an exception
// clears valid and reports 4.
int32_t ReloadSettingsCache(int32_t force)
{
    if (gState.loads == 0 || gState.object == nullptr) {
        return kSettingsNotLoaded;
    }
    if (gState.valid && force == 0) {
        return kSettingsOk;
    }
    try {
        return readCache();
    } catch (...) {
        gState.valid = false;
        return kSettingsUnreadable;
    }
}

// A call with nothing loaded is ignored; the object is deleted only when the count drops to zero.
int32_t FreeSettings()
{
    if (gState.loads == 0) {
        return kSettingsOk;
    }
    if (--gState.loads == 0) {
        delete gState.object;
        gState.object = nullptr;
        gState.valid = false;
    }
    return kSettingsOk;
}

int32_t CopySettingsTree(RegHKEY targetRoot, const char* prefix)
{
    if (gState.loads == 0 || gState.object == nullptr) {
        return kSettingsNotLoaded;
    }
    try {
        RegHKEY root = nullptr;
        char path[CAS_PATH_SIZE] = {};
        gState.object->GetRoot(&root, path);
        // The target path is prefix followed by the object's current settings path; for example,
        // prefix "B\" with path "S" gives "B\S". A target of 1044 characters or more is refused
        // before copying.
        const std::string target = std::string(prefix == nullptr ? "" : prefix) + path;
        if (target.size() >= 1044) {
            return kSettingsWriteFailed;
        }
        return copyRegistryTree(root, path, targetRoot, target.c_str()) ? kSettingsOk : kSettingsWriteFailed;
    } catch (...) {
        return kSettingsWriteFailed;
    }
}

const SettingsCacheRecords* settingsCache()
{
    return gState.loads > 0 && gState.valid ? &gState.records : nullptr;
}

CASettings* settingsObject()
{
    return gState.loads > 0 ? gState.object : nullptr;
}

} // namespace nostrel
