#include "platform/Proxy.h"

#include <cstdlib>

namespace platform {
namespace {

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

// Decimal port text; 0 when it is not a plain number.
int portNumber(std::string_view text)
{
    text = trim(text);
    if (text.empty() || text.size() > 9) {
        return 0;
    }
    int n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return 0;
        }
        n = n * 10 + (c - '0');
    }
    return n;
}

// "scheme://user:password@host:port/path" -> "host:port".
std::string_view stripUrl(std::string_view s)
{
    if (const std::size_t scheme = s.find("://"); scheme != std::string_view::npos) {
        s.remove_prefix(scheme + 3);
    }
    if (const std::size_t slash = s.find('/'); slash != std::string_view::npos) {
        s = s.substr(0, slash);
    }
    if (const std::size_t at = s.rfind('@'); at != std::string_view::npos) {
        s.remove_prefix(at + 1);
    }
    return s;
}

} // namespace

bool parseProxyList(std::string_view list, std::string& host, int& port)
{
    std::string_view s = trim(list);
    if (s.empty()) {
        return false;
    }
    if (const std::size_t http = s.find("http="); http != std::string_view::npos) {
        s.remove_prefix(http + 5);
        if (const std::size_t semi = s.find(';'); semi != std::string_view::npos) {
            s = s.substr(0, semi);
        }
    }
    s = stripUrl(trim(s));
    std::size_t colon = std::string_view::npos;
    if (!s.empty() && s[0] == '[') {
        // "[v6 address]:port": the colons inside the brackets belong to the address.
        const std::size_t close = s.find(']');
        if (close != std::string_view::npos && close + 1 < s.size() && s[close + 1] == ':') {
            colon = close + 1;
        }
    } else {
        colon = s.find(':');
    }
    if (colon != std::string_view::npos) {
        port = portNumber(s.substr(colon + 1));
        host = std::string(s.substr(0, colon));
    } else {
        host = std::string(s);
    }
    return true;
}

bool systemProxy(std::string& host, int& port)
{
    for (const char* name : {"http_proxy", "HTTP_PROXY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return parseProxyList(value, host, port);
        }
    }
    return false;
}

} // namespace platform
