// The CRL store's answers: whether valid CRLs of an issuer are at hand, and whether a serial is revoked.
#include "FSCRLs.h"

#include <algorithm>
#include <cstring>

namespace nostrel {

using namespace stores;

// --- valid CRLs and revocation ----------------------------------------------------------------------------

bool FSCRLs::matches(
    const Node& node, uint32_t issuerKey, const char* issuer, const uint8_t* keyId, int32_t keyType) const
{
    // Answers two questions about an issuer's CRLs: whether current ones are present, and whether
    // a serial is revoked at a given time. Both select nodes with matches, which compares the
    // issuer CRC first, then the key id and key type, then the full issuer text; a null keyId or a
    // keyType of 0 matches any. When a key id gives no answer, both retry once with a null key id,
    // after leaving the lock's scope.
    return node.issuerKey == issuerKey && (keyId == nullptr || std::memcmp(node.keyId, keyId, 32) == 0)
           && (keyType == 0 || node.keyType == keyType) && node.issuer == issuer;
}

int32_t FSCRLs::HasValidCRL(const char* issuer, const uint8_t* keyId, int32_t keyType, int32_t any)
{
    // With any set, one current matching CRL is enough.
    return HasValidCRLAt(issuer, keyId, keyType, nullptr, any);
}

int32_t
FSCRLs::HasValidCRLAt(const char* issuer, const uint8_t* keyId, int32_t keyType, const SYSTEMTIME* at, int32_t any)
{
    {
        Lock lock(mutex_);
        if (!open_ || issuer == nullptr) {
            return 0;
        }
        // The time defaults to now; a CRL counts only when its nextUpdate is not before that time.
        const Ticks when = at ? ticksOf(*at) : Ticks{true, utcNow()};
        const uint32_t issuerKey = crc32Of(issuer, std::strlen(issuer));
        const Node* first = nullptr;
        for (const Node& n : nodes_) {
            if (!matches(n, issuerKey, issuer, keyId, keyType) || compareTicks(n.nextUpdateTicks, when) < 0) {
                continue;
            }
            if (any) {
                return 1;
            }
            // Without any, a second CRL is needed with a different number, and either the first is
            // a plain CRL or the two differ in delta kind. For example, plain CRLs 5 and 6 give 1,
            // while two deltas 7 and 8 keep looking.
            if (first == nullptr) {
                first = &n;
            } else if (std::memcmp(first->number, n.number, 20) != 0
                       && (first->delta == 0 || first->delta != n.delta)) {
                return 1;
            }
        }
        // With a key id, a scan that gives no answer falls through to a retry without the key id.
        if (keyId == nullptr) {
            return 0;
        }
    }
    return HasValidCRLAt(issuer, nullptr, keyType, at, any);
}

int32_t FSCRLs::CheckRevocation(
    const char* issuer, const uint8_t* keyId, int32_t keyType, const uint8_t* serial, int32_t* revoked)
{
    const SYSTEMTIME now = systemTimeOf(utcNow());
    int32_t reason = 0;
    return CheckRevocationAt(issuer, keyId, keyType, serial, revoked, &now, &reason);
}

int32_t FSCRLs::CheckRevocationAt(const char* issuer,
                                  const uint8_t* keyId,
                                  int32_t keyType,
                                  const uint8_t* serial,
                                  int32_t* revoked,
                                  const SYSTEMTIME* at,
                                  int32_t* reason)
{
    if (reason) {
        *reason = 0;
    }
    bool taken = false;
    Ticks takenDate;
    int32_t takenReason = 0;
    {
        Lock lock(mutex_);
        if (!open_) {
            return 2;
        }
        // A null issuer or serial means not revoked, with result 0.
        if (issuer == nullptr || serial == nullptr) {
            if (revoked) {
                *revoked = 0;
            }
            return 0;
        }
        const Ticks when = at ? ticksOf(*at) : Ticks{true, utcNow()};
        const uint32_t issuerKey = crc32Of(issuer, std::strlen(issuer));
        bool matched = false;
        for (const Node& n : nodes_) {
            if (!matches(n, issuerKey, issuer, keyId, keyType)) {
                continue;
            }
            matched = true;
            // The serial's entries, in the CRL's order.
            const auto before = [&](uint32_t position, const uint8_t* key) {
                return std::memcmp(n.entries[position].serial, key, 20) < 0;
            };
            // lower_bound over the sorted positions finds the first entry with this serial.
            auto p = std::lower_bound(n.bySerial.begin(), n.bySerial.end(), serial, before);
            for (; p != n.bySerial.end() && std::memcmp(n.entries[*p].serial, serial, 20) == 0; ++p) {
                const Revoked& e = n.entries[*p];
                // Entries dated after the queried time are ignored.
                if (compareTicks(e.date, when) > 0) {
                    continue;
                }
                // Across all matching CRLs, the latest entry not after the time wins; on equal
                // dates, the one seen later replaces it.
                if (!taken || compareTicks(e.date, takenDate) >= 0) {
                    taken = true;
                    takenDate = e.date;
                    takenReason = e.reason;
                }
            }
        }
        // The retry without a key id happens only when no CRL matched at all, not when matching
        // CRLs lacked the serial.
        if (!matched && keyId != nullptr) {
            lock.unlock();
            return CheckRevocationAt(issuer, nullptr, keyType, serial, revoked, at, reason);
        }
    }
    int32_t result = taken ? 1 : 0;
    // A reason code decides when present: FSTORE_REASON_REMOVE_FROM_CRL means not revoked, and any
    // other reason means revoked.
    if (takenReason != 0) {
        result = takenReason == FSTORE_REASON_REMOVE_FROM_CRL ? 0 : 1;
    }
    if (revoked) {
        *revoked = result;
    }
    if (reason) {
        *reason = takenReason;
    }
    // 0 even when no CRL matched: the answer is then simply not revoked.
    return 0;
}

} // namespace nostrel
