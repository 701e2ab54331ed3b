/*
 * Builds DER certificates, certificate bundles and revocation lists for store tests, each from a
 * plan struct. Key identifiers and public keys come from a one-byte seed, so a certificate's
 * authority key identifier equals its issuer's subject key identifier whenever the two seeds
 * match. Every signature value is the fixed filler of 64 bytes 0x5A and is never computed from the
 * to-be-signed part. A keyType of 2 selects RSA, and any other value selects DSTU 4145.
 */
#include "TestPkiStores.h"

#include "outside/fennix/Crl.h"
#include "outside/fennix/X509Certificate.h"

namespace store_test {

namespace der = fennix::der;

namespace {

constexpr const char* kDstuSignature = "1.2.804.2.1.1.1.1.3.1.1";
constexpr const char* kRsaSignature = "1.2.840.113549.1.1.11";
constexpr const char* kDstuCurve = "1.2.804.2.1.1.1.1.3.1.1.2.6";

// Attribute identifiers of the subject directory attributes.
constexpr const char* kEdrpou = "1.2.804.2.1.1.1.11.1.4.2.1";
constexpr const char* kDrfo = "1.2.804.2.1.1.1.11.1.4.1.1";
constexpr const char* kNbu = "1.2.804.2.1.1.1.11.1.4.3.1";
constexpr const char* kSpfm = "1.2.804.2.1.1.1.11.1.4.4.1";

// The critical flag is written only when true, because DER leaves out a BOOLEAN that equals its
// DEFAULT FALSE.
Bytes extension(const std::string& oid, const Bytes& value, bool critical = false)
{
    return critical ? der::sequence({der::oid(oid), der::boolean(true), der::octetString(value)})
                    : der::sequence({der::oid(oid), der::octetString(value)});
}

// Bit i of bits becomes named bit i of the KeyUsage BIT STRING, most significant bit first. Only
// bits 0 to 8 are read. The encoding ends at the highest set bit.
Bytes keyUsageValue(int bits)
{
    int highest = 0;
    for (int i = 0; i < 9; ++i) {
        if (bits & (1 << i)) {
            highest = i;
        }
    }
    // Example: bits 0b11 gives highest 1, one byte 0xC0 and 6 unused bits. Bits 0x100 gives
    // highest 8, two bytes 00 80 and 7 unused bits. Bits 0 gives one zero byte with 7 unused bits.
    Bytes b(static_cast<size_t>(highest / 8 + 1), 0);
    for (int i = 0; i <= highest; ++i) {
        if (bits & (1 << i)) {
            b[static_cast<size_t>(i / 8)] |= static_cast<uint8_t>(0x80 >> (i % 8));
        }
    }
    return der::bitString(b, 7 - highest % 8);
}

Bytes sequenceOf(const std::vector<Bytes>& items)
{
    return der::encode(der::Universal, true, der::Sequence, der::concat(items));
}

Bytes setOf(const std::vector<Bytes>& items)
{
    return der::encode(der::Universal, true, der::Set, der::concat(items));
}

// With RSA this is sha256WithRSAEncryption with NULL parameters. With DSTU the identifier has no
// parameters at all.
Bytes algorithm(int keyType)
{
    return keyType == 2 ? der::sequence({der::oid(kRsaSignature), der::null()})
                        : der::sequence({der::oid(kDstuSignature)});
}

Bytes publicKeyInfo(int keyType, uint8_t seed)
{
    // The RSA modulus is 128 bytes of the seed. A leading 0xC5 sets the top bit and keeps the
    // length at 1024 bits, and the last byte is made odd. The exponent is 65537.
    if (keyType == 2) {
        Bytes modulus(128, seed);
        modulus[0] = 0xC5;
        modulus.back() |= 1;
        return der::sequence({der::sequence({der::oid("1.2.840.113549.1.1.1"), der::null()}),
                              der::bitString(der::sequence({der::unsignedInteger(modulus), der::integer(65537)}))});
    }
    // The DSTU point is 33 bytes of the seed ending in 0x01. It is wrapped in an OCTET STRING
    // inside the BIT STRING, and the curve OID travels as the algorithm's parameters.
    Bytes point(33, seed);
    point[32] = 0x01;
    return der::sequence({der::sequence({der::oid(kDstuSignature), der::sequence({der::oid(kDstuCurve)})}),
                          der::bitString(der::octetString(point))});
}

} // namespace

Bytes name(const std::u16string& commonName, const std::u16string& organisation)
{
    return der::sequence({der::set({der::sequence({der::oid("2.5.4.10"), der::utf8String(organisation)})}),
                          der::set({der::sequence({der::oid("2.5.4.3"), der::utf8String(commonName)})})});
}

// Byte i is seed*31 + i modulo 256. For example, seed 1 gives 31, 32, ... 62, and seed 9 starts at
// 23. Because 31 is odd, different seeds always differ in the first byte.
Bytes keyId(uint8_t seed)
{
    Bytes id(32);
    for (size_t i = 0; i < id.size(); ++i) {
        id[i] = static_cast<uint8_t>(seed * 31 + i);
    }
    return id;
}

// Right-aligns magnitude in 20 zero bytes, so magnitude must be at most 20 bytes long.
Bytes serial20(const Bytes& magnitude)
{
    Bytes out(20, 0);
    std::copy(magnitude.begin(), magnitude.end(), out.end() - static_cast<std::ptrdiff_t>(magnitude.size()));
    return out;
}

Bytes makeCertificate(const CertPlan& plan)
{
    std::vector<Bytes> exts;
    // A negative keyUsage leaves the extension out. Otherwise it is marked critical.
    if (plan.keyUsage >= 0) {
        exts.push_back(extension(fennix::oids::kKeyUsage, keyUsageValue(plan.keyUsage), true));
    }
    exts.push_back(extension(fennix::oids::kSubjectKeyId, der::octetString(keyId(plan.keySeed))));
    exts.push_back(extension(fennix::oids::kAuthorityKeyId, fennix::encodeAuthorityKeyId(keyId(plan.issuerKeySeed))));
    if (plan.ca) {
        // The critical basic constraints extension sets cA TRUE with no path length limit.
        exts.push_back(extension(fennix::oids::kBasicConstraints, der::sequence({der::boolean(true)}), true));
    }
    if (!plan.extKeyUsages.empty()) {
        std::vector<Bytes> oids;
        for (const std::string& oid : plan.extKeyUsages) {
            oids.push_back(der::oid(oid));
        }
        exts.push_back(extension(fennix::oids::kExtKeyUsage, sequenceOf(oids)));
    }
    // GeneralName ::= CHOICE { rfc822Name [1] IA5String, dNSName [2] IA5String, ..., uniformResourceIdentifier [6] }
    std::vector<Bytes> altNames;
    if (!plan.email.empty()) {
        // The email and DNS alternative names are primitive context tags holding the raw string
        // bytes.
        altNames.push_back(der::encode(der::Context, false, 1, Bytes(plan.email.begin(), plan.email.end())));
    }
    if (!plan.dnsName.empty()) {
        altNames.push_back(der::encode(der::Context, false, 2, Bytes(plan.dnsName.begin(), plan.dnsName.end())));
    }
    if (!altNames.empty()) {
        exts.push_back(extension(fennix::oids::kSubjectAltName, sequenceOf(altNames)));
    }
    // AccessDescription ::= SEQUENCE { accessMethod OBJECT IDENTIFIER, accessLocation GeneralName }
    const auto access = [](const char* method, const std::string& uri) {
        return der::sequence({der::oid(method), der::encode(der::Context, false, 6, Bytes(uri.begin(), uri.end()))});
    };
    // The OCSP address goes into authority information access. The time-stamping address goes into
    // subject information access (1.3.6.1.5.5.7.1.11) under id-ad-timeStamping.
    if (!plan.ocspPoint.empty()) {
        exts.push_back(
            extension(fennix::oids::kAuthorityInfoAccess, sequenceOf({access("1.3.6.1.5.5.7.48.1", plan.ocspPoint)})));
    }
    if (!plan.timeStampingPoint.empty()) {
        exts.push_back(
            extension("1.3.6.1.5.5.7.1.11", sequenceOf({access("1.3.6.1.5.5.7.48.3", plan.timeStampingPoint)})));
    }
    std::vector<Bytes> attributes;
    // Each non-empty code becomes one attribute whose value is a single PrintableString. The
    // attributes keep this fixed order.
    const std::pair<const char*, const std::string*> codes[] = {
        {kEdrpou, &plan.edrpou}, {kDrfo, &plan.drfo}, {kNbu, &plan.nbu}, {kSpfm, &plan.spfm}};
    for (const auto& [oid, value] : codes) {
        if (!value->empty()) {
            attributes.push_back(der::sequence({der::oid(oid), der::set({der::printableString(*value)})}));
        }
    }
    if (!attributes.empty()) {
        exts.push_back(extension(fennix::oids::kSubjectDirectoryAttributes, sequenceOf(attributes)));
    }
    const Bytes alg = algorithm(plan.keyType);
    // Version 3 is encoded as INTEGER 2 under [0]. The same algorithm identifier appears inside
    // the tbs and after it, as X.509 requires.
    const Bytes tbs = sequenceOf({der::explicitTag(0, der::integer(2)),
                                  der::unsignedInteger(plan.serial),
                                  alg,
                                  name(plan.issuerCommonName),
                                  der::sequence({der::x509Time(plan.notBefore), der::x509Time(plan.notAfter)}),
                                  name(plan.commonName),
                                  publicKeyInfo(plan.keyType, plan.keySeed),
                                  der::explicitTag(3, sequenceOf(exts))});
    return der::sequence({tbs, alg, der::bitString(Bytes(64, 0x5A))});
}

// Builds a certs-only PKCS #7 ContentInfo. Its SignedData has no digest algorithms, no signers and
// data content with no body, and it carries the given certificates in order under [0].
Bytes makeBundle(const std::vector<Bytes>& certificates)
{
    // SignedData ::= SEQUENCE { version, digestAlgorithms SET, encapContentInfo, certificates [0] IMPLICIT,
    //                           signerInfos SET }
    const Bytes signedData = der::sequence({der::integer(1),
                                            setOf({}),
                                            der::sequence({der::oid("1.2.840.113549.1.7.1")}),
                                            der::encode(der::Context, true, 0, der::concat(certificates)),
                                            setOf({})});
    return der::sequence({der::oid("1.2.840.113549.1.7.2"), der::explicitTag(0, signedData)});
}

Bytes makeCrl(const CrlPlan& plan)
{
    fennix::Crl crl;
    crl.setIssuer(name(plan.issuerCommonName));
    crl.setTimes(plan.thisUpdate, plan.nextUpdate);
    for (const CrlEntryPlan& e : plan.entries) {
        // Entries carry no entry extensions.
        crl.addEntry({e.serial, e.date, e.reason, std::nullopt});
    }
    if (!plan.number.empty()) {
        crl.setExtension({fennix::oids::kCrlNumber, false, der::unsignedInteger(plan.number)});
    }
    // An explicit authorityKeyId wins over the seed. With an empty id and seed 0, the list has no
    // authority key identifier.
    if (!plan.authorityKeyId.empty() || plan.issuerKeySeed != 0) {
        const Bytes id = plan.authorityKeyId.empty() ? keyId(plan.issuerKeySeed) : plan.authorityKeyId;
        crl.setExtension({fennix::oids::kAuthorityKeyId, false, fennix::encodeAuthorityKeyId(id)});
    }
    if (plan.deltaBase) {
        // The delta CRL indicator is marked critical, as a delta list requires. It names the base
        // list's number.
        crl.setExtension({fennix::oids::kDeltaCrlIndicator, true, der::unsignedInteger(*plan.deltaBase)});
    }
    if (plan.namesDeltaPoint) {
        crl.setExtension(
            {fennix::oids::kFreshestCrl, false, fennix::encodeDistributionPoints({u"http://ca.test/delta.crl"})});
    }
    const fennix::AlgorithmIdentifier alg = plan.keyType == 2 ? fennix::AlgorithmIdentifier{kRsaSignature, der::null()}
                                                              : fennix::AlgorithmIdentifier{kDstuSignature, {}};
    // The to-be-signed part is encoded first, with the algorithm, before the signature is
    // attached.
    const Bytes tbs = crl.encodeToBeSigned(alg);
    crl.setSignature(alg, tbs, der::octetString(Bytes(64, 0x5A)));
    return crl.encoded();
}

} // namespace store_test
