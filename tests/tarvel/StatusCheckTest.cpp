// The status check window over the provider's real stores, the object model and a test PKI: the chain and CRL
// walk, CRL download from an HTTP server on loopback (directly and through squid), the verdicts and the
// operations of the interface object.
#include "dialogs/check/CrlFileName.h"
#include "dialogs/check/GetOrCheckCertificateForm.h"
#include "dialogs/keys/Frames.h"
#include "dialogs/keys/TarvelObjects.h"
#include "outside/tendril/Connector.h"
#include "provider/core/media/LibraryLoaders.h"
#include "provider/core/stores/FSCRLs.h"
#include "provider/core/stores/FSCertificates.h"
#include "tests/formats/TestCertificates.h"
#include "tests/provider/HttpFixtures.h"
#include "tests/support/CaServer.h"
#include "tests/support/FacadeTestSupport.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/OcspResponder.h"
#include "tests/support/Slapd.h"
#include "tests/support/WidgetFit.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace pki_test;
using tarvel::TGetOrCheckCertificateForm;

// The expected texts in this file are UTF-8 literals, and u turns them into QStrings.
QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// The settings object of the provider as the check reads it.
struct Settings : CASettingsObject
{
    // Each getter copies its field into the caller's struct. GetFileStore and GetProxy then report
    // 0 when their fail flag is set, after having copied.
    FileStoreSettings store{};
    ProxySettings proxy{};
    OCSPSettings ocsp{};
    LDAPSettings ldap{};
    int32_t offline = 0;
    bool storeFails = false;
    bool proxyFails = false;

    Settings()
    {
        // The table is a function-local static shared by every Settings. Its lambdas capture
        // nothing, so they convert to plain function pointers, and each casts self back to
        // Settings. That cast holds because only Settings objects point ops at this table.
        static const CASettingsOperations table = [] {
            CASettingsOperations t{};
            t.GetFileStore = [](CASettingsObject* self, FileStoreSettings* out) -> int32_t {
                auto* s = static_cast<Settings*>(self);
                *out = s->store;
                return s->storeFails ? 0 : 1;
            };
            t.GetProxy = [](CASettingsObject* self, ProxySettings* out) -> int32_t {
                auto* s = static_cast<Settings*>(self);
                *out = s->proxy;
                return s->proxyFails ? 0 : 1;
            };
            t.GetOCSP = [](CASettingsObject* self, OCSPSettings* out) -> int32_t {
                *out = static_cast<Settings*>(self)->ocsp;
                return 1;
            };
            t.GetLDAP = [](CASettingsObject* self, LDAPSettings* out) -> int32_t {
                *out = static_cast<Settings*>(self)->ldap;
                return 1;
            };
            t.GetMode = [](CASettingsObject* self, int32_t* out) -> int32_t {
                *out = static_cast<Settings*>(self)->offline;
                return 1;
            };
            return t;
        }();
        // ops is the base object's pointer to its operations.
        ops = &table;
    }
};

// The SYSTEMTIME fields go in the order year, month, day of week, day, hour, minute, second,
// milliseconds. The day of week is left 0 and the hour is 10.
SYSTEMTIME at(uint16_t year, uint16_t month, uint16_t day)
{
    return SYSTEMTIME{year, month, 0, day, 10, 0, 0, 0};
}

// The magnitude is right-aligned into 20 zero bytes. For example, {0x12, 0x34} becomes 18 zero
// bytes followed by 0x12, 0x34. The magnitude must be at most 20 bytes long.
Bytes serial20(const Bytes& magnitude)
{
    Bytes s(20, 0);
    std::copy(magnitude.begin(), magnitude.end(), s.end() - static_cast<std::ptrdiff_t>(magnitude.size()));
    return s;
}

// Suite-wide parts are the PKI and the HTTP server. Per-test parts are the store folder, the
// facade, the stores, the connector and the settings, all wired into one context that every form
// reads.
class StatusCheck : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // These are built once and shared by all tests of the suite and of its subclasses.
        pki = new TestPki();
        site = new qaxtest::CaServer();
        root = new DstuIdentity(pki->make("Root CA", kCertSign | kCrlSign));
        other = new DstuIdentity(pki->make("Root CA", kCertSign | kCrlSign)); // same name, another key
        MakeOptions withCrl;
        // Only user and absent name the site's /ca.crl as their CRL distribution point.
        withCrl.crlPoint = site->url("/ca.crl");
        user = new DstuIdentity(pki->make("User", kSign, root, withCrl));
        stranger = new DstuIdentity(pki->make("Stranger", kSign | kCertSign));
        MakeOptions oldCaPeriod;
        // oldCa's period ended at the start of 2025. oldUser begins inside it and runs to 2030.
        oldCaPeriod.notBefore = {2024, 2, 1, 0, 0, 0, 0};
        oldCaPeriod.notAfter = {2025, 1, 1, 0, 0, 0, 0};
        oldCa = new DstuIdentity(pki->make("Old CA", kCertSign | kCrlSign, root, oldCaPeriod));
        MakeOptions oldUserPeriod;
        oldUserPeriod.notBefore = {2024, 6, 1, 0, 0, 0, 0};
        oldUserPeriod.notAfter = {2030, 1, 1, 0, 0, 0, 0};
        oldUser = new DstuIdentity(pki->make("Old User", kSign, oldCa, oldUserPeriod));
        MakeOptions ocspServer;
        // An extended key usage with the OCSP-signing purpose marks responder as an OCSP server.
        // plainSigner lacks it.
        ocspServer.extraExtensions = {
            formats_test::extension("2.5.29.37", fennix::der::sequence({fennix::der::oid("1.3.6.1.5.5.7.3.9")}))};
        responder = new DstuIdentity(pki->make("OCSP Server", kSign, root, ocspServer));
        plainSigner = new DstuIdentity(pki->make("Not A Responder", kSign, root));
        absent = new DstuIdentity(pki->make("Absent User", kSign, root, withCrl));
        MakeOptions authority;
        // subCa, rogue and rogueChild carry a basicConstraints extension with the CA flag set.
        authority.extraExtensions = {formats_test::extension(
            fennix::oids::kBasicConstraints, fennix::der::sequence({fennix::der::boolean(true)}), true)};
        subCa = new DstuIdentity(pki->make("Sub CA", kCertSign | kCrlSign, root, authority));
        // rogue has no issuer, so rogueChild's chain ends outside any stored root.
        rogue = new DstuIdentity(pki->make("Rogue CA", kCertSign | kCrlSign, nullptr, authority));
        rogueChild = new DstuIdentity(pki->make("Rogue Sub CA", kCertSign | kCrlSign, rogue, authority));
    }

    static void TearDownTestSuite()
    {
        for (DstuIdentity* id :
             {root, other, user, stranger, oldCa, oldUser, responder, plainSigner, absent, subCa, rogue, rogueChild}) {
            delete id;
        }
        delete site;
        delete pki;
    }

    void SetUp() override
    {
        // The folder name holds the process id and the test name, which keeps runs apart.
        // remove_all first clears anything an aborted run left behind.
        dir = fs::temp_directory_path()
              / ("qax-status-" + std::to_string(::getpid()) + "-"
                 + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Clearing the site between tests is what lets AutoDownloadFetchesAMissingCrl expect zero
        // requests.
        site->clear();
        // These are the store defaults for every test: CRL checking on, 3600 as the expiry, and
        // the temporary folder as the path. strncpy copies at most size − 1 bytes, so the last
        // byte keeps the zero from value-initialisation.
        settings.store.CheckCRLs = 1;
        settings.store.ExpireTime = 3600;
        std::strncpy(settings.store.Path, dir.c_str(), sizeof settings.store.Path - 1);
        // A fresh connector is made for each test, and TearDown releases it.
        connector = tendril::createConnector();
        // The form reaches the facade, connectors, settings and stores only through this context.
        ctx.fennix = s;
        ctx.connectors = connector;
        ctx.settingsObject = &settings;
        ctx.certificateStore = &certs;
        ctx.crlStore = &crls;
        // The static proxy hook is replaced in every SetUp. It counts prompts, refuses when
        // promptAnswer is false, and otherwise fills in the fixture's user and password.
        tarvel::TGetOrCheckCertificateForm::proxyPrompt() = [this](QString* name, QString* password, uintptr_t) {
            ++prompts;
            if (!promptAnswer) {
                return false;
            }
            *name = u(proxyUser.c_str());
            *password = u(proxyPassword.c_str());
            return true;
        };
    }

    void TearDown() override
    {
        // Every certificate collected in held is released once here. The forms are already gone by
        // then, since they are locals of the test body.
        for (FnxCertificate* c : held) {
            c->ops->Release(c);
        }
        connector->ops->Release(connector);
        // The stores are closed before their folder is removed.
        certs.ops->Close(&certs);
        crls.ops->Close(&crls);
        fs::remove_all(dir);
    }

    void write(const std::string& name, const Bytes& der)
    {
        // The temporary stream is flushed and closed at the end of the statement, before any store
        // reads the file.
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(der.data()), static_cast<std::streamsize>(der.size()));
    }

    void open()
    {
        // Any result above 1 from either Open stops the test.
        ASSERT_LE(certs.ops->Open(&certs, dir.c_str(), 0, 0), 1);
        ASSERT_LE(crls.ops->Open(&crls, dir.c_str(), 0, 0), 1);
    }

    FnxCertificate* certificate(const DstuIdentity& id)
    {
        // const_cast is needed because DataBlob holds a non-const pointer.
        DataBlob blob{static_cast<int32_t>(id.der.size()), const_cast<uint8_t*>(id.der.data())};
        FnxCertificate* c = nullptr;
        EXPECT_EQ(s->ops->DecodeCertificate(s, &blob, &c), 1);
        // Each decoded certificate goes into held for release in TearDown, so callers never
        // release it themselves.
        held.push_back(c);
        return c;
    }

    // A full CRL of the issuer listing the serials, signed by signer (the issuer when null).
    Bytes crl(const DstuIdentity& issuer,
              const std::vector<Bytes>& revoked,
              const DstuIdentity* signer = nullptr,
              SYSTEMTIME revocation = at(2025, 2, 1))
    {
        uint8_t number[20];
        // Each CRL takes the next value of the fixture's counter as its number, in the 20-byte
        // serial form.
        s->ops->NumberToSerial(s, ++crlNumber, number);
        // The update window runs from 2025-01-01 to 2033-01-01, so the CRL is current at every
        // check time these tests use.
        const SYSTEMTIME thisUpdate = at(2025, 1, 1);
        const SYSTEMTIME nextUpdate = at(2033, 1, 1);
        FnxCRL* made = nullptr;
        EXPECT_EQ(s->ops->MakeCRL(s, &thisUpdate, &nextUpdate, number, &made), 1);
        for (const Bytes& serial : revoked) {
            // Each revoked serial is widened to 20 bytes and listed with the revocation date,
            // 2025-02-01 unless given.
            const Bytes s20 = serial20(serial);
            EXPECT_EQ(s->ops->AddRevokedCertificate(s, made, s20.data(), &revocation, 1, nullptr), 1);
        }
        FnxCertificate* issuerCert = certificate(issuer);
        EXPECT_EQ(s->ops->AddCRLExtensions(s, made, nullptr, 1, issuerCert), 1);
        // When a signer is given, its key signs while the issuer certificate still supplies the
        // names. That produces a CRL under the root's name but another key.
        const DstuIdentity& key = signer != nullptr ? *signer : issuer;
        TestPrivateKey privateKey(&key, nullptr);
        DataBlob out{};
        EXPECT_EQ(s->ops->SignCRL(s, made, privateKey.get(), issuerCert, 1, &out), 1);
        // The CRL object is released once it is signed, and the DER output is copied before the
        // facade frees its blob.
        made->ops->Release(made);
        Bytes der(out.data, out.data + out.length);
        s->ops->FreeBlob(s, &out);
        return der;
    }

    // A form on the context with a certificate at hand.
    std::unique_ptr<TGetOrCheckCertificateForm>
    form(FnxCertificate** c, const SYSTEMTIME* checkTime = nullptr, bool reportOnly = true)
    {
        // Only the certificate pointer, the check time and reportOnly vary. Every other argument
        // is null, zero or false.
        auto f = std::make_unique<TGetOrCheckCertificateForm>();
        f->SetContext(&ctx);
        f->SetArguments(c, nullptr, nullptr, 0, false, nullptr, nullptr, checkTime, reportOnly, false);
        return f;
    }

    static QString lastOutcome(const TGetOrCheckCertificateForm& f)
    {
        // This returns the right-hand text of the last status row, or an empty string when there
        // are no rows.
        return f.StatusRowCount() == 0 ? QString() : f.StatusRow(f.StatusRowCount() - 1).right;
    }

    // The outcome of the store check's row.
    static QString storeOutcome(const TGetOrCheckCertificateForm& f)
    {
        // The match is on the exact left text. The result is empty when the store check produced
        // no row.
        for (int i = 0; i < f.StatusRowCount(); ++i) {
            if (f.StatusRow(i).left == u("Перевірка сертифіката у файловому сховищі")) {
                return f.StatusRow(i).right;
            }
        }
        return QString();
    }

    bool fresh(const DstuIdentity& id)
    {
        char issuer[SFNX_NAME_TEXT_SIZE] = {};
        uint8_t serial[20] = {}, aki[32] = {};
        StoreHandle entry = nullptr;
        // This is true only when the issuer and serial are found in the store and that entry's
        // status mark is still fresh.
        return s->ops->GetCertificateIssuerAndSerial(s, certificate(id), issuer, serial, aki) == 1
               && certs.ops->FindByIssuerAndSerial(&certs, issuer, serial, &entry) == FSTORE_OK
               && certs.ops->IsStatusFresh(&certs, entry) != 0;
    }

    static TestPki* pki;
    static qaxtest::CaServer* site;
    static DstuIdentity *root, *other, *user, *stranger, *oldCa, *oldUser;
    static DstuIdentity *responder, *plainSigner, *absent, *subCa, *rogue, *rogueChild;

    // Members are initialised in declaration order: model, then the facade over the suite's CSP,
    // then s, then the stores that use s. Moving s below the stores would hand them an unset
    // pointer.
    FnxInterface* model = fennix::Library::instance().interface();
    nostrel::SFennix facade{pki->csp(), nullptr, model};
    SFennixObject* s = &facade;
    nostrel::FSCertificates certs{s};
    nostrel::FSCRLs crls{s};
    Settings settings;
    TendrilInterface* connector = nullptr;
    // ctx is value-initialised, so certIssuer starts empty and proxyCredentialsKnown starts at
    // zero.
    TarvelContext ctx{};
    fs::path dir;
    std::vector<FnxCertificate*> held;
    // The counter rises over all CRLs made within one test, so each of them gets a distinct
    // number.
    int crlNumber = 0;
    int prompts = 0;
    // These three values drive the proxy hook. DownloadFailuresNameTheirCause resets promptAnswer
    // after each case.
    bool promptAnswer = true;
    std::string proxyUser = "clerk";
    std::string proxyPassword = "secret";
};

// The statics are set in SetUpTestSuite and cleared by delete in TearDownTestSuite.
TestPki* StatusCheck::pki = nullptr;
qaxtest::CaServer* StatusCheck::site = nullptr;
DstuIdentity* StatusCheck::root = nullptr;
DstuIdentity* StatusCheck::other = nullptr;
DstuIdentity* StatusCheck::user = nullptr;
DstuIdentity* StatusCheck::stranger = nullptr;
DstuIdentity* StatusCheck::oldCa = nullptr;
DstuIdentity* StatusCheck::oldUser = nullptr;
DstuIdentity* StatusCheck::responder = nullptr;
DstuIdentity* StatusCheck::plainSigner = nullptr;
DstuIdentity* StatusCheck::absent = nullptr;
DstuIdentity* StatusCheck::subCa = nullptr;
DstuIdentity* StatusCheck::rogue = nullptr;
DstuIdentity* StatusCheck::rogueChild = nullptr;

// Result and outcome texts shared by several tests.
const char* const kValid = "Сертифікат знайдено та перевірено";
const char* const kNotFound = "Один з сертифікатів у ланцюжку не знайдено";

// Every name crlFileName produces must lack a slash, must not be "..", and must end in ".crl" with
// a stem before it. Cases marked nullptr must be "crl-" followed by 16 characters and ".crl".
TEST(CrlFileName, NamesStayInsideTheFolder)
{
    struct Case
    {
        const char* address;
        const char* name; // nullptr: the hashed name
    };

    const Case cases[] = {
        {"http://ca.example.org/download/CA-Full.crl", "CA-Full.crl"},
        {"http://ca.example.org/download/list", "ca.crl"},
        {"http://ca.example.org", "ca.crl"},
        {"http://localhost:8080/list", nullptr},
        {"http://ca.example.org/x/..", nullptr}, // no ".crl": the host's first label
        {"http://h.crl/..", nullptr},
        {"http://h.example/a%2F..%2Fb.crl", "a%2F..%2Fb.crl"},
        {"http://h.example/files.crl/", nullptr},
        {"http://h.example/a.crl/list", "list.crl"},
    };
    for (const Case& c : cases) {
        const std::string name = tarvel::crlFileName(c.address);
        // The /x/.. case is marked nullptr in the table but is checked on its own after the loop,
        // so both conditional checks skip it.
        if (c.name != nullptr && std::string(c.address) != "http://ca.example.org/x/..") {
            EXPECT_EQ(name, c.name) << c.address;
        }
        EXPECT_EQ(name.find('/'), std::string::npos) << c.address;
        EXPECT_NE(name, "..");
        // Requiring more than 4 characters means there is a stem before the ".crl" extension.
        EXPECT_TRUE(name.size() > 4 && name.substr(name.size() - 4) == ".crl") << c.address;
        if (c.name == nullptr && std::string(c.address) != "http://ca.example.org/x/..") {
            EXPECT_EQ(name.rfind("crl-", 0), 0u) << c.address;
            // The expected length is 4 + 16 + 4 = 24: the prefix, a 16-character stem and the
            // extension.
            EXPECT_EQ(name.size(), 4u + 16u + 4u) << c.address;
        }
    }
    EXPECT_EQ(tarvel::crlFileName("http://ca.example.org/x/.."), "ca.crl");
    // crlFilePath joins the folder and the file name with one slash.
    EXPECT_EQ(tarvel::crlFilePath("/store", "http://a.b/c.crl"), "/store/c.crl");
}

// With root and user in the folder, the chain walk ends at the stored root. A pass gives image 0
// and leaves fresh marks on both certificates.
TEST_F(StatusCheck, ARootInTheStorePassesAndLeavesMarks)
{
    write("root.cer", root->der);
    write("user.cer", user->der);
    open();
    FnxCertificate* c = certificate(*user);
    auto f = form(&c);
    // No CRL is stored and automatic download is off, yet the check still passes.
    EXPECT_TRUE(f->RunCheck());
    EXPECT_EQ(f->ResultText(), u(kValid));
    EXPECT_EQ(f->ResultImage(), 0);
    EXPECT_EQ(lastOutcome(*f), u("Сертифікат чинний"));
    EXPECT_TRUE(fresh(*user));
    EXPECT_TRUE(fresh(*root));
    QDir().mkpath(QStringLiteral(QAX_SCREENSHOT_DIR));
    f->show();
    widget_fit::expectFits(f.get(), QStringLiteral("status-check-success"));
    EXPECT_TRUE(f->grab().save(QStringLiteral(QAX_SCREENSHOT_DIR "/status-check-success.png")));

    // The certificate viewer the link opens belongs to this window.
    QWidget* viewerOwner = nullptr;
    // The viewer is modal, so the click below blocks inside sendEvent. This poll finds the viewer,
    // records its parent and closes it so the click can return.
    std::function<void()> poll = [&] {
        QWidget* viewer = QApplication::activeModalWidget();
        if (viewer == nullptr) {
            QTimer::singleShot(10, poll);
            return;
        }
        viewerOwner = viewer->parentWidget();
        viewer->close();
    };
    QTimer::singleShot(0, poll);
    // A left-button release over the link's label is what opens the viewer.
    QMouseEvent click(
        QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(f->ViewCertificateImageLinkFrame->Label, &click);
    EXPECT_EQ(viewerOwner, f.get());

    // The marks make the next check short.
    auto again = form(&c);
    // A second form on the same certificate finds the fresh marks and reports the shorter
    // already-checked outcome.
    EXPECT_TRUE(again->RunCheck());
    EXPECT_EQ(lastOutcome(*again), u("Сертифікат чинний (вже перевірявся)"));
}

TEST_F(StatusCheck, ASelfSignedCertificateIsARootOnlyAsTheStoredOne)
{
    write("root.cer", root->der);
    open();
    FnxCertificate* c = certificate(*stranger);
    auto f = form(&c);
    // stranger signed itself but is not the stored root, so the store row reports a missing chain
    // member and the code is 50.
    EXPECT_FALSE(f->RunCheck());
    EXPECT_TRUE(storeOutcome(*f).startsWith(u(kNotFound))) << storeOutcome(*f).toStdString();
    EXPECT_EQ(f->StatusCode(), 50);
    EXPECT_EQ(f->ResultText(), u("Сертифікат не чинний або його статус не визначений"));

    // The root's name and key identifier on another key: the stored root is not this one.
    FnxCertificate* impostor = certificate(*other);
    // other has the root's name and key identifier but a different key, so the stored root does
    // not complete its chain.
    auto g = form(&impostor);
    EXPECT_FALSE(g->RunCheck());
    EXPECT_TRUE(storeOutcome(*g).startsWith(u(kNotFound)));
}

TEST_F(StatusCheck, AnExpiredCaStillValidatesAnOlderCertificate)
{
    write("root.cer", root->der);
    write("old-ca.cer", oldCa->der);
    open();
    FnxCertificate* c = certificate(*oldUser);
    auto f = form(&c);
    // oldCa's period has ended, but the chain to oldUser, which began inside that period, still
    // passes.
    EXPECT_TRUE(f->RunCheck()) << storeOutcome(*f).toStdString();
}

TEST_F(StatusCheck, PairedCertificatesNeedTheSameIssuer)
{
    write("root.cer", root->der);
    write("old-ca.cer", oldCa->der);
    open();
    FnxCertificate* c = certificate(*user);
    // user, issued by root, is paired with oldUser, issued by oldCa, as its key-agreement
    // certificate. The differing issuers fail the check, and the text names Root CA.
    ASSERT_EQ(c->ops->SetKeyAgreementCertificate(c, certificate(*oldUser)), FNX_OK);
    auto f = form(&c);
    EXPECT_FALSE(f->RunCheck());
    EXPECT_TRUE(storeOutcome(*f).startsWith(u("Видавець сертифіката відкр. ключа ЕЦП не співпадає з видавцем "
                                              "сертифіката відкр. ключа прот. розподілу. Сертифікат - ЦСК: Root CA")))
        << storeOutcome(*f).toStdString();
}

TEST_F(StatusCheck, IssuersNamingEachOtherEndTheWalk)
{
    // a signs b, b signs a second certificate for a with a's own key, and leaf sits under b.
    const DstuIdentity a = pki->make("CA A", kCertSign | kCrlSign);
    const DstuIdentity b = pki->make("CA B", kCertSign | kCrlSign, &a);
    MakeOptions sameKey;
    sameKey.key = &a;
    const DstuIdentity aByB = pki->make("CA A", kCertSign | kCrlSign, &b, sameKey);
    const DstuIdentity leaf = pki->make("Leaf", kSign, &b);
    // The store holds only aByB and b, each naming the other as its issuer. The walk has to stop
    // rather than loop, report not found, and leave no mark on leaf.
    write("a.cer", aByB.der);
    write("b.cer", b.der);
    open();
    FnxCertificate* c = certificate(leaf);
    auto f = form(&c);
    EXPECT_FALSE(f->RunCheck());
    EXPECT_TRUE(storeOutcome(*f).startsWith(u(kNotFound))) << storeOutcome(*f).toStdString();
    EXPECT_FALSE(fresh(leaf));
}

TEST_F(StatusCheck, RevokedCertificatesAndTheirTexts)
{
    write("root.cer", root->der);
    write("user.cer", user->der);
    // The CRL lists user's serial with the default revocation date, 2025-02-01.
    write("ca.crl", crl(*root, {user->serial}));
    open();
    FnxCertificate* c = certificate(*user);

    auto f = form(&c);
    EXPECT_FALSE(f->RunCheck());
    EXPECT_TRUE(f->RevokedByCRL());
    // A CRL revocation sets RevokedByCRL, gives code 53 and leaves user without a fresh mark.
    EXPECT_EQ(f->StatusCode(), 53);
    EXPECT_EQ(f->ResultText(), u("Сертифікат не чинний (знайдений у СВС)"));
    EXPECT_TRUE(storeOutcome(*f).startsWith(
        u("Один з сертифікатів у ланцюжку не чинний (знайдений у СВС). Тип зміни статусу сертифіката: ")));
    EXPECT_FALSE(fresh(*user));
    f->show();
    widget_fit::expectFits(f.get(), QStringLiteral("status-check-verdict"));
    EXPECT_TRUE(f->grab().save(QStringLiteral(QAX_SCREENSHOT_DIR "/status-check-verdict.png")));

    // At a time after the revocation, with the caller's time in the text; before it the certificate passes.
    const SYSTEMTIME later = at(2025, 6, 1);
    auto g = form(&c, &later);
    EXPECT_FALSE(g->RunCheck());
    EXPECT_TRUE(storeOutcome(*g).contains(u("знайдений у СВС станом на 01.06.2025 13:00:00")))
        << storeOutcome(*g).toStdString();

    // Without reportOnly the window asks.
    auto q = form(&c, nullptr, false);
    // With reportOnly false, the same verdict becomes a question and Asks() reports true.
    EXPECT_FALSE(q->RunCheck());
    EXPECT_TRUE(q->Asks());
    EXPECT_EQ(q->ResultText(), u("Сертифікат не чинний (знайдений у СВС). Використати його?"));
    q->show();
    widget_fit::expectFits(q.get(), QStringLiteral("status-check-question"));
    EXPECT_TRUE(q->grab().save(QStringLiteral(QAX_SCREENSHOT_DIR "/status-check-question.png")));

    // 2025-01-15 falls before the listed revocation date, so the check passes.
    const SYSTEMTIME earlier = at(2025, 1, 15);
    auto h = form(&c, &earlier);
    EXPECT_TRUE(h->RunCheck()) << storeOutcome(*h).toStdString();
}

TEST_F(StatusCheck, ACrlUnderAnotherKeyFails)
{
    write("root.cer", root->der);
    // The CRL names root as its issuer but is signed with other's key, so its signature check
    // fails the chain.
    write("ca.crl", crl(*root, {}, other));
    open();
    FnxCertificate* c = certificate(*user);
    auto f = form(&c);
    EXPECT_FALSE(f->RunCheck());
    EXPECT_TRUE(storeOutcome(*f).startsWith(u("ЕЦП одного з СВС у ланцюжку не вірний")));
}

TEST_F(StatusCheck, OnlyOwnCrlsConsultsTheEndCertificatesIssuer)
{
    write("root.cer", root->der);
    write("ca.crl", crl(*root, {user->serial}));
    open();
    // With OnlyOwnCRLs set and ctx.certIssuer empty, the CRLs of the end certificate's issuer are
    // consulted, and the revoked user fails.
    settings.store.OnlyOwnCRLs = 1;
    FnxCertificate* c = certificate(*user);
    // An empty certIssuer: the end certificate's CRLs are consulted.
    auto f = form(&c);
    EXPECT_FALSE(f->RunCheck());
    EXPECT_TRUE(f->RevokedByCRL());
    // Another issuer named: none are.
    std::strcpy(ctx.certIssuer, "O=Elsewhere, CN=Other CA");
    auto g = form(&c);
    EXPECT_TRUE(g->RunCheck());
}

TEST_F(StatusCheck, AutoDownloadFetchesAMissingCrl)
{
    write("root.cer", root->der);
    open();
    FnxCertificate* c = certificate(*user);
    // Without download the missing CRL is not asked for.
    auto f = form(&c);
    // With download off, the check passes without any CRL, and the site sees no request.
    EXPECT_TRUE(f->RunCheck());
    EXPECT_EQ(site->requests(), 0);

    settings.store.AutoDownloadCRLs = 1;
    // Without clearing the marks, the second check would take the already-checked path and never
    // try the download.
    certs.ops->SetStatusLifetime(&certs, 3600); // clears the marks
    // The site now serves an empty CRL at user's distribution point. The download saves it as
    // ca.crl in the store folder.
    site->put("/ca.crl", crl(*root, {}));
    auto g = form(&c);
    EXPECT_TRUE(g->RunCheck()) << storeOutcome(*g).toStdString();
    EXPECT_TRUE(fs::exists(dir / "ca.crl"));
    EXPECT_GE(site->requests(), 1);
}

TEST_F(StatusCheck, DownloadFailuresNameTheirCause)
{
    write("root.cer", root->der);
    open();
    FnxCertificate* c = certificate(*user);
    // root carries no CRL distribution point, which gives the "no http point" case.
    FnxCertificate* noPoint = certificate(*root);
    settings.store.AutoDownloadCRLs = 1;

    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        FnxCertificate* certificate;
        const char* outcome;
        int image;
    };

    // The cases run in order against the same site. "404" relies on nothing having been put at
    // /ca.crl yet. "folder gone" puts the file first and then points the path at a missing
    // subfolder, so only the write fails.
    const Case cases[] = {
        {"offline", [&] { settings.offline = 1; }, c, "Увімкнений режим off-line (без взаємодії з ЦСК)", 14},
        {"off", [&] { settings.store.AutoDownloadCRLs = 0; }, c, "Автоматичне завантаження СВС відключене", 15},
        {"proxy settings",
         [&] { settings.proxyFails = true; },
         c,
         "Виникла помилка при зчитуванні параметрів proxy-сервера з системного реєстру",
         15},
        {"prompt cancelled",
         [&] {
             settings.proxy.Use = 1;
             promptAnswer = false;
         },
         c,
         "Підключення до web-сервера через proxy-сервер відмінене",
         14},
        {"no http point", [] {}, noPoint, "У сертифікаті не знайдено точок доступу до СВС за протоколом HTTP", 14},
        {"404", [] {}, c, "Виникла помилка при завантаженні СВС з web-сервера", 15},
        {"folder gone",
         [&] {
             site->put("/ca.crl", crl(*root, {}));
             std::strcat(settings.store.Path, "/gone");
         },
         c,
         "Виникла помилка при записі завантаженого СВС у файл",
         15},
    };
    for (const Case& k : cases) {
        // The settings are copied before each case, and the changed fields are restored
        // afterwards, along with promptAnswer.
        const Settings saved = settings;
        k.arrange();
        auto f = form(&c);
        // ReadSettings has to run before the download so the form sees the settings the case
        // changed.
        ASSERT_TRUE(f->ReadSettings());
        // The download runs on the case's certificate with the flag true. Each case must give
        // exactly one row with the fixed left text, its own cause text and an image number.
        EXPECT_FALSE(f->DownloadCRLsForCertificate(k.certificate, true)) << k.what;
        ASSERT_EQ(f->StatusRowCount(), 1) << k.what;
        EXPECT_EQ(f->StatusRow(0).left, u("Завантаження СВС з web-сервера ЦСК"));
        EXPECT_EQ(f->StatusRow(0).right, u(k.outcome)) << k.what;
        EXPECT_EQ(f->StatusRow(0).image, k.image) << k.what;
        settings.store = saved.store;
        settings.proxy = saved.proxy;
        settings.offline = saved.offline;
        settings.proxyFails = saved.proxyFails;
        promptAnswer = true;
    }
}

TEST_F(StatusCheck, TheProxyPromptComesOnceAndARefusalForgetsTheCredentials)
{
    // squid demands the fixture's default proxy credentials. If it does not start, the test is
    // skipped.
    qaxtest::Squid squid("clerk", "secret");
    if (!squid.running()) {
        GTEST_SKIP() << "squid did not start";
    }
    open();
    site->put("/ca.crl", crl(*root, {}));
    settings.store.AutoDownloadCRLs = 1;
    settings.proxy.Use = 1;
    // The proxy points at squid on loopback, with its port written into the fixed-size text field.
    std::strcpy(settings.proxy.Address, "127.0.0.1");
    std::snprintf(settings.proxy.Port, sizeof settings.proxy.Port, "%d", squid.port());
    FnxCertificate* c = certificate(*user);

    // The first download prompts and records the credentials in ctx. The second reuses them, so
    // prompts stays at 1.
    for (int i = 0; i < 2; ++i) {
        auto f = form(&c);
        ASSERT_TRUE(f->ReadSettings());
        EXPECT_TRUE(f->DownloadCRLsForCertificate(c, true)) << lastOutcome(*f).toStdString();
    }
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(ctx.proxyCredentialsKnown, 1);

    // Saved but wrong credentials: 407 forgets them, and the next download asks again.
    ctx.proxyCredentialsKnown = 0;
    settings.proxy.SavePassword = 1;
    std::strcpy(settings.proxy.User, "clerk");
    std::strcpy(settings.proxy.Password, "wrong");
    auto g = form(&c);
    ASSERT_TRUE(g->ReadSettings());
    EXPECT_FALSE(g->DownloadCRLsForCertificate(c, true));
    EXPECT_EQ(lastOutcome(*g), u("Виникла помилка при автентифікації на proxy-сервері"));
    EXPECT_EQ(ctx.proxyCredentialsKnown, 0);
    EXPECT_EQ(ctx.proxyPassword[0], 0);
    // With saving off again, the next download prompts, gets the right pair from the hook and
    // succeeds.
    settings.proxy.SavePassword = 0;
    auto h = form(&c);
    ASSERT_TRUE(h->ReadSettings());
    EXPECT_TRUE(h->DownloadCRLsForCertificate(c, true));
    EXPECT_EQ(prompts, 2);
}

TEST_F(StatusCheck, OcspFirstFailingAsksEvenWhenOnlyReporting)
{
    write("root.cer", root->der);
    open();
    // OCSP is enabled ahead of the store check with no server address set. The OCSP step fails
    // while the store passes, giving code 81 and a question even in report-only mode.
    settings.ocsp.Use = 1;
    settings.ocsp.BeforeFStore = 1;
    FnxCertificate* c = certificate(*user);
    auto f = form(&c);
    EXPECT_FALSE(f->RunCheck());
    EXPECT_EQ(f->StatusCode(), 81);
    EXPECT_TRUE(f->Asks());
    EXPECT_EQ(f->ResultText(), u("Статус сертифіката можливо визначений не вірно. Використати його?"));
    EXPECT_EQ(storeOutcome(*f), u("Сертифікат чинний"));

    // OCSP off: the fall-back after a failed store check reads "Не виконувався".
    settings.ocsp.Use = 0;
    FnxCertificate* s2 = certificate(*stranger);
    auto g = form(&s2);
    EXPECT_FALSE(g->RunCheck());
    EXPECT_EQ(lastOutcome(*g), u("Не виконувався"));
    EXPECT_EQ(g->StatusCode(), 50);
}

TEST_F(StatusCheck, StoreFailuresGiveTheStoreCode)
{
    FnxCertificate* c = certificate(*user);
    // Without open(), nothing has been read from the folder. That gives code 49, and a failing
    // GetFileStore gives the same code.
    auto f = form(&c); // the store is not open
    EXPECT_FALSE(f->RunCheck());
    EXPECT_EQ(f->StatusCode(), 49);
    EXPECT_EQ(lastOutcome(*f), u("Сертифікати не зчитані з файлового сховища"));
    open();
    settings.storeFails = true;
    auto g = form(&c);
    EXPECT_FALSE(g->RunCheck());
    EXPECT_EQ(g->StatusCode(), 49);
}

TEST_F(StatusCheck, RowsStopAtEight)
{
    // A null certificate is enough, since only the row limits are exercised.
    FnxCertificate* c = nullptr;
    auto f = form(&c);
    for (int i = 0; i < 10; ++i) {
        f->ReportStatus(0, QString::number(i), QString(), 4);
        f->AddInformation(QString::number(i), QString());
    }
    // Both row lists stop at eight entries.
    EXPECT_EQ(f->StatusRowCount(), 8);
    EXPECT_EQ(f->InformationRowCount(), 8);
    // When the list is full, the next status row lands in the eighth slot.
    f->ReportStatus(3, u("last"), QString(), 5);
    EXPECT_EQ(f->StatusRow(7).left, u("last"));
}

// The OCSP check against the responder of the CA's server.
class OnlineCheck : public StatusCheck
{
protected:
    // The same loopback server also answers POSTs as the OCSP responder. SaveLoadedCerts lets
    // certificates that arrive in answers enter the store.
    void SetUp() override
    {
        StatusCheck::SetUp();
        write("root.cer", root->der);
        write("responder.cer", responder->der);
        write("signer.cer", plainSigner->der);
        write("ca.crl", crl(*root, {}));
        settings.store.SaveLoadedCerts = 1;
        settings.ocsp.Use = 1;
        std::strcpy(settings.ocsp.Address, "127.0.0.1");
        std::snprintf(settings.ocsp.Port, sizeof settings.ocsp.Port, "%d", site->port());
    }

    void answer(OcspScript script)
    {
        // An unset signer defaults to responder, the OCSP server present in the store.
        if (script.signer == nullptr) {
            script.signer = responder;
        }
        // The lambda captures the script by copy. Each later POST body is answered by ocspAnswer
        // under that script until answer is called again.
        site->answerPosts([this, script](const std::string& body) { return ocspAnswer(s, script, body); });
    }

    // A form searching by the issuer and serial of id.
    std::unique_ptr<TGetOrCheckCertificateForm> search(FnxCertificate** c, const DstuIdentity& id)
    {
        // The issuer and serial are fixture members, so they outlive the form that receives
        // pointers to them. The flag 1 selects the search by issuer and serial.
        uint8_t aki[32] = {};
        EXPECT_EQ(s->ops->GetCertificateIssuerAndSerial(s, certificate(id), searchIssuer, searchSerial, aki), 1);
        auto f = std::make_unique<TGetOrCheckCertificateForm>();
        f->SetContext(&ctx);
        f->SetArguments(c, searchIssuer, searchSerial, 1, false, nullptr, nullptr, nullptr, true, false);
        return f;
    }

    bool stored(const DstuIdentity& id)
    {
        char issuer[SFNX_NAME_TEXT_SIZE] = {};
        uint8_t serial[20] = {}, aki[32] = {};
        StoreHandle entry = nullptr;
        // Unlike fresh, this looks only for the entry and ignores its status mark.
        return s->ops->GetCertificateIssuerAndSerial(s, certificate(id), issuer, serial, aki) == 1
               && certs.ops->FindByIssuerAndSerial(&certs, issuer, serial, &entry) == FSTORE_OK;
    }

    // The outcome of the row naming the server, or of the first row starting with prefix.
    static QString outcomeOf(const TGetOrCheckCertificateForm& f, const char* prefix)
    {
        // The first row whose left text starts with the prefix wins, and the result is empty when
        // no row matches.
        for (int i = 0; i < f.StatusRowCount(); ++i) {
            if (f.StatusRow(i).left.startsWith(u(prefix))) {
                return f.StatusRow(i).right;
            }
        }
        return QString();
    }

    static QString ocspOutcome(const TGetOrCheckCertificateForm& f)
    {
        // The OCSP row's left text ends with the configured address.
        return outcomeOf(f, "Пошук чи перевірка сертифіката через OCSP-сервер з DNS-ім'ям чи ІР-адресою 127.0.0.1");
    }

    char searchIssuer[SFNX_NAME_TEXT_SIZE] = {};
    uint8_t searchSerial[20] = {};
};

TEST_F(OnlineCheck, OcspAnswersCountOnlyWhenSignedByTheStoresServerForTheRequest)
{
    write("user.cer", user->der);
    open();
    settings.ocsp.BeforeFStore = 1;
    const char* unreadable = "Виникла помилка при розборі відповіді із статусом сертифіката";

    struct Case
    {
        const char* name;
        OcspScript script;
        const char* outcome;
    };

    // Only "good" passes. Every other script breaks one condition: the nonce, the count of single
    // responses, the response status, the signer's presence in the store or its OCSP purpose, the
    // signing key, the certificate status, or which certificate is carried.
    const Case cases[] = {
        {"good", {.carried = user}, "Сертифікат чинний"},
        {"nonce changed", {.carried = user, .nonce = OcspScript::Nonce::Changed}, unreadable},
        {"nonce missing", {.carried = user, .nonce = OcspScript::Nonce::Dropped}, unreadable},
        {"four single responses", {.carried = user, .repeat = 4}, unreadable},
        {"error status", {.responseStatus = 1}, "Виникла помилка при обробці запита OCSP-сервером"},
        {"responder not in the store",
         {.signer = stranger, .carried = user},
         "Виникла помилка при пошуку сертифіката OCSP-сервера у файловому сховищі"},
        {"not an OCSP server",
         {.signer = plainSigner, .carried = user},
         "Сертифікат, яким підписано відповідь із статусом сертифіката не є сертифікатом OCSP-сервера"},
        {"bad signature",
         {.carried = user, .signingKey = plainSigner},
         "Виникла помилка при перевірці відповіді із статусом сертифіката"},
        {"unknown", {.status = 1, .carried = user}, "Cертифікат не знайдено OCSP-сервером"},
        {"another certificate carried",
         {.carried = oldUser},
         "Отриманий сертифікат у відповіді OCSP-сервера не співпадає з сертифікатом, статус якого визначався"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.script);
        // The marks are cleared for each case so that an earlier pass cannot shortcut the next
        // check.
        certs.ops->SetStatusLifetime(&certs, 3600); // clears the marks
        FnxCertificate* cert = certificate(*user);
        auto f = form(&cert);
        const bool good = std::string(c.name) == "good";
        EXPECT_EQ(f->RunCheck(), good);
        EXPECT_EQ(ocspOutcome(*f), u(c.outcome));
        // A failing server with the store passing: the question with 81.
        EXPECT_EQ(f->StatusCode(), good ? 0 : 81);
    }

    // Off: not asked.
    settings.ocsp.Use = 0;
    // With OCSP off, stranger fails the store check. The unchanged POST count shows the responder
    // was never contacted.
    const int posts = site->posts();
    FnxCertificate* stray = certificate(*stranger);
    auto off = form(&stray);
    EXPECT_FALSE(off->RunCheck());
    EXPECT_EQ(outcomeOf(*off, "Пошук чи перевірка сертифіката через OCSP-сервер"), u("Не виконувався"));
    EXPECT_EQ(site->posts(), posts);
}

TEST_F(OnlineCheck, RevocationCountsFromItsTime)
{
    write("user.cer", user->der);
    open();
    settings.ocsp.BeforeFStore = 1;
    // The scripted answer yields code 83 and the revoked-under-OCSP text, with the revocation time
    // shown.
    answer({.status = 2, .carried = user});
    FnxCertificate* c = certificate(*user);
    auto f = form(&c);
    EXPECT_FALSE(f->RunCheck());
    EXPECT_EQ(f->StatusCode(), 83);
    EXPECT_EQ(f->ResultText(), u("Сертифікат не чинний (за протоколом OCSP)"));
    EXPECT_TRUE(ocspOutcome(*f).startsWith(u("Сертифікат не чинний. Тип зміни статусу сертифіката: ")));
    EXPECT_TRUE(ocspOutcome(*f).endsWith(u(". Час зміни: 01.06.2025 03:00:00"))) << ocspOutcome(*f).toStdString();

    // A check time after the revocation fails with the not-valid-at-use text. One before it,
    // 2025-05-01, passes with the valid-at-use text.
    const SYSTEMTIME later = at(2025, 7, 1);
    auto g = form(&c, &later);
    EXPECT_FALSE(g->RunCheck());
    EXPECT_TRUE(ocspOutcome(*g).startsWith(
        u("Сертифікат був не чинний на момент використання (станом на 01.07.2025 13:00:00)Тип зміни")));

    const SYSTEMTIME earlier = at(2025, 5, 1);
    auto h = form(&c, &earlier);
    EXPECT_TRUE(h->RunCheck());
    EXPECT_EQ(ocspOutcome(*h), u("Сертифікат був чинний на момент використання (станом на 01.05.2025 13:00:00)"));
}

TEST_F(OnlineCheck, ASearchTakesTheCarriedCertificateAndStoresItOnlyAfterTheCheck)
{
    open();
    // absent is not in the store. The responder carries it, the search takes it, and the store
    // holds it only after the check has passed.
    answer({.carried = absent});
    FnxCertificate* found = nullptr;
    auto f = search(&found, *absent);
    EXPECT_TRUE(f->RunCheck()) << ocspOutcome(*f).toStdString();
    ASSERT_NE(found, nullptr);
    // The handed-out certificate is pushed into held so that TearDown releases it.
    held.push_back(found);
    EXPECT_TRUE(stored(*absent));

    // A certificate for another serial is not taken.
    answer({.carried = oldUser});
    FnxCertificate* wrong = nullptr;
    auto g = search(&wrong, *user);
    EXPECT_FALSE(g->RunCheck());
    EXPECT_EQ(wrong, nullptr);
    EXPECT_EQ(g->StatusCode(), 51);

    // A certificate whose chain fails is not stored.
    const DstuIdentity strayChild = pki->make("Stray Child", kSign, stranger);
    answer({.carried = &strayChild});
    FnxCertificate* orphan = nullptr;
    auto h = search(&orphan, strayChild);
    EXPECT_FALSE(h->RunCheck());
    EXPECT_EQ(ocspOutcome(*h), u("Сертифікат чинний"));
    EXPECT_FALSE(stored(strayChild));
    if (orphan != nullptr) {
        held.push_back(orphan);
    }
}

TEST_F(OnlineCheck, CarriedAuthoritiesEnterTheStoreOnlyThroughIt)
{
    write("user.cer", user->der);
    open();
    settings.ocsp.BeforeFStore = 1;
    // Extra certificates ride in the answer. subCa chains to the stored root and is stored. rogue
    // and rogueChild have no path to a stored root and are not.
    answer({.carried = user, .extra = {subCa, rogue, rogueChild}});
    FnxCertificate* c = certificate(*user);
    auto f = form(&c);
    EXPECT_TRUE(f->RunCheck());
    EXPECT_TRUE(stored(*subCa));
    EXPECT_FALSE(stored(*rogue));
    EXPECT_FALSE(stored(*rogueChild));
}

// The LDAP lookup against slapd holding one user's certificate.
class DirectoryCheck : public OnlineCheck
{
protected:
    static void SetUpTestSuite()
    {
        StatusCheck::SetUpTestSuite();
        // slapd starts after the base identities exist, since it serves absent's certificate as
        // its one entry.
        slapd = new qaxtest::Slapd({{"absent", absent->der, false}});
    }

    static void TearDownTestSuite()
    {
        // Teardown runs in reverse order: slapd goes before the shared PKI it was built from.
        delete slapd;
        slapd = nullptr;
        StatusCheck::TearDownTestSuite();
    }

    void SetUp() override
    {
        // OnlineCheck::SetUp writes the files, so open() comes last here, after the LDAP client is
        // in place.
        OnlineCheck::SetUp();
        ASSERT_TRUE(slapd->running());
        settings.ocsp.Use = 0;
        settings.ldap.Use = 1;
        settings.ldap.LookupCert = 1;
        std::strcpy(settings.ldap.Address, "127.0.0.1");
        std::snprintf(settings.ldap.Port, sizeof settings.ldap.Port, "%d", slapd->port());
        std::strcpy(settings.ldap.User, qaxtest::Slapd::kAdmin);
        std::strcpy(settings.ldap.Password, qaxtest::Slapd::kPassword);
        // The LDAP library is loaded and an interface obtained for each test. TearDown releases
        // the client, then the library, then the base fixture's parts.
        ASSERT_EQ(nostrel::LoadDornick(), 1);
        void* made = nullptr;
        ASSERT_NE(nostrel::GetDornickInterface(&made), 0);
        client = static_cast<DornickObject*>(made);
        client->ops->SetFormats(client, model);
        ctx.ldapInterface = client;
        open();
    }

    void TearDown() override
    {
        client->ops->Release(client);
        nostrel::ReleaseDornick();
        OnlineCheck::TearDown();
    }

    QString ldapOutcome(const TGetOrCheckCertificateForm& f)
    {
        return outcomeOf(f, "Пошук сертифіката у LDAP-каталозі");
    }

    static qaxtest::Slapd* slapd;
    DornickObject* client = nullptr;
    // The identity a case searches for.
    const DstuIdentity* sought = nullptr;
};

qaxtest::Slapd* DirectoryCheck::slapd = nullptr;

TEST_F(DirectoryCheck, AFoundCertificateIsCheckedThenStored)
{
    FnxCertificate* found = nullptr;
    auto f = search(&found, *absent);
    EXPECT_TRUE(f->RunCheck());
    EXPECT_EQ(ldapOutcome(*f), u("Сертифікат знайдено"));
    ASSERT_NE(found, nullptr);
    held.push_back(found);
    EXPECT_TRUE(stored(*absent));
}

TEST_F(DirectoryCheck, FailuresNameTheirCauseAndOcspComesNext)
{
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        const char* outcome;
    };

    // A port that refuses connections, and no one else's while the cases run.
    const qaxtest::LoopbackPort closed(qaxtest::LoopbackPort::Refusing);
    ASSERT_TRUE(closed.Valid());
    // Each case must fail with code 51 and no certificate, and leave an OCSP search row last as
    // the next step.
    const Case cases[] = {
        {"not found", [this] { sought = user; }, "Вказаного сертифікату нема у LDAP-каталозі"},
        {"closed port",
         [this, &closed] { std::snprintf(settings.ldap.Port, sizeof settings.ldap.Port, "%d", closed.Port()); },
         "LDAP-cервер відключений"},
        {"no port", [this] { std::strcpy(settings.ldap.Port, "ldap"); }, "LDAP-cервер відключений"},
        {"wrong password",
         [this] { std::strcpy(settings.ldap.Password, "wrong"); },
         "Виникла помилка при підключенні до LDAP-серверу"},
        {"lookup off", [this] { settings.ldap.LookupCert = 0; }, "Не виконувався"},
        {"no client", [this] { ctx.ldapInterface = nullptr; }, "Бібліотека доступу до LDAP-сервера не ініціалізована"},
        {"offline", [this] { settings.offline = 1; }, "Увімкнений режим off-line (без взаємодії з ЦСК)"},
    };
    const LDAPSettings kept = settings.ldap;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the kept LDAP settings, online mode, the real client and absent as
        // the target, then applies its one change.
        settings.ldap = kept;
        settings.offline = 0;
        ctx.ldapInterface = client;
        sought = absent;
        c.arrange();
        FnxCertificate* result = nullptr;
        auto f = search(&result, *sought);
        EXPECT_FALSE(f->RunCheck());
        EXPECT_EQ(ldapOutcome(*f), u(c.outcome));
        EXPECT_EQ(f->StatusCode(), 51);
        EXPECT_EQ(result, nullptr);
        // OCSP is tried next.
        EXPECT_TRUE(
            f->StatusRow(f->StatusRowCount() - 1).left.startsWith(u("Пошук чи перевірка сертифіката через OCSP")));
    }
    EXPECT_FALSE(stored(*absent));
}

TEST_F(DirectoryCheck, AnEntryThatIsNoCertificateIsStoredNowhere)
{
    // The fake operations start as a copy of the real table. Connect, Disconnect, FindCertificate
    // and FreeBlock are replaced, so no server is involved.
    DornickOperations junk = *client->ops;
    junk.Connect = [](DornickObject*, const char*, int32_t, const char*, const char*) -> uint16_t {
        return DORNICK_OK;
    };
    junk.Disconnect = [](DornickObject*) {};
    junk.FindCertificate = [](DornickObject*, const char*, const char*, DataBlob* out) -> uint16_t {
        // The static block returned here is no certificate, which the parse has to reject.
        static uint8_t bytes[] = {0x30, 0x03, 0x02, 0x01, 0x07};
        *out = DataBlob{sizeof bytes, bytes};
        return DORNICK_OK;
    };
    // FreeBlock only clears the blob, because the bytes are static.
    junk.FreeBlock = [](DornickObject*, DataBlob* block) { *block = DataBlob{0, nullptr}; };
    // fake lives on the stack. ctx.ldapInterface points at it only during this test, and TearDown
    // releases the real client.
    DornickObject fake{&junk};
    ctx.ldapInterface = &fake;
    FnxCertificate* result = nullptr;
    auto f = search(&result, *absent);
    EXPECT_FALSE(f->RunCheck());
    EXPECT_EQ(ldapOutcome(*f), u("Виникла помилка при розборі сертифіката з LDAP-каталогу"));
    EXPECT_EQ(result, nullptr);
    EXPECT_FALSE(stored(*absent));
}

// Operations 12 and 23 of the interface object.
class StatusOperations : public StatusCheck
{
protected:
    void SetUp() override
    {
        StatusCheck::SetUp();
        ASSERT_EQ(tarvel::getTarvelInterface(&tarvelObject), 1);
    }

    void TearDown() override
    {
        // Pending answer timers are dropped before the interface object is released.
        answers.clear();
        tarvelObject->ops->Release(tarvelObject);
        StatusCheck::TearDown();
    }

    // Answers the window once it is up, however long it takes to come.
    void answer(bool yes)
    {
        // The timer is owned by answers and fires every 10 ms. It acts only once a visible status
        // form is the active modal, then closes it with 1 for yes or 2 for no. It fires only while
        // an event loop runs, which means inside the blocking operation's modal loop.
        auto* poll = answers.emplace_back(std::make_unique<QTimer>()).get();
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [poll, yes] {
            auto* w = dynamic_cast<TGetOrCheckCertificateForm*>(QApplication::activeModalWidget());
            if (w == nullptr || !w->isVisible()) {
                return;
            }
            poll->stop();
            w->done(yes ? 1 : 2);
        });
        poll->start();
    }

    ITarvel* tarvelObject = nullptr;
    std::vector<std::unique_ptr<QTimer>> answers;
};

TEST_F(StatusOperations, FreshMarksSucceedWithoutAWindowAndAnswersDecide)
{
    write("root.cer", root->der);
    write("user.cer", user->der);
    open();
    FnxCertificate* c = certificate(*user);
    int32_t status = -1;
    // The first check passes without opening a window. It returns 1 with status 0 and leaves a
    // fresh mark.
    EXPECT_EQ(tarvelObject->ops->CheckCertificates(
                  tarvelObject, &ctx, &c, 1, nullptr, nullptr, nullptr, 0, 0, 0, &status, 0, nullptr, 0),
              1);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fresh(*user));

    // Revoked: "Так" gives 1 and status 0; "Ні" gives 0 and clears the marks.
    write("ca.crl", crl(*root, {user->serial}));
    // After the revoking CRL is written, Open is called again on the CRL store and the marks are
    // cleared. Answering yes then gives 1 with status 0.
    crls.ops->Open(&crls, nullptr, 0, 0);
    certs.ops->SetStatusLifetime(&certs, 3600);
    answer(true);
    EXPECT_EQ(tarvelObject->ops->CheckCertificates(
                  tarvelObject, &ctx, &c, 1, nullptr, nullptr, nullptr, 0, 0, 0, &status, 0, nullptr, 0),
              1);
    EXPECT_EQ(status, 0);

    // The entry is looked up first so its mark can be inspected after the refusal.
    StoreHandle entry = nullptr;
    char issuer[SFNX_NAME_TEXT_SIZE] = {};
    uint8_t serial[20] = {}, aki[32] = {};
    ASSERT_EQ(s->ops->GetCertificateIssuerAndSerial(s, c, issuer, serial, aki), 1);
    ASSERT_EQ(certs.ops->FindByIssuerAndSerial(&certs, issuer, serial, &entry), FSTORE_OK);
    // Answering no makes GetOrCheckCertificate return 0 with status 53 and clears the entry's
    // fresh mark.
    answer(false);
    EXPECT_EQ(
        tarvelObject->ops->GetOrCheckCertificate(
            tarvelObject, &ctx, &c, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, 0, &status, 0, nullptr, 0),
        0);
    EXPECT_EQ(status, 53);
    EXPECT_EQ(certs.ops->IsStatusFresh(&certs, entry), 0);
}

TEST_F(StatusOperations, ASearchByKeyIdentifierHandsOutTheCertificate)
{
    write("root.cer", root->der);
    write("user.cer", user->der);
    open();
    FnxCertificate* found = nullptr;
    // Only the first of the three key identifiers is set.
    const uint8_t* keyIds[3] = {user->subjectKeyId.data(), nullptr, nullptr};
    int32_t status = -1;
    EXPECT_EQ(tarvelObject->ops->CheckCertificates(
                  tarvelObject, &ctx, &found, 1, nullptr, keyIds, nullptr, 0, 0, 0, &status, 0, nullptr, 0),
              1);
    EXPECT_EQ(status, 0);
    ASSERT_NE(found, nullptr);
    held.push_back(found);
    uint8_t serial[20] = {};
    ASSERT_EQ(found->ops->GetSerial(found, serial), FNX_OK);
    // Comparing the last four of the 20 serial bytes with user->serial assumes a four-byte serial,
    // right-aligned as serial20 does.
    EXPECT_EQ(Bytes(serial + 16, serial + 20), user->serial);

    // By owner name, written as the store's texts are.
    char subject[SFNX_NAME_TEXT_SIZE] = {};
    uint8_t keyId[32] = {};
    int32_t reserved = 0;
    char address[SFNX_ADDRESS_SIZE] = {}, phone[SFNX_PHONE_SIZE] = {}, dns[SFNX_DNS_SIZE] = {};
    char email[SFNX_EMAIL_SIZE] = {}, upn[SFNX_URL_SIZE] = {}, codes[7][SFNX_CODE_SIZE] = {};
    // The owner name is read back through the facade, so it has the same text form as the store.
    ASSERT_EQ(s->ops->GetCertificateSubjectInfo(s,
                                                found,
                                                subject,
                                                keyId,
                                                &reserved,
                                                nullptr,
                                                address,
                                                phone,
                                                dns,
                                                email,
                                                codes[0],
                                                codes[1],
                                                codes[2],
                                                codes[3],
                                                codes[4],
                                                codes[5],
                                                codes[6],
                                                upn),
              1);
    const char* names[3] = {subject, nullptr, nullptr};
    FnxCertificate* byName = nullptr;
    EXPECT_EQ(tarvelObject->ops->CheckCertificates(
                  tarvelObject, &ctx, &byName, 1, names, nullptr, nullptr, 0, 0, 0, &status, 0, nullptr, 0),
              1);
    ASSERT_NE(byName, nullptr);
    held.push_back(byName);
}

TEST_F(StatusOperations, AFoundCertificateIsReleasedOnFailure)
{
    write("root.cer", root->der);
    write("user.cer", user->der);
    write("ca.crl", crl(*root, {user->serial}));
    open();
    char issuer[SFNX_NAME_TEXT_SIZE] = {};
    uint8_t serial[20] = {}, aki[32] = {};
    ASSERT_EQ(s->ops->GetCertificateIssuerAndSerial(s, certificate(*user), issuer, serial, aki), 1);
    FnxCertificate* found = nullptr;
    int32_t status = -1;
    // When the user refuses the revoked certificate, status is 53 and found stays null.
    answer(false);
    EXPECT_EQ(
        tarvelObject->ops->GetOrCheckCertificate(
            tarvelObject, &ctx, &found, issuer, serial, 0, nullptr, nullptr, nullptr, 1, 0, 0, &status, 0, nullptr, 0),
        0);
    EXPECT_EQ(status, 53);
    EXPECT_EQ(found, nullptr);

    // Not in the store (and no directory or responder to ask): 51.
    serial[19] ^= 0xFF;
    answer(false);
    EXPECT_EQ(
        tarvelObject->ops->GetOrCheckCertificate(
            tarvelObject, &ctx, &found, issuer, serial, 0, nullptr, nullptr, nullptr, 1, 0, 0, &status, 0, nullptr, 0),
        0);
    EXPECT_EQ(status, 51);
}

} // namespace
