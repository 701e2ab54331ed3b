/*
 * Decodes X.509 certificates and reads their extensions. X509Certificate::decode checks the size
 * and copies the outer DER into encoded_, so tbs_ can be a span over that copy. It then walks the
 * TBSCertificate fields in order. It rejects an encoded default version, inner and outer signature
 * algorithms that differ, and unique identifiers or extensions that the version does not allow.
 * Each ExtensionSet getter passes one extension OID and a parser for its value to
 * extensions_.value and returns the optional result. The shared helpers split a signed SEQUENCE
 * into its to-be-signed part, algorithm and signature.
 */
#include "X509Certificate.h"

#include "ModelReading.h"

#include "ext/Fennix.h"

#include <algorithm>

namespace fennix {

namespace {

using der::Element;
using der::Reader;

// Reads a SEQUENCE OF OBJECT IDENTIFIER in order; an empty sequence gives an empty vector.
std::vector<std::string> readOidSequence(const Extension& ext)
{
    const Element seq = extensionSequence(ext, "SEQUENCE OF OBJECT IDENTIFIER expected");
    std::vector<std::string> out;
    Reader r = Reader::inside(seq);
    while (!r.atEnd()) {
        out.push_back(der::readOid(r.next()));
    }
    return out;
}

} // namespace

Bytes encodeAlgorithm(const AlgorithmIdentifier& alg)
{
    // The parameters are appended as already-encoded bytes. Empty parameters leave the SEQUENCE
    // holding only the OID.
    return der::sequence({der::oid(alg.oid), alg.parameters});
}

int keyTypeOfAlgorithm(const std::string& oid)
{
    if (oid == oids::kDstu4145Le || oid == oids::kDstu4145Be || oid == oids::kDstu4145OnbLe
        || oid == oids::kDstu4145OnbBe) {
        return FNX_KEY_DSTU4145;
    }
    if (oid == oids::kRsa || oid == "1.2.840.113549.1.1.4" || oid == "1.2.840.113549.1.1.5"
        || oid == "1.2.840.113549.1.1.11" || oid == "1.2.840.113549.1.1.12" || oid == "1.2.840.113549.1.1.13"
        || oid == "1.2.840.113549.1.1.14") {
        return FNX_KEY_RSA;
    }
    // rfind starting at position 0 is a prefix test: it is true only when oid begins with the arc.
    if (oid == oids::kEcPublicKey || oid.rfind("1.2.840.10045.4.", 0) == 0) {
        return FNX_KEY_ECDSA;
    }
    return FNX_KEY_UNKNOWN;
}

Element decodeOuterSequence(ByteView data, const char* what)
{
    const Element outer = der::parseSingle(data, der::Mode::Der);
    // The outer element must be a constructed universal SEQUENCE. A primitive element carrying the
    // SEQUENCE tag is rejected too.
    if (!outer.isUniversal(der::Sequence) || !outer.constructed) {
        fail(what);
    }
    return outer;
}

// The element must hold exactly three parts: the TBS SEQUENCE, the algorithm and a BIT STRING;
// top.finish rejects anything after them. A signature with unused bits is refused, because it is
// kept as whole octets.
SignedParts decodeSigned(const Element& outer)
{
    SignedParts s;
    Reader top = Reader::inside(outer);
    s.toBeSigned = top.expect(der::Sequence);
    s.algorithm = decodeAlgorithmIdentifier(top.next());
    const der::Bits sig = der::readBitString(top.next());
    top.finish();
    if (sig.unusedBits != 0) {
        fail("signature not whole octets");
    }
    s.signature = sig.bytes;
    return s;
}

SignedParts decodeSignedCopy(ByteView data, const char* what, Bytes& kept)
{
    const Element checked = decodeOuterSequence(data, what);
    kept.assign(checked.whole.begin(), checked.whole.end());
    // The checked element is copied into kept and parsed again from there. The elements in the
    // result therefore refer to kept's bytes, which lets decode make tbs_ a span over encoded_.
    return decodeSigned(der::parseSingle(kept, der::Mode::Der));
}

void readPublicKeyInfo(const Element& spki, AlgorithmIdentifier& algorithm, Bytes& keyBits)
{
    if (!spki.isUniversal(der::Sequence) || !spki.constructed) {
        fail("SubjectPublicKeyInfo expected");
    }
    Reader k = Reader::inside(spki);
    algorithm = decodeAlgorithmIdentifier(k.next());
    const der::Bits key = der::readBitString(k.next());
    k.finish();
    // The public key is returned as whole octets only, so a BIT STRING with unused bits is
    // refused.
    if (key.unusedBits != 0) {
        fail("public key not whole octets");
    }
    keyBits = key.bytes;
}

AlgorithmIdentifier decodeAlgorithmIdentifier(const Element& element)
{
    // AlgorithmIdentifier ::= SEQUENCE { algorithm OBJECT IDENTIFIER, parameters ANY OPTIONAL }
    if (!element.isUniversal(der::Sequence) || !element.constructed) {
        fail("AlgorithmIdentifier expected");
    }
    AlgorithmIdentifier out;
    Reader r = Reader::inside(element);
    // Parameters, when present, are kept as the whole encoded element and are empty when absent. A
    // third element is rejected by r.finish.
    out.oid = der::readOid(r.next());
    if (!r.atEnd()) {
        const Element p = r.next();
        out.parameters.assign(p.whole.begin(), p.whole.end());
    }
    r.finish();
    return out;
}

/*
 * TBSCertificate ::= SEQUENCE {
 *     version         [0] EXPLICIT Version DEFAULT v1,
 *     serialNumber         CertificateSerialNumber,
 *     signature            AlgorithmIdentifier,
 *     issuer               Name,
 *     validity             Validity,
 *     subject              Name,
 *     subjectPublicKeyInfo SubjectPublicKeyInfo,
 *     issuerUniqueID  [1]  IMPLICIT UniqueIdentifier OPTIONAL,
 *     subjectUniqueID [2]  IMPLICIT UniqueIdentifier OPTIONAL,
 *     extensions      [3]  EXPLICIT Extensions OPTIONAL }
 */
X509Certificate X509Certificate::decode(ByteView data)
{
    // The size limit is checked before any parsing.
    der::requireSize(data, der::kMaxCertificateSize, "certificate");
    X509Certificate c;
    const SignedParts signedParts = decodeSignedCopy(data, "Certificate expected", c.encoded_);
    const Element& tbs = signedParts.toBeSigned;
    c.signatureAlgorithm_ = signedParts.algorithm;
    c.signature_ = signedParts.signature;
    c.tbs_ = der::Span::of(c.encoded_, tbs.whole);

    Reader r = Reader::inside(tbs);
    Element e;
    // An explicit [0] stores the encoded number plus one, so 1 means version 2 and 2 means version
    // 3. An explicit 0 is refused, because DER leaves the default out.
    if (r.nextIf(der::Context, 0, e)) {
        Reader v = Reader::inside(e);
        const int64_t version = der::readSmallInteger(v.next());
        v.finish();
        if (version < 0 || version > 2) {
            fail("unknown certificate version");
        }
        if (version == 0) {
            fail("default version encoded"); // DER omits a DEFAULT value
        }
        c.version_ = static_cast<int>(version) + 1;
    }
    c.serial_ = readSerialNumber(r.next());
    c.innerSignatureAlgorithm_ = decodeAlgorithmIdentifier(r.next());
    // The algorithm inside the TBS must equal the outer one in both OID and exact parameter bytes.
    if (c.innerSignatureAlgorithm_.oid != c.signatureAlgorithm_.oid
        || c.innerSignatureAlgorithm_.parameters != c.signatureAlgorithm_.parameters) {
        fail("signature algorithms differ");
    }
    c.issuer_ = Name::decode(r.next());
    {
        const Element validity = r.expect(der::Sequence);
        Reader v = Reader::inside(validity);
        c.notBefore_ = der::readTime(v.next());
        c.notAfter_ = der::readTime(v.next());
        v.finish();
    }
    c.subject_ = Name::decode(r.next());
    const Element spki = r.expect(der::Sequence);
    // The whole SubjectPublicKeyInfo encoding is kept alongside the split-out algorithm and key
    // bits.
    c.spki_.assign(spki.whole.begin(), spki.whole.end());
    readPublicKeyInfo(spki, c.keyAlgorithm_, c.keyBits_);
    // Unique identifiers are allowed only from version 2 on, and their content is not stored.
    if (r.nextIf(der::Context, 1, e)) {
        if (c.version_ < 2) {
            fail("unique identifier in a version 1 certificate");
        }
    }
    if (r.nextIf(der::Context, 2, e)) {
        if (c.version_ < 2) {
            fail("unique identifier in a version 1 certificate");
        }
    }
    // Extensions need version 3. The [3] wrapper must hold exactly one SEQUENCE, and that SEQUENCE
    // must not be empty.
    if (r.nextIf(der::Context, 3, e)) {
        if (c.version_ != 3) {
            fail("extensions outside a version 3 certificate");
        }
        Reader wrapper = Reader::inside(e);
        const Element list = wrapper.expect(der::Sequence);
        wrapper.finish();
        Reader exts = Reader::inside(list);
        std::vector<Extension> found;
        // Extension ::= SEQUENCE { extnID OBJECT IDENTIFIER, critical BOOLEAN DEFAULT FALSE, extnValue OCTET STRING }
        while (!exts.atEnd()) {
            const Element ext = exts.expect(der::Sequence);
            Reader x = Reader::inside(ext);
            Extension out;
            out.oid = der::readOid(x.next());
            Element item = x.next();
            // critical is optional and appears only when TRUE. An explicit FALSE is refused
            // because it repeats the default.
            if (item.isUniversal(der::Boolean)) {
                out.critical = der::readBoolean(item);
                if (!out.critical) {
                    fail("default critical flag encoded");
                }
                item = x.next();
            }
            out.value = der::readOctetString(item);
            x.finish();
            found.push_back(std::move(out));
        }
        if (found.empty()) {
            fail("empty extensions");
        }
        c.extensions_ = ExtensionList(std::move(found));
    }
    r.finish();
    return c;
}

// SubjectKeyIdentifier ::= KeyIdentifier (OCTET STRING)
std::optional<Bytes> ExtensionSet::subjectKeyId() const
{
    // extnValue holds an OCTET STRING whose content is the key identifier.
    return extensions_.value(oids::kSubjectKeyId,
                             [](const Extension& ext) { return der::readOctetString(extensionValue(ext)); });
}

std::optional<Bytes> ExtensionSet::authorityKeyId() const
{
    const Extension* ext = findExtension(oids::kAuthorityKeyId);
    return ext ? readAuthorityKeyId(*ext) : std::nullopt;
}

// KeyUsage ::= BIT STRING; bit i of the result is named bit i.
std::optional<int> ExtensionSet::keyUsage() const
{
    // Only the first 9 named bits that are actually used are read. Example: bytes A0 with 5 unused
    // bits give total 3, bits 0 and 2 set, so usage is 5.
    return extensions_.value(oids::kKeyUsage, [](const Extension& ext) -> int {
        const der::Bits bits = der::readBitString(extensionValue(ext));
        int usage = 0;
        const size_t total = bits.bytes.size() * 8 - static_cast<size_t>(bits.unusedBits);
        for (size_t i = 0; i < total && i < 9; ++i) {
            if ((bits.bytes[i / 8] >> (7 - i % 8)) & 1) {
                usage |= 1 << i;
            }
        }
        return usage;
    });
}

std::optional<std::vector<std::string>> ExtensionSet::extKeyUsages() const
{
    return extensions_.value(oids::kExtKeyUsage, [](const Extension& ext) { return readOidSequence(ext); });
}

// certificatePolicies ::= SEQUENCE OF PolicyInformation { policyIdentifier, policyQualifiers OPTIONAL }
std::optional<std::vector<std::string>> ExtensionSet::policies() const
{
    // Only each policyIdentifier is kept. Qualifiers, when present, must be a SEQUENCE and are
    // skipped.
    return extensions_.value(oids::kCertificatePolicies, [](const Extension& ext) -> std::vector<std::string> {
        const Element seq = extensionSequence(ext, "certificatePolicies malformed");
        std::vector<std::string> out;
        Reader r = Reader::inside(seq);
        while (!r.atEnd()) {
            const Element info = r.expect(der::Sequence);
            Reader p = Reader::inside(info);
            out.push_back(der::readOid(p.next()));
            if (!p.atEnd()) {
                p.expect(der::Sequence);
            }
            p.finish();
        }
        return out;
    });
}

// BasicConstraints ::= SEQUENCE { cA BOOLEAN DEFAULT FALSE, pathLenConstraint INTEGER (0..MAX) OPTIONAL }
std::optional<ExtensionSet::BasicConstraints> ExtensionSet::basicConstraints() const
{
    return extensions_.value(oids::kBasicConstraints, [](const Extension& ext) -> ExtensionSet::BasicConstraints {
        const Element seq = extensionSequence(ext, "basicConstraints malformed");
        BasicConstraints out;
        Reader r = Reader::inside(seq);
        Element e;
        // An absent cA leaves isCA at its default. hasPathLength tells a path length of 0 apart
        // from an absent one, and a negative value is refused.
        if (r.nextIf(der::Universal, der::Boolean, e)) {
            out.isCA = der::readBoolean(e);
        }
        if (r.nextIf(der::Universal, der::Integer, e)) {
            out.pathLength = der::readSmallInteger(e);
            if (out.pathLength < 0) {
                fail("negative path length");
            }
            out.hasPathLength = true;
        }
        r.finish();
        return out;
    });
}

// PrivateKeyUsagePeriod ::= SEQUENCE { notBefore [0] GeneralizedTime OPTIONAL, notAfter [1] GeneralizedTime OPTIONAL }
std::optional<ExtensionSet::Period> ExtensionSet::privateKeyUsagePeriod() const
{
    return extensions_.value(oids::kPrivateKeyUsagePeriod, [](const Extension& ext) -> ExtensionSet::Period {
        const Element seq = extensionSequence(ext, "privateKeyUsagePeriod malformed");
        // National certificates tag the times explicitly; both forms are read.
        const auto periodTime = [](const Element& e) {
            // A primitive [0] or [1] is read as an implicitly tagged GeneralizedTime. A
            // constructed one must wrap exactly one time.
            if (!e.constructed) {
                return der::readTime(asUniversal(e, der::GeneralizedTime));
            }
            Reader inner = Reader::inside(e);
            const der::Time t = der::readTime(inner.next());
            inner.finish();
            return t;
        };
        Period out;
        Reader r = Reader::inside(seq);
        Element e;
        if (r.nextIf(der::Context, 0, e)) {
            out.start = periodTime(e);
        }
        if (r.nextIf(der::Context, 1, e)) {
            out.end = periodTime(e);
        }
        r.finish();
        return out;
    });
}

std::optional<std::vector<std::u16string>> ExtensionSet::crlPoints(int kind) const
{
    // kind 0 selects the CRL distribution points, and any other kind selects the freshest-CRL
    // extension.
    return extensions_.value(kind == 0 ? oids::kCrlDistributionPoints : oids::kFreshestCrl, readDistributionPointUris);
}

/*
 * QCStatements ::= SEQUENCE OF QCStatement { statementId OBJECT IDENTIFIER, statementInfo ANY OPTIONAL }
 * QcEuLimitValue (0.4.0.1862.1.2) ::= MonetaryValue
 * MonetaryValue ::= SEQUENCE { currency Iso4217CurrencyCode, amount INTEGER, exponent INTEGER }
 * Iso4217CurrencyCode ::= CHOICE { alphabetic PrintableString (SIZE 3), numeric INTEGER (1..999) }
 */
std::optional<QcStatements> ExtensionSet::qcStatements() const
{
    return extensions_.value(oids::kQcStatements, [](const Extension& ext) -> QcStatements {
        const Element seq = extensionSequence(ext, "qcStatements malformed");
        QcStatements out;
        Reader r = Reader::inside(seq);
        while (!r.atEnd()) {
            const Element st = r.expect(der::Sequence);
            Reader s = Reader::inside(st);
            const std::string id = der::readOid(s.next());
            // Either of the two compliance statement IDs sets compliance. The limit-value
            // statement is read only when it carries info, and a later one overwrites an earlier
            // one. Any other statement may carry one element, which is skipped.
            if (id == "0.4.0.1862.1.1" || id == "1.2.804.2.1.1.1.2.1") {
                out.compliance = true;
            } else if (id == "0.4.0.1862.1.2" && !s.atEnd()) {
                const Element mv = s.expect(der::Sequence);
                Reader m = Reader::inside(mv);
                const Element currency = m.next();
                // A numeric currency code must be 1 to 999 and is stored as decimal text, for
                // example 980 becomes "980". An alphabetic code must have exactly 3 characters,
                // and each is masked to 7 bits.
                if (currency.isUniversal(der::Integer)) {
                    const int64_t code = der::readSmallInteger(currency);
                    if (code < 1 || code > 999) {
                        fail("currency code out of range");
                    }
                    out.currency = std::to_string(code);
                } else {
                    const std::u16string text = der::readString(currency);
                    if (text.size() != 3) {
                        fail("currency code length");
                    }
                    out.currency.clear();
                    for (char16_t ch : text) {
                        out.currency.push_back(static_cast<char>(ch & 0x7F));
                    }
                }
                // amount and exponent follow the currency, and m.finish rejects any extra element.
                out.amount = der::readSmallInteger(m.next());
                out.exponent = der::readSmallInteger(m.next());
                m.finish();
                out.hasLimit = true;
            } else if (!s.atEnd()) {
                s.next();
            }
            s.finish();
        }
        return out;
    });
}

std::optional<std::vector<AltName>> ExtensionSet::subjectAltNames() const
{
    return extensions_.value(oids::kSubjectAltName, [](const Extension& ext) -> std::vector<AltName> {
        const Element seq = extensionSequence(ext, "subjectAltName malformed");
        std::vector<AltName> out;
        Reader r = Reader::inside(seq);
        while (!r.atEnd()) {
            // Every GeneralName is read in order, whatever its kind.
            out.push_back(readGeneralName(r.next()));
        }
        return out;
    });
}

// SubjectDirectoryAttributes ::= SEQUENCE OF Attribute { type OBJECT IDENTIFIER, values SET OF ANY }
std::optional<std::vector<std::pair<std::string, std::u16string>>> ExtensionSet::directoryAttributes() const
{
    return extensions_.value(oids::kSubjectDirectoryAttributes,
                             [](const Extension& ext) -> std::vector<std::pair<std::string, std::u16string>> {
                                 const Element seq = extensionSequence(ext, "subjectDirectoryAttributes malformed");
                                 std::vector<std::pair<std::string, std::u16string>> out;
                                 Reader r = Reader::inside(seq);
                                 while (!r.atEnd()) {
                                     const Element attr = r.expect(der::Sequence);
                                     Reader a = Reader::inside(attr);
                                     std::string type = der::readOid(a.next());
                                     const Element values = a.expect(der::Set);
                                     a.finish();
                                     Reader v = Reader::inside(values);
                                     std::u16string text;
                                     // Only the first value of each attribute's SET is read. An
                                     // empty set, or a first value that is not a string, gives
                                     // empty text while the type is still listed.
                                     if (!v.atEnd()) {
                                         const Element first = v.next();
                                         try {
                                             text = der::readString(first);
                                         } catch (const FormatError&) {
                                             text.clear(); // a value that is not text has no text form
                                         }
                                     }
                                     out.emplace_back(std::move(type), std::move(text));
                                 }
                                 return out;
                             });
}

// AuthorityInfoAccessSyntax ::= SEQUENCE OF AccessDescription { accessMethod OID, accessLocation GeneralName }
std::optional<std::u16string> ExtensionSet::accessPoint(int where, const std::string& method) const
{
    return extensions_.value(where == 0 ? oids::kAuthorityInfoAccess : oids::kSubjectInfoAccess,
                             [&](const Extension& ext) -> std::u16string {
                                 const Element seq = extensionSequence(ext, "information access malformed");
                                 Reader r = Reader::inside(seq);
                                 std::u16string found;
                                 bool have = false;
                                 // Every entry is parsed, even after a match, so a malformed later
                                 // entry still fails. The first URI location whose method matches
                                 // wins. When nothing matches, the result is an empty string
                                 // rather than an absent value.
                                 while (!r.atEnd()) {
                                     const Element ad = r.expect(der::Sequence);
                                     Reader a = Reader::inside(ad);
                                     const std::string m = der::readOid(a.next());
                                     const AltName location = readGeneralName(a.next());
                                     a.finish();
                                     if (!have && m == method && location.kind == FNX_ALTNAME_URI) {
                                         found = location.text;
                                         have = true;
                                     }
                                 }
                                 return found;
                             });
}

} // namespace fennix
