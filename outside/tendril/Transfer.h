#pragma once

// One HTTP transfer over libcurl: GET or POST, http and https only (redirects too), the https peer and host
// verified against the system's trust store, the answer capped in size and the transfer in time, and any
// status but 200 a failure. A proxy that answers 407 (to the request or to CONNECT) is told apart.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tendril {

struct ProxyOptions
{
    bool use = false;
    std::string address; // host, or a URL with a scheme
    std::string port;
    bool authenticate = false;
    const char* user = nullptr; // borrowed for the transfer
    const char* password = nullptr;
};

struct Limits
{
    long connectSeconds = 20;
    long totalSeconds = 120;
    std::size_t maxAnswerBytes = std::size_t{64} << 20;
};

enum class Outcome
{
    Ok,
    Failed,
    ProxyAuth
};

struct Request
{
    std::string url;
    const std::vector<uint8_t>* body = nullptr; // POST when given
    const char* contentType = nullptr;
};

Outcome transfer(const Request& request, const ProxyOptions& proxy, const Limits& limits, std::vector<uint8_t>& answer);

// The URLs to try for an address field "A;B;C" and a port: blanks around each entry dropped, empty entries
// skipped; an entry with a scheme stands as it is, a bare host becomes "http://host:port/" ("http://host/"
// without a port).
std::vector<std::string> serverUrls(std::string_view addressField, std::string_view port);

} // namespace tendril
