// The certificate store's searches: the selection rule, the key filter, and the tests of each search.
#include "FSCertificates.h"

#include <cstring>

namespace nostrel {

using namespace stores;

namespace {

// The extended-key-usage identifier that findByCode's gateway test looks for among a certificate's
// extended key usages.
constexpr const char* kGatewayUsage = "1.2.804.2.1.1.1.3.9";
// The subject type passed to IsCertificateOfSubjectType when a search is limited to subscriber
// certificates.
constexpr int32_t kSubscriber = 4;

// Owner codes as GetCertificateSubjectInfo gives them.
enum Code
{
    // Each enumerator is also an index into findByCode's five-slot fields array, from kEmail at 0
    // to kSpfm at 4. The order must follow the order of the five code outputs of
    // GetCertificateSubjectInfo, or a search would read the wrong field.
    kEmail,
    kEdrpou,
    kDrfo,
    kNbu,
    kSpfm,
};

} // namespace

// A zero keyType or zero usageMask turns that test off. Otherwise the type must be equal and the
// usage bits must share at least one bit. For example, mask 0x6 passes a node with usage 0x2 but
// rejects one with usage 0x8.
bool FSCertificates::passesKeyFilter(const Node& node, int32_t keyType, int32_t usageMask)
{
    if (keyType != 0 && node.keyType != keyType) {
        return false;
    }
    return usageMask == 0 || (node.keyUsage & usageMask) != 0;
}

// The newest matching certificate valid at `at`; without a time the first match, replaced only by a later one
// that has started by now.
template <typename Test> int32_t FSCertificates::select(Test&& test, StoreHandle* out, const SYSTEMTIME* at)
{
    // The lock is held for the whole scan, so nodes_ cannot change under the loop, and every test
    // callback, including its facade calls, runs under it.
    Lock lock(mutex_);
    if (!open_) {
        return 2;
    }
    // `when` is only read when a time was given.
    const Ticks when = at ? ticksOf(*at) : Ticks{};
    // The current time, used only without `at`, to pass over certificates whose validity has not
    // started yet.
    const Ticks now{true, utcNow()};
    const Node* chosen = nullptr;
    for (const Node& node : nodes_) {
        const Match m = test(node);
        // Stop ends the whole search with 4, even if a match was already chosen.
        if (m == Match::Stop) {
            return 4;
        }
        if (m == Match::No) {
            continue;
        }
        if (at) {
            // The validity window is inclusive at both ends: a match needs notBefore <= when <=
            // notAfter.
            if (compareTicks(node.notBeforeTicks, when) > 0 || compareTicks(node.notAfterTicks, when) < 0) {
                continue;
            }
            // With >=, a tie on notBefore goes to the node that comes later in nodes_.
            if (chosen == nullptr || compareTicks(node.notBeforeTicks, chosen->notBeforeTicks) >= 0) {
                chosen = &node;
            }
        } else if (chosen == nullptr) {
            // Without a time, the first match is taken even if it has not started yet.
            chosen = &node;
        } else if (compareTicks(node.notBeforeTicks, chosen->notBeforeTicks) > 0
                   && compareTicks(node.notBeforeTicks, now) < 0) {
            // A later match replaces the choice only if it starts strictly later and strictly
            // before now. With starts 10, then 30, then 70, and now at 50: 10 is taken, 30
            // replaces it, and 70 is ignored.
            chosen = &node;
        }
    }
    // 5 when no node matched, including the case where every match fell outside `at`.
    if (chosen == nullptr) {
        return 5;
    }
    // out may be null, so the call only reports whether a match exists.
    if (out) {
        *out = handleOf(*chosen);
    }
    return 0;
}

// Returns the first node in store order that passes a plain bool test, with no validity or time
// check. It returns 2 when the store is closed and 5 when nothing matches.
template <typename Test> int32_t FSCertificates::firstMatch(Test&& test, StoreHandle* out)
{
    Lock lock(mutex_);
    if (!open_) {
        return 2;
    }
    for (const Node& node : nodes_) {
        if (test(node)) {
            if (out) {
                *out = handleOf(node);
            }
            return 0;
        }
    }
    return 5;
}

// Takes the lock itself instead of going through select or firstMatch, and uses the
// issuer-and-serial lookup helper.
int32_t FSCertificates::FindByIssuerAndSerial(const char* issuer, const uint8_t* serial, StoreHandle* out)
{
    Lock lock(mutex_);
    if (!open_) {
        return 2;
    }
    // The open check comes first, so a closed store answers 2 even for null arguments. Null
    // arguments are reported as not found (5).
    if (issuer == nullptr || serial == nullptr) {
        return 5;
    }
    const NodeIt it = findByIssuerSerial(issuer, serial);
    if (it == nodes_.end()) {
        return 5;
    }
    if (out) {
        *out = handleOf(*it);
    }
    return 0;
}

// Compares the value GetSerialPart3 gives for each node's serial with value, and takes the first
// node in store order. The facade calls run under the store lock.
int32_t FSCertificates::FindBySerialValue(int32_t value, StoreHandle* out)
{
    return firstMatch([&](const Node& node) { return facade_->ops->GetSerialPart3(facade_, node.serial) == value; },
                      out);
}

int32_t FSCertificates::FindBySubjectOrKeyIdEx(const char* subject,
                                               const uint8_t* keyId,
                                               int32_t keyType,
                                               int32_t usageMask,
                                               StoreHandle* out,
                                               const SYSTEMTIME* at)
{
    return select(
        [&](const Node& node) {
            // A null subject or keyId matches anything, so with both null every node that passes
            // the key filter matches. keyId is compared over 32 bytes, so the caller's buffer must
            // hold 32 bytes.
            const bool match = passesKeyFilter(node, keyType, usageMask)
                               && (subject == nullptr || node.subject == subject)
                               && (keyId == nullptr || std::memcmp(node.keyId, keyId, 32) == 0);
            return match ? Match::Yes : Match::No;
        },
        out,
        at);
}

// The same search with the key filter off.
int32_t
FSCertificates::FindBySubjectOrKeyId(const char* subject, const uint8_t* keyId, StoreHandle* out, const SYSTEMTIME* at)
{
    return FindBySubjectOrKeyIdEx(subject, keyId, 0, 0, out, at);
}

// Searches by an owner code: the facade reads the code of every node that passes the key filter.
int32_t FSCertificates::findByCode(int which,
                                   const char* code,
                                   bool subscriberOnly,
                                   bool gatewayOnly,
                                   int32_t keyType,
                                   int32_t usageMask,
                                   StoreHandle* out,
                                   const SYSTEMTIME* at)
{
    SFennixObject* f = facade_;
    return select(
        [&](const Node& node) {
            // A null code never matches, so the search ends with 5.
            if (code == nullptr || !passesKeyFilter(node, keyType, usageMask)) {
                return Match::No;
            }
            // The email field gets its own buffer size. The four other codes share a buffer of
            // SFNX_CODE_SIZE.
            char email[SFNX_EMAIL_SIZE] = {};
            char value[SFNX_CODE_SIZE] = {};
            // Only the slot for `which` gets a buffer; the other four outputs are passed as null.
            char* fields[5] = {};
            fields[which] = which == kEmail ? email : value;
            // If the subject info cannot be read, only this node is skipped; the search goes on.
            if (!f->ops->GetCertificateSubjectInfo(f,
                                                   node.cert,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   fields[kEmail],
                                                   fields[kEdrpou],
                                                   fields[kDrfo],
                                                   fields[kNbu],
                                                   fields[kSpfm],
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr)) {
                return Match::No;
            }
            // An exact, case-sensitive comparison of the whole string.
            if (std::strcmp(fields[which], code) != 0) {
                return Match::No;
            }
            // Only the EDRPOU and DRFO searches set subscriberOnly.
            if (subscriberOnly && !f->ops->IsCertificateOfSubjectType(f, kSubscriber, 0, node.cert)) {
                return Match::No;
            }
            if (gatewayOnly) {
                char oid[SFNX_OID_SIZE] = {};
                // Walks the extended key usages from index 0. Finding the gateway identifier
                // accepts the node. The first index the facade cannot read rejects it, so a
                // certificate with no extended key usages never passes.
                for (int32_t i = 0;; ++i) {
                    if (!f->ops->GetCertificateExtKeyUsage(f, node.cert, i, oid)) {
                        return Match::No;
                    }
                    if (std::strcmp(oid, kGatewayUsage) == 0) {
                        break;
                    }
                }
            }
            return Match::Yes;
        },
        out,
        at);
}

int32_t FSCertificates::findByIssuerAndCommonName(const char* issuer,
                                                  const char* commonName,
                                                  int32_t keyType,
                                                  int32_t usageMask,
                                                  StoreHandle* out,
                                                  const SYSTEMTIME* at)
{
    SFennixObject* f = facade_;
    return select(
        [&](const Node& node) {
            // A null issuer or commonName never matches, so the search ends with 5.
            if (issuer == nullptr || commonName == nullptr || !passesKeyFilter(node, keyType, usageMask)) {
                return Match::No;
            }
            char subject[SFNX_NAME_TEXT_SIZE] = {};
            if (!f->ops->GetCertificateSubjectInfo(f,
                                                   node.cert,
                                                   subject,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr)) {
                return Match::No;
            }
            // Room for every field of the name record; only the common name is looked at.
            char parts[10][SFNX_NAME_TEXT_SIZE] = {};
            // The result of SplitName is not checked. Because parts starts zeroed, a field it does
            // not fill compares as an empty string.
            f->ops->SplitName(f,
                              subject,
                              parts[0],
                              parts[1],
                              parts[2],
                              parts[3],
                              parts[4],
                              parts[5],
                              parts[6],
                              parts[7],
                              parts[8],
                              parts[9]);
            char issuerText[SFNX_NAME_TEXT_SIZE] = {};
            if (!f->ops->GetCertificateIssuerAndSerial(f, node.cert, issuerText, nullptr, nullptr)) {
                // Unlike a failed subject read, which only skips the node, a failed issuer read
                // returns Stop and ends the whole search with 4.
                return Match::Stop;
            }
            // The common name is the seventh output of SplitName, parts[6]. Both the issuer and
            // the common name must match exactly.
            return std::strcmp(issuerText, issuer) == 0 && std::strcmp(parts[6], commonName) == 0 ? Match::Yes
                                                                                                  : Match::No;
        },
        out,
        at);
}

// The same search with the key filter off.
int32_t FSCertificates::FindBySubjectAndIssuer(const char* issuer,
                                               const char* commonName,
                                               StoreHandle* out,
                                               const SYSTEMTIME* at)
{
    return findByIssuerAndCommonName(issuer, commonName, 0, 0, out, at);
}

// Forwards keyType and usageMask to the key filter, where 0 turns each test off.
int32_t FSCertificates::FindBySubjectAndIssuerEx(const char* issuer,
                                                 const char* commonName,
                                                 int32_t keyType,
                                                 int32_t usageMask,
                                                 StoreHandle* out,
                                                 const SYSTEMTIME* at)
{
    return findByIssuerAndCommonName(issuer, commonName, keyType, usageMask, out, at);
}

// NBU, SPFM and email searches are never limited to subscriber or gateway certificates.
int32_t FSCertificates::FindByNBUId(const char* code, StoreHandle* out, const SYSTEMTIME* at)
{
    return findByCode(kNbu, code, false, false, 0, 0, out, at);
}

int32_t FSCertificates::FindBySPFMCode(const char* code, StoreHandle* out, const SYSTEMTIME* at)
{
    return findByCode(kSpfm, code, false, false, 0, 0, out, at);
}

int32_t FSCertificates::FindByEMail(const char* email, StoreHandle* out, const SYSTEMTIME* at)
{
    return findByCode(kEmail, email, false, false, 0, 0, out, at);
}

// EDRPOU searches always require the subscriber type. Any nonzero gatewayOnly adds the
// extended-key-usage test.
int32_t FSCertificates::FindByEDRPOU(const char* code, int32_t gatewayOnly, StoreHandle* out, const SYSTEMTIME* at)
{
    return findByCode(kEdrpou, code, true, gatewayOnly != 0, 0, 0, out, at);
}

int32_t FSCertificates::FindByDRFO(const char* code, int32_t gatewayOnly, StoreHandle* out, const SYSTEMTIME* at)
{
    // DRFO follows the same rules as EDRPOU: always the subscriber type, and gatewayOnly adds the
    // usage test.
    return findByCode(kDrfo, code, true, gatewayOnly != 0, 0, 0, out, at);
}

int32_t FSCertificates::FindByEMailEx(
    const char* email, int32_t keyType, int32_t usageMask, StoreHandle* out, const SYSTEMTIME* at)
{
    // The Ex variants differ from the plain ones only by passing keyType and usageMask on to the
    // key filter.
    return findByCode(kEmail, email, false, false, keyType, usageMask, out, at);
}

int32_t FSCertificates::FindByNBUIdEx(
    const char* code, int32_t keyType, int32_t usageMask, StoreHandle* out, const SYSTEMTIME* at)
{
    return findByCode(kNbu, code, false, false, keyType, usageMask, out, at);
}

int32_t FSCertificates::FindBySPFMCodeEx(
    const char* code, int32_t keyType, int32_t usageMask, StoreHandle* out, const SYSTEMTIME* at)
{
    return findByCode(kSpfm, code, false, false, keyType, usageMask, out, at);
}

int32_t FSCertificates::FindByEDRPOUEx(
    const char* code, int32_t gatewayOnly, int32_t keyType, int32_t usageMask, StoreHandle* out, const SYSTEMTIME* at)
{
    return findByCode(kEdrpou, code, true, gatewayOnly != 0, keyType, usageMask, out, at);
}

int32_t FSCertificates::FindByDRFOEx(
    const char* code, int32_t gatewayOnly, int32_t keyType, int32_t usageMask, StoreHandle* out, const SYSTEMTIME* at)
{
    return findByCode(kDrfo, code, true, gatewayOnly != 0, keyType, usageMask, out, at);
}

} // namespace nostrel
