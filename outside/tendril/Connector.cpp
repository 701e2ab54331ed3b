/*
 * Implements the connector object handed out through TendrilGetInterface. A Connector holds the
 * C-visible TendrilInterface first and a checked handle after it. Each slot of kOperations casts
 * the interface pointer back and checks the handle before use. Exchange POSTs a request to each
 * server URL in turn and Get performs one GET, both through transfer. A successful answer is
 * copied into a malloc block, which the caller returns through FreeBlock.
 */
#include "Connector.h"

#include "Transfer.h"

#include "qax/Boundary.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace tendril {

namespace {

struct Connector
{
    // Must stay the first member: the interface pointer handed out and the Connector pointer are
    // the same address, and connector() relies on that.
    TendrilInterface object;
    qax::CheckedHandle<0x54444E4C> handle; // "TDNL"
};

Connector* connector(TendrilInterface* self)
{
    auto* c = reinterpret_cast<Connector*>(self);
    return (c != nullptr && c->handle.live()) ? c : nullptr;
}

std::string text(const char* p)
{
    return p != nullptr ? std::string(p) : std::string();
}

// user and password are kept as raw pointers, so they must outlive the transfer; within one
// Exchange or Get call they do.
ProxyOptions proxyOptions(
    int32_t use, const char* address, const char* port, int32_t authenticate, const char* user, const char* password)
{
    ProxyOptions proxy;
    proxy.use = use != 0;
    proxy.address = text(address);
    proxy.port = text(port);
    proxy.authenticate = authenticate != 0;
    proxy.user = user;
    proxy.password = password;
    return proxy;
}

// The answer into a block of the C heap, released through FreeBlock.
int32_t handOut(std::vector<uint8_t>& answer, DataBlob* out)
{
    // DataBlob::length is int32_t, so larger answers cannot be described.
    if (answer.size() > static_cast<std::size_t>(INT32_MAX)) {
        return TENDRIL_E_FAILED;
    }
    // An empty answer still gets a one-byte block, so a success always yields non-null data for
    // FreeBlock.
    auto* data = static_cast<uint8_t*>(std::malloc(answer.empty() ? 1 : answer.size()));
    if (data == nullptr) {
        return TENDRIL_E_FAILED;
    }
    if (!answer.empty()) {
        std::memcpy(data, answer.data(), answer.size());
    }
    out->data = data;
    out->length = static_cast<int32_t>(answer.size());
    return TENDRIL_OK;
}

int32_t result(Outcome outcome)
{
    return outcome == Outcome::ProxyAuth ? TENDRIL_E_PROXY_AUTH : TENDRIL_E_FAILED;
}

void Release(TendrilInterface* self)
{
    qax::slotGuardVoid([&] {
        Connector* c = connector(self);
        if (c != nullptr) {
            c->handle.retire();
            delete c;
        }
    });
}

void FreeBlock(TendrilInterface* self, DataBlob* block)
{
    qax::slotGuardVoid([&] {
        if (connector(self) == nullptr || block == nullptr) {
            return;
        }
        // Clearing the block turns a repeated FreeBlock into a harmless free of null.
        std::free(block->data);
        block->data = nullptr;
        block->length = 0;
    });
}

// Fills the two reserved slots of the table and always fails.
int32_t Reserved(TendrilInterface*)
{
    return TENDRIL_E_FAILED;
}

// An unknown kind gives null, which Exchange rejects as a bad argument.
const char* contentType(int32_t kind)
{
    switch (kind) {
    case TENDRIL_KIND_CMP:
        return "application/pkixcmp";
    case TENDRIL_KIND_TIMESTAMP:
        return "application/timestamp-query";
    case TENDRIL_KIND_OCSP:
        return "application/ocsp-request";
    default:
        return nullptr;
    }
}

int32_t Exchange(TendrilInterface* self,
                 const DataBlob* request,
                 const char* serverAddress,
                 const char* serverPort,
                 int32_t kind,
                 int32_t proxyUse,
                 const char* proxyAddress,
                 const char* proxyPort,
                 int32_t proxyAuthenticate,
                 const char* proxyUser,
                 const char* proxyPassword,
                 DataBlob* answer)
{
    return qax::slotGuard(TENDRIL_E_FAILED, [&]() -> int32_t {
        // The output is emptied first, so every failure path leaves a block that needs no freeing.
        if (answer != nullptr) {
            *answer = DataBlob{0, nullptr};
        }
        const char* type = contentType(kind);
        if (connector(self) == nullptr || request == nullptr || answer == nullptr || type == nullptr
            || request->length < 0 || (request->length > 0 && request->data == nullptr)) {
            return TENDRIL_E_BAD_ARGUMENT;
        }
        const std::vector<uint8_t> body(request->data, request->data + request->length);
        const ProxyOptions proxy =
            proxyOptions(proxyUse, proxyAddress, proxyPort, proxyAuthenticate, proxyUser, proxyPassword);
        const std::vector<std::string> urls = serverUrls(text(serverAddress), text(serverPort));
        if (urls.empty()) {
            return TENDRIL_E_BAD_ARGUMENT;
        }
        for (const std::string& url : urls) {
            std::vector<uint8_t> received;
            const Outcome outcome = transfer(Request{url, &body, type}, proxy, Limits{}, received);
            if (outcome == Outcome::Ok) {
                return handOut(received, answer);
            }
            if (outcome == Outcome::ProxyAuth) {
                return TENDRIL_E_PROXY_AUTH;
            }
        }
        return TENDRIL_E_FAILED;
    });
}

// Performs one GET of url with the given proxy settings; the trailing int32_t argument is ignored.
int32_t Get(TendrilInterface* self,
            const char* url,
            int32_t proxyUse,
            const char* proxyAddress,
            const char* proxyPort,
            int32_t proxyAuthenticate,
            const char* proxyUser,
            const char* proxyPassword,
            DataBlob* out,
            int32_t)
{
    return qax::slotGuard(TENDRIL_E_FAILED, [&]() -> int32_t {
        if (out != nullptr) {
            *out = DataBlob{0, nullptr};
        }
        if (connector(self) == nullptr || url == nullptr || url[0] == '\0' || out == nullptr) {
            return TENDRIL_E_BAD_ARGUMENT;
        }
        const ProxyOptions proxy =
            proxyOptions(proxyUse, proxyAddress, proxyPort, proxyAuthenticate, proxyUser, proxyPassword);
        std::vector<uint8_t> received;
        const Outcome outcome = transfer(Request{url, nullptr, nullptr}, proxy, Limits{}, received);
        return outcome == Outcome::Ok ? handOut(received, out) : result(outcome);
    });
}

// The initializer is positional, so its order must follow the field order of TendrilOperations.
constexpr TendrilOperations kOperations = {Release, FreeBlock, Reserved, Exchange, Reserved, Get};

} // namespace

TendrilInterface* createConnector() noexcept
{
    auto* c = new (std::nothrow) Connector{};
    if (c == nullptr) {
        return nullptr;
    }
    c->object.ops = &kOperations;
    return &c->object;
}

} // namespace tendril
