/*
 * Turns the national (csp) and international (cspi) algorithm adapters held by the library into
 * hashing, HMAC, random, gamma, DSTU 4145 and RSA operations. Each adapter call first gets its
 * adapter through csp() or cspi(), which fail when none is installed, and most results go through
 * check(), which turns any nonzero code into an adapter failure. Lengths pass through size32
 * before they reach the adapter. DSTU signatures move between compact r-then-s octets and the
 * adapter's 152-byte block. RSA key parts are converted into fixed word arrays held in Wiped
 * records, which are zeroed on creation and wiped when they go.
 */
#include "CmsCrypto.h"

#include "Library.h"

#include <cstring>
#include <memory>

namespace fennix::crypto {

CSPObject* csp()
{
    CSPObject* c = Library::instance().csp();
    if (c == nullptr) {
        failWith(FNX_E_NO_ADAPTER);
    }
    return c;
}

CSPIObject* cspi()
{
    CSPIObject* c = Library::instance().cspi();
    if (c == nullptr) {
        failWith(FNX_E_NO_ADAPTER);
    }
    return c;
}

uint32_t size32(size_t n)
{
    if (n > UINT32_MAX) {
        failWith(FNX_E_ARGUMENT);
    }
    return static_cast<uint32_t>(n);
}

void check(int32_t rc)
{
    static_assert(CSP_OK == 0 && CSPI_OK == 0);
    if (rc != CSP_OK) {
        failWith(FNX_E_ADAPTER);
    }
}

namespace {

uint32_t readWord(const uint8_t* at)
{
    // Little-endian read of four bytes; for example 01 01 00 00 gives 257.
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16)
           | (static_cast<uint32_t>(at[3]) << 24);
}

// Key length the international adapter works in: the modulus bits rounded up to whole words.
uint32_t rsaKeyBits(int modulusBits)
{
    // Rounds up to a multiple of 32; for example 2047 bits gives 2048 and 1000 gives 1024
    // (accepted), while 992 stays 992 and is refused.
    const uint32_t bits = static_cast<uint32_t>((modulusBits + 31) / 32 * 32);
    if (bits < 1024 || bits > CSPI_RSA_MAX_BITS) {
        failWith(FNX_E_UNSUPPORTED);
    }
    return bits;
}

void toWords(const Bytes& value, uint32_t* words, size_t count)
{
    // A false return from the conversion becomes a format failure.
    if (!CSPI_WordsFromBytes(value.data(), value.size(), words, count)) {
        failWith(FNX_E_FORMAT);
    }
}

// Wipes a record holding key words when it goes.
template <typename T> struct Wiped
{
    std::unique_ptr<T> p = std::make_unique<T>();

    // Zeroes the record before any part is written, so words the conversions leave unset hold
    // zero.
    Wiped() { std::memset(p.get(), 0, sizeof(T)); }

    ~Wiped() { fennix::wipe(p.get(), sizeof(T)); }

    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;
};

} // namespace

Hash32 gostHash(ByteView data, const uint8_t* sbox)
{
    CSPObject* c = csp();
    Hash32 out{};
    check(c->ops->GOST34311Hash(c, data.data(), size32(data.size()), sbox, nullptr, out.data()));
    return out;
}

Hash32 gostHmac(ByteView key, ByteView data)
{
    uint8_t block[32] = {};
    // Keys longer than the 32-byte block are hashed down to 32 bytes; shorter keys are copied in
    // and the rest of the block stays zero.
    if (key.size() > sizeof block) {
        const Hash32 k = gostHash(key, nullptr);
        std::memcpy(block, k.data(), k.size());
    } else if (!key.empty()) {
        std::memcpy(block, key.data(), key.size());
    }
    // inner is (block XOR 0x36) followed by data; outer is (block XOR 0x5C) followed by the
    // 32-byte hash of inner.
    Bytes inner(32 + data.size());
    Bytes outer(32 + 32);
    for (size_t i = 0; i < 32; ++i) {
        inner[i] = static_cast<uint8_t>(block[i] ^ 0x36);
        outer[i] = static_cast<uint8_t>(block[i] ^ 0x5C);
    }
    if (!data.empty()) {
        std::memcpy(inner.data() + 32, data.data(), data.size());
    }
    const Hash32 ih = gostHash(inner, nullptr);
    std::memcpy(outer.data() + 32, ih.data(), 32);
    const Hash32 result = gostHash(outer, nullptr);
    // Key-derived buffers are wiped before returning; the result itself is not secret key
    // material.
    fennix::wipe(block, sizeof block);
    fennix::wipe(inner.data(), inner.size());
    fennix::wipe(outer.data(), outer.size());
    return result;
}

Bytes sha(ByteView data, uint32_t bits)
{
    CSPIObject* c = cspi();
    // The output size comes from the bit count; for example 256 gives 32 bytes.
    Bytes out(bits / 8);
    check(c->ops->SHAHash(c, data.data(), size32(data.size()), bits, out.data()));
    return out;
}

Bytes random(size_t size)
{
    CSPObject* c = csp();
    Bytes out(size);
    // A zero size returns an empty vector without calling the adapter.
    if (size > 0) {
        check(c->ops->GetRandom(c, out.data(), size32(size)));
    }
    return out;
}

void gostGamma(Bytes& data, const uint8_t key[32], const uint8_t iv[8])
{
    CSPObject* c = csp();
    if (!data.empty()) {
        check(c->ops->GOST28147CryptGamma(c, data.data(), size32(data.size()), nullptr, key, iv));
    }
}

std::array<uint8_t, 152> dstuSignatureBlock(ByteView octets, int orderBits)
{
    // Each of r and s takes (orderBits + 7) / 8 bytes; for example 257 bits gives 33, so the
    // octets must be 66 bytes long. 76 is the width of each slot in the block.
    const size_t half = static_cast<size_t>((orderBits + 7) / 8);
    if (half == 0 || half > 76 || octets.size() != 2 * half) {
        failWith(FNX_E_SIGNATURE);
    }
    std::array<uint8_t, 152> block{};
    // r goes at offset 0 and s at offset 76; the unused bytes of each slot stay zero.
    std::memcpy(block.data(), octets.data(), half);
    std::memcpy(block.data() + 76, octets.data() + half, half);
    return block;
}

Bytes dstuSignatureOctets(const uint8_t block[152], int orderBits)
{
    const size_t half = static_cast<size_t>((orderBits + 7) / 8);
    if (half == 0 || half > 76) {
        failWith(FNX_E_ARGUMENT);
    }
    Bytes out(2 * half);
    std::memcpy(out.data(), block, half);
    std::memcpy(out.data() + half, block + 76, half);
    return out;
}

Bytes dstuSign(const DstuKeyMaterial& key, const Hash32& hash)
{
    CSPObject* c = csp();
    auto params = key.params;
    uint8_t block[152] = {};
    // An empty private key is passed as null; any other length must be exactly 76 bytes.
    const uint8_t* priv = key.privateKey.empty() ? nullptr : key.privateKey.data();
    if (!key.privateKey.empty() && key.privateKey.size() != 76) {
        failWith(FNX_E_FORMAT);
    }
    check(c->ops->DSTU4145Sign(c, hash.data(), key.curve.data(), params.data(), priv, block));
    // The order bit count is the little-endian word at offset 152 of the 156-byte parameters.
    return dstuSignatureOctets(block, static_cast<int>(readWord(params.data() + 152)));
}

int32_t dstuVerify(const uint8_t curve[100],
                   const uint8_t params[156],
                   const uint8_t publicKey[76],
                   const Hash32& hash,
                   ByteView signatureOctets)
{
    CSPObject* c = csp();
    uint8_t p[156];
    std::memcpy(p, params, sizeof p);
    const auto block = dstuSignatureBlock(signatureOctets, static_cast<int>(readWord(params + 152)));
    const int32_t rc = c->ops->DSTU4145Verify(c, hash.data(), curve, p, publicKey, block.data());
    if (rc == CSP_OK) {
        return FNX_OK;
    }
    // Only the adapter's signature code maps to FNX_E_SIGNATURE; every other failure code becomes
    // FNX_E_ADAPTER.
    return rc == CSP_E_SIGNATURE ? FNX_E_SIGNATURE : FNX_E_ADAPTER;
}

namespace {

// The RSA private key as the adapter takes it, each part in words little-endian words.
void privateWords(const RsaKeyMaterial& key, CSPIRSAPrivateKey& priv, size_t words)
{
    toWords(key.modulus, priv.modulus, words);
    toWords(key.publicExponent, priv.publicExponent, words);
    toWords(key.privateExponent, priv.privateExponent, words);
    toWords(key.prime1, priv.prime1, words);
    toWords(key.prime2, priv.prime2, words);
    toWords(key.exponent1, priv.exponent1, words);
    toWords(key.exponent2, priv.exponent2, words);
    toWords(key.coefficient, priv.coefficient, words);
}

} // namespace

Bytes rsaSign(const RsaKeyMaterial& key, ByteView hash, uint32_t hashBits)
{
    CSPIObject* c = cspi();
    const uint32_t keyBits = rsaKeyBits(key.modulusBits());
    const size_t words = keyBits / 32;
    Wiped<CSPIRSAPrivateKey> priv;
    privateWords(key, *priv.p, words);
    // The hash must match its declared size, for example 32 bytes for 256 bits; otherwise it
    // fails.
    if (hash.size() != hashBits / 8) {
        failWith(FNX_E_ARGUMENT);
    }
    const CSPIRSAParameters params{keyBits, hashBits};
    // The signature buffer has the rounded key size, for example 256 bytes for a 2048-bit key.
    Bytes signature(keyBits / 8);
    check(c->ops->RSASign(c, hash.data(), &params, priv.p.get(), signature.data()));
    return signature;
}

int32_t rsaVerify(ByteView modulus, ByteView exponent, ByteView hash, uint32_t hashBits, ByteView signature)
{
    CSPIObject* c = cspi();
    const uint32_t keyBits = rsaKeyBits(der::bitLength(modulus));
    const size_t words = keyBits / 32;
    // Unlike signing, a hash of the wrong length is reported as a signature failure rather than
    // thrown.
    if (hash.size() != hashBits / 8) {
        return FNX_E_SIGNATURE;
    }
    Wiped<CSPIRSAPublicKey> pub;
    if (!CSPI_WordsFromBytes(modulus.data(), modulus.size(), pub.p->modulus, words)
        || !CSPI_WordsFromBytes(exponent.data(), exponent.size(), pub.p->publicExponent, words)) {
        return FNX_E_FORMAT;
    }
    // The signature octets may come without their leading zero bytes.
    size_t start = 0;
    // Leading zeros are skipped and the rest is right-aligned in a zero-filled key-size buffer;
    // for example 255 significant bytes under a 2048-bit key land at offset 1.
    while (start < signature.size() && signature[start] == 0) {
        ++start;
    }
    const size_t sigSize = keyBits / 8;
    // More significant bytes than the key size cannot be a valid signature.
    if (signature.size() - start > sigSize) {
        return FNX_E_SIGNATURE;
    }
    Bytes sig(sigSize, 0);
    std::memcpy(
        sig.data() + (sigSize - (signature.size() - start)), signature.data() + start, signature.size() - start);
    const CSPIRSAParameters params{keyBits, hashBits};
    const int32_t rc = c->ops->RSAVerify(c, hash.data(), &params, pub.p.get(), sig.data());
    if (rc == CSPI_OK) {
        return FNX_OK;
    }
    return rc == CSPI_E_SIGNATURE ? FNX_E_SIGNATURE : FNX_E_ADAPTER;
}

int32_t rsaCheckKey(const RsaKeyMaterial& key)
{
    CSPIObject* c = cspi();
    const uint32_t keyBits = rsaKeyBits(key.modulusBits());
    const size_t words = keyBits / 32;
    Wiped<CSPIRSAPrivateKey> priv;
    Wiped<CSPIRSAPublicKey> pub;
    toWords(key.modulus, pub.p->modulus, words);
    toWords(key.publicExponent, pub.p->publicExponent, words);
    // Without a private exponent only the public part is checked, and null is passed for the
    // private key.
    const bool hasPrivate = !key.privateExponent.empty();
    if (hasPrivate) {
        privateWords(key, *priv.p, words);
    }
    // SHA-256 only fills the hash field of the parameters; no hash is computed here.
    const CSPIRSAParameters params{keyBits, CSPI_SHA256};
    const int32_t rc = c->ops->RSACheckPrivateKey(c, &params, hasPrivate ? priv.p.get() : nullptr, pub.p.get());
    // Any nonzero adapter code, not only a signature failure, is reported as FNX_E_SIGNATURE.
    return rc == CSPI_OK ? FNX_OK : FNX_E_SIGNATURE;
}

int32_t dstuCheckKeyPair(const DstuKeyMaterial& key, bool agreement)
{
    CSPObject* c = csp();
    auto params = key.params;
    const uint8_t* priv = key.privateKey.empty() ? nullptr : key.privateKey.data();
    // agreement selects the adapter's alternative key-pair check; both take a null private key
    // when it is empty.
    const int32_t rc =
        agreement ? c->ops->DSTU4145CheckKeyPairAlt(c, key.curve.data(), params.data(), priv, key.publicKey.data())
                  : c->ops->DSTU4145CheckKeyPair(c, key.curve.data(), params.data(), priv, key.publicKey.data());
    return rc == CSP_OK ? FNX_OK : FNX_E_SIGNATURE;
}

} // namespace fennix::crypto
