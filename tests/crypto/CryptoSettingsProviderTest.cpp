// "settings.reg" over the real provider: settings made in the provider's settings window are exported when
// the client closes, and after the registry lost or reset them, the import at start-up brings them back for
// the provider's next start. A file that cannot be read changes nothing.
#include "client/core/CryptoManagerImpl.h"
#include "tests/crypto/ProviderProfile.h"
#include "tests/provider/SettingsWriter.h"
#include "tests/provider/TarvelDouble.h"

#include "nostrel/nostrel.h"
#include "platform/Registry.h"
#include "platform/Text.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::HKEY_LOCAL_MACHINE;

constexpr const char* kProviderBranch = "SOFTWARE\\Velmora\\Holvard-1.3";

// The values the settings window writes: Cyrillic texts (code page 1251 in the records) and the characters the
// registry-export format escapes.
const std::string kProxyUser = platform::utf8ToCp1251("оператор");
const std::string kProxyPassword = platform::utf8ToCp1251("п\"а\\с;=ь");
const std::string kOcspAddress = "ocsp.example;ocsp2.example";

// The store folder the window chooses; set by the test before the window opens.
std::string g_windowStore;

void copyText(char* to, std::size_t room, const std::string& text)
{
    std::memset(to, 0, room);
    std::memcpy(to, text.data(), std::min(text.size(), room - 1));
}

void windowWrites(CASettingsObject* settings)
{
    FileStoreSettings f{};
    settings->ops->GetFileStore(settings, &f);
    copyText(f.Path, sizeof f.Path, g_windowStore);
    f.CheckCRLs = 1;
    f.ExpireTime = 7200;
    ProxySettings p{};
    p.Use = 1;
    copyText(p.Address, sizeof p.Address, "proxy.example");
    copyText(p.Port, sizeof p.Port, "3128");
    copyText(p.User, sizeof p.User, kProxyUser);
    copyText(p.Password, sizeof p.Password, kProxyPassword);
    p.SavePassword = 1;
    OCSPSettings o{};
    o.Use = 1;
    copyText(o.Address, sizeof o.Address, kOcspAddress);
    copyText(o.Port, sizeof o.Port, "80");
    ASSERT_EQ(settings->ops->SetFileStore(settings, &f), 1);
    ASSERT_EQ(settings->ops->SetProxy(settings, &p), 1);
    ASSERT_EQ(settings->ops->SetOCSP(settings, &o), 1);
}

// What the window shows when it opens again.
FileStoreSettings g_shownStore;
ProxySettings g_shownProxy;
OCSPSettings g_shownOcsp;

void windowReads(CASettingsObject* settings)
{
    g_shownStore = {};
    g_shownProxy = {};
    g_shownOcsp = {};
    settings->ops->GetFileStore(settings, &g_shownStore);
    settings->ops->GetProxy(settings, &g_shownProxy);
    settings->ops->GetOCSP(settings, &g_shownOcsp);
}

class CryptoSettingsOverTheProvider : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(data.isValid());
        windowStore = profile.folder() / "work" / "Сховище ЦСК";
        fs::create_directories(windowStore);
        g_windowStore = platform::utf8ToCp1251(windowStore.string());
        settingsFile = data.filePath(QStringLiteral("settings.reg"));
    }

    // A start of the client: the provider initialised with what the registry holds, and the window's double
    // answering with confirm.
    void start(void (*window)(CASettingsObject*) = nullptr)
    {
        manager = std::make_shared<qax::TCryptoManager>();
        TarvelDoubleState* state = qaxtest::attachTarvelDouble(profile.folder());
        ASSERT_NE(state, nullptr);
        state->answerWhenEmpty = 1;
        state->settingsEdit = window;
    }

    void stop() { manager.reset(); }

    // The store folder of the provider's running settings (code page 1251), "<none>" while it has none.
    std::string providerStore() const
    {
        const fs::path library = profile.folder() / "libNostrel.so";
        void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle == nullptr) {
            return "<not loaded>";
        }
        auto get = reinterpret_cast<decltype(&NstGetStoragePath)>(::dlsym(handle, "NstGetStoragePath"));
        char path[NST_STORAGE_PATH_SIZE] = {};
        const bool ok = get != nullptr && get(path) == 1;
        ::dlclose(handle);
        return ok ? std::string(path) : "<none>";
    }

    // Session one: the settings made in the provider's window, then the file written as the client closes.
    void exportWindowSettings()
    {
        ASSERT_NO_FATAL_FAILURE(start(windowWrites));
        manager->ShowSettings();
        ASSERT_EQ(providerStore(), g_windowStore);
        ASSERT_TRUE(manager->ExportSettings(settingsFile));
        stop();
    }

    qaxtest::ProviderProfile profile{0};
    QTemporaryDir data;
    fs::path windowStore;
    QString settingsFile;
    std::shared_ptr<qax::TCryptoManager> manager;
};

TEST_F(CryptoSettingsOverTheProvider, WindowSettingsComeBackFromTheFileAtTheNextStart)
{
    const struct
    {
        const char* name;
        std::function<void(const fs::path&)> betweenSessions;
    } cases[] = {
        {"registry lost",
         [](const fs::path&) { ASSERT_TRUE(platform::deleteRegistryTree(HKEY_LOCAL_MACHINE, kProviderBranch)); }},
        {"registry reset",
         [](const fs::path& other) {
             fs::create_directories(other);
             ASSERT_TRUE(qaxtest::writeMachineSettings(other.string()));
         }},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(exportWindowSettings());
        ASSERT_NO_FATAL_FAILURE(c.betweenSessions(profile.folder() / "work" / "reset-store"));

        // Session two: the client's start imports the file twice around creating the manager.
        ASSERT_NO_FATAL_FAILURE(start());
        EXPECT_TRUE(manager->ImportSettings(settingsFile));
        EXPECT_TRUE(manager->ImportSettings(settingsFile));
        stop();

        // Session three: the provider starts on the settings the window made.
        ASSERT_NO_FATAL_FAILURE(start(windowReads));
        EXPECT_EQ(providerStore(), g_windowStore);
        manager->ShowSettings();
        EXPECT_STREQ(g_shownStore.Path, g_windowStore.c_str());
        EXPECT_EQ(g_shownStore.CheckCRLs, 1);
        EXPECT_EQ(g_shownStore.ExpireTime, 7200);
        EXPECT_EQ(g_shownProxy.Use, 1);
        EXPECT_STREQ(g_shownProxy.Address, "proxy.example");
        EXPECT_STREQ(g_shownProxy.Port, "3128");
        EXPECT_EQ(std::string(g_shownProxy.User), kProxyUser);
        EXPECT_EQ(std::string(g_shownProxy.Password), kProxyPassword);
        EXPECT_EQ(g_shownProxy.SavePassword, 1);
        EXPECT_EQ(g_shownOcsp.Use, 1);
        EXPECT_EQ(std::string(g_shownOcsp.Address), kOcspAddress);
        stop();
    }
}

// A file the client cannot read (gone, not an export, cut short by a crash while it was written) fails the
// import and leaves the provider on the settings it has, and the next close writes a good file again.
TEST_F(CryptoSettingsOverTheProvider, AnUnreadableFileChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(exportWindowSettings());
    QFile good(settingsFile);
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray exported = good.readAll();
    good.close();
    // Inside the proxy password (the first character of it is written).
    const QByteArray passwordStart = QByteArray("\"Password\"=\"") + QStringLiteral("п").toUtf8();
    const qsizetype password = exported.indexOf(passwordStart);
    ASSERT_GT(password, 0) << exported.toStdString();

    const struct
    {
        const char* name;
        QByteArray content; // empty: no file
    } cases[] = {
        {"missing", {}},
        {"not an export", "settings of the provider\r\n"},
        {"cut inside a text", exported.left(password + passwordStart.size())},
        {"cut after a key's opening bracket", exported.left(exported.indexOf("[HKEY", 10) + 20)},
    };

    const fs::path other = profile.folder() / "work" / "reset-store";
    fs::create_directories(other);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The registry differs from the file: the import must not bring back what the file holds.
        ASSERT_TRUE(qaxtest::writeMachineSettings(other.string()));
        QFile::remove(settingsFile);
        if (!c.content.isEmpty()) {
            QFile bad(settingsFile);
            ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
            bad.write(c.content);
        }
        ASSERT_NO_FATAL_FAILURE(start(windowReads));
        EXPECT_FALSE(manager->ImportSettings(settingsFile));
        EXPECT_EQ(providerStore(), other.string());
        stop();

        ASSERT_NO_FATAL_FAILURE(start(windowReads));
        EXPECT_EQ(providerStore(), other.string());
        manager->ShowSettings();
        EXPECT_STREQ(g_shownStore.Path, other.c_str());
        EXPECT_EQ(g_shownProxy.Use, 0);
        EXPECT_STREQ(g_shownProxy.Address, "");
        ASSERT_TRUE(manager->ExportSettings(settingsFile));
        stop();
        QFile written(settingsFile);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_TRUE(written.readAll().contains(platform::cp1251ToUtf8(other.string()).c_str()));
    }
}

} // namespace
