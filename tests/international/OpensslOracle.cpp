/*
 * Wraps OpenSSL's EVP and parameter-builder calls so the tests can check the adapter against an
 * independent implementation. Big numbers move between the records' 32-bit word arrays and BIGNUMs
 * through byte buffers. Keys are put together with an OSSL_PARAM builder and EVP_PKEY_fromdata, or
 * generated, then read back into records by parameter name. Signing, verification, derivation and
 * RSA encryption each open a fresh EVP_PKEY_CTX from the key, which a unique_ptr deleter frees on
 * every exit path. Failures in key building, generation, signing and derivation throw
 * std::runtime_error; verify returns false and rsaDecrypt returns an empty vector instead.
 */
#include "tests/international/OpensslOracle.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/dh.h>
#include <openssl/dsa.h>
#include <openssl/ec.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <stdexcept>

namespace oracle {
namespace {

// Deleter for Ctx, so a context is released on every path out of a function, including the throws
// below.
struct CtxFree
{
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};

using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

// Writes count words into a count*4-byte buffer with CSPI_BytesFromWords, then parses it with
// BN_bin2bn, which reads big-endian bytes. For example, 2048 bits gives 64 words and 256 bytes.
// The caller owns the returned BIGNUM, which is null if BN_bin2bn fails.
BIGNUM* bnOf(const uint32_t* words, std::size_t count)
{
    std::vector<uint8_t> bytes(count * 4);
    CSPI_BytesFromWords(words, count, bytes.data(), bytes.size());
    return BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr);
}

// BN_bn2binpad left-pads to exactly count*4 bytes and returns a negative value when the number
// does not fit, which is why it throws. The first field words are zeroed before the first count
// words are written, so any words from count up to field stay zero.
void wordsOf(const BIGNUM* bn, uint32_t* words, std::size_t count, std::size_t field)
{
    std::vector<uint8_t> bytes(count * 4);
    if (BN_bn2binpad(bn, bytes.data(), static_cast<int>(bytes.size())) < 0) {
        throw std::runtime_error("number too long");
    }
    for (std::size_t i = 0; i < field; ++i) {
        words[i] = 0;
    }
    CSPI_WordsFromBytes(bytes.data(), bytes.size(), words, count);
}

// Turns everything pushed so far into an OSSL_PARAM array and imports it as a key of the named
// algorithm. selection decides whether domain, public or key-pair parts are taken. The params
// array is freed on both paths, while the builder stays with the caller.
Pkey fromBuilder(const char* algorithm, OSSL_PARAM_BLD* bld, int selection)
{
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, algorithm, nullptr));
    EVP_PKEY* key = nullptr;
    // The || chain short-circuits, so fromdata runs only after params and ctx exist and init has
    // returned 1.
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1
        || EVP_PKEY_fromdata(ctx.get(), &key, selection, params) != 1) {
        OSSL_PARAM_free(params);
        throw std::runtime_error("key not built");
    }
    OSSL_PARAM_free(params);
    return Pkey(key);
}

// A parameter builder that frees itself and the numbers pushed into it.
class Builder
{
public:
    Builder()
        : bld_(OSSL_PARAM_BLD_new())
    {}

    // OSSL_PARAM_BLD_push_BN keeps a reference to each BIGNUM until OSSL_PARAM_BLD_to_param copies
    // it, so the numbers must stay alive as long as the builder can still be built.
    ~Builder()
    {
        OSSL_PARAM_BLD_free(bld_);
        for (BIGNUM* bn : keep_) {
            BN_free(bn);
        }
    }

    // Copying is deleted because two copies would free the same builder and the same numbers
    // twice.
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    OSSL_PARAM_BLD* get() const { return bld_; }

    // The builder takes ownership of bn until it is destroyed, whether or not the push succeeded.
    void push(const char* name, BIGNUM* bn)
    {
        OSSL_PARAM_BLD_push_BN(bld_, name, bn);
        keep_.push_back(bn);
    }

    // The DSA group p, q, g.
    void pushDomain(const CSPIDSAParameters& params)
    {
        // Word counts round the bit lengths up. For example, L = 2048 gives 64 words and N = 224
        // gives 7. p and g span L bits and q spans N bits.
        std::size_t lw = (params.L + 31) / 32, nw = (params.N + 31) / 32;
        push(OSSL_PKEY_PARAM_FFC_P, bnOf(params.p, lw));
        push(OSSL_PKEY_PARAM_FFC_Q, bnOf(params.q, nw));
        push(OSSL_PKEY_PARAM_FFC_G, bnOf(params.g, lw));
    }

    // The builder is not reset, so the numbers it holds stay alive until the Builder itself is
    // destroyed.
    Pkey build(const char* algorithm, int selection) const { return fromBuilder(algorithm, bld_, selection); }

private:
    OSSL_PARAM_BLD* bld_;
    std::vector<BIGNUM*> keep_;
};

// Returns a newly allocated BIGNUM that the caller must free. A missing parameter throws, with the
// parameter name as the message.
BIGNUM* param(EVP_PKEY* key, const char* name)
{
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) {
        throw std::runtime_error(name);
    }
    return bn;
}

} // namespace

// The modulus and the exponent are both read as keyBits-wide word arrays. A small exponent such as
// 65537 therefore arrives with leading zero bytes, which BN_bin2bn drops.
Pkey rsaPublic(const CSPIRSAParameters& params, const CSPIRSAPublicKey& key)
{
    std::size_t w = (params.keyBits + 31) / 32;
    Builder bld;
    bld.push(OSSL_PKEY_PARAM_RSA_N, bnOf(key.modulus, w));
    bld.push(OSSL_PKEY_PARAM_RSA_E, bnOf(key.publicExponent, w));
    return bld.build("RSA", EVP_PKEY_PUBLIC_KEY);
}

// For RSA, EVP_PKEY_Q_keygen takes the bit size as a size_t variadic argument, hence the cast. A
// failed generation gives an empty Pkey.
Pkey rsaGenerate(unsigned bits)
{
    return Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits)));
}

// Every component is written as bits wide, although the primes and CRT values need only about half
// that. For a 2048-bit key, each field gets 64 words, the shorter values with leading zeros. The
// public record is filled last because it is copied from the private one.
void rsaToRecords(EVP_PKEY* key, unsigned bits, CSPIRSAPrivateKey& k, CSPIRSAPublicKey& pub)
{
    std::size_t w = (bits + 31) / 32;
    const std::pair<const char*, uint32_t*> fields[] = {{OSSL_PKEY_PARAM_RSA_N, k.modulus},
                                                        {OSSL_PKEY_PARAM_RSA_E, k.publicExponent},
                                                        {OSSL_PKEY_PARAM_RSA_D, k.privateExponent},
                                                        {OSSL_PKEY_PARAM_RSA_FACTOR1, k.prime1},
                                                        {OSSL_PKEY_PARAM_RSA_FACTOR2, k.prime2},
                                                        {OSSL_PKEY_PARAM_RSA_EXPONENT1, k.exponent1},
                                                        {OSSL_PKEY_PARAM_RSA_EXPONENT2, k.exponent2},
                                                        {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, k.coefficient}};
    // Each parameter is fetched, converted into its record field and freed in turn.
    for (const auto& [name, words] : fields) {
        BIGNUM* bn = param(key, name);
        wordsOf(bn, words, w, CSPI_RSA_WORDS);
        BN_free(bn);
    }
    // Copies the whole arrays, including the words beyond w that wordsOf zeroed.
    std::copy(std::begin(k.modulus), std::end(k.modulus), pub.modulus);
    std::copy(std::begin(k.publicExponent), std::end(k.publicExponent), pub.publicExponent);
}

// A null x builds a public-only key that can only verify. With x present the key is imported as a
// key pair, so it can also sign. y spans L bits (lw words) and x spans N bits (nw words).
Pkey dsaKey(const CSPIDSAParameters& params, const CSPIDSAPrivateKey* x, const CSPIDSAPublicKey& y)
{
    std::size_t lw = (params.L + 31) / 32, nw = (params.N + 31) / 32;
    Builder bld;
    bld.pushDomain(params);
    bld.push(OSSL_PKEY_PARAM_PUB_KEY, bnOf(y.y, lw));
    if (x) {
        bld.push(OSSL_PKEY_PARAM_PRIV_KEY, bnOf(x->x, nw));
    }
    return bld.build("DSA", x ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY);
}

// Works in two steps. The domain alone is imported as a parameters-only key, then a keygen context
// made from that key draws x and y within the same group.
Pkey dsaGenerate(const CSPIDSAParameters& params)
{
    Builder bld;
    bld.pushDomain(params);
    // Only EVP_PKEY_KEY_PARAMETERS is selected because the builder holds no key values yet.
    Pkey domain = bld.build("DSA", EVP_PKEY_KEY_PARAMETERS);
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, domain.get(), nullptr));
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_generate(ctx.get(), &key) != 1) {
        throw std::runtime_error("DSA key not generated");
    }
    return Pkey(key);
}

void dsaToRecords(EVP_PKEY* key, const CSPIDSAParameters& params, CSPIDSAPrivateKey& x, CSPIDSAPublicKey& y)
{
    BIGNUM* bx = param(key, OSSL_PKEY_PARAM_PRIV_KEY);
    BIGNUM* by = param(key, OSSL_PKEY_PARAM_PUB_KEY);
    // x is written as N bits and y as L bits, each zero-filled up to CSPI_DSA_WORDS.
    wordsOf(bx, x.x, (params.N + 31) / 32, CSPI_DSA_WORDS);
    wordsOf(by, y.y, (params.L + 31) / 32, CSPI_DSA_WORDS);
    BN_free(bx);
    BN_free(by);
}

Pkey ecPublic(const char* curveName, const std::vector<uint8_t>& point)
{
    Builder bld;
    // A size of 0 makes the builder take the curve name's length from its terminating NUL. The
    // point is passed as encoded octets, for OpenSSL to decode on import.
    OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, curveName, 0);
    OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
    return bld.build("EC", EVP_PKEY_PUBLIC_KEY);
}

Pkey ecGenerate(const char* curveName)
{
    return Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curveName));
}

// Changes the key's point format to uncompressed before reading, so the result is 0x04 followed by
// x and y, 65 bytes for a 256-bit curve. The first get only measures the length; the second fills
// the buffer.
std::vector<uint8_t> ecPublicPoint(EVP_PKEY* key)
{
    EVP_PKEY_set_utf8_string_param(key, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, "uncompressed");
    std::size_t length = 0;
    EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0, &length);
    std::vector<uint8_t> out(length);
    EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, out.data(), out.size(), &length);
    return out;
}

std::vector<uint8_t> ecPrivateScalar(EVP_PKEY* key, std::size_t bytes)
{
    BIGNUM* d = param(key, OSSL_PKEY_PARAM_PRIV_KEY);
    std::vector<uint8_t> out(bytes);
    // The scalar is left-padded to bytes, and BN_clear_free wipes it before releasing it.
    BN_bn2binpad(d, out.data(), static_cast<int>(bytes));
    BN_clear_free(d);
    return out;
}

// md selects the RSA path. With md given, PKCS#1 v1.5 padding and the digest are set, so the
// context must be for an RSA key. With md null, the key's default scheme checks the raw hash,
// which for DSA and ECDSA means a DER signature.
bool verify(EVP_PKEY* key, const EVP_MD* md, const std::vector<uint8_t>& hash, const std::vector<uint8_t>& signature)
{
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1) {
        return false;
    }
    if (md
        && (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1
            || EVP_PKEY_CTX_set_signature_md(ctx.get(), md) != 1)) {
        return false;
    }
    // Any result other than 1, including negative error codes, counts as a failed verification.
    return EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), hash.data(), hash.size()) == 1;
}

// Follows the same md rule as verify. The first EVP_PKEY_sign call, with a null buffer, yields
// only the maximum length. The buffer is then shrunk to the real length, since DER DSA and ECDSA
// signatures vary in size.
std::vector<uint8_t> sign(EVP_PKEY* key, const EVP_MD* md, const std::vector<uint8_t>& hash)
{
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1) {
        throw std::runtime_error("sign init");
    }
    if (md
        && (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1
            || EVP_PKEY_CTX_set_signature_md(ctx.get(), md) != 1)) {
        throw std::runtime_error("sign md");
    }
    std::size_t length = 0;
    EVP_PKEY_sign(ctx.get(), nullptr, &length, hash.data(), hash.size());
    std::vector<uint8_t> out(length);
    if (EVP_PKEY_sign(ctx.get(), out.data(), &length, hash.data(), hash.size()) != 1) {
        throw std::runtime_error("sign");
    }
    out.resize(length);
    return out;
}

// Splits a DER ECDSA-Sig-Value into r and s, each left-padded to bytes. For bytes = 32 the result
// is 64 bytes with r first. d2i_ECDSA_SIG moves p past the parsed data, which is why a copy of the
// pointer is passed.
std::vector<uint8_t> derToRs(const std::vector<uint8_t>& der, std::size_t bytes)
{
    const unsigned char* p = der.data();
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
    std::vector<uint8_t> out(2 * bytes);
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), out.data(), static_cast<int>(bytes));
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), out.data() + bytes, static_cast<int>(bytes));
    ECDSA_SIG_free(sig);
    return out;
}

// The inverse of derToRs: the first half of rs is r and the second half is s, so an odd final byte
// is ignored. ECDSA_SIG_set0 hands both BIGNUMs to sig, and i2d_ECDSA_SIG allocates the DER buffer
// that OPENSSL_free releases.
std::vector<uint8_t> rsToDer(const std::vector<uint8_t>& rs)
{
    std::size_t half = rs.size() / 2;
    ECDSA_SIG* sig = ECDSA_SIG_new();
    ECDSA_SIG_set0(sig,
                   BN_bin2bn(rs.data(), static_cast<int>(half), nullptr),
                   BN_bin2bn(rs.data() + half, static_cast<int>(half), nullptr));
    unsigned char* der = nullptr;
    int length = i2d_ECDSA_SIG(sig, &der);
    std::vector<uint8_t> out(der, der + length);
    OPENSSL_free(der);
    ECDSA_SIG_free(sig);
    return out;
}

// Computes base^exponent mod p, with base read as L bits and exponent as N bits. For example, base
// g and exponent x give the DSA public value y.
std::vector<uint8_t> modExp(const uint32_t* base, const uint32_t* exponent, const CSPIDSAParameters& params)
{
    std::size_t lw = (params.L + 31) / 32, nw = (params.N + 31) / 32;
    BIGNUM* b = bnOf(base, lw);
    BIGNUM* e = bnOf(exponent, nw);
    BIGNUM* p = bnOf(params.p, lw);
    BIGNUM* r = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    BN_mod_exp(r, b, e, p, ctx);
    // The size is L/8 without rounding, so 2048 gives 256 bytes, left-padded.
    std::vector<uint8_t> out(params.L / 8);
    BN_bn2binpad(r, out.data(), static_cast<int>(out.size()));
    BN_CTX_free(ctx);
    for (BIGNUM* bn : {b, e, p, r}) {
        BN_free(bn);
    }
    return out;
}

// pad asks a DH context to left-pad the secret to the prime's size, keeping its leading zero
// bytes. It is set before the peer. The first derive call only measures the length, and the buffer
// is trimmed to what the second call writes.
std::vector<uint8_t> derive(EVP_PKEY* own, EVP_PKEY* peer, bool pad)
{
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr));
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || (pad && EVP_PKEY_CTX_set_dh_pad(ctx.get(), 1) != 1)
        || EVP_PKEY_derive_set_peer(ctx.get(), peer) != 1) {
        throw std::runtime_error("derive init");
    }
    std::size_t length = 0;
    EVP_PKEY_derive(ctx.get(), nullptr, &length);
    std::vector<uint8_t> out(length);
    if (EVP_PKEY_derive(ctx.get(), out.data(), &length) != 1) {
        throw std::runtime_error("derive");
    }
    out.resize(length);
    return out;
}

// Decrypts with PKCS#1 v1.5 padding into a buffer of the key's size, the most a plaintext can
// take. Any failure, bad padding included, returns an empty vector.
std::vector<uint8_t> rsaDecrypt(EVP_PKEY* key, const std::vector<uint8_t>& cipher)
{
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    EVP_PKEY_decrypt_init(ctx.get());
    EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING);
    std::size_t length = static_cast<std::size_t>(EVP_PKEY_get_size(key));
    std::vector<uint8_t> out(length);
    if (EVP_PKEY_decrypt(ctx.get(), out.data(), &length, cipher.data(), cipher.size()) != 1) {
        return {};
    }
    out.resize(length);
    return out;
}

std::vector<uint8_t> rsaEncrypt(EVP_PKEY* key, const std::vector<uint8_t>& plain, bool oaep)
{
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    EVP_PKEY_encrypt_init(ctx.get());
    // oaep selects OAEP with OpenSSL's default settings instead of PKCS#1 v1.5. The output is
    // sized to the key, for example 256 bytes for 2048 bits, and then trimmed to the length
    // written.
    EVP_PKEY_CTX_set_rsa_padding(ctx.get(), oaep ? RSA_PKCS1_OAEP_PADDING : RSA_PKCS1_PADDING);
    std::size_t length = static_cast<std::size_t>(EVP_PKEY_get_size(key));
    std::vector<uint8_t> out(length);
    EVP_PKEY_encrypt(ctx.get(), out.data(), &length, plain.data(), plain.size());
    out.resize(length);
    return out;
}

} // namespace oracle
