/*
 * RegistryFolderTest gives each test a fresh mkdtemp folder and points QAX_REGISTRY_DIR at its
 * registry subfolder while the test runs. TearDown makes every hive writable again, unsets the
 * variable and deletes the folder. The static helpers build key paths under kSettingsPath and
 * write or read DWORD and string values through platform::RegistryKey. The readers return nullopt
 * when the group key cannot be opened.
 */
#pragma once

// A private registry folder per test, and direct access to the values the settings object reads.

#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace settings_test {

inline constexpr const char* kSettingsPath = "SOFTWARE\\Velmora\\Holvard-1.3\\End User\\";

class RegistryFolderTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so the template must be a writable array
        // rather than a string literal.
        char tmpl[] = "/tmp/qax-settings-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ::setenv("QAX_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
    }

    void TearDown() override
    {
        // Hives are made writable again before the folder is removed, so a read-only hive set by
        // one test does not carry into the next test.
        for (auto root : {platform::HKEY_LOCAL_MACHINE, platform::HKEY_CURRENT_USER, platform::HKEY_USERS}) {
            platform::setRegistryHiveReadOnly(root, false);
        }
        ::unsetenv("QAX_REGISTRY_DIR");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Appends a group name to the settings path. For example, "OCSP" yields kSettingsPath followed
    // by OCSP.
    static std::string group(const std::string& name) { return std::string(kSettingsPath) + name; }

    static void putDword(platform::HKEY root, const std::string& g, const std::string& name, uint32_t v)
    {
        platform::RegistryKey key;
        // create opens the group key or makes it, so the helpers can write into a group that does
        // not exist yet.
        ASSERT_TRUE(key.create(root, group(g)));
        key.writeDword(name, v);
    }

    static void putText(platform::HKEY root, const std::string& g, const std::string& name, const std::string& v)
    {
        platform::RegistryKey key;
        ASSERT_TRUE(key.create(root, group(g)));
        key.writeString(name, v);
    }

    static std::optional<std::string> text(platform::HKEY root, const std::string& g, const std::string& name)
    {
        platform::RegistryKey key;
        if (!key.open(root, group(g))) {
            return std::nullopt;
        }
        return key.readString(name);
    }

    static std::optional<uint32_t> dword(platform::HKEY root, const std::string& g, const std::string& name)
    {
        platform::RegistryKey key;
        if (!key.open(root, group(g))) {
            return std::nullopt;
        }
        return key.readDword(name);
    }

    std::filesystem::path dir_;
};

} // namespace settings_test
