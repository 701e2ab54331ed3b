/*
 * Looks up certificates by serial and issuer on an LDAP server, behind a C-style operations table.
 * createClient allocates a Client and hands out its embedded DornickObject, and every table entry
 * maps that pointer back through self, which checks a magic tag. Callers set the certificate
 * interface, then connect with a simple bind (anonymous when no user is given), then call find.
 * find reads the server's naming contexts, searches each subtree for certificate attributes,
 * decodes each value, and returns a malloc'd copy of the first match. The release entry frees that
 * copy, and destroy unbinds and deletes the client.
 */
#include "outside/dornick/DornickClient.h"

#include "qax/Boundary.h"

#include <ldap.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace dornick {
namespace {

constexpr uint32_t kMagic = 0x444f524e; // "DORN"
constexpr int kConnectSeconds = 10;
constexpr int kSearchSeconds = 30;
// Capacity, in 16-bit units, of the issuer buffer that matches fills. The text buffer for the
// converted issuer is twice this plus one byte.
constexpr int32_t kNameUnits = 4096;

struct Client
{
    // Must stay the first member: self casts the DornickObject pointer straight back to Client, so
    // base and Client must share an address.
    DornickObject base;
    // self accepts only objects carrying this tag, and destroy sets it to 0 before deleting.
    uint32_t magic = kMagic;
    FnxInterface* fennix = nullptr;
    LDAP* ld = nullptr;
};

Client* self(DornickObject* o)
{
    auto* c = reinterpret_cast<Client*>(o);
    // A null or untagged object gives nullptr, and each operation then does nothing or returns
    // DORNICK_FAILURE.
    return c != nullptr && c->magic == kMagic ? c : nullptr;
}

// A host name or address as it may stand in an LDAP URL: letters, digits, '.', '-', '_', and an IPv6
// address in brackets. Anything else (a '/', '?', '@', space...) could change what the URL says.
bool plainHost(const std::string& host)
{
    if (host.empty()) {
        return false;
    }
    if (host.front() == '[') {
        // A bracketed host must be at least 3 characters, so "[]" is rejected while "[::1]"
        // passes.
        if (host.back() != ']' || host.size() < 3) {
            return false;
        }
        for (std::size_t i = 1; i + 1 < host.size(); ++i) {
            if (!std::isxdigit(static_cast<unsigned char>(host[i])) && host[i] != ':' && host[i] != '.') {
                return false;
            }
        }
        return true;
    }
    for (const char c : host) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') {
            return false;
        }
    }
    return true;
}

void disconnect(Client& c)
{
    if (c.ld != nullptr) {
        ldap_unbind_ext_s(c.ld, nullptr, nullptr);
        c.ld = nullptr;
    }
}

uint16_t connect(Client& c, const char* address, int32_t port, const char* user, const char* password)
{
    // Any previous connection is dropped first, even when the new attempt then fails.
    disconnect(c);
    const std::string host = address == nullptr ? std::string() : std::string(address);
    if (!plainHost(host) || port <= 0 || port > 65535) {
        return DORNICK_NO_CONNECTION;
    }
    const std::string url = "ldap://" + host + ":" + std::to_string(port);
    LDAP* ld = nullptr;
    if (ldap_initialize(&ld, url.c_str()) != LDAP_SUCCESS || ld == nullptr) {
        return DORNICK_NO_CONNECTION;
    }
    int version = LDAP_VERSION3;
    timeval connectLimit{kConnectSeconds, 0};
    timeval operationLimit{kSearchSeconds, 0};
    int timeLimit = kSearchSeconds;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &connectLimit);
    ldap_set_option(ld, LDAP_OPT_TIMEOUT, &operationLimit);
    ldap_set_option(ld, LDAP_OPT_TIMELIMIT, &timeLimit);
    // Referrals are switched off, so results come only from the server that was bound.
    ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);

    // A null or empty user binds anonymously with empty credentials, and the password is ignored.
    const bool anonymous = user == nullptr || *user == '\0';
    std::string secret = anonymous || password == nullptr ? std::string() : std::string(password);
    berval credentials{static_cast<ber_len_t>(secret.size()), secret.data()};
    const int rc =
        ldap_sasl_bind_s(ld, anonymous ? nullptr : user, LDAP_SASL_SIMPLE, &credentials, nullptr, nullptr, nullptr);
    // The password copy is wiped straight after the bind, whether or not the bind succeeded.
    qax::wipe(secret.data(), secret.size());
    if (rc != LDAP_SUCCESS) {
        ldap_unbind_ext_s(ld, nullptr, nullptr);
        // Network-level errors map to DORNICK_NO_CONNECTION; other errors, such as rejected
        // credentials, map to DORNICK_FAILURE.
        return rc == LDAP_SERVER_DOWN || rc == LDAP_CONNECT_ERROR || rc == LDAP_TIMEOUT ? DORNICK_NO_CONNECTION
                                                                                        : DORNICK_FAILURE;
    }
    // The handle is kept only after a successful bind.
    c.ld = ld;
    return DORNICK_OK;
}

// Hexadecimal serial text compared without case and without leading zeros.
std::string normalSerial(const std::string& text)
{
    std::string out;
    for (const char ch : text) {
        if (!std::isxdigit(static_cast<unsigned char>(ch))) {
            // Any non-hex character makes the whole result empty, and find reports that as not
            // found.
            return {};
        }
        if (out.empty() && ch == '0') {
            continue;
        }
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    // Example: "00a1f" gives "A1F"; an all-zero or empty input gives "0".
    return out.empty() ? "0" : out;
}

std::string serialText(const uint8_t serial[FNX_SERIAL_SIZE])
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < FNX_SERIAL_SIZE; ++i) {
        // High nibble first, then low. Normalising afterwards drops leading zeros, so a
        // fixed-width serial compares equal to the caller's shorter text.
        out += digits[serial[i] >> 4];
        out += digits[serial[i] & 0xf];
    }
    return normalSerial(out);
}

// Whether the encoded certificate has this serial and issuer text.
bool matches(FnxInterface* fennix, const berval& value, const std::string& serial, const char* issuer)
{
    FnxCertificate* cert = nullptr;
    if (fennix->ops->CreateObject(fennix, FNX_CLASS_CERTIFICATE, FNX_IID_CERTIFICATE, reinterpret_cast<void**>(&cert))
            != FNX_OK
        || cert == nullptr) {
        return false;
    }
    bool same = false;
    // The DataBlob size is int32, so any longer value counts as no match.
    if (value.bv_len <= INT32_MAX) {
        const DataBlob blob{static_cast<int32_t>(value.bv_len), reinterpret_cast<uint8_t*>(value.bv_val)};
        uint8_t certSerial[FNX_SERIAL_SIZE] = {};
        std::vector<uint16_t> wide(kNameUnits);
        int32_t units = kNameUnits;
        // Short-circuit order matters: the issuer is fetched and converted only after decoding
        // succeeds and the serial matches.
        if (cert->ops->Decode(cert, &blob) == FNX_OK && cert->ops->GetSerial(cert, certSerial) == FNX_OK
            && serialText(certSerial) == serial && cert->ops->GetIssuer(cert, wide.data(), &units) == FNX_OK) {
            // GetIssuer returns the real length in units. The buffer is trimmed to that length and
            // zero-terminated before WideToText reads it.
            wide.resize(static_cast<std::size_t>(units));
            wide.push_back(0);
            std::vector<char> text(static_cast<std::size_t>(kNameUnits) * 2 + 1);
            // size goes in as the buffer capacity and comes back as the length of the converted
            // text.
            int32_t size = static_cast<int32_t>(text.size());
            same = fennix->ops->WideToText(fennix, wide.data(), text.data(), &size) == FNX_OK
                   && std::string(text.data(), static_cast<std::size_t>(size)) == issuer;
        }
    }
    // Runs on every path after the certificate object was created.
    cert->ops->Release(cert);
    return same;
}

std::vector<std::string> namingContexts(LDAP* ld, int& rc)
{
    char attribute[] = "namingContexts";
    char* attributes[] = {attribute, nullptr};
    timeval limit{kSearchSeconds, 0};
    LDAPMessage* result = nullptr;
    // A base-scope search of the empty DN reads the server's root entry, which lists its naming
    // contexts.
    rc = ldap_search_ext_s(
        ld, "", LDAP_SCOPE_BASE, "(objectClass=*)", attributes, 0, nullptr, nullptr, &limit, 0, &result);
    std::vector<std::string> contexts;
    if (rc == LDAP_SUCCESS) {
        for (LDAPMessage* e = ldap_first_entry(ld, result); e != nullptr; e = ldap_next_entry(ld, e)) {
            berval** values = ldap_get_values_len(ld, e, attribute);
            for (int i = 0; values != nullptr && values[i] != nullptr; ++i) {
                contexts.emplace_back(values[i]->bv_val, values[i]->bv_len);
            }
            ldap_value_free_len(values);
        }
    }
    // The result is freed even when the search failed.
    ldap_msgfree(result);
    return contexts;
}

uint16_t find(Client& c, const char* serialHex, const char* issuer, DataBlob* out)
{
    if (out == nullptr) {
        return DORNICK_FAILURE;
    }
    *out = DataBlob{0, nullptr};
    if (c.ld == nullptr || c.fennix == nullptr || serialHex == nullptr || issuer == nullptr) {
        return DORNICK_FAILURE;
    }
    const std::string serial = normalSerial(serialHex);
    if (serial.empty()) {
        // An unparseable serial gives DORNICK_NOT_FOUND, not DORNICK_FAILURE.
        return DORNICK_NOT_FOUND;
    }
    int rc = LDAP_SUCCESS;
    const std::vector<std::string> contexts = namingContexts(c.ld, rc);
    if (rc != LDAP_SUCCESS) {
        return DORNICK_FAILURE;
    }
    char userAttribute[] = "userCertificate;binary";
    char caAttribute[] = "cACertificate;binary";
    char* attributes[] = {userAttribute, caAttribute, nullptr};
    for (const std::string& base : contexts) {
        timeval limit{kSearchSeconds, 0};
        LDAPMessage* result = nullptr;
        rc = ldap_search_ext_s(c.ld,
                               base.c_str(),
                               LDAP_SCOPE_SUBTREE,
                               "(|(userCertificate=*)(cACertificate=*))",
                               attributes,
                               0,
                               nullptr,
                               nullptr,
                               &limit,
                               0,
                               &result);
        // A size-limit result still carries the entries returned so far, and these are checked.
        if (rc != LDAP_SUCCESS && rc != LDAP_SIZELIMIT_EXCEEDED) {
            ldap_msgfree(result);
            return DORNICK_FAILURE;
        }
        for (LDAPMessage* e = ldap_first_entry(c.ld, result); e != nullptr; e = ldap_next_entry(c.ld, e)) {
            BerElement* ber = nullptr;
            for (char* a = ldap_first_attribute(c.ld, e, &ber); a != nullptr; a = ldap_next_attribute(c.ld, e, ber)) {
                berval** values = ldap_get_values_len(c.ld, e, a);
                for (int i = 0; values != nullptr && values[i] != nullptr; ++i) {
                    // The first matching value wins. Contexts, entries and attributes are walked
                    // in the order the server returns them.
                    if (!matches(c.fennix, *values[i], serial, issuer)) {
                        continue;
                    }
                    // The copy is made with malloc because the release operation disposes of it
                    // with free. Its length fits int32, since matches already checked that.
                    auto* data = static_cast<uint8_t*>(std::malloc(values[i]->bv_len));
                    const bool copied = data != nullptr;
                    if (copied) {
                        std::memcpy(data, values[i]->bv_val, values[i]->bv_len);
                        *out = DataBlob{static_cast<int32_t>(values[i]->bv_len), data};
                    }
                    // Every LDAP resource held at this point is freed before returning.
                    ldap_value_free_len(values);
                    ldap_memfree(a);
                    ber_free(ber, 0);
                    ldap_msgfree(result);
                    return copied ? DORNICK_OK : DORNICK_FAILURE;
                }
                ldap_value_free_len(values);
                ldap_memfree(a);
            }
            ber_free(ber, 0);
        }
        ldap_msgfree(result);
    }
    // Reached only when no value in any naming context matched.
    return DORNICK_NOT_FOUND;
}

// Entries are positional and must follow the field order of DornickOperations.
const DornickOperations kOperations = {
    [](DornickObject* o, FnxInterface* fennix) {
        if (Client* c = self(o)) {
            c->fennix = fennix;
        }
    },
    [](DornickObject* o, const char* address, int32_t port, const char* user, const char* password) -> uint16_t {
        Client* c = self(o);
        return c == nullptr ? DORNICK_FAILURE : qax::slotGuard<uint16_t>(DORNICK_FAILURE, [&] {
            return connect(*c, address, port, user, password);
        });
    },
    [](DornickObject* o) {
        if (Client* c = self(o)) {
            disconnect(*c);
        }
    },
    [](DornickObject* o, const char* serialHex, const char* issuer, DataBlob* out) -> uint16_t {
        Client* c = self(o);
        return c == nullptr
                   ? DORNICK_FAILURE
                   : qax::slotGuard<uint16_t>(DORNICK_FAILURE, [&] { return find(*c, serialHex, issuer, out); });
    },
    [](DornickObject*) -> uint16_t { return DORNICK_FAILURE; },
    [](DornickObject*) -> uint16_t { return DORNICK_FAILURE; },
    [](DornickObject*, DataBlob* block) {
        // Frees data handed out by find and resets the blob, so a second release on the same blob
        // frees null.
        if (block != nullptr) {
            std::free(block->data);
            *block = DataBlob{0, nullptr};
        }
    },
    [](DornickObject* o) {
        // Unbinds, clears the tag, then deletes the Client that createClient allocated.
        if (Client* c = self(o)) {
            disconnect(*c);
            c->magic = 0;
            delete c;
        }
    },
};

} // namespace

DornickObject* createClient()
{
    // Only base's operations pointer is given; the other members keep their defaults, so there is
    // no connection and no certificate interface yet.
    auto* c = new Client{{&kOperations}};
    return &c->base;
}

} // namespace dornick
