#pragma once

// The computations of the CMS, time-stamp and key-container objects, all through the algorithm adapters
// handed to the library (no cryptography of the model's own). Failures throw ResultError.

#include "Der.h"
#include "PrivateKeyModel.h"

#include "ext/Csp.h"
#include "ext/Cspi.h"

#include <array>

namespace fennix::crypto {

using Hash32 = std::array<uint8_t, 32>;

// The adapters handed to the library (FNX_E_NO_ADAPTER when there is none), a length they take (FNX_E_ARGUMENT
// past 32 bits) and their result codes (FNX_E_ADAPTER unless the call succeeded; CSP_OK and CSPI_OK are both 0).
CSPObject* csp();
CSPIObject* cspi();
uint32_t size32(size_t n);
void check(int32_t rc);

// GOST 34.311 with a substitution block (null: the default one) and a zero starting value.
Hash32 gostHash(ByteView data, const uint8_t* sbox);
// HMAC (RFC 2104, 32-byte block) over GOST 34.311 with the default substitution block.
Hash32 gostHmac(ByteView key, ByteView data);
// SHA of 160, 224, 256, 384 or 512 bits.
Bytes sha(ByteView data, uint32_t bits);
// Random bytes from the national generator.
Bytes random(size_t size);
// GOST 28147 gamma (either direction) in place, default substitution block.
void gostGamma(Bytes& data, const uint8_t key[32], const uint8_t iv[8]);

// DSTU 4145 signature of a 32-byte hash: the signature octets, r then s, each (order bits + 7) / 8 bytes
// least significant byte first.
Bytes dstuSign(const DstuKeyMaterial& key, const Hash32& hash);
// FNX_OK, FNX_E_SIGNATURE or another failure.
int32_t dstuVerify(const uint8_t curve[100],
                   const uint8_t params[156],
                   const uint8_t publicKey[76],
                   const Hash32& hash,
                   ByteView signatureOctets);
// The adapter's 152-byte signature block from the octets, and back.
std::array<uint8_t, 152> dstuSignatureBlock(ByteView octets, int orderBits);
Bytes dstuSignatureOctets(const uint8_t block[152], int orderBits);

// PKCS #1 v1.5 RSA over a hash of hashBits; the signature is modulus-size bytes, big-endian.
Bytes rsaSign(const RsaKeyMaterial& key, ByteView hash, uint32_t hashBits);
int32_t rsaVerify(ByteView modulus, ByteView exponent, ByteView hash, uint32_t hashBits, ByteView signature);
int32_t rsaCheckKey(const RsaKeyMaterial& key);
int32_t dstuCheckKeyPair(const DstuKeyMaterial& key, bool agreement);

} // namespace fennix::crypto
