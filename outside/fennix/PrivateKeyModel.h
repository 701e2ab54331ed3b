#pragma once

// A private key as the model holds it: up to three keys (the DSTU 4145 signing key, a separate DSTU 4145
// key-agreement key, an RSA key), each with its public half and key identifier, and the password-protected
// key container that carries it.
//
// Container ::= SEQUENCE {
//     version     INTEGER (1),
//     kdf         SEQUENCE { salt OCTET STRING (32), iterations INTEGER },
//     iv          OCTET STRING (8),
//     encrypted   OCTET STRING,   -- GOST 28147 gamma of the encoded key
//     mac         OCTET STRING }  -- HMAC over GOST 34.311 of version, kdf, iv and encrypted
// The two 32-byte keys (encryption, MAC) come from PBKDF2 with HMAC over GOST 34.311 of the password.

#include "Der.h"

#include <array>
#include <optional>
#include <string>

namespace fennix {

struct DstuKeyMaterial
{
    std::array<uint8_t, 100> curve{};
    std::array<uint8_t, 156> params{};
    std::array<uint8_t, 64> sbox{};
    std::array<uint8_t, 76> publicKey{};
    Bytes privateKey; // 76 bytes (19 little-endian words); empty when a key module holds the key
    std::array<uint8_t, 32> keyId{};
    // Agreement parameters of a separate key-agreement key (passed through).
    int32_t agreement1 = 0;
    int32_t agreement2 = 0;

    int fieldDegree() const;
    int orderBits() const;
};

struct RsaKeyMaterial
{
    // Unsigned big-endian magnitudes.
    Bytes modulus, publicExponent, privateExponent, prime1, prime2, exponent1, exponent2, coefficient;
    std::array<uint8_t, 20> keyId{};

    int modulusBits() const;
};

class PrivateKeyModel
{
public:
    std::optional<DstuKeyMaterial> signing;
    std::optional<DstuKeyMaterial> agreement;
    std::optional<RsaKeyMaterial> rsa;

    // PrivateKey ::= SEQUENCE { version INTEGER (1), signing [0] DstuKey OPTIONAL,
    //                           agreement [1] DstuKey OPTIONAL, rsa [2] RsaKey OPTIONAL }
    Bytes encode() const;
    static PrivateKeyModel decode(ByteView der);

    // Wipes every secret byte.
    void wipe();
};

// Protection under a password. A wrong password or a changed byte fails with ResultError (FNX_E_SIGNATURE for
// a MAC mismatch, FNX_E_FORMAT for a damaged structure).
Bytes protectPrivateKey(const PrivateKeyModel& key, const std::string& password, int iterations = 10000);
PrivateKeyModel openPrivateKey(ByteView container, const std::string& password);

} // namespace fennix
