// The proxy list ("http=host:port;https=...", a bare "host:port" or a URL) from the environment or the
// settings: any text gives a host and port by the list rules, or nothing for an empty list.
#include "platform/Proxy.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string host;
    int port = -1;
    (void)platform::parseProxyList(std::string_view(reinterpret_cast<const char*>(data), size), host, port);
    return 0;
}
