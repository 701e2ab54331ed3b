/*
 * Generates RSA keys through OpenSSL's parameter interface and copies each component into the
 * model's RsaKeyMaterial as big-endian bytes, and turns OpenSSL certificates into DER bytes.
 * Failures are recorded as non-fatal test failures and leave an empty result.
 */
#include "OpenSslKeys.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/rsa.h>

namespace formats_test {

namespace {

// BN_bn2bin writes the minimal big-endian bytes, without a leading zero; BN_clear_free wipes the
// number before freeing it.
fennix::Bytes bnBytes(const EVP_PKEY* key, const char* name)
{
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) {
        ADD_FAILURE() << "RSA parameter " << name;
        return {};
    }
    fennix::Bytes out(static_cast<size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, out.data());
    BN_clear_free(bn);
    return out;
}

} // namespace

EVP_PKEY* makeOpenSslRsaKey(int bits, fennix::RsaKeyMaterial& material)
{
    EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned>(bits));
    EXPECT_NE(key, nullptr);
    material.modulus = bnBytes(key, OSSL_PKEY_PARAM_RSA_N);
    material.publicExponent = bnBytes(key, OSSL_PKEY_PARAM_RSA_E);
    material.privateExponent = bnBytes(key, OSSL_PKEY_PARAM_RSA_D);
    material.prime1 = bnBytes(key, OSSL_PKEY_PARAM_RSA_FACTOR1);
    material.prime2 = bnBytes(key, OSSL_PKEY_PARAM_RSA_FACTOR2);
    material.exponent1 = bnBytes(key, OSSL_PKEY_PARAM_RSA_EXPONENT1);
    material.exponent2 = bnBytes(key, OSSL_PKEY_PARAM_RSA_EXPONENT2);
    material.coefficient = bnBytes(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
    return key;
}

fennix::Bytes derOf(X509* certificate)
{
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    EXPECT_GT(length, 0);
    fennix::Bytes out;
    // Only a positive length means der was allocated and filled.
    if (length > 0) {
        out.assign(der, der + length);
    }
    OPENSSL_free(der);
    return out;
}

} // namespace formats_test
