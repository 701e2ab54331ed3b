/*
 * Supplies a test-only international algorithm adapter: one static CSPIObject whose operations
 * table fills only the SHA hash and RSA verify slots, both computed with OpenSSL. digestOf maps
 * the adapter's hash selectors to OpenSSL digests and is shared by both operations. rsaVerify
 * rebuilds an OpenSSL public key from the adapter's word-array key record, then checks a PKCS#1
 * v1.5 signature over a hash the caller has already computed.
 */
#include "TestAdapters.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <vector>

namespace formats_test {

namespace {

// Maps a CSPI_SHA* selector to its OpenSSL digest; any other value yields nullptr, which shaHash
// reports as a bad argument.
const EVP_MD* digestOf(uint32_t bits)
{
    switch (bits) {
    case CSPI_SHA1:
        return EVP_sha1();
    case CSPI_SHA224:
        return EVP_sha224();
    case CSPI_SHA256:
        return EVP_sha256();
    case CSPI_SHA384:
        return EVP_sha384();
    case CSPI_SHA512:
        return EVP_sha512();
    default:
        return nullptr;
    }
}

int32_t shaHash(CSPIObject*, const uint8_t* data, uint32_t length, uint32_t selector, uint8_t* hashOut)
{
    const EVP_MD* md = digestOf(selector);
    unsigned int size = 0;
    // hashOut must have room for the whole digest, because EVP_Digest writes it without a size
    // limit; the written size is not passed back to the caller.
    if (md == nullptr || EVP_Digest(data, length, hashOut, &size, md, nullptr) != 1) {
        return CSPI_E_BAD_ARGUMENT;
    }
    return CSPI_OK;
}

int32_t rsaVerify(CSPIObject*,
                  const uint8_t* hash,
                  const CSPIRSAParameters* params,
                  const CSPIRSAPublicKey* key,
                  const uint8_t* signature)
{
    // Modulus and exponent are both widened to the key's full byte length; the leading zero bytes
    // this puts before a short exponent such as 65537 do not change the number BN_bin2bn builds.
    const size_t words = params->keyBits / 32;
    std::vector<uint8_t> n(words * 4), e(words * 4);
    CSPI_BytesFromWords(key->modulus, words, n.data(), n.size());
    CSPI_BytesFromWords(key->publicExponent, words, e.data(), e.size());
    BIGNUM* bn = BN_bin2bn(n.data(), static_cast<int>(n.size()), nullptr);
    BIGNUM* be = BN_bin2bn(e.data(), static_cast<int>(e.size()), nullptr);
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, bn);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, be);
    OSSL_PARAM* ossl = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* pkey = nullptr;
    // Any failure while building the key or the verify context leaves this value, so only a
    // completed check yields CSPI_OK or CSPI_E_SIGNATURE.
    int32_t result = CSPI_E_OUTSIDE;
    if (EVP_PKEY_fromdata_init(ctx) == 1 && EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_PUBLIC_KEY, ossl) == 1) {
        EVP_PKEY_CTX* vctx = EVP_PKEY_CTX_new(pkey, nullptr);
        if (EVP_PKEY_verify_init(vctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(vctx, RSA_PKCS1_PADDING) == 1
            && EVP_PKEY_CTX_set_signature_md(vctx, digestOf(params->hashBits)) == 1) {
            result = EVP_PKEY_verify(vctx, signature, params->keyBits / 8, hash, params->hashBits / 8) == 1
                         ? CSPI_OK
                         : CSPI_E_SIGNATURE;
        }
        EVP_PKEY_CTX_free(vctx);
    }
    EVP_PKEY_free(pkey);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(ossl);
    OSSL_PARAM_BLD_free(bld);
    BN_free(bn);
    BN_free(be);
    return result;
}

CSPIOperations makeOps()
{
    // Slots not assigned here stay null pointers.
    CSPIOperations ops{};
    ops.SHAHash = shaHash;
    ops.RSAVerify = rsaVerify;
    return ops;
}

} // namespace

CSPIObject* opensslCspi()
{
    static const CSPIOperations ops = makeOps();
    static CSPIObject object{&ops};
    return &object;
}

} // namespace formats_test
