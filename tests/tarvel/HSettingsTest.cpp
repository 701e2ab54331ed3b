// The registry-file settings store over the real libUlva.so: both layouts, migration on reading, writing in both,
// the hives and paths, the object's own folder and file, and the library missing.
#include "dialogs/settings/HSettings.h"

#include "dialogs/settings/RegistryFileLibrary.h"

#include "platform/Registry.h"
#include "platform/RegistryTree.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using tarvel::HSettings;

// Root of the current layout; the group key names are appended after the trailing backslash.
constexpr const char* kCurrent = "HKEY_USERS\\.DEFAULT\\SOFTWARE\\Velmora\\Holvard-1.3\\End User\\";
// Root of the old layout, which has its own group and value names.
constexpr const char* kOld = "HKEY_USERS\\.DEFAULT\\SOFTWARE\\Velmora\\Holvard-1\\End User\\";

// A registry-export text of values under one root: "[key]" lines and value lines as given.
std::string image(const std::string& body)
{
    // The header line of a registry export, followed by a blank line and then the given keys and
    // values.
    return "Windows Registry Editor Version 5.00\n\n" + body;
}

DataBlob blob(std::string& text)
{
    // The blob points at the string's own bytes, so the string must outlive the blob and stay
    // unchanged while it is used.
    return DataBlob{static_cast<int32_t>(text.size()), reinterpret_cast<uint8_t*>(text.data())};
}

class HSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, giving each test its own fresh folder.
        char tmpl[] = "/tmp/qax-hsettings-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ::setenv("QAX_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
    }

    void TearDown() override
    {
        // An empty folder undoes the test that points library loading at the temporary directory.
        tarvel::setRegistryFileLibraryFolder({});
        ::unsetenv("QAX_REGISTRY_DIR");
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(dir_, ec);
    }

    // The image an object holds now, as a tree.
    static platform::RegistryTree saved(HSettings& s)
    {
        DataBlob out{};
        // SaveToBlob returns 1 on success; the image text is then parsed into a tree, and FreeBlob
        // must leave the data pointer null.
        EXPECT_EQ(s.SaveToBlob(&out), 1);
        platform::RegistryTree tree;
        EXPECT_TRUE(tree.apply(std::string(reinterpret_cast<const char*>(out.data), static_cast<size_t>(out.length))));
        HSettings::FreeBlob(&out);
        EXPECT_EQ(out.data, nullptr);
        return tree;
    }

    static std::optional<uint32_t> dword(const platform::RegistryTree& t, const std::string& key, const char* name)
    {
        const auto* k = t.find(key);
        const auto* v = k != nullptr ? k->findValue(name) : nullptr;
        // Any key or value that is missing, of another type, or not exactly four bytes gives
        // nullopt, so a comparison with a number then fails.
        if (v == nullptr || v->type != platform::REG_DWORD || v->data.size() != 4) {
            return std::nullopt;
        }
        uint32_t x = 0;
        // The four bytes are copied in host order.
        std::memcpy(&x, v->data.data(), 4);
        return x;
    }

    static std::optional<std::string> text(const platform::RegistryTree& t, const std::string& key, const char* name)
    {
        const auto* k = t.find(key);
        const auto* v = k != nullptr ? k->findValue(name) : nullptr;
        if (v == nullptr || v->type != platform::REG_SZ) {
            return std::nullopt;
        }
        std::u16string s;
        // REG_SZ data is read as UTF-16 with the low byte first; for example, bytes 0x41 0x00 give
        // 'A'. Reading stops at the first zero unit or when fewer than two bytes remain.
        for (size_t i = 0; i + 1 < v->data.size(); i += 2) {
            const char16_t c = static_cast<char16_t>(v->data[i] | (v->data[i + 1] << 8));
            if (c == 0) {
                break;
            }
            s.push_back(c);
        }
        // Converted to cp1251 so the result compares directly with the narrow literals in the
        // tests.
        return platform::utf16ToCp1251(s);
    }

    fs::path dir_;
};

TEST_F(HSettingsTest, AGroupOnlyInTheOldLayoutIsReadAndThenStandsInBoth)
{
    // The image holds only the old layout's proxy group, under its old key and value names.
    std::string old = image(std::string("[") + kOld
                            + "ProxyServer]\n\"ProxyUsingFlag\"=dword:00000001\n"
                              "\"ProxyAnonymousAccessFlag\"=dword:00000000\n\"ProxyNameOrIPAddress\"=\"proxy.old\"\n"
                              "\"ProxyPort\"=\"3128\"\n\"ProxyUserLogin\"=\"user\"\n\"ProxyPassword\"=\"secret\"\n"
                              "\"ProxySavePasswordFlag\"=dword:00000001\n");
    DataBlob in = blob(old);
    HSettings s(&in, 0, nullptr);
    ASSERT_TRUE(s.isOpen());
    ProxySettings p{};
    ASSERT_EQ(s.GetProxy(&p), 1);
    // The unary plus prints the flag as a number if the test fails.
    EXPECT_EQ(+p.Use, 1);
    EXPECT_STREQ(p.Address, "proxy.old");
    EXPECT_STREQ(p.Password, "secret");
    EXPECT_EQ(+p.SavePassword, 1);
    // Reading migrated the group: it now stands under the current names and still under the old
    // ones.
    const auto tree = saved(s);
    EXPECT_EQ(text(tree, std::string(kCurrent) + "Proxy", "Address"), "proxy.old");
    EXPECT_EQ(text(tree, std::string(kCurrent) + "Proxy", "User"), "user");
    EXPECT_EQ(text(tree, std::string(kOld) + "ProxyServer", "ProxyNameOrIPAddress"), "proxy.old");
}

TEST_F(HSettingsTest, SetWritesBothLayoutsAndCmpOnlyTheCurrentOne)
{
    HSettings s(nullptr, 0, nullptr);
    // The address holds two servers joined by ';', which must come back as one unchanged string.
    TSPSettings t{1, "tsp.example;tsp2.example", "80"};
    CMPSettings c{1, "cmp.example", "82", ""};
    FileStoreSettings f{};
    std::strcpy(f.Path, "/certs");
    f.ExpireTime = 120;
    // Any nonzero AutoRefresh is saved as 1, as the check below shows for 7.
    f.AutoRefresh = 7;
    ASSERT_EQ(s.SetTSP(&t), 1);
    ASSERT_EQ(s.SetCMP(&c), 1);
    ASSERT_EQ(s.SetFileStore(&f), 1);
    const auto tree = saved(s);
    EXPECT_EQ(text(tree, std::string(kCurrent) + "TSP", "Address"), "tsp.example;tsp2.example");
    EXPECT_EQ(dword(tree, std::string(kCurrent) + "TSP", "GetStamps"), 1u);
    EXPECT_EQ(text(tree, std::string(kOld) + "HTTPRequestor1", "HTTPServerNameOrIPAddress"),
              "tsp.example;tsp2.example");
    EXPECT_EQ(dword(tree, std::string(kOld) + "TSPServer", "GetTSFlag"), 1u);
    // ExpireTime is stored as text, not as a dword.
    EXPECT_EQ(text(tree, std::string(kCurrent) + "FileStore", "ExpireTime"), "120");
    EXPECT_EQ(dword(tree, std::string(kCurrent) + "FileStore", "AutoRefresh"), 1u);
    EXPECT_EQ(text(tree, std::string(kOld) + "CertificateCRLFolders", "CheckedStateExpirationPeriod"), "120");
    EXPECT_EQ(text(tree, std::string(kCurrent) + "CMP", "Address"), "cmp.example");
    // CMP has no key in the old layout at all.
    EXPECT_EQ(tree.find(std::string(kOld) + "CMP"), nullptr);

    TSPSettings back{};
    ASSERT_EQ(s.GetTSP(&back), 1);
    EXPECT_STREQ(back.Address, "tsp.example;tsp2.example");
}

TEST_F(HSettingsTest, AnEmptyFileFailsEveryGroupButGainsBothBaseKeys)
{
    DataBlob in{0, nullptr};
    HSettings s(&in, 0, nullptr);
    ASSERT_TRUE(s.isOpen());
    FileStoreSettings f{};
    ProxySettings p{};
    TSPSettings t{};
    OCSPSettings o{};
    LDAPSettings l{};
    CMPSettings c{};
    int32_t offline = 0;
    // Every group read from an empty image fails, so the sum is 0.
    EXPECT_EQ(s.GetFileStore(&f) + s.GetProxy(&p) + s.GetTSP(&t) + s.GetOCSP(&o) + s.GetLDAP(&l) + s.GetMode(&offline)
                  + s.GetCMP(&c),
              0);
    const auto tree = saved(s);
    // Saving still yields both layout roots even though no group was ever written.
    EXPECT_NE(tree.find(kCurrent), nullptr);
    EXPECT_NE(tree.find(kOld), nullptr);
}

struct ReadCase
{
    const char* name;
    std::string body; // values of the current layout
    // Reads one group, writes a short text of selected fields into detail, and returns the
    // getter's result.
    int (*read)(HSettings&, std::string& detail);
    int expected;
    std::string detail;
};

int readFileStore(HSettings& s, std::string& detail)
{
    FileStoreSettings f{};
    const int r = s.GetFileStore(&f);
    // The detail is "ExpireTime/AutoDownloadCRLs", for example "3600/0".
    detail = std::to_string(f.ExpireTime) + "/" + std::to_string(f.AutoDownloadCRLs);
    return r;
}

int readProxy(HSettings& s, std::string& detail)
{
    ProxySettings p{};
    const int r = s.GetProxy(&p);
    // The detail is "Anonymous/Port/User", for example "0/3128/u".
    detail = std::to_string(p.Anonymous) + "/" + p.Port + "/" + p.User;
    return r;
}

// Only CheckCRLs is given by default; a case passes its own CRL value lines to replace it.
std::string fileStore(const char* expire, const char* crlValues = "\"CheckCRLs\"=dword:00000000\n")
{
    return std::string("[") + kCurrent + "FileStore]\n\"Path\"=\"/c\"\n" + crlValues
           + "\"AutoRefresh\"=dword:00000001\n\"SaveLoadedCerts\"=dword:00000000\n\"ExpireTime\"=\"" + expire + "\"\n";
}

std::string proxy(const char* anonymous, const char* port, const std::string& user = "u")
{
    // The anonymous line is inserted as given, so an empty string leaves the value out.
    return std::string("[") + kCurrent + "Proxy]\n\"Use\"=dword:00000001\n" + anonymous
           + "\"Address\"=\"p\"\n\"Port\"=\"" + port + "\"\n\"User\"=\"" + user
           + "\"\n\"Password\"=\"pw\"\n\"SavePassword\"=dword:00000000\n";
}

TEST_F(HSettingsTest, ValuesOfTheWrongTypeOrLengthAndTheLifetime)
{
    const std::string user64(64, 'u');
    // The lifetime text is read up to its first non-digit, so "120abc" gives 120, while "-1" and
    // 4294967296 (2^32) fail. The port allows five characters and the user 64.
    const ReadCase cases[] = {
        {"plain", fileStore("3600"), readFileStore, 1, "3600/0"},
        {"digits then other characters", fileStore("120abc"), readFileStore, 1, "120/0"},
        {"negative lifetime", fileStore("-1"), readFileStore, 0, ""},
        {"lifetime beyond int", fileStore("4294967296"), readFileStore, 0, ""},
        {"flag stored as text", fileStore("60", "\"CheckCRLs\"=\"1\"\n"), readFileStore, 0, ""},
        {"auto download stored as text takes 1",
         fileStore("60",
                   "\"CheckCRLs\"=dword:00000001\n\"OnlyOwnCRLs\"=dword:00000001\n\"FullAndDeltaCRLs\"=dword:00000000\n"
                   "\"AutoDownloadCRLs\"=\"0\"\n"),
         readFileStore,
         1,
         "60/1"},
        {"proxy anonymous stored as text takes 0", proxy("\"Anonymous\"=\"1\"\n", "3128"), readProxy, 1, "0/3128/u"},
        {"port of five characters", proxy("\"Anonymous\"=dword:00000000\n", "12345"), readProxy, 1, "0/12345/u"},
        {"port of six characters", proxy("\"Anonymous\"=dword:00000000\n", "123456"), readProxy, 0, ""},
        {"user of 64 characters", proxy("", "1", user64), readProxy, 1, "0/1/" + user64},
        {"user of 65 characters", proxy("", "1", user64 + "u"), readProxy, 0, ""},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = image(c.body);
        DataBlob in = blob(text);
        HSettings s(&in, 0, nullptr);
        std::string detail;
        EXPECT_EQ(c.read(s, detail), c.expected);
        // The detail is compared only for cases expected to succeed, since a failed read may leave
        // the fields in any state.
        if (c.expected == 1) {
            EXPECT_EQ(detail, c.detail);
        }
    }
}

TEST_F(HSettingsTest, HivesAndPaths)
{
    struct Case
    {
        uint32_t hive;
        const char* override;
        const char* current;
        const char* old;
    };

    // A hive of 0 acts like the users hive. A path override replaces only the current layout's
    // path; the old layout keeps its fixed path under the chosen hive.
    const Case cases[] = {
        {0, nullptr, kCurrent, kOld},
        {HSettings::kHiveUsers, nullptr, kCurrent, kOld},
        {HSettings::kHiveCurrentUser,
         nullptr,
         "HKEY_CURRENT_USER\\SOFTWARE\\Velmora\\Holvard-1.3\\End User\\",
         "HKEY_CURRENT_USER\\SOFTWARE\\Velmora\\Holvard-1\\End User\\"},
        {HSettings::kHiveLocalMachine,
         nullptr,
         "HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Holvard-1.3\\End User\\",
         "HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Holvard-1\\End User\\"},
        {HSettings::kHiveLocalMachine,
         "SOFTWARE\\Other\\",
         "HKEY_LOCAL_MACHINE\\SOFTWARE\\Other\\",
         "HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Holvard-1\\End User\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        HSettings s(nullptr, c.hive, c.override);
        const int32_t offline = 1;
        ASSERT_EQ(s.SetMode(&offline), 1);
        const auto tree = saved(s);
        EXPECT_EQ(dword(tree, std::string(c.current) + "Mode", "Offline"), 1u);
        EXPECT_EQ(dword(tree, std::string(c.old) + "Mode", "OfflineModeFlag"), 1u);
    }
    // A path one character past the limit leaves the object closed.
    const std::string tooLong(HSettings::kPathChars + 1, 'x');
    HSettings s(nullptr, 0, tooLong.c_str());
    EXPECT_FALSE(s.isOpen());
}

TEST_F(HSettingsTest, AnotherHiveLeavesTheObjectClosedAndASecondOpenDeletesTheFirstFile)
{
    std::string text = image(fileStore("60"));
    DataBlob in = blob(text);
    HSettings s(&in, 0, nullptr);
    const fs::path first = s.registryFile();
    ASSERT_TRUE(fs::exists(first));
    struct stat st = {};
    ASSERT_EQ(::stat(first.c_str(), &st), 0);
    // The object's file is readable and writable only by its owner, and its folder is open only to
    // its owner.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(first.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Opening again on another hive deletes the file the first open made.
    EXPECT_EQ(s.Open(nullptr, HSettings::kHiveCurrentUser, nullptr), 1);
    EXPECT_FALSE(fs::exists(first));
    // A hive value the object does not support leaves it closed, and every later call then fails.
    EXPECT_EQ(s.Open(&in, 0x80000004u, nullptr), 0);
    EXPECT_FALSE(s.isOpen());
    FileStoreSettings f{};
    EXPECT_EQ(s.GetFileStore(&f), 0);
    DataBlob out{};
    EXPECT_EQ(s.SaveToBlob(&out), 0);
}

TEST_F(HSettingsTest, TheObjectsFileGoesWithItAndTheProvidersUlvaFilesStayUntouched)
{
    // A file in the provider's own ulva folder, which the object must neither change nor remove.
    const fs::path providerFiles = platform::registryFolder() / "ulva";
    fs::create_directories(providerFiles);
    const std::string own = image("[HKEY_USERS\\.DEFAULT\\Provider]\n\"Kept\"=dword:00000001\n");
    std::ofstream(providerFiles / "HKEY_USERS.reg") << own;

    fs::path file;
    {
        std::string text = image(fileStore("60"));
        DataBlob in = blob(text);
        HSettings s(&in, 0, nullptr);
        file = s.registryFile();
        FileStoreSettings f{};
        ASSERT_EQ(s.GetFileStore(&f), 1);
        ASSERT_EQ(s.SetFileStore(&f), 1);
        // The object's file lies in a folder of its own directly under the system temporary
        // directory.
        EXPECT_EQ(file.parent_path().parent_path(), fs::temp_directory_path());
    }
    // Destroying the object removes both its file and that folder.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(file.parent_path()));
    std::ifstream back(providerFiles / "HKEY_USERS.reg");
    std::stringstream kept;
    kept << back.rdbuf();
    EXPECT_EQ(kept.str(), own);
    // The provider folder still holds exactly one entry, its original file.
    EXPECT_EQ(fs::directory_iterator(providerFiles) == fs::directory_iterator(), false);
    EXPECT_EQ(std::distance(fs::directory_iterator(providerFiles), fs::directory_iterator()), 1);
}

TEST_F(HSettingsTest, WithoutTheLibraryEveryOperationFails)
{
    // The library is looked for in a folder that does not hold it, so the constructor and every
    // later call fail, and no function table is available.
    tarvel::setRegistryFileLibraryFolder(dir_);
    std::string text = image(fileStore("60"));
    DataBlob in = blob(text);
    HSettings s(&in, 0, nullptr);
    EXPECT_FALSE(s.isOpen());
    FileStoreSettings f{};
    EXPECT_EQ(s.Open(&in, 0, nullptr), 0);
    EXPECT_EQ(s.GetFileStore(&f), 0);
    EXPECT_EQ(s.SetFileStore(&f), 0);
    int32_t offline = 0;
    EXPECT_EQ(s.SetMode(&offline), 0);
    DataBlob out{};
    EXPECT_EQ(s.SaveToBlob(&out), 0);
    tarvel::UlvaTable* table = nullptr;
    EXPECT_FALSE(tarvel::GetRegistryFileTable(&table));
}

} // namespace
