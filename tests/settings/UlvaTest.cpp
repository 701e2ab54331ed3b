/*
 * Tests the Ulva file-backed registry. A CASettings object opened with a folder stores every
 * settings group in a .reg file there and reads the same values back. A .reg file replaced on disk
 * is what the next read through that object sees. The low-level ulva engine is exercised for keys,
 * typed values, enumeration and malformed root files. Along the way the tests check that the
 * current directory never changes and that the library reference goes away with the settings
 * object.
 */
#include "ext/Ulva.h"

#include "SettingsTestSupport.h"
#include "outside/ulva/UlvaRegistry.h"
#include "provider/core/settings/CASettings.h"
#include "provider/core/settings/RegistryFunctions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

namespace {

using namespace settings_test;
namespace fs = std::filesystem;

class UlvaSettingsTest : public RegistryFolderTest
{};

// Reads the working directory into a fixed 4096-byte buffer. If getcwd fails, it returns an empty
// path.
fs::path currentDirectory()
{
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) != nullptr ? fs::path(buffer) : fs::path();
}

TEST_F(UlvaSettingsTest, EveryGroupInTheGivenFolderWithoutChangingTheCurrentDirectory)
{
    const fs::path work = dir_ / "work";
    fs::create_directories(work);
    const fs::path cwd = currentDirectory();
    {
        // Scoped so that the object is destroyed before the file on disk and the library state are
        // examined below.
        nostrel::CASettings s(platform::HKEY_USERS, nullptr, 1, work.c_str());
        ASSERT_TRUE(s.usesUlva());
        FileStoreSettings f{};
        std::strcpy(f.Path, "/certs");
        f.CheckCRLs = 1;
        f.ExpireTime = 60;
        ProxySettings p{};
        p.Use = 1;
        std::strcpy(p.Address, "proxy");
        std::strcpy(p.Port, "3128");
        std::strcpy(p.User, "u");
        // A non-ASCII password checks that multi-byte text survives the round trip through the
        // file.
        std::strcpy(p.Password, "пароль");
        TSPSettings t{1, "tsp;tsp2", "80"};
        OCSPSettings o{1, 1, "ocsp", "81"};
        LDAPSettings l{};
        l.Use = 1;
        l.Anonimous = 1;
        std::strcpy(l.Address, "ldap");
        std::strcpy(l.Port, "389");
        CMPSettings c{1, "cmp", "82", "CN"};
        const int32_t offline = 1;
        KeyMediaSelection k{4, 2, {}};
        // All eight setters are joined with &, so each of them runs and the total is 1 only if
        // every one returned 1.
        EXPECT_EQ(s.SetFileStore(&f) & s.SetProxy(&p) & s.SetTSP(&t) & s.SetOCSP(&o) & s.SetLDAP(&l) & s.SetCMP(&c)
                      & s.SetMode(&offline) & s.SetKeyMedia(&k),
                  1);
        EXPECT_EQ(currentDirectory(), cwd);

        FileStoreSettings f2;
        ProxySettings p2;
        TSPSettings t2;
        OCSPSettings o2;
        LDAPSettings l2;
        CMPSettings c2;
        int32_t offline2 = 0;
        KeyMediaSelection k2;
        EXPECT_EQ(s.GetFileStore(&f2) & s.GetProxy(&p2) & s.GetTSP(&t2) & s.GetOCSP(&o2) & s.GetLDAP(&l2)
                      & s.GetCMP(&c2) & s.GetMode(&offline2) & s.GetKeyMedia(&k2),
                  1);
        // f was zero-initialized, so the whole struct read back, unused bytes included, must match
        // it byte for byte.
        EXPECT_EQ(std::memcmp(&f, &f2, sizeof f), 0);
        EXPECT_STREQ(p2.Password, "пароль");
        EXPECT_STREQ(t2.Address, "tsp;tsp2");
        EXPECT_STREQ(o2.Port, "81");
        EXPECT_EQ(std::memcmp(&l, &l2, sizeof l), 0);
        EXPECT_EQ(std::memcmp(&c, &c2, sizeof c), 0);
        EXPECT_EQ(offline2, 1);
        EXPECT_EQ(+k2.deviceIndex, 2);
        EXPECT_EQ(currentDirectory(), cwd);

        void* hive = nullptr;
        s.GetRoot(&hive, nullptr);
        EXPECT_EQ(hive, platform::HKEY_USERS);
    }
    // The values went to the folder given, in a file readable by the user only, and nowhere else.
    const fs::path file = work / "HKEY_USERS.reg";
    ASSERT_TRUE(fs::exists(file));

    struct stat st
    {};

    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Only the owner's read and write bits may be set, 0600, after masking off the file-type bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(dir_ / "registry" / "HKEY_USERS.reg"));
    EXPECT_FALSE(nostrel::ulvaLoaded()); // the object's reference went with it
}

TEST_F(UlvaSettingsTest, AFileReplacedOnDiskIsWhatTheNextReadSees)
{
    const fs::path work = dir_ / "work";
    fs::create_directories(work);
    nostrel::CASettings s(platform::HKEY_LOCAL_MACHINE, nullptr, 1, work.c_str());
    const int32_t online = 0;
    // Writing Mode creates HKEY_LOCAL_MACHINE.reg in the work folder before the engine is asked
    // for the file's name.
    ASSERT_EQ(s.SetMode(&online), 1);

    // The library is loaded directly here. Its folder is set only while GetRegFile runs, and it is
    // cleared again before the reference is released.
    ASSERT_EQ(nostrel::LoadUlva(), 1);
    char name[1024] = {};
    nostrel::setUlvaFolder(work.c_str());
    ASSERT_EQ(nostrel::ulvaRegistry().GetRegFile(nostrel::ulvaRegistry().localMachine, name, sizeof name), 0);
    EXPECT_EQ(fs::path(name), work / "HKEY_LOCAL_MACHINE.reg");
    char small[4];
    // A 4-byte buffer cannot hold the path, so GetRegFile returns 234 instead of 0.
    EXPECT_EQ(nostrel::ulvaRegistry().GetRegFile(nostrel::ulvaRegistry().localMachine, small, sizeof small), 234);
    nostrel::setUlvaFolder(nullptr);
    nostrel::ReleaseUlva();

    const fs::path replacement = work / "replacement.reg";
    {
        std::ofstream out(replacement, std::ios::binary);
        // The replacement is a .reg text with its header line, CRLF line endings, and Offline set
        // to 1 in the Mode group.
        out << "Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Holvard-1.3\\End User\\Mode]\r\n"
               "\"Offline\"=dword:00000001\r\n";
    }
    // Renaming over the file swaps it in a single step. The next GetMode on the same object must
    // see 1, not the 0 it wrote earlier.
    fs::rename(replacement, name);
    int32_t offline = 0;
    EXPECT_EQ(s.GetMode(&offline), 1);
    EXPECT_EQ(offline, 1);
}

TEST_F(UlvaSettingsTest, EngineKeysValuesAndEnumeration)
{
    ulva::setFolder(dir_ / "engine");
    ulva::HKEY key = nullptr;
    // Opening a key that does not exist fails with 2. createKey then succeeds and reports
    // disposition 1 the first time the key is made.
    EXPECT_EQ(ulva::openKey(ulva::rootCurrentUser, "A\\B", &key), 2);
    uint32_t disposition = 0;
    ASSERT_EQ(ulva::createKey(ulva::rootCurrentUser, "A\\B", &key, &disposition), 0);
    EXPECT_EQ(disposition, 1u);
    const uint8_t text[] = "\xcf\xf0\xe8"; // windows-1251
    // The string is stored as type 1, with its trailing NUL counted in the size. The number is
    // stored as type 4 with four little-endian bytes holding 7.
    EXPECT_EQ(ulva::setValue(key, "Name", 1, text, sizeof text), 0);
    const uint8_t number[4] = {7, 0, 0, 0};
    EXPECT_EQ(ulva::setValue(key, "Number", 4, number, 4), 0);
    uint32_t type = 0;
    uint32_t size = 0;
    // Value names match without regard to case, so "name" finds Name. A null data pointer asks
    // only for the type and size, here sizeof text, which counts the NUL.
    EXPECT_EQ(ulva::queryValue(key, "name", &type, nullptr, &size), 0);
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(size, sizeof text);
    uint8_t back[2];
    uint32_t room = sizeof back;
    // A 2-byte buffer is smaller than the stored value, so the query returns 234.
    EXPECT_EQ(ulva::queryValue(key, "Name", &type, back, &room), 234);
    char valueName[16];
    uint32_t nameRoom = sizeof valueName;
    // Index 1 names Number. Index 2 is past the two values and returns 259.
    EXPECT_EQ(ulva::enumValue(key, 1, valueName, &nameRoom, &type, nullptr, &size), 0);
    EXPECT_STREQ(valueName, "Number");
    nameRoom = sizeof valueName;
    EXPECT_EQ(ulva::enumValue(key, 2, valueName, &nameRoom, &type, nullptr, &size), 259);
    // A file that is not a registry file fails every operation on its root; an empty one is an empty root.
    const fs::path usersFile = dir_ / "engine" / "HKEY_USERS.reg";
    {
        std::ofstream out(usersFile, std::ios::binary);
        out << "not a registry file";
    }
    ulva::HKEY other = nullptr;
    // createKey on HKEY_USERS fails with 1009 while the file holds text that is not a registry
    // file.
    EXPECT_EQ(ulva::createKey(ulva::rootUsers, "X", &other, nullptr), 1009);
    // Truncating leaves a zero-length file, and the next createKey accepts it.
    std::ofstream(usersFile, std::ios::binary | std::ios::trunc).close();
    ASSERT_EQ(ulva::createKey(ulva::rootUsers, ".DEFAULT\\X", &other, nullptr), 0);
    EXPECT_EQ(ulva::closeKey(other), 0);
    ulva::HKEY parent = nullptr;
    // Lower-case "a" opens the A key made earlier. Its single child B is found at index 0, and
    // index 1 returns 259.
    ASSERT_EQ(ulva::openKey(ulva::rootCurrentUser, "a", &parent), 0);
    char child[8];
    EXPECT_EQ(ulva::enumKey(parent, 0, child, sizeof child), 0);
    EXPECT_STREQ(child, "B");
    EXPECT_EQ(ulva::enumKey(parent, 1, child, sizeof child), 259);
    EXPECT_EQ(ulva::closeKey(parent), 0);
    EXPECT_EQ(ulva::closeKey(key), 0);
    // Closing the same handle a second time returns 6.
    EXPECT_EQ(ulva::closeKey(key), 6);
    // Resets the engine's folder before TearDown deletes dir_.
    ulva::setFolder({});
}

} // namespace
