// The LDAP client against a real slapd on loopback: the suite writes its configuration and directory
// (certificates of the national PKI under userCertificate and cACertificate), starts it on a port of its own and
// stops it by process id.
#include "ext/Dornick.h"

#include "outside/fennix/Library.h"
#include "provider/core/media/LibraryLoaders.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/Slapd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Reads the file whole in binary mode, so the DER bytes come back untranslated.
std::vector<uint8_t> readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A certificate of the fixtures with what the client is asked for: serial text and issuer text.
struct Certificate
{
    std::vector<uint8_t> der;
    std::string serial;
    std::string issuer;
};

// Builds the lookup keys FindCertificate is later asked with: the DER is decoded through a fennix
// certificate object, the serial becomes uppercase hex and the issuer becomes text converted from
// 16-bit units. The object is released before returning, so only the copied bytes and strings
// outlive the call.
Certificate describe(const fs::path& file)
{
    Certificate c{readFile(file), {}, {}};
    FnxInterface* fnx = fennix::Library::instance().interface();
    FnxCertificate* cert = nullptr;
    fnx->ops->CreateObject(fnx, FNX_CLASS_CERTIFICATE, FNX_IID_CERTIFICATE, reinterpret_cast<void**>(&cert));
    const DataBlob blob{static_cast<int32_t>(c.der.size()), c.der.data()};
    EXPECT_EQ(cert->ops->Decode(cert, &blob), FNX_OK);
    // The serial comes back in 20 bytes; zero bytes before the first nonzero one are skipped and
    // later zeros kept, so 00 00 1A 00 ... gives "1A00...".
    uint8_t serial[20];
    cert->ops->GetSerial(cert, serial);
    char hex[3];
    bool leading = true;
    for (uint8_t b : serial) {
        if (leading && b == 0) {
            continue;
        }
        leading = false;
        std::snprintf(hex, sizeof hex, "%02X", b);
        c.serial += hex;
    }
    std::vector<uint16_t> wide(4096);
    // units goes in as the capacity of wide and comes back as the count written, which the resize
    // keeps; the pushed 0 terminates the string for WideToText.
    int32_t units = 4096;
    cert->ops->GetIssuer(cert, wide.data(), &units);
    wide.resize(static_cast<std::size_t>(units));
    wide.push_back(0);
    std::vector<char> text(8193);
    // size carries the buffer length in and the text length out, and the issuer takes exactly that
    // many bytes.
    int32_t size = static_cast<int32_t>(text.size());
    fnx->ops->WideToText(fnx, wide.data(), text.data(), &size);
    c.issuer.assign(text.data(), static_cast<std::size_t>(size));
    cert->ops->Release(cert);
    return c;
}

// One slapd serves the whole suite and is started once, while the Dornick library is loaded and
// its object obtained afresh for each test.
class DornickTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const fs::path pki = fs::path(QAX_SHARED_DIR) / "fixtures" / "national-pki";
        user_ = describe(pki / "tax-authority-gateway-2016.cer");
        ca_ = describe(pki / "test-ca-self-signed.cer");
        // The certificates are described before the server starts because their DER is what the
        // directory serves, and their serial and issuer text is what the tests search by.
        slapd_ = new qaxtest::Slapd({{"gateway", user_.der, false}, {"ca", ca_.der, true}});
        ASSERT_TRUE(slapd_->running()) << "slapd did not start";
        port_ = slapd_->port();
    }

    static void TearDownTestSuite()
    {
        delete slapd_;
        slapd_ = nullptr;
    }

    void SetUp() override
    {
        // Each test loads the library, gets a fresh object and hands it the fennix interface
        // through SetFormats before any Connect.
        ASSERT_EQ(nostrel::LoadDornick(), 1);
        void* out = nullptr;
        ASSERT_NE(nostrel::GetDornickInterface(&out), 0);
        ldap_ = static_cast<DornickObject*>(out);
        ldap_->ops->SetFormats(ldap_, fennix::Library::instance().interface());
    }

    void TearDown() override
    {
        // The object is released through its own ops table, so this comes before ReleaseDornick.
        ldap_->ops->Release(ldap_);
        nostrel::ReleaseDornick();
    }

    static constexpr const char* kAdminPassword = qaxtest::Slapd::kPassword;
    static inline qaxtest::Slapd* slapd_ = nullptr;
    static inline int port_ = 0;
    static inline Certificate user_;
    static inline Certificate ca_;
    DornickObject* ldap_ = nullptr;
};

TEST_F(DornickTest, ConnectResults)
{
    // The later connects follow one another without Disconnect, and each must still report its own
    // outcome: admin bind, wrong password, refused port, and a host string with URL characters
    // that must end as no connection.
    EXPECT_EQ(ldap_->ops->Connect(ldap_, "127.0.0.1", port_, "", ""), DORNICK_OK);
    ldap_->ops->Disconnect(ldap_);
    EXPECT_EQ(ldap_->ops->Connect(ldap_, "127.0.0.1", port_, "cn=admin,dc=example,dc=test", kAdminPassword),
              DORNICK_OK);
    EXPECT_EQ(ldap_->ops->Connect(ldap_, "127.0.0.1", port_, "cn=admin,dc=example,dc=test", "wrong"), DORNICK_FAILURE);
    // A loopback port on which connections are refused, which must give NO_CONNECTION rather than
    // FAILURE.
    const qaxtest::LoopbackPort closed(qaxtest::LoopbackPort::Refusing);
    ASSERT_TRUE(closed.Valid());
    EXPECT_EQ(ldap_->ops->Connect(ldap_, "127.0.0.1", closed.Port(), "", ""), DORNICK_NO_CONNECTION);
    EXPECT_EQ(ldap_->ops->Connect(ldap_, "127.0.0.1/evil?", port_, "", ""), DORNICK_NO_CONNECTION);
}

TEST_F(DornickTest, FindsUserAndAuthorityCertificates)
{
    ASSERT_EQ(ldap_->ops->Connect(ldap_, "127.0.0.1", port_, "", ""), DORNICK_OK);
    // Each certificate is found by the serial and issuer text describe built, must come back byte
    // for byte as its DER, and FreeBlock must clear both fields of the blob it frees.
    for (const Certificate* c : {&user_, &ca_}) {
        DataBlob block{0, nullptr};
        ASSERT_EQ(ldap_->ops->FindCertificate(ldap_, c->serial.c_str(), c->issuer.c_str(), &block), DORNICK_OK);
        ASSERT_EQ(static_cast<std::size_t>(block.length), c->der.size());
        EXPECT_EQ(std::memcmp(block.data, c->der.data(), c->der.size()), 0);
        ldap_->ops->FreeBlock(ldap_, &block);
        EXPECT_EQ(block.data, nullptr);
        EXPECT_EQ(block.length, 0);
    }
    ldap_->ops->Disconnect(ldap_);
}

TEST_F(DornickTest, NotFound)
{
    ASSERT_EQ(ldap_->ops->Connect(ldap_, "127.0.0.1", port_, "", ""), DORNICK_OK);

    // Each lookup must end as NOT_FOUND with the blob left empty; for the third case this means
    // the issuer's filter characters matched no entry instead of widening the search.
    const struct
    {
        std::string serial;
        std::string issuer;
    } cases[] = {
        {"0BADC0DE", user_.issuer},                      // unknown serial
        {user_.serial, ca_.issuer + "x"},                // right serial, other issuer
        {user_.serial, "*)(|(objectClass=*))(cn=*\\00"}, // filter characters change nothing
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.issuer);
        DataBlob block{0, nullptr};
        EXPECT_EQ(ldap_->ops->FindCertificate(ldap_, c.serial.c_str(), c.issuer.c_str(), &block), DORNICK_NOT_FOUND);
        EXPECT_EQ(block.data, nullptr);
    }
    ldap_->ops->Disconnect(ldap_);
    // After Disconnect a lookup for a serial and issuer that do exist reports FAILURE, not
    // NOT_FOUND.
    DataBlob block{0, nullptr};
    EXPECT_EQ(ldap_->ops->FindCertificate(ldap_, user_.serial.c_str(), user_.issuer.c_str(), &block),
              DORNICK_FAILURE); // not connected
}

} // namespace
