/*
 * Tests the CMS signed-data encoder and verifiers with DSTU 4145 and RSA signers. The signer key
 * pairs and self-signed certificates are built once per process by static accessors in the fixture
 * and are then shared by every test. signAll layers signatures the way the provider does: each
 * round decodes the previous encoding and adds one signer. The tests cover several things: round
 * trips across curves and key sizes, attached and detached content, large content, tampered
 * attributes, a BER re-encoding, the DSTU signature octet form against a known answer, OpenSSL
 * interoperability, and refusal of malformed input.
 */
#include "CmsTestSupport.h"
#include "outside/dstu4145/Dstu4145.h"
#include "outside/fennix/DstuCurves.h"

#include <fstream>
#include <variant>

namespace cms_test {
namespace {

using fennix::SignedData;
using fennix::SignerInfo;
namespace cms = fennix::cms;

using AnySigner = std::variant<DstuSigner, RsaSigner>;

// Unwraps either signer kind to its parsed certificate so that callers need not branch on the
// variant.
fennix::X509Certificate certOf(const AnySigner& s)
{
    return std::visit([](const auto& v) { return v.cert(); }, s);
}

// Adds one signer for s over the document (or its digest only when detached) and signs it.
void addSigner(SignedData& sd, const AnySigner& s, const Bytes& document)
{
    // DSTU signers always use the GOST digest, so its algorithm can be registered before the
    // signer exists; the signer is signed last, once its attributes are in place.
    if (const auto* d = std::get_if<DstuSigner>(&s)) {
        sd.addDigestAlgorithm(fennix::gostDigestAlgorithm());
        sd.signers.push_back(cms::makeSignerDstu(d->cert(), sd.contentType, document, std::nullopt));
        cms::signDstu(sd.signers.back(), d->key, nowUtc());
    } else {
        const auto& r = std::get<RsaSigner>(s);
        // An RSA signer picks its digest from its modulus size, so the digest algorithm is only
        // known once the signer has been made and is registered afterwards.
        sd.signers.push_back(cms::makeSignerRsa(r.cert(), sd.contentType, document, std::nullopt));
        sd.addDigestAlgorithm(sd.signers.back().digestAlgorithm);
        cms::signRsa(sd.signers.back(), r.key, nowUtc());
    }
}

// Dispatches on the variant to the matching verifier, with the signer's own certificate; content
// is empty for a detached signature that is checked without the document.
int32_t verify(const SignerInfo& signer, const AnySigner& s, const std::optional<Bytes>& content)
{
    if (std::holds_alternative<DstuSigner>(s)) {
        return cms::verifyDstu(signer, certOf(s), content, std::nullopt);
    }
    return cms::verifyRsa(signer, certOf(s), content, std::nullopt);
}

class SignedDataTest : public AdaptersTest
{
protected:
    // Function-local statics build each key and certificate once, on first use, and every test
    // then shares it.
    static const DstuSigner& dstu163()
    {
        static const DstuSigner s = makeDstuSigner(0, "Бухгалтер");
        return s;
    }

    static const DstuSigner& dstu257()
    {
        static const DstuSigner s = makeDstuSigner(6, "Директор");
        return s;
    }

    static const DstuSigner& dstu431()
    {
        static const DstuSigner s = makeDstuSigner(9, "Печатка");
        return s;
    }

    static const RsaSigner& rsa2048()
    {
        static const RsaSigner s = makeRsaSigner(2048, "RSA signer");
        return s;
    }

    static const RsaSigner& rsa1024()
    {
        static const RsaSigner s = makeRsaSigner(1024, "RSA small");
        return s;
    }

    // A document signed by every signer in turn, each over the decoded result of the one before (as the
    // provider adds signatures one by one).
    static Bytes signAll(const std::vector<AnySigner>& signers, const Bytes& document, bool detached)
    {
        Bytes encoded;
        for (size_t i = 0; i < signers.size(); ++i) {
            // Round 0 starts empty and holds the document only when attached. Each later round
            // decodes the previous output, so earlier signers, certificates and content are kept
            // and one signer is appended.
            SignedData sd;
            if (i > 0) {
                sd = SignedData::decodeContentInfo(encoded);
            } else if (!detached) {
                sd.content = document;
            }
            // Every signer digests the original document even when detached, so a detached
            // signature is checked against kDocument supplied from outside.
            addSigner(sd, signers[i], document);
            // One certificate is pushed per round, so the certificate count equals the signer
            // count, which SignThenVerifyRoundTrips asserts.
            sd.certificates.push_back(std::visit([](const auto& v) { return v.certificate; }, signers[i]));
            encoded = sd.encodeContentInfo();
        }
        return encoded;
    }
};

const Bytes kDocument = bytesOf("<DECLAR>звіт за квартал</DECLAR>\n");

TEST_F(SignedDataTest, SignThenVerifyRoundTrips)
{
    struct Case
    {
        const char* name;
        std::vector<AnySigner> signers;
        bool detached;
    };

    const Case cases[] = {
        {"one DSTU signer, attached", {dstu257()}, false},
        {"one DSTU signer on another curve, detached", {dstu163()}, true},
        {"one RSA signer, attached", {rsa2048()}, false},
        {"two DSTU signers on two curves, detached", {dstu163(), dstu257()}, true},
        {"three signers: DSTU, RSA, DSTU, attached", {dstu431(), rsa1024(), dstu257()}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes encoded = signAll(c.signers, kDocument, c.detached);
        const SignedData sd = SignedData::decodeContentInfo(encoded);
        ASSERT_EQ(sd.signers.size(), c.signers.size());
        EXPECT_EQ(sd.content.has_value(), !c.detached);
        EXPECT_EQ(sd.certificates.size(), c.signers.size());
        // Detached encodings carry no content, so the original document is supplied for
        // verification; attached ones use the decoded copy.
        const std::optional<Bytes> content = c.detached ? std::optional<Bytes>(kDocument) : sd.content;
        for (size_t i = 0; i < c.signers.size(); ++i) {
            // Signers are found in the order they were added: signer i must sit at index i.
            const int index = cms::findSigner(sd, certOf(c.signers[i]));
            ASSERT_EQ(index, static_cast<int>(i));
            EXPECT_EQ(verify(sd.signers[i], c.signers[i], content), FNX_OK) << "signer " << i;
            EXPECT_TRUE(sd.signers[i].signingTime().has_value());
        }

        // A changed content byte fails every signer.
        Bytes changed = kDocument;
        // Flips the lowest bit of the fourth byte; the same change is used for attached and
        // detached cases.
        changed[3] ^= 1;
        for (size_t i = 0; i < c.signers.size(); ++i) {
            EXPECT_EQ(verify(sd.signers[i], c.signers[i], changed), FNX_E_SIGNATURE) << "signer " << i;
        }
        // Another signer's certificate fails.
        const AnySigner& other = c.signers.size() > 1 ? c.signers[1] : AnySigner(dstu431());
        EXPECT_NE(verify(sd.signers[0], other, content), FNX_OK);
    }
}

// A content past the two-byte length form with certificates and CRLs: the written-once encoding decodes to the
// same parts, agrees with the ContentInfo built around the bare encoding, and the content it viewed verifies.
TEST_F(SignedDataTest, LargeContentEncodesOnceAndRoundTrips)
{
    // 70000 bytes exceeds 65535, so the content's length needs three length octets. The i % 251
    // pattern keeps the bytes non-repeating over short runs.
    Bytes document(70000);
    for (size_t i = 0; i < document.size(); ++i) {
        document[i] = static_cast<uint8_t>(i % 251);
    }
    SignedData sd;
    sd.content = document;
    addSigner(sd, dstu257(), document);
    addSigner(sd, rsa2048(), document);
    sd.certificates = {dstu257().certificate, rsa2048().certificate};
    // Two distinct SEQUENCE { INTEGER } elements fill the crls list, so that their order and bytes
    // are checked on the round trip.
    sd.crls = {fennix::der::sequence({fennix::der::integer(1)}), fennix::der::sequence({fennix::der::integer(2)})};

    const Bytes encoded = sd.encodeContentInfo();
    // Wrapping the bare SignedData in a ContentInfo must give the same bytes as the one-pass
    // encodeContentInfo.
    const fennix::ContentInfo around{fennix::cmsoid::kSignedData, sd.encode()};
    EXPECT_EQ(encoded, around.encode());
    const SignedData back = SignedData::decodeContentInfo(encoded);
    ASSERT_TRUE(back.content.has_value());
    EXPECT_EQ(*back.content, document);
    EXPECT_EQ(back.certificates, sd.certificates);
    EXPECT_EQ(back.crls, sd.crls);
    ASSERT_EQ(back.signers.size(), 2u);
    EXPECT_EQ(verify(back.signers[0], dstu257(), back.content), FNX_OK);
    EXPECT_EQ(verify(back.signers[1], rsa2048(), back.content), FNX_OK);
    // Re-encoding the decoded structure must reproduce the input byte for byte, so decoding keeps
    // everything needed for a faithful re-encode.
    EXPECT_EQ(back.encodeContentInfo(), encoded);
}

// Flips one byte inside the first signer's signing time and expects only that signer to fail.
TEST_F(SignedDataTest, ChangedSignedAttributeFails)
{
    const std::vector<AnySigner> signers{dstu257(), rsa2048()};
    Bytes encoded = signAll(signers, kDocument, false);
    for (size_t s = 0; s < signers.size(); ++s) {
        SCOPED_TRACE(s);
        // Decoded afresh from the untouched encoding each time, so the tampering for signer 0
        // never leaks into the check for signer 1.
        const SignedData original = SignedData::decodeContentInfo(encoded);
        const fennix::CmsAttribute* time = original.signers[s].findSigned(fennix::cmsoid::kSigningTime);
        ASSERT_NE(time, nullptr);
        const Bytes& value = time->values[0];
        // Find the signing-time value inside this signer's signed attributes in the encoding.
        const Bytes& attrs = original.signers[s].signedAttributesReceived;
        // The signed attributes as received are located as raw bytes in the encoding first. The
        // search for the time value is then limited to that span, so a matching value elsewhere
        // cannot be hit.
        auto at = std::search(encoded.begin(), encoded.end(), attrs.begin(), attrs.end());
        ASSERT_NE(at, encoded.end());
        auto valueAt = std::search(at, at + static_cast<std::ptrdiff_t>(attrs.size()), value.begin(), value.end());
        Bytes tampered = encoded;
        // Targets the byte before the last of the encoded time value. For a UTCTime ending in Z,
        // that is the last digit of the seconds.
        const auto pos = (valueAt - encoded.begin()) + static_cast<std::ptrdiff_t>(value.size()) - 2;
        // Sets '0' to '1' and any other byte to '0', so the byte always changes.
        tampered[static_cast<size_t>(pos)] = tampered[static_cast<size_t>(pos)] == '0' ? '1' : '0';
        const SignedData sd = SignedData::decodeContentInfo(tampered);
        EXPECT_EQ(verify(sd.signers[s], signers[s], sd.content), FNX_E_SIGNATURE);
        // The other signer's attributes are untouched and must still verify. Indexing with 1 - s
        // assumes exactly two signers.
        EXPECT_EQ(verify(sd.signers[1 - s], signers[1 - s], sd.content), FNX_OK);
    }
}

// The same document in BER: indefinite lengths throughout the envelope, the content in segments.
Bytes toBer(const Bytes& contentInfo, const Bytes& content)
{
    namespace der = fennix::der;
    const SignedData sd = SignedData::decodeContentInfo(contentInfo);
    // Each element is written as the identifier, the indefinite length octet 0x80, its contents,
    // then the two-zero end-of-contents marker.
    auto indefinite = [](uint8_t identifier, const Bytes& inner) {
        Bytes out{identifier, 0x80};
        out.insert(out.end(), inner.begin(), inner.end());
        out.insert(out.end(), {0, 0});
        return out;
    };
    Bytes segments;
    // Splits the content into primitive OCTET STRINGs of at most 7 bytes; for example, 20 bytes
    // become pieces of 7, 7 and 6.
    for (size_t i = 0; i < content.size(); i += 7) {
        const Bytes segment =
            der::octetString(fennix::ByteView(content).subspan(i, std::min<size_t>(7, content.size() - i)));
        segments.insert(segments.end(), segment.begin(), segment.end());
    }
    // 0x24 is a constructed OCTET STRING holding the pieces, wrapped in the context tag [0] (0xA0)
    // that eContent takes.
    const Bytes eContent = indefinite(0xA0, indefinite(0x24, segments));
    const Bytes encap = indefinite(0x30, [&] {
        Bytes b = der::oid(sd.contentType);
        b.insert(b.end(), eContent.begin(), eContent.end());
        return b;
    }());
    // Re-read the DER SignedData element by element and rebuild it with the BER encapsulated content.
    const Bytes signedData = fennix::ContentInfo::decode(contentInfo).content;
    const der::Element top = der::parseSingle(signedData, der::Mode::Der);
    der::Reader r = der::Reader::inside(top);
    Bytes body;
    for (int i = 0; !r.atEnd(); ++i) {
        const der::Element e = r.next();
        // Element 2 of SignedData is the encapsulated content, after version and digestAlgorithms.
        // Only it is replaced, and the signer infos and certificates keep their DER bytes.
        if (i == 2) {
            body.insert(body.end(), encap.begin(), encap.end());
        } else {
            body.insert(body.end(), e.whole.begin(), e.whole.end());
        }
    }
    Bytes ci = der::oid(fennix::cmsoid::kSignedData);
    const Bytes inner = indefinite(0xA0, indefinite(0x30, body));
    ci.insert(ci.end(), inner.begin(), inner.end());
    return indefinite(0x30, ci);
}

TEST_F(SignedDataTest, BerEncodedCopyVerifies)
{
    const std::vector<AnySigner> signers{dstu257(), rsa2048()};
    const Bytes der = signAll(signers, kDocument, false);
    const Bytes ber = toBer(der, kDocument);
    // The BER copy must differ from the DER input, or the test would prove nothing.
    ASSERT_NE(ber, der);
    const SignedData sd = SignedData::decodeContentInfo(ber);
    ASSERT_TRUE(sd.content.has_value());
    EXPECT_EQ(*sd.content, kDocument);
    for (size_t i = 0; i < signers.size(); ++i) {
        // Signatures cover the signed attributes, which hold the content digest, so a different
        // encoding of the same content still verifies.
        EXPECT_EQ(verify(sd.signers[i], signers[i], sd.content), FNX_OK) << i;
    }
}

TEST_F(SignedDataTest, DstuSignatureFollowsTheNationalForm)
{
    // The peer's known answer: r and s little-endian, r first, 32 bytes each on the 257-bit curve.
    const Bytes octets = fromHex("b20fbb61faa109c04b208eea0560e037ab938991f30cf2e175efea75efa11f49"
                                 "ab24e242ef2a5398d73622a7210d42df77110199f91d641b3a903a451668cc0c");
    const Bytes hashLe = fromHex("4242475fc6fd704358b3a8299e5628357d6ccbe61f2e772a838a28634b214568");
    const Bytes d = fromHex("2A45EAFE4CD469F811737780C57253360FBCC58E134C9A1FDCD10B0E4529A143");
    const auto curve = dstu4145::Curve::standard(dstu4145::Basis::Polynomial, 6);
    ASSERT_NE(curve, nullptr);
    // The private key is given big-endian, and the independent curve code takes it little-endian,
    // so its bytes are reversed.
    Bytes dLe(d.rbegin(), d.rend());
    // 76 bytes is the room the largest field needs; only fieldBytes of it are filled and used as
    // the public key.
    uint8_t q[76] = {};
    ASSERT_EQ(curve->publicKey(dLe, std::span<uint8_t>(q, curve->fieldBytes())), dstu4145::Status::Ok);
    const fennix::DstuCurve* blocks = fennix::findDstuCurve("1.2.804.2.1.1.1.1.3.1.1.2.6");
    ASSERT_NE(blocks, nullptr);
    fennix::crypto::Hash32 hash{};
    std::copy(hashLe.begin(), hashLe.end(), hash.begin());
    EXPECT_EQ(fennix::crypto::dstuVerify(blocks->curve, blocks->params, q, hash, octets), FNX_OK);
    const auto block = fennix::crypto::dstuSignatureBlock(octets, 256);
    // Converting the octets to the 256-bit block form and back must give the same bytes.
    EXPECT_EQ(fennix::crypto::dstuSignatureOctets(block.data(), 256), octets);
    Bytes changed = octets;
    changed[0] ^= 1;
    EXPECT_EQ(fennix::crypto::dstuVerify(blocks->curve, blocks->params, q, hash, changed), FNX_E_SIGNATURE);

    // Our signer's signature checks with the independent curve code over the GOST 34.311 hash of the
    // signed attributes.
    SignedData sd;
    sd.content = kDocument;
    addSigner(sd, dstu257(), kDocument);
    const SignerInfo& s = sd.signers[0];
    // The hash is taken over the signed attributes in the form that is signed, not over the
    // document, because the signature covers the attributes.
    const auto h = fennix::crypto::gostHash(s.signedAttributesForSignature(), nullptr);
    EXPECT_EQ(s.signature.size(), 64u);
    EXPECT_EQ(
        curve->verify(h, std::span<const uint8_t>(dstu257().key.publicKey.data(), curve->fieldBytes()), s.signature),
        dstu4145::Status::Ok);
}

TEST_F(SignedDataTest, OpenSslParsesAndVerifiesRsaSigners)
{
    const Bytes attached = signAll({rsa2048(), rsa1024()}, kDocument, false);
    const Bytes detached = signAll({rsa2048()}, kDocument, true);
    const Bytes mixed = signAll({dstu257(), rsa2048()}, kDocument, false);
    // Files go to the per-process scratch folder, so runs in parallel processes do not collide.
    const auto a = scratchFile("attached.p7s"), d = scratchFile("detached.p7s"), m = scratchFile("mixed.p7s");
    const auto doc = scratchFile("document.xml");
    writeFile(a, attached);
    writeFile(d, detached);
    writeFile(m, mixed);
    writeFile(doc, kDocument);
    const std::string quiet = " >/dev/null 2>&1";
    // The mixed DSTU and RSA file is only parsed and printed; the verify runs below use RSA-only
    // signatures.
    EXPECT_EQ(run("openssl cms -cmsout -print -inform DER -in " + m.string() + quiet), 0);
    // -noverify skips chain validation of the self-signed certificates, and -binary stops OpenSSL
    // from converting line endings in the content.
    EXPECT_EQ(run("openssl cms -verify -noverify -binary -inform DER -in " + a.string() + " -out /dev/null" + quiet),
              0);
    EXPECT_EQ(run("openssl cms -verify -noverify -binary -inform DER -in " + d.string() + " -content " + doc.string()
                  + " -out /dev/null" + quiet),
              0);
    // A changed detached document is refused by the independent verifier too.
    const auto changed = scratchFile("changed.xml");
    Bytes c = kDocument;
    c[0] ^= 1;
    writeFile(changed, c);
    EXPECT_NE(run("openssl cms -verify -noverify -binary -inform DER -in " + d.string() + " -content "
                  + changed.string() + " -out /dev/null" + quiet),
              0);
}

TEST_F(SignedDataTest, RsaDigestFollowsTheModulusSize)
{
    const SignerInfo small = cms::makeSignerRsa(rsa1024().cert(), fennix::cmsoid::kData, kDocument, std::nullopt);
    const SignerInfo large = cms::makeSignerRsa(rsa2048().cert(), fennix::cmsoid::kData, kDocument, std::nullopt);
    // A 1024-bit key gets SHA-1, and the hash of the signing certificate is 20 bytes; a 2048-bit
    // key gets SHA-256 with a 32-byte hash.
    EXPECT_EQ(small.digestAlgorithm.oid, fennix::cmsoid::kSha1);
    EXPECT_EQ(small.signingCertificates()->front().hash.size(), 20u);
    EXPECT_EQ(large.digestAlgorithm.oid, fennix::cmsoid::kSha256);
    EXPECT_EQ(large.signingCertificates()->front().hash.size(), 32u);
}

TEST_F(SignedDataTest, SigningCertificateMustNameTheCertificateOnce)
{
    SignedData sd;
    sd.content = kDocument;
    addSigner(sd, dstu257(), kDocument);
    SignerInfo twice = sd.signers[0];
    // Two entries in the attribute: not verified, whatever the signature.
    const auto entries = twice.signingCertificates();
    ASSERT_TRUE(entries && entries->size() == 1);
    const fennix::CmsAttribute* attr = twice.findSigned(fennix::cmsoid::kSigningCertificateV2);
    ASSERT_NE(attr, nullptr);
    namespace der = fennix::der;
    // Walks the attribute value down to its first certificate entry: outer SEQUENCE, then the
    // certs SEQUENCE, then the first entry.
    const der::Element top = der::parseSingle(attr->values[0], der::Mode::Der);
    der::Reader r = der::Reader::inside(top);
    const der::Element certs = r.next();
    der::Reader c = der::Reader::inside(certs);
    const der::Element id = c.next();
    const Bytes one(id.whole.begin(), id.whole.end());
    Bytes both = one;
    both.insert(both.end(), one.begin(), one.end());
    // Rebuilds the attribute with the same entry twice, then signs again so that the signature
    // matches the new attributes.
    twice.setSigned(fennix::cmsoid::kSigningCertificateV2,
                    der::sequence({der::encode(der::Universal, true, der::Sequence, both)}));
    cms::signDstu(twice, dstu257().key, nowUtc());
    EXPECT_EQ(cms::verifyDstu(twice, dstu257().cert(), kDocument, std::nullopt), FNX_E_SIGNATURE);
    // The signature itself is good: only the attribute check refuses it.
    EXPECT_EQ(cms::verifyDstuAttributes(twice, dstu257().cert()), FNX_OK);
}

TEST_F(SignedDataTest, MalformedInputFailsCleanly)
{
    const Bytes good = signAll({dstu257()}, kDocument, false);
    // Truncations at the start, at fixed offsets, at the middle and one byte short of the end must
    // each raise FormatError rather than return a partial structure.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{10}, good.size() / 2, good.size() - 1}) {
        EXPECT_THROW(SignedData::decodeContentInfo(fennix::ByteView(good).first(cut)), fennix::FormatError) << cut;
    }
    // A ContentInfo of another type is not signed data.
    const Bytes enveloped = fennix::ContentInfo{fennix::cmsoid::kEnvelopedData, fennix::der::sequence({})}.encode();
    // A well-formed ContentInfo of another content type raises ResultError instead, not
    // FormatError.
    EXPECT_THROW(SignedData::decodeContentInfo(enveloped), fennix::ResultError);
}

} // namespace
} // namespace cms_test
