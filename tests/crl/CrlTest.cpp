// Revocation lists: decoding, the serial index, building and signing, and what an independent decoder
// reads from what we make.
#include "outside/fennix/Crl.h"

#include "outside/fennix/Signing.h"
#include "tests/support/TestPki.h"

#include "ext/Fennix.h"

#include <gtest/gtest.h>

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <random>

using namespace pki_test;
using fennix::Crl;
using fennix::CrlEntry;
namespace der = fennix::der;

namespace {

// Shared by every test in the suite: one test PKI and two CAs, made once and both allowed to sign
// certificates and lists. The second CA serves only as a wrong issuer for verification.
class CrlModel : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        pki = new TestPki();
        ca = new DstuIdentity(pki->make("Test CA", kCertSign | kCrlSign));
        other = new DstuIdentity(pki->make("Other CA", kCertSign | kCrlSign));
    }

    static void TearDownTestSuite()
    {
        // Deleted in the reverse order of creation in SetUpTestSuite.
        delete other;
        delete ca;
        delete pki;
    }

    // The issuer is set before encodeToBeSigned because the issuer name is part of the signed
    // bytes. The signature is then made over exactly those bytes with the issuer's key on the test
    // curve. The list is taken by value, so the caller's copy stays unsigned.
    static Crl signedBy(Crl crl, const DstuIdentity& issuer)
    {
        const auto alg = fennix::dstuSignatureAlgorithm();
        crl.setIssuer(issuer.subjectName);
        const Bytes tbs = crl.encodeToBeSigned(alg);
        const auto params = fennix::DstuParameters::decode(TestPki::curveParameters(), true);
        crl.setSignature(alg, tbs, pki_test::signTbs(tbs, params, issuer.privateKey));
        return crl;
    }

    // Three entries cover each case. The first has a serial written with a redundant leading zero
    // and reason 1. The second has no reason (-1) but an invalidity date. The third's first byte
    // has the top bit set, with reason 6. The list also carries key identifier, list number and
    // freshest-list extensions.
    static Crl fullList()
    {
        Crl crl;
        crl.setTimes(fennix::makeTime(2025, 3, 1, 10, 0, 0), fennix::makeTime(2025, 3, 8, 10, 0, 0));
        crl.addEntry({{0x00, 0x7F, 0x01}, fennix::makeTime(2025, 2, 1, 9, 30, 0), 1, std::nullopt});
        crl.addEntry({{0x05}, fennix::makeTime(2025, 2, 2, 0, 0, 0), -1, fennix::makeTime(2025, 1, 31, 12, 0, 0)});
        crl.addEntry({{0x80, 0x00}, fennix::makeTime(2025, 2, 3, 0, 0, 0), 6, std::nullopt});
        crl.setExtension({fennix::oids::kAuthorityKeyId, false, fennix::encodeAuthorityKeyId(ca->subjectKeyId)});
        crl.setExtension({fennix::oids::kCrlNumber, false, der::integer(0x1234)});
        crl.setExtension(
            {fennix::oids::kFreshestCrl, false, fennix::encodeDistributionPoints({u"http://ca.test/delta.crl"})});
        return signedBy(crl, *ca);
    }

    static TestPki* pki;
    static DstuIdentity* ca;
    static DstuIdentity* other;
};

TestPki* CrlModel::pki = nullptr;
DstuIdentity* CrlModel::ca = nullptr;
DstuIdentity* CrlModel::other = nullptr;

} // namespace

TEST_F(CrlModel, SignedListDecodesWithEveryFieldAndVerifiesOnlyWithItsIssuer)
{
    const Crl made = fullList();
    // Decoding the signed encoding checks that every field survives the round trip, not just the
    // in-memory values.
    const Crl crl = Crl::decode(made.encoded());
    EXPECT_EQ(crl.version(), 2);
    EXPECT_EQ(crl.issuerText(), u"O=Test PKI, CN=Test CA");
    EXPECT_EQ(crl.thisUpdate().day, 1);
    ASSERT_TRUE(crl.nextUpdate());
    EXPECT_EQ(crl.nextUpdate()->day, 8);
    EXPECT_EQ(crl.authorityKeyId(), ca->subjectKeyId);
    // der::integer(0x1234) has the content bytes 12 34, which number() returns as they are.
    EXPECT_EQ(crl.number(), (Bytes{0x12, 0x34}));
    EXPECT_FALSE(crl.deltaBaseNumber());
    ASSERT_TRUE(crl.freshestPoints());
    EXPECT_EQ(crl.freshestPoints()->at(0), u"http://ca.test/delta.crl");
    ASSERT_EQ(crl.entries().size(), 3u);

    // Looked up with two leading zeros, the entry made as 00 7F 01 is still found. Serials match
    // by integer value, so 00 00 7F 01 and 00 7F 01 both mean 7F 01.
    const CrlEntry* keyCompromise = crl.find(Bytes{0x00, 0x00, 0x7F, 0x01});
    ASSERT_NE(keyCompromise, nullptr);
    EXPECT_EQ(keyCompromise->reason, 1);
    EXPECT_EQ(keyCompromise->revocationTime.minute, 30);
    const CrlEntry* withDate = crl.find(Bytes{0x05});
    ASSERT_NE(withDate, nullptr);
    EXPECT_EQ(withDate->reason, -1);
    ASSERT_TRUE(withDate->invalidityDate);
    EXPECT_EQ(withDate->invalidityDate->day, 31);
    EXPECT_EQ(crl.find(Bytes{0x80, 0x00})->reason, 6);
    EXPECT_EQ(crl.find(Bytes{0x06}), nullptr);
    // 7F is the first byte of 7F 01 yet is not found, so lookup matches whole serials, not
    // prefixes.
    EXPECT_EQ(crl.find(Bytes{0x7F}), nullptr);

    EXPECT_EQ(fennix::verifyWith(crl.toBeSigned(), crl.signatureAlgorithm(), crl.signatureValue(), decoded(*ca)),
              FNX_OK);
    // The same signature checked against the other CA fails, so verification depends on the issuer
    // and not only on the bytes being well formed.
    EXPECT_EQ(fennix::verifyWith(crl.toBeSigned(), crl.signatureAlgorithm(), crl.signatureValue(), decoded(*other)),
              FNX_E_SIGNATURE);

    // One changed byte of the signed part: the entry serial 05 becomes 04.
    Bytes tampered = crl.encoded();
    // INTEGER tag 02, length 01 and value 05 are followed by tag 17, the revocation time as a
    // UTCTime because the year is 2025. Anchoring on that time tag picks the entry serial rather
    // than some other INTEGER 5, and at[2] is the value byte.
    const Bytes needle = {0x02, 0x01, 0x05, 0x17};
    auto at = std::search(tampered.begin(), tampered.end(), needle.begin(), needle.end());
    ASSERT_NE(at, tampered.end());
    at[2] = 0x04;
    // The length is unchanged, so the tampered list still decodes and only the signature check
    // catches it.
    const Crl bad = Crl::decode(tampered);
    EXPECT_EQ(fennix::verifyWith(bad.toBeSigned(), bad.signatureAlgorithm(), bad.signatureValue(), decoded(*ca)),
              FNX_E_SIGNATURE);
}

TEST_F(CrlModel, BareListIsVersionOneWithoutNextUpdateOrExtensions)
{
    Crl crl;
    crl.setTimes(fennix::makeTime(2051, 6, 1, 0, 0, 0), std::nullopt); // GeneralizedTime after 2049
    crl.addEntry({{0x01}, fennix::makeTime(2025, 1, 1, 0, 0, 0), -1, std::nullopt});
    const Crl back = Crl::decode(signedBy(crl, *ca).encoded());
    // With no extension anywhere, the list is encoded as version 1.
    EXPECT_EQ(back.version(), 1);
    EXPECT_EQ(back.thisUpdate().year, 2051);
    EXPECT_FALSE(back.nextUpdate());
    EXPECT_FALSE(back.authorityKeyId());
    EXPECT_FALSE(back.number());
    EXPECT_FALSE(back.freshestPoints());
    EXPECT_TRUE(back.extensions().empty());
}

TEST_F(CrlModel, DeltaListCarriesItsBaseNumber)
{
    Crl crl;
    crl.setTimes(fennix::makeTime(2025, 3, 1, 0, 0, 0), fennix::makeTime(2025, 3, 2, 0, 0, 0));
    crl.setExtension({fennix::oids::kCrlNumber, false, der::integer(8)});
    // The critical delta indicator names base list 7, while this list's own number is 8.
    crl.setExtension({fennix::oids::kDeltaCrlIndicator, true, der::integer(7)});
    const Crl back = Crl::decode(signedBy(crl, *ca).encoded());
    EXPECT_EQ(back.version(), 2);
    EXPECT_EQ(back.deltaBaseNumber(), Bytes{0x07});
}

TEST_F(CrlModel, IndexAgreesWithAWalkOverManyEntries)
{
    // The fixed seed keeps the serials and probes the same on every run.
    std::mt19937 rng(5);
    Crl crl;
    crl.setTimes(fennix::makeTime(2025, 3, 1, 0, 0, 0), std::nullopt);
    std::vector<Bytes> serials;
    for (int i = 0; i < 2000; ++i) {
        // Serials are 1 to 20 bytes long. Clearing the first byte's top bit keeps each one a
        // non-negative integer. Short serials can repeat, so the check below compares only
        // presence and the found serial, not which entry was hit.
        Bytes s(1 + rng() % 20);
        for (auto& b : s) {
            b = static_cast<uint8_t>(rng());
        }
        s[0] &= 0x7F;
        serials.push_back(s);
        crl.addEntry({s, fennix::makeTime(2025, 1, 1, 0, 0, 0), static_cast<int>(i % 7), std::nullopt});
    }
    const Crl back = Crl::decode(signedBy(crl, *ca).encoded());
    // The first 2000 probes are known serials. The next 2000 are random two-byte values that may
    // or may not be present.
    for (int i = 0; i < 4000; ++i) {
        Bytes probe = i < 2000 ? serials[static_cast<size_t>(i)]
                               : Bytes{static_cast<uint8_t>(rng() & 0x7F), static_cast<uint8_t>(rng())};
        const CrlEntry* hit = back.find(probe);
        const CrlEntry* walk = nullptr;
        Bytes key = probe;
        // Drops leading zero bytes but keeps the last byte, so 00 00 7F 01 becomes 7F 01 and a
        // lone 00 stays 00. The test expects decoded serials in this shortest form.
        while (key.size() > 1 && key[0] == 0) {
            key.erase(key.begin());
        }
        for (const CrlEntry& e : back.entries()) {
            if (e.serial == key) {
                walk = &e;
                break;
            }
        }
        // The index and the linear walk must agree on presence for every probe, and i in the
        // message names the failing one.
        ASSERT_EQ(hit == nullptr, walk == nullptr) << i;
        if (hit) {
            EXPECT_EQ(hit->serial, key);
        }
    }
}

TEST_F(CrlModel, OpenSslReadsWhatWeMake)
{
    const Crl crl = fullList();
    // d2i_X509_CRL advances the pointer it is given past what it reads, so a separate pointer p is
    // passed.
    const unsigned char* p = crl.encoded().data();
    X509_CRL* parsed = d2i_X509_CRL(nullptr, &p, static_cast<long>(crl.encoded().size()));
    ASSERT_NE(parsed, nullptr);
    // OpenSSL reports the version zero-based, so 1 here means version 2.
    EXPECT_EQ(X509_CRL_get_version(parsed), 1); // v2
    STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(parsed);
    ASSERT_EQ(sk_X509_REVOKED_num(revoked), 3);
    int reasonsSeen = 0;
    for (int i = 0; i < 3; ++i) {
        auto* reason = static_cast<ASN1_ENUMERATED*>(
            X509_REVOKED_get_ext_d2i(sk_X509_REVOKED_value(revoked, i), NID_crl_reason, nullptr, nullptr));
        if (reason) {
            ++reasonsSeen;
            ASN1_ENUMERATED_free(reason);
        }
    }
    // Only two of the three entries carry a reason extension, because the middle one was made with
    // reason -1 and is written without one.
    EXPECT_EQ(reasonsSeen, 2);
    auto* number = static_cast<ASN1_INTEGER*>(X509_CRL_get_ext_d2i(parsed, NID_crl_number, nullptr, nullptr));
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(ASN1_INTEGER_get(number), 0x1234);
    ASN1_INTEGER_free(number);
    X509_CRL_free(parsed);
}

TEST_F(CrlModel, MalformedListsAreRejected)
{
    const Bytes good = fullList().encoded();
    // Cuts after 1 byte, after 10 bytes, at half and before the last byte. Each must throw
    // FormatError rather than return a partial list.
    for (size_t cut : {size_t{1}, size_t{10}, good.size() / 2, good.size() - 1}) {
        EXPECT_THROW(Crl::decode(fennix::ByteView(good.data(), cut)), fennix::FormatError) << cut;
    }
    Bytes trailing = good;
    trailing.push_back(0);
    EXPECT_THROW(Crl::decode(trailing), fennix::FormatError);
    // The encoding of decoded(*ca), a different structure, is rejected as well.
    EXPECT_THROW(Crl::decode(decoded(*ca).encoded()), fennix::FormatError);
}
