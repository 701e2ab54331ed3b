// The settings object: construction, roots, the table and the recursive key copy.
#include "provider/core/settings/CASettings.h"

#include "provider/core/settings/SettingsCache.h"

#include "platform/Registry.h"
#include "qax/Boundary.h"

#include <cstring>
#include <string>
#include <vector>

namespace nostrel {
namespace {

constexpr uint32_t kMagic = 0x43415331; // "CAS1"
constexpr uint32_t kAllAccess = 0xF003F | 0x200;
constexpr std::size_t kMaxName = 260;

// Copies at most room - 1 characters of in and zero-fills the rest of out, so out always ends in a
// NUL and a null in gives an all-zero buffer. With room 5 and "abcdefg", n is 4 and out holds
// "abcd" and one NUL. room must be at least 1, as room - 1 would wrap otherwise.
void copyText(char* out, std::size_t room, const char* in)
{
    const std::size_t n = in == nullptr ? 0 : strnlen(in, room - 1);
    if (n > 0) {
        std::memcpy(out, in, n);
    }
    std::memset(out + n, 0, room - n);
}

// One copy step of root\name to targetRoot\targetName; false closes both keys.
bool copyKey(RegHKEY root, const std::string& name, RegHKEY targetRoot, const std::string& targetName)
{
    const RegistryFunctions& reg = windowsRegistry();
    // Opens the source key, then creates or opens the target key; when the target fails the source
    // is closed again, so a false return leaves neither key open.
    auto openBoth = [&](RegHKEY& source, RegHKEY& target) {
        if (reg.OpenKeyEx(root, name.c_str(), 0, kAllAccess, &source) != 0) {
            return false;
        }
        if (reg.CreateKeyEx(targetRoot, targetName.c_str(), 0, nullptr, 0, kAllAccess, nullptr, &target, nullptr)
            != 0) {
            reg.CloseKey(source);
            return false;
        }
        return true;
    };
    RegHKEY source = nullptr;
    RegHKEY target = nullptr;
    if (!openBoth(source, target)) {
        return false;
    }
    char child[kMaxName] = {};
    // Subkeys are copied first, each by a recursive call on the names joined with a backslash;
    // EnumKey's first nonzero result ends the walk, whatever its cause.
    for (uint32_t i = 0; reg.EnumKey(source, i, child, sizeof child) == 0; ++i) {
        if (!copyKey(root, name + "\\" + child, targetRoot, targetName + "\\" + child)) {
            reg.CloseKey(source);
            reg.CloseKey(target);
            return false;
        }
    }
    // Both keys are closed after the subkey pass and opened again for the value pass; if the
    // reopen fails, the subkeys already copied stay in the target.
    reg.CloseKey(source);
    reg.CloseKey(target);
    if (!openBoth(source, target)) {
        return false;
    }
    bool ok = true;
    for (uint32_t i = 0;; ++i) {
        char valueName[kMaxName] = {};
        // The name room is reset on every pass because EnumValue writes the name's length back
        // through it.
        uint32_t nameRoom = sizeof valueName;
        uint32_t size = 0;
        // With a null data pointer the call only reports the value's size, which sizes the buffer
        // below; any nonzero result is taken as the end of the values.
        if (reg.EnumValue(source, i, valueName, &nameRoom, nullptr, nullptr, nullptr, &size) != 0) {
            break;
        }
        std::vector<uint8_t> data(size);
        uint32_t type = 0;
        // Each value is read with its type and written under the same name and type; the first
        // failure stops the pass and makes the copy false.
        if (reg.QueryValueEx(source, valueName, nullptr, &type, data.data(), &size) != 0
            || reg.SetValueEx(target, valueName, 0, type, data.data(), size) != 0) {
            ok = false;
            break;
        }
    }
    reg.CloseKey(source);
    reg.CloseKey(target);
    return ok;
}

// Turns a C object pointer into its settings object and throws std::invalid_argument for any
// pointer from() rejects, so every slot below refuses foreign or destroyed objects inside its
// guard.
CASettings* self(CASettingsObject* object)
{
    CASettings* s = CASettings::from(object);
    if (s == nullptr) {
        throw std::invalid_argument("not a settings object");
    }
    return s;
}

// Runs a slot body under qax::slotGuard with 0 as its first argument; the wrapper itself is
// noexcept.
template <typename F> int32_t guard(F&& body) noexcept
{
    return qax::slotGuard<int32_t>(0, std::forward<F>(body));
}

// Positional aggregate initialization: each lambda fills the field of CASettingsOperations at its
// place, so the order here must follow that struct's fields (the key media setter comes before its
// getter).
const CASettingsOperations kOperations = {
    [](CASettingsObject* o, CasHKEY hive, const char* path) {
        qax::slotGuardVoid([&] { self(o)->SetRoot(hive, path); });
    },
    [](CASettingsObject* o, CasHKEY* hive, char* path) { qax::slotGuardVoid([&] { self(o)->GetRoot(hive, path); }); },
    [](CASettingsObject* o, FileStoreSettings* r) { return guard([&] { return self(o)->GetFileStore(r); }); },
    [](CASettingsObject* o, const FileStoreSettings* r) { return guard([&] { return self(o)->SetFileStore(r); }); },
    [](CASettingsObject* o, ProxySettings* r) { return guard([&] { return self(o)->GetProxy(r); }); },
    [](CASettingsObject* o, const ProxySettings* r) { return guard([&] { return self(o)->SetProxy(r); }); },
    [](CASettingsObject* o, TSPSettings* r) { return guard([&] { return self(o)->GetTSP(r); }); },
    [](CASettingsObject* o, const TSPSettings* r) { return guard([&] { return self(o)->SetTSP(r); }); },
    [](CASettingsObject* o, OCSPSettings* r) { return guard([&] { return self(o)->GetOCSP(r); }); },
    [](CASettingsObject* o, const OCSPSettings* r) { return guard([&] { return self(o)->SetOCSP(r); }); },
    [](CASettingsObject* o, LDAPSettings* r) { return guard([&] { return self(o)->GetLDAP(r); }); },
    [](CASettingsObject* o, const LDAPSettings* r) { return guard([&] { return self(o)->SetLDAP(r); }); },
    [](CASettingsObject* o, int32_t* v) { return guard([&] { return self(o)->GetMode(v); }); },
    [](CASettingsObject* o, const int32_t* v) { return guard([&] { return self(o)->SetMode(v); }); },
    [](CASettingsObject* o, const KeyMediaSelection* r) { return guard([&] { return self(o)->SetKeyMedia(r); }); },
    [](CASettingsObject* o, KeyMediaSelection* r) { return guard([&] { return self(o)->GetKeyMedia(r); }); },
    [](CASettingsObject* o, CasHKEY root, const char* prefix) {
        return guard([&] { return self(o)->CopyTree(root, prefix); });
    },
    [](CASettingsObject* o, CMPSettings* r) { return guard([&] { return self(o)->GetCMP(r); }); },
    [](CASettingsObject* o, const CMPSettings* r) { return guard([&] { return self(o)->SetCMP(r); }); },
    [](CASettingsObject* o) { return guard([&] { return self(o)->IsStandardOnlineMode(); }); },
    [](CASettingsObject* o, int32_t use) { qax::slotGuardVoid([&] { self(o)->UseUlva(use); }); },
    [](CASettingsObject* o, const char* dir) { qax::slotGuardVoid([&] { self(o)->SetWorkingDirectory(dir); }); },
};

} // namespace

// registry_ is chosen before SetRoot runs because SetRoot maps the hive according to usesUlva().
CASettings::CASettings(RegHKEY hive, const char* path, int useUlva, const char* workDir)
    : object_{&kOperations}
    , magic_(kMagic)
{
    copyText(workDir_, sizeof workDir_, workDir);
    holdsUlva_ = LoadUlva() == 1;
    registry_ = holdsUlva_ && useUlva != 0 ? &ulvaRegistry() : &windowsRegistry();
    SetRoot(hive, path);
}

CASettings::~CASettings()
{
    // from() checks magic_, so clearing it makes from() refuse this object's address from here on.
    magic_ = 0;
    if (holdsUlva_) {
        ReleaseUlva();
    }
}

CASettings* CASettings::from(CASettingsObject* object)
{
    // The table pointer must be kOperations before any pointer arithmetic is done, and the magic
    // must still be set afterwards.
    if (object == nullptr || object->ops != &kOperations) {
        return nullptr;
    }
    // object_ is the first member, so the object's address is the settings object's.
    auto* s = reinterpret_cast<CASettings*>(reinterpret_cast<char*>(object) - offsetof(CASettings, object_));
    return s->magic_ == kMagic ? s : nullptr;
}

// A null hive means the platform's local machine root. Under Ulva, a current-user or users root of
// either table becomes Ulva's own, and any other hive falls to Ulva's local machine. A null or
// empty path becomes CAS_DEFAULT_PATH, and a longer one is cut to fit path_.
void CASettings::SetRoot(RegHKEY hive, const char* path)
{
    const RegistryFunctions& win = windowsRegistry();
    if (hive == nullptr) {
        hive = win.localMachine;
    }
    if (usesUlva()) {
        const RegistryFunctions& u = ulvaRegistry();
        if (hive == win.currentUser || hive == u.currentUser) {
            hive = u.currentUser;
        } else if (hive == win.users || hive == u.users) {
            hive = u.users;
        } else {
            hive = u.localMachine;
        }
    }
    root_ = hive;
    copyText(path_, sizeof path_, path == nullptr || *path == '\0' ? CAS_DEFAULT_PATH : path);
}

// Reports the root in platform terms: under Ulva, its current-user and users roots map back to the
// platform's, and any other root to the platform's local machine. path receives all of path_, so
// it needs room for CAS_PATH_SIZE bytes.
void CASettings::GetRoot(RegHKEY* hive, char* path) const
{
    if (hive != nullptr) {
        RegHKEY h = root_;
        if (usesUlva()) {
            const RegistryFunctions& u = ulvaRegistry();
            const RegistryFunctions& win = windowsRegistry();
            h = root_ == u.currentUser ? win.currentUser : root_ == u.users ? win.users : win.localMachine;
        }
        *hive = h;
    }
    if (path != nullptr) {
        std::memcpy(path, path_, sizeof path_);
    }
}

// Refused (0) while Ulva is in use. The target name is prefix followed by path_: with prefix
// "Backup\\" and path_ "Soft\\X" it is "Backup\\Soft\\X", and 260 characters or more is refused.
// The copy reads from root_ and goes through the platform registry.
int32_t CASettings::CopyTree(RegHKEY targetRoot, const char* prefix)
{
    if (usesUlva()) {
        return 0;
    }
    const std::string target = std::string(prefix == nullptr ? "" : prefix) + path_;
    if (target.size() >= 260) {
        return 0;
    }
    return copyRegistryTree(root_, path_, targetRoot, target.c_str()) ? 1 : 0;
}

// Reads the shared settings cache, not the registry: 1 only when the cache exists, Offline is 0,
// OCSP's Use and BeforeFStore are set and the file store's ExpireTime is exactly 86400.
int32_t CASettings::IsStandardOnlineMode() const
{
    const SettingsCacheRecords* cache = settingsCache();
    if (cache == nullptr) {
        return 0;
    }
    return cache->mode.Offline == 0 && cache->ocsp.Use != 0 && cache->ocsp.BeforeFStore != 0
                   && cache->fileStore.ExpireTime == 86400
               ? 1
               : 0;
}

void CASettings::UseUlva(int32_t use)
{
    // The root goes over to the same root of the other registry.
    RegHKEY hive = nullptr;
    // GetRoot gives the hive in platform terms, which SetRoot then maps into whichever table
    // registry_ names by then.
    GetRoot(&hive, nullptr);
    // path_ is copied out first because SetRoot rewrites path_ in place and must not read from the
    // buffer it clears.
    const std::string path = path_;
    // Ulva is chosen only when it is asked for, this object holds a reference and the library is
    // still loaded; otherwise the platform registry is used.
    registry_ = use != 0 && holdsUlva_ && ulvaLoaded() ? &ulvaRegistry() : &windowsRegistry();
    SetRoot(hive, path.c_str());
}

void CASettings::SetWorkingDirectory(const char* dir)
{
    copyText(workDir_, sizeof workDir_, dir);
}

// Any exception from the copy, such as a failed string or vector allocation, becomes false.
bool copyRegistryTree(RegHKEY root, const char* name, RegHKEY targetRoot, const char* targetName)
{
    try {
        return copyKey(root, name, targetRoot, targetName);
    } catch (...) {
        return false;
    }
}

} // namespace nostrel
