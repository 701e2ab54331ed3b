// CMS signers made, signed and verified.
#include "Cms.h"
#include "CmsParts.h"
#include "DstuParameters.h"
#include "Library.h"
#include "Signing.h"

#include <algorithm>

namespace fennix {

using cmsparts::checked;
using der::Element;
using der::Mode;
using der::Reader;

namespace {

std::pair<Bytes, Bytes> rsaPublicKey(const X509Certificate& cert)
{
    // Only an RSA certificate key is accepted; the key bits must be a DER RSAPublicKey holding
    // exactly the modulus and the exponent.
    if (keyTypeOfAlgorithm(cert.publicKeyAlgorithm().oid) != FNX_KEY_RSA) {
        failWith(FNX_E_UNSUPPORTED);
    }
    const Element seq = der::parseSingle(cert.publicKeyBits(), Mode::Der);
    Reader r = Reader::inside(checked(seq, der::Sequence, "RSAPublicKey expected"));
    Bytes n = der::readUnsignedInteger(r.next());
    Bytes e = der::readUnsignedInteger(r.next());
    r.finish();
    return {std::move(n), std::move(e)};
}

// IssuerSerial ::= SEQUENCE { issuer GeneralNames, serialNumber INTEGER }; the directory name is [4].
Bytes encodeIssuerSerial(const X509Certificate& cert)
{
    // The issuer Name is put in [4] EXPLICIT as a directoryName GeneralName, which forms the only
    // entry of GeneralNames.
    const Bytes directoryName = der::explicitTag(4, cert.issuer().encoded());
    const Bytes generalNames = der::sequence({directoryName});
    const Bytes serial = der::encode(der::Universal, false, der::Integer, cert.serial());
    return der::sequence({generalNames, serial});
}

// Builds SigningCertificate or SigningCertificateV2 as SEQUENCE { SEQUENCE OF cert id } holding
// one cert id and no policies.
Bytes signingCertificateValue(const X509Certificate& cert, const std::string& hashOid, const Bytes& hash, bool v2)
{
    const Bytes issuerSerial = encodeIssuerSerial(cert);
    const Bytes certHash = der::octetString(hash);
    Bytes certId;
    if (!v2) {
        // Version 1 ESSCertID has no algorithm field, so its hash is carried with the issuer and
        // serial only.
        certId = der::sequence({certHash, issuerSerial});
    } else if (hashOid == cmsoid::kSha256) {
        // DER leaves out the default digest of ESSCertIDv2.
        certId = der::sequence({certHash, issuerSerial});
    } else {
        // Any hash other than SHA-256 names its algorithm explicitly, with no parameters.
        const Bytes alg = encodeAlgorithm(AlgorithmIdentifier{hashOid, {}});
        certId = der::sequence({alg, certHash, issuerSerial});
    }
    return der::sequence({der::sequence({certId})});
}

bool sameSerial(const Bytes& a, const Bytes& b)
{
    // Leading zero bytes are removed but one byte is always kept: {00 8F} and {8F} compare equal,
    // and {00} stays {00}.
    auto strip = [](const Bytes& v) {
        size_t i = 0;
        while (i + 1 < v.size() && v[i] == 0) {
            ++i;
        }
        return Bytes(v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
    };
    return strip(a) == strip(b);
}

bool sameName(const Bytes& a, const Bytes& b)
{
    if (a == b) {
        return true;
    }
    // Compared as text: the same name in another string type still names the same issuer.
    try {
        // Either name failing to decode makes the names differ, with no error passed on to the
        // caller.
        const Name na = Name::decode(der::parseSingle(a, Mode::Der));
        const Name nb = Name::decode(der::parseSingle(b, Mode::Der));
        return na.text() == nb.text();
    } catch (const FormatError&) {
        return false;
    }
}

// The signing-certificate checks of verification: exactly one entry, naming cert by hash, issuer and serial.
int32_t checkSigningCertificate(const SignerInfo& signer, const X509Certificate& cert, bool national)
{
    const auto entries = signer.signingCertificates();
    // A missing signing-certificate attribute, an empty one, or one with more than one entry all
    // fail.
    if (!entries || entries->size() != 1) {
        return FNX_E_SIGNATURE;
    }
    const SigningCertEntry& e = entries->front();
    Bytes expected;
    // National signers always hash the certificate with GOST 34.311 and the certificate's own
    // S-box, whatever hash OID the entry names.
    if (national) {
        const DstuParameters p = dstuParametersOf(cert);
        const auto h = crypto::gostHash(cert.encoded(), p.sbox().data());
        expected.assign(h.begin(), h.end());
    } else {
        // A hash OID that does not map to a SHA size gives bits 0 and fails the check rather than
        // being reported as unsupported.
        const uint32_t bits = shaBitsOfDigest(e.hashOid);
        if (bits == 0) {
            return FNX_E_SIGNATURE;
        }
        expected = crypto::sha(cert.encoded(), bits);
    }
    if (e.hash != expected) {
        return FNX_E_SIGNATURE;
    }
    // Only issuer-and-serial signers are checked against the entry and the certificate; a signer
    // identified any other way passes on the hash match alone.
    if (signer.sidKind == 1) {
        // The entry's issuer and serial are optional: each is compared only when the entry carries
        // it.
        if (!e.issuerEncoded.empty() && !sameName(e.issuerEncoded, signer.issuerEncoded)) {
            return FNX_E_SIGNATURE;
        }
        if (!e.serial.empty() && !sameSerial(e.serial, signer.serial)) {
            return FNX_E_SIGNATURE;
        }
        if (!sameName(signer.issuerEncoded, cert.issuer().encoded()) || !sameSerial(signer.serial, cert.serial())) {
            return FNX_E_SIGNATURE;
        }
    }
    return FNX_OK;
}

// The digest of the content (or the given one) must equal the message-digest attribute.
int32_t checkMessageDigest(const SignerInfo& signer, const Bytes& computed)
{
    const auto md = signer.messageDigest();
    // Exactly one signed message-digest attribute must be present; a duplicate fails even when
    // both copies match.
    if (!md || signer.countSigned(cmsoid::kMessageDigest) != 1 || *md != computed) {
        return FNX_E_SIGNATURE;
    }
    return FNX_OK;
}

// Fills in the issuer-and-serial signer identifier and the signed content-type and
// signing-certificate attributes; the signing time and message digest are added separately.
void setCommonAttributes(SignerInfo& s,
                         const X509Certificate& cert,
                         const std::string& contentType,
                         const Bytes& certHash,
                         const std::string& certHashOid,
                         bool v2)
{
    s.sidKind = 1;
    s.version = 1;
    s.issuerEncoded = cert.issuer().encoded();
    s.serial = cert.serial();
    s.hasSignedAttributes = true;
    s.setSigned(cmsoid::kContentType, der::oid(contentType));
    s.setSigned(v2 ? cmsoid::kSigningCertificateV2 : cmsoid::kSigningCertificate,
                signingCertificateValue(cert, certHashOid, certHash, v2));
}

} // namespace

// --- signing ---------------------------------------------------------------------------------------------

namespace cms {

uint32_t rsaDigestBits(int modulusBits)
{
    // For example, a 1024-bit modulus selects CSPI_SHA1 and a 2048-bit or larger one selects
    // CSPI_SHA256; the result is also used as the bit count for crypto::sha.
    return modulusBits < 2048 ? CSPI_SHA1 : CSPI_SHA256;
}

SignerInfo makeSignerDstu(const X509Certificate& cert,
                          const std::string& contentType,
                          const std::optional<ByteView>& content,
                          const std::optional<ByteView>& digest)
{
    if (keyTypeOfAlgorithm(cert.publicKeyAlgorithm().oid) != FNX_KEY_DSTU4145) {
        failWith(FNX_E_UNSUPPORTED);
    }
    const DstuParameters p = dstuParametersOf(cert);
    SignerInfo s;
    s.digestAlgorithm = gostDigestAlgorithm();
    s.signatureAlgorithm = AlgorithmIdentifier{oids::kDstu4145Le, {}};
    const auto certHash = crypto::gostHash(cert.encoded(), p.sbox().data());
    setCommonAttributes(s, cert, contentType, Bytes(certHash.begin(), certHash.end()), oids::kGost34311, true);
    // The certificate's S-box is stored so that later hashing for this signer can use the same
    // substitution table.
    s.hashSbox = p.sbox();
    // A given digest wins over content and must be exactly 32 bytes; with neither present, no
    // message-digest attribute is set.
    if (digest) {
        if (digest->size() != 32) {
            failWith(FNX_E_ARGUMENT);
        }
        s.setSigned(cmsoid::kMessageDigest, der::octetString(*digest));
    } else if (content) {
        const auto h = crypto::gostHash(*content, p.sbox().data());
        s.setSigned(cmsoid::kMessageDigest, der::octetString(h));
    }
    return s;
}

SignerInfo makeSignerRsa(const X509Certificate& cert,
                         const std::string& contentType,
                         const std::optional<ByteView>& content,
                         const std::optional<ByteView>& digest)
{
    const auto [n, e] = rsaPublicKey(cert);
    const int bits = der::bitLength(n);
    const uint32_t hashBits = rsaDigestBits(bits);
    SignerInfo s;
    s.digestAlgorithm = shaDigestAlgorithm(hashBits);
    s.signatureAlgorithm = AlgorithmIdentifier{oids::kRsa, der::null()};
    const Bytes certHash = crypto::sha(cert.encoded(), hashBits);
    // Any hash other than SHA-1 selects the V2 signing-certificate attribute, which can name its
    // hash algorithm.
    setCommonAttributes(s, cert, contentType, certHash, shaDigestOid(hashBits), hashBits != CSPI_SHA1);
    s.rsaModulusBits = bits;
    s.rsaDigestBits = static_cast<int32_t>(hashBits);
    if (digest) {
        // A given digest must be between 1 and 64 bytes; its length is not compared with the hash
        // size chosen from the modulus.
        if (digest->empty() || digest->size() > 64) {
            failWith(FNX_E_ARGUMENT);
        }
        s.setSigned(cmsoid::kMessageDigest, der::octetString(*digest));
    } else if (content) {
        s.setSigned(cmsoid::kMessageDigest, der::octetString(crypto::sha(*content, hashBits)));
    }
    return s;
}

void signDstu(SignerInfo& signer, const DstuKeyMaterial& key, const der::Time& signingTime)
{
    // The signing time must be set before the signed attributes are encoded, because the signature
    // covers that encoding.
    signer.setSigned(cmsoid::kSigningTime, der::x509Time(signingTime));
    const Bytes toSign = signer.signedAttributesForSignature();
    // The key's S-box is used here, not the one stored on the signer.
    const auto hash = crypto::gostHash(toSign, key.sbox.data());
    signer.signatureAlgorithm = AlgorithmIdentifier{oids::kDstu4145Le, {}};
    signer.signature = crypto::dstuSign(key, hash);
}

void signRsa(SignerInfo& signer, const RsaKeyMaterial& key, const der::Time& signingTime)
{
    // A signer with no recognised SHA digest algorithm gets one picked from the key's modulus
    // size, and that choice is recorded so verification hashes the same way.
    uint32_t hashBits = shaBitsOfDigest(signer.digestAlgorithm.oid);
    if (hashBits == 0) {
        hashBits = rsaDigestBits(key.modulusBits());
        signer.digestAlgorithm = shaDigestAlgorithm(hashBits);
    }
    signer.setSigned(cmsoid::kSigningTime, der::x509Time(signingTime));
    const Bytes toSign = signer.signedAttributesForSignature();
    const Bytes hash = crypto::sha(toSign, hashBits);
    signer.signatureAlgorithm = AlgorithmIdentifier{oids::kRsa, der::null()};
    signer.signature = crypto::rsaSign(key, hash, hashBits);
}

int32_t verifyDstuAttributes(const SignerInfo& signer, const X509Certificate& cert)
{
    if (signer.keyType() != FNX_KEY_DSTU4145 || !signer.hasSignedAttributes) {
        return FNX_E_SIGNATURE;
    }
    const DstuParameters p = dstuParametersOf(cert);
    const auto publicKey = p.publicKey(cert.publicKeyBits());
    // Only the signed attributes are hashed; the content is tied in earlier through the
    // message-digest check.
    const auto hash = crypto::gostHash(signer.signedAttributesForSignature(), p.sbox().data());
    // Signatures of this signature algorithm are little-endian; read the nested form some signers write too.
    const int orderBits = static_cast<int>(p.params()[152] | (p.params()[153] << 8));
    const size_t half = static_cast<size_t>((orderBits + 7) / 8);
    Bytes sig = signer.signature;
    // A signature of the wrong length that starts with the OCTET STRING tag is taken as wrapped,
    // and the octets inside it are used instead.
    if (sig.size() != 2 * half && sig.size() > 2 && sig[0] == der::OctetString) {
        try {
            sig = der::readOctetString(der::parseSingle(signer.signature, Mode::Der));
        } catch (const FormatError&) {
            return FNX_E_SIGNATURE;
        }
    }
    // For the big-endian signature OIDs, each half is reversed on its own, giving the
    // little-endian order that dstuVerify receives.
    if (signer.signatureAlgorithm.oid == oids::kDstu4145Be || signer.signatureAlgorithm.oid == oids::kDstu4145OnbBe) {
        if (sig.size() != 2 * half) {
            return FNX_E_SIGNATURE;
        }
        std::reverse(sig.begin(), sig.begin() + static_cast<std::ptrdiff_t>(half));
        std::reverse(sig.begin() + static_cast<std::ptrdiff_t>(half), sig.end());
    }
    return crypto::dstuVerify(p.curve().data(), p.params().data(), publicKey.data(), hash, sig);
}

int32_t verifyRsaAttributes(const SignerInfo& signer, const X509Certificate& cert)
{
    if (signer.keyType() != FNX_KEY_RSA || !signer.hasSignedAttributes) {
        return FNX_E_SIGNATURE;
    }
    const uint32_t bits = shaBitsOfDigest(signer.digestAlgorithm.oid);
    if (bits == 0) {
        // An unknown digest algorithm reports FNX_E_UNSUPPORTED here, whereas verifyRsa rejects
        // the same case earlier with FNX_E_SIGNATURE.
        return FNX_E_UNSUPPORTED;
    }
    const auto [n, e] = rsaPublicKey(cert);
    const Bytes hash = crypto::sha(signer.signedAttributesForSignature(), bits);
    return crypto::rsaVerify(n, e, hash, bits, signer.signature);
}

int32_t verifyDstu(const SignerInfo& signer,
                   const X509Certificate& cert,
                   const std::optional<ByteView>& content,
                   const std::optional<ByteView>& digest)
{
    // The checks run from cheapest to costliest: key type, attribute presence and digest OID,
    // signing certificate, message digest, and the signature last.
    if (keyTypeOfAlgorithm(cert.publicKeyAlgorithm().oid) != FNX_KEY_DSTU4145) {
        return FNX_E_UNSUPPORTED;
    }
    if (!signer.hasSignedAttributes || signer.digestAlgorithm.oid != oids::kGost34311) {
        return FNX_E_SIGNATURE;
    }
    if (int32_t rc = checkSigningCertificate(signer, cert, true); rc != FNX_OK) {
        return rc;
    }
    const DstuParameters p = dstuParametersOf(cert);
    Bytes computed;
    // A caller-supplied digest is used as it is and replaces hashing the content; with neither one
    // there is nothing to compare, so the argument error is returned.
    if (digest) {
        computed.assign(digest->begin(), digest->end());
    } else if (content) {
        const auto h = crypto::gostHash(*content, p.sbox().data());
        computed.assign(h.begin(), h.end());
    } else {
        return FNX_E_ARGUMENT;
    }
    if (int32_t rc = checkMessageDigest(signer, computed); rc != FNX_OK) {
        return rc;
    }
    return verifyDstuAttributes(signer, cert);
}

int32_t verifyRsa(const SignerInfo& signer,
                  const X509Certificate& cert,
                  const std::optional<ByteView>& content,
                  const std::optional<ByteView>& digest)
{
    if (keyTypeOfAlgorithm(cert.publicKeyAlgorithm().oid) != FNX_KEY_RSA) {
        return FNX_E_UNSUPPORTED;
    }
    // Content is hashed with the size named by the signer's digest algorithm, not one derived from
    // the modulus.
    const uint32_t bits = shaBitsOfDigest(signer.digestAlgorithm.oid);
    if (!signer.hasSignedAttributes || bits == 0) {
        return FNX_E_SIGNATURE;
    }
    if (int32_t rc = checkSigningCertificate(signer, cert, false); rc != FNX_OK) {
        return rc;
    }
    Bytes computed;
    if (digest) {
        computed.assign(digest->begin(), digest->end());
    } else if (content) {
        computed = crypto::sha(*content, bits);
    } else {
        return FNX_E_ARGUMENT;
    }
    if (int32_t rc = checkMessageDigest(signer, computed); rc != FNX_OK) {
        return rc;
    }
    return verifyRsaAttributes(signer, cert);
}

int findSigner(const SignedData& sd, const X509Certificate& cert)
{
    // Returns the index of the first issuer-and-serial signer that names cert; signers identified
    // by key identifier are never matched, and -1 means no match.
    for (size_t i = 0; i < sd.signers.size(); ++i) {
        const SignerInfo& s = sd.signers[i];
        if (s.sidKind == 1 && sameSerial(s.serial, cert.serial())
            && sameName(s.issuerEncoded, cert.issuer().encoded())) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace cms

} // namespace fennix
