// OCSP messages of the model: requests with their certificate identifiers and nonce, responses built and
// signed by a test responder, and what an independent decoder reads from them.
#include "outside/fennix/Ocsp.h"

#include "outside/fennix/Signing.h"
#include "tests/support/TestPki.h"

#include "ext/Fennix.h"

#include <gtest/gtest.h>

#include <openssl/ocsp.h>

using namespace pki_test;
using fennix::OcspCertId;
using fennix::OcspRequest;
using fennix::OcspResponse;
namespace der = fennix::der;

namespace {

// Builds an identifier filled with placeholder bytes. Kind 1 gets 32-byte hashes and any other
// kind gets 20-byte ones. nameHash is filled with 0xA0 plus the kind (0xA1 for kind 1, 0xA2 for
// kind 2), keyHash is all 0x11, and the serial is two bytes, 0x01 then the argument, so serial 2
// gives {0x01, 0x02}.
OcspCertId certId(int kind, uint8_t serial)
{
    OcspCertId id;
    id.hashKind = kind;
    id.hashAlgorithm = fennix::hashAlgorithmOfKind(kind);
    id.nameHash = Bytes(kind == 1 ? 32 : 20, static_cast<uint8_t>(0xA0 + kind));
    id.keyHash = Bytes(kind == 1 ? 32 : 20, 0x11);
    id.serial = {0x01, serial};
    return id;
}

// Shares one TestPki and one responder identity across the whole suite, because making them once
// is enough for every test. The responder is made with the signing usage so that its key can sign
// answers.
class OcspModel : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        pki = new TestPki();
        responder = new DstuIdentity(pki->make("OCSP responder", kSign));
    }

    static void TearDownTestSuite()
    {
        // Frees in the reverse order of creation: the responder first, then the pki that made it.
        delete responder;
        delete pki;
    }

    // Builds a response with three entries: good, revoked with reason 1, and unknown with a kind-2
    // identifier. It adds a nonce of twenty 0x5C bytes and the responder's certificate, then
    // signs. Every field must be set before encodeToBeSigned, because only those bytes are covered
    // by the signature.
    static OcspResponse signedAnswer()
    {
        OcspResponse resp;
        resp.responderKind = 1;
        resp.responderName = responder->subjectName;
        resp.producedAt = {2025, 3, 1, 12, 0, 0, 0};
        fennix::OcspSingleResponse good;
        good.id = certId(1, 1);
        good.status = fennix::OcspGood;
        good.thisUpdate = resp.producedAt;
        fennix::OcspSingleResponse revoked;
        revoked.id = certId(1, 2);
        revoked.status = fennix::OcspRevoked;
        revoked.revocationTime = {2025, 2, 1, 0, 0, 0, 0};
        revoked.reason = 1;
        revoked.thisUpdate = resp.producedAt;
        fennix::OcspSingleResponse unknown;
        unknown.id = certId(2, 3);
        unknown.status = fennix::OcspUnknown;
        unknown.thisUpdate = resp.producedAt;
        resp.responses = {good, revoked, unknown};
        resp.extensions.push_back(fennix::nonceExtension(Bytes(20, 0x5C)));
        resp.certificates.push_back(responder->der);
        // Encodes the signed part after the nonce and certificate are in place. A field set after
        // this point would not be covered, so verification against the encoded answer would fail.
        const Bytes tbs = resp.encodeToBeSigned();
        const auto params = fennix::DstuParameters::decode(TestPki::curveParameters(), true);
        resp.setSignature(fennix::dstuSignatureAlgorithm(), tbs, pki_test::signTbs(tbs, params, responder->privateKey));
        return resp;
    }

    static TestPki* pki;
    static DstuIdentity* responder;
};

TestPki* OcspModel::pki = nullptr;
DstuIdentity* OcspModel::responder = nullptr;

} // namespace

// Round-trips a request through its own encoder and decoder, then has OpenSSL parse the same
// bytes. This shows the encoding is readable by an independent decoder.
TEST(OcspRequestModel, ThreeIdentifiersAndOneNonceSurviveEncodingAndOpenSslReadsThem)
{
    OcspRequest req;
    req.ids = {certId(1, 1), certId(1, 2), certId(2, 3)};
    const Bytes nonce(20, 0x33);
    req.extensions.push_back(fennix::nonceExtension(nonce));
    const Bytes encoded = req.encode();

    const OcspRequest back = OcspRequest::decode(encoded);
    ASSERT_EQ(back.ids.size(), 3u);
    EXPECT_EQ(back.ids[0].hashKind, 1);
    EXPECT_EQ(back.ids[2].hashKind, 2);
    // Compares the whole second identifier: kind, algorithm, both hashes and serial.
    EXPECT_TRUE(back.ids[1] == req.ids[1]);
    EXPECT_EQ(back.nonce(), nonce);
    // Nothing added a signature, so the decoded request must report itself unsigned.
    EXPECT_FALSE(back.isSigned());

    // d2i_OCSP_REQUEST moves p forward, so the copy is taken here and encoded itself is left as
    // is.
    const unsigned char* p = encoded.data();
    OCSP_REQUEST* parsed = d2i_OCSP_REQUEST(nullptr, &p, static_cast<long>(encoded.size()));
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(OCSP_request_onereq_count(parsed), 3);
    // The lookup returns the extension's index, or -1 when the nonce extension is absent.
    EXPECT_GE(OCSP_REQUEST_get_ext_by_NID(parsed, NID_id_pkix_OCSP_Nonce, -1), 0);
    OCSP_REQUEST_free(parsed);
}

// Decodes a signed answer and checks every field read back. It then flips one nonce byte to show
// that the signature covers it. Finally OpenSSL reads the same bytes and must find the revoked
// entry with its reason.
TEST_F(OcspModel, SignedAnswerVerifiesWithItsResponderAndFailsWhenTampered)
{
    const Bytes encoded = signedAnswer().encode();
    const OcspResponse resp = OcspResponse::decode(encoded);
    EXPECT_EQ(resp.status, 0);
    EXPECT_EQ(resp.responderKind, 1);
    EXPECT_EQ(resp.responderName, responder->subjectName);
    EXPECT_EQ(resp.producedAt.hour, 12);
    ASSERT_EQ(resp.responses.size(), 3u);
    EXPECT_EQ(resp.responses[0].status, fennix::OcspGood);
    EXPECT_EQ(resp.responses[1].status, fennix::OcspRevoked);
    EXPECT_EQ(resp.responses[1].reason, 1);
    EXPECT_EQ(resp.responses[1].revocationTime.month, 2);
    EXPECT_EQ(resp.responses[2].status, fennix::OcspUnknown);
    EXPECT_EQ(resp.nonce(), Bytes(20, 0x5C));
    ASSERT_EQ(resp.certificates.size(), 1u);
    EXPECT_EQ(resp.certificates[0], responder->der);
    // Verifies the decoded signed part against the responder's own certificate.
    EXPECT_EQ(
        fennix::verifyWith(resp.toBeSigned(), resp.signatureAlgorithm(), resp.signatureValue(), decoded(*responder)),
        FNX_OK);

    // The nonce's last byte changed inside the signed part.
    Bytes tampered = encoded;
    // The nonce is the only run of twenty 0x5C bytes placed in the answer, so search lands on it.
    // Changing 0x5C to 0x5D keeps every length the same, so decoding still succeeds and only the
    // signature check fails.
    const Bytes needle(20, 0x5C);
    auto at = std::search(tampered.begin(), tampered.end(), needle.begin(), needle.end());
    ASSERT_NE(at, tampered.end());
    at[19] = 0x5D;
    const OcspResponse bad = OcspResponse::decode(tampered);
    EXPECT_EQ(fennix::verifyWith(bad.toBeSigned(), bad.signatureAlgorithm(), bad.signatureValue(), decoded(*responder)),
              FNX_E_SIGNATURE);

    const unsigned char* p = encoded.data();
    OCSP_RESPONSE* parsed = d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(encoded.size()));
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(OCSP_response_status(parsed), OCSP_RESPONSE_STATUS_SUCCESSFUL);
    // get1 returns a new reference, which is freed before the response that holds it.
    OCSP_BASICRESP* basic = OCSP_response_get1_basic(parsed);
    ASSERT_NE(basic, nullptr);
    EXPECT_EQ(OCSP_resp_count(basic), 3);
    int reason = -1;
    // Index 1 is the second entry, the revoked one, and its reason comes back through the reason
    // pointer.
    EXPECT_EQ(OCSP_single_get0_status(OCSP_resp_get0(basic, 1), &reason, nullptr, nullptr, nullptr),
              V_OCSP_CERTSTATUS_REVOKED);
    EXPECT_EQ(reason, 1);
    OCSP_BASICRESP_free(basic);
    OCSP_RESPONSE_free(parsed);
}

// An answer other than successful carries only its status. Here that is SEQUENCE (0x30, length 3)
// holding ENUMERATED (0x0A, length 1) with value 3, so there is no basic response and no nonce.
TEST(OcspResponseModel, UnsuccessfulAnswerHasOnlyItsStatus)
{
    OcspResponse resp;
    resp.status = 3;
    const Bytes encoded = resp.encode();
    EXPECT_EQ(encoded, (Bytes{0x30, 0x03, 0x0A, 0x01, 0x03}));
    const OcspResponse back = OcspResponse::decode(encoded);
    EXPECT_EQ(back.status, 3);
    EXPECT_FALSE(back.hasBasic());
    EXPECT_FALSE(back.nonce());
}

TEST(OcspResponseModel, MalformedAnswersAreRejected)
{
    // Every case must throw FormatError rather than return a partial answer. The last case has a
    // [0] wrapper with no content at all.
    const std::vector<Bytes> cases = {
        {},
        {0x30, 0x03, 0x0A, 0x01, 0x07},                         // status out of range
        {0x30, 0x03, 0x02, 0x01, 0x00},                         // status not ENUMERATED
        {0x30, 0x07, 0x0A, 0x01, 0x00, 0xA0, 0x02, 0x30, 0x00}, // response bytes empty
        {0x30, 0x05, 0x0A, 0x01, 0x00, 0xA0, 0x00},
    };
    for (const Bytes& c : cases) {
        EXPECT_THROW(OcspResponse::decode(c), fennix::FormatError);
    }
}
