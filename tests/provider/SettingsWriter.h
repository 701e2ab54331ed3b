#pragma once

// The provider's settings for a test: a registry folder of the test's own (QAX_REGISTRY_DIR, removed again at
// the end), and complete settings written into a hive.

#include <filesystem>
#include <string>

namespace qaxtest {

class ScopedRegistry
{
public:
    ScopedRegistry();
    ~ScopedRegistry();
    ScopedRegistry(const ScopedRegistry&) = delete;
    ScopedRegistry& operator=(const ScopedRegistry&) = delete;

private:
    std::filesystem::path dir_;
};

// Every settings group under the default path of HKEY_LOCAL_MACHINE, with storePath as the store folder.
bool writeMachineSettings(const std::string& storePath);

// Whether HKEY_USERS\.DEFAULT holds the settings group `group` under the default path.
bool defaultUserHasGroup(const std::string& group);

} // namespace qaxtest
