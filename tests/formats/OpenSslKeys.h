#pragma once

// RSA keys made by OpenSSL for the tests (a test oracle only): the key for OpenSSL's own calls and its parts
// in the model's layout, and the encoding of certificates OpenSSL builds with them.

#include "outside/fennix/PrivateKeyModel.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace formats_test {

// A new RSA key of `bits` (the caller frees it with EVP_PKEY_free), its parts copied into material.
EVP_PKEY* makeOpenSslRsaKey(int bits, fennix::RsaKeyMaterial& material);

// The DER encoding of an OpenSSL certificate.
fennix::Bytes derOf(X509* certificate);

} // namespace formats_test
