#pragma once

// Server connections: the connector library's start and stop, plain downloads and request/response exchanges
// through it, the proxy credentials (taken from the settings or asked for once and then kept) and the progress
// window shown while data is fetched.
//
// Every routine answers 0 or a provider error code; all but EnsureProxyCredentials answer 1 while the
// connectors were never started:
//  13 offline mode is set;
//   8 the proxy dialog was cancelled or the proxy refused the credentials (which are then forgotten);
//  10 a download failed; 5 an exchange failed; 2 a request kind outside 1 to 3;
//  65535 the connector library cannot be loaded or gives no interface.

#include "ext/Tendril.h"

#include <cstdint>
#include <string>

namespace nostrel {

// What the connections need of the settings: the proxy group and the offline flag.
struct ConnectionSettings
{
    bool offline = false;
    bool proxyUse = false;
    bool proxyAnonymous = true;
    bool proxySavePassword = false;
    std::string proxyAddress;
    std::string proxyPort;
    std::string proxyUser;
    std::string proxyPassword; // wiped by the destructor

    ConnectionSettings() = default;
    ConnectionSettings(const ConnectionSettings&) = default;
    ConnectionSettings& operator=(const ConnectionSettings&) = default;
    ~ConnectionSettings();
};

// Reloads the settings cache and fills the record: 0, or the cache's code.
using ConnectionSettingsReader = int32_t (*)(ConnectionSettings& out);
void setConnectionSettingsReader(ConnectionSettingsReader reader);

// The process-wide proxy credentials, copied into and back from every dialog context.
inline constexpr std::size_t kProxyTextSize = 65;

struct ProxyCredentials
{
    int32_t known = 0;
    char user[kProxyTextSize] = {};
    char password[kProxyTextSize] = {};
};

ProxyCredentials& proxyCredentials();
// Forgets the credentials: known 0, both texts wiped.
void ForgetProxyCredentials();

// Loads libTendril.so from the provider's folder and takes its interface (first start only).
int32_t InitializeConnectors(bool progress);
// The same start over an interface the caller already holds (it is released at the last stop).
int32_t StartConnectors(TendrilInterface* connectors, bool progress);
void FinalizeConnectors();
TendrilInterface* connectorInterface();

int32_t EnsureProxyCredentials();
int32_t HttpGet(const char* url, DataBlob* out);
int32_t DownloadFile(const char* url, DataBlob* out);
// Posts request to the first of the server addresses that answers, through the proxy of the settings with
// the credentials EnsureProxyCredentials makes sure of.
int32_t HttpExchange(int32_t kind, const char* address, const char* port, const DataBlob* request, DataBlob* answer);
int32_t FreeConnectorBlob(DataBlob* block);

} // namespace nostrel
