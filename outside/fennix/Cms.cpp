// CMS identifiers, attributes and signer infos.
#include "Cms.h"

#include "CmsParts.h"
#include "Library.h"

#include <algorithm>

namespace fennix {

using der::Element;
using der::Mode;
using der::Reader;

namespace cmsparts {

// The items are sorted as whole encodings by byte-wise comparison, then wrapped under the given
// class and tag. This lets the same code produce a universal SET or an implicit [0] or [1].
Bytes sortedSet(std::vector<Bytes> items, uint8_t cls, uint32_t tag)
{
    std::sort(items.begin(), items.end());
    return der::encode(cls, true, tag, der::concat(items));
}

// Used to fail with a specific message instead of a generic tag error when an element has the
// wrong universal tag.
const Element& checked(const Element& e, uint32_t tag, const char* what)
{
    if (!e.isUniversal(tag)) {
        fail(what);
    }
    return e;
}

} // namespace cmsparts

using cmsparts::checked;
using cmsparts::sortedSet;

namespace {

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
        // Every value of the set is kept, including duplicates.
        while (!v.atEnd()) {
            ca.values.push_back(der::copyWhole(v.next()));
        }
        // Extra elements after the values fail; trailing content in the outer set is read as
        // further attributes.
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

// Key type by the OID of a signature or key algorithm, with the digest-only identifiers some signers use.
int keyTypeOfSignatureAlgorithm(const std::string& oid)
{
    const int t = keyTypeOfAlgorithm(oid);
    if (t != FNX_KEY_UNKNOWN) {
        return t;
    }
    // The GOST 34.311 digest identifier alone is taken to mean a DSTU 4145 signature.
    if (oid == oids::kGost34311) {
        return FNX_KEY_DSTU4145;
    }
    return FNX_KEY_UNKNOWN;
}

} // namespace

// --- identifiers -----------------------------------------------------------------------------------------

namespace {

// The SHA digests the international adapter computes, by identifier and by size.
struct ShaDigest
{
    const char* oid;
    uint32_t bits;
};

constexpr ShaDigest kShaDigests[] = {
    {cmsoid::kSha1, CSPI_SHA1},
    {cmsoid::kSha224, CSPI_SHA224},
    {cmsoid::kSha256, CSPI_SHA256},
    {cmsoid::kSha384, CSPI_SHA384},
    {cmsoid::kSha512, CSPI_SHA512},
};

} // namespace

// Returns 0 for any identifier outside the table.
uint32_t shaBitsOfDigest(const std::string& oid)
{
    for (const ShaDigest& d : kShaDigests) {
        if (oid == d.oid) {
            return d.bits;
        }
    }
    return 0;
}

// Returns nullptr for a size outside the table; shaDigestAlgorithm turns that into
// FNX_E_UNSUPPORTED.
const char* shaDigestOid(uint32_t bits)
{
    for (const ShaDigest& d : kShaDigests) {
        if (bits == d.bits) {
            return d.oid;
        }
    }
    return nullptr;
}

AlgorithmIdentifier gostDigestAlgorithm()
{
    // The GOST digest identifier is built without parameters, while the SHA identifiers carry a
    // NULL.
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
    // The values are copied because sorting them in place would reorder a const attribute.
    std::vector<Bytes> vs = values;
    return der::sequence({der::oid(oid), sortedSet(std::move(vs), der::Universal, der::Set)});
}

namespace {

const CmsAttribute* findAttribute(const std::vector<CmsAttribute>& attributes, const std::string& oid)
{
    for (const CmsAttribute& a : attributes) {
        if (a.oid == oid) {
            return &a;
        }
    }
    return nullptr;
}

// The one value of a signed attribute, or nothing when the signer has no such attribute; another count of
// values fails with message.
std::optional<der::Element> singleSignedValue(const SignerInfo& signer, const char* oid, const char* message)
{
    const CmsAttribute* a = signer.findSigned(oid);
    if (!a) {
        return std::nullopt;
    }
    // Zero values and several values fail alike, so a present attribute never yields nothing.
    if (a->values.size() != 1) {
        fail(message);
    }
    return der::parseSingle(a->values[0], Mode::Ber);
}

} // namespace

const CmsAttribute* SignerInfo::findSigned(const std::string& oid) const
{
    return findAttribute(signedAttributes, oid);
}

const CmsAttribute* SignerInfo::findUnsigned(const std::string& oid) const
{
    return findAttribute(unsignedAttributes, oid);
}

int SignerInfo::countSigned(const std::string& oid) const
{
    return static_cast<int>(std::count_if(
        signedAttributes.begin(), signedAttributes.end(), [&](const CmsAttribute& a) { return a.oid == oid; }));
}

void SignerInfo::setSigned(const std::string& oid, const Bytes& value)
{
    // Dropping the received bytes makes later encoding and signing use the edited list rather than
    // the stale original. The first matching attribute gets exactly one value.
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
    // Appends even when the identifier already exists, so countSigned may then exceed 1.
    signedAttributesReceived.clear();
    signedAttributes.push_back(attribute);
}

Bytes SignerInfo::signedAttributesForSignature() const
{
    // The received bytes are preferred so a signature is checked over exactly what arrived. CMS
    // signs the attributes under the SET OF tag rather than their [0] tag, so only the first octet
    // is replaced with the SET tag.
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
    const auto v = singleSignedValue(*this, cmsoid::kMessageDigest, "message digest must have one value");
    return v ? std::optional(der::readOctetString(*v)) : std::nullopt;
}

std::optional<der::Time> SignerInfo::signingTime() const
{
    const auto v = singleSignedValue(*this, cmsoid::kSigningTime, "signing time must have one value");
    return v ? std::optional(der::readTime(*v)) : std::nullopt;
}

std::optional<std::vector<SigningCertEntry>> SignerInfo::signingCertificates() const
{
    // Version 2 takes precedence. Having both versions present is refused below, as is an
    // attribute with more than one value.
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
    // Only certs is read; any policies after it are not parsed.
    const Element certs = r.expect(der::Sequence);
    std::vector<SigningCertEntry> out;
    Reader c = Reader::inside(certs);
    while (!c.atEnd()) {
        const Element id = c.expect(der::Sequence);
        Reader i = Reader::inside(id);
        SigningCertEntry entry;
        // Without an explicit algorithm, version 2 defaults to SHA-256 and version 1 to SHA-1.
        entry.hashOid = v2 ? cmsoid::kSha256 : cmsoid::kSha1;
        Element first = i.next();
        // Only version 2 entries may start with an AlgorithmIdentifier; otherwise the first
        // element must be the hash.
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
                // Only the first directoryName ([4]) among the general names is kept, and any
                // other name forms are skipped.
                if (gn.isContext(4) && gn.constructed && entry.issuerEncoded.empty()) {
                    Reader inner = Reader::inside(gn);
                    entry.issuerEncoded = der::copyWhole(inner.expect(der::Sequence));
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
    // A signed content time stamp wins over an unsigned time-stamp token, and only the first value
    // is returned.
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
    // An empty string stands for an absent attribute or a wrong value count, so unlike
    // messageDigest this does not fail.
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
    // A subject key identifier forces version 3 whatever version is stored.
    parts.push_back(der::integer(sidKind == 2 ? 3 : version));
    if (sidKind == 2) {
        parts.push_back(der::encode(der::Context, false, 0, subjectKeyId));
    } else {
        parts.push_back(der::sequence({issuerEncoded, der::encode(der::Universal, false, der::Integer, serial)}));
    }
    parts.push_back(encodeAlgorithm(digestAlgorithm));
    if (hasSignedAttributes) {
        // Received attributes are written back with their original [0] tag, unless they used an
        // indefinite length, in which case they are re-encoded.
        if (!signedAttributesReceived.empty() && !der::parseSingle(signedAttributesReceived, Mode::Ber).indefinite) {
            parts.push_back(signedAttributesReceived);
        } else {
            parts.push_back(encodeAttributes(signedAttributes, der::Context, 0));
        }
    }
    parts.push_back(encodeAlgorithm(signatureAlgorithm));
    parts.push_back(der::octetString(signature));
    // The unsigned attributes element is omitted when there are none.
    if (!unsignedAttributes.empty()) {
        parts.push_back(encodeAttributes(unsignedAttributes, der::Context, 1));
    }
    return der::encode(der::Universal, true, der::Sequence, der::concat(parts));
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
        // The issuer is decoded only to validate it; the received bytes are what is kept and later
        // re-encoded.
        Name::decode(issuer);
        s.issuerEncoded = der::copyWhole(issuer);
        // An indefinite-length issuer is refused because its received bytes would not match what
        // the signer identifier was built from.
        if (issuer.indefinite) {
            fail("issuer name must be DER");
        }
        const ByteView sv = der::readIntegerBytes(i.expect(der::Integer));
        s.serial.assign(sv.begin(), sv.end());
        i.finish();
    } else if (sid.isContext(0)) {
        s.sidKind = 2;
        // The subject key identifier is an implicit OCTET STRING, so only the primitive form is
        // accepted.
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
        // The exact received bytes are kept alongside the decoded list for
        // signedAttributesForSignature and encode.
        s.signedAttributesReceived = der::copyWhole(e);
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

} // namespace fennix
