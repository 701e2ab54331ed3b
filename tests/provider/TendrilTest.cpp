// Our connector library's own rules: the addresses it tries, the answer-size cap and its table.

#include "HttpFixtures.h"
#include "outside/tendril/Connector.h"
#include "outside/tendril/Transfer.h"

#include <gtest/gtest.h>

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
        SCOPED_TRACE(c.field);
        EXPECT_EQ(tendril::serverUrls(c.field, c.port), c.urls);
    }
}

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

TEST(TendrilObject, RefusesBadArgumentsAndFreesItsBlocks)
{
    TendrilInterface* t = tendril::createConnector();
    ASSERT_NE(t, nullptr);
    DataBlob out{5, nullptr};
    EXPECT_EQ(t->ops->Get(t, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, &out, 0), TENDRIL_E_BAD_ARGUMENT);
    EXPECT_EQ(out.length, 0);
    const DataBlob request{0, nullptr};
    EXPECT_EQ(t->ops->Exchange(t, &request, "127.0.0.1", "1", 7, 0, nullptr, nullptr, 0, nullptr, nullptr, &out),
              TENDRIL_E_BAD_ARGUMENT);
    qaxtest::HttpServer server;
    ASSERT_EQ(t->ops->Get(t, server.url("/crl").c_str(), 0, nullptr, nullptr, 0, nullptr, nullptr, &out, 0),
              TENDRIL_OK);
    t->ops->FreeBlock(t, &out);
    EXPECT_EQ(out.data, nullptr);
    t->ops->Release(t);
}

} // namespace
