/*
 * Turns private keys into DER and back, and seals them in a password-protected container.
 * PrivateKeyModel::encode and decode handle the inner structure, with the signing, agreement and
 * RSA parts under context tags 0, 1 and 2. protectPrivateKey derives a 64-byte key pair with
 * PBKDF2 over GOST HMAC, encrypts the encoding with GOST gamma, and computes a MAC over the
 * container elements. openPrivateKey reverses this, checking the MAC before it decrypts. Temporary
 * buffers holding secret bytes are wiped as soon as they are no longer needed.
 */
#include "PrivateKeyModel.h"

#include "CmsCrypto.h"
#include "Library.h"
#include "ModelReading.h"

#include <cstring>
#include <span>

namespace fennix {

using der::Element;
using der::Mode;
using der::Reader;

namespace {

// Both protect and open enforce this iteration range; a container outside it fails.
constexpr int kMinIterations = 1000;
constexpr int kMaxIterations = 1000000;

uint32_t readWord(const uint8_t* at)
{
    // Reads a 32-bit little-endian word. For example, bytes {0x01, 0x01, 0x00, 0x00} give 257.
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16)
           | (static_cast<uint32_t>(at[3]) << 24);
}

template <size_t N> void readFixed(const Element& e, std::array<uint8_t, N>& out)
{
    const Bytes v = der::readOctetString(e);
    // An octet string of any length other than N fails the whole decode.
    if (v.size() != N) {
        fail("key field length");
    }
    std::memcpy(out.data(), v.data(), N);
}

// SEQUENCE of the parts; the scratch copy of the secret bytes is wiped.
Bytes secretSequence(std::span<const Bytes> parts)
{
    Bytes content;
    for (const Bytes& p : parts) {
        content.insert(content.end(), p.begin(), p.end());
    }
    Bytes out = der::encode(der::Universal, true, der::Sequence, content);
    // Only the concatenated scratch buffer is wiped here; the result still holds the secret bytes
    // and belongs to the caller.
    wipe(content.data(), content.size());
    return out;
}

// DstuKey ::= SEQUENCE { curve OCTET STRING (100), params OCTET STRING (156), sbox OCTET STRING (64),
//                        publicKey OCTET STRING (76), privateKey OCTET STRING (76, or empty: held by a key
//                        module), keyId OCTET STRING (32), agreement1 INTEGER, agreement2 INTEGER }
Bytes encodeDstu(const DstuKeyMaterial& k)
{
    const Bytes parts[] = {der::octetString(k.curve),
                           der::octetString(k.params),
                           der::octetString(k.sbox),
                           der::octetString(k.publicKey),
                           der::octetString(k.privateKey),
                           der::octetString(k.keyId),
                           der::integer(k.agreement1),
                           der::integer(k.agreement2)};
    return secretSequence(parts);
}

DstuKeyMaterial decodeDstu(const Element& e)
{
    Reader r = Reader::inside(e);
    DstuKeyMaterial k;
    readFixed(r.next(), k.curve);
    readFixed(r.next(), k.params);
    readFixed(r.next(), k.sbox);
    readFixed(r.next(), k.publicKey);
    k.privateKey = der::readOctetString(r.next());
    // The private key is either empty or exactly 76 bytes; any other length fails.
    if (!k.privateKey.empty() && k.privateKey.size() != 76) {
        fail("private key length");
    }
    readFixed(r.next(), k.keyId);
    k.agreement1 = static_cast<int32_t>(der::readSmallInteger(r.next()));
    k.agreement2 = static_cast<int32_t>(der::readSmallInteger(r.next()));
    r.finish();
    return k;
}

// RsaKey ::= SEQUENCE { modulus, publicExponent, privateExponent, prime1, prime2, exponent1, exponent2,
//                       coefficient INTEGER, keyId OCTET STRING (20) }; a key held by a key module has 0 for
//                       every private number.
Bytes encodeRsa(const RsaKeyMaterial& k)
{
    // An empty magnitude is written as INTEGER 0, and decodeRsa maps 0 back to empty, so absent
    // private numbers round-trip.
    auto num = [](const Bytes& v) { return v.empty() ? der::integer(0) : der::unsignedInteger(v); };
    const Bytes parts[] = {num(k.modulus),
                           num(k.publicExponent),
                           num(k.privateExponent),
                           num(k.prime1),
                           num(k.prime2),
                           num(k.exponent1),
                           num(k.exponent2),
                           num(k.coefficient),
                           der::octetString(k.keyId)};
    return secretSequence(parts);
}

RsaKeyMaterial decodeRsa(const Element& e)
{
    Reader r = Reader::inside(e);
    RsaKeyMaterial k;
    auto num = [&]() {
        Bytes v = der::readUnsignedInteger(r.next());
        // An integer that reads back as the single byte 0 becomes empty, the same form encodeRsa
        // wrote it from.
        if (v.size() == 1 && v[0] == 0) {
            v.clear();
        }
        return v;
    };
    k.modulus = num();
    k.publicExponent = num();
    k.privateExponent = num();
    k.prime1 = num();
    k.prime2 = num();
    k.exponent1 = num();
    k.exponent2 = num();
    k.coefficient = num();
    readFixed(r.next(), k.keyId);
    r.finish();
    // The modulus and public exponent are always required, even for a key whose private numbers
    // are held elsewhere.
    if (k.modulus.empty() || k.publicExponent.empty()) {
        fail("RSA public key missing");
    }
    return k;
}

void wipeBytes(Bytes& b)
{
    wipe(b.data(), b.size());
    b.clear();
}

// PBKDF2 (RFC 8018) with HMAC over GOST 34.311: 64 bytes, the cipher key then the MAC key.
Bytes deriveKeys(const std::string& password, ByteView salt, int iterations)
{
    const ByteView pw(reinterpret_cast<const uint8_t*>(password.data()), password.size());
    Bytes out;
    // Two PBKDF2 blocks, indexed 1 and 2, give 32 bytes each: the first is the cipher key and the
    // second the MAC key. The block index is appended to the salt as a 4-byte big-endian counter.
    for (uint8_t block = 1; block <= 2; ++block) {
        Bytes first(salt.begin(), salt.end());
        first.insert(first.end(), {0, 0, 0, block});
        crypto::Hash32 u = crypto::gostHmac(pw, first);
        crypto::Hash32 t = u;
        // With iterations set to 1 the loop does not run, and the block is the first HMAC output
        // alone. Callers enforce at least kMinIterations.
        for (int i = 1; i < iterations; ++i) {
            u = crypto::gostHmac(pw, u);
            for (size_t j = 0; j < t.size(); ++j) {
                t[j] ^= u[j];
            }
        }
        out.insert(out.end(), t.begin(), t.end());
        wipe(u.data(), u.size());
        wipe(t.data(), t.size());
    }
    return out;
}

bool equalConstantTime(ByteView a, ByteView b)
{
    // Only a length mismatch returns early. Otherwise every byte is compared, so the running time
    // does not depend on where the first difference is.
    if (a.size() != b.size()) {
        return false;
    }
    uint8_t diff = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        diff |= static_cast<uint8_t>(a[i] ^ b[i]);
    }
    return diff == 0;
}

} // namespace

int DstuKeyMaterial::fieldDegree() const
{
    // The field degree is the little-endian word at offset 80 of the 100-byte curve block.
    return static_cast<int>(readWord(curve.data() + 80));
}

int DstuKeyMaterial::orderBits() const
{
    // The order bit count is the little-endian word in the last four bytes of the 156-byte params
    // block, at offset 152.
    return static_cast<int>(readWord(params.data() + 152));
}

int RsaKeyMaterial::modulusBits() const
{
    return der::bitLength(modulus);
}

Bytes PrivateKeyModel::encode() const
{
    Bytes content = der::integer(1);
    auto add = [&](uint32_t tag, const Bytes& inner) {
        Bytes tagged = der::explicitTag(tag, inner);
        content.insert(content.end(), tagged.begin(), tagged.end());
        // Each tagged copy holds secret bytes and is wiped once it has been appended.
        fennix::wipe(tagged.data(), tagged.size());
    };
    // Absent parts are left out, and the present ones are always written in tag order 0, 1, 2.
    if (signing) {
        Bytes k = encodeDstu(*signing);
        add(0, k);
        wipeBytes(k);
    }
    if (agreement) {
        Bytes k = encodeDstu(*agreement);
        add(1, k);
        wipeBytes(k);
    }
    if (rsa) {
        Bytes k = encodeRsa(*rsa);
        add(2, k);
        wipeBytes(k);
    }
    Bytes out = der::encode(der::Universal, true, der::Sequence, content);
    wipeBytes(content);
    return out;
}

PrivateKeyModel PrivateKeyModel::decode(ByteView encoding)
{
    Reader r = readVersionOne(encoding, Mode::Der, "private key expected", "unknown private key version");
    PrivateKeyModel key;
    Element e;
    // Each tag is looked for only after the ones before it, so the tags must appear in the order
    // encode writes them.
    if (r.nextIf(der::Context, 0, e)) {
        Reader in = Reader::inside(e);
        key.signing = decodeDstu(in.expect(der::Sequence));
        in.finish();
    }
    if (r.nextIf(der::Context, 1, e)) {
        Reader in = Reader::inside(e);
        key.agreement = decodeDstu(in.expect(der::Sequence));
        in.finish();
    }
    if (r.nextIf(der::Context, 2, e)) {
        Reader in = Reader::inside(e);
        key.rsa = decodeRsa(in.expect(der::Sequence));
        in.finish();
    }
    r.finish();
    return key;
}

void PrivateKeyModel::wipe()
{
    // Only private fields are wiped; the public keys, parameters, key identifiers and modulus stay
    // usable.
    for (auto* k : {&signing, &agreement}) {
        if (*k) {
            wipeBytes((*k)->privateKey);
        }
    }
    if (rsa) {
        for (Bytes* b :
             {&rsa->privateExponent, &rsa->prime1, &rsa->prime2, &rsa->exponent1, &rsa->exponent2, &rsa->coefficient}) {
            wipeBytes(*b);
        }
    }
}

Bytes protectPrivateKey(const PrivateKeyModel& key, const std::string& password, int iterations)
{
    // The range is checked before any random bytes are drawn or keys derived.
    if (iterations < kMinIterations || iterations > kMaxIterations) {
        throw ResultError(FNX_E_ARGUMENT);
    }
    const Bytes salt = crypto::random(32);
    const Bytes iv = crypto::random(8);
    Bytes keys = deriveKeys(password, salt, iterations);
    Bytes data = key.encode();
    // The encoding is encrypted in place with keys[0..31] as the cipher key.
    crypto::gostGamma(data, keys.data(), iv.data());
    const Bytes header = der::integer(1);
    const Bytes kdf = der::sequence({der::octetString(salt), der::integer(iterations)});
    const Bytes ivElement = der::octetString(iv);
    const Bytes encrypted = der::octetString(data);
    Bytes authenticated;
    // The MAC input is the exact DER bytes of the four elements placed in the container, which
    // lets openPrivateKey recompute it from each element's whole encoding.
    for (const Bytes* p : {&header, &kdf, &ivElement, &encrypted}) {
        authenticated.insert(authenticated.end(), p->begin(), p->end());
    }
    // The MAC uses the second 32 bytes of the derived keys.
    const crypto::Hash32 mac = crypto::gostHmac(ByteView(keys).subspan(32, 32), authenticated);
    wipeBytes(keys);
    return der::sequence({header, kdf, ivElement, encrypted, der::octetString(mac)});
}

PrivateKeyModel openPrivateKey(ByteView container, const std::string& password)
{
    const Element top = der::parseSingle(container, Mode::Der);
    if (!top.isUniversal(der::Sequence)) {
        fail("key container expected");
    }
    Reader r = Reader::inside(top);
    const Element version = r.expect(der::Integer);
    if (der::readSmallInteger(version) != 1) {
        fail("unknown key container version");
    }
    const Element kdf = r.expect(der::Sequence);
    Reader k = Reader::inside(kdf);
    const Bytes salt = der::readOctetString(k.expect(der::OctetString));
    const int64_t iterations = der::readSmallInteger(k.expect(der::Integer));
    k.finish();
    const Element ivElement = r.expect(der::OctetString);
    const Bytes iv = der::readOctetString(ivElement);
    const Element encrypted = r.expect(der::OctetString);
    const Bytes mac = der::readOctetString(r.expect(der::OctetString));
    r.finish();
    // These sizes and the iteration range are checked before the costly key derivation runs.
    if (salt.size() != 32 || iv.size() != 8 || mac.size() != 32 || iterations < kMinIterations
        || iterations > kMaxIterations) {
        fail("key container parameters");
    }
    Bytes keys = deriveKeys(password, salt, static_cast<int>(iterations));
    Bytes authenticated;
    for (const Element* e : {&version, &kdf, &ivElement, &encrypted}) {
        authenticated.insert(authenticated.end(), e->whole.begin(), e->whole.end());
    }
    const crypto::Hash32 expected = crypto::gostHmac(ByteView(keys).subspan(32, 32), authenticated);
    // The MAC is checked before decryption, so a wrong password or a changed byte gives
    // FNX_E_SIGNATURE without any plaintext being produced.
    if (!equalConstantTime(expected, mac)) {
        wipeBytes(keys);
        throw ResultError(FNX_E_SIGNATURE);
    }
    Bytes data = der::readOctetString(encrypted);
    crypto::gostGamma(data, keys.data(), iv.data());
    wipeBytes(keys);
    // The decrypted plaintext is wiped on both paths, whether decoding succeeds or throws.
    try {
        PrivateKeyModel key = PrivateKeyModel::decode(data);
        wipeBytes(data);
        return key;
    } catch (...) {
        wipeBytes(data);
        throw;
    }
}

} // namespace fennix
