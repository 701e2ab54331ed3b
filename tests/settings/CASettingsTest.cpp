/*
 * Tests CASettings against a registry folder. For each table case the test wipes
 * HKEY_LOCAL_MACHINE\SOFTWARE, writes values with the RegistryFolderTest helpers, builds a new
 * CASettings, and calls its Get and Set methods. Those methods return 1 on success and 0 on
 * failure, and the test checks both the return codes and the registry values left behind. A second
 * test reaches the same object through the C operations table that object() exposes, and maps it
 * back with from().
 */
#include "provider/core/settings/CASettings.h"

#include "SettingsTestSupport.h"

#include <cstring>
#include <functional>

namespace {

// Record fields are read through unary + below: the records are packed, and a reference to one of
// their integers would be misaligned.

using namespace settings_test;
using nostrel::CASettings;
using platform::HKEY_LOCAL_MACHINE;

class CASettingsTest : public RegistryFolderTest
{};

// setup writes the registry before the settings object is built; check then runs against that
// object and may write more values itself.
struct Case
{
    const char* name;
    std::function<void()> setup;
    std::function<void(CASettings&)> check;
};

using R = RegistryFolderTest;

// Writes the FileStore values that let GetFileStore succeed, with CheckCRLs 0. ExpireTime is given
// as text so cases can vary it.
void completeFileStore(const std::string& expire)
{
    R::putText(HKEY_LOCAL_MACHINE, "FileStore", "Path", "/var/certs");
    R::putDword(HKEY_LOCAL_MACHINE, "FileStore", "CheckCRLs", 0);
    R::putDword(HKEY_LOCAL_MACHINE, "FileStore", "AutoRefresh", 1);
    R::putDword(HKEY_LOCAL_MACHINE, "FileStore", "SaveLoadedCerts", 1);
    R::putText(HKEY_LOCAL_MACHINE, "FileStore", "ExpireTime", expire);
}

// Writes a server group named g with address "A" and text port "80". OtherAddresses is written
// only when others is non-null, so a missing value can still be tested.
void serverAddress(const char* g, const char* others)
{
    R::putDword(HKEY_LOCAL_MACHINE, g, "GetStamps", 1);
    R::putText(HKEY_LOCAL_MACHINE, g, "Address", "A");
    R::putText(HKEY_LOCAL_MACHINE, g, "Port", "80");
    if (others != nullptr) {
        R::putText(HKEY_LOCAL_MACHINE, g, "OtherAddresses", others);
    }
}

TEST_F(CASettingsTest, EdgeCases)
{
    const Case cases[] = {
        {"missing settings key leaves an empty one behind",
         [] {},
         [](CASettings& s) {
             ProxySettings p;
             // With nothing written, GetProxy fails. The settings key still exists afterwards,
             // with no subkeys.
             EXPECT_EQ(s.GetProxy(&p), 0);
             platform::RegistryKey key;
             EXPECT_TRUE(key.open(HKEY_LOCAL_MACHINE, kSettingsPath));
             EXPECT_TRUE(key.subKeyNames().empty());
         }},
        {"Use 0 reads nothing else",
         [] {
             putDword(HKEY_LOCAL_MACHINE, "Proxy", "Use", 0);
             putText(HKEY_LOCAL_MACHINE, "Proxy", "Address", "proxy.example");
             putText(HKEY_LOCAL_MACHINE, "Proxy", "User", "u");
             putDword(HKEY_LOCAL_MACHINE, "LDAP", "Use", 0);
             putText(HKEY_LOCAL_MACHINE, "LDAP", "Password", "secret");
         },
         [](CASettings& s) {
             ProxySettings p;
             // Filling the record with 0x55 first lets the memcmp prove that GetProxy clears every
             // byte when Use is 0, not only the fields it would read.
             std::memset(&p, 0x55, sizeof p);
             EXPECT_EQ(s.GetProxy(&p), 1);
             const ProxySettings zeroP{};
             EXPECT_EQ(std::memcmp(&p, &zeroP, sizeof p), 0);
             LDAPSettings l;
             EXPECT_EQ(s.GetLDAP(&l), 1);
             // With Use 0 the stored password is not read, so the field comes back empty.
             EXPECT_STREQ(l.Password, "");
         }},
        {"CRL flags only with CheckCRLs; AutoDownloadCRLs missing reads 1",
         [] {
             completeFileStore("3600");
             putDword(HKEY_LOCAL_MACHINE, "FileStore", "OnlyOwnCRLs", 1);
         },
         [](CASettings& s) {
             FileStoreSettings f;
             EXPECT_EQ(s.GetFileStore(&f), 1);
             // OnlyOwnCRLs is stored as 1 but reads 0 while CheckCRLs is 0. Once CheckCRLs is 1 it
             // reads 1, and the missing AutoDownloadCRLs reads 1 as well.
             EXPECT_EQ(+f.OnlyOwnCRLs, 0);
             EXPECT_EQ(+f.AutoDownloadCRLs, 0);
             EXPECT_EQ(+f.ExpireTime, 3600);
             putDword(HKEY_LOCAL_MACHINE, "FileStore", "CheckCRLs", 1);
             putDword(HKEY_LOCAL_MACHINE, "FileStore", "FullAndDeltaCRLs", 0);
             EXPECT_EQ(s.GetFileStore(&f), 1);
             EXPECT_EQ(+f.OnlyOwnCRLs, 1);
             EXPECT_EQ(+f.AutoDownloadCRLs, 1);
         }},
        {"ExpireTime texts",
         [] { completeFileStore("-1"); },
         [](CASettings& s) {
             FileStoreSettings f;
             // "-1" fails the whole read. The parse then accepts leading spaces and a sign and
             // ignores trailing characters: "  +42x" gives 42, and "abc" gives 0.
             EXPECT_EQ(s.GetFileStore(&f), 0);
             const std::pair<const char*, int> good[] = {{"abc", 0}, {"  +42x", 42}, {"86400", 86400}};
             for (const auto& [textValue, seconds] : good) {
                 SCOPED_TRACE(textValue);
                 putText(HKEY_LOCAL_MACHINE, "FileStore", "ExpireTime", textValue);
                 EXPECT_EQ(s.GetFileStore(&f), 1);
                 EXPECT_EQ(+f.ExpireTime, seconds);
             }
             // 9999999999 is beyond the 32-bit int range, so the read fails. SetFileStore writes
             // the value back as decimal text.
             putText(HKEY_LOCAL_MACHINE, "FileStore", "ExpireTime", "9999999999");
             EXPECT_EQ(s.GetFileStore(&f), 0);
             f.ExpireTime = 86400;
             EXPECT_EQ(s.SetFileStore(&f), 1);
             EXPECT_EQ(text(HKEY_LOCAL_MACHINE, "FileStore", "ExpireTime"), "86400");
         }},
        {"wrong value types fail the read",
         [] {
             completeFileStore("1");
             // CheckCRLs stored as text, and the CMP Port stored as a DWORD instead of text, each
             // make their read return 0.
             putText(HKEY_LOCAL_MACHINE, "FileStore", "CheckCRLs", "0");
             putDword(HKEY_LOCAL_MACHINE, "CMP", "Use", 1);
             putText(HKEY_LOCAL_MACHINE, "CMP", "Address", "a");
             putDword(HKEY_LOCAL_MACHINE, "CMP", "Port", 80);
             putText(HKEY_LOCAL_MACHINE, "CMP", "CommonName", "cn");
         },
         [](CASettings& s) {
             FileStoreSettings f;
             EXPECT_EQ(s.GetFileStore(&f), 0);
             EXPECT_STREQ(f.Path, "/var/certs"); // what could be read stays
             CMPSettings c;
             EXPECT_EQ(s.GetCMP(&c), 0);
         }},
        {"1040 characters read whole, 1041 fail",
         [] { completeFileStore("1"); },
         [](CASettings& s) {
             FileStoreSettings f;
             // 1040 characters is the longest Path that reads; at 1041 the read fails and Path
             // comes back empty.
             putText(HKEY_LOCAL_MACHINE, "FileStore", "Path", std::string(1040, 'p'));
             EXPECT_EQ(s.GetFileStore(&f), 1);
             EXPECT_EQ(std::strlen(f.Path), 1040u);
             putText(HKEY_LOCAL_MACHINE, "FileStore", "Path", std::string(1041, 'p'));
             EXPECT_EQ(s.GetFileStore(&f), 0);
             EXPECT_STREQ(f.Path, "");
         }},
        {"address join and split",
         [] { serverAddress("TSP", "B;C"); },
         [](CASettings& s) {
             TSPSettings t;
             EXPECT_EQ(s.GetTSP(&t), 1);
             // GetTSP joins the main address and OtherAddresses with ';': "A" and "B;C" give
             // "A;B;C". An empty OtherAddresses adds no separator.
             EXPECT_STREQ(t.Address, "A;B;C");
             EXPECT_STREQ(t.Port, "80");
             putText(HKEY_LOCAL_MACHINE, "TSP", "OtherAddresses", "");
             EXPECT_EQ(s.GetTSP(&t), 1);
             EXPECT_STREQ(t.Address, "A");
             putText(HKEY_LOCAL_MACHINE, "TSP", "OtherAddresses", std::string(255, 'o'));
             EXPECT_EQ(s.GetTSP(&t), 1); // does not fit behind the address: the address alone
             EXPECT_STREQ(t.Address, "A");
             std::strcpy(t.Address, "X;Y");
             // SetTSP splits at the first ';': "X;Y" stores "X" and "Y", and "X" alone stores an
             // empty OtherAddresses.
             EXPECT_EQ(s.SetTSP(&t), 1);
             EXPECT_EQ(text(HKEY_LOCAL_MACHINE, "TSP", "Address"), "X");
             EXPECT_EQ(text(HKEY_LOCAL_MACHINE, "TSP", "OtherAddresses"), "Y");
             std::strcpy(t.Address, "X");
             EXPECT_EQ(s.SetTSP(&t), 1);
             EXPECT_EQ(text(HKEY_LOCAL_MACHINE, "TSP", "OtherAddresses"), "");
         }},
        {"writes ignore the flags; SetMode 5 writes 1; SetKeyMedia keeps its numbers",
         [] {},
         [](CASettings& s) {
             ProxySettings p{};
             std::strcpy(p.Address, "host");
             std::strcpy(p.Password, "pw");
             EXPECT_EQ(s.SetProxy(&p), 1);
             // The record is zeroed, so the three flags are written as 0. Every text value is
             // written too, even the empty Port and User.
             for (const char* name : {"Use", "Anonymous", "SavePassword"}) {
                 EXPECT_EQ(dword(HKEY_LOCAL_MACHINE, "Proxy", name), 0u) << name;
             }
             for (const char* name : {"Address", "Port", "User", "Password"}) {
                 EXPECT_TRUE(text(HKEY_LOCAL_MACHINE, "Proxy", name).has_value()) << name;
             }
             const int32_t five = 5;
             // SetMode stores a non-zero mode such as 5 as Offline 1.
             EXPECT_EQ(s.SetMode(&five), 1);
             EXPECT_EQ(dword(HKEY_LOCAL_MACHINE, "Mode", "Offline"), 1u);
             KeyMediaSelection k{};
             k.typeIndex = 5;
             k.deviceIndex = -1;
             std::strcpy(k.password, "never stored");
             // Type and device index are stored as given, -1 included. The password is not stored
             // and reads back empty.
             EXPECT_EQ(s.SetKeyMedia(&k), 1);
             EXPECT_EQ(dword(HKEY_LOCAL_MACHINE, "KeyMedia", "Type"), 5u);
             KeyMediaSelection back;
             EXPECT_EQ(s.GetKeyMedia(&back), 1);
             EXPECT_EQ(+back.typeIndex, 5);
             EXPECT_EQ(+back.deviceIndex, -1);
             EXPECT_STREQ(back.password, "");
         }},
        {"SetRoot with hive 0 and an empty path",
         [] {},
         [](CASettings& s) {
             s.SetRoot(platform::HKEY_CURRENT_USER, "Other\\");
             // A null hive with an empty path resets the root to HKEY_LOCAL_MACHINE and
             // kSettingsPath, undoing the earlier SetRoot.
             s.SetRoot(nullptr, "");
             void* hive = nullptr;
             char path[CAS_PATH_SIZE];
             s.GetRoot(&hive, path);
             EXPECT_EQ(hive, HKEY_LOCAL_MACHINE);
             EXPECT_STREQ(path, kSettingsPath);
         }},
        {"CopyTree copies values and subkeys; not under Ulva",
         [] { serverAddress("TSP", "B"); },
         [](CASettings& s) {
             // The copy lands under HKEY_CURRENT_USER at the prefix plus the settings path, and
             // keeps both text and DWORD values.
             EXPECT_EQ(s.CopyTree(platform::HKEY_CURRENT_USER, "Backup\\"), 1);
             platform::RegistryKey key;
             ASSERT_TRUE(key.open(platform::HKEY_CURRENT_USER, std::string("Backup\\") + kSettingsPath + "TSP"));
             EXPECT_EQ(key.readString("OtherAddresses"), "B");
             EXPECT_EQ(key.readDword("GetStamps"), 1u);
             s.UseUlva(1);
             ASSERT_TRUE(s.usesUlva());
             // With Ulva in use, CopyTree returns 0 and creates no key.
             EXPECT_EQ(s.CopyTree(platform::HKEY_CURRENT_USER, "Again\\"), 0);
             EXPECT_FALSE(platform::RegistryKey::exists(platform::HKEY_CURRENT_USER, "Again"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Wiping SOFTWARE gives every case an empty registry, and a fresh object is built after
        // setup so that no state carries over between cases.
        platform::deleteRegistryTree(HKEY_LOCAL_MACHINE, "SOFTWARE");
        c.setup();
        CASettings settings(nullptr, nullptr, 0, nullptr);
        c.check(settings);
    }
}

TEST_F(CASettingsTest, TableReachesTheObject)
{
    CASettings settings(nullptr, nullptr, 0, nullptr);
    CASettingsObject* o = settings.object();
    EXPECT_EQ(CASettings::from(o), &settings);
    const int32_t one = 1;
    EXPECT_EQ(o->ops->SetMode(o, &one), 1);
    int32_t offline = 0;
    // A write made through the table's SetMode reads back through its GetMode.
    EXPECT_EQ(o->ops->GetMode(o, &offline), 1);
    EXPECT_EQ(offline, 1);
    EXPECT_EQ(o->ops->IsStandardOnlineMode(o), 0); // no cache loaded
}

} // namespace
