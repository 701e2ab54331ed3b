// The host-settings dialog over a settings image: the image refused when empty, an old-layout image coming back in
// both layouts, the configuration folder, the closed store, the stored SaveLoadedCerts, the TSP warning, Cancel and
// the image the caller frees through the formats facade.
#include "StoreWindowFixture.h"
#include "dialogs/keys/ShowRoutines.h"
#include "dialogs/keys/TarvelObjects.h"
#include "dialogs/settings/HostSettingsForm.h"

#include "platform/MessageBox.h"
#include "platform/RegistryTree.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

using namespace tarvel;
using namespace store_windows_test;

namespace {

namespace fs = std::filesystem;

// Both key prefixes are kept because the dialog writes each setting under the current layout and,
// where one exists, under the old layout too; the checks after OK read values back under either
// prefix.
constexpr const char* kCurrent = "HKEY_USERS\\.DEFAULT\\SOFTWARE\\Velmora\\Holvard-1.3\\End User\\";
constexpr const char* kOld = "HKEY_USERS\\.DEFAULT\\SOFTWARE\\Velmora\\Holvard-1\\End User\\";

// Every group but CMP in the older layout only.
std::string oldLayoutImage(const std::string& folder, int saveLoaded)
{
    // Only the old-layout groups are written and CMP has no group at all, so the dialog must
    // supply CMP itself. saveLoaded is appended as the eighth hex digit of the dword, so only 0 to
    // 9 give a well-formed value; the tests use 0 and 1.
    const std::string k = std::string("[") + kOld;
    return "Windows Registry Editor Version 5.00\n\n" + k + "CertificateCRLFolders]\n\"Certificates\"=\"" + folder
           + "\"\n\"CheckCRLsFlag\"=dword:00000000\n\"AutoRefreshFlag\"=dword:00000001\n\"SaveCFromOCSPLDAPFlag\"="
             "dword:0000000"
           + std::to_string(saveLoaded) + "\n\"CheckedStateExpirationPeriod\"=\"600\"\n\n" + k
           + "ProxyServer]\n\"ProxyUsingFlag\"=dword:00000001\n\"ProxyAnonymousAccessFlag\"=dword:00000001\n"
             "\"ProxyNameOrIPAddress\"=\"proxy.old\"\n\"ProxyPort\"=\"3128\"\n\n"
           + k + "TSPServer]\n\"GetTSFlag\"=dword:00000000\n\n" + k
           + "OCSPServer]\n\"ProcessOCSPFlag\"=dword:00000001\n\"ProcessOCSPBeforeFSFlag\"=dword:00000000\n\n" + k
           + "HTTPRequestor2]\n\"HTTPServerNameOrIPAddress\"=\"ocsp.old\"\n\"HTTPServerPort\"=\"80\"\n\n" + k
           + "LDAPServer]\n\"UseLDAPServerFlag\"=dword:00000000\n";
}

std::string textValue(const platform::RegistryTree& t, const std::string& key, const char* name)
{
    const auto* k = t.find(key);
    const auto* v = k != nullptr ? k->findValue(name) : nullptr;
    if (v == nullptr || v->type != platform::REG_SZ) {
        return "<none>";
    }
    std::string out;
    for (size_t i = 0; i + 1 < v->data.size() && v->data[i] != 0; i += 2) {
        out.push_back(static_cast<char>(v->data[i]));
    }
    return out;
}

// Only the first stored byte is returned, which is enough for the 0 and 1 flags checked here. -1
// marks a missing or non-DWORD value, so it can never match an expected flag.
int dwordValue(const platform::RegistryTree& t, const std::string& key, const char* name)
{
    const auto* k = t.find(key);
    const auto* v = k != nullptr ? k->findValue(name) : nullptr;
    if (v == nullptr || v->type != platform::REG_DWORD) {
        return -1;
    }
    return v->data[0];
}

// Each test gets its own empty registry directory through QAX_REGISTRY_DIR, so the settings files
// the dialog writes never mix between tests. The destructor removes that directory again.
class HostSettingsDialog : public StoreWindows
{
protected:
    HostSettingsDialog()
    {
        char tmpl[] = "/tmp/qax-host-settings-XXXXXX";
        // mkdtemp fills in the XXXXXX of tmpl in place, so tmpl then names the created directory;
        // if it fails, registry_ is an empty path.
        registry_ = ::mkdtemp(tmpl) != nullptr ? fs::path(tmpl) : fs::path();
        ::setenv("QAX_REGISTRY_DIR", registry_.c_str(), 1);
        // The context points at the test's facade, so the output image is later freed with
        // facade.ops->FreeBlob.
        ctx.fennix = &facade;
    }

    ~HostSettingsDialog() override
    {
        ::unsetenv("QAX_REGISTRY_DIR");
        // The error_code overload keeps the destructor from throwing when the directory cannot be
        // removed.
        std::error_code ec;
        fs::remove_all(registry_, ec);
    }

    // Runs the dialog on image, with action on the form once it is up; the result and the image returned.
    bool run(std::string image, const std::function<void(THostSettingsForm&)>& action, DataBlob& out)
    {
        // in points into the bytes of the by-value image, which lives until ShowHostSettings
        // returns.
        DataBlob in{static_cast<int32_t>(image.size()), reinterpret_cast<uint8_t*>(image.data())};
        // The handler must be registered before the call, because ShowHostSettings does not return
        // until the modal form closes. ASSERT_NE returns only from the lambda, so action is
        // skipped when the modal is not the form.
        onNextModal([action](QWidget* w) {
            auto* form = dynamic_cast<THostSettingsForm*>(w);
            ASSERT_NE(form, nullptr);
            action(*form);
        });
        return ShowHostSettings(&ctx, &in, &out, false, QString(), 0);
    }

    platform::RegistryTree tree(const DataBlob& image)
    {
        platform::RegistryTree t;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns
        // void.
        EXPECT_TRUE(t.apply(std::string(reinterpret_cast<const char*>(image.data), static_cast<size_t>(image.length))));
        return t;
    }

    fs::path registry_;
};

// An empty input is rejected through the plain interface: the call returns 0, out keeps its marker
// length of 5, and no modal window was ever opened.
TEST_F(HostSettingsDialog, AnEmptyImageIsRefusedBeforeAnyWindow)
{
    IDGUI* gui = nullptr;
    ASSERT_EQ(getDGUIInterface(&gui), 1);
    DataBlob in{0, nullptr};
    DataBlob out{5, nullptr};
    EXPECT_EQ(gui->ops->HostSettings(gui, &ctx, &in, &out, 0, nullptr, 0), 0);
    EXPECT_EQ(out.length, 5);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    gui->ops->Release(gui);
}

TEST_F(HostSettingsDialog, AnOldLayoutImageComesBackInBothLayoutsThroughTheFacade)
{
    // With the stores open the certificate Set buttons are enabled; the closed-store test below
    // expects the reverse.
    openStores();
    DataBlob out{};
    const bool ok = run(
        oldLayoutImage("/var/certs", 1),
        [&](THostSettingsForm& f) {
            // No message box means the old-layout image was taken as valid rather than replaced by
            // defaults.
            EXPECT_EQ(boxes.count(), 0u);
            EXPECT_EQ(f.windowTitle(), QStringLiteral("Параметри роботи"));
            EXPECT_EQ(f.TabsListView->count(), 5);
            EXPECT_EQ(f.TabsListView->item(4)->text(), QStringLiteral("CMP-сервер"));
            EXPECT_EQ(f.FSPathEdit->text(), QStringLiteral("/var/certs"));
            EXPECT_FALSE(f.FSPathEdit->isHidden());
            EXPECT_TRUE(f.FSAutoRefreshCheckBox->isHidden());
            // The image stores the flag as 1, yet the box shows it disabled and unchecked, and 0
            // is written back below.
            EXPECT_FALSE(f.FSSaveFromConnCheckBox->isEnabled());
            EXPECT_FALSE(f.FSSaveFromConnCheckBox->isChecked());
            EXPECT_EQ(f.ProxyAddressEdit->text(), QStringLiteral("proxy.old"));
            EXPECT_EQ(f.OCSPServerAddressEdit->text(), QStringLiteral("ocsp.old"));
            EXPECT_EQ(f.CMPServerPortEdit->text(), QString()) << "CMP off, its port cleared";
            EXPECT_TRUE(f.TSPServerSetButton->isEnabled());
            // Each of the five pages is made current in turn so that every page gets its own
            // screenshot.
            for (int i = 0; i < f.TabsListView->count(); ++i) {
                f.TabsListView->setCurrentRow(i);
                saveScreenshot(&f, ("host-settings-page-" + std::to_string(i) + ".png").c_str());
            }
            f.CertExpirationTimeEdit->setText(QStringLiteral("900"));
            f.OKButton->click();
        },
        out);
    ASSERT_TRUE(ok);
    ASSERT_NE(out.data, nullptr);
    // The tree keeps its own copy of the text, so the image can be freed before any value is
    // checked.
    const auto t = tree(out);
    facade.ops->FreeBlob(&facade, &out);
    EXPECT_EQ(textValue(t, std::string(kCurrent) + "FileStore", "Path"), "/var/certs");
    EXPECT_EQ(textValue(t, std::string(kCurrent) + "FileStore", "ExpireTime"), "900");
    // The one edit of 900 reaches both layouts: ExpireTime in the current one and
    // CheckedStateExpirationPeriod in the old one.
    EXPECT_EQ(textValue(t, std::string(kOld) + "CertificateCRLFolders", "CheckedStateExpirationPeriod"), "900");
    EXPECT_EQ(dwordValue(t, std::string(kCurrent) + "FileStore", "SaveLoadedCerts"), 0) << "stored as 1";
    EXPECT_EQ(dwordValue(t, std::string(kOld) + "CertificateCRLFolders", "SaveCFromOCSPLDAPFlag"), 0);
    EXPECT_EQ(textValue(t, std::string(kCurrent) + "Proxy", "Address"), "proxy.old");
    EXPECT_EQ(textValue(t, std::string(kOld) + "HTTPRequestor2", "HTTPServerNameOrIPAddress"), "ocsp.old");
    EXPECT_EQ(dwordValue(t, std::string(kCurrent) + "LDAP", "Use"), 0);
    EXPECT_EQ(dwordValue(t, std::string(kCurrent) + "CMP", "Use"), 0);
}

// A folder under /srv/config hides the folder line, its label and the save-loaded box, and moves
// the expiration row up to y 82. The path is still written back as read, while the proxy edit is
// saved.
TEST_F(HostSettingsDialog, AConfigurationFolderHidesTheFolderLineAndIsWrittenBackUnchanged)
{
    DataBlob out{};
    const bool ok = run(
        oldLayoutImage("/srv/config/certs/host1", 0),
        [&](THostSettingsForm& f) {
            EXPECT_TRUE(f.FSPathEdit->isHidden());
            EXPECT_TRUE(f.FSPathLabel->isHidden());
            EXPECT_TRUE(f.FSSaveFromConnCheckBox->isHidden());
            EXPECT_EQ(f.CertExpirationTimeLabel->y(), 82);
            saveScreenshot(&f, "host-settings-config-folder.png");
            f.ProxyAddressEdit->setText(QStringLiteral("proxy.new"));
            f.OKButton->click();
        },
        out);
    ASSERT_TRUE(ok);
    const auto t = tree(out);
    facade.ops->FreeBlob(&facade, &out);
    EXPECT_EQ(textValue(t, std::string(kCurrent) + "FileStore", "Path"), "/srv/config/certs/host1");
    EXPECT_EQ(textValue(t, std::string(kCurrent) + "Proxy", "Address"), "proxy.new");
}

// openStores is not called here, so all four Set buttons stay disabled. Ticking time stamps fills
// port 80 but no address. Apply then warns, switches to the TSP page and stays enabled; once an
// address is given, Apply succeeds and disables itself.
TEST_F(HostSettingsDialog, AClosedStoreDisablesTheCertificateButtonsAndTspNeedsAnAddress)
{
    DataBlob out{};
    const bool ok = run(
        oldLayoutImage("/var/certs", 0),
        [&](THostSettingsForm& f) {
            for (QPushButton* b :
                 {f.TSPServerSetButton, f.OCSPServerSetButton, f.LDAPSetButton, f.CMPServerSetButton}) {
                EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
            }
            f.GetTSCheckBox->click();
            EXPECT_EQ(f.TSPServerPortEdit->text(), QStringLiteral("80"));
            EXPECT_TRUE(f.TSPServerAddressEdit->text().isEmpty());
            // Clearing the recorder first makes last() the box raised by this Apply.
            boxes.clear();
            f.ApplyButton->click();
            EXPECT_EQ(boxes.last().text, "Не вказане ім'я або ІР-адреса TSP-сервера");
            EXPECT_EQ(boxes.last().flags, platform::MB_OK | platform::MB_ICONWARNING);
            EXPECT_EQ(f.PageControl->currentWidget(), f.pages[TSettingsPages::TSPPage]);
            EXPECT_TRUE(f.ApplyButton->isEnabled());
            f.TSPServerAddressEdit->setText(QStringLiteral("tsp.example"));
            f.ApplyButton->click();
            EXPECT_FALSE(f.ApplyButton->isEnabled());
            f.CancelButton->click();
        },
        out);
    EXPECT_FALSE(ok);
}

// Even after an Apply has written the file, Cancel deletes it and leaves out exactly as the caller
// set it: length 7 and the sentinel pointer.
TEST_F(HostSettingsDialog, CancelLeavesTheOutputAloneAndDeletesTheFile)
{
    uint8_t sentinel = 0;
    DataBlob out{7, &sentinel};
    fs::path file;
    const bool ok = run(
        oldLayoutImage("/var/certs", 0),
        [&](THostSettingsForm& f) {
            // The path is taken inside the callback, because the form no longer exists once run
            // returns.
            file = f.settings().registryFile();
            EXPECT_TRUE(fs::exists(file));
            f.CertExpirationTimeEdit->setText(QStringLiteral("30"));
            f.ApplyButton->click();
            f.CancelButton->click();
        },
        out);
    EXPECT_FALSE(ok);
    EXPECT_EQ(out.length, 7);
    EXPECT_EQ(out.data, &sentinel);
    EXPECT_FALSE(file.empty());
    EXPECT_FALSE(fs::exists(file));
}

// Text that is no registry file produces exactly one warning, default values such as 3600, and an
// enabled Apply.
TEST_F(HostSettingsDialog, AnImageThatIsNoRegistryFileGivesTheDefaultsWarning)
{
    DataBlob out{};
    const bool ok = run(
        "not a registry file",
        [&](THostSettingsForm& f) {
            ASSERT_EQ(boxes.count(), 1u);
            EXPECT_EQ(boxes.last().text,
                      "Параметри роботи не встановлені або пошкоджені.\nВсі параметри вcтановлені по "
                      "замовчанню");
            EXPECT_EQ(f.CertExpirationTimeEdit->text(), QStringLiteral("3600"));
            EXPECT_TRUE(f.ApplyButton->isEnabled());
            // IDNO is queued for the next box before Cancel, so any question Cancel asks is
            // answered No.
            boxes.pushAnswer(platform::IDNO);
            f.CancelButton->click();
        },
        out);
    EXPECT_FALSE(ok);
}

} // namespace
