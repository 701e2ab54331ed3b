/*
 * Decodes X.509 CRLs, keeping a copy of the encoding with a span over its signed part, and reads
 * the TBSCertList into issuer, times, entries and extensions. Entries stay in file order, while
 * order_ holds their indices sorted by serial so that find can binary-search without allocating.
 * The setters edit the fields and clear encoded_; encodeToBeSigned then builds a fresh
 * TBSCertList, and setSignature assembles the signed CRL and decodes it again so that every field
 * matches the signed bytes. Helpers encode authority key identifiers and distribution points and
 * build times.
 */
#include "Crl.h"

#include <algorithm>
#include <numeric>

namespace fennix {

namespace {

using der::Element;
using der::Reader;

bool isTime(const Element& e)
{
    return e.isUniversal(der::UtcTime) || e.isUniversal(der::GeneralizedTime);
}

// Extensions ::= SEQUENCE SIZE (1..MAX) OF Extension, each at most once.
ExtensionList readCrlExtensions(const Element& list)
{
    // The SIZE (1..MAX) rule is enforced here, so an empty extension list is rejected.
    ExtensionList out(readExtensions(list));
    if (out.empty()) {
        fail("empty extensions");
    }
    return out;
}

bool serialLess(const Bytes& a, const Bytes& b)
{
    // A shorter magnitude is the smaller number, so {FF} sorts before {01 00}; bytes are compared
    // only when the lengths match, which relies on serials carrying no leading zeros.
    if (a.size() != b.size()) {
        return a.size() < b.size();
    }
    return a < b;
}

// CRLReason ::= ENUMERATED
int readReason(const Extension& ext)
{
    const Element e = extensionValue(ext);
    // The value must be a primitive ENUMERATED of a single byte from 0 to 10; a two-byte encoding
    // is refused even when its value is small.
    if (!e.isUniversal(10) || e.constructed || e.content.empty() || e.content.size() > 1 || e.content[0] > 10) {
        fail("reason code malformed");
    }
    return e.content[0];
}

// RevokedCertificate ::= SEQUENCE { userCertificate CertificateSerialNumber, revocationDate Time,
//     crlEntryExtensions Extensions OPTIONAL (v2) }; of the entry extensions the reason code (CRLReason
//     ::= ENUMERATED) and the invalidity date (GeneralizedTime) are read.
CrlEntry readRevokedCertificate(const Element& element, int version)
{
    Reader entry = Reader::inside(element);
    CrlEntry out;
    const ByteView serial = der::readIntegerBytes(entry.next());
    // A set top bit means the serial is negative, which is rejected before der::magnitude turns it
    // into an unsigned magnitude.
    if (serial[0] & 0x80) {
        fail("negative serial number");
    }
    out.serial = der::magnitude(serial);
    const Element when = entry.next();
    if (!isTime(when)) {
        fail("revocation date expected");
    }
    out.revocationTime = der::readTime(when);
    if (!entry.atEnd()) {
        if (version != 2) {
            fail("entry extensions in a version 1 CRL");
        }
        const ExtensionList entryExtensions = readCrlExtensions(entry.next());
        // Entry extensions other than the reason code and the invalidity date are accepted and
        // ignored.
        for (const Extension& ext : entryExtensions.items()) {
            if (ext.oid == oids::kReasonCode) {
                out.reason = readReason(ext);
            } else if (ext.oid == oids::kInvalidityDate) {
                const Element t = extensionValue(ext);
                if (!t.isUniversal(der::GeneralizedTime)) {
                    fail("invalidity date malformed");
                }
                out.invalidityDate = der::readTime(t);
            }
        }
    }
    entry.finish();
    return out;
}

} // namespace

// CertificateList ::= SEQUENCE { tbsCertList TBSCertList, signatureAlgorithm AlgorithmIdentifier,
//     signatureValue BIT STRING }
Crl Crl::decode(ByteView input)
{
    // The size limit is checked before anything is parsed or copied.
    der::requireSize(input, der::kMaxCrlSize, "CRL");
    Crl c;
    const SignedParts signedParts = decodeSignedCopy(input, "CertificateList expected", c.encoded_);
    // tbs_ points into the copy held in c.encoded_, not into input, so it stays valid after input
    // is released.
    c.tbs_ = der::Span::of(c.encoded_, signedParts.toBeSigned.whole);
    c.signatureAlgorithm_ = signedParts.algorithm;
    c.signature_ = signedParts.signature;
    // The TBS is read only after the outer algorithm is known, because readTbsCertList compares
    // its inner algorithm with it.
    c.readTbsCertList(signedParts.toBeSigned);
    c.buildIndex();
    return c;
}

// TBSCertList ::= SEQUENCE { version Version OPTIONAL (v2), signature AlgorithmIdentifier, issuer Name,
//     thisUpdate Time, nextUpdate Time OPTIONAL, revokedCertificates SEQUENCE OF RevokedCertificate OPTIONAL,
//     crlExtensions [0] EXPLICIT Extensions OPTIONAL }
void Crl::readTbsCertList(const Element& tbs)
{
    Reader r = Reader::inside(tbs);
    Element e = r.next();
    // The version field appears only in v2 lists and must then hold 1; when it is absent the next
    // element is the algorithm.
    if (e.isUniversal(der::Integer)) {
        if (der::readSmallInteger(e) != 1) {
            fail("CRL version");
        }
        version_ = 2;
        e = r.next();
    }
    innerSignatureAlgorithm_ = decodeAlgorithmIdentifier(e);
    if (innerSignatureAlgorithm_.oid != signatureAlgorithm_.oid) {
        fail("signature algorithms differ");
    }
    const Element issuer = r.expect(der::Sequence);
    // The issuer is decoded only to validate it; its original bytes are kept so re-encoding and
    // comparisons use them unchanged.
    Name::decode(issuer);
    issuer_.assign(issuer.whole.begin(), issuer.whole.end());
    thisUpdate_ = der::readTime(r.next());
    // The optional fields are recognised by their tags: a time after thisUpdate is nextUpdate, and
    // a SEQUENCE is the revoked list.
    if (!r.atEnd() && (r.peekIs(der::Universal, der::UtcTime) || r.peekIs(der::Universal, der::GeneralizedTime))) {
        nextUpdate_ = der::readTime(r.next());
    }
    if (!r.atEnd() && r.peekIs(der::Universal, der::Sequence)) {
        Reader list = Reader::inside(r.expect(der::Sequence));
        while (!list.atEnd()) {
            entries_.push_back(readRevokedCertificate(list.expect(der::Sequence), version_));
        }
    }
    if (r.nextIf(der::Context, 0, e)) {
        if (version_ != 2) {
            fail("extensions in a version 1 CRL");
        }
        Reader wrapper = Reader::inside(e);
        extensions_ = readCrlExtensions(wrapper.next());
        wrapper.finish();
    }
    r.finish();
}

void Crl::buildIndex()
{
    order_.resize(entries_.size());
    std::iota(order_.begin(), order_.end(), 0u);
    // The sort is stable, so entries with duplicate serials keep their file order and find returns
    // the first of them.
    std::stable_sort(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) {
        return serialLess(entries_[a].serial, entries_[b].serial);
    });
}

std::u16string Crl::issuerText() const
{
    // An issuer that was never set yields empty text instead of a decode error.
    if (issuer_.empty()) {
        return {};
    }
    return Name::decode(der::parseSingle(issuer_, der::Mode::Der)).text();
}

std::optional<Bytes> Crl::authorityKeyId() const
{
    const Extension* ext = findExtension(oids::kAuthorityKeyId);
    return ext ? readAuthorityKeyId(*ext) : std::nullopt;
}

std::optional<Bytes> Crl::number() const
{
    return extensions_.value(oids::kCrlNumber,
                             [](const Extension& ext) { return der::readUnsignedInteger(extensionValue(ext)); });
}

std::optional<Bytes> Crl::deltaBaseNumber() const
{
    return extensions_.value(oids::kDeltaCrlIndicator,
                             [](const Extension& ext) { return der::readUnsignedInteger(extensionValue(ext)); });
}

std::optional<std::vector<std::u16string>> Crl::freshestPoints() const
{
    return extensions_.value(oids::kFreshestCrl, readDistributionPointUris);
}

const CrlEntry* Crl::find(ByteView serial) const
{
    // Compared in place: a lookup allocates nothing.
    size_t start = 0;
    // Leading zeros are stripped, keeping one byte, to match the stored magnitudes; for example
    // {00 00 2A} looks up {2A}.
    while (start + 1 < serial.size() && serial[start] == 0) {
        ++start;
    }
    const ByteView key = serial.subspan(start);
    auto less = [](ByteView a, ByteView b) {
        if (a.size() != b.size()) {
            return a.size() < b.size();
        }
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
    };
    auto it = std::lower_bound(order_.begin(), order_.end(), key, [this, &less](uint32_t i, ByteView k) {
        return less(entries_[i].serial, k);
    });
    // lower_bound returns the first entry not below key, so the key matches only if it is not
    // below that entry's serial either.
    if (it == order_.end() || less(key, entries_[*it].serial)) {
        return nullptr;
    }
    return &entries_[*it];
}

void Crl::setTimes(const der::Time& thisUpdate, const std::optional<der::Time>& nextUpdate)
{
    thisUpdate_ = thisUpdate;
    nextUpdate_ = nextUpdate;
    // Clearing encoded_ marks the stored encoding as stale after an edit; setIssuer, addEntry and
    // setExtension do the same.
    encoded_.clear();
}

void Crl::setIssuer(const Bytes& encodedName)
{
    // The name is decoded only to reject malformed input before it replaces the issuer.
    Name::decode(der::parseSingle(encodedName, der::Mode::Der));
    issuer_ = encodedName;
    encoded_.clear();
}

void Crl::addEntry(CrlEntry entry)
{
    entry.serial = der::magnitude(entry.serial);
    // A zero serial has an empty magnitude and is stored as {00}, so it still encodes as an
    // INTEGER and matches the one-byte key find builds.
    if (entry.serial.empty()) {
        entry.serial.push_back(0);
    }
    const auto pos = static_cast<uint32_t>(entries_.size());
    // upper_bound places the new index after any equal serials, keeping duplicates in insertion
    // order; pos is taken before push_back, so it is the new entry's index.
    auto it = std::upper_bound(order_.begin(), order_.end(), entry.serial, [this](const Bytes& k, uint32_t i) {
        return serialLess(k, entries_[i].serial);
    });
    entries_.push_back(std::move(entry));
    order_.insert(it, pos);
    encoded_.clear();
}

void Crl::setExtension(Extension ext)
{
    extensions_.set(std::move(ext));
    encoded_.clear();
}

Bytes Crl::encodeToBeSigned(const AlgorithmIdentifier& algorithm) const
{
    if (issuer_.empty()) {
        fail("CRL issuer not set");
    }
    bool entryExtensions = false;
    Bytes list;
    for (const CrlEntry& e : entries_) {
        std::vector<Extension> exts;
        // A negative reason means there is none; only values from 0 upward are written, as a
        // one-byte ENUMERATED.
        if (e.reason >= 0) {
            const uint8_t value = static_cast<uint8_t>(e.reason);
            exts.push_back({oids::kReasonCode, false, der::encode(der::Universal, false, 10, ByteView(&value, 1))});
        }
        if (e.invalidityDate) {
            exts.push_back({oids::kInvalidityDate, false, der::generalizedTime(*e.invalidityDate)});
        }
        entryExtensions = entryExtensions || !exts.empty();
        const Bytes one = der::sequence({der::unsignedInteger(e.serial),
                                         der::x509Time(e.revocationTime),
                                         exts.empty() ? Bytes{} : encodeExtensions(exts)});
        list.insert(list.end(), one.begin(), one.end());
    }
    // The version field is written only when some extension exists at entry or list level;
    // otherwise the list encodes as v1.
    const bool v2 = entryExtensions || !extensions_.empty();
    Bytes content;
    auto append = [&content](const Bytes& part) { content.insert(content.end(), part.begin(), part.end()); };
    if (v2) {
        append(der::integer(1));
    }
    // The algorithm given here becomes the inner signature algorithm; setSignature must receive
    // the same one, because decode rejects a list whose two algorithms differ.
    append(encodeAlgorithm(algorithm));
    append(issuer_);
    append(der::x509Time(thisUpdate_));
    if (nextUpdate_) {
        append(der::x509Time(*nextUpdate_));
    }
    // Entries are written in entries_ order, not serial order, and an empty list leaves out
    // revokedCertificates entirely.
    if (!entries_.empty()) {
        append(der::encode(der::Universal, true, der::Sequence, list));
    }
    if (!extensions_.empty()) {
        append(der::explicitTag(0, encodeExtensions(extensions_.items())));
    }
    return der::encode(der::Universal, true, der::Sequence, content);
}

void Crl::setSignature(const AlgorithmIdentifier& algorithm, const Bytes& tbs, const Bytes& signatureBits)
{
    const Bytes alg = encodeAlgorithm(algorithm);
    const Bytes sig = der::bitString(signatureBits);
    // The signed CRL is tbs, the algorithm and the signature as a BIT STRING.
    const Bytes whole = der::sequence({tbs, alg, sig});
    // Decoding what we made sets every field from the bytes that were signed.
    *this = decode(whole);
}

Bytes encodeAuthorityKeyId(ByteView keyId)
{
    // AuthorityKeyIdentifier containing only keyIdentifier, tagged [0] IMPLICIT.
    return der::sequence({der::encode(der::Context, false, 0, keyId)});
}

Bytes encodeDistributionPoints(const std::vector<std::u16string>& uris)
{
    Bytes points;
    for (const std::u16string& uri : uris) {
        const std::string ascii = der::toUtf8(uri);
        // Each URI becomes a uniformResourceIdentifier [6], wrapped in fullName [0] and then
        // distributionPoint [0], in its own DistributionPoint SEQUENCE.
        const Bytes gn =
            der::encode(der::Context, false, 6, ByteView(reinterpret_cast<const uint8_t*>(ascii.data()), ascii.size()));
        const Bytes fullName = der::encode(der::Context, true, 0, gn);
        const Bytes dpName = der::encode(der::Context, true, 0, fullName);
        const Bytes one = der::sequence({dpName});
        points.insert(points.end(), one.begin(), one.end());
    }
    return der::encode(der::Universal, true, der::Sequence, points);
}

der::Time makeTime(int year, int month, int day, int hour, int minute, int second)
{
    // The fields are stored as given, with no range check.
    der::Time t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    return t;
}

} // namespace fennix
