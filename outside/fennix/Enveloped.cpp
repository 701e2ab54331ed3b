// CMS enveloped data: its encoding and decoding, and the tables and parties it names.
#include "Enveloped.h"

#include "Cms.h"
#include "Name.h"
#include "Signing.h"

#include <algorithm>
#include <cstring>

namespace fennix {

namespace {

using der::Element;
using der::Reader;

// The whole of a BER element re-encoded where needed is not attempted: names and certificates are kept as
// they came, which DER producers (every peer we know) send in DER.
void readIssuerSerial(const Element& e, EnvelopeParty& party)
{
    // Name::decode is called only to check that the issuer parses as a Name; the stored issuer is
    // the element's own bytes, so later encoding repeats them exactly as they arrived.
    Reader r = Reader::inside(e);
    const Element name = r.expect(der::Sequence);
    Name::decode(name);
    party.kind = IdIssuerSerial;
    party.issuer = der::copyWhole(name);
    const ByteView serial = der::readIntegerBytes(r.next());
    // INTEGER content is two's complement, so a set top bit in the first octet is a negative
    // serial, which a certificate serial may not be.
    if (serial[0] & 0x80) {
        fail("negative serial number");
    }
    // The serial is kept as a magnitude so that partyMatches compares it with der::magnitude of a
    // certificate's serial on equal terms.
    party.serial = der::magnitude(serial);
    // finish() rejects any element after the serial.
    r.finish();
}

Bytes encodeIssuerSerial(const EnvelopeParty& party)
{
    return der::sequence({party.issuer, der::unsignedInteger(party.serial)});
}

// Reads one KeyAgreeRecipientInfo (the [1] choice) into an AgreementGroup; any element out of
// place or left over ends the decode through fail.
AgreementGroup readAgreement(const Element& kari)
{
    AgreementGroup g;
    Reader r = Reader::inside(kari);
    if (der::readSmallInteger(r.next()) != 3) {
        fail("KeyAgreeRecipientInfo version");
    }
    const Element wrapper = r.next();
    // The originator sits inside an explicit [0] wrapper, which must hold exactly one element
    // (o.finish below).
    if (!wrapper.isContext(0) || !wrapper.constructed) {
        fail("originator expected");
    }
    Reader o = Reader::inside(wrapper);
    const Element originator = o.next();
    o.finish();
    if (originator.isUniversal(der::Sequence)) {
        readIssuerSerial(originator, g.originator);
    } else if (originator.isContext(0)) {
        g.originator.kind = IdKeyIdentifier;
        g.originator.keyId = der::readOctetString(asUniversal(originator, der::OctetString));
    } else if (originator.isContext(1) && originator.constructed) {
        g.originator.kind = IdPublicKey;
        Reader k = Reader::inside(originator);
        g.originator.keyAlgorithm = decodeAlgorithmIdentifier(k.next());
        const der::Bits bits = der::readBitString(k.next());
        k.finish();
        // The key is kept as whole octets, so a BIT STRING with a partial last octet is refused
        // rather than padded.
        if (bits.unusedBits != 0) {
            fail("originator key not whole octets");
        }
        g.originator.publicKey = bits.bytes;
    } else {
        fail("originator malformed");
    }
    Element e;
    // The user keying material is optional and sits in an explicit [1]; when absent, g.ukm stays
    // empty.
    if (r.nextIf(der::Context, 1, e)) {
        Reader u = Reader::inside(e);
        g.ukm = der::readOctetString(u.next());
        u.finish();
    }
    g.keyEncryption = decodeAlgorithmIdentifier(r.next());
    Reader keys = Reader::inside(r.expect(der::Sequence));
    while (!keys.atEnd()) {
        Reader k = Reader::inside(keys.expect(der::Sequence));
        EnvelopeRecipient rec;
        const Element rid = k.next();
        if (rid.isUniversal(der::Sequence)) {
            readIssuerSerial(rid, rec.id);
        } else if (rid.isContext(0) && rid.constructed) {
            // Only the first element of the key identifier choice, the key identifier itself, is
            // read; nothing checks what may follow it inside rid.
            Reader id = Reader::inside(rid);
            rec.id.kind = IdKeyIdentifier;
            rec.id.keyId = der::readOctetString(id.next());
        } else {
            fail("recipient identifier malformed");
        }
        rec.wrappedKey = der::readOctetString(k.next());
        k.finish();
        g.recipients.push_back(std::move(rec));
    }
    r.finish();
    return g;
}

// Inverse of readAgreement: the same three originator forms and two recipient identifier forms,
// wrapped as the constructed [1] choice with version 3.
Bytes encodeAgreement(const AgreementGroup& g)
{
    Bytes originator;
    switch (g.originator.kind) {
    case IdIssuerSerial:
        originator = encodeIssuerSerial(g.originator);
        break;
    case IdKeyIdentifier:
        // Primitive [0] holding the raw key identifier octets, the form readAgreement takes
        // through asUniversal.
        originator = der::encode(der::Context, false, 0, g.originator.keyId);
        break;
    case IdPublicKey:
        originator = der::encode(
            der::Context,
            true,
            1,
            der::concat({encodeAlgorithm(g.originator.keyAlgorithm), der::bitString(g.originator.publicKey)}));
        break;
    default:
        fail("originator kind");
    }
    std::vector<Bytes> keys;
    for (const EnvelopeRecipient& rec : g.recipients) {
        Bytes rid;
        if (rec.id.kind == IdIssuerSerial) {
            rid = encodeIssuerSerial(rec.id);
        } else if (rec.id.kind == IdKeyIdentifier) {
            // For recipients the key identifier is a constructed [0] around an OCTET STRING,
            // unlike the originator's primitive form.
            rid = der::encode(der::Context, true, 0, der::octetString(rec.id.keyId));
        } else {
            fail("recipient kind");
        }
        keys.push_back(der::sequence({rid, der::octetString(rec.wrappedKey)}));
    }
    const Bytes content = der::concat({der::integer(3),
                                       der::explicitTag(0, originator),
                                       g.ukm.empty() ? Bytes{} : der::explicitTag(1, der::octetString(g.ukm)),
                                       encodeAlgorithm(g.keyEncryption),
                                       der::encode(der::Universal, true, der::Sequence, der::concat(keys))});
    return der::encode(der::Context, true, 1, content);
}

} // namespace

const std::array<uint8_t, 64>& gostR3411TestSbox()
{
    // Built once on first call; the lambda packs eight 16-entry rows into 64 bytes.
    static const std::array<uint8_t, 64> box = [] {
        static const uint8_t rows[8][16] = {
            {4, 10, 9, 2, 13, 8, 0, 14, 6, 11, 1, 12, 7, 15, 5, 3},
            {14, 11, 4, 12, 6, 13, 15, 10, 2, 3, 8, 1, 0, 7, 5, 9},
            {5, 8, 1, 13, 10, 3, 4, 2, 14, 15, 12, 7, 6, 0, 9, 11},
            {7, 13, 10, 1, 0, 8, 9, 15, 14, 4, 6, 12, 11, 2, 5, 3},
            {6, 12, 7, 1, 5, 15, 13, 8, 4, 10, 9, 14, 0, 3, 11, 2},
            {4, 11, 10, 0, 7, 2, 1, 13, 3, 6, 8, 5, 9, 12, 15, 14},
            {13, 11, 4, 1, 3, 15, 5, 9, 0, 10, 14, 7, 6, 8, 2, 12},
            {1, 15, 13, 0, 5, 7, 10, 4, 9, 2, 3, 14, 6, 11, 8, 12},
        };
        std::array<uint8_t, 64> packed{};
        // Byte j*16+i holds row 2j in its low nibble and row 2j+1 in its high nibble; e.g. byte 17
        // (j=1, i=1) combines column 1 of rows 2 and 3.
        for (int j = 0; j < 4; ++j) {
            for (int i = 0; i < 16; ++i) {
                packed[static_cast<size_t>(j * 16 + i)] =
                    static_cast<uint8_t>(rows[2 * j][i] | rows[2 * j + 1][i] << 4);
            }
        }
        return packed;
    }();
    return box;
}

/*
 * The table of an envelope, one rule for every opening:
 *  - the cipher parameters carry a DKE: that table;
 *  - otherwise the sender's key parameters give it: those of the sender's certificate when the caller names
 *    the sender (its key-agreement certificate when linked), else those of the originator key the envelope
 *    carries, else those of the originator's certificate carried in the envelope. Such parameters count as
 *    carrying a table: the one they name, or the DSTU 4145 default block when they name none;
 *  - a static opening whose sender agrees with a separate key-agreement key whose parameters name no table
 *    of their own: the table of the test parameter set of GOST R 34.11-94 (RFC 4357), the only place it is
 *    used;
 *  - nothing known of the sender's key: the DSTU 4145 default block.
 * Sealing writes the DKE of its table, so our own envelopes always take the first case.
 */
std::array<uint8_t, 64>
envelopeSbox(const EnvelopedData& env, const AgreementGroup& group, const EnvelopeSender& sender)
{
    // The cases are tried in the order of the rule above; the first that applies decides, so a
    // carried DKE overrides anything known of the sender.
    if (env.sboxCarried) {
        return env.sbox;
    }
    if (sender.params) {
        // A sender agreeing with a separate key whose parameters have no table of their own gets
        // the test table rather than sender.params->sbox().
        if (sender.separateAgreementKey && !sender.params->ownSbox()) {
            return gostR3411TestSbox();
        }
        return sender.params->sbox();
    }
    if (group.originator.kind == IdPublicKey) {
        // A carried originator key with empty parameters falls straight to the default table;
        // certificates are not searched in that case.
        if (!group.originator.keyAlgorithm.parameters.empty()) {
            return dstuParametersOf(group.originator.keyAlgorithm).sbox();
        }
    } else {
        // Only an originator named by issuer and serial or key identifier is looked up; the first
        // carried certificate that partyMatches accepts gives the table.
        for (const Bytes& encoded : env.certificates) {
            const X509Certificate cert = X509Certificate::decode(encoded);
            if (partyMatches(group.originator, cert)) {
                return dstuParametersOf(cert).sbox();
            }
        }
    }
    return defaultSbox();
}

// Unpacks the adapter's packing (two rows per byte, even row in the low nibble) into eight rows of
// 16 nibbles, then writes each row as 8 bytes with the even column in the high nibble.
Bytes dkeFromSbox(const std::array<uint8_t, 64>& sbox)
{
    uint8_t rows[8][16];
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 16; ++i) {
            const uint8_t b = sbox[static_cast<size_t>(j * 16 + i)];
            rows[2 * j][i] = b & 0x0F;
            rows[2 * j + 1][i] = b >> 4;
        }
    }
    Bytes out(64);
    for (int r = 0; r < 8; ++r) {
        for (int i = 0; i < 8; ++i) {
            // E.g. out[9] is row 1, i=1: column 2 in the high nibble and column 3 in the low
            // nibble.
            out[static_cast<size_t>(r * 8 + i)] = static_cast<uint8_t>((rows[r][2 * i] << 4) | rows[r][2 * i + 1]);
        }
    }
    return out;
}

EnvelopedData EnvelopedData::decode(ByteView ber)
{
    EnvelopedData env;
    // Parsed in BER mode, so indefinite lengths and constructed strings from other producers are
    // accepted.
    const Element top = der::parseSingle(ber, der::Mode::Ber);
    if (!top.isUniversal(der::Sequence) || !top.constructed) {
        fail("EnvelopedData expected");
    }
    Reader r = Reader::inside(top);
    const int64_t version = der::readSmallInteger(r.next());
    // Any version 0 to 4 is accepted; gather() always writes 2 whatever was read.
    if (version < 0 || version > 4) {
        fail("EnvelopedData version");
    }
    Element e;
    if (r.nextIf(der::Context, 0, e)) {
        Reader info = Reader::inside(e);
        Element certs;
        // Of the originator info only the [0] certificates are kept, and of those only plain
        // SEQUENCE certificates; other certificate choices are dropped.
        if (info.nextIf(der::Context, 0, certs)) {
            Reader list = Reader::inside(certs);
            while (!list.atEnd()) {
                const Element c = list.next();
                if (c.isUniversal(der::Sequence)) {
                    env.certificates.push_back(der::copyWhole(c));
                }
            }
        }
        // Anything after the certificates is stepped over so the reader ends cleanly.
        while (!info.atEnd()) {
            info.next(); // revocation information: not used here
        }
    }
    const Element infos = r.next();
    if (!infos.isUniversal(der::Set) || !infos.constructed) {
        fail("recipient infos expected");
    }
    Reader list = Reader::inside(infos);
    while (!list.atEnd()) {
        const Element ri = list.next();
        // Only key agreement infos ([1], constructed) become groups; other recipient kinds are
        // skipped without error.
        if (ri.isContext(1) && ri.constructed) {
            env.groups.push_back(readAgreement(ri));
        }
    }
    Reader content = Reader::inside(r.expect(der::Sequence));
    env.contentType = der::readOid(content.next());
    const AlgorithmIdentifier alg = decodeAlgorithmIdentifier(content.next());
    // Any content cipher other than GOST 28147 with feedback is refused as unsupported, before its
    // parameters are looked at.
    if (alg.oid != oids::kGost28147Cfb) {
        failWith(FNX_E_UNSUPPORTED);
    }
    if (alg.parameters.empty()) {
        fail("cipher parameters missing");
    }
    const Element params = der::parseSingle(alg.parameters, der::Mode::Ber);
    if (!params.isUniversal(der::Sequence)) {
        fail("cipher parameters malformed");
    }
    Reader p = Reader::inside(params);
    const Bytes iv = der::readOctetString(p.next());
    // The IV must be exactly 8 octets; the copy below relies on this.
    if (iv.size() != 8) {
        fail("IV length");
    }
    std::memcpy(env.iv.data(), iv.data(), 8);
    // Without a DKE the table is left empty here: envelopeSbox() finds it from the sender's key.
    env.sboxCarried = !p.atEnd();
    if (env.sboxCarried) {
        env.sbox = sboxFromDke(der::readOctetString(p.next()));
    }
    p.finish();
    // The encrypted content is optional (it may travel apart); asUniversal lets the implicit [0]
    // be read as an OCTET STRING, constructed or not.
    if (content.nextIf(der::Context, 0, e)) {
        env.encryptedContent = der::readOctetString(asUniversal(e, der::OctetString));
    }
    content.finish();
    // nextIf consumes the unprotected attributes so r.finish() passes; their contents are dropped.
    if (r.nextIf(der::Context, 1, e)) {
        // unprotected attributes: carried by some peers, nothing of ours
    }
    r.finish();
    return env;
}

der::Gather EnvelopedData::gather() const
{
    der::Gather out;
    // Version is always 2 here; recipients are only key agreement, and the decoded version is not
    // kept.
    out.add(der::integer(2));
    if (!certificates.empty()) {
        der::Gather info;
        for (const Bytes& c : certificates) {
            info.view(c);
        }
        // The inner [0] is the certificates field of OriginatorInfo, the outer [0] the implicitly
        // tagged OriginatorInfo itself; both are left out when there are no certificates.
        out.add(std::move(info.wrap(der::Context, true, 0).wrap(der::Context, true, 0)));
    }
    std::vector<Bytes> infos;
    for (const AgreementGroup& g : groups) {
        infos.push_back(encodeAgreement(g));
    }
    // DER orders the members of a SET OF by their encodings.
    std::sort(infos.begin(), infos.end());
    out.add(der::encode(der::Universal, true, der::Set, der::concat(infos)));
    const Bytes params =
        der::sequence({der::octetString(iv), sboxCarried ? der::octetString(dkeFromSbox(sbox)) : Bytes{}});
    der::Gather contentInfo;
    contentInfo.add(der::oid(contentType));
    contentInfo.add(der::sequence({der::oid(oids::kGost28147Cfb), params}));
    der::Gather encrypted;
    // The encrypted content is always written as a primitive [0], even when empty, and is viewed
    // in place rather than copied.
    encrypted.view(encryptedContent).wrap(der::Context, false, 0);
    contentInfo.add(std::move(encrypted));
    out.add(std::move(contentInfo.wrap(der::Universal, true, der::Sequence)));
    out.wrap(der::Universal, true, der::Sequence);
    return out;
}

der::Gather EnvelopedData::gatherContentInfo() const
{
    // The inner gather views this object's buffers, so the same lifetime rule as gather() holds.
    return ContentInfo::gather(oids::kEnvelopedData, gather());
}

Bytes EnvelopedData::encode() const
{
    return gather().bytes();
}

EnvelopedData EnvelopedData::decodeContentInfo(ByteView ber)
{
    ByteView inner;
    // A ContentInfo of any other type is a format error; an empty content is refused before
    // decode.
    if (ContentInfo::decodeInPlace(ber, inner) != oids::kEnvelopedData) {
        failWith(FNX_E_FORMAT);
    }
    if (inner.empty()) {
        fail("content expected");
    }
    return decode(inner);
}

Bytes EnvelopedData::encodeContentInfo() const
{
    return gatherContentInfo().bytes();
}

// Builds the identifier of cert for kind 1 (issuer and serial) or kind 2 (subject key identifier);
// kind 3 and any other value are argument errors.
EnvelopeParty partyOf(const X509Certificate& cert, int kind)
{
    EnvelopeParty p;
    p.kind = kind;
    if (kind == IdIssuerSerial) {
        p.issuer = cert.issuer().encoded();
        const Bytes& serial = cert.serial();
        p.serial = der::magnitude(serial);
    } else if (kind == IdKeyIdentifier) {
        const auto ski = cert.subjectKeyId();
        if (!ski) {
            // Kind 2 needs the subject key identifier extension; without it the result is
            // FNX_NOT_PRESENT.
            failWith(FNX_NOT_PRESENT);
        }
        p.keyId = *ski;
    } else {
        failWith(FNX_E_ARGUMENT);
    }
    return p;
}

bool partyMatches(const EnvelopeParty& party, const X509Certificate& cert)
{
    if (party.kind == IdIssuerSerial) {
        // Issuers are compared by their decoded text, not their bytes, so equal names in different
        // encodings still match.
        return party.serial == der::magnitude(cert.serial())
               && Name::decode(der::parseSingle(party.issuer, der::Mode::Der)).text() == cert.issuer().text();
    }
    if (party.kind == IdKeyIdentifier) {
        const auto ski = cert.subjectKeyId();
        return ski && *ski == party.keyId;
    }
    // A public key originator, or an unknown kind, never names a certificate.
    return false;
}

} // namespace fennix
