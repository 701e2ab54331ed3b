/*
 * Holds the editable fields of an X.509 certificate, turns them into the to-be-signed structure,
 * and parses certification requests into their parts. A draft is seeded from an existing
 * certificate or starts empty, is edited through helpers that keep one extension per identifier,
 * and is then encoded by encodeToBeSigned. readRequestParts splits a request into its signed info,
 * algorithm, signature, subject, key and requested extensions. RequestParts::verifySignature
 * checks that signature against the request's own key by wrapping the key in a certificate built
 * from a draft.
 */
#include "CertificateDraft.h"

#include "CmsCrypto.h"
#include "DstuParameters.h"
#include "Library.h"
#include "Signing.h"

#include <algorithm>

namespace fennix {

namespace {

constexpr const char* kExtensionRequest = "1.2.840.113549.1.9.14";

// Linear search returning the first extension with the identifier, or null.
const Extension* findIn(const std::vector<Extension>& exts, const std::string& oid)
{
    for (const Extension& e : exts) {
        if (e.oid == oid) {
            return &e;
        }
    }
    return nullptr;
}

Bytes wholeOf(const der::Element& e)
{
    return Bytes(e.whole.begin(), e.whole.end());
}

} // namespace

CertificateDraft CertificateDraft::from(const X509Certificate& cert)
{
    CertificateDraft d;
    d.serial = cert.serial();
    d.issuer = cert.issuer().encoded();
    d.subject = cert.subject().encoded();
    d.notBefore = cert.notBefore();
    d.notAfter = cert.notAfter();
    d.hasValidity = true;
    d.publicKeyInfo = cert.publicKeyInfo();
    d.extensions = cert.extensions();
    return d;
}

// Replaces an extension with the same identifier in place, keeping its position, or else appends
// it; this keeps identifiers unique in the list.
void CertificateDraft::setExtension(const Extension& ext)
{
    for (Extension& e : extensions) {
        if (e.oid == ext.oid) {
            e = ext;
            return;
        }
    }
    extensions.push_back(ext);
}

void CertificateDraft::removeExtension(const std::string& oid)
{
    std::erase_if(extensions, [&](const Extension& e) { return e.oid == oid; });
}

const Extension* CertificateDraft::findExtension(const std::string& oid) const
{
    return findIn(extensions, oid);
}

int CertificateDraft::keyType() const
{
    // A draft without a key gives FNX_E_STATE through failWith.
    if (publicKeyInfo.empty()) {
        failWith(FNX_E_STATE);
    }
    // The key info's first element is the algorithm identifier, and its identifier selects the key
    // type.
    der::Reader r = der::Reader::inside(der::parseSingle(publicKeyInfo, der::Mode::Der));
    return keyTypeOfAlgorithm(decodeAlgorithmIdentifier(r.next()).oid);
}

Bytes CertificateDraft::keyIdentifier() const
{
    // A key id taken from a request takes precedence over one derived from the key.
    if (!requestKeyId.empty()) {
        return requestKeyId;
    }
    if (publicKeyInfo.empty()) {
        failWith(FNX_E_STATE);
    }
    der::Reader r = der::Reader::inside(der::parseSingle(publicKeyInfo, der::Mode::Der));
    const AlgorithmIdentifier alg = decodeAlgorithmIdentifier(r.next());
    const der::Bits bits = der::readBitString(r.next());
    const int type = keyTypeOfAlgorithm(alg.oid);
    // DSTU 4145 keys hash the public key's bit-string bytes with the GOST hash, using the S-box
    // from the key parameters, which are read little-endian for the two Le identifiers; RSA keys
    // use a 160-bit SHA of the same bytes.
    if (type == FNX_KEY_DSTU4145) {
        const bool littleEndian = alg.oid == oids::kDstu4145Le || alg.oid == oids::kDstu4145OnbLe;
        const DstuParameters params = DstuParameters::decode(alg.parameters, littleEndian);
        const auto hash = crypto::gostHash(bits.bytes, params.sbox().data());
        return Bytes(hash.begin(), hash.end());
    }
    if (type == FNX_KEY_RSA) {
        return crypto::sha(bits.bytes, 160);
    }
    failWith(FNX_E_UNSUPPORTED);
}

Bytes CertificateDraft::encodeToBeSigned(const AlgorithmIdentifier& algorithm) const
{
    // Every mandatory field must be set; extensions are optional, and the [3] element is left out
    // entirely when the list is empty.
    if (serial.empty() || issuer.empty() || subject.empty() || !hasValidity || publicKeyInfo.empty()) {
        failWith(FNX_E_STATE);
    }
    const Bytes alg = encodeAlgorithm(algorithm);
    const Bytes serialElement = der::encode(der::Universal, false, der::Integer, serial);
    const Bytes validity = der::sequence({der::x509Time(notBefore), der::x509Time(notAfter)});
    const Bytes exts = extensions.empty() ? Bytes{} : der::explicitTag(3, encodeExtensions(extensions));
    // The version is integer 2 under tag [0]; issuer, subject and key info are stored already
    // encoded and go in unchanged.
    return der::sequence(
        {der::explicitTag(0, der::integer(2)), serialElement, alg, issuer, validity, subject, publicKeyInfo, exts});
}

// CertificationRequest ::= SEQUENCE { certificationRequestInfo SEQUENCE { version, subject,
//   subjectPKInfo, attributes [0] IMPLICIT SET OF Attribute }, signatureAlgorithm, signature }
RequestParts readRequestParts(ByteView encoded)
{
    RequestParts parts;
    const der::Element request = der::parseSingle(encoded, der::Mode::Der);
    if (!request.isUniversal(der::Sequence)) {
        throw FormatError("CertificationRequest expected");
    }
    der::Reader top = der::Reader::inside(request);
    const der::Element info = top.expect(der::Sequence);
    parts.info = wholeOf(info);
    parts.signatureAlgorithm = decodeAlgorithmIdentifier(top.next());
    const der::Bits signature = der::readBitString(top.next());
    top.finish();
    // Signatures with unused bits are rejected because the signature bytes are taken as whole
    // octets.
    if (signature.unusedBits != 0) {
        throw FormatError("request signature not whole octets");
    }
    parts.signature = signature.bytes;
    der::Reader r = der::Reader::inside(info);
    // Only version 0 is accepted.
    if (der::readSmallInteger(r.next()) != 0) {
        throw FormatError("unknown request version");
    }
    const der::Element subject = r.expect(der::Sequence);
    // The subject is decoded only to check its form; the stored subject is its original encoding.
    Name::decode(subject);
    parts.subject = wholeOf(subject);
    const der::Element spki = r.expect(der::Sequence);
    parts.publicKeyInfo = wholeOf(spki);
    der::Element attributes;
    // Attributes are optional. Each one is a type with a set of values; only the extension request
    // type is read and the others are skipped. Its first value gives the requested extensions, and
    // a subject key id among them becomes the request key id.
    if (r.nextIf(der::Context, 0, attributes)) {
        der::Reader a = der::Reader::inside(attributes);
        while (!a.atEnd()) {
            der::Reader attribute = der::Reader::inside(a.expect(der::Sequence));
            const std::string type = der::readOid(attribute.next());
            const der::Element values = attribute.expect(der::Set);
            if (type != kExtensionRequest) {
                continue;
            }
            der::Reader v = der::Reader::inside(values);
            parts.extensions = readExtensions(v.next());
            if (const Extension* ski = findIn(parts.extensions, oids::kSubjectKeyId)) {
                parts.keyId = der::readOctetString(extensionValue(*ski));
            }
        }
    }
    return parts;
}

int32_t RequestParts::verifySignature() const
{
    // The signature is checked as a certificate's would be, with a stand-in certificate carrying the key.
    CertificateDraft holder;
    // The serial, issuer, subject and validity only satisfy encodeToBeSigned; verifyWith receives
    // the request's own info bytes and signature, while the certificate built here supplies the
    // key.
    holder.serial = {1};
    holder.issuer = subject;
    holder.subject = subject;
    holder.notBefore = der::Time{2000, 1, 1, 0, 0, 0, 0};
    holder.notAfter = holder.notBefore;
    holder.hasValidity = true;
    holder.publicKeyInfo = publicKeyInfo;
    const Bytes tbs = holder.encodeToBeSigned(signatureAlgorithm);
    const X509Certificate standIn =
        X509Certificate::decode(der::sequence({tbs, encodeAlgorithm(signatureAlgorithm), der::bitString(Bytes{0})}));
    return verifyWith(info, signatureAlgorithm, signature, standIn);
}

} // namespace fennix
