// The chain walk of a three-level DSTU 4145 chain: signatures, validity, revocation lists downloaded from the
// CA's server on loopback (both file-name forms), checked marks, offline mode and the store lookups built on
// the walk.

#include "CaServer.h"
#include "outside/fennix/Library.h"
#include "outside/fennix/X509Certificate.h"
#include "outside/tendril/Connector.h"
#include "provider/core/engine/CertStatus.h"
#include "provider/core/engine/Connectors.h"
#include "provider/core/engine/Engine.h"
#include "provider/core/engine/Lookups.h"
#include "provider/core/engine/Stores.h"
#include "provider/core/settings/CASettings.h"
#include "provider/core/settings/SettingsCache.h"
#include "tests/crl/FacadeTestSupport.h"
#include "tests/formats/TestCertificates.h"
#include "tests/provider/SettingsWriter.h"

#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using namespace nostrel;
using pki_test::DstuIdentity;
using pki_test::TestPki;
using pki_test::TestPrivateKey;
namespace der = fennix::der;
namespace fs = std::filesystem;

bool gOffline = false;

int32_t readConnections(ConnectionSettings& out)
{
    out = ConnectionSettings{};
    out.offline = gOffline;
    return 0;
}

// A distribution-point extension (CRL distribution points or freshest CRL) naming one address.
fennix::Bytes pointExtension(const char* oid, const std::string& url)
{
    const fennix::Bytes uri = der::encode(der::Context, false, 6, fennix::Bytes(url.begin(), url.end()));
    const fennix::Bytes fullName = der::encode(der::Context, true, 0, uri);
    const fennix::Bytes pointName = der::encode(der::Context, true, 0, fullName);
    return formats_test::extension(oid, der::sequence({der::sequence({pointName})}));
}

SYSTEMTIME at(uint16_t year, uint16_t month, uint16_t day)
{
    return SYSTEMTIME{year, month, 0, day, 0, 0, 0, 0};
}

struct FileStoreFlags
{
    int32_t checkCrls = 1;
    int32_t onlyOwn = 0;
    int32_t fullAndDelta = 0;
    int32_t autoDownload = 1;
};

class ChainStatusTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        pki = new TestPki();
        server = new status_test::CaServer();
        const std::vector<fennix::Bytes> rootPoint = {
            pointExtension(fennix::oids::kCrlDistributionPoints, server->url("/root.crl"))};
        const std::vector<fennix::Bytes> caPoints = {
            pointExtension(fennix::oids::kCrlDistributionPoints, server->url("/ca/full.crl")),
            pointExtension(fennix::oids::kFreshestCrl, server->url("/ca-delta"))};
        const int caUsage = pki_test::kCertSign | pki_test::kCrlSign;
        root = new DstuIdentity(pki->make("Status Root", caUsage));
        ca = new DstuIdentity(pki->make("Status CA", caUsage, root, rootPoint));
        user = new DstuIdentity(pki->make("Status User", pki_test::kSign, ca, caPoints));
        revoked = new DstuIdentity(pki->make("Revoked User", pki_test::kSign, ca, caPoints));
        stray = new DstuIdentity(pki->make("Stray Root", caUsage));
        strayChild = new DstuIdentity(pki->make("Stray Child", pki_test::kSign, stray));
    }

    static void TearDownTestSuite()
    {
        for (DstuIdentity* id : {root, ca, user, revoked, stray, strayChild}) {
            delete id;
        }
        delete server;
        delete pki;
    }

    void SetUp() override
    {
        char pattern[] = "/tmp/qax-status-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        for (const DstuIdentity* id : {root, ca, user, revoked}) {
            writeCertificate(*id);
        }
        ASSERT_TRUE(qaxtest::writeMachineSettings(folder.string()));
        writeFileStore(FileStoreFlags{});
        ASSERT_EQ(LoadSettings(platform::HKEY_LOCAL_MACHINE, nullptr, 0, nullptr), 0);
        engine().formats = &facade;
        gOffline = false;
        server->clear();
        setConnectionSettingsReader(readConnections);
        ASSERT_EQ(StartConnectors(tendril::createConnector(), false), 0);
        ASSERT_EQ(InitializeStores(0), 0);
        ASSERT_EQ(OpenStores(true), 0);
    }

    void TearDown() override
    {
        for (FnxCertificate* c : held) {
            c->ops->Release(c);
        }
        FinalizeStores();
        FinalizeConnectors();
        setConnectionSettingsReader(nullptr);
        FreeSettings();
        engine() = EngineObjects{};
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    void writeCertificate(const DstuIdentity& id)
    {
        const std::string name = "cert-" + std::to_string(id.serial[1] * 256 + id.serial[2]) + ".cer";
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(id.der.data()), static_cast<std::streamsize>(id.der.size()));
    }

    void writeFileStore(const FileStoreFlags& flags)
    {
        CASettings s(platform::HKEY_LOCAL_MACHINE, nullptr, 0, nullptr);
        FileStoreSettings f{};
        std::strncpy(f.Path, folder.c_str(), sizeof f.Path - 1);
        f.ExpireTime = 3600;
        f.CheckCRLs = flags.checkCrls;
        f.OnlyOwnCRLs = flags.onlyOwn;
        f.FullAndDeltaCRLs = flags.fullAndDelta;
        f.AutoDownloadCRLs = flags.autoDownload;
        ASSERT_EQ(s.SetFileStore(&f), 1);
    }

    void configure(const FileStoreFlags& flags)
    {
        writeFileStore(flags);
        ASSERT_EQ(ReloadSettingsCache(1), 0);
    }

    FnxCertificate* certificate(const DstuIdentity& id)
    {
        DataBlob in{static_cast<int32_t>(id.der.size()), const_cast<uint8_t*>(id.der.data())};
        FnxCertificate* c = nullptr;
        EXPECT_EQ(facade.ops->DecodeCertificate(&facade, &in, &c), 1);
        held.push_back(c);
        return c;
    }

    // A revocation list of issuer signed with signer's key (the issuer's own unless given).
    fennix::Bytes crl(const DstuIdentity& issuer,
                      int number,
                      const std::vector<const DstuIdentity*>& revokedIds,
                      int deltaBase = 0,
                      const DstuIdentity* signer = nullptr)
    {
        SFennixObject* s = &facade;
        uint8_t n[20];
        s->ops->NumberToSerial(s, number, n);
        const SYSTEMTIME thisUpdate = at(2025, 7, 1);
        const SYSTEMTIME nextUpdate = at(2033, 1, 1);
        FnxCRL* made = nullptr;
        EXPECT_EQ(s->ops->MakeCRL(s, &thisUpdate, &nextUpdate, n, &made), 1);
        for (const DstuIdentity* id : revokedIds) {
            const fennix::Bytes serial = store_serial(id->serial);
            const SYSTEMTIME when = at(2025, 6, 1);
            EXPECT_EQ(s->ops->AddRevokedCertificate(s, made, serial.data(), &when, 1, nullptr), 1);
        }
        if (deltaBase != 0) {
            uint8_t base[20];
            s->ops->NumberToSerial(s, deltaBase, base);
            EXPECT_EQ(s->ops->SetCRLDeltaIndicator(s, made, base), 1);
        }
        EXPECT_EQ(s->ops->AddCRLExtensions(s, made, nullptr, 1, nullptr), 1);
        TestPrivateKey key(signer != nullptr ? signer : &issuer, nullptr);
        DataBlob out{0, nullptr};
        EXPECT_EQ(s->ops->SignCRL(s, made, key.get(), certificate(issuer), 1, &out), 1);
        made->ops->Release(made);
        fennix::Bytes encoded(out.data, out.data + out.length);
        s->ops->FreeBlob(s, &out);
        return encoded;
    }

    static fennix::Bytes store_serial(const fennix::Bytes& magnitude)
    {
        fennix::Bytes out(20 - magnitude.size(), 0);
        out.insert(out.end(), magnitude.begin(), magnitude.end());
        return out;
    }

    void publishCaCrls()
    {
        server->put("/ca/full.crl", crl(*ca, 1, {revoked}));
        server->put("/ca-delta", crl(*ca, 2, {}, 1));
    }

    static TestPki* pki;
    static status_test::CaServer* server;
    static DstuIdentity* root;
    static DstuIdentity* ca;
    static DstuIdentity* user;
    static DstuIdentity* revoked;
    static DstuIdentity* stray;
    static DstuIdentity* strayChild;

    qaxtest::ScopedRegistry registry;
    FnxInterface* model = fennix::Library::instance().interface();
    SFennix facade{pki->csp(), nullptr, model};
    fs::path folder;
    std::vector<FnxCertificate*> held;
};

TestPki* ChainStatusTest::pki = nullptr;
status_test::CaServer* ChainStatusTest::server = nullptr;
DstuIdentity* ChainStatusTest::root = nullptr;
DstuIdentity* ChainStatusTest::ca = nullptr;
DstuIdentity* ChainStatusTest::user = nullptr;
DstuIdentity* ChainStatusTest::revoked = nullptr;
DstuIdentity* ChainStatusTest::stray = nullptr;
DstuIdentity* ChainStatusTest::strayChild = nullptr;

TEST_F(ChainStatusTest, DownloadedCrlsCheckTheChainAndFreshMarksSkipTheWork)
{
    publishCaCrls();
    server->put("/root.crl", crl(*root, 1, {}));
    const int before = server->requests();

    FnxCertificate* cert = certificate(*user);
    ASSERT_EQ(ResolveCertificate(nullptr, nullptr, 0, &cert, nullptr, nullptr), 0);
    // The CA's full and delta lists, then the root's list for the CA.
    EXPECT_EQ(server->requests() - before, 3);
    EXPECT_TRUE(fs::exists(folder / "full.crl"));
    EXPECT_TRUE(fs::exists(folder / "127.crl"));
    EXPECT_TRUE(fs::exists(folder / "root.crl"));

    // Found by issuer and serial and accepted on its fresh mark, without any request.
    char issuer[SFNX_NAME_TEXT_SIZE];
    uint8_t serial[20];
    ASSERT_EQ(facade.ops->GetCertificateIssuerAndSerial(&facade, cert, issuer, serial, nullptr), 1);
    FnxCertificate* found = nullptr;
    ASSERT_EQ(ResolveCertificate(issuer, serial, 1, &found, nullptr, nullptr), 0);
    ASSERT_NE(found, nullptr);
    held.push_back(found);
    EXPECT_EQ(server->requests() - before, 3);

    // A certificate the store lacks: not found, no traffic.
    uint8_t unknown[20] = {};
    unknown[19] = 0x77;
    FnxCertificate* none = nullptr;
    EXPECT_EQ(ResolveCertificate(issuer, unknown, 1, &none, nullptr, nullptr), 51);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(server->requests() - before, 3);
}

TEST_F(ChainStatusTest, RevocationCountsOnlyFromItsDate)
{
    publishCaCrls();
    server->put("/root.crl", crl(*root, 1, {}));
    EXPECT_EQ(CheckChain(certificate(*revoked), nullptr, true), 53);
    const SYSTEMTIME before = at(2025, 1, 1);
    EXPECT_EQ(CheckChain(certificate(*revoked), &before, true), 0);
    EXPECT_EQ(CheckChain(certificate(*user), nullptr, true), 0);
}

TEST_F(ChainStatusTest, NoCrlAfterAFailedDownloadAndOfflineWithoutTraffic)
{
    int before = server->requests();
    EXPECT_EQ(CheckChain(certificate(*user), nullptr, true), 55);
    EXPECT_GT(server->requests(), before);

    gOffline = true;
    before = server->requests();
    EXPECT_EQ(CheckChain(certificate(*user), nullptr, true), 55);
    EXPECT_EQ(server->requests(), before);

    // Without revocation checks the chain is signatures and validity only.
    configure({.checkCrls = 0});
    EXPECT_EQ(CheckChain(certificate(*user), nullptr, true), 0);
    EXPECT_EQ(server->requests(), before);
}

TEST_F(ChainStatusTest, OnlyOwnCrlsLooksUpTheEndCertificateAlone)
{
    publishCaCrls(); // the root publishes nothing
    EXPECT_EQ(CheckChain(certificate(*user), nullptr, true), 55);
    configure({.onlyOwn = 1});
    EXPECT_EQ(CheckChain(certificate(*user), nullptr, true), 0);
}

TEST_F(ChainStatusTest, RootsIssuersTimesAndSignaturesAreChecked)
{
    configure({.checkCrls = 0});
    // A self-signed root that verifies but is not in the store, and a certificate of it.
    EXPECT_EQ(CheckChain(certificate(*stray), nullptr, true), 51);
    EXPECT_EQ(CheckChain(certificate(*strayChild), nullptr, true), 51);
    const SYSTEMTIME late = at(2035, 1, 1);
    EXPECT_EQ(CheckChain(certificate(*user), &late, true), 52);

    // A list of the CA signed with another key.
    configure({});
    server->put("/ca/full.crl", crl(*ca, 1, {}, 0, root));
    server->put("/ca-delta", crl(*ca, 2, {}, 1, root));
    server->put("/root.crl", crl(*root, 1, {}));
    EXPECT_EQ(CheckChain(certificate(*user), nullptr, true), 50);
}

TEST_F(ChainStatusTest, LookupsResolveWhatTheyFind)
{
    configure({.checkCrls = 0});
    FnxCertificate* found = nullptr;
    // A name typed with other spacing finds the stored form.
    char name[SFNX_NAME_TEXT_SIZE];
    ASSERT_EQ(NormalizeNameText("O=Test PKI,   CN=Status User", name), 0);
    ASSERT_EQ(FindCertificateByName("O=Test PKI,   CN=Status User", 0, 0, &found, nullptr, nullptr), 0);
    held.push_back(found);
    EXPECT_EQ(FindCertificateByName("O=Test PKI, CN=Nobody", 0, 0, &found, nullptr, nullptr), 51);

    FnxCertificate* byKey = nullptr;
    ASSERT_EQ(FindCertificateByKeyId(user->subjectKeyId.data(), &byKey, true, nullptr), 0);
    held.push_back(byKey);
    const fennix::Bytes serial = store_serial(user->serial);
    char issuer[SFNX_NAME_TEXT_SIZE];
    ASSERT_EQ(facade.ops->GetCertificateIssuerAndSerial(&facade, byKey, issuer, nullptr, nullptr), 1);
    FnxCertificate* bySerial = nullptr;
    ASSERT_EQ(FindCertificateByIssuerSerial(issuer, serial.data(), &bySerial, true, nullptr, nullptr), 0);
    held.push_back(bySerial);

    // The store's chains and lists, as the folder check sees them.
    ASSERT_EQ(CloseFileStores(), 0);
    EXPECT_EQ(FindCertificateByKeyId(user->subjectKeyId.data(), &byKey, false, nullptr), 49);
    EXPECT_EQ(OpenStores(true), 0);
    EXPECT_EQ(CheckStoreChains(engine().certificateStore, engine().certificateStore), 0);
    const fennix::Bytes list = crl(*ca, 1, {});
    std::ofstream(folder / "ca.crl", std::ios::binary) << std::string(list.begin(), list.end());
    EXPECT_EQ(OpenStores(true), 0);
    EXPECT_EQ(CheckStoreCRLs(engine().crlStore), 0);
}

TEST(CrlFileNames, FollowTheAddressAndStayInTheFolder)
{
    struct Case
    {
        const char* url;
        const char* name;
    };

    const Case cases[] = {
        {"http://ca.example/download/CA-Full.crl", "CA-Full.crl"},
        {"http://ca.example/crl?kind=delta", "ca.crl"},
        {"http://acsk.example.ua/list", "acsk.crl"},
        {"http://127.0.0.1:8080/x.crl?y=1", "x.crl"},
        {"http://ca.example/a/..crl/", "ca.crl"},
        {"http://ca.example/.crl/..", "ca.crl"},
        {"http://ca/", "ca.crl"},
        {"http:///nothing", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CrlFileNameForUrl(c.url), c.name) << c.url;
    }
}

} // namespace
