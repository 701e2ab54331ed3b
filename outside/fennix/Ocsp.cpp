/*
 * Reads and writes OCSP requests and responses in DER. Decoding keeps the exact bytes of the
 * signed part (tbs_), then parses the outer structure and signature, and reads the inner data
 * last. An OcspResponse carries more than its status only for the basic response type. Encoding a
 * response runs the other way: encodeToBeSigned builds ResponseData from the fields, the caller
 * signs those bytes and hands them to setSignature, and encode wraps the stored tbs_ with
 * algorithm, signature and certificates. Malformed input ends in fail(); nonces are read from the
 * extension lists with or without their OCTET STRING wrapper.
 */
#include "Ocsp.h"

#include "ModelReading.h"

namespace fennix {

namespace {

using der::Element;
using der::Reader;

// Wraps a runtime vector of already encoded elements (request list, responses, certificates) as
// one constructed SEQUENCE.
Bytes seqOf(const std::vector<Bytes>& parts)
{
    return der::encode(der::Universal, true, der::Sequence, der::concat(parts));
}

// Unwraps an [n] EXPLICIT Extensions: the single Extensions element inside the tag is read, and
// the reader is finished after it.
std::vector<Extension> readExplicitExtensions(const Element& wrapper)
{
    Reader r = Reader::inside(wrapper);
    auto out = readExtensions(r.next());
    r.finish();
    return out;
}

// Only the first nonce extension counts. A value 04 02 AA BB gives AA BB; a value that does not
// parse, or parses to something other than a universal OCTET STRING, is returned byte for byte.
std::optional<Bytes> nonceOf(const std::vector<Extension>& exts)
{
    for (const Extension& e : exts) {
        if (e.oid == oids::kOcspNonce) {
            // RFC 8954: an OCTET STRING; older peers put the bare bytes, which are taken as they are.
            try {
                const Element inner = der::parseSingle(e.value, der::Mode::Der);
                if (inner.isUniversal(der::OctetString)) {
                    return der::readOctetString(inner);
                }
            } catch (const FormatError&) {}
            return e.value;
        }
    }
    return std::nullopt;
}

// Maps the CertID hash algorithm to a code: 1 for oids::kGost34311, 2 for oids::kSha1, 0 for any
// other OID.
int hashKindOf(const std::string& oid)
{
    if (oid == oids::kGost34311) {
        return 1;
    }
    if (oid == oids::kSha1) {
        return 2;
    }
    return 0;
}

// Zeroes the milliseconds before encoding, so 10:15:30.250 is written as 10:15:30; every time that
// encodeToBeSigned writes passes through here.
Bytes wholeSecondsTime(const der::Time& t)
{
    der::Time whole = t;
    whole.millisecond = 0;
    return der::generalizedTime(whole);
}

} // namespace

// Kind 1 gives GOST with absent parameters; every other kind, 0 included, gives SHA-1 with NULL
// parameters.
AlgorithmIdentifier hashAlgorithmOfKind(int hashKind)
{
    if (hashKind == 1) {
        return AlgorithmIdentifier{oids::kGost34311, {}};
    }
    return AlgorithmIdentifier{oids::kSha1, der::null()};
}

OcspCertId OcspCertId::decode(const Element& e)
{
    if (!e.isUniversal(der::Sequence) || !e.constructed) {
        fail("CertID expected");
    }
    OcspCertId id;
    Reader r = Reader::inside(e);
    id.hashAlgorithm = decodeAlgorithmIdentifier(r.next());
    // hashKind is derived from the OID on decode and is not compared by operator==.
    id.hashKind = hashKindOf(id.hashAlgorithm.oid);
    id.nameHash = der::readOctetString(r.next());
    id.keyHash = der::readOctetString(r.next());
    const ByteView serial = der::readIntegerBytes(r.next());
    // A set top bit in the first content byte is a negative INTEGER, which a serial number may not
    // be.
    if (serial[0] & 0x80) {
        fail("negative serial number");
    }
    id.serial = der::magnitude(serial);
    r.finish();
    return id;
}

Bytes OcspCertId::encode() const
{
    return der::sequence({encodeAlgorithm(hashAlgorithm),
                          der::octetString(nameHash),
                          der::octetString(keyHash),
                          der::unsignedInteger(serial.empty() ? Bytes{0} : serial)});
}

bool OcspCertId::operator==(const OcspCertId& other) const
{
    // Equality looks at the hash OID, both hashes and the serial magnitudes; hash parameters are
    // ignored.
    return hashAlgorithm.oid == other.hashAlgorithm.oid && nameHash == other.nameHash && keyHash == other.keyHash
           && der::magnitude(serial) == der::magnitude(other.serial);
}

Extension nonceExtension(ByteView nonce)
{
    // Non-critical, with the nonce wrapped as an OCTET STRING, the form nonceOf unwraps first.
    return Extension{oids::kOcspNonce, false, der::octetString(nonce)};
}

// OCSPRequest ::= SEQUENCE { tbsRequest TBSRequest, optionalSignature [0] EXPLICIT Signature OPTIONAL }
OcspRequest OcspRequest::decode(ByteView input)
{
    // The size limit is checked before any parsing starts.
    der::requireSize(input, der::kMaxOcspSize, "OCSP request");
    OcspRequest req;
    const Element outer = decodeOuterSequence(input, "OCSPRequest expected");
    Reader top = Reader::inside(outer);
    const Element tbs = top.expect(der::Sequence);
    // The tbsRequest bytes are kept exactly as received, before its content is read, so they stay
    // available as the signed data rather than a re-encoding.
    req.tbs_.assign(tbs.whole.begin(), tbs.whole.end());
    Element e;
    if (top.nextIf(der::Context, 0, e)) {
        req.readSignature(e);
    }
    top.finish();
    req.readTbsRequest(tbs);
    return req;
}

// Signature ::= SEQUENCE { signatureAlgorithm AlgorithmIdentifier, signature BIT STRING,
//     certs [0] EXPLICIT SEQUENCE OF Certificate OPTIONAL }
void OcspRequest::readSignature(const Element& wrapper)
{
    Reader w = Reader::inside(wrapper);
    Reader sig = Reader::inside(w.expect(der::Sequence));
    w.finish();
    signatureAlgorithm_ = decodeAlgorithmIdentifier(sig.next());
    const der::Bits bits = der::readBitString(sig.next());
    // A request signature must be whole octets and non-empty.
    if (bits.unusedBits != 0 || bits.bytes.empty()) {
        fail("request signature malformed");
    }
    signature_ = bits.bytes;
    // Carried certificates are not needed: the verifier names the signer.
}

// TBSRequest ::= SEQUENCE { version [0] EXPLICIT INTEGER DEFAULT v1, requestorName [1] EXPLICIT GeneralName
//     OPTIONAL, requestList SEQUENCE OF Request, requestExtensions [2] EXPLICIT Extensions OPTIONAL }
// Request ::= SEQUENCE { reqCert CertID, singleRequestExtensions [0] EXPLICIT Extensions OPTIONAL }
void OcspRequest::readTbsRequest(const Element& tbs)
{
    Reader r = Reader::inside(tbs);
    skipDefaultVersion(r, "OCSP request version");
    Element e;
    // The requestor name is consumed if present so the request list is read next.
    r.nextIf(der::Context, 1, e); // requestor name: not used
    Reader list = Reader::inside(r.expect(der::Sequence));
    while (!list.atEnd()) {
        Reader one = Reader::inside(list.expect(der::Sequence));
        ids.push_back(OcspCertId::decode(one.next()));
        if (one.nextIf(der::Context, 0, e)) {
            // Per-request extensions are parsed, which checks their form, and then discarded.
            readExplicitExtensions(e);
        }
        one.finish();
    }
    // A request must name at least one certificate.
    if (ids.empty()) {
        fail("OCSP request without certificates");
    }
    if (r.nextIf(der::Context, 2, e)) {
        extensions = readExplicitExtensions(e);
    }
    r.finish();
}

// Writes an unsigned request: no version, requestor or signature, each Request holds only its
// CertID, and [2] extensions only when there are some.
Bytes OcspRequest::encode() const
{
    std::vector<Bytes> list;
    for (const OcspCertId& id : ids) {
        list.push_back(der::sequence({id.encode()}));
    }
    const Bytes tbs =
        der::sequence({seqOf(list), extensions.empty() ? Bytes{} : der::explicitTag(2, encodeExtensions(extensions))});
    return der::sequence({tbs});
}

std::optional<Bytes> OcspRequest::nonce() const
{
    return nonceOf(extensions);
}

// OCSPResponse ::= SEQUENCE { responseStatus OCSPResponseStatus (ENUMERATED 0..6), responseBytes [0] EXPLICIT
//     ResponseBytes OPTIONAL }
// ResponseBytes ::= SEQUENCE { responseType OBJECT IDENTIFIER, response OCTET STRING }
OcspResponse OcspResponse::decode(ByteView input)
{
    der::requireSize(input, der::kMaxOcspSize, "OCSP response");
    OcspResponse resp;
    const Element outer = decodeOuterSequence(input, "OCSPResponse expected");
    Reader top = Reader::inside(outer);
    const Element status = top.next();
    // The status must be a primitive ENUMERATED (tag 10) of one byte in 0..6.
    if (!status.isUniversal(10) || status.constructed || status.content.size() != 1 || status.content[0] > 6) {
        fail("response status malformed");
    }
    resp.status = status.content[0];
    Element e;
    // Without responseBytes, only the status is kept and hasBasic_ stays false.
    if (!top.nextIf(der::Context, 0, e)) {
        top.finish();
        return resp;
    }
    top.finish();
    Reader w = Reader::inside(e);
    Reader bytes = Reader::inside(w.expect(der::Sequence));
    w.finish();
    const std::string type = der::readOid(bytes.next());
    const Element response = bytes.next();
    bytes.finish();
    if (type != oids::kOcspBasic) {
        fail("response type not basic");
    }
    resp.hasBasic_ = true;
    // The OCTET STRING content is a BasicOCSPResponse, parsed as a separate DER element.
    resp.readBasic(der::readOctetString(response));
    return resp;
}

// BasicOCSPResponse ::= SEQUENCE { tbsResponseData ResponseData, signatureAlgorithm AlgorithmIdentifier,
//     signature BIT STRING, certs [0] EXPLICIT SEQUENCE OF Certificate OPTIONAL }
void OcspResponse::readBasic(ByteView basic)
{
    const Element basicSeq = der::parseSingle(basic, der::Mode::Der);
    if (!basicSeq.isUniversal(der::Sequence) || !basicSeq.constructed) {
        fail("BasicOCSPResponse expected");
    }
    Reader b = Reader::inside(basicSeq);
    const Element tbs = b.expect(der::Sequence);
    tbs_.assign(tbs.whole.begin(), tbs.whole.end());
    signatureAlgorithm_ = decodeAlgorithmIdentifier(b.next());
    const der::Bits sig = der::readBitString(b.next());
    // Unlike the request signature, an empty response signature is not rejected here, only one
    // with unused bits.
    if (sig.unusedBits != 0) {
        fail("signature not whole octets");
    }
    signature_ = sig.bytes;
    Element e;
    if (b.nextIf(der::Context, 0, e)) {
        Reader cw = Reader::inside(e);
        Reader certs = Reader::inside(cw.expect(der::Sequence));
        cw.finish();
        while (!certs.atEnd()) {
            const Element c = certs.expect(der::Sequence);
            // Carried certificates are kept as their raw DER bytes, not decoded.
            certificates.emplace_back(c.whole.begin(), c.whole.end());
        }
    }
    b.finish();
    // ResponseData is read only after the whole BasicOCSPResponse has been accepted.
    readResponseData(tbs);
}

// ResponseData ::= SEQUENCE { version [0] EXPLICIT INTEGER DEFAULT v1, responderID ResponderID,
//     producedAt GeneralizedTime, responses SEQUENCE OF SingleResponse,
//     responseExtensions [1] EXPLICIT Extensions OPTIONAL }
// ResponderID ::= CHOICE { byName [1] Name, byKey [2] KeyHash }
void OcspResponse::readResponseData(const Element& tbs)
{
    Reader r = Reader::inside(tbs);
    skipDefaultVersion(r, "OCSP response version");
    Element e;
    const Element responder = r.next();
    if (responder.isContext(1) && responder.constructed) {
        Reader n = Reader::inside(responder);
        const Element name = n.expect(der::Sequence);
        n.finish();
        // The name is decoded only to check its form; responderName keeps its raw bytes, which
        // encodeToBeSigned writes back inside [1].
        Name::decode(name);
        responderKind = 1;
        responderName.assign(name.whole.begin(), name.whole.end());
    } else if (responder.isContext(2) && responder.constructed) {
        Reader k = Reader::inside(responder);
        responderKind = 2;
        responderKeyHash = der::readOctetString(k.next());
        k.finish();
    } else {
        fail("responder identifier malformed");
    }
    producedAt = der::readTime(r.expect(der::GeneralizedTime));
    Reader list = Reader::inside(r.expect(der::Sequence));
    while (!list.atEnd()) {
        // Unlike a request, a response may carry an empty list of single responses.
        responses.push_back(readSingleResponse(list.expect(der::Sequence)));
    }
    if (r.nextIf(der::Context, 1, e)) {
        extensions = readExplicitExtensions(e);
    }
    r.finish();
}

// SingleResponse ::= SEQUENCE { certID CertID, certStatus CertStatus, thisUpdate GeneralizedTime,
//     nextUpdate [0] EXPLICIT GeneralizedTime OPTIONAL, singleExtensions [1] EXPLICIT Extensions OPTIONAL }
OcspSingleResponse OcspResponse::readSingleResponse(const Element& element)
{
    Reader one = Reader::inside(element);
    OcspSingleResponse single;
    single.id = OcspCertId::decode(one.next());
    readCertStatus(one.next(), single);
    single.thisUpdate = der::readTime(one.expect(der::GeneralizedTime));
    Element e;
    // nextUpdate is optional and explicitly tagged; when absent the field is left as it is.
    if (one.nextIf(der::Context, 0, e)) {
        Reader t = Reader::inside(e);
        single.nextUpdate = der::readTime(t.expect(der::GeneralizedTime));
        t.finish();
    }
    if (one.nextIf(der::Context, 1, e)) {
        // Single-response extensions are checked for form and discarded.
        readExplicitExtensions(e);
    }
    one.finish();
    return single;
}

// CertStatus ::= CHOICE { good [0] IMPLICIT NULL, revoked [1] IMPLICIT RevokedInfo, unknown [2] IMPLICIT NULL }
// RevokedInfo ::= SEQUENCE { revocationTime GeneralizedTime, revocationReason [0] EXPLICIT CRLReason OPTIONAL }
void OcspResponse::readCertStatus(const Element& st, OcspSingleResponse& single)
{
    // good and unknown must be primitive with empty content, the IMPLICIT NULL.
    if (st.isContext(0) && !st.constructed && st.content.empty()) {
        single.status = OcspGood;
    } else if (st.isContext(2) && !st.constructed && st.content.empty()) {
        single.status = OcspUnknown;
    } else if (st.isContext(1) && st.constructed) {
        single.status = OcspRevoked;
        Reader info = Reader::inside(st);
        single.revocationTime = der::readTime(info.expect(der::GeneralizedTime));
        Element e;
        if (info.nextIf(der::Context, 0, e)) {
            Reader reason = Reader::inside(e);
            const Element en = reason.next();
            reason.finish();
            // The reason must be a primitive ENUMERATED of one byte in 0..10.
            if (!en.isUniversal(10) || en.constructed || en.content.size() != 1 || en.content[0] > 10) {
                fail("revocation reason malformed");
            }
            single.reason = en.content[0];
        }
        info.finish();
    } else {
        fail("certificate status malformed");
    }
}

Bytes OcspResponse::encodeToBeSigned() const
{
    Bytes responder;
    if (responderKind == 1) {
        responder = der::encode(der::Context, true, 1, responderName);
    } else if (responderKind == 2) {
        responder = der::encode(der::Context, true, 2, der::octetString(responderKeyHash));
    } else {
        // A response whose responderKind is neither 1 nor 2 cannot be encoded.
        fail("responder not set");
    }
    std::vector<Bytes> list;
    for (const OcspSingleResponse& s : responses) {
        Bytes certStatus;
        if (s.status == OcspGood) {
            certStatus = der::encode(der::Context, false, 0, {});
        } else if (s.status == OcspRevoked) {
            Bytes reason;
            // A negative reason leaves revocationReason out of RevokedInfo.
            if (s.reason >= 0) {
                const uint8_t value = static_cast<uint8_t>(s.reason);
                reason = der::explicitTag(0, der::encode(der::Universal, false, 10, ByteView(&value, 1)));
            }
            certStatus = der::encode(
                der::Context, true, 1, der::concat(std::vector<Bytes>{wholeSecondsTime(s.revocationTime), reason}));
        } else {
            // Any status other than good or revoked is written as unknown.
            certStatus = der::encode(der::Context, false, 2, {});
        }
        list.push_back(der::sequence({s.id.encode(),
                                      certStatus,
                                      wholeSecondsTime(s.thisUpdate),
                                      s.nextUpdate ? der::explicitTag(0, wholeSecondsTime(*s.nextUpdate)) : Bytes{}}));
    }
    // No version is written, so the ResponseData takes the default v1; [1] extensions appear only
    // when there are some.
    return der::sequence({responder,
                          wholeSecondsTime(producedAt),
                          seqOf(list),
                          extensions.empty() ? Bytes{} : der::explicitTag(1, encodeExtensions(extensions))});
}

// tbs is stored as given and encode writes it unchanged, so it must be the exact bytes that were
// signed, such as the output of encodeToBeSigned.
void OcspResponse::setSignature(const AlgorithmIdentifier& algorithm, const Bytes& tbs, const Bytes& signatureBits)
{
    tbs_ = tbs;
    signatureAlgorithm_ = algorithm;
    signature_ = signatureBits;
    hasBasic_ = true;
}

Bytes OcspResponse::encode() const
{
    const uint8_t code = static_cast<uint8_t>(status);
    const Bytes statusBytes = der::encode(der::Universal, false, 10, ByteView(&code, 1));
    // A status other than 0 is written alone; status 6 gives SEQUENCE { ENUMERATED 6 } with no
    // responseBytes.
    if (status != 0) {
        return der::sequence({statusBytes});
    }
    if (!isSigned()) {
        fail("response not signed");
    }
    Bytes certs;
    if (!certificates.empty()) {
        certs = der::explicitTag(0, seqOf(certificates));
    }
    // The algorithm parameters are appended as raw bytes, so empty parameters leave them out of
    // the AlgorithmIdentifier.
    const Bytes basic =
        der::sequence({tbs_,
                       der::sequence({der::oid(signatureAlgorithm_.oid), signatureAlgorithm_.parameters}),
                       der::bitString(signature_),
                       certs});
    // The BasicOCSPResponse goes inside an OCTET STRING typed by oids::kOcspBasic, the only type
    // decode accepts.
    const Bytes responseBytes = der::sequence({der::oid(oids::kOcspBasic), der::octetString(basic)});
    return der::sequence({statusBytes, der::explicitTag(0, responseBytes)});
}

std::optional<Bytes> OcspResponse::nonce() const
{
    return nonceOf(extensions);
}

} // namespace fennix
