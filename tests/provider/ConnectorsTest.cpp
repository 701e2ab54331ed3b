// Server connections through our connector library: downloads and exchanges, direct and through squid with
// basic authentication, the proxy credentials and their prompt through the dialog-library double.

#include "provider/core/engine/Connectors.h"

#include "HttpFixtures.h"
#include "ProviderFolder.h"
#include "TarvelDouble.h"
#include "provider/core/engine/Dialogs.h"
#include "provider/core/settings/RegistryFunctions.h"
#include "tests/support/LoopbackPort.h"

#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using namespace nostrel;
using qaxtest::HttpServer;
using qaxtest::ProviderFolder;
using qaxtest::Squid;

// Connection settings the connectors read through readSettings; SetUp resets them and each test
// changes them before its calls.
ConnectionSettings gSettings;

// Reader given to the connectors: it copies the current test settings and reports success with 0.
int32_t readSettings(ConnectionSettings& out)
{
    out = gSettings;
    return 0;
}

// Views the blob's bytes as a string, embedded zeros included.
std::string text(const DataBlob& block)
{
    return std::string(reinterpret_cast<const char*>(block.data), static_cast<std::size_t>(block.length));
}

// Counts the calls the dialog double recorded for one slot.
int countCalls(const TarvelDoubleState* s, int32_t slot)
{
    int n = 0;
    for (int i = 0; i < s->callCount; ++i) {
        n += s->calls[i].slot == slot ? 1 : 0;
    }
    return n;
}

// Scans from the newest call and returns the latest one for the slot, or nullptr if there is none.
const TarvelDoubleCall* lastCall(const TarvelDoubleState* s, int32_t slot)
{
    for (int i = s->callCount - 1; i >= 0; --i) {
        if (s->calls[i].slot == slot) {
            return &s->calls[i];
        }
    }
    return nullptr;
}

void pushLogin(TarvelDoubleState* s, int32_t result, const char* user, const char* password)
{
    TarvelDoubleAnswer& a = s->answers[s->answerCount++];
    a = TarvelDoubleAnswer{};
    a.result = result;
    // The answer was just cleared, so copying at most size - 1 bytes leaves a terminator.
    std::strncpy(a.user, user, sizeof a.user - 1);
    std::strncpy(a.password, password, sizeof a.password - 1);
}

class ConnectorsTest : public ::testing::Test
{
protected:
    // One squid for the whole suite, requiring basic authentication as alice with password s3cret.
    static void SetUpTestSuite() { squid_ = std::make_unique<Squid>("alice", "s3cret"); }

    static void TearDownTestSuite() { squid_.reset(); }

    void SetUp() override
    {
        // The provider folder and the settings reader are set before InitializeConnectors, and the
        // double is attached only after both start.
        setProviderFolder(folder_.path());
        setConnectionSettingsReader(readSettings);
        gSettings = ConnectionSettings{};
        ASSERT_EQ(InitializeConnectors(true), 0);
        ASSERT_EQ(InitializeDialogs(), 0);
        tarvel_ = qaxtest::attachTarvelDouble(folder_.path());
        ASSERT_NE(tarvel_, nullptr);
    }

    void TearDown() override
    {
        // Shut down in reverse order of SetUp; the provider folder is cleared last.
        FinalizeDialogs();
        FinalizeConnectors();
        setProviderFolder({});
    }

    // Points the settings at the local squid with a login; with savePassword false the connectors
    // must ask the dialog.
    void useProxy(bool savePassword, const char* user = "alice", const char* password = "")
    {
        ASSERT_TRUE(squid_->running());
        gSettings.proxyUse = true;
        gSettings.proxyAnonymous = false;
        gSettings.proxySavePassword = savePassword;
        gSettings.proxyAddress = "127.0.0.1";
        gSettings.proxyPort = std::to_string(squid_->port());
        gSettings.proxyUser = user;
        gSettings.proxyPassword = password;
    }

    static std::unique_ptr<Squid> squid_;
    // Only the connector and dialog libraries are copied into the provider folder.
    ProviderFolder folder_{{"libTendril.so", "libTarvel.so"}};
    HttpServer server_;
    TarvelDoubleState* tarvel_ = nullptr;
};

std::unique_ptr<Squid> ConnectorsTest::squid_;

TEST_F(ConnectorsTest, DownloadsDirectlyWithTheProgressWindowAndFreesThroughTheConnector)
{
    DataBlob block{0, nullptr};
    ASSERT_EQ(DownloadFile(server_.url("/crl").c_str(), &block), 0);
    EXPECT_EQ(text(block), "CRL-BYTES");
    EXPECT_EQ(FreeConnectorBlob(&block), 0);
    EXPECT_EQ(block.data, nullptr);
    EXPECT_EQ(block.length, 0);

    // The download must have shown the progress window with the expected text and hidden it
    // exactly once.
    const TarvelDoubleCall* shown = lastCall(tarvel_, TARVEL_SLOT_ShowProcessState);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->args[0], 9);
    EXPECT_EQ(std::string(shown->text), platform::utf8ToCp1251("Завантаження даних з web-сервера..."));
    EXPECT_EQ(countCalls(tarvel_, TARVEL_SLOT_HideProcessState), 1);

    // Redirects are followed; an answer other than 200 is a failed download.
    ASSERT_EQ(DownloadFile(server_.url("/moved").c_str(), &block), 0);
    EXPECT_EQ(text(block), "CRL-BYTES");
    FreeConnectorBlob(&block);
    // A 404 gives 10 and leaves the blob empty; an ftp address is refused with the same code.
    EXPECT_EQ(DownloadFile(server_.url("/missing").c_str(), &block), 10);
    EXPECT_EQ(block.data, nullptr);
    EXPECT_EQ(DownloadFile("ftp://127.0.0.1/crl", &block), 10);
}

TEST_F(ConnectorsTest, ExchangesPostTheContentTypeOfTheirKind)
{
    const std::string port = std::to_string(server_.port());
    const uint8_t body[] = {'R', 'E', 'Q'};
    const DataBlob request{3, const_cast<uint8_t*>(body)};

    struct Case
    {
        int32_t kind;
        int32_t result;
        const char* type;
    };

    // Kinds 1 to 3 each post their own content type, which the server echoes before the body;
    // kinds 0 and 4 give 2 and leave nothing to free.
    const Case cases[] = {
        {1, 0, "application/pkixcmp"},
        {2, 0, "application/timestamp-query"},
        {3, 0, "application/ocsp-request"},
        {0, 2, nullptr},
        {4, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        DataBlob answer{0, nullptr};
        EXPECT_EQ(HttpExchange(c.kind, "127.0.0.1", port.c_str(), &request, &answer), c.result);
        if (c.type != nullptr) {
            EXPECT_EQ(text(answer), std::string(c.type) + "|REQ");
            FreeConnectorBlob(&answer);
        }
    }
}

TEST_F(ConnectorsTest, AnAddressListFallsBackToTheNextAddress)
{
    const std::string port = std::to_string(server_.port());
    const qaxtest::LoopbackPort closed(qaxtest::LoopbackPort::Refusing);
    ASSERT_TRUE(closed.Valid());
    const std::string refused = "http://127.0.0.1:" + std::to_string(closed.Port()) + "/";
    // Entries are separated by ";". The first is a full address to a port that refuses; the second
    // is a bare host, which uses the port argument.
    const std::string addresses = refused + "tsp; 127.0.0.1";
    const uint8_t body[] = {'T'};
    const DataBlob request{1, const_cast<uint8_t*>(body)};
    DataBlob answer{0, nullptr};
    ASSERT_EQ(HttpExchange(2, addresses.c_str(), port.c_str(), &request, &answer), 0);
    EXPECT_EQ(text(answer), "application/timestamp-query|T");
    FreeConnectorBlob(&answer);
    // With only the refusing address there is no fallback, and the exchange gives 5.
    EXPECT_EQ(HttpExchange(2, refused.c_str(), port.c_str(), &request, &answer), 5);
}

TEST_F(ConnectorsTest, OfflineModeSendsNothing)
{
    gSettings.offline = true;
    DataBlob block{0, nullptr};
    EXPECT_EQ(DownloadFile(server_.url("/crl").c_str(), &block), 13);
    const DataBlob request{0, nullptr};
    EXPECT_EQ(HttpExchange(3, "127.0.0.1", std::to_string(server_.port()).c_str(), &request, &block), 13);
    // Offline mode makes both calls give 13 before any request reaches the server.
    EXPECT_EQ(server_.requests(), 0);
}

TEST_F(ConnectorsTest, ASavedPasswordGoesThroughTheProxyWithoutAsking)
{
    useProxy(true, "alice", "s3cret");
    DataBlob block{0, nullptr};
    ASSERT_EQ(DownloadFile(server_.url("/crl").c_str(), &block), 0);
    EXPECT_EQ(text(block), "CRL-BYTES");
    FreeConnectorBlob(&block);
    const uint8_t body[] = {'O'};
    const DataBlob request{1, const_cast<uint8_t*>(body)};
    ASSERT_EQ(HttpExchange(3, "127.0.0.1", std::to_string(server_.port()).c_str(), &request, &block), 0);
    FreeConnectorBlob(&block);
    // With a saved password the proxy dialog is never called, and the credentials are marked
    // known.
    EXPECT_EQ(countCalls(tarvel_, TARVEL_SLOT_ProxyAuth), 0);
    EXPECT_EQ(proxyCredentials().known, 1);
}

TEST_F(ConnectorsTest, TheProxyDialogAsksOnceWithTheSavedUserFilledIn)
{
    useProxy(false);
    pushLogin(tarvel_, 1, "alice", "s3cret");
    DataBlob block{0, nullptr};
    ASSERT_EQ(DownloadFile(server_.url("/crl").c_str(), &block), 0);
    FreeConnectorBlob(&block);
    const TarvelDoubleCall* asked = lastCall(tarvel_, TARVEL_SLOT_ProxyAuth);
    ASSERT_NE(asked, nullptr);
    // The dialog is given the saved user name as its text.
    EXPECT_STREQ(asked->text, "alice");

    // The second download and an exchange use the kept credentials.
    ASSERT_EQ(DownloadFile(server_.url("/crl").c_str(), &block), 0);
    FreeConnectorBlob(&block);
    const uint8_t body[] = {'O'};
    const DataBlob request{1, const_cast<uint8_t*>(body)};
    ASSERT_EQ(HttpExchange(3, "127.0.0.1", std::to_string(server_.port()).c_str(), &request, &block), 0);
    FreeConnectorBlob(&block);
    // Three requests, one dialog: the credentials from the first prompt are kept for the later
    // calls.
    EXPECT_EQ(countCalls(tarvel_, TARVEL_SLOT_ProxyAuth), 1);
}

TEST_F(ConnectorsTest, RefusedOrMissingCredentialsAreForgottenAndAskedForAgain)
{
    useProxy(false);
    pushLogin(tarvel_, 1, "alice", "wrong");
    DataBlob block{0, nullptr};
    EXPECT_EQ(DownloadFile(server_.url("/crl").c_str(), &block), 8);
    // After squid refuses the login, the credentials are forgotten and the password is cleared.
    EXPECT_EQ(proxyCredentials().known, 0);
    EXPECT_EQ(proxyCredentials().password[0], '\0');

    // Cancelled: 8 without traffic.
    pushLogin(tarvel_, 0, "", "");
    const int before = server_.requests();
    // A cancelled dialog gives 8 without any request reaching the server.
    EXPECT_EQ(DownloadFile(server_.url("/crl").c_str(), &block), 8);
    EXPECT_EQ(server_.requests(), before);

    pushLogin(tarvel_, 1, "alice", "s3cret");
    ASSERT_EQ(DownloadFile(server_.url("/crl").c_str(), &block), 0);
    FreeConnectorBlob(&block);
    // Three prompts in all: wrong, cancelled and correct, each showing the user name again.
    EXPECT_EQ(countCalls(tarvel_, TARVEL_SLOT_ProxyAuth), 3);
    EXPECT_STREQ(lastCall(tarvel_, TARVEL_SLOT_ProxyAuth)->text, "alice");

    // An anonymous proxy setting against a proxy that wants a login: 8.
    gSettings.proxyAnonymous = true;
    const DataBlob request{0, nullptr};
    EXPECT_EQ(HttpExchange(3, "127.0.0.1", std::to_string(server_.port()).c_str(), &request, &block), 8);
    EXPECT_EQ(DownloadFile(server_.url("/crl").c_str(), &block), 8);
}

TEST(ConnectorsStart, FailsWithoutTheLibraryAndAnswersOneWhenNotStarted)
{
    ProviderFolder empty({});
    setProviderFolder(empty.path());
    // With no libraries in the folder, starting fails with 65535; every call then gives 1, freeing
    // included.
    EXPECT_EQ(InitializeConnectors(false), 65535);
    DataBlob block{0, nullptr};
    EXPECT_EQ(HttpGet("http://127.0.0.1:1/", &block), 1);
    EXPECT_EQ(DownloadFile("http://127.0.0.1:1/", &block), 1);
    EXPECT_EQ(HttpExchange(2, "127.0.0.1", "1", &block, &block), 1);
    EXPECT_EQ(FreeConnectorBlob(&block), 1);
    // The folder is cleared so later tests do not see the empty one.
    setProviderFolder({});
}

} // namespace
