// RSA on OpenSSL's EVP interface: PKCS #1 v1.5 signatures over a DigestInfo, PKCS #1 v1.5 and OAEP encryption.

#include "outside/quillix/Api.h"
#include "outside/quillix/Numbers.h"
#include "outside/quillix/Pkey.h"

#include <openssl/crypto.h>
#include <openssl/rsa.h>

#include <cstring>
#include <memory>

namespace quillix {
namespace {

// These are the key sizes QX_RSA_PARAMETERS accepts; the upper bound is the width of the record
// arrays, CSPI_RSA_WORDS words of 32 bits each.
constexpr unsigned kMinBits = 512;
constexpr unsigned kMaxBits = CSPI_RSA_WORDS * 32;

// Maps the parameters' hash width in bits to the digest whose DigestInfo wraps the hash. Any other
// width gives null, which setParameter uses to refuse the parameters.
const EVP_MD* mdForBits(uint32_t bits) noexcept
{
    switch (bits) {
    case 160:
        return EVP_sha1();
    case 224:
        return EVP_sha224();
    case 256:
        return EVP_sha256();
    case 384:
        return EVP_sha384();
    case 512:
        return EVP_sha512();
    default:
        return nullptr;
    }
}

// Holds one handle's RSA context. params must be set first, because keyBits fixes the word count
// of every record and the byte length of signatures, and hashBits fixes the hash length.
// privatePkey and publicPkey are the OpenSSL forms of the records, and operations use these
// objects rather than the raw records.
struct RsaState : Tagged
{
    static constexpr Tag kTag = Tag::Rsa;

    explicit RsaState(bool check)
        : Tagged(kTag)
        , checking(check)
    {}

    // Wipes the private record; the OpenSSL key objects are freed by their Pkey owners.
    ~RsaState() { OPENSSL_cleanse(&privateKey, sizeof privateKey); }

    RsaState(const RsaState&) = delete;
    RsaState& operator=(const RsaState&) = delete;

    // For example, 1024 bits gives 32 words and 128 bytes, and 1025 bits gives 33 words and 129
    // bytes.
    std::size_t words() const noexcept { return wordsFor(params.keyBits); }

    std::size_t bytes() const noexcept { return bytesFor(params.keyBits); }

    // When true, a private key set from a record must also pass OpenSSL's pairwise check.
    bool checking;
    CSPIRSAParameters params{};
    bool paramsSet = false;
    CSPIRSAPrivateKey privateKey{};
    CSPIRSAPublicKey publicKey{};
    Pkey privatePkey;
    Pkey publicPkey;
    // This is only tested for null. Generation, signing and encryption refuse to run until a
    // non-null QX_RSA_GENERATOR value has been set.
    void* generator = nullptr;
    // Sized for the largest modulus; only bytes() of it are used.
    uint8_t signature[kMaxBits / 8]{};
    bool signatureSet = false;
    // Big enough for a SHA-512 value; only hashBits/8 bytes are used.
    uint8_t hash[64]{};
    bool hashSet = false;
};

// Turns the first count words into a BIGNUM and pushes it under name. The words from count up to
// CSPI_RSA_WORDS must be zero, so a record cannot smuggle in a value wider than keyBits. keep owns
// every number until pkeyFromBuilder turns the builder into parameters. Numbers are appended in
// push order, so callers can index keep by that order.
bool pushNumber(OSSL_PARAM_BLD* bld, const char* name, const uint32_t* words, std::size_t count, std::vector<Bn>& keep)
{
    if (!wordsClearAfter(words, count, CSPI_RSA_WORDS)) {
        return false;
    }
    Bn bn = bnFromWords(words, count);
    if (!bn || OSSL_PARAM_BLD_push_BN(bld, name, bn.get()) != 1) {
        return false;
    }
    keep.push_back(std::move(bn));
    return true;
}

// Refuses a modulus whose bit length differs from keyBits (for example a 1023-bit modulus under
// 1024-bit parameters) and refuses a zero public exponent.
Pkey publicFromRecord(const RsaState& state, const CSPIRSAPublicKey& key)
{
    ParamBld bld(OSSL_PARAM_BLD_new());
    std::vector<Bn> keep;
    std::size_t w = state.words();
    if (!bld || !pushNumber(bld.get(), OSSL_PKEY_PARAM_RSA_N, key.modulus, w, keep)
        || !pushNumber(bld.get(), OSSL_PKEY_PARAM_RSA_E, key.publicExponent, w, keep)) {
        return nullptr;
    }
    // keep[0] is the modulus and keep[1] the exponent, in the order they were pushed.
    if (static_cast<uint32_t>(BN_num_bits(keep[0].get())) != state.params.keyBits || BN_is_zero(keep[1].get())) {
        return nullptr;
    }
    return pkeyFromBuilder("RSA", bld.get(), EVP_PKEY_PUBLIC_KEY);
}

// Builds a key pair from all eight CRT values of the record. Only the modulus length is checked
// here; whether the values form a consistent pair is left to checkPair when checking is on.
Pkey privateFromRecord(const RsaState& state, const CSPIRSAPrivateKey& key)
{
    ParamBld bld(OSSL_PARAM_BLD_new());
    std::vector<Bn> keep;
    std::size_t w = state.words();
    if (!bld || !pushNumber(bld.get(), OSSL_PKEY_PARAM_RSA_N, key.modulus, w, keep)
        || !pushNumber(bld.get(), OSSL_PKEY_PARAM_RSA_E, key.publicExponent, w, keep)
        || !pushNumber(bld.get(), OSSL_PKEY_PARAM_RSA_D, key.privateExponent, w, keep)
        || !pushNumber(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, key.prime1, w, keep)
        || !pushNumber(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, key.prime2, w, keep)
        || !pushNumber(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, key.exponent1, w, keep)
        || !pushNumber(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, key.exponent2, w, keep)
        || !pushNumber(bld.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, key.coefficient, w, keep)) {
        return nullptr;
    }
    if (static_cast<uint32_t>(BN_num_bits(keep[0].get())) != state.params.keyBits) {
        return nullptr;
    }
    return pkeyFromBuilder("RSA", bld.get(), EVP_PKEY_KEYPAIR);
}

// Each value arrives as a new BIGNUM that Bn frees. bnToWords refuses a value wider than count
// words, and zeroes the whole CSPI_RSA_WORDS array in either case.
bool readNumber(EVP_PKEY* key, const char* name, uint32_t* words, std::size_t count)
{
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) {
        return false;
    }
    Bn bn(raw);
    return bnToWords(bn.get(), words, count, CSPI_RSA_WORDS);
}

// Fills the private record from a generated key, then copies the modulus and exponent into the
// public record so that both records describe the new key.
bool recordsFromKey(RsaState& state, EVP_PKEY* key)
{
    std::size_t w = state.words();
    CSPIRSAPrivateKey& k = state.privateKey;
    if (!readNumber(key, OSSL_PKEY_PARAM_RSA_N, k.modulus, w)
        || !readNumber(key, OSSL_PKEY_PARAM_RSA_E, k.publicExponent, w)
        || !readNumber(key, OSSL_PKEY_PARAM_RSA_D, k.privateExponent, w)
        || !readNumber(key, OSSL_PKEY_PARAM_RSA_FACTOR1, k.prime1, w)
        || !readNumber(key, OSSL_PKEY_PARAM_RSA_FACTOR2, k.prime2, w)
        || !readNumber(key, OSSL_PKEY_PARAM_RSA_EXPONENT1, k.exponent1, w)
        || !readNumber(key, OSSL_PKEY_PARAM_RSA_EXPONENT2, k.exponent2, w)
        || !readNumber(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, k.coefficient, w)) {
        return false;
    }
    std::memcpy(state.publicKey.modulus, k.modulus, sizeof k.modulus);
    std::memcpy(state.publicKey.publicExponent, k.publicExponent, sizeof k.publicExponent);
    return true;
}

// Asks OpenSSL to confirm that the private and public parts of the key belong together.
bool checkPair(EVP_PKEY* key)
{
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    return ctx && EVP_PKEY_pairwise_check(ctx.get()) == 1;
}

// Stores one item, chosen by kind, and returns 1 on success or 0 otherwise. Every kind except
// QX_RSA_PARAMETERS and QX_RSA_GENERATOR needs parameters set first, because their lengths come
// from params.
int32_t setParameter(RsaState& state, const void* data, int32_t kind)
{
    switch (kind) {
    case QX_RSA_PARAMETERS: {
        if (!data) {
            return 0;
        }
        CSPIRSAParameters params;
        std::memcpy(&params, data, sizeof params);
        if (params.keyBits < kMinBits || params.keyBits > kMaxBits || !mdForBits(params.hashBits)) {
            return 0;
        }
        state.params = params;
        state.paramsSet = true;
        // New parameters drop both key objects, since their modulus length was only checked
        // against the old keyBits.
        state.privatePkey.reset();
        state.publicPkey.reset();
        return 1;
    }
    case QX_RSA_PRIVATE_KEY: {
        if (!data || !state.paramsSet) {
            return 0;
        }
        std::memcpy(&state.privateKey, data, sizeof state.privateKey);
        Pkey key = privateFromRecord(state, state.privateKey);
        if (!key || (state.checking && !checkPair(key.get()))) {
            return 0;
        }
        // A key set beside it must be this key's public half.
        if (state.publicPkey && EVP_PKEY_eq(key.get(), state.publicPkey.get()) != 1) {
            return 0;
        }
        state.privatePkey = std::move(key);
        return 1;
    }
    case QX_RSA_PUBLIC_KEY: {
        if (!data || !state.paramsSet) {
            return 0;
        }
        CSPIRSAPublicKey record;
        std::memcpy(&record, data, sizeof record);
        Pkey key = publicFromRecord(state, record);
        // A public key must equal the public half of the private key when one is set. This is the
        // same pairing rule that applies when a private key is set after a public one.
        if (!key || (state.privatePkey && EVP_PKEY_eq(key.get(), state.privatePkey.get()) != 1)) {
            return 0;
        }
        state.publicKey = record;
        state.publicPkey = std::move(key);
        return 1;
    }
    case QX_RSA_GENERATOR:
        state.generator = const_cast<void*>(data);
        return data ? 1 : 0;
    case QX_RSA_SIGNATURE:
        if (!data || !state.paramsSet) {
            return 0;
        }
        // Copies bytes() bytes, which is the modulus length (128 for a 1024-bit key); the caller's
        // data must hold that many.
        std::memcpy(state.signature, data, state.bytes());
        state.signatureSet = true;
        return 1;
    case QX_RSA_HASH:
        if (!data || !state.paramsSet) {
            return 0;
        }
        // For example, hashBits 256 copies 32 bytes.
        std::memcpy(state.hash, data, state.params.hashBits / 8);
        state.hashSet = true;
        return 1;
    default:
        return 0;
    }
}

// The private key serves public operations as well. The public key answers only when no private
// key is set, and it never answers a request for a private key.
EVP_PKEY* usableKey(RsaState& state, bool needPrivate)
{
    if (state.privatePkey) {
        return state.privatePkey.get();
    }
    return needPrivate ? nullptr : state.publicPkey.get();
}

} // namespace
} // namespace quillix

using namespace quillix;

QX_API void* RSAAcquireState(int32_t checking)
{
    // A nonzero checking turns on the pairwise check for private keys set from records.
    return newState<RsaState>(checking != 0);
}

QX_API void RSAReleaseState(void* state)
{
    delete stateOf<RsaState>(state);
}

QX_API int32_t RSASetStateParameters(void* handle, const void* data, int32_t kind)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<RsaState>(handle);
        return state ? setParameter(*state, data, kind) : 0;
    });
}

QX_API int32_t RSAGetStateParameters(void* handle, void* out, int32_t kind)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<RsaState>(handle);
        // Every kind needs parameters set. The private record is returned only once a private key
        // object exists, whether it came from a set call or from generation.
        if (!state || !out || !state->paramsSet) {
            return 0;
        }
        switch (kind) {
        case QX_RSA_PARAMETERS:
            std::memcpy(out, &state->params, sizeof state->params);
            return 1;
        case QX_RSA_PRIVATE_KEY:
            if (!state->privatePkey) {
                return 0;
            }
            std::memcpy(out, &state->privateKey, sizeof state->privateKey);
            return 1;
        case QX_RSA_PUBLIC_KEY:
            if (!state->privatePkey && !state->publicPkey) {
                return 0;
            }
            // When a private key is present, the public record is rebuilt from it, so the answer
            // matches the private key rather than an older public record.
            if (state->privatePkey) {
                std::memcpy(state->publicKey.modulus, state->privateKey.modulus, sizeof state->publicKey.modulus);
                std::memcpy(state->publicKey.publicExponent,
                            state->privateKey.publicExponent,
                            sizeof state->publicKey.publicExponent);
            }
            std::memcpy(out, &state->publicKey, sizeof state->publicKey);
            return 1;
        case QX_RSA_SIGNATURE:
            if (!state->signatureSet) {
                return 0;
            }
            std::memcpy(out, state->signature, state->bytes());
            return 1;
        default:
            return 0;
        }
    });
}

QX_API int32_t RSAGenerateParameters(void* handle, int32_t what)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<RsaState>(handle);
        // Only QX_RSA_GENERATE_KEY_PAIR is accepted. The key has keyBits bits and OpenSSL's
        // default public exponent, because no exponent is set here.
        if (!state || !state->paramsSet || !state->generator || what != QX_RSA_GENERATE_KEY_PAIR) {
            return 0;
        }
        PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
        if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1
            || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), static_cast<int>(state->params.keyBits)) != 1) {
            return 0;
        }
        EVP_PKEY* raw = nullptr;
        if (EVP_PKEY_generate(ctx.get(), &raw) != 1) {
            return 0;
        }
        Pkey key(raw);
        // The records are filled before the key is installed; if reading them back fails, the
        // previous key object stays in place.
        if (!recordsFromKey(*state, key.get())) {
            return 0;
        }
        state->privatePkey = std::move(key);
        // Any public key set earlier is dropped; from now on public operations use the generated
        // private key.
        state->publicPkey.reset();
        return 1;
    });
}

QX_API int32_t RSASignHash(void* handle)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<RsaState>(handle);
        if (!state || !state->privatePkey || !state->hashSet || !state->generator) {
            return 0;
        }
        PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, state->privatePkey.get(), nullptr));
        // This is PKCS #1 v1.5 signing: OpenSSL wraps the stored hash in the DigestInfo of the
        // digest chosen by hashBits, then pads it to the modulus length.
        if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1
            || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1
            || EVP_PKEY_CTX_set_signature_md(ctx.get(), mdForBits(state->params.hashBits)) != 1) {
            return 0;
        }
        // length starts as the buffer capacity, and the result must come out at exactly bytes(),
        // the modulus length.
        std::size_t length = sizeof state->signature;
        if (EVP_PKEY_sign(ctx.get(), state->signature, &length, state->hash, state->params.hashBits / 8) != 1
            || length != state->bytes()) {
            return 0;
        }
        state->signatureSet = true;
        return 1;
    });
}

QX_API int32_t RSAVerifySignature(void* handle)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<RsaState>(handle);
        // Uses the private key if one is set, otherwise the public key. It returns 1 only when the
        // stored signature matches the stored hash; a mismatch and a failure both give 0.
        EVP_PKEY* key = state ? usableKey(*state, false) : nullptr;
        if (!key || !state->hashSet || !state->signatureSet) {
            return 0;
        }
        PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
        if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1
            || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1
            || EVP_PKEY_CTX_set_signature_md(ctx.get(), mdForBits(state->params.hashBits)) != 1) {
            return 0;
        }
        return EVP_PKEY_verify(ctx.get(), state->signature, state->bytes(), state->hash, state->params.hashBits / 8)
                       == 1
                   ? 1
                   : 0;
    });
}

QX_API int32_t RSAEncryptData(void* handle, const uint8_t* data, uint32_t length, uint8_t* out, uint32_t* outLength)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<RsaState>(handle);
        EVP_PKEY* key = state ? usableKey(*state, false) : nullptr;
        if (!key || !state->generator || !out || (!data && length)) {
            return 0;
        }
        PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
        // Only PKCS #1 v1.5 padding is used, which takes at least 11 bytes, so the input may be at
        // most bytes()-11 long (117 for a 1024-bit key).
        if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1
            || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) {
            return 0;
        }
        // out must have room for bytes() bytes, the capacity given to EVP_PKEY_encrypt; outLength
        // is optional.
        std::size_t written = state->bytes();
        if (EVP_PKEY_encrypt(ctx.get(), out, &written, data, length) != 1) {
            return 0;
        }
        if (outLength) {
            *outLength = static_cast<uint32_t>(written);
        }
        return 1;
    });
}

QX_API int32_t
RSADecryptData(void* handle, const uint8_t* data, uint32_t length, uint8_t* out, uint32_t* outLength, uint32_t option)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<RsaState>(handle);
        // option selects PKCS #1 v1.5 or OAEP, and any other value is refused. out may be null,
        // but outLength is required because it carries the answer.
        if (!state || !state->privatePkey || !outLength || !data
            || (option != CSPI_RSA_PKCS1 && option != CSPI_RSA_OAEP)) {
            return 0;
        }
        PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, state->privatePkey.get(), nullptr));
        if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1
            || EVP_PKEY_CTX_set_rsa_padding(ctx.get(),
                                            option == CSPI_RSA_OAEP ? RSA_PKCS1_OAEP_PADDING : RSA_PKCS1_PADDING)
                   != 1) {
            return 0;
        }
        // The plain text is decrypted in full even when only its length is asked for: OpenSSL reports only an
        // upper bound otherwise, and callers size their buffer by the answer.
        SecureBytes plain(state->bytes());
        std::size_t written = plain.size();
        if (EVP_PKEY_decrypt(ctx.get(), plain.data(), &written, data, length) != 1) {
            return 0;
        }
        // A null out asks only for the length; the decrypted bytes are then wiped when plain goes
        // out of scope.
        if (out) {
            std::memcpy(out, plain.data(), written);
        }
        *outLength = static_cast<uint32_t>(written);
        return 1;
    });
}

QX_API int32_t RSASelfTest(int32_t /*mode*/)
{
    return slotGuard(0, [] {
        // A fresh 1024-bit key signs a SHA-1 hash and verifies it; a changed hash fails.
        void* state = RSAAcquireState(0);
        const CSPIRSAParameters params{1024, 160};
        // Any non-null pointer satisfies the generator checks; only its address is stored.
        int generator = 0;
        uint8_t hash[20]{1, 2, 3};
        bool ok = state && RSASetStateParameters(state, &params, QX_RSA_PARAMETERS)
                  && RSASetStateParameters(state, &generator, QX_RSA_GENERATOR)
                  && RSAGenerateParameters(state, QX_RSA_GENERATE_KEY_PAIR)
                  && RSASetStateParameters(state, hash, QX_RSA_HASH) && RSASignHash(state) && RSAVerifySignature(state);
        // Flipping one bit of the hash must make verification fail; if the verify still passes,
        // the self test fails.
        hash[0] ^= 1;
        ok = ok && RSASetStateParameters(state, hash, QX_RSA_HASH) && !RSAVerifySignature(state);
        // The state is released whether or not the checks passed.
        RSAReleaseState(state);
        return ok ? 1 : 0;
    });
}
