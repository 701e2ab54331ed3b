/*
 * Verifies signatures over any to-be-signed bytes and produces RSA signatures. verifyWithKey picks
 * DSTU 4145 or RSA from the signature algorithm. Each helper then repacks the signature and public
 * key into the fixed layouts of the CSP or CSPI adapter that Library supplies. Key and parameter
 * extraction from a key algorithm identifier is shared by verification and by the
 * certificate-level wrappers, which reduce a certificate to its key algorithm and key bits.
 * Verification reports bad input or adapter failure as a returned code, while the extraction
 * functions and signRsa fail through failWith or FormatError.
 */
#include "Signing.h"

#include "Library.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace fennix {

namespace {

// Maps each of the five signature OIDs below to the CSPI digest size it is paired with. Any other
// OID gives 0, which verifyRsa treats as unsupported.
uint32_t shaBits(const std::string& oid)
{
    if (oid == "1.2.840.113549.1.1.5") {
        return CSPI_SHA1;
    }
    if (oid == "1.2.840.113549.1.1.14") {
        return CSPI_SHA224;
    }
    if (oid == "1.2.840.113549.1.1.11") {
        return CSPI_SHA256;
    }
    if (oid == "1.2.840.113549.1.1.12") {
        return CSPI_SHA384;
    }
    if (oid == "1.2.840.113549.1.1.13") {
        return CSPI_SHA512;
    }
    return 0;
}

int32_t verifyDstu(
    ByteView tbs, const std::string& oid, const Bytes& bits, const AlgorithmIdentifier& keyAlg, const Bytes& keyBits)
{
    // The key itself must also be DSTU 4145, not only the signature algorithm.
    if (keyTypeOfAlgorithm(keyAlg.oid) != FNX_KEY_DSTU4145) {
        return FNX_E_UNSUPPORTED;
    }
    CSPObject* csp = Library::instance().csp();
    if (csp == nullptr) {
        return FNX_E_NO_ADAPTER;
    }
    const DstuParameters p = dstuParametersOf(keyAlg);
    const auto publicKey = p.publicKey(keyBits);
    // The two little-endian OIDs keep r and s in stored order; for any other DSTU OID each half is
    // byte-reversed.
    const bool littleEndian = oid == oids::kDstu4145Le || oid == oids::kDstu4145OnbLe;
    // The signature is an OCTET STRING of r then s, each half of it.
    const Bytes sig = der::readOctetString(der::parseSingle(bits, der::Mode::Der));
    // The signature must split into two equal halves, each fitting a 76-byte slot. For example, 64
    // bytes gives two 32-byte halves.
    if (sig.empty() || sig.size() % 2 != 0 || sig.size() / 2 > 76) {
        return FNX_E_FORMAT;
    }
    // The adapter block holds r in bytes 0 to 75 and s in bytes 76 to 151, low byte first, with
    // unused high bytes zero. For a 64-byte big-endian signature, sig[31] goes to block[0] and
    // sig[63] to block[76].
    uint8_t block[152] = {};
    const size_t half = sig.size() / 2;
    for (size_t i = 0; i < half; ++i) {
        block[i] = littleEndian ? sig[i] : sig[half - 1 - i];
        block[76 + i] = littleEndian ? sig[half + i] : sig[2 * half - 1 - i];
    }
    uint8_t hash[32] = {};
    // Hashes with the sbox from the key's own parameters.
    if (csp->ops->GOST34311Hash(csp, tbs.data(), static_cast<uint32_t>(tbs.size()), p.sbox().data(), nullptr, hash)
        != CSP_OK) {
        return FNX_E_ADAPTER;
    }
    auto curve = p.curve();
    auto params = p.params();
    const int32_t rc = csp->ops->DSTU4145Verify(csp, hash, curve.data(), params.data(), publicKey.data(), block);
    if (rc == CSP_OK) {
        return FNX_OK;
    }
    // Only the adapter's bad-signature result maps to FNX_E_SIGNATURE; any other adapter error
    // becomes FNX_E_ADAPTER.
    return rc == CSP_E_SIGNATURE ? FNX_E_SIGNATURE : FNX_E_ADAPTER;
}

int32_t verifyRsa(
    ByteView tbs, const std::string& oid, const Bytes& bits, const AlgorithmIdentifier& keyAlg, const Bytes& keyBits)
{
    if (keyTypeOfAlgorithm(keyAlg.oid) != FNX_KEY_RSA) {
        return FNX_E_UNSUPPORTED;
    }
    const uint32_t hashBits = shaBits(oid);
    if (hashBits == 0) {
        return FNX_E_UNSUPPORTED;
    }
    CSPIObject* cspi = Library::instance().cspi();
    if (cspi == nullptr) {
        return FNX_E_NO_ADAPTER;
    }
    const RsaPublicKey key = rsaPublicKeyOf(keyAlg, keyBits);
    // Rounds the modulus bit length up to a multiple of 32 for the word arrays: 2047 bits becomes
    // 2048, and 2049 bits becomes 2080.
    const uint32_t modulusBits = static_cast<uint32_t>((der::bitLength(key.modulus) + 31) / 32 * 32);
    if (modulusBits < 1024 || modulusBits > CSPI_RSA_MAX_BITS) {
        return FNX_E_UNSUPPORTED;
    }
    const size_t sigSize = modulusBits / 8;
    // The signature is left-padded with zeros to exactly the modulus size; a magnitude longer than
    // that is rejected as a bad signature.
    const Bytes sigMagnitude = der::magnitude(bits);
    if (sigMagnitude.size() > sigSize) {
        return FNX_E_SIGNATURE;
    }
    Bytes signature(sigSize, 0);
    std::copy(
        sigMagnitude.begin(), sigMagnitude.end(), signature.end() - static_cast<std::ptrdiff_t>(sigMagnitude.size()));
    auto pub = std::make_unique<CSPIRSAPublicKey>();
    // Zeroed so the words above each value's length stay zero.
    std::memset(pub.get(), 0, sizeof(CSPIRSAPublicKey));
    const size_t words = modulusBits / 32;
    // Modulus and exponent are both written into arrays of the same word count, and a failed
    // conversion gives FNX_E_FORMAT.
    if (!CSPI_WordsFromBytes(key.modulus.data(), key.modulus.size(), pub->modulus, words)
        || !CSPI_WordsFromBytes(key.exponent.data(), key.exponent.size(), pub->publicExponent, words)) {
        return FNX_E_FORMAT;
    }
    const CSPIRSAParameters params{modulusBits, hashBits};
    uint8_t hash[CSPI_SHA_MAX_SIZE] = {};
    // The hash size comes from the signature OID, not from the key.
    if (cspi->ops->SHAHash(cspi, tbs.data(), static_cast<uint32_t>(tbs.size()), hashBits, hash) != CSPI_OK) {
        return FNX_E_ADAPTER;
    }
    const int32_t rc = cspi->ops->RSAVerify(cspi, hash, &params, pub.get(), signature.data());
    if (rc == CSPI_OK) {
        return FNX_OK;
    }
    return rc == CSPI_E_SIGNATURE ? FNX_E_SIGNATURE : FNX_E_ADAPTER;
}

} // namespace

RsaPublicKey rsaPublicKeyOf(const X509Certificate& cert)
{
    return rsaPublicKeyOf(cert.publicKeyAlgorithm(), cert.publicKeyBits());
}

RsaPublicKey rsaPublicKeyOf(const AlgorithmIdentifier& keyAlgorithm, const Bytes& keyBits)
{
    if (keyTypeOfAlgorithm(keyAlgorithm.oid) != FNX_KEY_RSA) {
        failWith(FNX_E_UNSUPPORTED);
    }
    const der::Element seq = der::parseSingle(keyBits, der::Mode::Der);
    if (!seq.isUniversal(der::Sequence)) {
        throw FormatError("RSAPublicKey expected");
    }
    // Reads modulus then exponent as unsigned INTEGERs; finish fails if anything follows them.
    der::Reader r = der::Reader::inside(seq);
    RsaPublicKey key;
    key.modulus = der::readUnsignedInteger(r.next());
    key.exponent = der::readUnsignedInteger(r.next());
    r.finish();
    return key;
}

int32_t verifyWith(ByteView tbs,
                   const AlgorithmIdentifier& algorithm,
                   const Bytes& signatureBits,
                   const X509Certificate& signer)
{
    return verifyWithKey(tbs, algorithm, signatureBits, signer.publicKeyAlgorithm(), signer.publicKeyBits());
}

int32_t verifyWithKey(ByteView tbs,
                      const AlgorithmIdentifier& algorithm,
                      const Bytes& signatureBits,
                      const AlgorithmIdentifier& keyAlgorithm,
                      const Bytes& keyBits)
{
    // Dispatches on the signature algorithm's key type. Each helper then checks the key's type
    // too, so an RSA signature against a DSTU key gives FNX_E_UNSUPPORTED.
    switch (keyTypeOfAlgorithm(algorithm.oid)) {
    case FNX_KEY_DSTU4145:
        return verifyDstu(tbs, algorithm.oid, signatureBits, keyAlgorithm, keyBits);
    case FNX_KEY_RSA:
        return verifyRsa(tbs, algorithm.oid, signatureBits, keyAlgorithm, keyBits);
    default:
        return FNX_E_UNSUPPORTED;
    }
}

DstuParameters dstuParametersOf(const AlgorithmIdentifier& keyAlgorithm)
{
    if (keyTypeOfAlgorithm(keyAlgorithm.oid) != FNX_KEY_DSTU4145) {
        failWith(FNX_E_UNSUPPORTED);
    }
    // Empty parameters cannot be decoded, so this is a format error rather than an unsupported
    // key.
    if (keyAlgorithm.parameters.empty()) {
        throw FormatError("DSTU 4145 parameters missing");
    }
    // Same endianness rule as verifyDstu.
    const bool littleEndian = keyAlgorithm.oid == oids::kDstu4145Le || keyAlgorithm.oid == oids::kDstu4145OnbLe;
    return DstuParameters::decode(keyAlgorithm.parameters, littleEndian);
}

AlgorithmIdentifier dstuSignatureAlgorithm()
{
    return AlgorithmIdentifier{oids::kDstu4145Le, {}};
}

AlgorithmIdentifier rsaSignatureAlgorithm()
{
    return AlgorithmIdentifier{"1.2.840.113549.1.1.11", der::null()};
}

Bytes signRsa(const Bytes& tbs, const CSPIRSAPrivateKey& key, uint32_t keyBits)
{
    CSPIObject* cspi = Library::instance().cspi();
    if (cspi == nullptr) {
        failWith(FNX_E_NO_ADAPTER);
    }
    uint8_t hash[CSPI_SHA_MAX_SIZE] = {};
    // Always SHA-256, paired with rsaSignatureAlgorithm. Adapter absence or failure fails rather
    // than returning a code.
    if (cspi->ops->SHAHash(cspi, tbs.data(), static_cast<uint32_t>(tbs.size()), CSPI_SHA256, hash) != CSPI_OK) {
        failWith(FNX_E_ADAPTER);
    }
    const CSPIRSAParameters params{keyBits, CSPI_SHA256};
    // keyBits sets the output size: 2048 bits gives a 256-byte signature.
    Bytes sig(keyBits / 8);
    if (cspi->ops->RSASign(cspi, hash, &params, &key, sig.data()) != CSPI_OK) {
        failWith(FNX_E_ADAPTER);
    }
    return sig;
}

DstuParameters dstuParametersOf(const X509Certificate& cert)
{
    return dstuParametersOf(cert.publicKeyAlgorithm());
}

int32_t verifyCertificateSignature(const X509Certificate& cert, const X509Certificate& issuer)
{
    // Checks cert's toBeSigned bytes with cert's own signature algorithm and value against the
    // issuer's public key.
    return verifyWith(cert.toBeSigned(), cert.signatureAlgorithm(), cert.signatureValue(), issuer);
}

} // namespace fennix
