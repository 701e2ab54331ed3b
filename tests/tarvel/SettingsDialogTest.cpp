// The work-parameters dialog over the provider's settings object on a private registry and the real file stores:
// showing and defaults, restricted mode, the visibility rules, the system proxy, servers from certificates, the
// checks and writes, the missing folder, leaving the file-store page, the folder chooser and closing.
#include "StoreWindowFixture.h"
#include "dialogs/keys/FolderChooser.h"
#include "dialogs/settings/SettingsForm.h"
#include "provider/core/settings/CASettings.h"

#include "platform/MessageBox.h"
#include "platform/Registry.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

using namespace tarvel;
using namespace store_windows_test;

namespace {

namespace fs = std::filesystem;

// The warning shown when the work parameters cannot be read from the registry and the defaults are
// used instead.
const char* const kReadFailure =
    "Параметри роботи не знайдені або пошкоджені у системному реєстрі.\nВсі параметри вcтановлені по замовчанню";

std::string utf8(const QString& s)
{
    // toStdString yields UTF-8, so the results compare directly with the UTF-8 literals in this
    // file.
    return s.toStdString();
}

// Pumps events until done() holds or 20 s pass, and returns quietly on timeout, so callers check
// the condition again afterwards.
void waitFor(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 20000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

class SettingsDialog : public StoreWindows
{
protected:
    SettingsDialog()
    {
        char tmpl[] = "/tmp/qax-settings-dialog-XXXXXX";
        // mkdtemp rewrites the trailing XXXXXX in tmpl, so tmpl then names the new folder.
        registry_ = ::mkdtemp(tmpl) != nullptr ? fs::path(tmpl) : fs::path();
        ::setenv("QAX_REGISTRY_DIR", registry_.c_str(), 1);
        ::unsetenv("http_proxy");
        ::unsetenv("HTTP_PROXY");
        // Built only after the registry folder variable is set and both proxy variables are
        // cleared, so its reads and writes go to the private folder and no inherited proxy fills
        // the proxy page.
        settings = std::make_unique<nostrel::CASettings>(platform::HKEY_LOCAL_MACHINE, nullptr, 0, nullptr);
        ctx.settingsObject = settings->object();
        // The server and user certificates are written before the stores are opened, so the opened
        // stores can include them.
        addServerCertificates();
        openStores();
    }

    ~SettingsDialog() override
    {
        // One test marks the hive read-only, so it is made writable again before the settings
        // object is dropped and the folder removed.
        platform::setRegistryHiveReadOnly(platform::HKEY_LOCAL_MACHINE, false);
        settings.reset();
        ::unsetenv("QAX_REGISTRY_DIR");
        std::error_code ec;
        fs::remove_all(registry_, ec);
    }

    // A CA with a DNS name, TSP and CMP servers without one, an OCSP server with one, and a user with the OCSP and
    // time-stamping access points.
    void addServerCertificates()
    {
        CertPlan ca;
        ca.commonName = u"Test CA";
        ca.serial = {0x01};
        ca.keySeed = 100;
        ca.keyUsage = 0x60;
        ca.ca = true;
        ca.dnsName = "ldap.ca.test";
        // The CA's DNS name is the address the LDAP page fills in when LDAP is switched on.
        addCertificate(ca, "ca.cer");

        const struct
        {
            std::u16string cn;
            uint8_t serial;
            const char* role;
            const char* dns;
        } servers[] = {{u"TSP сервер", 0x11, store_test::kTspUsage, ""},
                       {u"CMP сервер", 0x10, store_test::kCmpUsage, ""},
                       {u"OCSP сервер", 0x12, store_test::kOcspUsage, "ocsp.ca.test"}};

        // Each serial byte also serves as the key seed and names the file: 0x11 gives serial
        // {0x5A, 0x11}, seed 17 and "s17.cer". Only the OCSP server carries a DNS name, so the TSP
        // and CMP addresses stay empty when those pages are filled from certificates.
        for (const auto& s : servers) {
            CertPlan plan;
            plan.commonName = s.cn;
            plan.serial = {0x5A, s.serial};
            plan.keySeed = s.serial;
            plan.extKeyUsages = {s.role};
            plan.dnsName = s.dns;
            addCertificate(plan, "s" + std::to_string(s.serial) + ".cer");
        }
        CertPlan user;
        user.commonName = u"Іван";
        user.serial = {0x5A, 0x20};
        user.keySeed = 0x20;
        user.keyUsage = 0x11;
        // These two access points are what the "from user" menu items copy into the OCSP and TSP
        // addresses.
        user.ocspPoint = "http://ocsp.user.test/";
        user.timeStampingPoint = "http://tsp.user.test/";
        addCertificate(user, "u.cer");
    }

    // Complete settings on the store folder, every server off.
    void writeValidSettings()
    {
        FileStoreSettings f{};
        // Points the store at the folder the fixture opened, so a later page change finds the
        // folder unchanged.
        std::strcpy(f.Path, folderPath().toUtf8().constData());
        f.AutoRefresh = 0;
        f.SaveLoadedCerts = 1;
        f.ExpireTime = 3600;
        ProxySettings p{};
        TSPSettings t{};
        OCSPSettings o{};
        LDAPSettings l{};
        CMPSettings c{};
        // The bitwise & calls every setter even if an earlier one fails, and the result is 1 only
        // when all six return 1.
        ASSERT_EQ(settings->SetFileStore(&f) & settings->SetProxy(&p) & settings->SetTSP(&t) & settings->SetOCSP(&o)
                      & settings->SetLDAP(&l) & settings->SetCMP(&c),
                  1);
    }

    std::unique_ptr<TSettingsForm> openForm(bool restricted = false)
    {
        auto form = std::make_unique<TSettingsForm>();
        // The context and the restricted flag are set before show, so the form is filled when it
        // first appears.
        form->SetContext(&ctx, restricted);
        form->show();
        return form;
    }

    std::vector<std::string> listTexts(TSettingsForm& form)
    {
        std::vector<std::string> out;
        for (int i = 0; i < form.TabsListView->count(); ++i) {
            out.push_back(utf8(form.TabsListView->item(i)->text()));
        }
        return out;
    }

    // Assumes at least one message box has been recorded.
    std::string lastText() { return boxes.last().text; }

    std::unique_ptr<nostrel::CASettings> settings;
    fs::path registry_;
};

TEST_F(SettingsDialog, EmptySettingsGiveTheDefaultsTheWarningAndTheClosingQuestion)
{
    auto form = openForm();
    ASSERT_EQ(boxes.count(), 1u);
    // The read failure is reported once, as soon as the form opens on an empty registry.
    EXPECT_EQ(boxes.last().text, kReadFailure);
    EXPECT_EQ(boxes.last().caption, "Повідомлення оператору");
    // Apply starts enabled because the defaults have not been written yet.
    EXPECT_TRUE(form->ApplyButton->isEnabled());
    EXPECT_TRUE(form->FSPathEdit->text().isEmpty());
    EXPECT_EQ(form->CertExpirationTimeEdit->text(), QStringLiteral("3600"));
    EXPECT_TRUE(form->FSAutoRefreshCheckBox->isChecked());
    EXPECT_TRUE(form->FSSaveFromConnCheckBox->isChecked());
    for (QCheckBox* b : {form->CheckCRLsCheckBox,
                         form->UseProxyCheckBox,
                         form->GetTSCheckBox,
                         form->UseOCSPCheckBox,
                         form->UseLDAPCheckBox,
                         form->UseCMPCheckBox}) {
        EXPECT_FALSE(b->isChecked()) << utf8(b->objectName());
    }
    EXPECT_EQ(listTexts(*form),
              (std::vector<std::string>{
                  "Файлове сховище", "Proxy-сервер", "TSP-сервер", "OCSP-сервер", "LDAP-сервер", "CMP-сервер"}));
    EXPECT_EQ(form->currentPage(), TSettingsPages::FileStorePage);

    boxes.clear();
    // Answers are queued for the next boxes in order; Cancel here keeps the dialog open.
    boxes.pushAnswer(platform::IDCANCEL);
    form->CancelButton->click();
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(lastText(), "Зберегти параметри роботи перед виходом?");
    EXPECT_EQ(boxes.last().flags, platform::MB_YESNOCANCEL | platform::MB_ICONWARNING);
    EXPECT_TRUE(form->isVisible());

    boxes.pushAnswer(platform::IDNO);
    form->CancelButton->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Rejected);
    FileStoreSettings f{};
    // A 0 here shows that answering No wrote nothing.
    EXPECT_EQ(settings->GetFileStore(&f), 0);
}

TEST_F(SettingsDialog, RestrictedModeListsThreePagesAndWritesTheHiddenServersOff)
{
    writeValidSettings();
    // TSP, LDAP and CMP are switched on in the registry even though restricted mode hides their
    // pages.
    TSPSettings t{1, "tsp.example", "80"};
    LDAPSettings l{};
    l.Use = 1;
    l.Anonimous = 1;
    std::strcpy(l.Address, "ldap.example");
    std::strcpy(l.Port, "389");
    CMPSettings c{1, "cmp.example", "80", ""};
    ASSERT_EQ(settings->SetTSP(&t) & settings->SetLDAP(&l) & settings->SetCMP(&c), 1);

    auto form = openForm(true);
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_EQ(listTexts(*form), (std::vector<std::string>{"Файлове сховище", "Proxy-сервер", "OCSP-сервер"}));
    // The registry holds 3600, but restricted mode shows 1 and locks the field.
    EXPECT_EQ(form->CertExpirationTimeEdit->text(), QStringLiteral("1"));
    EXPECT_FALSE(form->CertExpirationTimeEdit->isEnabled());
    EXPECT_FALSE(form->CertExpirationTimeLabel->isEnabled());

    // An OCSP failure shows the OCSP page, the third entry.
    form->UseOCSPCheckBox->setChecked(true);
    form->OCSPServerAddressEdit->setText(QStringLiteral("ocsp.example"));
    form->OCSPServerPortEdit->clear();
    EXPECT_FALSE(form->ValidateAndWrite(false, nullptr));
    EXPECT_EQ(lastText(), "Не вказаний номер TCP-порта OCSP-сервера");
    // The OCSP entry is row 2 here because the restricted list has only three entries; in the full
    // list it would be row 3.
    EXPECT_EQ(form->TabsListView->currentRow(), 2);
    EXPECT_EQ(form->currentPage(), TSettingsPages::OCSPPage);

    form->OCSPServerPortEdit->setText(QStringLiteral("80"));
    ASSERT_TRUE(form->ValidateAndWrite(false, nullptr));
    TSPSettings tb{};
    LDAPSettings lb{};
    CMPSettings cb{};
    FileStoreSettings fb{};
    ASSERT_EQ(settings->GetTSP(&tb) & settings->GetLDAP(&lb) & settings->GetFileStore(&fb), 1);
    settings->GetCMP(&cb);
    // Unary + promotes the narrow fields to int, so gtest prints them as numbers.
    EXPECT_EQ(+tb.GetStamps, 0);
    EXPECT_EQ(+lb.Use, 0);
    EXPECT_EQ(+cb.Use, 0);
    // The write stores the forced lifetime of 1 as well as turning the hidden servers off.
    EXPECT_EQ(+fb.ExpireTime, 1);
}

TEST_F(SettingsDialog, TheVisibilityRulesFollowTheClicks)
{
    writeValidSettings();
    auto form = openForm();
    auto& f = *form;
    // Freshly loaded valid settings leave nothing to apply.
    EXPECT_FALSE(f.ApplyButton->isEnabled());
    EXPECT_TRUE(f.OnlyOwnCRLsCheckBox->isHidden());

    // Turning CRL checks on reveals and checks all three sub-options and marks the form changed.
    f.CheckCRLsCheckBox->click();
    EXPECT_FALSE(f.OnlyOwnCRLsCheckBox->isHidden());
    EXPECT_TRUE(f.OnlyOwnCRLsCheckBox->isChecked() && f.AutoDownloadCRLsCheckBox->isChecked()
                && f.FullAndDeltaCRLsCheckBox->isChecked());
    EXPECT_TRUE(f.ApplyButton->isEnabled());
    f.AutoDownloadCRLsCheckBox->click();
    // Turning automatic download off also unchecks and disables the full-and-delta option.
    EXPECT_FALSE(f.FullAndDeltaCRLsCheckBox->isChecked());
    EXPECT_FALSE(f.FullAndDeltaCRLsCheckBox->isEnabled());
    f.CheckCRLsCheckBox->click();
    EXPECT_TRUE(f.OnlyOwnCRLsCheckBox->isHidden());
    EXPECT_FALSE(f.OnlyOwnCRLsCheckBox->isChecked());

    EXPECT_TRUE(f.ProxyAddressEdit->isHidden());
    f.UseProxyCheckBox->click();
    EXPECT_FALSE(f.ProxyAddressEdit->isHidden());
    // Switching the proxy on fills the default port and turns authentication on; the password
    // field stays hidden until saving the password is chosen.
    EXPECT_EQ(f.ProxyPortEdit->text(), QStringLiteral("3128"));
    EXPECT_TRUE(f.AuthProxyCheckBox->isChecked());
    EXPECT_FALSE(f.ProxyLoginEdit->isHidden());
    EXPECT_TRUE(f.ProxyPasswordEdit->isHidden());
    f.SaveProxyPasswordCheckBox->click();
    EXPECT_FALSE(f.ProxyPasswordEdit->isHidden());
    f.ProxyLoginEdit->setText(QStringLiteral("user"));
    f.ProxyPasswordEdit->setText(QStringLiteral("secret"));
    // Turning authentication off clears the login and password and unchecks saving the password.
    f.AuthProxyCheckBox->click();
    EXPECT_TRUE(f.ProxyLoginEdit->isHidden());
    EXPECT_TRUE(f.ProxyLoginEdit->text().isEmpty());
    EXPECT_TRUE(f.ProxyPasswordEdit->text().isEmpty());
    EXPECT_FALSE(f.SaveProxyPasswordCheckBox->isChecked());
    f.UseProxyCheckBox->click();
    EXPECT_TRUE(f.ProxyAddressEdit->isHidden());
    // Switching the proxy off clears the port it filled.
    EXPECT_TRUE(f.ProxyPortEdit->text().isEmpty());

    // The servers' ports; the TSP and CMP server certificates carry no DNS name.
    f.GetTSCheckBox->click();
    EXPECT_FALSE(f.TSPServerSetButton->isHidden());
    EXPECT_EQ(f.TSPServerPortEdit->text(), QStringLiteral("80"));
    EXPECT_TRUE(f.TSPServerAddressEdit->text().isEmpty());
    f.UseOCSPCheckBox->click();
    EXPECT_EQ(f.OCSPServerPortEdit->text(), QStringLiteral("80"));
    EXPECT_EQ(f.OCSPServerAddressEdit->text(), QStringLiteral("ocsp.ca.test"));
    EXPECT_FALSE(f.OCSPBeforeFSCheckBox->isHidden());
    // LDAP takes its address from the CA certificate, port 389, and starts as anonymous, which
    // hides the user field.
    f.UseLDAPCheckBox->click();
    EXPECT_EQ(f.LDAPPortEdit->text(), QStringLiteral("389"));
    EXPECT_EQ(f.LDAPAddressEdit->text(), QStringLiteral("ldap.ca.test"));
    EXPECT_TRUE(f.AnonimousLDAPCheckBox->isChecked());
    EXPECT_TRUE(f.LDAPUserEdit->isHidden());
    f.AnonimousLDAPCheckBox->click();
    EXPECT_FALSE(f.LDAPUserEdit->isHidden());
    EXPECT_FALSE(f.LDAPPasswordEdit->isHidden());
    f.UseCMPCheckBox->click();
    EXPECT_EQ(f.CMPServerPortEdit->text(), QStringLiteral("80"));
    EXPECT_TRUE(f.CMPServerAddressEdit->text().isEmpty());
    // Switching OCSP off clears the address it filled and hides the before-file-store option.
    f.UseOCSPCheckBox->click();
    EXPECT_TRUE(f.OCSPServerAddressEdit->text().isEmpty());
    EXPECT_TRUE(f.OCSPBeforeFSCheckBox->isHidden());
    EXPECT_EQ(liveBlocks(), 0);
}

TEST_F(SettingsDialog, TheSystemProxyFillsTheProxyPage)
{
    writeValidSettings();

    struct Case
    {
        const char* value; // nullptr: unset
        const char* address;
        const char* port;
    };

    // A host with an explicit port is split from the URL, and any scheme, credentials or trailing
    // slash are dropped. A value without a port fills no address and keeps the default 3128, the
    // same as no variable at all.
    const Case cases[] = {
        {"proxy.example:8080", "proxy.example", "8080"},
        {"http://user:pw@proxy.example:3129/", "proxy.example", "3129"},
        {"proxy.example", "", "3128"},
        {nullptr, "", "3128"},
    };
    auto form = openForm();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "unset");
        if (c.value != nullptr) {
            ::setenv("http_proxy", c.value, 1);
        } else {
            ::unsetenv("http_proxy");
        }
        // Each pass switches the proxy on to read the variable and off again, so the next pass
        // starts from an unchecked box.
        form->UseProxyCheckBox->click();
        ASSERT_TRUE(form->UseProxyCheckBox->isChecked());
        EXPECT_EQ(utf8(form->ProxyAddressEdit->text()), c.address);
        EXPECT_EQ(utf8(form->ProxyPortEdit->text()), c.port);
        EXPECT_TRUE(form->AuthProxyCheckBox->isChecked());
        // Credentials in the variable never reach the login field.
        EXPECT_TRUE(form->ProxyLoginEdit->text().isEmpty());
        form->UseProxyCheckBox->click();
    }
    ::unsetenv("http_proxy");
}

TEST_F(SettingsDialog, ServersFromCertificates)
{
    writeValidSettings();
    auto form = openForm();
    auto& f = *form;
    f.GetTSCheckBox->click();
    f.TSPServerSetButton->click();
    // The set button only opens the menu; it is hidden again before its items are triggered
    // directly.
    EXPECT_TRUE(f.TSPServerSetPopupMenu->isVisible());
    f.TSPServerSetPopupMenu->hide();
    f.TSPServerAddressEdit->setText(QStringLiteral("tsp.old"));
    f.TSPServerSetPMMenuItem->trigger();
    // Unlike the CMP button, the TSP item replaces the address even when the certificate has no
    // DNS name.
    EXPECT_TRUE(f.TSPServerAddressEdit->text().isEmpty()) << "a TSP server without a DNS name empties the address";
    f.TSPServerSetFromUserPMMenuItem->trigger();
    EXPECT_EQ(f.TSPServerAddressEdit->text(), QStringLiteral("http://tsp.user.test/"));

    f.UseOCSPCheckBox->click();
    ASSERT_EQ(f.OCSPServerAddressEdit->text(), QStringLiteral("ocsp.ca.test"));
    f.OCSPServerSetFromUserPMMenuItem->trigger();
    // A user-certificate OCSP point is appended after the existing address with a semicolon.
    EXPECT_EQ(f.OCSPServerAddressEdit->text(), QStringLiteral("ocsp.ca.test;http://ocsp.user.test/"));
    boxes.clear();
    // The server's name is found whether it stands alone or at the start, end or middle of the
    // list; each time the list is left unchanged and the duplicate message is shown.
    for (const char* list : {"ocsp.ca.test", "a;ocsp.ca.test", "ocsp.ca.test;b", "a;ocsp.ca.test;b"}) {
        SCOPED_TRACE(list);
        f.OCSPServerAddressEdit->setText(QString::fromUtf8(list));
        f.OCSPServerSetPMMenuItem->trigger();
        EXPECT_EQ(lastText(), "OCSP-сервер вже є у списку");
        EXPECT_EQ(utf8(f.OCSPServerAddressEdit->text()), list);
    }
    f.OCSPServerAddressEdit->setText(QStringLiteral("a;b"));
    f.OCSPServerSetPMMenuItem->trigger();
    // A name not yet in the list is appended at its end.
    EXPECT_EQ(f.OCSPServerAddressEdit->text(), QStringLiteral("a;b;ocsp.ca.test"));

    f.UseCMPCheckBox->click();
    f.CMPServerAddressEdit->setText(QStringLiteral("cmp.old"));
    f.CMPServerSetButton->click();
    // The CMP button leaves the old address when the server certificate has no DNS name.
    EXPECT_EQ(f.CMPServerAddressEdit->text(), QStringLiteral("cmp.old")) << "a CMP server without a DNS name";
    EXPECT_EQ(liveBlocks(), 0);

    // An empty name is never found, and only whole entries match, so "a" is not in "ab;c".
    EXPECT_FALSE(TSettingsPages::IsInAddressList(QStringLiteral("a;b"), QString()));
    EXPECT_FALSE(TSettingsPages::IsInAddressList(QStringLiteral("ab;c"), QStringLiteral("a")));
}

struct CheckCase
{
    const char* name;
    std::function<void(TSettingsForm&)> setup;
    // Answers queued, in order, for the message boxes the check raises.
    std::vector<int> answers;
    // The text of the last box shown.
    const char* message; // "" when none
    bool result;
};

TEST_F(SettingsDialog, ChecksAndWrites)
{
    const char* lifetimeRange = "Час зберігання стану перевіреного сертифіката має невірний формат (повинен бути в "
                                "діапазоні від 1 до 86 400 с (1 доби))";
    const char* tspRange = "Номер TCP-порта TSP-сервера має невірний формат (повинен бути в діапазоні від 1 до 65 535)";
    // Each helper returns a setup lambda that keeps the literal's pointer, which works because
    // every argument is a string literal.
    const auto lifetime = [](const char* v) {
        return [v](TSettingsForm& f) { f.CertExpirationTimeEdit->setText(QString::fromUtf8(v)); };
    };
    const auto tspPort = [](const char* v) {
        return [v](TSettingsForm& f) {
            f.GetTSCheckBox->setChecked(true);
            f.TSPServerAddressEdit->setText(QStringLiteral("tsp.example"));
            f.TSPServerPortEdit->setText(QString::fromUtf8(v));
        };
    };
    const auto ldap = [](const char* user, const char* password) {
        return [user, password](TSettingsForm& f) {
            f.UseLDAPCheckBox->setChecked(true);
            f.LDAPAddressEdit->setText(QStringLiteral("ldap.example"));
            f.LDAPPortEdit->setText(QStringLiteral("389"));
            f.AnonimousLDAPCheckBox->setChecked(false);
            f.LDAPUserEdit->setText(QString::fromUtf8(user));
            f.LDAPPasswordEdit->setText(QString::fromUtf8(password));
        };
    };
    // The lifetime must be 1 to 86400 and a port 1 to 65535; an empty field has its own message,
    // and a leading sign or a non-number fails the range check.
    const CheckCase cases[] = {
        {"lifetime empty", lifetime(""), {}, "Не вказаний час зберігання стану перевіреного сертифіката", false},
        {"lifetime 0", lifetime("0"), {}, lifetimeRange, false},
        {"lifetime 1", lifetime("1"), {}, "", true},
        {"lifetime 86400", lifetime("86400"), {}, "", true},
        {"lifetime 86401", lifetime("86401"), {}, lifetimeRange, false},
        {"lifetime x", lifetime("x"), {}, lifetimeRange, false},
        {"port 0", tspPort("0"), {}, tspRange, false},
        {"port 1", tspPort("1"), {}, "", true},
        {"port 65535", tspPort("65535"), {}, "", true},
        {"port 65536", tspPort("65536"), {}, tspRange, false},
        {"port empty", tspPort(""), {}, "Не вказаний номер TCP-порта TSP-сервера", false},
        {"port with a sign", tspPort("+80"), {}, tspRange, false},
        {"TSP address empty, No",
         [](TSettingsForm& f) {
             f.GetTSCheckBox->setChecked(true);
             f.TSPServerPortEdit->setText(QStringLiteral("80"));
         },
         {platform::IDNO},
         "Не вказане ім'я або ІР-адреса TSP-сервера\nПродовжити?",
         false},
        {"TSP address empty, Yes, port checked",
         [](TSettingsForm& f) {
             f.GetTSCheckBox->setChecked(true);
             f.TSPServerPortEdit->setText(QStringLiteral("0"));
         },
         {platform::IDYES},
         tspRange,
         false},
        {"TSP address empty, Yes",
         [](TSettingsForm& f) {
             f.GetTSCheckBox->setChecked(true);
             f.TSPServerPortEdit->setText(QStringLiteral("80"));
         },
         {platform::IDYES},
         "Не вказане ім'я або ІР-адреса TSP-сервера\nПродовжити?",
         true},
        {"proxy port empty",
         [](TSettingsForm& f) {
             f.UseProxyCheckBox->setChecked(true);
             f.ProxyAddressEdit->setText(QStringLiteral("proxy"));
         },
         {},
         "Не вказаний номер TCP-порта proxy-сервера",
         false},
        {"LDAP user empty", ldap("", "pw"), {}, "Не вказане ім'я користувача LDAP-сервера", false},
        {"LDAP password empty", ldap("user", ""), {}, "Не вказаний пароль доступу до LDAP-сервера", false},
        {"LDAP user and password", ldap("user", "pw"), {}, "", true},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from freshly written valid settings and a new form, so no case sees
        // another's edits.
        writeValidSettings();
        auto form = openForm();
        c.setup(*form);
        boxes.clear();
        for (int a : c.answers) {
            boxes.pushAnswer(a);
        }
        EXPECT_EQ(form->ValidateAndWrite(false, nullptr), c.result);
        // No box compares as the empty string, matching "" in the cases that expect no message.
        EXPECT_EQ(boxes.count() == 0 ? std::string() : boxes.last().text, c.message);
        // After a successful write the registry's TSP switch, TSP address and lifetime match what
        // the form shows.
        if (c.result) {
            TSPSettings t{};
            ASSERT_EQ(settings->GetTSP(&t), 1);
            EXPECT_EQ(t.GetStamps != 0, form->GetTSCheckBox->isChecked());
            EXPECT_EQ(std::string(t.Address), utf8(form->TSPServerAddressEdit->text()));
            FileStoreSettings fs{};
            ASSERT_EQ(settings->GetFileStore(&fs), 1);
            EXPECT_EQ(std::to_string(fs.ExpireTime), utf8(form->CertExpirationTimeEdit->text()));
        }
    }
}

TEST_F(SettingsDialog, AMissingFolderIsCreatedOnlyWhenTheUserSaysSo)
{
    auto form = openForm();
    // Three levels that do not exist yet, so creating the folder has to make every parent.
    const QString missing = outside.path() + QStringLiteral("/a/b/c");
    form->FSPathEdit->setText(missing);
    // Selects the file-store entry, the page a failed folder check stays on.
    form->TabsListView->setCurrentRow(0);
    boxes.clear();
    boxes.pushAnswer(platform::IDNO);
    EXPECT_FALSE(form->ValidateAndWrite(false, nullptr));
    EXPECT_EQ(lastText(), "Каталог з сертифікатами та СВС не існує або немає доступу до нього. Створити його?");
    EXPECT_EQ(boxes.last().flags, platform::MB_YESNO | platform::MB_ICONWARNING);
    EXPECT_EQ(form->currentPage(), TSettingsPages::FileStorePage);
    EXPECT_FALSE(fs::exists(missing.toStdString()));
    FileStoreSettings f{};
    // Answering No leaves both the disk and the registry untouched.
    EXPECT_EQ(settings->GetFileStore(&f), 0);

    boxes.pushAnswer(platform::IDYES);
    EXPECT_TRUE(form->ValidateAndWrite(false, nullptr));
    EXPECT_TRUE(fs::is_directory(missing.toStdString()));
    ASSERT_EQ(settings->GetFileStore(&f), 1);
    EXPECT_EQ(std::string(f.Path), missing.toStdString());
    // The form was opened on empty settings, so this first successful write also clears the
    // pending defaults.
    EXPECT_FALSE(form->defaultsPending());
}

TEST_F(SettingsDialog, LeavingTheFileStorePageReopensTheStoresOnAChangedFolder)
{
    writeValidSettings();
    CertPlan plan;
    plan.commonName = u"Інший";
    plan.serial = {0x77};
    // A certificate placed in the new folder, so a store reopened there finds one.
    store_test::writeFile(outside.filePath(QStringLiteral("other.cer")).toStdString(),
                          store_test::makeCertificate(plan));
    auto form = openForm();

    // A failed check keeps the file-store page and selects its entry again.
    const QString elsewhere = outside.path();
    form->FSPathEdit->setText(elsewhere);
    form->CertExpirationTimeEdit->clear();
    boxes.clear();
    form->TabsListView->setCurrentRow(1);
    // Leaving the page runs the check at once; the failure keeps the file-store page and shows the
    // message.
    EXPECT_EQ(lastText(), "Не вказаний час зберігання стану перевіреного сертифіката");
    EXPECT_EQ(form->currentPage(), TSettingsPages::FileStorePage);
    // The list entry returns to row 0 only after events run, driven by SelectFStoreTimer.
    waitFor([&] { return form->TabsListView->currentRow() == 0; });
    EXPECT_EQ(form->TabsListView->currentRow(), 0);
    EXPECT_FALSE(form->SelectFStoreTimer->isActive());
    char path[CAS_PATH_SIZE] = {};
    certificates.GetPath(path);
    // After the failed check the stores stay on the old folder.
    EXPECT_EQ(std::string(path), folderPath().toStdString());

    form->CertExpirationTimeEdit->setText(QStringLiteral("60"));
    form->TabsListView->setCurrentRow(1);
    // With a valid lifetime the page change writes the settings and reopens both stores on the new
    // folder, leaving nothing to apply.
    EXPECT_EQ(form->currentPage(), TSettingsPages::ProxyPage);
    certificates.GetPath(path);
    EXPECT_EQ(std::string(path), elsewhere.toStdString());
    crls.GetPath(path);
    EXPECT_EQ(std::string(path), elsewhere.toStdString());
    EXPECT_EQ(form->openedFolder(), elsewhere);
    EXPECT_FALSE(form->ApplyButton->isEnabled());
    StoreHandle h = nullptr;
    EXPECT_EQ(certificates.FindFirst(&h, 0, 0, 0), FSTORE_OK);
    FileStoreSettings f{};
    ASSERT_EQ(settings->GetFileStore(&f), 1);
    EXPECT_EQ(std::string(f.Path), elsewhere.toStdString());
}

TEST_F(SettingsDialog, TheFolderChooserReopensTheStoresOnTheChosenFolder)
{
    writeValidSettings();
    auto form = openForm();
    FolderBrowseRequest asked;
    // The browser hook returns the folder with a trailing slash, and the edit field is expected to
    // show it without one.
    setFolderBrowser([&](const FolderBrowseRequest& r) -> std::optional<QString> {
        asked = r;
        return outside.path() + QStringLiteral("/");
    });
    form->FSPathBrowseButton->click();
    // The hook is removed right after the click so the default browser is back for the other
    // tests.
    setFolderBrowser(nullptr);
    EXPECT_EQ(utf8(asked.title), "Каталог з сертифікатами та СВС");
    EXPECT_EQ(asked.initialFolder, folderPath());
    EXPECT_TRUE(asked.allowNewFolder);
    EXPECT_FALSE(asked.showEditBox);
    EXPECT_EQ(form->FSPathEdit->text(), outside.path());
    char path[CAS_PATH_SIZE] = {};
    certificates.GetPath(path);
    EXPECT_EQ(std::string(path), outside.path().toStdString());
    EXPECT_FALSE(form->ApplyButton->isEnabled());
}

TEST_F(SettingsDialog, AFolderThatDiffersOnlyInCaseIsAnotherFolder)
{
    writeValidSettings();
    const QString upper = outside.path() + QStringLiteral("/CERTS");
    const QString lower = outside.path() + QStringLiteral("/certs");
    // Both folders exist side by side, so the filesystem here tells names apart by case.
    ASSERT_TRUE(QDir().mkpath(upper) && QDir().mkpath(lower));
    FileStoreSettings f{};
    ASSERT_EQ(settings->GetFileStore(&f), 1);
    std::strcpy(f.Path, lower.toUtf8().constData());
    ASSERT_EQ(settings->SetFileStore(&f), 1);
    auto form = openForm();
    ASSERT_EQ(form->openedFolder(), lower);
    form->FSPathEdit->setText(upper);
    // Apply treats the case change as a new folder and reopens the stores there.
    form->ApplyButton->click();
    EXPECT_FALSE(form->ApplyButton->isEnabled());
    EXPECT_EQ(form->openedFolder(), upper);
    char path[CAS_PATH_SIZE] = {};
    certificates.GetPath(path);
    EXPECT_EQ(std::string(path), upper.toStdString());
}

TEST_F(SettingsDialog, OkAfterAFailedWriteAsksAndNoStillReturnsTheOkResult)
{
    writeValidSettings();
    auto form = openForm();
    form->CertExpirationTimeEdit->setText(QStringLiteral("120"));
    ASSERT_TRUE(form->ApplyButton->isEnabled());
    // With the hive read-only the file-store write fails, which raises the error box answered by
    // the first queued OK.
    platform::setRegistryHiveReadOnly(platform::HKEY_LOCAL_MACHINE, true);
    boxes.clear();
    boxes.pushAnswer(platform::IDOK);
    boxes.pushAnswer(platform::IDNO);
    form->OKButton->click();
    const auto calls = boxes.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].text, "Виникла помилка при записі параметрів файлового сховища у системний реєстр");
    EXPECT_EQ(calls[1].text, "Зберегти параметри роботи перед виходом?");
    EXPECT_FALSE(form->isVisible());
    // No to the closing question still ends the dialog with the OK button's Accepted result.
    EXPECT_EQ(form->result(), QDialog::Accepted);
}

TEST_F(SettingsDialog, YesToTheClosingQuestionWritesAndCancelStillReturnsCancel)
{
    writeValidSettings();
    auto form = openForm();
    form->CertExpirationTimeEdit->setText(QStringLiteral("120"));
    boxes.pushAnswer(platform::IDYES);
    form->CancelButton->click();
    EXPECT_EQ(lastText(), "Зберегти параметри роботи перед виходом?");
    EXPECT_FALSE(form->isVisible());
    // Yes writes the edited lifetime, but the dialog still ends Rejected because Cancel closed it.
    EXPECT_EQ(form->result(), QDialog::Rejected);
    FileStoreSettings f{};
    ASSERT_EQ(settings->GetFileStore(&f), 1);
    EXPECT_EQ(+f.ExpireTime, 120);
}

TEST_F(SettingsDialog, ScreenshotsOfEveryPage)
{
    writeValidSettings();
    auto form = openForm();
    form->CheckCRLsCheckBox->click();
    form->UseProxyCheckBox->click();
    form->ProxyAddressEdit->setText(QStringLiteral("proxy.example"));
    form->ProxyLoginEdit->setText(QStringLiteral("user"));
    form->SaveProxyPasswordCheckBox->click();
    form->GetTSCheckBox->click();
    form->UseOCSPCheckBox->click();
    form->UseLDAPCheckBox->click();
    form->AnonimousLDAPCheckBox->click();
    form->LDAPUserEdit->setText(QStringLiteral("reader"));
    form->LDAPPasswordEdit->setText(QStringLiteral("secret"));
    form->UseCMPCheckBox->click();
    form->TSPServerAddressEdit->setText(QStringLiteral("tsp.example"));
    form->CMPServerAddressEdit->setText(QStringLiteral("cmp.example"));
    // Every page is filled in so that Apply succeeds; if it fails, the last message explains why.
    form->ApplyButton->click();
    EXPECT_FALSE(form->ApplyButton->isEnabled()) << lastText();
    for (int i = 0; i < form->TabsListView->count(); ++i) {
        form->TabsListView->setCurrentRow(i);
        // Each list row is expected to select the stacked page with the same index.
        ASSERT_EQ(form->PageControl->currentIndex(), i);
        saveScreenshot(form.get(), ("settings-page-" + std::to_string(i) + ".png").c_str());
    }
}

} // namespace
