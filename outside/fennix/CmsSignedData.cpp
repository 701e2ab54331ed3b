// CMS content info and signed data: decoding in place, encoding gathered and written once.
#include "Cms.h"
#include "CmsParts.h"

namespace fennix {

using cmsparts::checked;
using der::Element;
using der::Mode;
using der::Reader;

// --- content info ----------------------------------------------------------------------------------------

std::string ContentInfo::decodeInPlace(ByteView encoding, ByteView& content)
{
    // The outer ContentInfo is parsed in BER mode, so indefinite lengths and other non-DER forms
    // are accepted here.
    const Element top = der::parseSingle(encoding, Mode::Ber);
    Reader r = Reader::inside(checked(top, der::Sequence, "ContentInfo expected"));
    std::string type = der::readOid(r.expect(der::ObjectId));
    // Cleared first so that a ContentInfo without a [0] field yields an empty view rather than
    // whatever the caller passed in.
    content = {};
    Element e;
    if (r.nextIf(der::Context, 0, e)) {
        if (!e.constructed) {
            fail("ContentInfo content malformed");
        }
        // The [0] EXPLICIT wrapper must hold exactly one element; its whole TLV becomes the
        // content view, which points into the bytes that were parsed from encoding.
        Reader inner = Reader::inside(e);
        content = inner.next().whole;
        inner.finish();
    }
    r.finish();
    return type;
}

ContentInfo ContentInfo::decode(ByteView encoding)
{
    ContentInfo ci;
    ByteView content;
    // decodeInPlace only gives a view into encoding, so the content is copied into ci.content so
    // that ci owns its bytes.
    ci.contentType = decodeInPlace(encoding, content);
    ci.content.assign(content.begin(), content.end());
    return ci;
}

Bytes ContentInfo::encode() const
{
    der::Gather g;
    g.view(content);
    return gather(contentType, std::move(g)).bytes();
}

der::Gather ContentInfo::gather(const std::string& contentType, der::Gather&& content)
{
    der::Gather out;
    out.add(der::oid(contentType));
    // An empty content Gather leaves out the optional [0] field, so a ContentInfo with no content
    // encodes as just SEQUENCE { OID }.
    if (content.size() != 0) {
        content.wrap(der::Context, true, 0);
        out.add(std::move(content));
    }
    out.wrap(der::Universal, true, der::Sequence);
    return out;
}

// --- signed data -----------------------------------------------------------------------------------------

namespace {

// The items of the optional [number] IMPLICIT SET OF that stands next in r, each whole as it was encoded.
void readEncodings(Reader& r, uint32_t number, std::vector<Bytes>& out, const char* message)
{
    // Absent [number] tag leaves out untouched; a primitive one with that tag is rejected with
    // message.
    Element e;
    if (r.nextIf(der::Context, number, e)) {
        if (!e.constructed) {
            fail(message);
        }
        Reader c = Reader::inside(e);
        while (!c.atEnd()) {
            // Each certificate or CRL is kept as its complete original encoding, so gather can
            // write it back unchanged.
            out.push_back(der::copyWhole(c.next()));
        }
    }
}

} // namespace

SignedData SignedData::decodeContentInfo(ByteView encoding)
{
    ByteView content;
    // Any content type other than signed data is a format error; only then is the inner SignedData
    // decoded from the same buffer.
    if (ContentInfo::decodeInPlace(encoding, content) != cmsoid::kSignedData) {
        failWith(FNX_E_FORMAT);
    }
    return decode(content);
}

SignedData SignedData::decode(ByteView encoding)
{
    SignedData sd;
    // Like ContentInfo, SignedData is parsed in BER mode; the digest algorithms, encapsulated
    // content, optional [0] certificates, optional [1] CRLs and signer infos must follow in this
    // order.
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
    // Encapsulated content is optional: detached signatures carry only the content type, which
    // leaves sd.content unset.
    if (ec.nextIf(der::Context, 0, e)) {
        if (!e.constructed) {
            fail("encapsulated content malformed");
        }
        Reader inner = Reader::inside(e);
        sd.content = der::readOctetString(inner.expect(der::OctetString));
        inner.finish();
    }
    ec.finish();
    readEncodings(r, 0, sd.certificates, "certificates malformed");
    readEncodings(r, 1, sd.crls, "CRLs malformed");
    const Element signers = r.expect(der::Set);
    Reader s = Reader::inside(signers);
    while (!s.atEnd()) {
        // Signers are decoded in the order they appear, which matches the order gather writes them
        // back in.
        sd.signers.push_back(SignerInfo::decode(s.next()));
    }
    r.finish();
    return sd;
}

void SignedData::addDigestAlgorithm(const AlgorithmIdentifier& alg)
{
    // Duplicates are detected by OID alone, so adding SHA-256 with NULL parameters after SHA-256
    // without parameters keeps only the first entry.
    for (const AlgorithmIdentifier& a : digestAlgorithms) {
        if (a.oid == alg.oid) {
            return;
        }
    }
    digestAlgorithms.push_back(alg);
}

der::Gather SignedData::gather(const std::vector<const SignerInfo*>& signerList) const
{
    // Version 3 when the content is not data or a signer is identified by key identifier (RFC 5652 5.1).
    int v = 1;
    if (contentType != cmsoid::kData) {
        v = 3;
    }
    for (const SignerInfo* s : signerList) {
        if (s->sidKind == 2) {
            v = 3;
        }
    }
    der::Gather out;
    out.add(der::integer(v));
    std::vector<Bytes> algs;
    for (const AlgorithmIdentifier& a : digestAlgorithms) {
        algs.push_back(encodeAlgorithm(a));
    }
    // The digest algorithm set is sorted by encoding as DER requires, while the signer set below
    // keeps insertion order.
    out.add(cmsparts::sortedSet(std::move(algs), der::Universal, der::Set));
    der::Gather encap;
    encap.add(der::oid(contentType));
    // Detached content is omitted here: content wrapped as OCTET STRING inside [0] EXPLICIT
    // appears only when content holds a value.
    if (content) {
        der::Gather octets;
        octets.view(*content).wrap(der::Universal, false, der::OctetString).wrap(der::Context, true, 0);
        encap.add(std::move(octets));
    }
    out.add(std::move(encap.wrap(der::Universal, true, der::Sequence)));
    // Certificates go under [0] and CRLs under [1], each written as stored; an empty list leaves
    // out its field completely.
    const auto viewAll = [&out](const std::vector<Bytes>& items, uint32_t tag) {
        if (!items.empty()) {
            der::Gather list;
            for (const Bytes& item : items) {
                list.view(item);
            }
            out.add(std::move(list.wrap(der::Context, true, tag)));
        }
    };
    viewAll(certificates, 0);
    viewAll(crls, 1);
    // Signers stay in the order they were added: "the last signer" is a position callers rely on.
    der::Gather infos;
    // The signers encoded are those passed in signerList rather than the signers member, so a
    // caller can encode a signer list it holds elsewhere.
    for (const SignerInfo* s : signerList) {
        infos.add(s->encode());
    }
    out.add(std::move(infos.wrap(der::Universal, true, der::Set)));
    out.wrap(der::Universal, true, der::Sequence);
    return out;
}

der::Gather SignedData::gatherContentInfo(const std::vector<const SignerInfo*>& signerList) const
{
    // The SignedData is wrapped in a ContentInfo of type signed data, giving the form that
    // decodeContentInfo reads.
    return ContentInfo::gather(cmsoid::kSignedData, gather(signerList));
}

std::vector<const SignerInfo*> SignedData::signerList() const
{
    std::vector<const SignerInfo*> out;
    // The pointers refer to elements of signers, so they remain valid only as long as that vector
    // is not resized.
    for (const SignerInfo& s : signers) {
        out.push_back(&s);
    }
    return out;
}

Bytes SignedData::encode() const
{
    return gather(signerList()).bytes();
}

Bytes SignedData::encodeContentInfo() const
{
    return gatherContentInfo(signerList()).bytes();
}

} // namespace fennix
