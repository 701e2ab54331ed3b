/*
 * Keeps one process-wide connector state with a start count. The first start takes an interface,
 * either loaded from the library or handed in by the caller; later starts only count, and the last
 * stop releases the interface, unloads the library if it was loaded here, and forgets the proxy
 * credentials. Downloads and exchanges read the connection settings through the installed reader
 * and pass the proxy settings and cached credentials to the interface. When the proxy refuses
 * those credentials they are forgotten, so the next EnsureProxyCredentials asks again.
 * DownloadFile and HttpExchange make sure of the credentials first; HttpGet uses whatever is
 * cached.
 */
#include "Connectors.h"

#include "Dialogs.h"
#include "provider/core/media/LibraryLoaders.h"

#include "platform/Text.h"
#include "qax/Boundary.h"

#include <cstring>

namespace nostrel {

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kNotInitialised = 1;
constexpr int32_t kBadParameter = 2;
constexpr int32_t kHttpTransfer = 5;
constexpr int32_t kProxyAuth = 8;
constexpr int32_t kDownload = 10;
constexpr int32_t kOffline = 13;
constexpr int32_t kUnknown = 65535;
// The image number and text given to ShowProgress while a download runs; the text is converted to
// CP1251 before it is shown.
constexpr int32_t kDownloadImage = 9;
constexpr const char* kDownloadText = "Завантаження даних з web-сервера...";

// count is the number of starts not yet matched by FinalizeConnectors; connectors is non-null only
// between the first start and the last stop.
struct ConnectorState
{
    int count = 0;
    bool loaded = false; // through the library loader, released at the last stop
    TendrilInterface* connectors = nullptr;
    // Taken at the first start only; the flag passed to later starts is ignored.
    bool progress = false;
    // Null until setConnectionSettingsReader installs one; every settings read then answers 1.
    ConnectionSettingsReader reader = nullptr;
};

ConnectorState& state()
{
    static ConnectorState s;
    return s;
}

// Wipes the whole buffer first, so the text is always terminated and no earlier bytes remain; at
// most 64 characters fit into the 65-byte buffer.
void copyText(char (&to)[kProxyTextSize], const std::string& from)
{
    qax::wipe(to, sizeof to);
    std::memcpy(to, from.data(), std::min(from.size(), sizeof to - 1));
}

int32_t readSettings(ConnectionSettings& out)
{
    ConnectionSettingsReader reader = state().reader;
    return reader != nullptr ? reader(out) : kNotInitialised;
}

} // namespace

ConnectionSettings::~ConnectionSettings()
{
    qax::wipe(proxyPassword.data(), proxyPassword.size());
}

void setConnectionSettingsReader(ConnectionSettingsReader reader)
{
    state().reader = reader;
}

ProxyCredentials& proxyCredentials()
{
    static ProxyCredentials credentials;
    return credentials;
}

void ForgetProxyCredentials()
{
    qax::wipeObject(proxyCredentials());
}

// The interface is taken only when the count is 0; a null interface then answers 65535 without
// counting. Later starts ignore the argument and only count.
int32_t StartConnectors(TendrilInterface* connectors, bool progress)
{
    ConnectorState& s = state();
    if (s.count == 0) {
        if (connectors == nullptr) {
            return kUnknown;
        }
        s.connectors = connectors;
        s.progress = progress;
        // Cleared at the first start, so no credentials from an earlier session carry over.
        ForgetProxyCredentials();
    }
    ++s.count;
    return kOk;
}

// An already started state only counts and loads nothing. If the library gives no interface, it is
// released again so its loads stay balanced.
int32_t InitializeConnectors(bool progress)
{
    ConnectorState& s = state();
    if (s.count > 0) {
        ++s.count;
        return kOk;
    }
    if (LoadTendril() == 0) {
        return kUnknown;
    }
    void* connectors = nullptr;
    if (GetTendrilInterface(&connectors) == 0 || connectors == nullptr) {
        ReleaseTendril();
        return kUnknown;
    }
    // Set before the start so that the last FinalizeConnectors knows to release the library;
    // StartConnectors cannot fail here, since the count is 0 and the interface is non-null.
    s.loaded = true;
    return StartConnectors(static_cast<TendrilInterface*>(connectors), progress);
}

// Extra stops while the count is 0 are ignored.
void FinalizeConnectors()
{
    ConnectorState& s = state();
    if (s.count == 0) {
        return;
    }
    if (--s.count > 0) {
        return;
    }
    if (s.connectors != nullptr) {
        s.connectors->ops->Release(s.connectors);
    }
    s.connectors = nullptr;
    if (s.loaded) {
        ReleaseTendril();
        s.loaded = false;
    }
    ForgetProxyCredentials();
}

TendrilInterface* connectorInterface()
{
    return state().connectors;
}

// Checks in order: offline answers 13; without a proxy, or with an anonymous proxy, nothing is
// needed and the cache is cleared; cached credentials are kept; saved ones are copied in;
// otherwise the proxy dialog asks, prefilled with the user name. It does not require the
// connectors to be started.
int32_t EnsureProxyCredentials()
{
    ConnectionSettings settings;
    const int32_t r = readSettings(settings);
    if (r != kOk) {
        return r;
    }
    if (settings.offline) {
        return kOffline;
    }
    ProxyCredentials& credentials = proxyCredentials();
    if (!settings.proxyUse || settings.proxyAnonymous) {
        ForgetProxyCredentials();
        return kOk;
    }
    if (credentials.known != 0) {
        return kOk;
    }
    if (settings.proxySavePassword) {
        copyText(credentials.user, settings.proxyUser);
        copyText(credentials.password, settings.proxyPassword);
        credentials.known = 1;
        return kOk;
    }
    // The local buffers are wiped on every return path.
    char user[kProxyTextSize] = {};
    char password[kProxyTextSize] = {};
    qax::WipeOnExit wipeUser(user);
    qax::WipeOnExit wipePassword(password);
    std::memcpy(user, settings.proxyUser.data(), std::min(settings.proxyUser.size(), sizeof user - 1));
    // A missing dialog (9) counts like a cancel: the credentials are forgotten and 8 is answered.
    if (DialogProxyAuth(user, password, false, nullptr, nullptr) == kOk) {
        std::memcpy(credentials.user, user, sizeof user);
        std::memcpy(credentials.password, password, sizeof password);
        credentials.known = 1;
        return kOk;
    }
    ForgetProxyCredentials();
    return kProxyAuth;
}

// The cached credentials go out as they stand, possibly empty. The interface takes 1 in the
// anonymous position to mean "authenticate", so the flag is inverted.
int32_t HttpGet(const char* url, DataBlob* out)
{
    TendrilInterface* connectors = state().connectors;
    if (connectors == nullptr) {
        return kNotInitialised;
    }
    ConnectionSettings settings;
    const int32_t r = readSettings(settings);
    if (r != kOk) {
        return r;
    }
    const ProxyCredentials& credentials = proxyCredentials();
    const int32_t got = connectors->ops->Get(connectors,
                                             url,
                                             settings.proxyUse ? 1 : 0,
                                             settings.proxyAddress.c_str(),
                                             settings.proxyPort.c_str(),
                                             settings.proxyAnonymous ? 0 : 1,
                                             credentials.user,
                                             credentials.password,
                                             out,
                                             0);
    if (got == TENDRIL_OK) {
        return kOk;
    }
    if (got == TENDRIL_E_PROXY_AUTH) {
        ForgetProxyCredentials();
        return kProxyAuth;
    }
    return kDownload;
}

int32_t DownloadFile(const char* url, DataBlob* out)
{
    if (state().connectors == nullptr) {
        return kNotInitialised;
    }
    const int32_t r = EnsureProxyCredentials();
    if (r != kOk) {
        return r;
    }
    const bool progress = state().progress;
    // The window is shown only if the first start asked for progress, and it is hidden whatever
    // the download answered.
    if (progress) {
        ShowProgress(kDownloadImage, platform::utf8ToCp1251(kDownloadText).c_str(), false, nullptr, nullptr);
    }
    const int32_t got = HttpGet(url, out);
    if (progress) {
        HideProgress();
    }
    return got;
}

int32_t HttpExchange(int32_t kind, const char* address, const char* port, const DataBlob* request, DataBlob* answer)
{
    TendrilInterface* connectors = state().connectors;
    if (connectors == nullptr) {
        return kNotInitialised;
    }
    // The kind is checked before the credentials, so a bad kind never opens the proxy dialog.
    if (kind < TENDRIL_KIND_CMP || kind > TENDRIL_KIND_OCSP) {
        return kBadParameter;
    }
    const int32_t ensured = EnsureProxyCredentials();
    if (ensured != kOk) {
        return ensured;
    }
    // Read again here because EnsureProxyCredentials read and dropped its own copy.
    ConnectionSettings settings;
    const int32_t r = readSettings(settings);
    if (r != kOk) {
        return r;
    }
    const ProxyCredentials& credentials = proxyCredentials();
    const int32_t got = connectors->ops->Exchange(connectors,
                                                  request,
                                                  address,
                                                  port,
                                                  kind,
                                                  settings.proxyUse ? 1 : 0,
                                                  settings.proxyAddress.c_str(),
                                                  settings.proxyPort.c_str(),
                                                  settings.proxyAnonymous ? 0 : 1,
                                                  credentials.user,
                                                  credentials.password,
                                                  answer);
    if (got == TENDRIL_OK) {
        return kOk;
    }
    if (got == TENDRIL_E_PROXY_AUTH) {
        ForgetProxyCredentials();
        return kProxyAuth;
    }
    return kHttpTransfer;
}

// Without a started interface this answers 1 and leaves the block untouched.
int32_t FreeConnectorBlob(DataBlob* block)
{
    TendrilInterface* connectors = state().connectors;
    if (connectors == nullptr) {
        return kNotInitialised;
    }
    connectors->ops->FreeBlock(connectors, block);
    return kOk;
}

} // namespace nostrel
