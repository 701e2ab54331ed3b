#pragma once

// OpenSSL as the independent side of the tests: keys built from and read into the adapter's records, and
// signatures, encryption and key agreement done by OpenSSL itself.

#include "ext/Cspi.h"

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace oracle {

struct PkeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

Pkey rsaPublic(const CSPIRSAParameters& params, const CSPIRSAPublicKey& key);
Pkey rsaGenerate(unsigned bits);
void rsaToRecords(EVP_PKEY* key, unsigned bits, CSPIRSAPrivateKey& privateKey, CSPIRSAPublicKey& publicKey);

Pkey dsaKey(const CSPIDSAParameters& params, const CSPIDSAPrivateKey* x, const CSPIDSAPublicKey& y);
Pkey dsaGenerate(const CSPIDSAParameters& params);
void dsaToRecords(EVP_PKEY* key, const CSPIDSAParameters& params, CSPIDSAPrivateKey& x, CSPIDSAPublicKey& y);

// Named curve keys; points and scalars as big-endian bytes of the curve's size.
Pkey ecPublic(const char* curveName, const std::vector<uint8_t>& point);
Pkey ecGenerate(const char* curveName);
std::vector<uint8_t> ecPublicPoint(EVP_PKEY* key);
std::vector<uint8_t> ecPrivateScalar(EVP_PKEY* key, std::size_t bytes);

bool verify(EVP_PKEY* key, const EVP_MD* md, const std::vector<uint8_t>& hash, const std::vector<uint8_t>& signature);
std::vector<uint8_t> sign(EVP_PKEY* key, const EVP_MD* md, const std::vector<uint8_t>& hash);
// ECDSA/DSA DER signature to r || s of `bytes` each, and back.
std::vector<uint8_t> derToRs(const std::vector<uint8_t>& der, std::size_t bytes);
std::vector<uint8_t> rsToDer(const std::vector<uint8_t>& rs);

// base^exponent mod p of the group, in L/8 bytes.
std::vector<uint8_t> modExp(const uint32_t* base, const uint32_t* exponent, const CSPIDSAParameters& params);

std::vector<uint8_t> derive(EVP_PKEY* own, EVP_PKEY* peer, bool pad);
std::vector<uint8_t> rsaDecrypt(EVP_PKEY* key, const std::vector<uint8_t>& cipher);
std::vector<uint8_t> rsaEncrypt(EVP_PKEY* key, const std::vector<uint8_t>& plain, bool oaep = false);

} // namespace oracle
