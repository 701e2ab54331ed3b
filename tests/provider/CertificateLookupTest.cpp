// The client and gateway searches through libNostrel.so over a store made by the test-PKI builder: the
// key-agreement certificate handed out belongs to the holder of the signing certificate found, whatever else
// the store holds under the same code.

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
    // Every other holder carries the gateway's code; the stamp's and the person's certificates start later.
    test_pki::Description d;
    d.subjects = {{"gateway", "Шлюз Тест", test_pki::Kind::Gateway, kCode},
                  {"person", "Коваль Олена", test_pki::Kind::Agreement, kCode, "", 1},
                  {"stamp", "Печатка Тест", test_pki::Kind::Stamp, kCode, "", 2}};
    const test_pki::Pki pki = test_pki::build(d);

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
        const char* other; // whose key-agreement certificate lies beside the gateway's, named to sort first
        bool ownAgreement; // the gateway's own key-agreement certificate is in the store
    } cases[] = {
        {"a person's", "person", true},
        {"a stamp's", "stamp", true},
        {"both", nullptr, true},
        {"only another holder's", "person", false},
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
        for (const char* other : {"person", "stamp"}) {
            if (c.other == nullptr || std::string(c.other) == other) {
                writeFile(store / ("a-" + std::string(other) + "-agreement.cer"),
                          pki.subject(other).agreementCertificate);
            }
        }
        int32_t code = -1;
        char text[NST_ERROR_TEXT_SIZE] = {};
        ASSERT_EQ(reread(&code, text), 1) << code;

        for (const int32_t gatewayOnly : {0, 1}) {
            SCOPED_TRACE(gatewayOnly);
            void* data = nullptr;
            int32_t length = 0;
            const int32_t found = findClient(kCode, nullptr, gatewayOnly, &data, &length, &code, text);
            if (c.ownAgreement) {
                ASSERT_EQ(found, 1) << code << " " << platform::cp1251ToUtf8(text);
                EXPECT_EQ(takeBlock(freeData, data, length), pki.subject("gateway").agreementCertificate);
            } else {
                EXPECT_EQ(found, 0);
                EXPECT_EQ(code, 51);
                EXPECT_EQ(platform::cp1251ToUtf8(text),
                          "Виникла помилка при пошуку сертифіката клієнта. Опис помилки: Сертифікат не знайдено");
                EXPECT_EQ(data, nullptr);
            }
        }

        void* data = nullptr;
        int32_t length = 0;
        const int32_t found = findGateway(kCode, -1, &data, &length, &code, text);
        if (c.ownAgreement) {
            ASSERT_EQ(found, 1);
            EXPECT_EQ(takeBlock(freeData, data, length), pki.subject("gateway").agreementCertificate);
        } else {
            EXPECT_EQ(found, 0);
            EXPECT_EQ(code, 0);
            EXPECT_EQ(data, nullptr);
        }
    }
    finalize();
    fs::remove_all(store);
}

} // namespace
