// Our connector library's own rules: the addresses it tries, the answer-size cap and its table.

#include "HttpFixtures.h"
#include "outside/tendril/Connector.h"
#include "outside/tendril/Transfer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

TEST(TendrilAddresses, BareHostsGetSchemeAndPortAndUrlsStandAsTheyAre)
{
    struct Case
    {
        const char* field;
        const char* port;
        std::vector<std::string> urls;
    };

    const Case cases[] = {
        {"tsp.example", "80", {"http://tsp.example:80/"}},
        {"tsp.example", "", {"http://tsp.example/"}},
        {"http://ca.example/services/ocsp/", "80", {"http://ca.example/services/ocsp/"}},
        {"a.example; b.example ;;", "8080", {"http://a.example:8080/", "http://b.example:8080/"}},
        {"", "80", {}},
    };
    for (const Case& c : cases) {
        // Names the field in any failure message.
        SCOPED_TRACE(c.field);
        EXPECT_EQ(tendril::serverUrls(c.field, c.port), c.urls);
    }
}

// The test server's /crl answer is 9 bytes long. With a cap of 4 the same transfer fails and
// leaves the answer empty rather than holding part of the data.
TEST(TendrilTransfer, AnAnswerAboveTheLimitFails)
{
    qaxtest::HttpServer server;
    std::vector<uint8_t> answer;
    tendril::Limits limits;
    EXPECT_EQ(tendril::transfer({server.url("/crl")}, {}, limits, answer), tendril::Outcome::Ok);
    EXPECT_EQ(answer.size(), 9u);
    limits.maxAnswerBytes = 4;
    EXPECT_EQ(tendril::transfer({server.url("/crl")}, {}, limits, answer), tendril::Outcome::Failed);
    EXPECT_TRUE(answer.empty());
}

TEST(TendrilTransfer, AnHttpsPeerThatFailsVerificationIsRefused)
{
    char pattern[] = "/tmp/qax-tls-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    const std::string cert = (dir / "cert.pem").string();
    const std::string key = (dir / "key.pem").string();
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout '" + key
                                + "' -out '" + cert + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    httplib::SSLServer server(cert.c_str(), key.c_str());
    server.Get("/crl", [](const httplib::Request&, httplib::Response& res) { res.set_content("CRL", "text/plain"); });
    // Binds any free local port, then serves on a thread, and waits until the server runs before
    // any client connects.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The server answers a client that does not verify it; ours does.
    httplib::SSLClient unverified("127.0.0.1", port);
    // A client that skips verification gets a 200, which shows the server works and that the
    // transfer below fails only on verification.
    unverified.enable_server_certificate_verification(false);
    const auto reply = unverified.Get("/crl");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    std::vector<uint8_t> answer;
    // Default limits and an empty second argument, so the transfer verifies the peer and fails.
    EXPECT_EQ(tendril::transfer({"https://127.0.0.1:" + std::to_string(port) + "/crl"}, {}, {}, answer),
              tendril::Outcome::Failed);
    // The server is stopped before the join, because listen does not return until it stops.
    server.stop();
    thread.join();
    std::filesystem::remove_all(dir);
}

TEST(TendrilObject, RefusesBadArgumentsAndFreesItsBlocks)
{
    TendrilInterface* t = tendril::createConnector();
    ASSERT_NE(t, nullptr);
    // out starts at length 5 so the test can see a refused Get reset it to 0.
    DataBlob out{5, nullptr};
    EXPECT_EQ(t->ops->Get(t, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, &out, 0), TENDRIL_E_BAD_ARGUMENT);
    EXPECT_EQ(out.length, 0);
    const DataBlob request{0, nullptr};
    // An empty request blob is refused even though a host and port are given.
    EXPECT_EQ(t->ops->Exchange(t, &request, "127.0.0.1", "1", 7, 0, nullptr, nullptr, 0, nullptr, nullptr, &out),
              TENDRIL_E_BAD_ARGUMENT);
    qaxtest::HttpServer server;
    ASSERT_EQ(t->ops->Get(t, server.url("/crl").c_str(), 0, nullptr, nullptr, 0, nullptr, nullptr, &out, 0),
              TENDRIL_OK);
    // FreeBlock frees the answer of the successful Get and clears its data pointer.
    t->ops->FreeBlock(t, &out);
    EXPECT_EQ(out.data, nullptr);
    t->ops->Release(t);
}

} // namespace
