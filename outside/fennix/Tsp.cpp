/*
 * Encodes and decodes the RFC 3161 time-stamp structures and builds a signed response.
 * MessageImprint is shared by the request and the token info. TimeStampRequest and TstInfo are
 * read with readVersionOne in BER mode, and their optional fields are matched in schema order with
 * nextIf, so anything left over reaches r.finish. tsp::makeResponse decodes a request and fills a
 * TstInfo from its imprint and nonce. It wraps that encoding in a SignedData signed with the DSTU
 * 4145 or RSA key and puts the resulting ContentInfo in the response as its token.
 */
#include "Tsp.h"

#include "Cms.h"
#include "Library.h"
#include "ModelReading.h"
#include "PrivateKeyModel.h"

namespace fennix {

using der::Element;
using der::join;
using der::Mode;
using der::Reader;

namespace {

// Wraps raw two's-complement content octets as a primitive universal INTEGER, so nonce and serial
// keep their exact bytes. For example, 00 FF stays two octets.
Bytes integerElement(const Bytes& twos)
{
    return der::encode(der::Universal, false, der::Integer, twos);
}

// Copies the INTEGER's content octets out of the view, so the result does not depend on the parsed
// encoding staying alive.
Bytes readInteger(const Element& e)
{
    const ByteView v = der::readIntegerBytes(e);
    return Bytes(v.begin(), v.end());
}

} // namespace

int MessageImprint::kind() const
{
    // Kind 1 needs both the GOST 34.311 OID and a 32-byte hash; a GOST OID with any other length
    // counts as kind 2. In makeResponse, the kind picks the policy and the signing key.
    return (hashOid == oids::kGost34311 && hash.size() == 32) ? 1 : 2;
}

Bytes MessageImprint::encode() const
{
    // GOST 34.311 gets no parameters, while every other hash OID gets an explicit NULL.
    const AlgorithmIdentifier alg{hashOid, hashOid == oids::kGost34311 ? Bytes{} : der::null()};
    return der::sequence({encodeAlgorithm(alg), der::octetString(hash)});
}

MessageImprint MessageImprint::decode(const Element& element)
{
    if (!element.isUniversal(der::Sequence)) {
        fail("MessageImprint expected");
    }
    Reader r = Reader::inside(element);
    MessageImprint m;
    m.hashOid = decodeAlgorithmIdentifier(r.expect(der::Sequence)).oid;
    m.hash = der::readOctetString(r.expect(der::OctetString));
    r.finish();
    return m;
}

MessageImprint MessageImprint::national(ByteView hash32)
{
    if (hash32.size() != 32) {
        throw ResultError(FNX_E_ARGUMENT);
    }
    return MessageImprint{oids::kGost34311, Bytes(hash32.begin(), hash32.end())};
}

MessageImprint MessageImprint::other(ByteView hash)
{
    // The OID is chosen by bit length: a 32-byte hash asks for 256 bits and a 64-byte hash for
    // 512. A length with no matching OID gives FNX_E_ARGUMENT.
    const char* oid = shaDigestOid(static_cast<uint32_t>(hash.size() * 8));
    if (oid == nullptr) {
        throw ResultError(FNX_E_ARGUMENT);
    }
    return MessageImprint{oid, Bytes(hash.begin(), hash.end())};
}

Bytes TimeStampRequest::encode() const
{
    // Fields go out in schema order, and each optional one only when set. The policy and nonce are
    // written when non-empty. certReq is written only when true, because its DEFAULT FALSE is
    // never encoded.
    Bytes content = join({der::integer(1), imprint.encode()});
    if (!policy.empty()) {
        const Bytes p = der::oid(policy);
        content.insert(content.end(), p.begin(), p.end());
    }
    if (!nonce.empty()) {
        const Bytes n = integerElement(nonce);
        content.insert(content.end(), n.begin(), n.end());
    }
    if (certReq) {
        const Bytes b = der::boolean(true);
        content.insert(content.end(), b.begin(), b.end());
    }
    return der::encode(der::Universal, true, der::Sequence, content);
}

TimeStampRequest TimeStampRequest::decode(ByteView encoding)
{
    Reader r = readVersionOne(encoding, Mode::Ber, "TimeStampReq expected", "unknown TimeStampReq version");
    TimeStampRequest req;
    req.imprint = MessageImprint::decode(r.expect(der::Sequence));
    Element e;
    if (r.nextIf(der::Universal, der::ObjectId, e)) {
        req.policy = der::readOid(e);
    }
    if (r.nextIf(der::Universal, der::Integer, e)) {
        req.nonce = readInteger(e);
    }
    if (r.nextIf(der::Universal, der::Boolean, e)) {
        req.certReq = der::readBoolean(e);
    }
    if (r.nextIf(der::Context, 0, e)) {
        // Extensions are not acted upon.
    }
    r.finish();
    return req;
}

Bytes TstInfo::encode() const
{
    Bytes content = join(
        {der::integer(1), der::oid(policy), imprint.encode(), integerElement(serial), der::generalizedTime(genTime)});
    if (!nonce.empty()) {
        const Bytes n = integerElement(nonce);
        content.insert(content.end(), n.begin(), n.end());
    }
    return der::encode(der::Universal, true, der::Sequence, content);
}

TstInfo TstInfo::decode(ByteView encoding)
{
    Reader r = readVersionOne(encoding, Mode::Ber, "TSTInfo expected", "unknown TSTInfo version");
    TstInfo info;
    info.policy = der::readOid(r.expect(der::ObjectId));
    info.imprint = MessageImprint::decode(r.expect(der::Sequence));
    info.serial = readInteger(r.expect(der::Integer));
    info.genTime = der::readTime(r.expect(der::GeneralizedTime));
    Element e;
    // accuracy, ordering, the TSA name and extensions are consumed in order but not stored.
    // ordering is read only to confirm it is a valid BOOLEAN.
    if (r.nextIf(der::Universal, der::Sequence, e)) {
        // accuracy
    }
    if (r.nextIf(der::Universal, der::Boolean, e)) {
        der::readBoolean(e);
    }
    if (r.nextIf(der::Universal, der::Integer, e)) {
        info.nonce = readInteger(e);
    }
    if (r.nextIf(der::Context, 0, e)) {
        // tsa name
    }
    if (r.nextIf(der::Context, 1, e)) {
        // extensions
    }
    r.finish();
    return info;
}

Bytes TimeStampResponse::encode() const
{
    Bytes statusContent = der::integer(status);
    if (!statusText.empty()) {
        const Bytes text = der::sequence({der::utf8String(statusText)});
        statusContent.insert(statusContent.end(), text.begin(), text.end());
    }
    // Example: failInfo 0x4 (bit 2) gives highest 2, one byte 0x20 and 5 unused bits. Bit 10 alone
    // gives two bytes, 00 20, with 7 - 10 % 8 = 5 unused bits.
    if (failInfo != 0) {
        // Named bits: bit i of the value is bit i of the BIT STRING, trailing zero bits dropped.
        int highest = 0;
        // The scan stops at bit 30, so bit 31 of failInfo is never encoded.
        for (int i = 0; i < 31; ++i) {
            if (failInfo & (1 << i)) {
                highest = i;
            }
        }
        Bytes bits(static_cast<size_t>(highest / 8 + 1), 0);
        for (int i = 0; i <= highest; ++i) {
            if (failInfo & (1 << i)) {
                bits[static_cast<size_t>(i / 8)] |= static_cast<uint8_t>(0x80 >> (i % 8));
            }
        }
        const Bytes b = der::bitString(bits, 7 - highest % 8);
        statusContent.insert(statusContent.end(), b.begin(), b.end());
    }
    const Bytes statusInfo = der::encode(der::Universal, true, der::Sequence, statusContent);
    // The token is appended as already-encoded ContentInfo bytes.
    if (token) {
        return der::sequence({statusInfo, *token});
    }
    return der::sequence({statusInfo});
}

TimeStampResponse TimeStampResponse::decode(ByteView encoding)
{
    const Element top = der::parseSingle(encoding, Mode::Ber);
    if (!top.isUniversal(der::Sequence)) {
        fail("TimeStampResp expected");
    }
    Reader r = Reader::inside(top);
    const Element statusInfo = r.expect(der::Sequence);
    TimeStampResponse resp;
    Reader s = Reader::inside(statusInfo);
    const int64_t status = der::readSmallInteger(s.expect(der::Integer));
    if (status < 0 || status > 5) {
        fail("unknown PKIStatus");
    }
    resp.status = static_cast<int>(status);
    Element e;
    if (s.nextIf(der::Universal, der::Sequence, e)) {
        Reader t = Reader::inside(e);
        // Several status strings are joined with "; ". For example, "a" and "b" become "a; b".
        while (!t.atEnd()) {
            if (!resp.statusText.empty()) {
                resp.statusText += u"; ";
            }
            resp.statusText += der::readString(t.next());
        }
    }
    if (s.nextIf(der::Universal, der::BitString, e)) {
        const der::Bits bits = der::readBitString(e);
        // Only bits 0 to 30 are kept, the same range that encode writes.
        for (size_t i = 0; i < bits.bytes.size() * 8 && i < 31; ++i) {
            if (bits.bytes[i / 8] & (0x80 >> (i % 8))) {
                resp.failInfo |= 1 << i;
            }
        }
    }
    s.finish();
    // The token is optional; when present it must be a SEQUENCE, and its whole encoding is kept.
    if (!r.atEnd()) {
        const Element token = r.expect(der::Sequence);
        resp.token = Bytes(token.whole.begin(), token.whole.end());
    }
    r.finish();
    return resp;
}

namespace tsp {

Bytes makeResponse(ByteView request,
                   int status,
                   int failInfo,
                   const Bytes& serial,
                   const der::Time& genTime,
                   const PrivateKeyModel& key,
                   const X509Certificate& cert,
                   const X509Certificate* rsaCert,
                   const der::Time& signingTime)
{
    // The request is decoded first, so a malformed request throws before any response is built.
    const TimeStampRequest req = TimeStampRequest::decode(request);
    const int kind = req.imprint.kind();
    TimeStampResponse resp;
    resp.status = status;
    resp.failInfo = failInfo;
    // A status other than 0 or 1 produces a response with only the status info. No token is made
    // and the key is not used.
    if (!resp.granted()) {
        return resp.encode();
    }
    TstInfo info;
    info.policy = kind == 1 ? tspoid::kNationalPolicy : tspoid::kOtherPolicy;
    info.imprint = req.imprint;
    // An empty serial becomes a single zero octet, which is serial 0, because INTEGER content
    // cannot be empty.
    info.serial = serial.empty() ? Bytes{0} : serial;
    info.genTime = genTime;
    info.nonce = req.nonce;
    const Bytes encoded = info.encode();

    SignedData sd;
    sd.contentType = cmsoid::kTstInfo;
    sd.content = encoded;
    // The national path needs the DSTU 4145 key, otherwise it gives FNX_E_ARGUMENT. The
    // certificate is added only when the request asks for it, and the signer is signed last.
    if (kind == 1) {
        if (!key.signing) {
            throw ResultError(FNX_E_ARGUMENT);
        }
        sd.addDigestAlgorithm(gostDigestAlgorithm());
        sd.signers.push_back(cms::makeSignerDstu(cert, cmsoid::kTstInfo, encoded, std::nullopt));
        if (req.certReq) {
            sd.certificates.push_back(cert.encoded());
        }
        cms::signDstu(sd.signers.back(), *key.signing, signingTime);
    } else {
        // The RSA signer is cert itself when cert's public key is RSA, otherwise rsaCert. When
        // neither applies, the result is FNX_E_ARGUMENT.
        const X509Certificate& signer = keyTypeOfAlgorithm(cert.publicKeyAlgorithm().oid) == FNX_KEY_RSA ? cert
                                        : rsaCert != nullptr                                             ? *rsaCert
                                                             : throw ResultError(FNX_E_ARGUMENT);
        if (!key.rsa) {
            throw ResultError(FNX_E_ARGUMENT);
        }
        sd.signers.push_back(cms::makeSignerRsa(signer, cmsoid::kTstInfo, encoded, std::nullopt));
        // The digest algorithm comes from the signer info that was just made, so the two always
        // agree.
        sd.addDigestAlgorithm(sd.signers.back().digestAlgorithm);
        if (req.certReq) {
            sd.certificates.push_back(signer.encoded());
        }
        cms::signRsa(sd.signers.back(), *key.rsa, signingTime);
    }
    resp.token = sd.encodeContentInfo();
    return resp.encode();
}

} // namespace tsp

} // namespace fennix
