#pragma once

// Signatures over to-be-signed encodings other than certificates (CRLs, OCSP answers), computed and
// checked through the algorithm adapters.

#include "DstuParameters.h"
#include "X509Certificate.h"

#include "ext/Cspi.h"

namespace fennix {

// RSAPublicKey ::= SEQUENCE { modulus INTEGER, publicExponent INTEGER } of a certificate with an RSA key;
// FNX_E_UNSUPPORTED for any other key.
struct RsaPublicKey
{
    Bytes modulus;
    Bytes exponent;
};

RsaPublicKey rsaPublicKeyOf(const X509Certificate& cert);
// The same from a key's algorithm identifier and its subjectPublicKey bits.
RsaPublicKey rsaPublicKeyOf(const AlgorithmIdentifier& keyAlgorithm, const Bytes& keyBits);

// The DSTU 4145 parameters of a key algorithm identifier (FNX_E_UNSUPPORTED for another key).
DstuParameters dstuParametersOf(const AlgorithmIdentifier& keyAlgorithm);

// Decodes the DSTU 4145 parameters of a certificate's public key.
DstuParameters dstuParametersOf(const X509Certificate& cert);

// Verifies cert's signature with issuer's public key through the adapters; FNX_OK or a failure code.
int32_t verifyCertificateSignature(const X509Certificate& cert, const X509Certificate& issuer);

// Checks signatureBits (the BIT STRING content) over tbs with signer's public key; FNX_OK or a code.
int32_t verifyWith(ByteView tbs,
                   const AlgorithmIdentifier& algorithm,
                   const Bytes& signatureBits,
                   const X509Certificate& signer);
// The same with a public key given by its algorithm identifier and subjectPublicKey bits.
int32_t verifyWithKey(ByteView tbs,
                      const AlgorithmIdentifier& algorithm,
                      const Bytes& signatureBits,
                      const AlgorithmIdentifier& keyAlgorithm,
                      const Bytes& keyBits);

// DSTU 4145 (little-endian form, GOST 34.311 digest) with the 76-byte private key and the signer's
// parameters. The algorithm identifier goes into the to-be-signed part, so it is asked for first.
AlgorithmIdentifier dstuSignatureAlgorithm();

// RSA PKCS #1 v1.5 with SHA-256.
AlgorithmIdentifier rsaSignatureAlgorithm();
Bytes signRsa(const Bytes& tbs, const CSPIRSAPrivateKey& key, uint32_t keyBits);

} // namespace fennix
