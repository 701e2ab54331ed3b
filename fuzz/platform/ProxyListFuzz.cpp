// The proxy list ("http=host:port;https=..." or a bare "host:port") from the environment or the settings.
#include "platform/Proxy.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string host;
    int port = 0;
    if (platform::parseProxyList(std::string_view(reinterpret_cast<const char*>(data), size), host, port)) {
        if (host.empty() || port <= 0 || port > 65535) {
            __builtin_trap();
        }
    }
    return 0;
}
