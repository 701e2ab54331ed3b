/*
 * Gives a test its own registry folder through QAX_REGISTRY_DIR for the lifetime of a
 * ScopedRegistry, writes a full set of machine settings, and checks for a group under the default
 * user.
 */
#include "SettingsWriter.h"

#include "provider/core/settings/CASettings.h"

#include "platform/Registry.h"

#include <cstdlib>
#include <cstring>

namespace qaxtest {

ScopedRegistry::ScopedRegistry()
{
    char pattern[] = "/tmp/qax-registry-XXXXXX";
    // If mkdtemp fails, the variable is left as it was and dir_ stays empty.
    if (mkdtemp(pattern) != nullptr) {
        dir_ = pattern;
        ::setenv("QAX_REGISTRY_DIR", pattern, 1);
    }
}

// Clears QAX_REGISTRY_DIR whether or not the constructor set it, then deletes the folder and
// ignores any error.
ScopedRegistry::~ScopedRegistry()
{
    ::unsetenv("QAX_REGISTRY_DIR");
    std::error_code ignored;
    if (!dir_.empty()) {
        std::filesystem::remove_all(dir_, ignored);
    }
}

bool writeMachineSettings(const std::string& storePath)
{
    nostrel::CASettings s(platform::HKEY_LOCAL_MACHINE, nullptr, 0, nullptr);
    FileStoreSettings f{};
    // f is zeroed and at most size-1 bytes are copied, so a longer path is cut short but stays
    // terminated.
    std::strncpy(f.Path, storePath.c_str(), sizeof f.Path - 1);
    f.ExpireTime = 3600;
    ProxySettings p{};
    TSPSettings t{};
    OCSPSettings o{};
    LDAPSettings l{};
    CMPSettings c{};
    const int32_t offline = 0;
    // Bitwise & runs all seven setters even after one fails. The result is true only when the AND
    // of all seven results is exactly 1; one setter returning 0 makes it 0.
    return (s.SetFileStore(&f) & s.SetProxy(&p) & s.SetTSP(&t) & s.SetOCSP(&o) & s.SetLDAP(&l) & s.SetCMP(&c)
            & s.SetMode(&offline))
           == 1;
}

bool defaultUserHasGroup(const std::string& group)
{
    // No separator is added between CAS_DEFAULT_PATH and group.
    return platform::RegistryKey::exists(platform::HKEY_USERS, std::string(".DEFAULT\\") + CAS_DEFAULT_PATH + group);
}

} // namespace qaxtest
