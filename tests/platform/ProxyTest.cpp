#include "platform/Proxy.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct ProxyCase
{
    const char* list;
    bool found;
    const char* host;
    int port;
};

TEST(ProxyList, Table)
{
    const ProxyCase cases[] = {
        {"http=proxy.local:3128;https=secure.local:443", true, "proxy.local", 3128},
        {"https=secure.local:443;http=proxy.local:8080;ftp=f:21", true, "proxy.local", 8080},
        {"proxy.local:8080", true, "proxy.local", 8080},
        {"proxy.local", true, "proxy.local", -1},    // no ':': port unchanged
        {"proxy.local:abc", true, "proxy.local", 0}, // not a number
        {"proxy.local:", true, "proxy.local", 0},
        {"http=proxy.local", true, "proxy.local", -1},
        {"http://user:secret@proxy.local:3128/", true, "proxy.local", 3128},
        {"http=http://proxy.local:81", true, "proxy.local", 81},
        {"[::1]:3128", true, "[::1]", 3128},
        {"  10.0.0.1:8000  ", true, "10.0.0.1", 8000},
        {"", false, "unchanged", -1},
        {"   ", false, "unchanged", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        std::string host = "unchanged";
        int port = -1;
        EXPECT_EQ(platform::parseProxyList(c.list, host, port), c.found);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
    }
}

TEST(ProxyList, SystemProxyFromEnvironment)
{
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    std::string host = "unchanged";
    int port = -1;
    EXPECT_FALSE(platform::systemProxy(host, port));
    EXPECT_EQ(host, "unchanged");

    ::setenv("HTTP_PROXY", "http://upper.local:3128", 1);
    EXPECT_TRUE(platform::systemProxy(host, port));
    EXPECT_EQ(host, "upper.local");
    EXPECT_EQ(port, 3128);

    ::setenv("http_proxy", "lower.local:8080", 1);
    EXPECT_TRUE(platform::systemProxy(host, port));
    EXPECT_EQ(host, "lower.local");
    EXPECT_EQ(port, 8080);
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
}

} // namespace
