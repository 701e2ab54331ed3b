/*
 * Tests the time-stamp protocol objects end to end. A request is encoded and decoded, then
 * tsp::makeResponse answers it with a token signed by a DSTU 4145 or an RSA authority. The token
 * is read back as signed data whose TstInfo holds the imprint, serial, nonce and time. The
 * fixture's signers are function-local statics, so each key and certificate is made once and
 * shared by every test, while AdaptersTest::SetUp installs the adapters before each test. One test
 * then attaches the token to a user's signer and signs, so the stamp must be added before
 * signDstu.
 */
#include "CmsTestSupport.h"
#include "outside/fennix/Tsp.h"

namespace cms_test {
namespace {

using fennix::SignedData;
using fennix::TimeStampRequest;
using fennix::TimeStampResponse;
using fennix::TstInfo;
namespace cms = fennix::cms;

// Holds the authority, user and RSA authority signers, each made on the first call to its accessor
// and reused after that, since building a key is costly.
class TimeStampTest : public AdaptersTest
{
protected:
    // The authority's key is on curve 6, and it signs the tokens in the DSTU tests.
    static const DstuSigner& authority()
    {
        static const DstuSigner s = makeDstuSigner(6, "TSP server");
        return s;
    }

    // The user sits on curve 3, apart from the authority's curve 6.
    static const DstuSigner& user()
    {
        static const DstuSigner s = makeDstuSigner(3, "Директор");
        return s;
    }

    static const RsaSigner& rsaAuthority()
    {
        static const RsaSigner s = makeRsaSigner(2048, "TSP server RSA");
        return s;
    }

    // Puts the signer's DSTU key into the signing slot of an otherwise empty model, which is the
    // key form makeResponse takes.
    static fennix::PrivateKeyModel keyOf(const DstuSigner& s)
    {
        fennix::PrivateKeyModel k;
        k.signing = s.key;
        return k;
    }
};

// The provider's road: the signer's digest is stamped, the token checked and attached before signing, and
// read back from the signed document.
TEST_F(TimeStampTest, RequestResponseTokenSignerRoundTrip)
{
    const Bytes document = bytesOf("report body");
    SignedData sd;
    sd.content = document;
    sd.addDigestAlgorithm(fennix::gostDigestAlgorithm());
    // The signer is built without signing, so its messageDigest attribute already exists; that
    // digest is what the authority stamps.
    sd.signers.push_back(cms::makeSignerDstu(user().cert(), fennix::cmsoid::kData, document, std::nullopt));
    const Bytes digest = *sd.signers[0].messageDigest();

    TimeStampRequest req;
    // A national imprint comes back with kind() 1; the RSA test shows that other() gives kind 2.
    req.imprint = fennix::MessageImprint::national(digest);
    req.nonce = {0x01, 0x23, 0x45};
    req.certReq = true;
    const Bytes request = req.encode();
    const TimeStampRequest back = TimeStampRequest::decode(request);
    EXPECT_EQ(back.imprint.kind(), 1);
    EXPECT_EQ(back.imprint.hash, digest);

    const fennix::der::Time genTime{2024, 6, 1, 10, 0, 0, 0};
    const Bytes serial{0x00, 0xA1, 0xB2};
    // The two zeros are the status and the fail-info bits; the refused test shows that a non-zero
    // status gets no token.
    const Bytes response = fennix::tsp::makeResponse(
        request, 0, 0, serial, genTime, keyOf(authority()), authority().cert(), nullptr, nowUtc());
    const TimeStampResponse resp = TimeStampResponse::decode(response);
    EXPECT_EQ(resp.status, 0);
    ASSERT_TRUE(resp.token.has_value());

    const SignedData token = SignedData::decodeContentInfo(*resp.token);
    EXPECT_EQ(token.contentType, fennix::cmsoid::kTstInfo);
    ASSERT_EQ(token.signers.size(), 1u);
    // certReq was set, so the authority's certificate is carried in the token; the RSA test leaves
    // it unset and gets none.
    ASSERT_EQ(token.certificates.size(), 1u);
    EXPECT_EQ(cms::verifyDstu(token.signers[0], authority().cert(), token.content, std::nullopt), FNX_OK);
    const TstInfo info = TstInfo::decode(*token.content);
    EXPECT_EQ(info.policy, fennix::tspoid::kNationalPolicy);
    EXPECT_EQ(info.imprint.hash, digest);
    EXPECT_EQ(info.serial, serial);
    EXPECT_EQ(info.nonce, req.nonce);
    EXPECT_EQ(info.genTime.year, 2024);
    EXPECT_EQ(info.genTime.hour, 10);

    // Attached to the user's signer as a signed attribute, then the signer is signed.
    sd.signers[0].addSigned(fennix::CmsAttribute{fennix::cmsoid::kContentTimeStamp, {*resp.token}});
    // Signing comes after addSigned, so the token is among the signed attributes that the
    // verification below covers.
    cms::signDstu(sd.signers[0], user().key, nowUtc());
    const SignedData signedDoc = SignedData::decodeContentInfo(sd.encodeContentInfo());
    EXPECT_EQ(cms::verifyDstu(signedDoc.signers[0], user().cert(), document, std::nullopt), FNX_OK);
    const auto carried = signedDoc.signers[0].timeStampToken();
    ASSERT_TRUE(carried.has_value());
    EXPECT_EQ(*carried, *resp.token);
    // The stamp covers exactly the signer's message digest.
    const TstInfo readBack = TstInfo::decode(*SignedData::decodeContentInfo(*carried).content);
    EXPECT_EQ(readBack.imprint.hash, *signedDoc.signers[0].messageDigest());
}

TEST_F(TimeStampTest, OtherImprintIsStampedByTheRsaKey)
{
    // 32 bytes of 0x5A are given as a non-national imprint, which leads to the other policy in the
    // token.
    const Bytes hash(32, 0x5A);
    TimeStampRequest req;
    req.imprint = fennix::MessageImprint::other(hash);
    EXPECT_EQ(req.imprint.kind(), 2);
    fennix::PrivateKeyModel key;
    key.rsa = rsaAuthority().key;
    const Bytes response =
        fennix::tsp::makeResponse(req.encode(), 0, 0, {0x07}, nowUtc(), key, rsaAuthority().cert(), nullptr, nowUtc());
    const TimeStampResponse resp = TimeStampResponse::decode(response);
    ASSERT_TRUE(resp.token.has_value());
    const SignedData token = SignedData::decodeContentInfo(*resp.token);
    EXPECT_TRUE(token.certificates.empty()); // not asked for
    EXPECT_EQ(cms::verifyRsa(token.signers[0], rsaAuthority().cert(), token.content, std::nullopt), FNX_OK);
    const TstInfo info = TstInfo::decode(*token.content);
    EXPECT_EQ(info.policy, fennix::tspoid::kOtherPolicy);
    EXPECT_TRUE(info.nonce.empty());
    // OpenSSL reads the response as a time-stamp reply.
    const auto file = scratchFile("reply.tsr");
    writeFile(file, response);
    // Output is thrown away; only openssl's exit status is checked, where 0 means it parsed the
    // reply.
    EXPECT_EQ(run("openssl ts -reply -in " + file.string() + " -text >/dev/null 2>&1"), 0);
}

TEST_F(TimeStampTest, RefusedRequestGetsNoToken)
{
    TimeStampRequest req;
    req.imprint = fennix::MessageImprint::national(Bytes(32, 1));
    // Each of statuses 2, 3 and 5 is sent with fail-info bit 5, and each must come back with both
    // values and no token.
    for (int status : {2, 3, 5}) {
        const Bytes response = fennix::tsp::makeResponse(
            req.encode(), status, 1 << 5, {0x01}, nowUtc(), keyOf(authority()), authority().cert(), nullptr, nowUtc());
        const TimeStampResponse resp = TimeStampResponse::decode(response);
        EXPECT_EQ(resp.status, status);
        EXPECT_EQ(resp.failInfo, 1 << 5);
        EXPECT_FALSE(resp.token.has_value());
    }
}

TEST_F(TimeStampTest, MalformedMessagesFailCleanly)
{
    TimeStampRequest req;
    req.imprint = fennix::MessageImprint::national(Bytes(32, 1));
    const Bytes request = req.encode();
    const Bytes response = fennix::tsp::makeResponse(
        request, 0, 0, {0x01}, nowUtc(), keyOf(authority()), authority().cert(), nullptr, nowUtc());
    // Cuts at 0, 2, a third and one byte short of the whole; each truncated response must throw
    // rather than decode in part.
    for (size_t cut : {size_t{0}, size_t{2}, response.size() / 3, response.size() - 1}) {
        EXPECT_ANY_THROW(TimeStampResponse::decode(fennix::ByteView(response).first(cut))) << cut;
    }
    for (size_t cut : {size_t{0}, size_t{5}, request.size() - 1}) {
        EXPECT_ANY_THROW(TimeStampRequest::decode(fennix::ByteView(request).first(cut))) << cut;
    }
    // A national imprint refuses a 20-byte hash, while every other call here gives it 32 bytes.
    EXPECT_ANY_THROW(fennix::MessageImprint::national(Bytes(20, 1)));
}

} // namespace
} // namespace cms_test
