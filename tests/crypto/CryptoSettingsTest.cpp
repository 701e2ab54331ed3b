// "settings.reg": the provider's settings branch exported and imported through the crypto manager.
#include "client/core/CryptoManagerImpl.h"
#include "tests/crypto/StubProvider.h"

#include "platform/Registry.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace {

using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;
using platform::RegistryKey;

constexpr const char* kBranch = "SOFTWARE\\Velmora\\Holvard-1.3";

// Every test points QAX_REGISTRY_DIR at a "registry" folder inside its own temporary directory,
// then seeds the Proxy key under the provider's branch with Address "proxy.example" and Port 3128,
// the values the tests later expect back.
class CryptoSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The last argument 1 overwrites any value left in the environment, so each test uses its
        // own temporary folder.
        setenv("QAX_REGISTRY_DIR", (dir.path() + "/registry").toUtf8().constData(), 1);
        manager = std::make_shared<qax::TCryptoManager>();
        RegistryKey key;
        ASSERT_TRUE(key.create(HKEY_LOCAL_MACHINE, std::string(kBranch) + "\\Proxy"));
        key.writeString("Address", "proxy.example");
        key.writeDword("Port", 3128);
    }

    // Unsetting the variable keeps a later test from reaching a folder that QTemporaryDir has
    // already removed.
    void TearDown() override { unsetenv("QAX_REGISTRY_DIR"); }

    // The two markers tell a missing key apart from a key without the value, so a failed
    // comparison shows which one was absent.
    static std::string read(platform::HKEY root, const std::string& path, const std::string& name)
    {
        RegistryKey key;
        if (!key.open(root, path)) {
            return "<no key>";
        }
        return key.readString(name).value_or("<no value>");
    }

    QString file(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

    QTemporaryDir dir;
    qaxtest::StubProviderFolder folder{NOSTREL_STUB_FILE};
    std::shared_ptr<qax::TCryptoManager> manager;
};

TEST_F(CryptoSettings, ExportChangeImportRestoresTheValue)
{
    const QString settings = file("settings.reg");
    {
        QFile old(settings);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("stale content of an earlier export\n");
    }
    // The earlier file is written first so the export must replace it rather than create a new
    // file.
    ASSERT_TRUE(manager->ExportSettings(settings));

    struct stat st
    {};

    ASSERT_EQ(::stat(settings.toUtf8().constData(), &st), 0);
    // Masking with 0777 drops the file-type bits, so only the owner may read and write the
    // exported settings.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    RegistryKey key;
    // The key is opened with full access so it can be written; the same handle later reads Port
    // after the import.
    ASSERT_TRUE(key.open(HKEY_LOCAL_MACHINE, std::string(kBranch) + "\\Proxy", platform::KEY_ALL_ACCESS));
    key.writeString("Address", "changed.example");
    EXPECT_EQ(read(HKEY_LOCAL_MACHINE, std::string(kBranch) + "\\Proxy", "Address"), "changed.example");

    ASSERT_TRUE(manager->ImportSettings(settings));
    EXPECT_EQ(read(HKEY_LOCAL_MACHINE, std::string(kBranch) + "\\Proxy", "Address"), "proxy.example");
    // Port was never changed, so the import must keep it at 3128 while it brings Address back.
    EXPECT_EQ(key.readDword("Port").value_or(0), 3128u);
}

// The file is the user's: keys it names outside the provider's branch are left alone.
TEST_F(CryptoSettings, ImportChangesNothingOutsideTheProviderBranch)
{
    // A sibling of the provider's branch; the file below tries to delete it and to overwrite
    // "Keep".
    RegistryKey other;
    ASSERT_TRUE(other.create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Velmora\\Other"));
    other.writeString("Keep", "yes");
    const QString settings = file("settings.reg");
    {
        std::ofstream out(settings.toStdString(), std::ios::binary);
        out << "Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Holvard-1.3\\Proxy]\r\n"
               "\"Address\"=\"from.file\"\r\n\r\n"
               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Holvard-1.3x]\r\n"
               "\"Planted\"=\"1\"\r\n\r\n"
               "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Other]\r\n\r\n"
               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Other]\r\n"
               "\"Keep\"=\"no\"\r\n\r\n"
               "[HKEY_CURRENT_USER\\Software\\Elsewhere]\r\n"
               "\"Planted\"=\"1\"\r\n";
    }
    ASSERT_TRUE(manager->ImportSettings(settings));
    EXPECT_EQ(read(HKEY_LOCAL_MACHINE, std::string(kBranch) + "\\Proxy", "Address"), "from.file");
    EXPECT_EQ(read(HKEY_LOCAL_MACHINE, "SOFTWARE\\Velmora\\Other", "Keep"), "yes");
    // "Holvard-1.3x" starts with the branch's name, so this shows the branch is matched as a whole
    // key path, not as a text prefix.
    EXPECT_FALSE(RegistryKey::exists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Velmora\\Holvard-1.3x"));
    EXPECT_FALSE(RegistryKey::exists(HKEY_CURRENT_USER, "Software\\Elsewhere"));
}

TEST_F(CryptoSettings, MissingOrMalformedFilesFail)
{
    // Three failures in a row: a file that is absent, one without the export header, and an export
    // into a folder that does not exist.
    EXPECT_FALSE(manager->ImportSettings(file("absent.reg")));
    const QString broken = file("broken.reg");
    {
        std::ofstream out(broken.toStdString(), std::ios::binary);
        out << "not a registry file\r\n";
    }
    EXPECT_FALSE(manager->ImportSettings(broken));
    EXPECT_FALSE(manager->ExportSettings(file("no-such-folder/settings.reg")));
    // None of the failed calls touched the registry, so the value seeded in SetUp is still there.
    EXPECT_EQ(read(HKEY_LOCAL_MACHINE, std::string(kBranch) + "\\Proxy", "Address"), "proxy.example");
}

} // namespace
