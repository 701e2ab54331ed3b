// The client and gateway searches through libNostrel.so over a store made by the test-PKI builder: the
// key-agreement certificate handed out belongs to the holder of the signing certificate found, whatever else
// the store holds under the same code or the same subject.

#include "../support/TestPkiBuilder.h"
#include "ProviderFolder.h"
#include "SettingsWriter.h"

#include "nostrel/nostrel.h"
#include "platform/Library.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const test_pki::Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

test_pki::Bytes takeBlock(decltype(&NstFreeData) freeData, void* data, int32_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    test_pki::Bytes out(bytes, bytes + length);
    freeData(data, length);
    return out;
}

TEST(CertificateLookupTest, TheKeyAgreementCertificateHandedOutIsTheSigningHoldersOwn)
{
    constexpr const char* kCode = "39292197";
    // Every other holder carries the gateway's code: the person's certificates start before the gateway's, the
    // stamp's at the same time, the clerk's after them.
    test_pki::Description d;
    d.subjects = {{"gateway", "Шлюз Тест", test_pki::Kind::Gateway, kCode, "", 1},
                  {"person", "Коваль Олена", test_pki::Kind::Agreement, kCode, "", 0},
                  {"stamp", "Печатка Тест", test_pki::Kind::Stamp, kCode, "", 1},
                  {"clerk", "Мельник Петро", test_pki::Kind::Agreement, kCode, "", 2}};
    const test_pki::Pki pki = test_pki::build(d);
    // The gateway's subject once more, with certificates that start after its own: from an authority of another
    // name, and from its own authority's name under another key (an authority that was re-keyed).
    test_pki::Description elsewhere = d;
    elsewhere.subjects = {{"gateway", "Шлюз Тест", test_pki::Kind::Gateway, kCode, "", 3}};
    test_pki::Description rekeyed = elsewhere;
    elsewhere.caName = "Інший ЦСК";
    const test_pki::Pki otherIssuer = test_pki::build(elsewhere);
    const test_pki::Pki rekeyedIssuer = test_pki::build(rekeyed);

    qaxtest::ScopedRegistry registry;
    qaxtest::ProviderFolder folder{qaxtest::ProviderFolder::all()};
    const platform::Library library = platform::Library::loadFrom(folder.path(), "libNostrel.so");
    ASSERT_TRUE(library.isLoaded()) << library.error();
    const auto initialize = library.function<decltype(&NstInitialize)>("NstInitialize");
    const auto finalize = library.function<decltype(&NstFinalize)>("NstFinalize");
    const auto reread = library.function<decltype(&NstRereadStorage)>("NstRereadStorage");
    const auto findClient = library.function<decltype(&NstFindClientCert)>("NstFindClientCert");
    const auto findGateway = library.function<decltype(&NstFindGatewayCert)>("NstFindGatewayCert");
    const auto freeData = library.function<decltype(&NstFreeData)>("NstFreeData");

    std::string pattern = (fs::temp_directory_path() / "qax-lookup-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path store = pattern;
    ASSERT_TRUE(qaxtest::writeMachineSettings(store.string()));
    ASSERT_EQ(initialize(1, nullptr, nullptr), 1);

    const struct
    {
        const char* name;
        std::vector<std::string> others;  // whose key-agreement certificates lie beside the gateway's, named to sort
                                          // first
        bool ownAgreement;                // the gateway's own key-agreement certificate is in the store
        const test_pki::Pki* sameSubject; // whose newer key-agreement certificate of the gateway's subject is in the
                                          // store, with its authority's certificate and revocation list
        bool found;
    } cases[] = {
        {"a person's, issued earlier", {"person"}, true, nullptr, true},
        {"a stamp's, issued at the same time", {"stamp"}, true, nullptr, true},
        {"a clerk's, issued later", {"clerk"}, true, nullptr, true},
        {"all of them", {"person", "stamp", "clerk"}, true, nullptr, true},
        {"only another holder's", {"person", "stamp", "clerk"}, false, nullptr, false},
        {"the gateway's subject from another authority", {}, true, &otherIssuer, false},
        {"the gateway's subject from its re-keyed authority", {}, true, &rekeyedIssuer, false},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(store);
        fs::create_directories(store);
        writeFile(store / "ca.cer", pki.caCertificate);
        writeFile(store / "ca.crl", pki.crl);
        writeFile(store / "gateway.cer", pki.subject("gateway").certificate);
        if (c.ownAgreement) {
            writeFile(store / "gateway-agreement.cer", pki.subject("gateway").agreementCertificate);
        }
        for (const std::string& other : c.others) {
            writeFile(store / ("a-" + other + "-agreement.cer"), pki.subject(other).agreementCertificate);
        }
        if (c.sameSubject != nullptr) {
            writeFile(store / "ca-2.cer", c.sameSubject->caCertificate);
            writeFile(store / "ca-2.crl", c.sameSubject->crl);
            writeFile(store / "a-gateway-agreement.cer", c.sameSubject->subject("gateway").agreementCertificate);
        }
        int32_t code = -1;
        char text[NST_ERROR_TEXT_SIZE] = {};
        ASSERT_EQ(reread(&code, text), 1) << code;

        for (const int32_t gatewayOnly : {0, 1}) {
            SCOPED_TRACE(gatewayOnly);
            void* data = nullptr;
            int32_t length = 0;
            const int32_t found = findClient(kCode, nullptr, gatewayOnly, &data, &length, &code, text);
            if (c.found) {
                ASSERT_EQ(found, 1) << code << " " << platform::cp1251ToUtf8(text);
                EXPECT_EQ(takeBlock(freeData, data, length), pki.subject("gateway").agreementCertificate);
            } else {
                if (found == 1) {
                    freeData(data, length);
                }
                EXPECT_EQ(found, 0);
                EXPECT_EQ(code, 51);
                EXPECT_EQ(platform::cp1251ToUtf8(text),
                          "Виникла помилка при пошуку сертифіката клієнта. Опис помилки: Сертифікат не знайдено");
            }
        }

        void* data = nullptr;
        int32_t length = 0;
        const int32_t found = findGateway(kCode, -1, &data, &length, &code, text);
        if (c.found) {
            ASSERT_EQ(found, 1);
            EXPECT_EQ(takeBlock(freeData, data, length), pki.subject("gateway").agreementCertificate);
        } else {
            if (found == 1) {
                freeData(data, length);
            }
            EXPECT_EQ(found, 0);
            EXPECT_EQ(code, 0);
        }
    }
    finalize();
    fs::remove_all(store);
}

} // namespace
