/*
 * Builds DSTU 4145 certificates and CRLs for tests by encoding them with the model's DER helpers
 * and signing them with signTbs. A TestPki owns one national adapter, initialises and seeds it,
 * and registers it with the library singleton until it is destroyed, so every make and signTbs
 * call in a test runs against that adapter. make generates or reuses a key pair, derives the key
 * identifier and a running serial, assembles the TBSCertificate and signs it with the issuer's key
 * or, when there is no issuer, its own. emptyCrl and keyMaterial always use the default curve
 * parameters.
 */
#include "tests/support/TestPki.h"

#include "outside/fennix/CmsCrypto.h"
#include "outside/fennix/Crl.h"
#include "outside/fennix/Library.h"
#include "outside/fennix/PrivateKeyModel.h"
#include "outside/fennix/Signing.h"
#include "tests/formats/TestCertificates.h"

#include "platform/Library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace pki_test {

namespace der = fennix::der;

TestPki::TestPki()
    : csp_(std::make_unique<nostrel::CSP>(platform::programFolder()))
{
    CSPObject* self = csp_->object();
    // EXPECT rather than ASSERT: a failed setup is reported, and the object is still built.
    EXPECT_EQ(self->ops->Initialize(self), CSP_OK);
    // Fixed seed and key bytes, so each TestPki seeds its adapter with the same values; the key
    // bytes are 7i + 1, that is 1, 8, 15 … 218.
    uint8_t seed[8] = {3, 1, 4, 1, 5, 9, 2, 6};
    uint8_t key[32] = {};
    for (int i = 0; i < 32; ++i) {
        key[i] = static_cast<uint8_t>(7 * i + 1);
    }
    EXPECT_EQ(self->ops->SeedRandom(self, nullptr, seed, key), CSP_OK);
    fennix::Library::instance().setCsp(self);
}

TestPki::~TestPki()
{
    // Clears the library's adapter rather than restoring whatever was set before.
    fennix::Library::instance().setCsp(nullptr);
}

Bytes TestPki::curveParameters()
{
    return der::sequence({der::oid("1.2.804.2.1.1.1.1.3.1.1.2.6")});
}

namespace {

Bytes name(const std::string& commonName)
{
    // Each byte becomes one UTF-16 unit, so ASCII names come out unchanged.
    std::u16string cn(commonName.begin(), commonName.end());
    const Bytes atv = der::sequence({der::oid("2.5.4.3"), der::utf8String(cn)});
    const Bytes rdn = der::set({atv});
    const Bytes org = der::set({der::sequence({der::oid("2.5.4.10"), der::utf8String(u"Test PKI")})});
    // The organisation RDN comes before the common-name RDN, so every default name reads O=Test
    // PKI, then CN.
    return der::sequence({org, rdn});
}

Bytes name(const std::vector<std::pair<std::string, std::string>>& attributes)
{
    Bytes rdns;
    for (const auto& [oid, value] : attributes) {
        // countryName and serialNumber go as PrintableString, every other attribute as a
        // UTF8String (universal tag 12) carrying the raw UTF-8 bytes. Each attribute becomes its
        // own RDN, in the order given.
        const Bytes text = oid == "2.5.4.6" || oid == "2.5.4.5"
                               ? der::printableString(value)
                               : der::encode(der::Universal, false, 12, Bytes(value.begin(), value.end()));
        const Bytes rdn = der::set({der::sequence({der::oid(oid), text})});
        rdns.insert(rdns.end(), rdn.begin(), rdn.end());
    }
    return der::encode(der::Universal, true, der::Sequence, rdns);
}

} // namespace

namespace {

// A CRL distribution-point extension value with one URI.
Bytes distributionPoints(const std::string& url)
{
    const Bytes uri = der::encode(der::Context, false, 6, Bytes(url.begin(), url.end()));
    const Bytes fullName = der::encode(der::Context, true, 0, uri);
    // Nests the [6] URI GeneralName in [0] fullName, then [0] distributionPoint, then the
    // DistributionPoint and the outer CRLDistributionPoints SEQUENCE.
    return der::sequence({der::sequence({der::encode(der::Context, true, 0, fullName)})});
}

} // namespace

DstuIdentity TestPki::make(const std::string& commonName,
                           int keyUsage,
                           const DstuIdentity* issuer,
                           const std::vector<Bytes>& extraExtensions)
{
    MakeOptions options;
    options.extraExtensions = extraExtensions;
    return make(commonName, keyUsage, issuer, options);
}

DstuIdentity
TestPki::make(const std::string& commonName, int keyUsage, const DstuIdentity* issuer, const MakeOptions& options)
{
    DstuIdentity id;
    // An empty keyParameters falls back to curveParameters(); the same bytes also go into the
    // SubjectPublicKeyInfo below.
    const Bytes paramsDer = options.keyParameters.empty() ? curveParameters() : options.keyParameters;
    const fennix::DstuParameters params = fennix::DstuParameters::decode(paramsDer, true);
    auto curve = params.curve();
    auto block = params.params();
    CSPObject* self = csp();
    // Reusing options.key keeps another identity's pair, so two certificates can share one key and
    // therefore one subject key identifier.
    if (options.key != nullptr) {
        id.privateKey = options.key->privateKey;
        id.publicKey = options.key->publicKey;
    } else {
        EXPECT_EQ(
            self->ops->DSTU4145GenerateKey(self, curve.data(), block.data(), id.privateKey.data(), id.publicKey.data()),
            CSP_OK);
    }
    // Public-key bytes kept are (m + 7) / 8, e.g. (257 + 7) / 8 = 33 of the 76-byte array for the
    // default curve.
    const size_t keyBytes = static_cast<size_t>((params.fieldDegree() + 7) / 8);
    const Bytes keyOctets = der::octetString(fennix::ByteView(id.publicKey.data(), keyBytes));
    // The key identifier: the GOST 34.311 hash of the key octets.
    id.subjectKeyId.resize(32);
    // The same value serves as this certificate's subject key identifier and, when it signs
    // others, as their authority key identifier.
    EXPECT_EQ(self->ops->GOST34311Hash(self,
                                       keyOctets.data(),
                                       static_cast<uint32_t>(keyOctets.size()),
                                       params.sbox().data(),
                                       nullptr,
                                       id.subjectKeyId.data()),
              CSP_OK);
    id.subjectName = options.subject.empty() ? name(commonName) : name(options.subject);
    // The serial is four bytes: 01, the high and low byte of serial_, then 0x42. The first call,
    // with serial_ = 100, gives 01 00 64 42 and the next gives 01 00 65 42, so serials differ
    // within one TestPki.
    id.serial = {0x01, static_cast<uint8_t>(serial_ >> 8), static_cast<uint8_t>(serial_ & 0xFF), 0x42};
    ++serial_;

    const fennix::AlgorithmIdentifier alg = fennix::dstuSignatureAlgorithm();
    const Bytes spki =
        der::sequence({der::sequence({der::oid(fennix::oids::kDstu4145Le), paramsDer}), der::bitString(keyOctets)});
    // Self-signed when issuer is null: the issuer name and the authority key identifier are the
    // certificate's own.
    const Bytes& issuerName = issuer ? issuer->subjectName : id.subjectName;
    const Bytes& authorityKeyId = issuer ? issuer->subjectKeyId : id.subjectKeyId;
    Bytes exts;
    using formats_test::extension;
    // Extensions come in a fixed order: critical key usage, subject key identifier, authority key
    // identifier holding keyIdentifier [0], then the optional CRL points and extraExtensions.
    for (const Bytes& e : {extension(fennix::oids::kKeyUsage, formats_test::keyUsageValue(keyUsage), true),
                           extension(fennix::oids::kSubjectKeyId, der::octetString(id.subjectKeyId)),
                           extension(fennix::oids::kAuthorityKeyId,
                                     der::sequence({der::encode(der::Context, false, 0, authorityKeyId)}))}) {
        exts.insert(exts.end(), e.begin(), e.end());
    }
    if (!options.crlPoint.empty()) {
        const Bytes e = extension(fennix::oids::kCrlDistributionPoints, distributionPoints(options.crlPoint));
        exts.insert(exts.end(), e.begin(), e.end());
    }
    if (!options.deltaPoint.empty()) {
        const Bytes e = extension(fennix::oids::kFreshestCrl, distributionPoints(options.deltaPoint));
        exts.insert(exts.end(), e.begin(), e.end());
    }
    for (const Bytes& e : options.extraExtensions) {
        exts.insert(exts.end(), e.begin(), e.end());
    }
    // Version 3 is encoded as 2. The signature algorithm carries no parameters, both here and in
    // the outer certificate.
    const Bytes tbs = der::sequence({der::explicitTag(0, der::integer(2)),
                                     der::unsignedInteger(id.serial),
                                     der::sequence({der::oid(alg.oid)}),
                                     issuerName,
                                     der::sequence({der::x509Time(options.notBefore), der::x509Time(options.notAfter)}),
                                     id.subjectName,
                                     spki,
                                     der::explicitTag(3, der::encode(der::Universal, true, der::Sequence, exts))});
    const DstuIdentity& signer = issuer ? *issuer : id;
    const Bytes sig = signTbs(tbs, params, signer.privateKey);
    id.der = der::sequence({tbs, der::sequence({der::oid(alg.oid)}), der::bitString(sig)});
    return id;
}

fennix::X509Certificate decoded(const DstuIdentity& id)
{
    return fennix::X509Certificate::decode(id.der);
}

fennix::DstuKeyMaterial keyMaterial(const DstuIdentity& id)
{
    // Always the default curve, whatever keyParameters the identity was made with.
    const fennix::DstuParameters params = fennix::DstuParameters::decode(TestPki::curveParameters(), true);
    fennix::DstuKeyMaterial key;
    const auto curve = params.curve();
    const auto block = params.params();
    const auto sbox = params.sbox();
    std::copy(curve.begin(), curve.end(), key.curve.begin());
    std::copy(block.begin(), block.end(), key.params.begin());
    std::copy(sbox.begin(), sbox.end(), key.sbox.begin());
    key.publicKey = id.publicKey;
    key.privateKey.assign(id.privateKey.begin(), id.privateKey.end());
    // subjectKeyId is 32 bytes from make; std::copy writes it into keyId from its start.
    std::copy(id.subjectKeyId.begin(), id.subjectKeyId.end(), key.keyId.begin());
    return key;
}

Bytes emptyCrl(const DstuIdentity& issuer)
{
    const std::time_t now = std::time(nullptr);
    const auto at = [](std::time_t t) {
        std::tm parts{};
        gmtime_r(&t, &parts);
        return fennix::makeTime(
            parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    };
    fennix::Crl crl;
    // Valid from one day before now to 30 days after, in UTC; 86400 seconds is one day.
    crl.setTimes(at(now - 86400), at(now + 30 * 86400));
    // Both extensions are non-critical. The authority key identifier is the issuer's subjectKeyId,
    // which ties the list to the certificate make produced.
    crl.setExtension({fennix::oids::kAuthorityKeyId, false, fennix::encodeAuthorityKeyId(issuer.subjectKeyId)});
    crl.setExtension({fennix::oids::kCrlNumber, false, der::integer(1)});
    const auto alg = fennix::dstuSignatureAlgorithm();
    crl.setIssuer(issuer.subjectName);
    const Bytes tbs = crl.encodeToBeSigned(alg);
    const auto params = fennix::DstuParameters::decode(TestPki::curveParameters(), true);
    crl.setSignature(alg, tbs, signTbs(tbs, params, issuer.privateKey));
    return crl.encoded();
}

Bytes signTbs(const Bytes& tbs, const fennix::DstuParameters& params, const std::array<uint8_t, 76>& privateKey)
{
    fennix::DstuKeyMaterial key;
    key.curve = params.curve();
    key.params = params.params();
    key.sbox = params.sbox();
    key.privateKey.assign(privateKey.begin(), privateKey.end());
    // Hashes with the curve's S-box, signs the hash and wraps r and s as an OCTET STRING. The
    // local private-key copy is wiped before returning; the caller's array is left as it was.
    const auto hash = fennix::crypto::gostHash(tbs, key.sbox.data());
    const Bytes signature = fennix::der::octetString(fennix::crypto::dstuSign(key, hash));
    fennix::wipe(key.privateKey.data(), key.privateKey.size());
    return signature;
}

} // namespace pki_test
