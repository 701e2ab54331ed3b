// The chain walk of a three-level DSTU 4145 chain: signatures, validity, revocation lists downloaded from the
// CA's server on loopback (both file-name forms), checked marks, offline mode and the store lookups built on
// the walk.

#include "outside/fennix/Library.h"
#include "outside/fennix/X509Certificate.h"
#include "outside/tendril/Connector.h"
#include "provider/core/engine/CertStatus.h"
#include "provider/core/engine/Connectors.h"
#include "provider/core/engine/Dialogs.h"
#include "provider/core/engine/Engine.h"
#include "provider/core/engine/Lookups.h"
#include "provider/core/engine/Stores.h"
#include "provider/core/engine/TimeStamps.h"
#include "provider/core/media/LibraryLoaders.h"
#include "provider/core/settings/CASettings.h"
#include "provider/core/settings/RegistryFunctions.h"
#include "provider/core/settings/SettingsCache.h"
#include "tests/formats/TestCertificates.h"
#include "tests/provider/ProviderFolder.h"
#include "tests/provider/SettingsWriter.h"
#include "tests/provider/TarvelDouble.h"
#include "tests/support/CaServer.h"
#include "tests/support/FacadeTestSupport.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/OcspResponder.h"
#include "tests/support/Slapd.h"

#include "ext/Dornick.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

using namespace nostrel;
using pki_test::DstuIdentity;
using pki_test::TestPki;
using pki_test::TestPrivateKey;
namespace der = fennix::der;
namespace fs = std::filesystem;

// Read by readConnections. A test sets it to make the connectors see offline mode, and SetUp
// resets it to false.
bool gOffline = false;

// Connection-settings reader installed in SetUp. Every field is left at its default except
// offline, which follows gOffline, and it always returns 0.
int32_t readConnections(ConnectionSettings& out)
{
    out = ConnectionSettings{};
    out.offline = gOffline;
    return 0;
}

// A distribution-point extension (CRL distribution points or freshest CRL) naming one address.
fennix::Bytes pointExtension(const char* oid, const std::string& url)
{
    // Built from the inside out. The URL becomes a primitive context tag [6] (a URI general name),
    // which is wrapped in the constructed [0] full name, then in the [0] distribution-point name,
    // then in a DistributionPoint sequence inside the outer sequence.
    const fennix::Bytes uri = der::encode(der::Context, false, 6, fennix::Bytes(url.begin(), url.end()));
    const fennix::Bytes fullName = der::encode(der::Context, true, 0, uri);
    const fennix::Bytes pointName = der::encode(der::Context, true, 0, fullName);
    return formats_test::extension(oid, der::sequence({der::sequence({pointName})}));
}

SYSTEMTIME at(uint16_t year, uint16_t month, uint16_t day)
{
    // SYSTEMTIME fields in order are year, month, day of week, day, hour, minute, second and
    // millisecond. Day of week is left 0 and the time is midnight.
    return SYSTEMTIME{year, month, 0, day, 0, 0, 0, 0};
}

// A directory holding certificates by serial text, in place of the LDAP client.
struct FakeDirectory
{
    // The callbacks turn the DornickObject* they receive back into FakeDirectory* with
    // reinterpret_cast, which relies on object being the first member.
    DornickObject object{};
    DornickOperations ops{};
    // Keyed by the serial text the engine asks for. Each test fills it before the lookup.
    std::map<std::string, fennix::Bytes> bySerial;
    // Incremented on every Connect call, so a test can tell how often the engine reached the
    // directory.
    int connects = 0;

    FakeDirectory()
    {
        ops.SetFormats = [](DornickObject*, FnxInterface*) {};
        ops.Connect = [](DornickObject* self, const char*, int32_t, const char*, const char*) -> uint16_t {
            ++reinterpret_cast<FakeDirectory*>(self)->connects;
            return DORNICK_OK;
        };
        ops.Disconnect = [](DornickObject*) {};
        // Copies the stored DER into a new[] buffer, which FreeBlock later deletes. An unknown
        // serial returns DORNICK_NOT_FOUND and leaves out untouched.
        ops.FindCertificate = [](DornickObject* self, const char* serial, const char*, DataBlob* out) -> uint16_t {
            auto* directory = reinterpret_cast<FakeDirectory*>(self);
            const auto found = directory->bySerial.find(serial);
            if (found == directory->bySerial.end()) {
                return DORNICK_NOT_FOUND;
            }
            out->length = static_cast<int32_t>(found->second.size());
            out->data = new uint8_t[found->second.size()];
            std::memcpy(out->data, found->second.data(), found->second.size());
            return DORNICK_OK;
        };
        ops.FreeBlock = [](DornickObject*, DataBlob* block) {
            delete[] block->data;
            *block = DataBlob{0, nullptr};
        };
        ops.Release = [](DornickObject*) {};
        object.ops = &ops;
    }
};

// Defaults are what SetUp writes: revocation lists checked and downloaded automatically, nothing
// else. Tests use designated initializers to override only the fields they name, as in
// configure({.onlyOwn = 1}).
struct FileStoreFlags
{
    int32_t checkCrls = 1;
    int32_t onlyOwn = 0;
    int32_t fullAndDelta = 0;
    int32_t autoDownload = 1;
    int32_t saveLoaded = 0;
};

class ChainStatusTest : public ::testing::Test
{
protected:
    // Built once for the whole suite. The server is created first because url() needs its port,
    // which goes into the distribution points of the certificates made after it.
    static void SetUpTestSuite()
    {
        pki = new TestPki();
        server = new qaxtest::CaServer();
        const std::vector<fennix::Bytes> rootPoint = {
            pointExtension(fennix::oids::kCrlDistributionPoints, server->url("/root.crl"))};
        const std::vector<fennix::Bytes> caPoints = {
            pointExtension(fennix::oids::kCrlDistributionPoints, server->url("/ca/full.crl")),
            pointExtension(fennix::oids::kFreshestCrl, server->url("/ca-delta"))};
        const int caUsage = pki_test::kCertSign | pki_test::kCrlSign;
        root = new DstuIdentity(pki->make("Status Root", caUsage));
        ca = new DstuIdentity(pki->make("Status CA", caUsage, root, rootPoint));
        // user, revoked, absent and tsa carry the CA's full-list point and its freshest-CRL
        // (delta) point. The CA itself carries only the root's list point.
        user = new DstuIdentity(pki->make("Status User", pki_test::kSign, ca, caPoints));
        revoked = new DstuIdentity(pki->make("Revoked User", pki_test::kSign, ca, caPoints));
        // stray is a self-signed root that is never written to the folder, so neither it nor
        // strayChild can chain to a stored root.
        stray = new DstuIdentity(pki->make("Stray Root", caUsage));
        strayChild = new DstuIdentity(pki->make("Stray Child", pki_test::kSign, stray));
        // Extended key usage 1.3.6.1.5.5.7.3.9 is OCSP signing. responder has it and plainSigner
        // does not.
        const std::vector<fennix::Bytes> ocspUsage = {
            formats_test::extension("2.5.29.37", der::sequence({der::oid("1.3.6.1.5.5.7.3.9")}))};
        responder = new DstuIdentity(pki->make("Status OCSP", pki_test::kSign, ca, ocspUsage));
        plainSigner = new DstuIdentity(pki->make("Not A Responder", pki_test::kSign, ca));
        absent = new DstuIdentity(pki->make("Absent User", pki_test::kSign, ca, caPoints));
        // The time-stamping authority gets the time-stamping key usage and a subject alternative
        // name whose dNSName is 127.0.0.1. RequestTimeStamp later reports that address instead of
        // the address in the settings.
        const std::vector<fennix::Bytes> tspUsage = {
            formats_test::extension("2.5.29.37", der::sequence({der::oid("1.3.6.1.5.5.7.3.8")})),
            formats_test::extension(
                "2.5.29.17",
                der::sequence({der::encode(
                    der::Context, false, 2, fennix::Bytes{'1', '2', '7', '.', '0', '.', '0', '.', '1'})}))};
        std::vector<fennix::Bytes> tspExtensions = tspUsage;
        tspExtensions.insert(tspExtensions.end(), caPoints.begin(), caPoints.end());
        tsa = new DstuIdentity(pki->make("Status TSA", pki_test::kSign, ca, tspExtensions));
        // A critical basic-constraints extension marking an authority. subCa is issued by the
        // stored CA, while rogue has no issuer given and rogueChild hangs under rogue.
        const std::vector<fennix::Bytes> authority = {
            formats_test::extension(fennix::oids::kBasicConstraints, der::sequence({der::boolean(true)}), true)};
        subCa = new DstuIdentity(pki->make("Status Sub CA", caUsage, ca, authority));
        rogue = new DstuIdentity(pki->make("Rogue CA", caUsage, nullptr, authority));
        rogueChild = new DstuIdentity(pki->make("Rogue Sub CA", caUsage, rogue, authority));
    }

    static void TearDownTestSuite()
    {
        for (DstuIdentity* id : {root,
                                 ca,
                                 user,
                                 revoked,
                                 stray,
                                 strayChild,
                                 responder,
                                 plainSigner,
                                 absent,
                                 tsa,
                                 subCa,
                                 rogue,
                                 rogueChild}) {
            delete id;
        }
        delete server;
        delete pki;
    }

    void SetUp() override
    {
        // Each test gets a fresh certificate folder. The certificates and the file-store group are
        // written before LoadSettings, so the stores open over them.
        char pattern[] = "/tmp/qax-status-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        // Only these seven go into the folder. stray, strayChild, absent, subCa and the rogue pair
        // stay out, for tests that need a certificate the store lacks.
        for (const DstuIdentity* id : {root, ca, user, revoked, responder, plainSigner, tsa}) {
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
        // Every certificate decoded through certificate() or pushed by a test is released here,
        // after the test and before the stores are finalized.
        for (FnxCertificate* c : held) {
            c->ops->Release(c);
        }
        FinalizeStores();
        FinalizeConnectors();
        setConnectionSettingsReader(nullptr);
        FreeSettings();
        // Resets the engine's shared objects, so the next SetUp starts from defaults.
        engine() = EngineObjects{};
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    void writeCertificate(const DstuIdentity& id)
    {
        // The file name is the second and third serial bytes read as a big-endian number; for
        // example, bytes 0x01 0x02 give cert-258.cer. Serials need at least three bytes, and the
        // identities written must differ in those two bytes.
        const std::string name = "cert-" + std::to_string(id.serial[1] * 256 + id.serial[2]) + ".cer";
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(id.der.data()), static_cast<std::streamsize>(id.der.size()));
    }

    void writeFileStore(const FileStoreFlags& flags)
    {
        CASettings s(platform::HKEY_LOCAL_MACHINE, nullptr, 0, nullptr);
        FileStoreSettings f{};
        // Copying one byte less than the field leaves the last byte of the zero-initialized struct
        // as the terminator.
        std::strncpy(f.Path, folder.c_str(), sizeof f.Path - 1);
        f.ExpireTime = 3600;
        f.CheckCRLs = flags.checkCrls;
        f.OnlyOwnCRLs = flags.onlyOwn;
        f.FullAndDeltaCRLs = flags.fullAndDelta;
        f.AutoDownloadCRLs = flags.autoDownload;
        f.SaveLoadedCerts = flags.saveLoaded;
        // Writes the registry only. configure() then reloads the cache so that the engine sees the
        // change.
        ASSERT_EQ(s.SetFileStore(&f), 1);
    }

    void configure(const FileStoreFlags& flags)
    {
        writeFileStore(flags);
        ASSERT_EQ(ReloadSettingsCache(1), 0);
    }

    void useOcsp(bool beforeStore)
    {
        CASettings s(platform::HKEY_LOCAL_MACHINE, nullptr, 0, nullptr);
        OCSPSettings o{};
        o.Use = 1;
        o.BeforeFStore = beforeStore ? 1 : 0;
        std::strncpy(o.Address, "127.0.0.1", sizeof o.Address - 1);
        // The OCSP address is the same loopback server that serves the CRLs, so its POSTs reach
        // the handler set by answerPosts.
        std::snprintf(o.Port, sizeof o.Port, "%d", server->port());
        ASSERT_EQ(s.SetOCSP(&o), 1);
        ASSERT_EQ(ReloadSettingsCache(1), 0);
    }

    // What the responder answers for every certificate asked about (signed by the OCSP server unless told).
    void answerOcsp(pki_test::OcspScript script)
    {
        // A default script gets the proper responder certificate as its signer.
        if (script.signer == nullptr) {
            script.signer = responder;
        }
        // Replaces any earlier POST handler. From then on every POST is answered by ocspAnswer
        // with the facade and a copy of this script.
        server->answerPosts(
            [this, script](const std::string& body) { return pki_test::ocspAnswer(&facade, script, body); });
    }

    void useStamps(int32_t getStamps, const char* address)
    {
        CASettings s(platform::HKEY_LOCAL_MACHINE, nullptr, 0, nullptr);
        TSPSettings t{};
        t.GetStamps = getStamps;
        std::strncpy(t.Address, address, sizeof t.Address - 1);
        std::snprintf(t.Port, sizeof t.Port, "%d", server->port());
        ASSERT_EQ(s.SetTSP(&t), 1);
        ASSERT_EQ(ReloadSettingsCache(1), 0);
    }

    struct TspScript
    {
        // status is passed to MakeTimeStampResponse unchanged. signer defaults to tsa, and
        // otherDigest makes the answer cover a different digest.
        int32_t status = 0;
        const DstuIdentity* signer = nullptr;
        bool otherDigest = false;
    };

    void answerStamps(const TspScript& script)
    {
        server->answerPosts([this, script](const std::string& body) {
            SFennixObject* s = &facade;
            DataBlob request{static_cast<int32_t>(body.size()),
                             reinterpret_cast<uint8_t*>(const_cast<char*>(body.data()))};
            DataBlob other{0, nullptr};
            // For otherDigest, the request is replaced by one for a fixed, unrelated digest, so
            // the token's imprint no longer matches what the engine asked for.
            if (script.otherDigest) {
                const uint8_t digest[32] = {9, 9, 9};
                s->ops->MakeTimeStampRequest(s, digest, &other);
                request = other;
            }
            const DstuIdentity& signer = script.signer != nullptr ? *script.signer : *tsa;
            uint8_t serial[20];
            s->ops->NumberToSerial(s, 5, serial);
            const SYSTEMTIME when = at(2026, 1, 1);
            // The token is signed through a private-key object of the facade.
            const auto params = fennix::DstuParameters::decode(TestPki::curveParameters(), true);
            FnxPrivateKey* key = nullptr;
            s->ops->CreatePrivateKey(s, &key);
            uint8_t keyId[32] = {};
            s->ops->AddDSTUKeyToPrivateKey(s,
                                           key,
                                           signer.privateKey.data(),
                                           signer.publicKey.data(),
                                           params.curve().data(),
                                           params.params().data(),
                                           params.sbox().data(),
                                           keyId);
            DataBlob out{0, nullptr};
            // Token serial 5 and the time 1 January 2026, which RequestTimeStamp reports back as
            // the stamp time.
            s->ops->MakeTimeStampResponse(s, &request, script.status, 0, serial, &when, key, certificate(signer), &out);
            key->ops->Release(key);
            std::string answer(reinterpret_cast<const char*>(out.data), static_cast<std::size_t>(out.length));
            // Both blobs are freed through the facade. other is still empty unless otherDigest
            // built a request into it.
            s->ops->FreeBlob(s, &out);
            s->ops->FreeBlob(s, &other);
            return answer;
        });
    }

    FnxCertificate* certificate(const DstuIdentity& id)
    {
        // The DER is only read, never written, hence the const_cast.
        DataBlob in{static_cast<int32_t>(id.der.size()), const_cast<uint8_t*>(id.der.data())};
        FnxCertificate* c = nullptr;
        EXPECT_EQ(facade.ops->DecodeCertificate(&facade, &in, &c), 1);
        // Recorded so that TearDown releases it. Callers must not release it themselves.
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
        // number becomes the list's CRL number. Each of revokedIds is listed as revoked on 1 June
        // 2025, and a nonzero deltaBase marks the list as a delta over that base number.
        s->ops->NumberToSerial(s, number, n);
        const SYSTEMTIME thisUpdate = at(2025, 7, 1);
        const SYSTEMTIME nextUpdate = at(2033, 1, 1);
        FnxCRL* made = nullptr;
        EXPECT_EQ(s->ops->MakeCRL(s, &thisUpdate, &nextUpdate, n, &made), 1);
        for (const DstuIdentity* id : revokedIds) {
            // Serials go in as 20 bytes, left-padded with zeros.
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
        // Passing signer uses another key, which produces a list whose signature does not verify
        // against the named issuer.
        TestPrivateKey key(signer != nullptr ? signer : &issuer, nullptr);
        DataBlob out{0, nullptr};
        EXPECT_EQ(s->ops->SignCRL(s, made, key.get(), certificate(issuer), 1, &out), 1);
        made->ops->Release(made);
        fennix::Bytes encoded(out.data, out.data + out.length);
        s->ops->FreeBlob(s, &out);
        return encoded;
    }

    // Left-pads a magnitude to 20 bytes; for example, {0x12, 0x34} becomes 18 zero bytes followed
    // by 0x12 0x34. The magnitude must be at most 20 bytes.
    static fennix::Bytes store_serial(const fennix::Bytes& magnitude)
    {
        fennix::Bytes out(20 - magnitude.size(), 0);
        out.insert(out.end(), magnitude.begin(), magnitude.end());
        return out;
    }

    void publishCaCrls()
    {
        // The full list, number 1, revokes revoked. The delta, number 2, is based on list 1 and
        // revokes nothing. Each test publishes the root's list itself.
        server->put("/ca/full.crl", crl(*ca, 1, {revoked}));
        server->put("/ca-delta", crl(*ca, 2, {}, 1));
    }

    static TestPki* pki;
    static qaxtest::CaServer* server;
    static DstuIdentity* root;
    static DstuIdentity* ca;
    static DstuIdentity* user;
    static DstuIdentity* revoked;
    static DstuIdentity* stray;
    static DstuIdentity* strayChild;
    static DstuIdentity* responder;
    static DstuIdentity* plainSigner;
    static DstuIdentity* absent;
    static DstuIdentity* tsa;
    static DstuIdentity* subCa;
    static DstuIdentity* rogue;
    static DstuIdentity* rogueChild;

    qaxtest::ScopedRegistry registry;
    FnxInterface* model = fennix::Library::instance().interface();
    SFennix facade{pki->csp(), nullptr, model};
    fs::path folder;
    std::vector<FnxCertificate*> held;
};

TestPki* ChainStatusTest::pki = nullptr;
qaxtest::CaServer* ChainStatusTest::server = nullptr;
DstuIdentity* ChainStatusTest::root = nullptr;
DstuIdentity* ChainStatusTest::ca = nullptr;
DstuIdentity* ChainStatusTest::user = nullptr;
DstuIdentity* ChainStatusTest::revoked = nullptr;
DstuIdentity* ChainStatusTest::stray = nullptr;
DstuIdentity* ChainStatusTest::strayChild = nullptr;
DstuIdentity* ChainStatusTest::responder = nullptr;
DstuIdentity* ChainStatusTest::plainSigner = nullptr;
DstuIdentity* ChainStatusTest::absent = nullptr;
DstuIdentity* ChainStatusTest::tsa = nullptr;
DstuIdentity* ChainStatusTest::subCa = nullptr;
DstuIdentity* ChainStatusTest::rogue = nullptr;
DstuIdentity* ChainStatusTest::rogueChild = nullptr;

TEST_F(ChainStatusTest, DownloadedCrlsCheckTheChainAndFreshMarksSkipTheWork)
{
    publishCaCrls();
    server->put("/root.crl", crl(*root, 1, {}));
    // The server outlives each test and its request count keeps running, so tests compare against
    // a count taken first.
    const int before = server->requests();

    FnxCertificate* cert = certificate(*user);
    ASSERT_EQ(ResolveCertificate(nullptr, nullptr, 0, &cert, nullptr, nullptr), 0);
    // The CA's full and delta lists, then the root's list for the CA.
    EXPECT_EQ(server->requests() - before, 3);
    // full.crl and root.crl follow the last path segment. /ca-delta has no .crl segment, so its
    // list is saved under the host's first label as 127.crl.
    EXPECT_TRUE(fs::exists(folder / "full.crl"));
    EXPECT_TRUE(fs::exists(folder / "127.crl"));
    EXPECT_TRUE(fs::exists(folder / "root.crl"));

    // Found by issuer and serial and accepted on its fresh mark, without any request.
    char issuer[SFNX_NAME_TEXT_SIZE];
    uint8_t serial[20];
    ASSERT_EQ(facade.ops->GetCertificateIssuerAndSerial(&facade, cert, issuer, serial, nullptr), 1);
    FnxCertificate* found = nullptr;
    // The lookup by issuer and serial, with third argument 1, is accepted on the store's fresh
    // mark, so the request count stays at 3.
    ASSERT_EQ(ResolveCertificate(issuer, serial, 1, &found, nullptr, nullptr), 0);
    ASSERT_NE(found, nullptr);
    held.push_back(found);
    EXPECT_EQ(server->requests() - before, 3);

    // A certificate the store lacks: not found, no traffic.
    uint8_t unknown[20] = {};
    // A serial that no stored certificate has. The lookup returns 51 and leaves none null.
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
    // The revocation date is 1 June 2025. Checked at the current time, the revoked certificate
    // gives 53; checked at 1 January 2025, it passes.
    EXPECT_EQ(CheckChain(certificate(*revoked), nullptr, true), 53);
    const SYSTEMTIME before = at(2025, 1, 1);
    EXPECT_EQ(CheckChain(certificate(*revoked), &before, true), 0);
    EXPECT_EQ(CheckChain(certificate(*user), nullptr, true), 0);
}

TEST_F(ChainStatusTest, NoCrlAfterAFailedDownloadAndOfflineWithoutTraffic)
{
    int before = server->requests();
    // No list is published, so the download fails. The chain check returns 55 after at least one
    // request.
    EXPECT_EQ(CheckChain(certificate(*user), nullptr, true), 55);
    EXPECT_GT(server->requests(), before);

    gOffline = true;
    before = server->requests();
    // Offline, the engine gives the same 55 without contacting the server.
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
    // The root publishes nothing, so the full walk fails on the CA's certificate. With onlyOwn,
    // only the user's lists are needed, and those are published.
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
    // Both CA lists name the CA as issuer but are signed with the root's key, so the check gives
    // 50.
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
    // NormalizeNameText accepts the spaced form. FindCertificateByName gets the same spaced text
    // and still finds the stored subject.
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
    // With the file stores closed, the key-id lookup fails with 49 until OpenStores reopens them.
    EXPECT_EQ(FindCertificateByKeyId(user->subjectKeyId.data(), &byKey, false, nullptr), 49);
    EXPECT_EQ(OpenStores(true), 0);
    EXPECT_EQ(CheckStoreChains(engine().certificateStore, engine().certificateStore), 0);
    const fennix::Bytes list = crl(*ca, 1, {});
    // A list written straight into the folder is picked up by the next OpenStores and then passes
    // CheckStoreCRLs.
    std::ofstream(folder / "ca.crl", std::ios::binary) << std::string(list.begin(), list.end());
    EXPECT_EQ(OpenStores(true), 0);
    EXPECT_EQ(CheckStoreCRLs(engine().crlStore), 0);
}

TEST_F(ChainStatusTest, OcspFirstAcceptsWithoutAnyListAndFailingOcspFallsBackToLists)
{
    // onlyOwn limits the check to the user's own status. With OCSP asked first, one POST settles
    // it and no list is fetched.
    configure({.onlyOwn = 1});
    useOcsp(true);
    answerOcsp({});
    const int gets = server->requests();
    const int posts = server->posts();
    FnxCertificate* cert = certificate(*user);
    ASSERT_EQ(ResolveCertificate(nullptr, nullptr, 0, &cert, nullptr, nullptr), 0);
    EXPECT_EQ(server->posts() - posts, 1);
    EXPECT_EQ(server->requests() - gets, 0);

    // The responder fails: the lists decide.
    server->answerPosts(nullptr);
    publishCaCrls();
    // cert is reassigned inside the call, so the pointer passed is the revoked certificate's. Its
    // lists decide, giving 53 after a second POST and some downloads.
    EXPECT_EQ(ResolveCertificate(nullptr, nullptr, 0, &(cert = certificate(*revoked)), nullptr, nullptr), 53);
    EXPECT_EQ(server->posts() - posts, 2);
    EXPECT_GT(server->requests() - gets, 0);
}

TEST_F(ChainStatusTest, OcspAnswersAreCheckedForRevocationNonceAndResponder)
{
    configure({.onlyOwn = 1});
    useOcsp(false);
    FnxCertificate* cert = certificate(*user);
    std::string address;

    // Script status 2 gives 83 at the current time but 0 at 1 January 2025. Status 1 gives 83 even
    // then. The address written back is the responder's.
    answerOcsp({.status = 2});
    EXPECT_EQ(CheckByOCSP(nullptr, nullptr, 0, &cert, nullptr, true, address), 83);
    EXPECT_EQ(address, "127.0.0.1");
    const SYSTEMTIME before = at(2025, 1, 1);
    EXPECT_EQ(CheckByOCSP(nullptr, nullptr, 0, &cert, &before, true, address), 0);
    answerOcsp({.status = 1});
    EXPECT_EQ(CheckByOCSP(nullptr, nullptr, 0, &cert, &before, true, address), 83);

    // A changed nonce and an unparsable body both give 82. An answer signed without the OCSP
    // signing usage gives 85.
    answerOcsp({.nonce = pki_test::OcspScript::Nonce::Changed});
    EXPECT_EQ(CheckByOCSP(nullptr, nullptr, 0, &cert, nullptr, true, address), 82);
    answerOcsp({.signer = plainSigner});
    EXPECT_EQ(CheckByOCSP(nullptr, nullptr, 0, &cert, nullptr, true, address), 85);
    server->answerPosts([](const std::string&) { return std::string("not an answer"); });
    EXPECT_EQ(CheckByOCSP(nullptr, nullptr, 0, &cert, nullptr, true, address), 82);
}

TEST_F(ChainStatusTest, ACertificateCarriedForTheSerialAskedAboutIsTakenAndStored)
{
    configure({.onlyOwn = 1});
    {
        CASettings s(platform::HKEY_LOCAL_MACHINE, nullptr, 0, nullptr);
        FileStoreSettings f{};
        ASSERT_EQ(s.GetFileStore(&f), 1);
        f.SaveLoadedCerts = 1;
        ASSERT_EQ(s.SetFileStore(&f), 1);
    }
    useOcsp(false);
    FnxCertificate* asCa = certificate(*ca);
    char issuer[SFNX_NAME_TEXT_SIZE];
    // Only the CA's subject name is wanted, as the issuer name for absent's serial, so every other
    // output is null.
    ASSERT_EQ(facade.ops->GetCertificateSubjectInfo(&facade,
                                                    asCa,
                                                    issuer,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr),
              1);
    const fennix::Bytes serial = store_serial(absent->serial);

    // Another certificate in the answer does not stand in for the one asked about.
    answerOcsp({.carried = user});
    FnxCertificate* found = nullptr;
    // An answer carrying user's certificate for absent's serial is refused with 50, and no
    // certificate is returned.
    EXPECT_EQ(ResolveCertificate(issuer, serial.data(), 1, &found, nullptr, nullptr), 50);
    EXPECT_EQ(found, nullptr);

    answerOcsp({.carried = absent});
    // When the answer carries absent itself, the lookup succeeds and the certificate is stored
    // with a fresh status mark.
    ASSERT_EQ(ResolveCertificate(issuer, serial.data(), 1, &found, nullptr, nullptr), 0);
    ASSERT_NE(found, nullptr);
    held.push_back(found);
    FSCertificatesObject* store = engine().certificateStore;
    StoreHandle node = 0;
    EXPECT_EQ(store->ops->FindByIssuerAndSerial(store, issuer, serial.data(), &node), 0);
    EXPECT_EQ(store->ops->IsStatusFresh(store, node), 1);

    // Offline: nothing is asked.
    const int posts = server->posts();
    CASettings s(platform::HKEY_LOCAL_MACHINE, nullptr, 0, nullptr);
    const int32_t offline = 1;
    ASSERT_EQ(s.SetMode(&offline), 1);
    ASSERT_EQ(ReloadSettingsCache(1), 0);
    uint8_t unknown[20] = {};
    unknown[19] = 0x55;
    FnxCertificate* none = nullptr;
    // Offline, an unknown serial gives 51 and the POST count stays where it was.
    EXPECT_EQ(ResolveCertificate(issuer, unknown, 1, &none, nullptr, nullptr), 51);
    EXPECT_EQ(server->posts(), posts);
}

TEST_F(ChainStatusTest, TimeStampsFollowTheSettingsAndCheckTheToken)
{
    configure({.onlyOwn = 1});
    publishCaCrls();
    answerStamps({});
    const int posts = server->posts();
    // With GetStamps 0, AddTimeStamp returns 0 without posting. With GetStamps 1 but offline mode,
    // it also returns 0 without posting, as the count check after the block shows.
    useStamps(0, "127.0.0.1");
    EXPECT_EQ(AddTimeStamp(nullptr, nullptr), 0);
    useStamps(1, "127.0.0.1");
    {
        CASettings s(platform::HKEY_LOCAL_MACHINE, nullptr, 0, nullptr);
        const int32_t offline = 1;
        ASSERT_EQ(s.SetMode(&offline), 1);
        ASSERT_EQ(ReloadSettingsCache(1), 0);
        EXPECT_EQ(AddTimeStamp(nullptr, nullptr), 0);
        const int32_t online = 0;
        // Online mode is written to the registry only. The next useStamps reload picks it up.
        ASSERT_EQ(s.SetMode(&online), 1);
    }
    EXPECT_EQ(server->posts(), posts);

    // The address of the store's time-stamping server certificate, not the settings'.
    useStamps(1, "nowhere.invalid");
    const uint8_t digest[32] = {1, 2, 3, 4};
    DataBlob token{0, nullptr};
    SYSTEMTIME when{};
    std::string address;
    ASSERT_EQ(RequestTimeStamp(certificate(*user), digest, &token, &when, true, address), 0);
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_GT(token.length, 0);
    // The year comes from the fixed 2026 time set in answerStamps.
    EXPECT_EQ(when.wYear, 2026);
    facade.ops->FreeBlob(&facade, &token);

    // Without a certificate the settings' address.
    useStamps(1, "127.0.0.1");
    // Response status 2 gives 0 with an empty token. A token signed by plainSigner gives 68. A
    // token for another digest gives 66 and leaves the data null.
    answerStamps({.status = 2});
    EXPECT_EQ(RequestTimeStamp(nullptr, digest, &token, nullptr, true, address), 0);
    EXPECT_EQ(token.length, 0);
    answerStamps({.signer = plainSigner});
    EXPECT_EQ(RequestTimeStamp(nullptr, digest, &token, nullptr, true, address), 68);
    answerStamps({.otherDigest = true});
    EXPECT_EQ(RequestTimeStamp(nullptr, digest, &token, nullptr, true, address), 66);
    EXPECT_EQ(token.data, nullptr);
}

TEST_F(ChainStatusTest, ACertificateFromTheDirectoryIsStoredOnlyAfterItsCheck)
{
    configure({.onlyOwn = 1});
    publishCaCrls();
    {
        CASettings s(platform::HKEY_LOCAL_MACHINE, nullptr, 0, nullptr);
        FileStoreSettings f{};
        ASSERT_EQ(s.GetFileStore(&f), 1);
        f.SaveLoadedCerts = 1;
        ASSERT_EQ(s.SetFileStore(&f), 1);
        LDAPSettings l{};
        l.Use = 1;
        l.Anonimous = 1;
        l.LookupCert = 1;
        std::strncpy(l.Address, "127.0.0.1", sizeof l.Address - 1);
        std::strncpy(l.Port, "389", sizeof l.Port - 1);
        ASSERT_EQ(s.SetLDAP(&l), 1);
        ASSERT_EQ(ReloadSettingsCache(1), 0);
    }
    FakeDirectory directory;
    // The engine uses the fake directory until it is cleared at the end. directory lives on the
    // stack, so the pointer must not outlive the test.
    engine().ldap = &directory.object;
    FSCertificatesObject* store = engine().certificateStore;

    // Each certificate under its serial text, asked for by its issuer and serial.
    const auto ask = [&](const DstuIdentity& id, FnxCertificate** out) {
        FnxCertificate* cert = certificate(id);
        char issuer[SFNX_NAME_TEXT_SIZE];
        uint8_t serial[20];
        char text[SFNX_SERIAL_TEXT_SIZE];
        EXPECT_EQ(facade.ops->GetCertificateIssuerAndSerial(&facade, cert, issuer, serial, nullptr), 1);
        EXPECT_EQ(facade.ops->SerialToText(&facade, serial, 0, text), 1);
        directory.bySerial[text] = id.der;
        const int32_t r = ResolveCertificate(issuer, serial, 1, out, nullptr, nullptr);
        StoreHandle node = 0;
        return std::make_pair(r, store->ops->FindByIssuerAndSerial(store, issuer, serial, &node) == 0);
    };
    FnxCertificate* found = nullptr;
    // strayChild comes from the directory but its chain fails, giving 51 and not stored. absent
    // chains to the stored CA, so it is returned and stored.
    EXPECT_EQ(ask(*strayChild, &found), std::make_pair(51, false));
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(ask(*absent, &found), std::make_pair(0, true));
    ASSERT_NE(found, nullptr);
    held.push_back(found);
    // The two lookups made two Connect calls.
    EXPECT_EQ(directory.connects, 2);
    engine().ldap = nullptr;
}

TEST_F(ChainStatusTest, CarriedAuthoritiesAreImportedOnlyWhenTheyReachTheStore)
{
    configure({.onlyOwn = 1, .saveLoaded = 1});
    publishCaCrls();
    useOcsp(false);
    FSCertificatesObject* store = engine().certificateStore;
    const auto stored = [&](const DstuIdentity& id) {
        char issuer[SFNX_NAME_TEXT_SIZE] = {};
        uint8_t serial[20] = {};
        StoreHandle node = 0;
        return facade.ops->GetCertificateIssuerAndSerial(&facade, certificate(id), issuer, serial, nullptr) == 1
               && store->ops->FindByIssuerAndSerial(store, issuer, serial, &node) == FSTORE_OK;
    };
    FnxCertificate* cert = certificate(*user);
    std::string address;
    // Not before the responder is known.
    answerOcsp({.signer = plainSigner, .extra = {subCa}});
    EXPECT_EQ(CheckByOCSP(nullptr, nullptr, 0, &cert, nullptr, true, address), 85);
    EXPECT_FALSE(stored(*subCa));

    // With the proper signer, subCa, issued by the stored CA, is imported. rogue and rogueChild,
    // outside the store's chains, are not.
    answerOcsp({.extra = {subCa, rogue, rogueChild}});
    EXPECT_EQ(CheckByOCSP(nullptr, nullptr, 0, &cert, nullptr, true, address), 0);
    EXPECT_TRUE(stored(*subCa));
    EXPECT_FALSE(stored(*rogue));
    EXPECT_FALSE(stored(*rogueChild));
}

TEST_F(ChainStatusTest, TheDirectoryOfSlapdHandsOutACertificateStoredAfterItsCheck)
{
    configure({.onlyOwn = 1, .saveLoaded = 1});
    publishCaCrls();
    // A directory server holding absent and strayChild. plainSigner is absent from it.
    qaxtest::Slapd slapd({{"absent", absent->der, false}, {"stray", strayChild->der, false}});
    ASSERT_TRUE(slapd.running());
    // Writes the LDAP group with the admin user and the given password and port, then reloads the
    // cache.
    const auto useDirectory = [&](const char* password, int port) {
        CASettings s(platform::HKEY_LOCAL_MACHINE, nullptr, 0, nullptr);
        LDAPSettings l{};
        l.Use = 1;
        l.LookupCert = 1;
        std::strncpy(l.Address, "127.0.0.1", sizeof l.Address - 1);
        std::snprintf(l.Port, sizeof l.Port, "%d", port);
        std::strncpy(l.User, qaxtest::Slapd::kAdmin, sizeof l.User - 1);
        std::strncpy(l.Password, password, sizeof l.Password - 1);
        ASSERT_EQ(s.SetLDAP(&l), 1);
        ASSERT_EQ(ReloadSettingsCache(1), 0);
    };
    // The real directory client is loaded and given the same format interface before it replaces
    // engine().ldap. At the end the client is released, then the library.
    ASSERT_EQ(LoadDornick(), 1);
    void* made = nullptr;
    ASSERT_NE(GetDornickInterface(&made), 0);
    auto* client = static_cast<DornickObject*>(made);
    client->ops->SetFormats(client, model);
    engine().ldap = client;
    FSCertificatesObject* store = engine().certificateStore;

    FnxCertificate* found = nullptr;
    useDirectory(qaxtest::Slapd::kPassword, slapd.port());
    char issuer[SFNX_NAME_TEXT_SIZE];
    uint8_t serial[20];
    ASSERT_EQ(facade.ops->GetCertificateIssuerAndSerial(&facade, certificate(*absent), issuer, serial, nullptr), 1);
    ASSERT_EQ(ResolveCertificate(issuer, serial, 1, &found, nullptr, nullptr), 0);
    ASSERT_NE(found, nullptr);
    held.push_back(found);
    StoreHandle node = 0;
    EXPECT_EQ(store->ops->FindByIssuerAndSerial(store, issuer, serial, &node), 0);
    found = nullptr;

    // A certificate whose chain fails is not stored; one the directory lacks is not found.
    ASSERT_EQ(facade.ops->GetCertificateIssuerAndSerial(&facade, certificate(*strayChild), issuer, serial, nullptr), 1);
    EXPECT_EQ(ResolveCertificate(issuer, serial, 1, &found, nullptr, nullptr), 51);
    EXPECT_NE(store->ops->FindByIssuerAndSerial(store, issuer, serial, &node), 0);
    // Fetched directly, strayChild comes back with 0, even though ResolveCertificate gave 51 and
    // did not store it.
    EXPECT_EQ(FetchCertificateFromLDAP(issuer, serial, &found), 0);
    held.push_back(found);
    found = nullptr;
    ASSERT_EQ(facade.ops->GetCertificateIssuerAndSerial(&facade, certificate(*plainSigner), issuer, serial, nullptr),
              1);
    // plainSigner is not in the directory, so the fetch gives 51.
    EXPECT_EQ(FetchCertificateFromLDAP(issuer, serial, &found), 51);

    // A wrong password and a closed port: the directory failure.
    useDirectory("wrong", slapd.port());
    // Both a wrong password and a port that refuses connections give 97 and return no certificate.
    EXPECT_EQ(FetchCertificateFromLDAP(issuer, serial, &found), 97);
    const qaxtest::LoopbackPort closed(qaxtest::LoopbackPort::Refusing);
    ASSERT_TRUE(closed.Valid());
    useDirectory(qaxtest::Slapd::kPassword, closed.Port());
    EXPECT_EQ(FetchCertificateFromLDAP(issuer, serial, &found), 97);
    EXPECT_EQ(found, nullptr);
    engine().ldap = nullptr;
    client->ops->Release(client);
    ReleaseDornick();
}

TEST_F(ChainStatusTest, WithDialogChecksTheCheckDialogDecidesUnlessTheMarksAreFresh)
{
    configure({.checkCrls = 0});
    // The provider folder holds the dialog library double. attachTarvelDouble gives access to its
    // scripted answers and its recorded calls.
    qaxtest::ProviderFolder dialogs({"libTarvel.so"});
    setProviderFolder(dialogs.path());
    ASSERT_EQ(InitializeDialogs(), 0);
    TarvelDoubleState* tarvel = qaxtest::attachTarvelDouble(dialogs.path());
    ASSERT_NE(tarvel, nullptr);
    engine().dialogCheck = true;

    // One scripted answer: the dialog returns 1 with status 53, and the lookup passes that status
    // through.
    TarvelDoubleAnswer& answer = tarvel->answers[tarvel->answerCount++];
    answer = TarvelDoubleAnswer{};
    answer.result = 1;
    answer.status = 53;
    FnxCertificate* cert = certificate(*user);
    EXPECT_EQ(ResolveCertificate(nullptr, nullptr, 1, &cert, nullptr, nullptr), 53);
    ASSERT_EQ(tarvel->callCount, 1);
    EXPECT_EQ(tarvel->calls[0].slot, 12);

    // Checked through the engine: the fresh marks are enough, no dialog.
    engine().dialogCheck = false;
    // Resolving without the dialog leaves fresh marks. With dialogCheck on again, the next resolve
    // needs no dialog and the call count stays at 1.
    ASSERT_EQ(ResolveCertificate(nullptr, nullptr, 1, &cert, nullptr, nullptr), 0);
    engine().dialogCheck = true;
    EXPECT_EQ(ResolveCertificate(nullptr, nullptr, 1, &cert, nullptr, nullptr), 0);
    EXPECT_EQ(tarvel->callCount, 1);

    // Dialogs are finalized before the provider folder is cleared.
    FinalizeDialogs();
    setProviderFolder({});
}

TEST(CrlFileNames, FollowTheAddressAndStayInTheFolder)
{
    struct Case
    {
        const char* url;
        const char* name; // null: no usable name, so the hashed form
    };

    // Traced cases: a last segment ending in .crl is kept with the query dropped; other addresses
    // here use the host's first label, as in ca.crl and acsk.crl; the null cases get the hashed
    // form.
    const Case cases[] = {
        {"http://ca.example/download/CA-Full.crl", "CA-Full.crl"},
        {"http://ca.example/crl?kind=delta", "ca.crl"},
        {"http://acsk.example.ua/list", "acsk.crl"},
        {"http://127.0.0.1:8080/x.crl?y=1", "x.crl"},
        {"http://ca.example/a/..crl/", nullptr},
        {"http://ca.example/.crl/..", nullptr},
        {"http://ca/", nullptr},
        {"http:///nothing", nullptr},
    };
    for (const Case& c : cases) {
        const std::string name = CrlFileNameForUrl(c.url);
        if (c.name != nullptr) {
            EXPECT_EQ(name, c.name) << c.url;
        } else {
            // Hashed names are crl-, then sixteen characters, then .crl: 24 characters in all.
            EXPECT_EQ(name.rfind("crl-", 0), 0u) << c.url;
            EXPECT_EQ(name.size(), 4u + 16u + 4u) << c.url;
        }
    }
    // The dialog library stores downloads under the same names.
    EXPECT_EQ(CrlFileNameForUrl("http://ca/"), CrlFileNameForUrl("http://ca/"));
    EXPECT_NE(CrlFileNameForUrl("http://ca/"), CrlFileNameForUrl("http://cb/"));
}

} // namespace
