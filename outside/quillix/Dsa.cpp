// DSA (FIPS 186) and Diffie-Hellman over the same groups, on OpenSSL's EVP interface.

#include "outside/quillix/Api.h"
#include "outside/quillix/Numbers.h"
#include "outside/quillix/Pkey.h"

#include <openssl/crypto.h>
#include <openssl/dh.h>
#include <openssl/dsa.h>

#include <cstring>
#include <memory>
#include <vector>

namespace quillix {
namespace {

// The accepted range of L, the bit length of p. The upper end is every bit of the 32-bit word
// arrays a record has for p and g, so a record can never claim more bits than it can store.
constexpr unsigned kMinL = 512;
constexpr unsigned kMaxL = CSPI_DSA_WORDS * 32;

// Lets a unique_ptr own a DSA_SIG, whether it came from d2i_DSA_SIG or DSA_SIG_new, so it is freed
// on every early return.
struct DsaSigDeleter
{
    void operator()(DSA_SIG* sig) const noexcept { DSA_SIG_free(sig); }
};

// Domain parameters as numbers, checked to be a prime-order subgroup when asked.
struct Group
{
    // Each Bn owns its number, so a Group is moved into a state rather than copied. This happens
    // only after groupFromRecord, and groupIsSound when checking, have accepted it.
    Bn p, q, g;
};

// Checks the record's stated sizes, turns p, q and g into numbers, and requires p to have exactly
// L bits and q exactly N bits. A record with L = 1024 whose p has only 1000 bits is refused.
// Primality is left to groupIsSound.
bool groupFromRecord(const CSPIDSAParameters& params, Group& group)
{
    // N has to be between 160 and 512 and smaller than L. A record with L = 512 and N = 512 is
    // refused, as is any L outside [kMinL, kMaxL].
    if (params.L < kMinL || params.L > kMaxL || params.N < 160 || params.N > 512 || params.N >= params.L) {
        return false;
    }
    // For L = 1024 and N = 160 this gives 32 and 5 words. Every word after those in the
    // CSPI_DSA_WORDS arrays must be zero, so no bits lie beyond the stated length.
    std::size_t lw = wordsFor(params.L), nw = wordsFor(params.N);
    if (!wordsClearAfter(params.p, lw, CSPI_DSA_WORDS) || !wordsClearAfter(params.q, nw, CSPI_DSA_WORDS)
        || !wordsClearAfter(params.g, lw, CSPI_DSA_WORDS)) {
        return false;
    }
    group.p = bnFromWords(params.p, lw);
    group.q = bnFromWords(params.q, nw);
    group.g = bnFromWords(params.g, lw);
    return group.p && group.q && group.g && static_cast<uint32_t>(BN_num_bits(group.p.get())) == params.L
           && static_cast<uint32_t>(BN_num_bits(group.q.get())) == params.N;
}

// p and q prime, q divides p - 1, 1 < g < p and g^q = 1 mod p.
bool groupIsSound(const Group& group)
{
    // The costly check: two primality tests and a modular exponentiation. setParameter runs it
    // only for a state acquired with checking.
    BnCtx ctx(BN_CTX_new());
    Bn pMinus1(BN_dup(group.p.get())), rem(BN_new()), check(BN_new());
    if (!ctx || !pMinus1 || !rem || !check || !BN_sub_word(pMinus1.get(), 1)) {
        return false;
    }
    // BN_check_prime returns 1 for probably prime, 0 for composite and -1 on error. Requiring
    // exactly 1 treats an error as a refusal.
    if (BN_check_prime(group.p.get(), ctx.get(), nullptr) != 1
        || BN_check_prime(group.q.get(), ctx.get(), nullptr) != 1) {
        return false;
    }
    if (!BN_mod(rem.get(), pMinus1.get(), group.q.get(), ctx.get()) || !BN_is_zero(rem.get())) {
        return false;
    }
    if (BN_cmp(group.g.get(), BN_value_one()) <= 0 || BN_cmp(group.g.get(), group.p.get()) >= 0) {
        return false;
    }
    // g is not 1, q is prime and g^q = 1, so g generates the whole subgroup of order q.
    return BN_mod_exp(check.get(), group.g.get(), group.q.get(), group.p.get(), ctx.get()) && BN_is_one(check.get());
}

// Builds an OpenSSL key of the given algorithm, which is "DSA" for signing or "DHX" for key
// agreement. The selection grows from parameters only, to a public key when y is given, to a key
// pair when x is also given.
Pkey makeKey(const char* algorithm, const Group& group, const BIGNUM* x, const BIGNUM* y)
{
    ParamBld bld(OSSL_PARAM_BLD_new());
    if (!bld || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_FFC_P, group.p.get()) != 1
        || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_FFC_Q, group.q.get()) != 1
        || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_FFC_G, group.g.get()) != 1) {
        return nullptr;
    }
    int selection = EVP_PKEY_KEY_PARAMETERS;
    if (y) {
        if (OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, y) != 1) {
            return nullptr;
        }
        selection = EVP_PKEY_PUBLIC_KEY;
    }
    if (x) {
        if (OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, x) != 1) {
            return nullptr;
        }
        selection = EVP_PKEY_KEYPAIR;
    }
    return pkeyFromBuilder(algorithm, bld.get(), selection);
}

// y = g^x mod p.
Bn publicOf(const Group& group, const BIGNUM* x)
{
    // The result is null on allocation or arithmetic failure, and every caller treats that as a
    // refusal.
    BnCtx ctx(BN_CTX_new());
    Bn y(BN_new());
    if (!ctx || !y || !BN_mod_exp(y.get(), group.g.get(), x, group.p.get(), ctx.get())) {
        return nullptr;
    }
    return y;
}

// 0 < x < q.
bool privateInRange(const Group& group, const BIGNUM* x)
{
    // Rejects 0, negatives and anything at or above q, so a key outside the subgroup's exponent
    // range is never taken.
    return !BN_is_zero(x) && !BN_is_negative(x) && BN_cmp(x, group.q.get()) < 0;
}

// 1 < y < p - 1 and y^q = 1 mod p.
bool publicIsSound(const Group& group, const BIGNUM* y)
{
    // Used for a state's own public key and for a Diffie-Hellman peer's key. Excluding 1 and p - 1
    // shuts out the values that sit in tiny subgroups.
    BnCtx ctx(BN_CTX_new());
    Bn pMinus1(BN_dup(group.p.get())), check(BN_new());
    if (!ctx || !pMinus1 || !check || !BN_sub_word(pMinus1.get(), 1)) {
        return false;
    }
    if (BN_cmp(y, BN_value_one()) <= 0 || BN_cmp(y, pMinus1.get()) >= 0) {
        return false;
    }
    return BN_mod_exp(check.get(), y, group.q.get(), group.p.get(), ctx.get()) && BN_is_one(check.get());
}

// One DSA session. Parameters must be set before either key, the keys are kept consistent with
// each other, and signing also needs a hash, the generator pointer and a prepare step.
struct DsaState : Tagged
{
    static constexpr Tag kTag = Tag::Dsa;

    explicit DsaState(bool check)
        : Tagged(kTag)
        , checking(check)
    {}

    // Fixed when the state is acquired. When true, every QX_DSA_PARAMETERS record also passes
    // groupIsSound.
    bool checking;
    // The last record passed in is copied here before it is checked, so it may be one that was
    // refused. paramsSet tells whether group matches it.
    CSPIDSAParameters params{};
    Group group;
    bool paramsSet = false;
    Bn x;
    Bn y;
    // Never dereferenced in this file. Only its being non-null matters: key generation and signing
    // refuse to run without it.
    void* generator = nullptr;
    // Filled by QX_DSA_SIGNATURE or by DSASignHash. Its words are checked only when
    // DSAVerifySignature turns them into numbers.
    CSPIDSASignature signature{};
    bool signatureSet = false;
    std::vector<uint8_t> hash;
    bool hashSet = false;
    // Stored for each QX_DSA_HASH_LENGTH call but not used beyond the comparison made there.
    uint32_t hashLength = 0;
    // Set by QX_DSA_PREPARE_SIGNING when a private key is present. Setting a new private key
    // clears it, so signing then needs a new prepare step.
    bool prepared = false;
};

// Reads the words that the given bit length needs and requires the rest of the CSPI_DSA_WORDS
// array to be zero. The result is false on stray high words or on allocation failure.
bool numberFromWords(const uint32_t* words, unsigned bits, Bn& out)
{
    std::size_t w = wordsFor(bits);
    if (!wordsClearAfter(words, w, CSPI_DSA_WORDS)) {
        return false;
    }
    out = bnFromWords(words, w);
    return out != nullptr;
}

int32_t setParameter(DsaState& state, const void* data, int32_t kind)
{
    switch (kind) {
    case QX_DSA_PARAMETERS: {
        if (!data) {
            return 0;
        }
        // Copies a full CSPIDSAParameters from data, so the caller must pass a whole record.
        std::memcpy(&state.params, data, sizeof state.params);
        Group group;
        if (!groupFromRecord(state.params, group) || (state.checking && !groupIsSound(group))) {
            state.paramsSet = false;
            return 0;
        }
        state.group = std::move(group);
        state.paramsSet = true;
        // Keys belong to the group they were checked against, so a new group drops both of them.
        state.x.reset();
        state.y.reset();
        return 1;
    }
    case QX_DSA_PRIVATE_KEY: {
        Bn x;
        if (!data || !state.paramsSet
            || !numberFromWords(static_cast<const CSPIDSAPrivateKey*>(data)->x, state.params.N, x)
            || !privateInRange(state.group, x.get())) {
            return 0;
        }
        // If a public key is already present, the new private key must reproduce it as g^x mod p.
        // Otherwise the pair would not match.
        if (state.y) {
            Bn y = publicOf(state.group, x.get());
            if (!y || BN_cmp(y.get(), state.y.get()) != 0) {
                return 0;
            }
        }
        state.x = std::move(x);
        state.prepared = false;
        return 1;
    }
    case QX_DSA_PUBLIC_KEY: {
        Bn y;
        if (!data || !state.paramsSet
            || !numberFromWords(static_cast<const CSPIDSAPublicKey*>(data)->y, state.params.L, y)
            || !publicIsSound(state.group, y.get())) {
            return 0;
        }
        if (state.x) {
            Bn expected = publicOf(state.group, state.x.get());
            if (!expected || BN_cmp(expected.get(), y.get()) != 0) {
                return 0;
            }
        }
        state.y = std::move(y);
        return 1;
    }
    // The pointer is stored even when it is null. In that case the call reports 0, and the state
    // has no generator until a non-null one is set.
    case QX_DSA_GENERATOR:
        state.generator = const_cast<void*>(data);
        return data ? 1 : 0;
    case QX_DSA_SIGNATURE:
        if (!data) {
            return 0;
        }
        std::memcpy(&state.signature, data, sizeof state.signature);
        state.signatureSet = true;
        return 1;
    case QX_DSA_HASH_LENGTH:
        // The length travels in the pointer value itself. It succeeds only when a hash is already
        // set with that many bytes: a 20-byte hash and a length of 20 give 1, while a length sent
        // before any hash gives 0.
        state.hashLength = valueOf(data);
        return state.hashSet && state.hashLength == state.hash.size() ? 1 : 0;
    case QX_DSA_HASH:
        // On failure hashFromRecord returns before touching state.hash, so any earlier hash and
        // hashSet stay as they were.
        if (!hashFromRecord(data, state.hash)) {
            return 0;
        }
        state.hashSet = true;
        return 1;
    default:
        return 0;
    }
}

} // namespace
} // namespace quillix

using namespace quillix;

// Returns null when the state cannot be allocated, and every other entry point refuses a null
// handle.
QX_API void* DSAAcquireState(int32_t checking)
{
    return newState<DsaState>(checking != 0);
}

QX_API void DSAReleaseState(void* state)
{
    // A handle of another family gives null from stateOf, and deleting null does nothing.
    delete stateOf<DsaState>(state);
}

QX_API int32_t DSASetStateParameters(void* handle, const void* data, int32_t kind)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<DsaState>(handle);
        return state ? setParameter(*state, data, kind) : 0;
    });
}

QX_API int32_t DSAGetStateParameters(void* handle, void* out, int32_t kind)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<DsaState>(handle);
        // Every kind, the signature included, needs accepted parameters first.
        if (!state || !out || !state->paramsSet) {
            return 0;
        }
        switch (kind) {
        case QX_DSA_PARAMETERS:
            std::memcpy(out, &state->params, sizeof state->params);
            return 1;
        case QX_DSA_PRIVATE_KEY:
            return state->x
                           && bnToWords(state->x.get(),
                                        static_cast<CSPIDSAPrivateKey*>(out)->x,
                                        wordsFor(state->params.N),
                                        CSPI_DSA_WORDS)
                       ? 1
                       : 0;
        case QX_DSA_PUBLIC_KEY:
            return state->y
                           && bnToWords(state->y.get(),
                                        static_cast<CSPIDSAPublicKey*>(out)->y,
                                        wordsFor(state->params.L),
                                        CSPI_DSA_WORDS)
                       ? 1
                       : 0;
        case QX_DSA_SIGNATURE:
            if (!state->signatureSet) {
                return 0;
            }
            std::memcpy(out, &state->signature, sizeof state->signature);
            return 1;
        default:
            return 0;
        }
    });
}

// Does one of two things depending on what: prepare the state for signing, or draw a fresh key
// pair in the state's group. Both need parameters and a generator.
QX_API int32_t DSAGenerateParameters(void* handle, int32_t what)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<DsaState>(handle);
        if (!state || !state->paramsSet || !state->generator) {
            return 0;
        }
        if (what == QX_DSA_PREPARE_SIGNING) {
            // The per-signature secret is drawn inside the signing itself; here the key must be ready for it.
            state->prepared = state->x != nullptr;
            return state->prepared ? 1 : 0;
        }
        if (what != QX_DSA_GENERATE_KEY_PAIR) {
            return 0;
        }
        Bn x(BN_new());
        if (!x) {
            return 0;
        }
        do {
            // BN_priv_rand_range draws from [0, q). Zero is drawn again, so x ends in [1, q - 1],
            // the same range privateInRange demands.
            if (!BN_priv_rand_range(x.get(), state->group.q.get())) {
                return 0;
            }
        } while (BN_is_zero(x.get()));
        Bn y = publicOf(state->group, x.get());
        if (!y) {
            return 0;
        }
        // x and y are replaced together, so the new pair always matches.
        state->x = std::move(x);
        state->y = std::move(y);
        return 1;
    });
}

QX_API int32_t DSASignHash(void* handle)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<DsaState>(handle);
        if (!state || !state->x || !state->hashSet || !state->generator || !state->prepared) {
            return 0;
        }
        // The public half is recomputed from x because makeKey needs it for a key pair and state.y
        // may not be set.
        Bn y = publicOf(state->group, state->x.get());
        Pkey key = y ? makeKey("DSA", state->group, state->x.get(), y.get()) : nullptr;
        PkeyCtx ctx(key ? EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr) : nullptr);
        if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1) {
            return 0;
        }
        // The EVP size bounds the DER signature, and the 16 spare bytes are slack. length comes
        // back holding the size actually written.
        std::vector<uint8_t> der(static_cast<std::size_t>(EVP_PKEY_get_size(key.get())) + 16);
        std::size_t length = der.size();
        if (EVP_PKEY_sign(ctx.get(), der.data(), &length, state->hash.data(), state->hash.size()) != 1) {
            return 0;
        }
        const unsigned char* cursor = der.data();
        // The DER SEQUENCE is decoded only to get r and s as numbers for the record.
        std::unique_ptr<DSA_SIG, DsaSigDeleter> sig(d2i_DSA_SIG(nullptr, &cursor, static_cast<long>(length)));
        if (!sig) {
            return 0;
        }
        const BIGNUM *r = nullptr, *s = nullptr;
        DSA_SIG_get0(sig.get(), &r, &s);
        // r and s are both reduced modulo q, so each fits in the wordsFor(N) words that q takes.
        std::size_t nw = wordsFor(state->params.N);
        if (!bnToWords(r, state->signature.r, nw, CSPI_DSA_WORDS)
            || !bnToWords(s, state->signature.s, nw, CSPI_DSA_WORDS)) {
            return 0;
        }
        state->signatureSet = true;
        return 1;
    });
}

QX_API int32_t DSAVerifySignature(void* handle)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<DsaState>(handle);
        // Verification needs no private key, no generator and no prepare step: only y, a hash and
        // a signature.
        if (!state || !state->y || !state->hashSet || !state->signatureSet) {
            return 0;
        }
        Bn r, s;
        // Any nonzero word beyond N bits in r or s makes the check fail before OpenSSL is called.
        if (!numberFromWords(state->signature.r, state->params.N, r)
            || !numberFromWords(state->signature.s, state->params.N, s)) {
            return 0;
        }
        std::unique_ptr<DSA_SIG, DsaSigDeleter> sig(DSA_SIG_new());
        if (!sig || DSA_SIG_set0(sig.get(), r.get(), s.get()) != 1) {
            return 0;
        }
        // DSA_SIG_set0 took ownership of r and s when it succeeded, so the Bn wrappers must let go
        // of them to avoid a double free.
        r.release();
        s.release();
        unsigned char* der = nullptr;
        // EVP_PKEY_verify takes the signature as DER, so r and s are encoded back into that form.
        int derLength = i2d_DSA_SIG(sig.get(), &der);
        if (derLength <= 0) {
            return 0;
        }
        std::unique_ptr<unsigned char, void (*)(unsigned char*)> derOwner(der,
                                                                          [](unsigned char* p) { OPENSSL_free(p); });
        Pkey key = makeKey("DSA", state->group, nullptr, state->y.get());
        PkeyCtx ctx(key ? EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr) : nullptr);
        if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1) {
            return 0;
        }
        // A mismatch (0) and an error (negative) both come back as 0.
        return EVP_PKEY_verify(
                   ctx.get(), der, static_cast<std::size_t>(derLength), state->hash.data(), state->hash.size())
                       == 1
                   ? 1
                   : 0;
    });
}

namespace {

// The RFC 5114 group of 1024 bits with its 160-bit subgroup, as OpenSSL knows it, as a record.
bool knownGroup(CSPIDSAParameters& record)
{
    // Loads the named group through the DHX key type. Generating parameters for a named group only
    // fills in its fixed numbers.
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "DHX", nullptr));
    char name[] = "dh_1024_160";
    OSSL_PARAM request[] = {OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, name, 0),
                            OSSL_PARAM_construct_end()};
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_paramgen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_params(ctx.get(), request) != 1
        || EVP_PKEY_generate(ctx.get(), &raw) != 1) {
        return false;
    }
    Pkey key(raw);
    BIGNUM *p = nullptr, *q = nullptr, *g = nullptr;
    // These results are not checked one by one. A number that was not fetched leaves its pointer
    // null, which the final test then refuses.
    EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_FFC_P, &p);
    EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_FFC_Q, &q);
    EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_FFC_G, &g);
    Bn bp(p), bq(q), bg(g);
    // The record is zeroed first, so the words after the first 32 (p, g) and the first 5 (q) are
    // clear, as groupFromRecord requires.
    record = {};
    record.L = 1024;
    record.N = 160;
    return bp && bq && bg && bnToWords(bp.get(), record.p, 32, CSPI_DSA_WORDS)
           && bnToWords(bq.get(), record.q, 5, CSPI_DSA_WORDS) && bnToWords(bg.get(), record.g, 32, CSPI_DSA_WORDS);
}

// A fresh key pair of the group, through the entry points; the private key is left in x.
bool freshKey(const CSPIDSAParameters& record, CSPIDSAPrivateKey& x, CSPIDSAPublicKey& y)
{
    void* state = DSAAcquireState(0);
    // Its address serves only as the non-null generator pointer that key generation needs.
    int generator = 0;
    bool ok = state && DSASetStateParameters(state, &record, QX_DSA_PARAMETERS)
              && DSASetStateParameters(state, &generator, QX_DSA_GENERATOR)
              && DSAGenerateParameters(state, QX_DSA_GENERATE_KEY_PAIR)
              && DSAGetStateParameters(state, &x, QX_DSA_PRIVATE_KEY)
              && DSAGetStateParameters(state, &y, QX_DSA_PUBLIC_KEY);
    // Runs on every path. A null state reaches a delete of null.
    DSAReleaseState(state);
    return ok;
}

} // namespace

QX_API int32_t DSASelfTest(int32_t /*mode*/)
{
    return slotGuard(0, [] {
        // A fresh key signs a hash that then verifies, and a changed hash does not.
        auto record = std::make_unique<CSPIDSAParameters>();
        auto x = std::make_unique<CSPIDSAPrivateKey>();
        auto y = std::make_unique<CSPIDSAPublicKey>();
        if (!knownGroup(*record) || !freshKey(*record, *x, *y)) {
            return 0;
        }
        uint8_t hash[20] = {9, 8, 7};
        QuillixHashRecord h{hash, sizeof hash};
        int generator = 0;
        // Acquired with checking, so the group also goes through groupIsSound.
        void* state = DSAAcquireState(1);
        // The order matters. Parameters come before either key. y is checked against x. The
        // prepare step must come before DSASignHash.
        bool ok = state && DSASetStateParameters(state, record.get(), QX_DSA_PARAMETERS)
                  && DSASetStateParameters(state, x.get(), QX_DSA_PRIVATE_KEY)
                  && DSASetStateParameters(state, y.get(), QX_DSA_PUBLIC_KEY)
                  && DSASetStateParameters(state, &generator, QX_DSA_GENERATOR)
                  && DSASetStateParameters(state, &h, QX_DSA_HASH)
                  && DSAGenerateParameters(state, QX_DSA_PREPARE_SIGNING) && DSASignHash(state)
                  && DSAVerifySignature(state);
        // h still points at this array, so setting QX_DSA_HASH again copies the changed bytes.
        // Verification must then fail for the test to pass.
        hash[0] ^= 1;
        ok = ok && DSASetStateParameters(state, &h, QX_DSA_HASH) && !DSAVerifySignature(state);
        DSAReleaseState(state);
        return ok ? 1 : 0;
    });
}

// ---- Diffie-Hellman ----------------------------------------------------------------------------------------------

QX_API int32_t DHCalculateSharedSecret(const CSPIDHParameters* params,
                                       const CSPIDSAPrivateKey* privateKey,
                                       const CSPIDSAPublicKey* peerPublicKey,
                                       uint8_t* secretOut)
{
    return slotGuard(0, [&] {
        Group group;
        Bn x, y;
        // Every input is checked as for a DSA state: exact group sizes, the private key in (0, q),
        // and the peer key in the order-q subgroup.
        if (!params || !privateKey || !peerPublicKey || !secretOut || !groupFromRecord(*params, group)
            || !numberFromWords(privateKey->x, params->N, x) || !numberFromWords(peerPublicKey->y, params->L, y)
            || !privateInRange(group, x.get()) || !publicIsSound(group, y.get())) {
            return 0;
        }
        // The own public key is derived because makeKey needs both halves to build a key pair for
        // derivation.
        Bn ownY = publicOf(group, x.get());
        Pkey own = ownY ? makeKey("DHX", group, x.get(), ownY.get()) : nullptr;
        Pkey peer = makeKey("DHX", group, nullptr, y.get());
        PkeyCtx ctx(own ? EVP_PKEY_CTX_new_from_pkey(nullptr, own.get(), nullptr) : nullptr);
        // Padding makes the secret always as long as p. Without it, a secret with leading zero
        // bytes would come back shorter, and the length check below would refuse it.
        if (!peer || !ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_dh_pad(ctx.get(), 1) != 1
            || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1) {
            return 0;
        }
        // For the 1024-bit self-test group this is 128 bytes, the size of the buffers DHSelfTest
        // passes.
        std::size_t length = bytesFor(params->L);
        SecureBytes secret(length);
        if (EVP_PKEY_derive(ctx.get(), secret.data(), &length) != 1 || length != secret.size()) {
            return 0;
        }
        std::memcpy(secretOut, secret.data(), length);
        return 1;
    });
}

QX_API int32_t DHSelfTest(int32_t /*mode*/)
{
    return slotGuard(0, [] {
        // Two fresh keys agree on one secret from either side.
        auto record = std::make_unique<CSPIDSAParameters>();
        auto x = std::make_unique<CSPIDSAPrivateKey[]>(2);
        auto y = std::make_unique<CSPIDSAPublicKey[]>(2);
        if (!knownGroup(*record) || !freshKey(*record, x[0], y[0]) || !freshKey(*record, x[1], y[1])) {
            return 0;
        }
        // 128 bytes each, bytesFor(1024) for the group knownGroup loads.
        uint8_t one[128], two[128];
        bool ok = DHCalculateSharedSecret(record.get(), &x[0], &y[1], one)
                  && DHCalculateSharedSecret(record.get(), &x[1], &y[0], two) && std::memcmp(one, two, sizeof one) == 0;
        // Both private keys are wiped before the buffers go, whatever the outcome.
        OPENSSL_cleanse(x.get(), 2 * sizeof(CSPIDSAPrivateKey));
        return ok ? 1 : 0;
    });
}
