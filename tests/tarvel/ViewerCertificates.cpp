/*
 * Builds test certificates as DER bytes with the fennix codec. buildCertificate wraps a
 * CertificatePlan's key, names, validity and serial in a to-be-signed SEQUENCE and adds a fixed
 * signature. The other public functions each return one complete Extension SEQUENCE, produced
 * through ext, and callers collect these in CertificatePlan::extensions. Optional inputs (empty
 * strings, unset optionals, a false flag) are left out of the encoding rather than written as
 * empty values.
 */
#include "ViewerCertificates.h"

#include <cstdio>

namespace viewer_test {

namespace der = fennix::der;

namespace {

// The critical BOOLEAN is written only when true, because DER leaves out a field that equals its
// default of FALSE. The value is wrapped in an OCTET STRING, so callers pass the inner encoding.
Bytes ext(const std::string& oid, const Bytes& value, bool critical = false)
{
    return critical ? der::sequence({der::oid(oid), der::boolean(true), der::octetString(value)})
                    : der::sequence({der::oid(oid), der::octetString(value)});
}

// Context-specific tag around content that is already encoded. Primitive by default, which gives
// implicit tagging. Pass constructed = true when the content is itself a TLV (Tag-Length-Value)
// that must be wrapped.
Bytes context(uint32_t tag, const Bytes& content, bool constructed = false)
{
    return der::encode(der::Context, constructed, tag, content);
}

Bytes ascii(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// Each attribute sits in its own one-member SET, so every RDN holds a single value. Only the
// common name differs between subject and issuer. The other four attributes are fixed.
Bytes name(const std::u16string& cn)
{
    const auto attribute = [](const std::string& oid, const Bytes& value) {
        return der::set({der::sequence({der::oid(oid), value})});
    };
    return der::sequence({attribute("2.5.4.10", der::utf8String(u"Тестова організація")),
                          attribute("2.5.4.3", der::utf8String(cn)),
                          attribute("2.5.4.5", der::printableString("UA-12345678")),
                          attribute("2.5.4.6", der::printableString("UA")),
                          attribute("2.5.4.7", der::utf8String(u"Київ"))});
}

// The location is an implicit [6] GeneralName, a URI (uniform resource identifier), carried as
// plain ASCII bytes.
Bytes accessDescription(const std::string& method, const std::string& url)
{
    return der::sequence({der::oid(method), context(6, ascii(url))});
}

Bytes generalized(const der::Time& t)
{
    char text[32];
    // Gives 15 characters, for example 2024-03-01 10:00:00 becomes "20240301100000Z". The buffer
    // has room for any four-digit year.
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02dZ", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return ascii(text);
}

} // namespace

Bytes buildCertificate(const CertificatePlan& plan)
{
    // The same AlgorithmIdentifier appears both inside the TBS (to-be-signed part) and after it,
    // so the two always match.
    const Bytes algorithm = der::sequence({der::oid("1.2.804.2.1.1.1.1.3.1.1")});
    Bytes list;
    // Extensions are joined as raw bytes, so each entry must already be a full Extension encoding,
    // as the helpers below return.
    for (const Bytes& e : plan.extensions) {
        list.insert(list.end(), e.begin(), e.end());
    }
    // Version 2 under explicit [0] marks a version 3 certificate. The field order follows the
    // TBSCertificate layout that readers expect.
    std::vector<Bytes> parts = {der::explicitTag(0, der::integer(2)),
                                der::unsignedInteger(plan.serial),
                                algorithm,
                                name(plan.issuerCN),
                                der::sequence({der::x509Time(plan.notBefore), der::x509Time(plan.notAfter)}),
                                name(plan.subjectCN),
                                plan.spki};
    // The [3] extensions wrapper is left out entirely when there are none, rather than written as
    // an empty SEQUENCE.
    if (!plan.extensions.empty()) {
        parts.push_back(der::explicitTag(3, der::encode(der::Universal, true, der::Sequence, list)));
    }
    const Bytes tbs = der::encode(der::Universal, true, der::Sequence, der::concat(parts));
    // The signature is 64 bytes of 0x5A, not computed over tbs.
    return der::sequence({tbs, algorithm, der::bitString(Bytes(64, 0x5A))});
}

Bytes rsaSpki()
{
    // The first byte has its high bit set, so the integer must be encoded unsigned to read as
    // positive.
    const uint8_t modulus[] = {0xC5, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x00};
    return der::sequence({der::sequence({der::oid("1.2.840.113549.1.1.1"), der::null()}),
                          der::bitString(der::sequence({der::unsignedInteger(modulus), der::integer(65537)}))});
}

Bytes subjectKeyId(uint8_t fill)
{
    // The key identifier is an OCTET STRING, which ext wraps in a second OCTET STRING as the
    // extension value.
    return ext("2.5.29.14", der::octetString(Bytes(32, fill)));
}

Bytes authorityKeyId(uint8_t fill)
{
    // Only keyIdentifier, as an implicit [0] of 32 fill bytes. The issuer and serial fields are
    // left out.
    return ext("2.5.29.35", der::sequence({context(0, Bytes(32, fill))}));
}

// Bit i of the argument is named bit i, counted from the most significant bit of the first byte.
// Only bits 0 to 8 are read. For example, bits 0x05 gives highest 2, a single byte 0x80 | 0x20 =
// 0xA0, and 5 unused trailing bits. Bit 8 adds a second byte 0x80 with 7 unused bits.
Bytes keyUsage(int bits)
{
    int highest = 0;
    for (int i = 0; i < 9; ++i) {
        if (bits & (1 << i)) {
            highest = i;
        }
    }
    // No bits set gives an empty BIT STRING with zero unused bits, instead of a byte of zeros.
    if (bits == 0) {
        return ext("2.5.29.15", der::bitString(Bytes{}, 0), true);
    }
    Bytes b(static_cast<size_t>(highest / 8 + 1), 0);
    for (int i = 0; i <= highest; ++i) {
        if (bits & (1 << i)) {
            b[static_cast<size_t>(i / 8)] |= static_cast<uint8_t>(0x80 >> (i % 8));
        }
    }
    return ext("2.5.29.15", der::bitString(b, 7 - highest % 8), true);
}

Bytes basicConstraints(bool ca, std::optional<int> pathLength)
{
    std::vector<Bytes> parts;
    // A false cA flag is omitted because FALSE is the default. With neither flag nor length, the
    // result is an empty SEQUENCE.
    if (ca) {
        parts.push_back(der::boolean(true));
    }
    if (pathLength) {
        parts.push_back(der::integer(*pathLength));
    }
    return ext("2.5.29.19", der::encode(der::Universal, true, der::Sequence, der::concat(parts)), true);
}

Bytes crlPoints(const std::string& oid, const std::string& url)
{
    // DistributionPoint { distributionPoint [0] { fullName [0] GeneralNames { uniformResourceIdentifier [6] } } }
    const Bytes fullName = context(0, context(6, ascii(url)), true);
    // The outer SEQUENCE holds one DistributionPoint, which has no reasons or crlIssuer field.
    return ext(oid, der::sequence({der::sequence({context(0, fullName, true)})}));
}

Bytes authorityAccess(const std::string& ocsp, const std::string& caIssuers)
{
    std::vector<Bytes> parts;
    // An empty URL drops its entry. With both empty, the extension carries an empty SEQUENCE.
    if (!ocsp.empty()) {
        parts.push_back(accessDescription("1.3.6.1.5.5.7.48.1", ocsp));
    }
    if (!caIssuers.empty()) {
        parts.push_back(accessDescription("1.3.6.1.5.5.7.48.2", caIssuers));
    }
    return ext("1.3.6.1.5.5.7.1.1", der::encode(der::Universal, true, der::Sequence, der::concat(parts)));
}

Bytes subjectAccessTsp(const std::string& tsp)
{
    return ext("1.3.6.1.5.5.7.1.11", der::sequence({accessDescription("1.3.6.1.5.5.7.48.3", tsp)}));
}

Bytes qcStatements(bool qualified, std::optional<int> limit, const std::string& currency)
{
    std::vector<Bytes> parts;
    if (qualified) {
        // A statement that has an identifier only and no info.
        parts.push_back(der::sequence({der::oid("1.2.804.2.1.1.1.2.1")}));
    }
    if (limit) {
        // Monetary limit statement: currency code, amount, and an exponent of 0, so the value
        // equals the amount itself.
        parts.push_back(
            der::sequence({der::oid("0.4.0.1862.1.2"),
                           der::sequence({der::printableString(currency), der::integer(*limit), der::integer(0)})}));
    }
    return ext("1.3.6.1.5.5.7.1.3", der::encode(der::Universal, true, der::Sequence, der::concat(parts)));
}

Bytes altNames(const AltNames& names)
{
    std::vector<Bytes> parts;
    const auto other = [](const std::string& oid, const std::u16string& text) {
        // otherName as [0] { type-id, explicit [0] UTF8String }. Both tags are constructed because
        // each wraps complete TLVs.
        return context(0, der::concat({der::oid(oid), context(0, der::utf8String(text), true)}), true);
    };
    if (!names.email.empty()) {
        // Email is rfc822Name [1] and DNS is dNSName [2], both implicit with ASCII content. Fields
        // are written in the order email, DNS, phone, address, whatever the input.
        parts.push_back(context(1, ascii(names.email)));
    }
    if (!names.dns.empty()) {
        parts.push_back(context(2, ascii(names.dns)));
    }
    if (!names.phone.empty()) {
        parts.push_back(other("1.3.6.1.4.1.19398.1.1.4.1", names.phone));
    }
    if (!names.address.empty()) {
        parts.push_back(other("1.3.6.1.4.1.19398.1.1.4.2", names.address));
    }
    return ext("2.5.29.17", der::encode(der::Universal, true, der::Sequence, der::concat(parts)));
}

Bytes directoryAttributes(const std::string& edrpou, const std::string& drfo)
{
    std::vector<Bytes> parts;
    if (!edrpou.empty()) {
        // Each Attribute carries its code as the only member of its value SET.
        parts.push_back(
            der::sequence({der::oid("1.2.804.2.1.1.1.11.1.4.2.1"), der::set({der::printableString(edrpou)})}));
    }
    if (!drfo.empty()) {
        parts.push_back(
            der::sequence({der::oid("1.2.804.2.1.1.1.11.1.4.1.1"), der::set({der::printableString(drfo)})}));
    }
    return ext("2.5.29.9", der::encode(der::Universal, true, der::Sequence, der::concat(parts)));
}

Bytes privateKeyPeriod(const der::Time& start, const der::Time& end)
{
    // notBefore and notAfter as implicit [0] and [1] GeneralizedTime. Seconds are always written
    // and fractions are dropped.
    return ext("2.5.29.16", der::sequence({context(0, generalized(start)), context(1, generalized(end))}));
}

Bytes extKeyUsages(const std::vector<std::string>& oids)
{
    std::vector<Bytes> parts;
    for (const std::string& o : oids) {
        parts.push_back(der::oid(o));
    }
    // An empty list yields an empty SEQUENCE rather than leaving out the extension.
    return ext("2.5.29.37", der::encode(der::Universal, true, der::Sequence, der::concat(parts)));
}

Bytes policies(const std::vector<std::string>& oids)
{
    std::vector<Bytes> parts;
    for (const std::string& o : oids) {
        // Each PolicyInformation carries only its identifier, with no qualifiers.
        parts.push_back(der::sequence({der::oid(o)}));
    }
    return ext("2.5.29.32", der::encode(der::Universal, true, der::Sequence, der::concat(parts)));
}

} // namespace viewer_test
