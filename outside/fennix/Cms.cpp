#include "Cms.h"

#include "DstuParameters.h"
#include "Library.h"
#include "Signing.h"

#include <algorithm>
#include <cstring>

namespace fennix {

using der::Element;
using der::Mode;
using der::Reader;

namespace {

Bytes whole(const Element& e)
{
    return Bytes(e.whole.begin(), e.whole.end());
}

Bytes join(const std::vector<Bytes>& parts)
{
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

Bytes sortedSet(std::vector<Bytes> items, uint8_t cls, uint32_t tag)
{
    std::sort(items.begin(), items.end());
    return der::encode(cls, true, tag, join(items));
}

// A constructed element re-encoded in DER form from the received one: indefinite lengths become definite.
// Used only on attribute values, which must be DER already when they were signed.
std::vector<CmsAttribute> decodeAttributes(const Element& set)
{
    std::vector<CmsAttribute> out;
    Reader r = Reader::inside(set);
    while (!r.atEnd()) {
        const Element attr = r.expect(der::Sequence);
        Reader a = Reader::inside(attr);
        CmsAttribute ca;
        ca.oid = der::readOid(a.expect(der::ObjectId));
        const Element values = a.expect(der::Set);
        Reader v = Reader::inside(values);
        while (!v.atEnd()) {
            ca.values.push_back(whole(v.next()));
        }
        a.finish();
        out.push_back(std::move(ca));
    }
    return out;
}

Bytes encodeAttributes(const std::vector<CmsAttribute>& attrs, uint8_t cls, uint32_t tag)
{
    std::vector<Bytes> items;
    for (const CmsAttribute& a : attrs) {
        items.push_back(a.encode());
    }
    return sortedSet(std::move(items), cls, tag);
}

const Element& checked(const Element& e, uint32_t tag, const char* what)
{
    if (!e.isUniversal(tag)) {
        fail(what);
    }
    return e;
}

// Key type by the OID of a signature or key algorithm, with the digest-only identifiers some signers use.
int keyTypeOfSignatureAlgorithm(const std::string& oid)
{
    const int t = keyTypeOfAlgorithm(oid);
    if (t != FNX_KEY_UNKNOWN) {
        return t;
    }
    if (oid == oids::kGost34311) {
        return FNX_KEY_DSTU4145;
    }
    return FNX_KEY_UNKNOWN;
}

// RSAPublicKey of a certificate: modulus and exponent magnitudes.
std::pair<Bytes, Bytes> rsaPublicKey(const X509Certificate& cert)
{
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
    const Bytes directoryName = der::explicitTag(4, cert.issuer().encoded());
    const Bytes generalNames = der::sequence({directoryName});
    const Bytes serial = der::encode(der::Universal, false, der::Integer, cert.serial());
    return der::sequence({generalNames, serial});
}

Bytes signingCertificateValue(const X509Certificate& cert, const std::string& hashOid, const Bytes& hash, bool v2)
{
    const Bytes issuerSerial = encodeIssuerSerial(cert);
    const Bytes certHash = der::octetString(hash);
    Bytes certId;
    if (!v2) {
        certId = der::sequence({certHash, issuerSerial});
    } else if (hashOid == cmsoid::kSha256) {
        // DER leaves out the default digest of ESSCertIDv2.
        certId = der::sequence({certHash, issuerSerial});
    } else {
        const Bytes alg = encodeAlgorithm(AlgorithmIdentifier{hashOid, {}});
        certId = der::sequence({alg, certHash, issuerSerial});
    }
    return der::sequence({der::sequence({certId})});
}

bool sameSerial(const Bytes& a, const Bytes& b)
{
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
    if (!entries || entries->size() != 1) {
        return FNX_E_SIGNATURE;
    }
    const SigningCertEntry& e = entries->front();
    Bytes expected;
    if (national) {
        const DstuParameters p = dstuParametersOf(cert);
        const auto h = crypto::gostHash(cert.encoded(), p.sbox().data());
        expected.assign(h.begin(), h.end());
    } else {
        const uint32_t bits = shaBitsOfDigest(e.hashOid);
        if (bits == 0) {
            return FNX_E_SIGNATURE;
        }
        expected = crypto::sha(cert.encoded(), bits);
    }
    if (e.hash != expected) {
        return FNX_E_SIGNATURE;
    }
    if (signer.sidKind == 1) {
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
    if (!md || signer.countSigned(cmsoid::kMessageDigest) != 1 || *md != computed) {
        return FNX_E_SIGNATURE;
    }
    return FNX_OK;
}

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

// --- identifiers -----------------------------------------------------------------------------------------

uint32_t shaBitsOfDigest(const std::string& oid)
{
    if (oid == cmsoid::kSha1) {
        return CSPI_SHA1;
    }
    if (oid == cmsoid::kSha224) {
        return CSPI_SHA224;
    }
    if (oid == cmsoid::kSha256) {
        return CSPI_SHA256;
    }
    if (oid == cmsoid::kSha384) {
        return CSPI_SHA384;
    }
    if (oid == cmsoid::kSha512) {
        return CSPI_SHA512;
    }
    return 0;
}

const char* shaDigestOid(uint32_t bits)
{
    switch (bits) {
    case CSPI_SHA1:
        return cmsoid::kSha1;
    case CSPI_SHA224:
        return cmsoid::kSha224;
    case CSPI_SHA256:
        return cmsoid::kSha256;
    case CSPI_SHA384:
        return cmsoid::kSha384;
    case CSPI_SHA512:
        return cmsoid::kSha512;
    default:
        return nullptr;
    }
}

AlgorithmIdentifier gostDigestAlgorithm()
{
    return AlgorithmIdentifier{oids::kGost34311, {}};
}

AlgorithmIdentifier shaDigestAlgorithm(uint32_t bits)
{
    const char* oid = shaDigestOid(bits);
    if (oid == nullptr) {
        failWith(FNX_E_UNSUPPORTED);
    }
    return AlgorithmIdentifier{oid, der::null()};
}

// --- attributes ------------------------------------------------------------------------------------------

Bytes CmsAttribute::encode() const
{
    std::vector<Bytes> vs = values;
    return der::sequence({der::oid(oid), sortedSet(std::move(vs), der::Universal, der::Set)});
}

const CmsAttribute* SignerInfo::findSigned(const std::string& oid) const
{
    for (const CmsAttribute& a : signedAttributes) {
        if (a.oid == oid) {
            return &a;
        }
    }
    return nullptr;
}

const CmsAttribute* SignerInfo::findUnsigned(const std::string& oid) const
{
    for (const CmsAttribute& a : unsignedAttributes) {
        if (a.oid == oid) {
            return &a;
        }
    }
    return nullptr;
}

int SignerInfo::countSigned(const std::string& oid) const
{
    return static_cast<int>(std::count_if(
        signedAttributes.begin(), signedAttributes.end(), [&](const CmsAttribute& a) { return a.oid == oid; }));
}

void SignerInfo::setSigned(const std::string& oid, const Bytes& value)
{
    signedAttributesReceived.clear();
    for (CmsAttribute& a : signedAttributes) {
        if (a.oid == oid) {
            a.values = {value};
            return;
        }
    }
    signedAttributes.push_back(CmsAttribute{oid, {value}});
}

void SignerInfo::addSigned(const CmsAttribute& attribute)
{
    signedAttributesReceived.clear();
    signedAttributes.push_back(attribute);
}

Bytes SignerInfo::signedAttributesForSignature() const
{
    if (!signedAttributesReceived.empty()) {
        const Element e = der::parseSingle(signedAttributesReceived, Mode::Ber);
        if (!e.indefinite) {
            Bytes out = signedAttributesReceived;
            out[0] = 0x31;
            return out;
        }
        // An indefinite length cannot have been signed as such: its DER form was.
    }
    return encodeAttributes(signedAttributes, der::Universal, der::Set);
}

std::optional<Bytes> SignerInfo::messageDigest() const
{
    const CmsAttribute* a = findSigned(cmsoid::kMessageDigest);
    if (!a) {
        return std::nullopt;
    }
    if (a->values.size() != 1) {
        fail("message digest must have one value");
    }
    return der::readOctetString(der::parseSingle(a->values[0], Mode::Ber));
}

std::optional<der::Time> SignerInfo::signingTime() const
{
    const CmsAttribute* a = findSigned(cmsoid::kSigningTime);
    if (!a) {
        return std::nullopt;
    }
    if (a->values.size() != 1) {
        fail("signing time must have one value");
    }
    return der::readTime(der::parseSingle(a->values[0], Mode::Ber));
}

std::optional<std::vector<SigningCertEntry>> SignerInfo::signingCertificates() const
{
    const bool v2 = findSigned(cmsoid::kSigningCertificateV2) != nullptr;
    const CmsAttribute* a = v2 ? findSigned(cmsoid::kSigningCertificateV2) : findSigned(cmsoid::kSigningCertificate);
    if (!a) {
        return std::nullopt;
    }
    if (a->values.size() != 1 || (v2 && findSigned(cmsoid::kSigningCertificate))) {
        fail("signing certificate must be one attribute with one value");
    }
    // SigningCertificate(V2) ::= SEQUENCE { certs SEQUENCE OF ESSCertID(v2), policies SEQUENCE OF ... OPTIONAL }
    const Element top = der::parseSingle(a->values[0], Mode::Ber);
    Reader r = Reader::inside(checked(top, der::Sequence, "SigningCertificate expected"));
    const Element certs = r.expect(der::Sequence);
    std::vector<SigningCertEntry> out;
    Reader c = Reader::inside(certs);
    while (!c.atEnd()) {
        const Element id = c.expect(der::Sequence);
        Reader i = Reader::inside(id);
        SigningCertEntry entry;
        entry.hashOid = v2 ? cmsoid::kSha256 : cmsoid::kSha1;
        Element first = i.next();
        if (v2 && first.isUniversal(der::Sequence)) {
            entry.hashOid = decodeAlgorithmIdentifier(first).oid;
            first = i.next();
        }
        entry.hash = der::readOctetString(first);
        if (!i.atEnd()) {
            const Element issuerSerial = i.expect(der::Sequence);
            Reader is = Reader::inside(issuerSerial);
            const Element names = is.expect(der::Sequence);
            Reader n = Reader::inside(names);
            while (!n.atEnd()) {
                const Element gn = n.next();
                if (gn.isContext(4) && gn.constructed && entry.issuerEncoded.empty()) {
                    Reader inner = Reader::inside(gn);
                    entry.issuerEncoded = whole(inner.expect(der::Sequence));
                }
            }
            const ByteView sv = der::readIntegerBytes(is.expect(der::Integer));
            entry.serial.assign(sv.begin(), sv.end());
        }
        out.push_back(std::move(entry));
    }
    return out;
}

std::optional<Bytes> SignerInfo::timeStampToken() const
{
    const CmsAttribute* a = findSigned(cmsoid::kContentTimeStamp);
    if (!a) {
        a = findUnsigned(cmsoid::kTimeStampToken);
    }
    if (!a || a->values.empty()) {
        return std::nullopt;
    }
    return a->values.front();
}

std::string SignerInfo::contentType() const
{
    const CmsAttribute* a = findSigned(cmsoid::kContentType);
    if (!a || a->values.size() != 1) {
        return {};
    }
    return der::readOid(der::parseSingle(a->values[0], Mode::Ber));
}

int SignerInfo::keyType() const
{
    return keyTypeOfSignatureAlgorithm(signatureAlgorithm.oid);
}

Bytes SignerInfo::encode() const
{
    std::vector<Bytes> parts;
    parts.push_back(der::integer(sidKind == 2 ? 3 : version));
    if (sidKind == 2) {
        parts.push_back(der::encode(der::Context, false, 0, subjectKeyId));
    } else {
        parts.push_back(der::sequence({issuerEncoded, der::encode(der::Universal, false, der::Integer, serial)}));
    }
    parts.push_back(encodeAlgorithm(digestAlgorithm));
    if (hasSignedAttributes) {
        if (!signedAttributesReceived.empty() && !der::parseSingle(signedAttributesReceived, Mode::Ber).indefinite) {
            parts.push_back(signedAttributesReceived);
        } else {
            parts.push_back(encodeAttributes(signedAttributes, der::Context, 0));
        }
    }
    parts.push_back(encodeAlgorithm(signatureAlgorithm));
    parts.push_back(der::octetString(signature));
    if (!unsignedAttributes.empty()) {
        parts.push_back(encodeAttributes(unsignedAttributes, der::Context, 1));
    }
    return der::encode(der::Universal, true, der::Sequence, join(parts));
}

SignerInfo SignerInfo::decode(const Element& element)
{
    SignerInfo s;
    Reader r = Reader::inside(checked(element, der::Sequence, "SignerInfo expected"));
    s.version = static_cast<int>(der::readSmallInteger(r.expect(der::Integer)));
    const Element sid = r.next();
    if (sid.isUniversal(der::Sequence)) {
        s.sidKind = 1;
        Reader i = Reader::inside(sid);
        const Element issuer = i.expect(der::Sequence);
        Name::decode(issuer);
        s.issuerEncoded = whole(issuer);
        if (issuer.indefinite) {
            fail("issuer name must be DER");
        }
        const ByteView sv = der::readIntegerBytes(i.expect(der::Integer));
        s.serial.assign(sv.begin(), sv.end());
        i.finish();
    } else if (sid.isContext(0)) {
        s.sidKind = 2;
        if (sid.constructed) {
            fail("subject key identifier must be primitive");
        }
        s.subjectKeyId.assign(sid.content.begin(), sid.content.end());
    } else {
        fail("signer identifier expected");
    }
    s.digestAlgorithm = decodeAlgorithmIdentifier(r.expect(der::Sequence));
    Element e;
    s.hasSignedAttributes = false;
    if (r.nextIf(der::Context, 0, e)) {
        if (!e.constructed) {
            fail("signed attributes malformed");
        }
        s.hasSignedAttributes = true;
        s.signedAttributes = decodeAttributes(e);
        s.signedAttributesReceived = whole(e);
    }
    s.signatureAlgorithm = decodeAlgorithmIdentifier(r.expect(der::Sequence));
    s.signature = der::readOctetString(r.expect(der::OctetString));
    if (r.nextIf(der::Context, 1, e)) {
        if (!e.constructed) {
            fail("unsigned attributes malformed");
        }
        s.unsignedAttributes = decodeAttributes(e);
    }
    r.finish();
    return s;
}

// --- signed data -----------------------------------------------------------------------------------------

ContentInfo ContentInfo::decode(ByteView encoding)
{
    const Element top = der::parseSingle(encoding, Mode::Ber);
    Reader r = Reader::inside(checked(top, der::Sequence, "ContentInfo expected"));
    ContentInfo ci;
    ci.contentType = der::readOid(r.expect(der::ObjectId));
    Element e;
    if (r.nextIf(der::Context, 0, e)) {
        if (!e.constructed) {
            fail("ContentInfo content malformed");
        }
        Reader inner = Reader::inside(e);
        ci.content = whole(inner.next());
        inner.finish();
    }
    r.finish();
    return ci;
}

Bytes ContentInfo::encode() const
{
    if (content.empty()) {
        return der::sequence({der::oid(contentType)});
    }
    return der::sequence({der::oid(contentType), der::explicitTag(0, content)});
}

SignedData SignedData::decodeContentInfo(ByteView encoding)
{
    const ContentInfo ci = ContentInfo::decode(encoding);
    if (ci.contentType != cmsoid::kSignedData) {
        failWith(FNX_E_FORMAT);
    }
    return decode(ci.content);
}

SignedData SignedData::decode(ByteView encoding)
{
    SignedData sd;
    const Element top = der::parseSingle(encoding, Mode::Ber);
    Reader r = Reader::inside(checked(top, der::Sequence, "SignedData expected"));
    sd.version = static_cast<int>(der::readSmallInteger(r.expect(der::Integer)));
    const Element algs = r.expect(der::Set);
    Reader a = Reader::inside(algs);
    while (!a.atEnd()) {
        sd.digestAlgorithms.push_back(decodeAlgorithmIdentifier(a.expect(der::Sequence)));
    }
    const Element encap = r.expect(der::Sequence);
    Reader ec = Reader::inside(encap);
    sd.contentType = der::readOid(ec.expect(der::ObjectId));
    Element e;
    if (ec.nextIf(der::Context, 0, e)) {
        if (!e.constructed) {
            fail("encapsulated content malformed");
        }
        Reader inner = Reader::inside(e);
        sd.content = der::readOctetString(inner.expect(der::OctetString));
        inner.finish();
    }
    ec.finish();
    if (r.nextIf(der::Context, 0, e)) {
        if (!e.constructed) {
            fail("certificates malformed");
        }
        Reader c = Reader::inside(e);
        while (!c.atEnd()) {
            sd.certificates.push_back(whole(c.next()));
        }
    }
    if (r.nextIf(der::Context, 1, e)) {
        if (!e.constructed) {
            fail("CRLs malformed");
        }
        Reader c = Reader::inside(e);
        while (!c.atEnd()) {
            sd.crls.push_back(whole(c.next()));
        }
    }
    const Element signers = r.expect(der::Set);
    Reader s = Reader::inside(signers);
    while (!s.atEnd()) {
        sd.signers.push_back(SignerInfo::decode(s.next()));
    }
    r.finish();
    return sd;
}

void SignedData::addDigestAlgorithm(const AlgorithmIdentifier& alg)
{
    for (const AlgorithmIdentifier& a : digestAlgorithms) {
        if (a.oid == alg.oid) {
            return;
        }
    }
    digestAlgorithms.push_back(alg);
}

Bytes SignedData::encode() const
{
    // Version 3 when the content is not data or a signer is identified by key identifier (RFC 5652 5.1).
    int v = 1;
    if (contentType != cmsoid::kData) {
        v = 3;
    }
    for (const SignerInfo& s : signers) {
        if (s.sidKind == 2) {
            v = 3;
        }
    }
    std::vector<Bytes> parts;
    parts.push_back(der::integer(v));
    std::vector<Bytes> algs;
    for (const AlgorithmIdentifier& a : digestAlgorithms) {
        algs.push_back(encodeAlgorithm(a));
    }
    parts.push_back(sortedSet(std::move(algs), der::Universal, der::Set));
    if (content) {
        parts.push_back(der::sequence({der::oid(contentType), der::explicitTag(0, der::octetString(*content))}));
    } else {
        parts.push_back(der::sequence({der::oid(contentType)}));
    }
    if (!certificates.empty()) {
        parts.push_back(der::encode(der::Context, true, 0, join(certificates)));
    }
    if (!crls.empty()) {
        parts.push_back(der::encode(der::Context, true, 1, join(crls)));
    }
    std::vector<Bytes> si;
    for (const SignerInfo& s : signers) {
        si.push_back(s.encode());
    }
    // Signers stay in the order they were added: "the last signer" is a position callers rely on.
    parts.push_back(der::encode(der::Universal, true, der::Set, join(si)));
    return der::encode(der::Universal, true, der::Sequence, join(parts));
}

Bytes SignedData::encodeContentInfo() const
{
    return ContentInfo{cmsoid::kSignedData, encode()}.encode();
}

// --- signing ---------------------------------------------------------------------------------------------

namespace cms {

uint32_t rsaDigestBits(int modulusBits)
{
    return modulusBits < 2048 ? CSPI_SHA1 : CSPI_SHA256;
}

SignerInfo makeSignerDstu(const X509Certificate& cert,
                          const std::string& contentType,
                          const std::optional<Bytes>& content,
                          const std::optional<Bytes>& digest)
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
    s.hashSbox = p.sbox();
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
                         const std::optional<Bytes>& content,
                         const std::optional<Bytes>& digest)
{
    const auto [n, e] = rsaPublicKey(cert);
    const int bits = der::bitLength(n);
    const uint32_t hashBits = rsaDigestBits(bits);
    SignerInfo s;
    s.digestAlgorithm = shaDigestAlgorithm(hashBits);
    s.signatureAlgorithm = AlgorithmIdentifier{oids::kRsa, der::null()};
    const Bytes certHash = crypto::sha(cert.encoded(), hashBits);
    setCommonAttributes(s, cert, contentType, certHash, shaDigestOid(hashBits), hashBits != CSPI_SHA1);
    s.rsaModulusBits = bits;
    s.rsaDigestBits = static_cast<int32_t>(hashBits);
    if (digest) {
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
    signer.setSigned(cmsoid::kSigningTime, der::x509Time(signingTime));
    const Bytes toSign = signer.signedAttributesForSignature();
    const auto hash = crypto::gostHash(toSign, key.sbox.data());
    signer.signatureAlgorithm = AlgorithmIdentifier{oids::kDstu4145Le, {}};
    signer.signature = crypto::dstuSign(key, hash);
}

void signRsa(SignerInfo& signer, const RsaKeyMaterial& key, const der::Time& signingTime)
{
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
    const auto hash = crypto::gostHash(signer.signedAttributesForSignature(), p.sbox().data());
    // Signatures of this signature algorithm are little-endian; read the nested form some signers write too.
    const int orderBits = static_cast<int>(p.params()[152] | (p.params()[153] << 8));
    const size_t half = static_cast<size_t>((orderBits + 7) / 8);
    Bytes sig = signer.signature;
    if (sig.size() != 2 * half && sig.size() > 2 && sig[0] == der::OctetString) {
        try {
            sig = der::readOctetString(der::parseSingle(signer.signature, Mode::Der));
        } catch (const FormatError&) {
            return FNX_E_SIGNATURE;
        }
    }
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
        return FNX_E_UNSUPPORTED;
    }
    const auto [n, e] = rsaPublicKey(cert);
    const Bytes hash = crypto::sha(signer.signedAttributesForSignature(), bits);
    return crypto::rsaVerify(n, e, hash, bits, signer.signature);
}

int32_t verifyDstu(const SignerInfo& signer,
                   const X509Certificate& cert,
                   const std::optional<Bytes>& content,
                   const std::optional<Bytes>& digest)
{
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
    if (digest) {
        computed = *digest;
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
                  const std::optional<Bytes>& content,
                  const std::optional<Bytes>& digest)
{
    if (keyTypeOfAlgorithm(cert.publicKeyAlgorithm().oid) != FNX_KEY_RSA) {
        return FNX_E_UNSUPPORTED;
    }
    const uint32_t bits = shaBitsOfDigest(signer.digestAlgorithm.oid);
    if (!signer.hasSignedAttributes || bits == 0) {
        return FNX_E_SIGNATURE;
    }
    if (int32_t rc = checkSigningCertificate(signer, cert, false); rc != FNX_OK) {
        return rc;
    }
    Bytes computed;
    if (digest) {
        computed = *digest;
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
