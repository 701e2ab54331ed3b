/*
 * Exercises the process-wide settings object and its cache: where LoadSettings roots the settings
 * (machine hive, user hive, or HKEY_USERS when Ulva is requested), how groups are copied between
 * hives, how the cache fills once the groups appear, and the count that LoadSettings and
 * FreeSettings keep. Each test first writes groups through its own CASettings object, then calls
 * LoadSettings and inspects settingsObject() and settingsCache(). The fixture's TearDown frees
 * until no object remains and clears the provider folder, so no test leaves a loaded object behind
 * for the next.
 */
#include "provider/core/settings/SettingsCache.h"

#include "SettingsTestSupport.h"
#include "provider/core/settings/CASettings.h"

#include <cstring>

namespace {

using namespace settings_test;
using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;

class SettingsCacheTest : public RegistryFolderTest
{
protected:
    void TearDown() override
    {
        // Loads are counted, so each load needs one FreeSettings. Looping until the object is null
        // releases every reference a test left, including one left by a failed assertion.
        while (nostrel::settingsObject() != nullptr) {
            nostrel::FreeSettings();
        }
        // Clearing the folder undoes setProviderFolder from UlvaRequestedWithoutTheLibrary before
        // the base class deletes the temporary directory.
        nostrel::setProviderFolder({});
        RegistryFolderTest::TearDown();
    }

    // The five required groups, complete, plus Mode, CMP and KeyMedia, under root.
    static void writeComplete(platform::HKEY root, bool withOptional = true)
    {
        // A direct CASettings on root with 0 as the third argument and no folder, the same form
        // used for plain registry writes throughout these tests.
        nostrel::CASettings s(root, nullptr, 0, nullptr);
        FileStoreSettings f{};
        std::strcpy(f.Path, "/certs");
        f.ExpireTime = 86400;
        ProxySettings p{};
        TSPSettings t{};
        OCSPSettings o{1, 1, "ocsp.example", "80"};
        LDAPSettings l{};
        // The setters are joined with bitwise & rather than &&, so every setter runs even after
        // one fails. The total is 1 only if each of them returned 1.
        ASSERT_EQ(s.SetFileStore(&f) & s.SetProxy(&p) & s.SetTSP(&t) & s.SetOCSP(&o) & s.SetLDAP(&l), 1);
        if (withOptional) {
            CMPSettings c{1, "cmp.example", "81", "CMP"};
            const int32_t offline = 0;
            KeyMediaSelection k{4, 1, {}};
            ASSERT_EQ(s.SetCMP(&c) & s.SetMode(&offline) & s.SetKeyMedia(&k), 1);
        }
    }
};

TEST_F(SettingsCacheTest, ReadOnlyMachineHiveMovesTheSettingsToTheUser)
{
    // The machine hive is made read-only before anything is written. The groups exist only under
    // the current user, so the test expects LoadSettings to settle on HKEY_CURRENT_USER.
    platform::setRegistryHiveReadOnly(HKEY_LOCAL_MACHINE, true);
    writeComplete(HKEY_CURRENT_USER);
    ASSERT_EQ(nostrel::LoadSettings(nullptr, nullptr, 0, nullptr), 0);
    void* hive = nullptr;
    nostrel::settingsObject()->GetRoot(&hive, nullptr);
    EXPECT_EQ(hive, HKEY_CURRENT_USER);
    ASSERT_NE(nostrel::settingsCache(), nullptr);
    EXPECT_STREQ(nostrel::settingsCache()->fileStore.Path, "/certs");
    // writeComplete stored Offline = 0 in Mode, and the test expects IsStandardOnlineMode to
    // report 1 for that.
    EXPECT_EQ(nostrel::settingsObject()->IsStandardOnlineMode(), 1);
}

TEST_F(SettingsCacheTest, SettingsFoundElsewhereAreCopiedWithoutTheKeyMedium)
{
    writeComplete(HKEY_CURRENT_USER);
    // The groups exist only under the current user. The test expects them to be copied into the
    // machine hive and the object to be rooted there.
    ASSERT_EQ(nostrel::LoadSettings(nullptr, "", 0, nullptr), 0);
    EXPECT_STREQ(nostrel::settingsCache()->ocsp.Address, "ocsp.example");
    EXPECT_STREQ(nostrel::settingsCache()->cmp.CommonName, "CMP");
    // Each group except KeyMedia must now exist under the machine hive. The group name is streamed
    // into the failure message, so a miss names the group.
    for (const char* g : {"FileStore", "Proxy", "TSP", "OCSP", "Mode", "CMP", "LDAP"}) {
        EXPECT_TRUE(platform::RegistryKey::exists(HKEY_LOCAL_MACHINE, group(g))) << g;
    }
    EXPECT_FALSE(platform::RegistryKey::exists(HKEY_LOCAL_MACHINE, group("KeyMedia")));
    void* hive = nullptr;
    nostrel::settingsObject()->GetRoot(&hive, nullptr);
    EXPECT_EQ(hive, HKEY_LOCAL_MACHINE);
}

TEST_F(SettingsCacheTest, NoSettingsAnywhereUntilTheGroupsExist)
{
    // With no group anywhere, the load returns 4 but still creates the object. Only the cache
    // stays null, and a reload keeps returning 4 until the groups are written.
    EXPECT_EQ(nostrel::LoadSettings(nullptr, nullptr, 0, nullptr), 4);
    EXPECT_NE(nostrel::settingsObject(), nullptr);
    EXPECT_EQ(nostrel::settingsCache(), nullptr);
    EXPECT_EQ(nostrel::ReloadSettingsCache(0), 4);
    writeComplete(HKEY_LOCAL_MACHINE, false); // Mode and CMP missing do not fail a load
    EXPECT_EQ(nostrel::ReloadSettingsCache(0), 0);
    // The missing Mode and CMP groups read back as zero. Unary plus makes gtest print the fields
    // as integers even if they are character-sized.
    EXPECT_EQ(+nostrel::settingsCache()->mode.Offline, 0);
    EXPECT_EQ(+nostrel::settingsCache()->cmp.Use, 0);
    // The loaded groups are copied under HKEY_CURRENT_USER with the prefix placed before the
    // settings path, as the next line checks for OCSP.
    EXPECT_EQ(nostrel::CopySettingsTree(HKEY_CURRENT_USER, "Saved\\"), 0);
    EXPECT_TRUE(platform::RegistryKey::exists(HKEY_CURRENT_USER, std::string("Saved\\") + group("OCSP")));
}

TEST_F(SettingsCacheTest, LoadsAndReleasesAreCounted)
{
    // With no object loaded, FreeSettings returns 0, while both the tree copy and the cache reload
    // fail with 1.
    EXPECT_EQ(nostrel::FreeSettings(), 0);
    EXPECT_EQ(nostrel::CopySettingsTree(HKEY_CURRENT_USER, nullptr), 1);
    EXPECT_EQ(nostrel::ReloadSettingsCache(1), 1);
    writeComplete(HKEY_LOCAL_MACHINE);
    ASSERT_EQ(nostrel::LoadSettings(nullptr, nullptr, 0, nullptr), 0);
    nostrel::CASettings* first = nostrel::settingsObject();
    // A second load with different arguments returns 0 and hands back the same object. Two loads
    // then need two frees before the object and the cache are gone.
    EXPECT_EQ(nostrel::LoadSettings(HKEY_CURRENT_USER, "ignored", 1, nullptr), 0);
    EXPECT_EQ(nostrel::settingsObject(), first);
    nostrel::FreeSettings();
    EXPECT_EQ(nostrel::settingsObject(), first);
    nostrel::FreeSettings();
    EXPECT_EQ(nostrel::settingsObject(), nullptr);
    EXPECT_EQ(nostrel::settingsCache(), nullptr);
}

TEST_F(SettingsCacheTest, UlvaRequestedWithoutTheLibrary)
{
    nostrel::setProviderFolder(dir_); // no libUlva.so there
    // Requesting Ulva (third argument 1) with no library in the provider folder fails with 65534
    // and creates no object, so there is nothing to free.
    EXPECT_EQ(nostrel::LoadSettings(nullptr, nullptr, 1, nullptr), 65534);
    EXPECT_EQ(nostrel::settingsObject(), nullptr);
    EXPECT_EQ(nostrel::FreeSettings(), 0);
}

TEST_F(SettingsCacheTest, UlvaRequestedWorksUnderItsUsersRoot)
{
    const std::filesystem::path work = dir_ / "work";
    std::filesystem::create_directories(work);
    // The work folder is empty, so the load finds no groups and returns 4. The object still
    // exists, uses Ulva and is rooted at HKEY_USERS.
    EXPECT_EQ(nostrel::LoadSettings(nullptr, nullptr, 1, work.c_str()), 4);
    ASSERT_NE(nostrel::settingsObject(), nullptr);
    EXPECT_TRUE(nostrel::settingsObject()->usesUlva());
    void* hive = nullptr;
    nostrel::settingsObject()->GetRoot(&hive, nullptr);
    EXPECT_EQ(hive, platform::HKEY_USERS);
}

} // namespace
