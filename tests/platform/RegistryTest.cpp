#include "platform/Registry.h"

#include "tests/support/SmallDisk.h"

#include "platform/FileLock.h"
#include "platform/RegistryTree.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace platform;
namespace fs = std::filesystem;

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& p, std::string_view text)
{
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// Each test gets its own empty registry folder.
class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/qax-registry-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ::setenv("QAX_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
    }

    void TearDown() override
    {
        ::unsetenv("QAX_REGISTRY_DIR");
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    fs::path dir_;
};

TEST_F(RegistryTest, FolderComesFromEnvironment)
{
    EXPECT_EQ(registryFolder(), dir_ / "registry");
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::string savedValue = saved != nullptr ? saved : "";
    ::unsetenv("QAX_REGISTRY_DIR");
    ::setenv("XDG_CONFIG_HOME", "/xdg", 1);
    EXPECT_EQ(registryFolder(), fs::path("/xdg/qax/registry"));
    if (saved != nullptr) {
        ::setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    ::setenv("QAX_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
}

TEST_F(RegistryTest, AFreshConfigFolderIsTheUsersAlone)
{
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::string savedValue = saved != nullptr ? saved : "";
    ::unsetenv("QAX_REGISTRY_DIR");
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    {
        RegistryKey key;
        ASSERT_TRUE(key.create(HKEY_CURRENT_USER, "Software\\Velmora"));
        key.writeDword("Started", 1);
    }
    std::vector<fs::path> made = {dir_ / "config", dir_ / "config" / "qax", dir_ / "config" / "qax" / "registry"};
    for (const auto& entry : fs::directory_iterator(dir_ / "config" / "qax" / "registry")) {
        made.push_back(entry.path());
    }
    EXPECT_GT(made.size(), 3u);
    for (const fs::path& path : made) {
        struct stat st
        {};

        ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_mode & 07777, S_ISDIR(st.st_mode) ? 0700u : 0600u) << path;
    }
    if (saved != nullptr) {
        ::setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    ::setenv("QAX_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
}

TEST_F(RegistryTest, BranchRoundTripThroughExportAndImport)
{
    const std::vector<std::uint8_t> bytes = {0x00, 0x01, 0x7f, 0x80, 0xff};
    const std::vector<std::string> list = {"перший", "second", "третій з пробілом"};
    const std::string longText(300, 'x');
    {
        RegistryKey key;
        ASSERT_TRUE(key.create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Велмора\\Налаштування\\Ключі"));
        key.writeString("Шлях", "C:\\Дані \"лапки\" \\кінець\\");
        key.writeString("", "типове значення");
        key.writeString("Порожнє", "");
        key.writeString("Long", longText);
        key.writeDword("Лічильник", 0xDEADBEEF);
        key.writeBinary("Байти", bytes);
        key.writeBinary("Великі", std::vector<std::uint8_t>(100, 0xAB));
        key.writeMultiString("Список", list);
        key.writeExpandString("Expand", "%HOME%\\x");
        key.setValue("Odd", RegistryValue{REG_SZ, {0x41, 0x00, 0x42}}); // not a proper text: kept as bytes
        RegistryKey sibling;
        ASSERT_TRUE(sibling.create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Велмора\\Інше"));
        sibling.writeDword("Поза", 1);
    }
    const fs::path file = dir_ / "settings.reg";
    std::string error;
    ASSERT_TRUE(exportRegistryBranch("HKEY_LOCAL_MACHINE\\SOFTWARE\\Велмора\\Налаштування", file, &error)) << error;
    const std::string text = readFile(file);
    EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\r\n", 0), 0u);
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Велмора\\Налаштування\\Ключі]"), std::string::npos);
    EXPECT_NE(text.find("\"Лічильник\"=dword:deadbeef"), std::string::npos);
    EXPECT_EQ(text.find("Поза"), std::string::npos) << "a sibling branch leaked into the export";

    ASSERT_TRUE(deleteRegistryTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Велмора\\Налаштування"));
    EXPECT_FALSE(RegistryKey::exists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Велмора\\Налаштування"));
    ASSERT_TRUE(importRegistryFile(file, &error)) << error;

    RegistryKey key;
    ASSERT_TRUE(key.open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Велмора\\Налаштування\\Ключі"));
    EXPECT_EQ(key.readString("Шлях"), "C:\\Дані \"лапки\" \\кінець\\");
    EXPECT_EQ(key.readString(""), "типове значення");
    EXPECT_EQ(key.readString("Порожнє"), "");
    EXPECT_EQ(key.readString("Long"), longText);
    EXPECT_EQ(key.readDword("Лічильник"), 0xDEADBEEFu);
    EXPECT_EQ(key.readBinary("Байти"), bytes);
    EXPECT_EQ(key.readBinary("Великі"), std::vector<std::uint8_t>(100, 0xAB));
    EXPECT_EQ(key.readMultiString("Список"), list);
    EXPECT_EQ(key.readString("Expand"), "%HOME%\\x");
    ASSERT_TRUE(key.value("Expand"));
    EXPECT_EQ(key.value("Expand")->type, REG_EXPAND_SZ);
    ASSERT_TRUE(key.value("Odd"));
    EXPECT_EQ(key.value("Odd")->data, (std::vector<std::uint8_t>{0x41, 0x00, 0x42}));
    // Values keep the order they were written in.
    EXPECT_EQ(key.valueNames().front(), "Шлях");
    EXPECT_TRUE(RegistryKey::exists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Велмора\\Інше"));
}

TEST_F(RegistryTest, ExportOfMissingBranchFails)
{
    std::string error;
    EXPECT_FALSE(exportRegistryBranch("HKEY_CURRENT_USER\\Software\\Nothing", dir_ / "x.reg", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(dir_ / "x.reg"));
    EXPECT_FALSE(exportRegistryBranch("HKEY_NOWHERE\\Software", dir_ / "x.reg", &error));
}

TEST_F(RegistryTest, KeysAndValuesAreCaseInsensitive)
{
    {
        RegistryKey key;
        ASSERT_TRUE(key.create(HKEY_CURRENT_USER, "Software\\Велмора\\Key Medias\\Ґанок Її"));
        key.writeDword("OrderNumber", 1);
        key.writeDword("ORDERNUMBER", 2); // the same value
    }
    RegistryKey key;
    ASSERT_TRUE(key.open(HKEY_CURRENT_USER, "SOFTWARE\\ВЕЛМОРА\\key medias\\ґАНОК їЇ\\"));
    EXPECT_EQ(key.readDword("ordernumber"), 2u);
    EXPECT_EQ(key.valueNames(), std::vector<std::string>{"OrderNumber"});
    // Creating an existing key under another spelling keeps the first spelling.
    RegistryKey again;
    ASSERT_TRUE(again.create(HKEY_CURRENT_USER, "software\\велмора"));
    EXPECT_EQ(again.subKeyNames(), std::vector<std::string>{"Key Medias"});
    EXPECT_TRUE(deleteRegistryTree(HKEY_CURRENT_USER, "SOFTWARE\\велМОРА"));
    EXPECT_FALSE(RegistryKey::exists(HKEY_CURRENT_USER, "Software\\Велмора"));
}

TEST_F(RegistryTest, ReadersRefuseOtherKinds)
{
    RegistryKey key;
    ASSERT_TRUE(key.create(HKEY_USERS, ".DEFAULT\\Software\\X"));
    key.writeString("Text", "5");
    key.writeDword("Number", 5);
    key.setValue("Short", RegistryValue{REG_DWORD, {1, 2}});
    EXPECT_FALSE(key.readDword("Text"));
    EXPECT_FALSE(key.readString("Number"));
    EXPECT_FALSE(key.readDword("Short"));
    EXPECT_FALSE(key.readBinary("Number"));
    EXPECT_FALSE(key.readString("Missing"));
    EXPECT_EQ(key.lastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, Win32NarrowInterface)
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    const std::string path = utf8ToCp1251("SOFTWARE\\Велмора\\End User\\");
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &key),
              ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
        ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);

    const std::string text = utf8ToCp1251("Адреса");
    ASSERT_EQ(RegSetValueExA(key, "Address", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), text.size() + 1),
              ERROR_SUCCESS);
    const DWORD one = 1;
    ASSERT_EQ(RegSetValueExA(key, "Use", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);

    // Type and size first, then a short buffer, then the data.
    DWORD type = 0;
    DWORD size = 0;
    ASSERT_EQ(RegQueryValueExA(key, "address", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, text.size() + 1);
    char buffer[64] = {};
    DWORD small = 3;
    EXPECT_EQ(RegQueryValueExA(key, "Address", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &small),
              ERROR_MORE_DATA);
    EXPECT_EQ(small, text.size() + 1);
    size = sizeof buffer;
    ASSERT_EQ(RegQueryValueExA(key, "Address", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(buffer), text);
    EXPECT_EQ(RegQueryValueExA(key, "Nothing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);

    // The same value through the UTF-8 interface.
    RegistryKey utf8;
    ASSERT_TRUE(utf8.open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Велмора\\End User"));
    EXPECT_EQ(utf8.readString("Address"), "Адреса");

    // Enumeration: values in written order, subkeys in name order, then the end.
    char name[32];
    DWORD nameLength = sizeof name;
    ASSERT_EQ(RegEnumValueA(key, 1, name, &nameLength, nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::string(name), "Use");
    EXPECT_EQ(nameLength, 3u);
    EXPECT_EQ(type, REG_DWORD);
    nameLength = sizeof name;
    EXPECT_EQ(RegEnumValueA(key, 2, name, &nameLength, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    HKEY sub = nullptr;
    for (const char* s : {"Proxy", "FileStore", "OCSP"}) {
        ASSERT_EQ(RegCreateKeyExA(key, s, 0, nullptr, 0, KEY_WRITE, nullptr, &sub, nullptr), ERROR_SUCCESS);
        RegCloseKey(sub);
    }
    std::vector<std::string> names;
    for (DWORD i = 0; RegEnumKeyA(key, i, name, sizeof name) == ERROR_SUCCESS; ++i) {
        names.emplace_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"FileStore", "OCSP", "Proxy"}));
    EXPECT_EQ(RegEnumKeyA(key, 0, name, 5), ERROR_MORE_DATA);

    // A key with subkeys is not deleted by RegDeleteKeyA; RegDeleteTreeA removes it.
    HKEY parent = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_ALL_ACCESS, &parent), ERROR_SUCCESS);
    const std::string velmora = utf8ToCp1251("Велмора");
    EXPECT_EQ(RegDeleteKeyA(parent, velmora.c_str()), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTreeA(parent, velmora.c_str()), ERROR_SUCCESS);
    // The handle of the deleted key now fails.
    size = sizeof buffer;
    EXPECT_EQ(RegQueryValueExA(key, "Address", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size),
              ERROR_KEY_DELETED);
    EXPECT_EQ(RegSetValueExA(key, "Use", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(parent), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExA(nullptr, "SOFTWARE", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, WritesThrowAndNamesThatCannotBeStoredAreRefused)
{
    RegistryKey closed;
    EXPECT_THROW(closed.writeDword("x", 1), RegistryError);
    RegistryKey key;
    ASSERT_TRUE(key.create(HKEY_CURRENT_USER, "Software\\X"));
    EXPECT_THROW(key.writeString("line\nbreak", "v"), RegistryError);
    EXPECT_FALSE(key.create(HKEY_CURRENT_USER, "Software\\bad\rname"));
    EXPECT_FALSE(key.create(HKEY_CURRENT_USER, "Software\\" + std::string(256, 'k')));
    EXPECT_EQ(key.lastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, DamagedHiveIsNeitherReadNorOverwritten)
{
    fs::create_directories(registryFolder());
    const fs::path hive = registryFolder() / "HKEY_CURRENT_USER.reg";
    const std::string damaged =
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\X]\r\n\"v\"=dword:zz\r\n";
    writeFile(hive, damaged);
    RegistryKey key;
    EXPECT_FALSE(key.create(HKEY_CURRENT_USER, "Software\\Y"));
    EXPECT_EQ(key.lastError(), ERROR_BADDB);
    EXPECT_FALSE(key.open(HKEY_CURRENT_USER, "X"));
    EXPECT_EQ(readFile(hive), damaged);
}

TEST_F(RegistryTest, HiveFileIsRegistryExportText)
{
    RegistryKey key;
    ASSERT_TRUE(key.create(HKEY_CURRENT_USER, "Software\\Velmora"));
    key.writeString("Path", "/home/x");
    const std::string text = readFile(registryFolder() / "HKEY_CURRENT_USER.reg");
    EXPECT_EQ(text,
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_CURRENT_USER]\r\n\r\n"
              "[HKEY_CURRENT_USER\\Software]\r\n\r\n"
              "[HKEY_CURRENT_USER\\Software\\Velmora]\r\n\"Path\"=\"/home/x\"\r\n\r\n");
    // Nothing but the hive and its lock file is left behind.
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(registryFolder())) {
        files.push_back(e.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{".HKEY_CURRENT_USER.lock", "HKEY_CURRENT_USER.reg"}));
}

TEST_F(RegistryTest, ChangesByAnotherWriterAreSeen)
{
    RegistryKey key;
    ASSERT_TRUE(key.create(HKEY_CURRENT_USER, "Software\\Velmora"));
    key.writeDword("A", 1);
    // Another program edits the file: the next read sees it.
    const fs::path file = dir_ / "edit.reg";
    writeFile(
        file,
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Velmora]\r\n\"A\"=dword:2\r\n");
    ASSERT_TRUE(importRegistryFile(file));
    EXPECT_EQ(key.readDword("A"), 2u);
}

// A writer waits for another that holds the hive, but not without end: a holder that never lets go (stopped, hung)
// makes the write fail rather than freeze the window that asked for it.
TEST_F(RegistryTest, AWriterWaitsForTheHiveButNotForEver)
{
    RegistryKey key;
    ASSERT_TRUE(key.create(HKEY_CURRENT_USER, "Software\\Velmora"));
    FileLock other(registryFolder() / ".HKEY_CURRENT_USER.lock");
    ASSERT_TRUE(other.tryLock());
    std::thread release([&other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.unlock();
    });
    key.writeDword("A", 1);
    release.join();
    EXPECT_EQ(key.readDword("A"), 1u);

    ASSERT_TRUE(other.tryLock());
    EXPECT_THROW(key.writeDword("A", 2), RegistryError);
    EXPECT_EQ(key.lastError(), ERROR_CANTWRITE);
    other.unlock();
    EXPECT_EQ(key.readDword("A"), 1u);
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing)
{
    constexpr int kValues = 40;
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t children[2] = {};
    for (int c = 0; c < 2; ++c) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            char byte = 0;
            ::close(go[1]);
            if (::read(go[0], &byte, 1) != 0) {
                ::_exit(3);
            }
            int failures = 0;
            for (int i = 0; i < kValues; ++i) {
                RegistryKey key;
                if (!key.create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared")) {
                    ++failures;
                    continue;
                }
                try {
                    key.writeDword("p" + std::to_string(c) + "_" + std::to_string(i), static_cast<DWORD>(i));
                } catch (...) {
                    ++failures;
                }
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children[c] = pid;
    }
    // Closing the pipe releases both writers at the same moment.
    ::close(go[0]);
    ::close(go[1]);
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    RegistryKey key;
    ASSERT_TRUE(key.open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared"));
    EXPECT_EQ(key.valueNames().size(), 2u * kValues);
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < kValues; ++i) {
            EXPECT_EQ(key.readDword("p" + std::to_string(c) + "_" + std::to_string(i)), static_cast<DWORD>(i));
        }
    }
}

TEST_F(RegistryTest, ThreadsWritingAtOnceLoseNothing)
{
    constexpr int kThreads = 4;
    constexpr int kValues = 15;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            RegistryKey key;
            if (key.create(HKEY_CURRENT_USER, "Software\\Threads")) {
                for (int i = 0; i < kValues; ++i) {
                    key.writeString("t" + std::to_string(t) + "_" + std::to_string(i), std::to_string(i));
                }
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    RegistryKey key;
    ASSERT_TRUE(key.open(HKEY_CURRENT_USER, "Software\\Threads"));
    EXPECT_EQ(key.valueNames().size(), std::size_t{kThreads * kValues});
}

// ---- The ".reg" reader ---------------------------------------------------------------------------

struct ReaderCase
{
    const char* name;
    std::string text;
    bool accepted;
};

TEST(RegistryReader, AcceptsAndRefuses)
{
    const std::string h = "Windows Registry Editor Version 5.00\r\n\r\n";
    const std::vector<ReaderCase> cases = {
        {"minimal", h, true},
        {"lf line ends and comments",
         "Windows Registry Editor Version 5.00\n; note\n[HKCU\\A]\n\"x\"=\"y\" ; tail\n",
         true},
        {"no header", "[HKEY_CURRENT_USER\\A]\r\n", false},
        {"empty", "", false},
        {"unknown root", h + "[HKEY_NOWHERE\\A]\r\n", false},
        {"unterminated key", h + "[HKEY_CURRENT_USER\\A\r\n", false},
        {"value before key", h + "\"x\"=dword:1\r\n", false},
        {"bad dword", h + "[HKEY_CURRENT_USER\\A]\r\n\"x\"=dword:123456789\r\n", false},
        {"bad hex byte", h + "[HKEY_CURRENT_USER\\A]\r\n\"x\"=hex:0g\r\n", false},
        {"three-digit hex byte", h + "[HKEY_CURRENT_USER\\A]\r\n\"x\"=hex:100\r\n", false},
        {"unterminated text", h + "[HKEY_CURRENT_USER\\A]\r\n\"x\"=\"abc\r\n", false},
        {"text after value", h + "[HKEY_CURRENT_USER\\A]\r\n\"x\"=\"abc\" junk\r\n", false},
        {"missing equals", h + "[HKEY_CURRENT_USER\\A]\r\n\"x\" dword:1\r\n", false},
        {"unknown form", h + "[HKEY_CURRENT_USER\\A]\r\n\"x\"=qword:1\r\n", false},
        {"stray text", h + "[HKEY_CURRENT_USER\\A]\r\nhello\r\n", false},
        {"values under a deleted key", h + "[-HKEY_CURRENT_USER\\A]\r\n\"x\"=dword:1\r\n", false},
        {"key name too long", h + "[HKEY_CURRENT_USER\\" + std::string(256, 'k') + "]\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegistryTree tree;
        tree.create("HKEY_CURRENT_USER\\Keep");
        std::string error;
        EXPECT_EQ(tree.apply(c.text, &error), c.accepted) << error;
        if (!c.accepted) {
            EXPECT_FALSE(error.empty());
            // Nothing of a refused file is applied.
            EXPECT_EQ(tree.format(), h + "[HKEY_CURRENT_USER]\r\n\r\n[HKEY_CURRENT_USER\\Keep]\r\n\r\n");
        }
    }
}

TEST(RegistryReader, ReadsTheFormsOfTheFormat)
{
    RegistryTree tree;
    tree.create("HKEY_LOCAL_MACHINE\\Old\\Deep");
    const std::string text = "Windows Registry Editor Version 5.00\r\n\r\n"
                             "[-HKEY_LOCAL_MACHINE\\Old]\r\n"
                             "[HKLM\\Software\\A]\r\n"
                             "@=\"default\"\r\n"
                             "\"Bin\"=hex:01,02,\\\r\n  03,04\r\n"
                             "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
                             "\"Kind\"=hex(2b):ff\r\n"
                             "\"Gone\"=\"x\"\r\n"
                             "\"Gone\"=-\r\n"
                             "\"Empty\"=hex:\r\n";
    std::string error;
    ASSERT_TRUE(tree.apply(text, &error)) << error;
    EXPECT_EQ(tree.find("HKEY_LOCAL_MACHINE\\Old"), nullptr);
    const auto* key = tree.find("HKEY_LOCAL_MACHINE\\Software\\A");
    ASSERT_NE(key, nullptr);
    ASSERT_NE(key->findValue(""), nullptr);
    EXPECT_EQ(registryStringFromData(key->findValue("")->data), "default");
    EXPECT_EQ(key->findValue("Bin")->data, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(registryMultiStringFromData(key->findValue("Multi")->data), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(key->findValue("Kind")->type, 0x2bu);
    EXPECT_EQ(key->findValue("Gone"), nullptr);
    EXPECT_TRUE(key->findValue("Empty")->data.empty());

    // What is written reads back to the same text.
    RegistryTree copy;
    ASSERT_TRUE(copy.apply(tree.format(), &error)) << error;
    EXPECT_EQ(copy.format(), tree.format());
}

TEST(RegistryReader, ReadsUtf16AndRegedit4Files)
{
    // UTF-16LE with BOM, as the system's editor saves.
    const std::u16string wide =
        u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Ключ]\r\n\"Ім'я\"=\"Значення\"\r\n";
    std::string bytes = "\xFF\xFE";
    for (const char16_t u : wide) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    RegistryTree tree;
    ASSERT_TRUE(tree.apply(bytes));
    ASSERT_NE(tree.find("HKEY_CURRENT_USER\\ключ"), nullptr);
    EXPECT_EQ(registryStringFromData(tree.find("HKEY_CURRENT_USER\\Ключ")->findValue("ім'я")->data), "Значення");

    // REGEDIT4 is in the narrow code page.
    RegistryTree old;
    ASSERT_TRUE(old.apply(utf8ToCp1251("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Ключ]\r\n\"a\"=\"Б\"\r\n")));
    ASSERT_NE(old.find("HKEY_CURRENT_USER\\Ключ"), nullptr);
    EXPECT_EQ(registryStringFromData(old.find("HKEY_CURRENT_USER\\Ключ")->findValue("a")->data), "Б");
}

TEST(RegistryNames, CompareWithoutCase)
{
    const std::tuple<const char*, const char*, int> cases[] = {
        {"Software", "SOFTWARE", 0},
        {"ґанок", "ҐАНОК", 0},
        {"їжак", "ЇЖАК", 0},
        {"єнот", "ЄНОТ", 0},
        {" іній", " ІНІЙ", 0},
        {"ёлка", "ЁЛКА", 0},
        {"café", "CAFÉ", 0},
        {"a", "b", -1},
        {"B", "a", 1},
        {"а", "a", 1},
        {"", "", 0},
        {"ab", "a", 1},
    };
    for (const auto& [a, b, expected] : cases) {
        EXPECT_EQ(registryNamesCompare(a, b), expected) << a << " / " << b;
    }
}

} // namespace

namespace {

TEST_F(RegistryTest, ReadOnlyHiveRefusesWriteAccessOnly)
{
    {
        RegistryKey key;
        ASSERT_TRUE(key.create(HKEY_LOCAL_MACHINE, "Software\\Held"));
        key.writeDword("Kept", 1);
    }
    setRegistryHiveReadOnly(HKEY_LOCAL_MACHINE, true);
    HKEY h = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Held", 0, KEY_READ, &h), ERROR_SUCCESS);
    const DWORD one = 1;
    EXPECT_EQ(RegSetValueExA(h, "New", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_ACCESS_DENIED);
    RegCloseKey(h);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Held", 0, KEY_READ | KEY_SET_VALUE, &h),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(h);
    setRegistryHiveReadOnly(HKEY_LOCAL_MACHINE, false);
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(h);
}

// A FIFO in place of a hive or of a file to import fails at once instead of waiting for a writer.
TEST_F(RegistryTest, FifosFailAtOnce)
{
    fs::create_directories(registryFolder());
    ASSERT_EQ(::mkfifo((registryFolder() / "HKEY_CURRENT_USER.reg").c_str(), 0600), 0);
    RegistryKey key;
    EXPECT_FALSE(key.open(HKEY_CURRENT_USER, "Software"));
    EXPECT_EQ(key.lastError(), ERROR_CANTREAD);
    const fs::path fifo = dir_ / "import.reg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string error;
    EXPECT_FALSE(importRegistryFile(fifo, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

// A writer killed between writing its copy and renaming it leaves "<hive>.reg.qaxtmp-XXXXXX"; the next open of
// the hive removes it, and only it: a user's own copy of the hive stays.
TEST_F(RegistryTest, CopiesOfAKilledWriterGoAtTheNextOpen)
{
    fs::create_directories(registryFolder());
    const std::string hive =
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n\"A\"=dword:00000001\r\n";
    writeFile(registryFolder() / "HKEY_CURRENT_USER.reg", hive);
    writeFile(registryFolder() / "HKEY_CURRENT_USER.reg.qaxtmp-Ab3xYz", "half a hive");
    writeFile(registryFolder() / "HKEY_LOCAL_MACHINE.reg.qaxtmp-Ab3xYz", "another hive's");
    for (const char* kept : {"HKEY_CURRENT_USER.reg.keep", "HKEY_CURRENT_USER.reg.backup"}) {
        writeFile(registryFolder() / kept, "not a copy");
    }
    RegistryKey key;
    ASSERT_TRUE(key.open(HKEY_CURRENT_USER, "Software"));
    EXPECT_EQ(key.readDword("A"), 1u);
    EXPECT_FALSE(fs::exists(registryFolder() / "HKEY_CURRENT_USER.reg.qaxtmp-Ab3xYz"));
    EXPECT_TRUE(fs::exists(registryFolder() / "HKEY_LOCAL_MACHINE.reg.qaxtmp-Ab3xYz"));
    EXPECT_TRUE(fs::exists(registryFolder() / "HKEY_CURRENT_USER.reg.keep"));
    EXPECT_TRUE(fs::exists(registryFolder() / "HKEY_CURRENT_USER.reg.backup"));
    EXPECT_EQ(readFile(registryFolder() / "HKEY_CURRENT_USER.reg"), hive);

    // The real thing: a writer process killed while it holds its copy.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RegistryKey w;
        if (w.create(HKEY_LOCAL_MACHINE, "Software\\Killed")) {
            w.writeString("V", std::string(1 << 20, 'k'));
        }
        ::_exit(0);
    }
    // Kill it at some point of its work; whatever it left, the next open leaves no copy behind.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    RegistryKey again;
    again.open(HKEY_LOCAL_MACHINE, "Software");
    for (const auto& e : fs::directory_iterator(registryFolder())) {
        const std::string name = e.path().filename().string();
        EXPECT_FALSE(name.rfind("HKEY_LOCAL_MACHINE.reg.", 0) == 0) << name;
    }
}

// Importing one file over two hives changes both or neither.
TEST_F(RegistryTest, ImportOverTwoHivesIsAllOrNothing)
{
    const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
    const auto importText = [&](const std::string& big) {
        return header + "[HKEY_CURRENT_USER\\Software\\T]\r\n\"A\"=dword:00000002\r\n\r\n"
               + "[HKEY_LOCAL_MACHINE\\Software\\T]\r\n\"B\"=\"" + big + "\"\r\n";
    };
    const auto seed = [&] {
        RegistryKey user;
        ASSERT_TRUE(user.create(HKEY_CURRENT_USER, "Software\\T"));
        user.writeDword("A", 1);
    };
    const fs::path file = dir_ / "two.reg";

    // The second hive is damaged.
    seed();
    const std::string userHive = readFile(registryFolder() / "HKEY_CURRENT_USER.reg");
    writeFile(registryFolder() / "HKEY_LOCAL_MACHINE.reg", header + "[HKEY_LOCAL_MACHINE\\X]\r\n\"v\"=dword:zz\r\n");
    writeFile(file, importText("2"));
    EXPECT_FALSE(importRegistryFile(file));
    EXPECT_EQ(readFile(registryFolder() / "HKEY_CURRENT_USER.reg"), userHive);
    fs::remove(registryFolder() / "HKEY_LOCAL_MACHINE.reg");

    // The second hive is switched read-only.
    setRegistryHiveReadOnly(HKEY_LOCAL_MACHINE, true);
    EXPECT_FALSE(importRegistryFile(file));
    setRegistryHiveReadOnly(HKEY_LOCAL_MACHINE, false);
    EXPECT_EQ(readFile(registryFolder() / "HKEY_CURRENT_USER.reg"), userHive);

    // The disk fills up while the second hive is written.
    qax::testing::SmallDisk disk;
    QAX_REQUIRE_SMALL_DISK(disk);
    ::setenv("QAX_REGISTRY_DIR", disk.Path("registry").c_str(), 1);
    seed();
    const std::string smallHive = readFile(registryFolder() / "HKEY_CURRENT_USER.reg");
    writeFile(file, importText(std::string(96 * 1024, 'b')));
    std::string error;
    EXPECT_FALSE(importRegistryFile(file, &error));
    EXPECT_EQ(readFile(registryFolder() / "HKEY_CURRENT_USER.reg"), smallHive);
    EXPECT_FALSE(fs::exists(registryFolder() / "HKEY_LOCAL_MACHINE.reg"));
    for (const auto& e : fs::directory_iterator(registryFolder())) {
        EXPECT_EQ(e.path().filename().string().find(".reg."), std::string::npos) << e.path();
    }
    RegistryKey user;
    ASSERT_TRUE(user.open(HKEY_CURRENT_USER, "Software\\T"));
    EXPECT_EQ(user.readDword("A"), 1u);
    // With room for both, both change.
    writeFile(file, importText("small"));
    ASSERT_TRUE(importRegistryFile(file, &error)) << error;
    EXPECT_EQ(user.readDword("A"), 2u);
    ::setenv("QAX_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
}

} // namespace
