/*
 * Stands in for a key module inside the national adapter. The constructor installs base into the
 * adapter, and the adapter calls back through the kOperations table with a pointer to base, which
 * of() turns back into this object. Every callback bumps its slot in calls, indexed by the slot's
 * position in kOperations (0 for generateKey through 10 for unwrap). wrap and unwrap pass the
 * content key back to the adapter's WrapSharedKey and UnwrapSharedKey with the held private key,
 * while sharedEx and unwrap return readiness when the peer is the module's own public key. sign,
 * shared, check, checkAlt, query and hashKey only count and return 0.
 */
#pragma once

// A key module that holds one DSTU 4145 private key: it wraps and unwraps content keys through the
// adapter with that key, answers the operation probes from a list, treats a run with its own public key
// as the peer as a readiness check, and counts what it was asked.

#include "ext/Csp.h"

#include <array>
#include <cstring>
#include <set>
#include <utility>

namespace pki_test {

struct TestKeyModule
{
    // Must stay the first member: of() casts the CSPKeyModule pointer the adapter passes back
    // straight to TestKeyModule, so the two addresses have to coincide.
    CSPKeyModule base{&kOperations};
    CSPObject* csp = nullptr;
    std::array<uint8_t, 76> privateKey{};
    std::array<uint8_t, 76> publicKey{};
    std::set<std::pair<int, uint32_t>> offered; // (variant, operation) the probe answers yes to
    // Returned by sharedEx and unwrap when the peer is the module's own public key; tests set it
    // to choose that answer, 1 by default.
    int32_t readiness = 1;
    // Counts indexed by the position of the callback in kOperations; readinessRuns uses the same
    // indexes, but only slots 4 and 10 are ever counted there.
    int calls[11] = {};
    int readinessRuns[11] = {};

    // Installs the module into the adapter for its lifetime.
    TestKeyModule(CSPObject* adapter, const std::array<uint8_t, 76>& d, const std::array<uint8_t, 76>& q)
        : csp(adapter)
        , privateKey(d)
        , publicKey(q)
    {
        csp->ops->SetKeyModule(csp, &base);
    }

    ~TestKeyModule()
    {
        // Detaches first, so the adapter holds no pointer to base once the object is gone, then
        // zeroes the private-key copy.
        csp->ops->SetKeyModule(csp, nullptr);
        std::memset(privateKey.data(), 0, privateKey.size());
    }

    // Copies are refused because the adapter keeps the address of this object's base, which a copy
    // would not share.
    TestKeyModule(const TestKeyModule&) = delete;
    TestKeyModule& operator=(const TestKeyModule&) = delete;

    static TestKeyModule* of(CSPKeyModule* m) { return reinterpret_cast<TestKeyModule*>(m); }

    // A null peer never matches; otherwise all 76 bytes must equal publicKey.
    bool isOwn(const uint8_t* peer) const { return peer && std::memcmp(peer, publicKey.data(), 76) == 0; }

    // Counts the call under variant and answers 0 whenever the 32-bit word at byte 80 of curve is
    // nonzero. Only when that word is zero does the 32-bit word at byte 152 of params, paired with
    // variant, decide the answer by membership in offered. Example: with offered holding {1, 7},
    // generateKeyAlt seeing 7 returns 1 and generateKey seeing 7 returns 0.
    static int32_t probe(CSPKeyModule* m, const uint8_t* curve, uint8_t* params, int variant)
    {
        auto* s = of(m);
        ++s->calls[variant];
        uint32_t degree = 0;
        std::memcpy(&degree, curve + 80, 4);
        if (degree != 0) {
            return 0; // this module makes no keys
        }
        uint32_t operation = 0;
        std::memcpy(&operation, params + 152, 4);
        return s->offered.count({variant, operation}) ? 1 : 0;
    }

    static int32_t generateKey(CSPKeyModule* m, const uint8_t* c, uint8_t* p, uint8_t*) { return probe(m, c, p, 0); }

    static int32_t generateKeyAlt(CSPKeyModule* m, const uint8_t* c, uint8_t* p, uint8_t*) { return probe(m, c, p, 1); }

    static int32_t sign(CSPKeyModule* m, const uint8_t*, uint8_t*, const uint8_t*, uint8_t*)
    {
        ++of(m)->calls[2];
        return 0;
    }

    static int32_t
    shared(CSPKeyModule* m, const uint8_t*, uint8_t*, const uint8_t*, uint8_t*, uint8_t*, uint32_t, uint8_t*)
    {
        ++of(m)->calls[3];
        return 0;
    }

    static int32_t sharedEx(CSPKeyModule* m,
                            const uint8_t*,
                            uint8_t*,
                            const uint8_t* peer,
                            const uint8_t*,
                            uint8_t*,
                            uint32_t,
                            const uint8_t*)
    {
        auto* s = of(m);
        ++s->calls[4];
        if (s->isOwn(peer)) {
            ++s->readinessRuns[4];
            return s->readiness;
        }
        return 0;
    }

    static int32_t check(CSPKeyModule* m, const uint8_t*, uint8_t*, const uint8_t*)
    {
        ++of(m)->calls[5];
        return 0;
    }

    static int32_t checkAlt(CSPKeyModule* m, const uint8_t*, uint8_t*, const uint8_t*)
    {
        ++of(m)->calls[6];
        return 0;
    }

    static int32_t query(CSPKeyModule* m, void*, void*, void*, void*)
    {
        ++of(m)->calls[7];
        return 0;
    }

    static int32_t hashKey(CSPKeyModule* m, uint8_t*)
    {
        ++of(m)->calls[8];
        return 0;
    }

    static int32_t wrap(CSPKeyModule* m,
                        const uint8_t* curve,
                        uint8_t* params,
                        const uint8_t* peer,
                        const uint8_t* kdfSBox,
                        const uint8_t* ukm,
                        uint32_t ukmLength,
                        const uint8_t* sharedInfo,
                        const uint8_t* contentKey,
                        const uint8_t* wrapSBox,
                        uint8_t* out)
    {
        auto* s = of(m);
        ++s->calls[9];
        // Always goes to the adapter, even for the module's own public key, and maps CSP_OK to 1
        // and every other status to 0.
        return s->csp->ops->WrapSharedKey(s->csp,
                                          curve,
                                          params,
                                          s->privateKey.data(),
                                          peer,
                                          kdfSBox,
                                          ukm,
                                          ukmLength,
                                          sharedInfo,
                                          0,
                                          contentKey,
                                          wrapSBox,
                                          out)
                       == CSP_OK
                   ? 1
                   : 0;
    }

    static int32_t unwrap(CSPKeyModule* m,
                          const uint8_t* curve,
                          uint8_t* params,
                          const uint8_t* peer,
                          const uint8_t* kdfSBox,
                          const uint8_t* ukm,
                          uint32_t ukmLength,
                          const uint8_t* sharedInfo,
                          const uint8_t* wrapped,
                          const uint8_t* wrapSBox,
                          uint8_t* out)
    {
        auto* s = of(m);
        ++s->calls[10];
        // The own-key case returns before the adapter is reached, so a readiness run never unwraps
        // anything.
        if (s->isOwn(peer)) {
            ++s->readinessRuns[10];
            return s->readiness;
        }
        return s->csp->ops->UnwrapSharedKey(s->csp,
                                            curve,
                                            params,
                                            s->privateKey.data(),
                                            peer,
                                            kdfSBox,
                                            ukm,
                                            ukmLength,
                                            sharedInfo,
                                            0,
                                            wrapped,
                                            wrapSBox,
                                            out)
                       == CSP_OK
                   ? 1
                   : 0;
    }

    // The slot order here fixes the calls indexes used above.
    static constexpr CSPKeyModuleOperations kOperations{
        &generateKey, &generateKeyAlt, &sign, &shared, &sharedEx, &check, &checkAlt, &query, &hashKey, &wrap, &unwrap};
};

} // namespace pki_test
