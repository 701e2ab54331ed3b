/*
 * Parses and rebuilds DVCS requests and responses in DER, keeping each field the model exposes as
 * a value and every other field as its original encoded bytes, so that re-encoding reproduces what
 * was read. DvcsRequestInfo::decode and encode are shared by the request and by the response's
 * certification branch. Decoding walks each SEQUENCE with a Reader in field order, taking optional
 * fields with nextIf, and fails on anything out of place. Encoding concatenates the parts in
 * schema order, with an absent optional field given as empty bytes.
 */
#include "Dvcs.h"

#include "Library.h"
#include "ModelReading.h"
#include "Name.h"
#include "X509Certificate.h"

namespace fennix {

using der::Element;
using der::Reader;

namespace {

constexpr uint8_t kEnumerated = 10;

// Copies an element's full encoding (tag, length and content) so it can be re-emitted unchanged.
Bytes whole(const Element& e)
{
    return Bytes(e.whole.begin(), e.whole.end());
}

// PKIStatusInfo: the status and the first text of its statusString.
DvcsStatus readStatus(Reader& r)
{
    DvcsStatus out;
    out.status = der::readSmallInteger(r.next());
    Element e;
    if (r.nextIf(der::Universal, der::Sequence, e)) {
        Reader texts = Reader::inside(e);
        if (texts.atEnd()) {
            fail("empty statusString");
        }
        out.text = der::readString(texts.next());
        while (!texts.atEnd()) {
            der::readString(texts.next());
        }
    }
    if (r.nextIf(der::Universal, der::BitString, e)) {
        der::readBitString(e);
    }
    r.finish();
    return out;
}

// Builds only the status and an optional one-text statusString; there is never a failInfo, so
// re-encoding drops any that was read.
Bytes statusContent(const DvcsStatus& s)
{
    Bytes content = der::integer(s.status);
    if (s.text) {
        const Bytes text = der::sequence({der::utf8String(*s.text)});
        content.insert(content.end(), text.begin(), text.end());
    }
    return content;
}

// ENUMERATED has the same content as INTEGER, so only the identifier byte is swapped: service 3
// gives 02 01 03, then 0A 01 03.
Bytes enumerated(int64_t value)
{
    Bytes out = der::integer(value);
    out[0] = kEnumerated;
    return out;
}

// Only the genTime form of DVCSTime is read as a time; callers check for the time-stamp token form
// separately.
der::Time readGenTime(const Element& e)
{
    if (!e.isUniversal(der::GeneralizedTime)) {
        fail("genTime expected");
    }
    return der::readTime(e);
}

} // namespace

DvcsRequestInfo DvcsRequestInfo::decode(const Element& seq)
{
    if (!seq.isUniversal(der::Sequence) || !seq.constructed) {
        fail("DVCSRequestInformation expected");
    }
    DvcsRequestInfo out;
    Reader r = Reader::inside(seq);
    // The first element is either the optional version or the service, so it is looked at before
    // deciding which it is.
    Element first = r.next();
    Element e;
    if (first.isUniversal(der::Integer)) {
        if (der::readSmallInteger(first) != 1) {
            fail("unknown DVCS version");
        }
        first = r.next();
    }
    // ServiceType ::= ENUMERATED { cpd(1), vsd(2), cpkc(3), ccpd(4) }
    if (!first.isUniversal(kEnumerated) || first.constructed) {
        fail("ServiceType expected");
    }
    // Re-tagging the local copy as INTEGER lets readSmallInteger read the ENUMERATED content.
    first.tag = der::Integer;
    out.service = der::readSmallInteger(first);
    if (r.nextIf(der::Universal, der::Integer, e)) {
        const ByteView n = der::readIntegerBytes(e);
        out.nonce = Bytes(n.begin(), n.end());
    }
    if (r.nextIf(der::Universal, der::GeneralizedTime, e)) {
        out.requestTime = readGenTime(e);
    } else if (r.nextIf(der::Universal, der::Sequence, e)) {
        out.requestTimeElement = whole(e); // a time-stamp token
    }
    // The whole [0] is kept for re-encoding; only the first directoryName ([4], explicit because
    // Name is a CHOICE) is extracted, and other GeneralName forms are skipped.
    if (r.nextIf(der::Context, 0, e)) {
        out.requesterNames = whole(e);
        Reader names = Reader::inside(e);
        while (!names.atEnd()) {
            const Element gn = names.next();
            if (gn.isContext(4) && !out.requester) {
                Reader inner = Reader::inside(gn);
                out.requester = Name::decode(inner.next()).encoded();
                inner.finish();
            }
        }
    }
    // Only requestPolicy, dvcs, dataLocations and extensions ([1] to [4]) may follow; they are
    // appended raw to rest in the order they came.
    while (!r.atEnd()) {
        const Element tagged = r.next();
        if (tagged.tagClass != der::Context || tagged.tag < 1 || tagged.tag > 4) {
            fail("unexpected field of DVCSRequestInformation");
        }
        const Bytes w = whole(tagged);
        out.rest.insert(out.rest.end(), w.begin(), w.end());
    }
    return out;
}

Bytes DvcsRequestInfo::encode() const
{
    // The original [0] is preferred; a new one is built only when a requester was set and no
    // original names are held.
    Bytes requesterPart = requesterNames;
    if (requester && requesterNames.empty()) {
        requesterPart = der::encode(der::Context, true, 0, der::explicitTag(4, *requester));
    }
    const Bytes time = requestTime ? der::generalizedTime(*requestTime) : requestTimeElement;
    // The version is never written, since it defaults to 1.
    return der::sequence({enumerated(service),
                          nonce ? der::encode(der::Universal, false, der::Integer, *nonce) : Bytes{},
                          time,
                          requesterPart,
                          rest});
}

DvcsRequest DvcsRequest::decode(ByteView data)
{
    const Element top = decodeOuterSequence(data, "DVCSRequest expected");
    DvcsRequest out;
    Reader r = Reader::inside(top);
    out.info = DvcsRequestInfo::decode(r.next());
    const Element dataElement = r.next();
    out.dataElement = whole(dataElement);
    // A message OCTET STRING is unpacked; a SEQUENCE (messageImprint or certs) is accepted and
    // survives only as dataElement.
    if (dataElement.isUniversal(der::OctetString)) {
        out.message = der::readOctetString(dataElement);
    } else if (!dataElement.isUniversal(der::Sequence)) {
        fail("Data expected");
    }
    if (!r.atEnd()) {
        out.transactionIdentifier = whole(r.next());
    }
    r.finish();
    return out;
}

Bytes DvcsRequest::encode() const
{
    // A set message wins over the kept element; with neither there is nothing to encode.
    const Bytes data = message ? der::octetString(*message) : dataElement;
    if (data.empty()) {
        failWith(FNX_E_STATE);
    }
    return der::sequence({info.encode(), data, transactionIdentifier});
}

DvcsResponse DvcsResponse::decode(ByteView data)
{
    const Element top = der::parseSingle(data, der::Mode::Der);
    DvcsResponse out;
    // A constructed [0] is the dvErrorNote branch; a response read this way has no certification
    // information and hasInfo stays false.
    if (top.isContext(0) && top.constructed) {
        Reader r = Reader::inside(top);
        const Element status = r.expect(der::Sequence);
        Reader s = Reader::inside(status);
        out.notice = readStatus(s);
        if (!r.atEnd()) {
            out.noticeTransaction = whole(r.next());
        }
        r.finish();
        return out;
    }
    if (!top.isUniversal(der::Sequence) || !top.constructed) {
        fail("DVCSResponse expected");
    }
    Reader r = Reader::inside(top);
    Element e;
    // The version is optional, and only 1 is accepted when it is present.
    if (r.nextIf(der::Universal, der::Integer, e) && der::readSmallInteger(e) != 1) {
        fail("unknown DVCS version");
    }
    out.requestInfo = DvcsRequestInfo::decode(r.next());
    {
        // DigestInfo ::= SEQUENCE { digestAlgorithm AlgorithmIdentifier, digest OCTET STRING }
        Reader d = Reader::inside(r.expect(der::Sequence));
        const AlgorithmIdentifier alg = decodeAlgorithmIdentifier(d.next());
        out.digestAlgorithm = alg.oid;
        out.digestParameters = alg.parameters;
        out.digest = der::readOctetString(d.next());
        d.finish();
    }
    out.serial = readSerialNumber(r.next());
    out.responseTime = readGenTime(r.next());
    if (r.nextIf(der::Context, 0, e)) {
        Reader s = Reader::inside(e);
        out.status = readStatus(s);
    }
    if (r.nextIf(der::Context, 1, e)) {
        Reader p = Reader::inside(e);
        out.policy = der::readOid(p.next());
        if (!p.atEnd()) {
            out.policyQualifiers = whole(p.next());
        }
        p.finish();
    }
    // reqSignature, certs and extensions are not interpreted and are kept raw in tail.
    while (!r.atEnd()) {
        const Bytes w = whole(r.next());
        out.tail.insert(out.tail.end(), w.begin(), w.end());
    }
    out.hasInfo = true;
    return out;
}

Bytes DvcsResponse::encode() const
{
    // A notice takes precedence over any certification fields that are also present.
    if (notice) {
        return der::encode(
            der::Context, true, 0, der::concat({der::sequence({statusContent(*notice)}), noticeTransaction}));
    }
    if (!hasInfo) {
        failWith(FNX_E_STATE);
    }
    const Bytes imprint = der::sequence(
        {encodeAlgorithm(AlgorithmIdentifier{digestAlgorithm, digestParameters}), der::octetString(digest)});
    const Bytes statusPart = status ? der::encode(der::Context, true, 0, statusContent(*status)) : Bytes{};
    const Bytes policyPart =
        policy ? der::encode(der::Context, true, 1, der::concat({der::oid(*policy), policyQualifiers})) : Bytes{};
    return der::sequence({requestInfo.encode(),
                          imprint,
                          der::encode(der::Universal, false, der::Integer, serial),
                          der::generalizedTime(responseTime),
                          statusPart,
                          policyPart,
                          tail});
}

} // namespace fennix
