// Status-change requests and DVCS messages through the facade: round trips, the signer rules, content types
// and the openssl tool reading the CMS.
#include "outside/fennix/DstuParameters.h"
#include "tests/formats/TestCertificates.h"
#include "tests/requests/RequestSupport.h"

#include <cstring>

using namespace pki_test;
using namespace request_test;

namespace {

// Fixture that makes four identities once per suite: a CA with certificate and CRL signing, and
// under it an operator allowed to sign, a seal with only certificate signing, and a subscriber
// with signing and agreement.
class StatusChanges : public FacadeFixture
{
protected:
    static void SetUpTestSuite()
    {
        // The base suite set-up is called before pki is used here, and its tear-down only after
        // the identities are deleted.
        FacadeFixture::SetUpTestSuite();
        ca = new DstuIdentity(pki->make("Status CA", kCertSign | kCrlSign));
        signer = new DstuIdentity(pki->make("Operator", kSign, ca));
        sealOnly = new DstuIdentity(pki->make("Seal", kCertSign, ca));
        target = new DstuIdentity(pki->make("Subscriber", kSign | kAgree, ca));
    }

    static void TearDownTestSuite()
    {
        for (DstuIdentity* id : {ca, signer, sealOnly, target}) {
            delete id;
        }
        FacadeFixture::TearDownTestSuite();
    }

    static DstuIdentity* ca;
    static DstuIdentity* signer;
    static DstuIdentity* sealOnly;
    static DstuIdentity* target;
};

// Null until SetUpTestSuite runs; shared by every test of this suite and of DvcsMessages, which
// derives from it.
DstuIdentity* StatusChanges::ca = nullptr;
DstuIdentity* StatusChanges::signer = nullptr;
DstuIdentity* StatusChanges::sealOnly = nullptr;
DstuIdentity* StatusChanges::target = nullptr;

// Releases the decoded status-change object when the test ends; the decoder writes it through &r.
struct ChangeHolder
{
    FnxStatusChange* r = nullptr;

    ~ChangeHolder()
    {
        if (r) {
            r->ops->Release(r);
        }
    }
};

TEST_F(StatusChanges, RoundTripWithEveryFieldAndSignerRule)
{
    TestPrivateKey key(signer, nullptr);
    DataBlob out{0, nullptr};
    // The target comes from its certificate, so the four text and identifier arguments are null; 2
    // and 5 are the change and reason read back below.
    ASSERT_EQ(
        s->ops->MakeStatusChangeRequest(
            s, certificate(*target), certificate(*signer), key.get(), nullptr, nullptr, nullptr, nullptr, 2, 5, &out),
        1);
    const Bytes der = take(out);
    ChangeHolder r;
    const DataBlob in{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
    ASSERT_EQ(s->ops->DecodeStatusChangeRequest(s, &in, &r.r), 1);

    char owner[SFNX_NAME_TEXT_SIZE], issuer[SFNX_NAME_TEXT_SIZE], requester[SFNX_NAME_TEXT_SIZE];
    uint8_t ownerId[32], serial[20], requesterSerial[20];
    int32_t change = 0, reason = 0;
    // The info is checked against what the certificates themselves report: issuer and serial of
    // the target, its subject and key identifier, and the signer's issuer and serial as the
    // requester.
    ASSERT_EQ(s->ops->GetStatusChangeRequestInfo(
                  s, r.r, owner, ownerId, issuer, serial, &change, &reason, requester, requesterSerial),
              1);
    char certIssuer[SFNX_NAME_TEXT_SIZE], subject[SFNX_NAME_TEXT_SIZE];
    uint8_t certSerial[20], keyId[32];
    ASSERT_EQ(s->ops->GetCertificateIssuerAndSerial(s, certificate(*target), certIssuer, certSerial, nullptr), 1);
    ASSERT_EQ(s->ops->GetCertificateSubjectInfo(s,
                                                certificate(*target),
                                                subject,
                                                keyId,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr),
              1);
    EXPECT_STREQ(issuer, certIssuer);
    EXPECT_EQ(std::memcmp(serial, certSerial, 20), 0);
    EXPECT_STREQ(owner, subject);
    EXPECT_EQ(std::memcmp(ownerId, keyId, 32), 0);
    EXPECT_EQ(change, 2);
    EXPECT_EQ(reason, 5);
    ASSERT_EQ(s->ops->GetCertificateIssuerAndSerial(s, certificate(*signer), certIssuer, certSerial, nullptr), 1);
    EXPECT_STREQ(requester, certIssuer);
    EXPECT_EQ(std::memcmp(requesterSerial, certSerial, 20), 0);

    // Verification succeeds only with the signing certificate; a certificate with another key or
    // without the digital-signature use fails.
    EXPECT_EQ(s->ops->VerifyStatusChangeRequest(s, r.r, certificate(*signer)), 1);
    EXPECT_EQ(s->ops->VerifyStatusChangeRequest(s, r.r, certificate(*target)), 0);   // another key
    EXPECT_EQ(s->ops->VerifyStatusChangeRequest(s, r.r, certificate(*sealOnly)), 0); // no digital signature

    // Given texts stand in for the target certificate; a signer without digital signature is refused.
    const uint8_t ownKey[32] = {7, 7, 7};
    // A 20-byte serial padded with leading zeros, compared whole after decoding.
    const uint8_t ownSerial[20] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34};
    ASSERT_EQ(s->ops->MakeStatusChangeRequest(
                  s, nullptr, certificate(*signer), key.get(), "CN=Owner", ownKey, "CN=Issuer", ownSerial, 1, 0, &out),
              1);
    const Bytes given = take(out);
    ChangeHolder g;
    const DataBlob gin{static_cast<int32_t>(given.size()), const_cast<uint8_t*>(given.data())};
    ASSERT_EQ(s->ops->DecodeStatusChangeRequest(s, &gin, &g.r), 1);
    // The null change, reason and requester outputs are skipped.
    ASSERT_EQ(
        s->ops->GetStatusChangeRequestInfo(s, g.r, owner, ownerId, issuer, serial, nullptr, nullptr, nullptr, nullptr),
        1);
    EXPECT_STREQ(owner, "CN=Owner");
    EXPECT_STREQ(issuer, "CN=Issuer");
    EXPECT_EQ(std::memcmp(serial, ownSerial, 20), 0);
    TestPrivateKey sealKey(sealOnly, nullptr);
    // Refused already when making, because the seal identity lacks the digital-signature use.
    EXPECT_EQ(s->ops->MakeStatusChangeRequest(s,
                                              certificate(*target),
                                              certificate(*sealOnly),
                                              sealKey.get(),
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              1,
                                              0,
                                              &out),
              0);
}

TEST_F(StatusChanges, WithoutTargetGivesNothing)
{
    TestPrivateKey key(signer, nullptr);
    DataBlob out{0, nullptr};
    // No target certificate and no owner key identifier or serial: nothing is made and out keeps
    // its null data.
    EXPECT_EQ(s->ops->MakeStatusChangeRequest(
                  s, nullptr, certificate(*signer), key.get(), "CN=Owner", nullptr, "CN=Issuer", nullptr, 1, 0, &out),
              0);
    EXPECT_EQ(out.data, nullptr);
    ChangeHolder r;
    // An empty DER SEQUENCE is refused and the output pointer stays null.
    const Bytes junk = {0x30, 0x00};
    const DataBlob in{2, const_cast<uint8_t*>(junk.data())};
    EXPECT_EQ(s->ops->DecodeStatusChangeRequest(s, &in, &r.r), 0);
    EXPECT_EQ(r.r, nullptr);
}

// Adds DVCS helpers that keep every signed-data object and private key they create, so TearDown
// can release them even after a failed assertion.
class DvcsMessages : public StatusChanges
{
protected:
    // Stores the result even when decoding fails; TearDown skips null entries.
    FnxSignedData* decodeSigned(const Bytes& der)
    {
        const DataBlob in{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
        FnxSignedData* sd = nullptr;
        EXPECT_EQ(s->ops->DecodeDVCSRequestSigner(s, &in, &sd), 1);
        signedData.push_back(sd);
        return sd;
    }

    // A private-key object of the model holding the identity's key, built through the facade.
    FnxPrivateKey* keyOf(const DstuIdentity& id)
    {
        // The key sits on the test PKI's curve, whose parameters are decoded into the adapter's
        // blocks; the key identifier AddDSTUKeyToPrivateKey writes is not used.
        const auto p = fennix::DstuParameters::decode(TestPki::curveParameters(), true);
        FnxPrivateKey* key = nullptr;
        EXPECT_EQ(s->ops->CreatePrivateKey(s, &key), 1);
        keys.push_back(key);
        uint8_t keyId[32] = {};
        EXPECT_EQ(s->ops->AddDSTUKeyToPrivateKey(s,
                                                 key,
                                                 id.privateKey.data(),
                                                 id.publicKey.data(),
                                                 p.curve().data(),
                                                 p.params().data(),
                                                 p.sbox().data(),
                                                 keyId),
                  1);
        return key;
    }

    // Releases keys and signed data before the base tear-down.
    void TearDown() override
    {
        for (FnxPrivateKey* k : keys) {
            k->ops->Release(k);
        }
        for (FnxSignedData* sd : signedData) {
            if (sd) {
                sd->ops->Release(sd);
            }
        }
        StatusChanges::TearDown();
    }

    std::vector<FnxSignedData*> signedData;
    std::vector<FnxPrivateKey*> keys;
};

TEST_F(DvcsMessages, RequestRoundTripAndSigner)
{
    FnxPrivateKey* key = keyOf(*signer);
    const Bytes message = {'d', 'o', 'c'};
    const DataBlob data{3, const_cast<uint8_t*>(message.data())};
    DataBlob out{0, nullptr};
    // Service 2 with a three-byte message, signed by the operator.
    ASSERT_EQ(s->ops->MakeDVCSRequest(s, 2, &data, key, certificate(*signer), &out), 1);
    const Bytes der = take(out);
    FnxSignedData* sd = decodeSigned(der);
    ASSERT_NE(sd, nullptr);
    DataBlob got{0, nullptr};
    int32_t service = 0;
    ASSERT_EQ(s->ops->DecodeDVCSRequest(s, sd, &got, &service, nullptr), 1);
    EXPECT_EQ(take(got), message);
    EXPECT_EQ(service, 2);
    char issuer[SFNX_NAME_TEXT_SIZE];
    uint8_t serial[20];
    ASSERT_EQ(s->ops->GetDVCSRequestSigner(s, sd, issuer, serial), 1);
    // The request-signer check passes with the operator's certificate; the response-signer check
    // with the subscriber's certificate fails.
    EXPECT_EQ(s->ops->VerifyDVCSRequestSigner(s, certificate(*signer), sd), 1);
    EXPECT_EQ(s->ops->VerifyDVCSResponseSigner(s, certificate(*target), sd), 0);
    // A request is not a response.
    int32_t notice = 0;
    EXPECT_EQ(s->ops->DecodeDVCSResponse(s, sd, &notice, nullptr, nullptr), 0);

    // The tool must parse the CMS and exit with 0; writeScratch gives it a file to read.
    EXPECT_EQ(openssl("cms -cmsout -print -inform DER -in " + writeScratch("dvcs-request.p7", der).string()), 0);

    // Two signers: no single signer to name.
    DataBlob content{0, nullptr};
    // The content is fetched so that a second signer, the same key again, can be added over it;
    // the copy is freed afterwards.
    ASSERT_EQ(s->ops->GetSignedDataContent(s, sd, &content), 1);
    ASSERT_EQ(s->ops->AddSigner(s, sd, key, certificate(*signer), &content, nullptr), 1);
    s->ops->FreeBlob(s, &content);
    EXPECT_EQ(s->ops->GetDVCSRequestSigner(s, sd, issuer, serial), 0);
}

TEST_F(DvcsMessages, ResponsesWithNoticeAndWithInformation)
{
    FnxPrivateKey* key = keyOf(*signer);
    DataBlob out{0, nullptr};
    // A notice response: status 2 and its text.
    ASSERT_EQ(s->ops->MakeDVCSResponse(s, 2, "rejected", key, certificate(*signer), &out), 1);
    const Bytes noticeDer = take(out);
    FnxSignedData* sd = decodeSigned(noticeDer);
    int32_t hasNotice = 0, status = 0;
    char text[SFNX_NAME_TEXT_SIZE] = {};
    ASSERT_EQ(s->ops->DecodeDVCSResponse(s, sd, &hasNotice, &status, text), 1);
    EXPECT_EQ(hasNotice, 1);
    EXPECT_EQ(status, 2);
    EXPECT_STREQ(text, "rejected");
    // A response is not a request either.
    EXPECT_EQ(s->ops->DecodeDVCSRequest(s, sd, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(openssl("cms -cmsout -print -inform DER -in " + writeScratch("dvcs-notice.p7", noticeDer).string()), 0);

    const uint8_t serial[20] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x02, 0x03};
    const SYSTEMTIME when{2025, 6, 0, 1, 10, 0, 0, 0};
    const Bytes digest(32, 0xAB);
    const DataBlob d{32, const_cast<uint8_t*>(digest.data())};
    FnxDVCSResponse* resp = nullptr;
    // The information response is built in steps: filled with service 1, serial, time, policy,
    // digest algorithm and digest, then given status and data, then signed; the object is released
    // after signing since the signed bytes are in out.
    ASSERT_EQ(s->ops->FillDVCSResponse(s, 1, serial, &when, "1.2.3.4", "1.2.804.2.1.1.1.1.2.1", &d, &resp), 1);
    EXPECT_EQ(s->ops->SetDVCSResponseStatus(s, resp, 0, "granted"), 1);
    const Bytes nonce = {0x81, 0x02};
    const DataBlob n{2, const_cast<uint8_t*>(nonce.data())};
    EXPECT_EQ(s->ops->SetDVCSResponseData(s, resp, &n, &when, "CN=Requester"), 1);
    ASSERT_EQ(s->ops->SignDVCSResponse(s, resp, key, certificate(*signer), &out), 1);
    resp->ops->Release(resp);
    const Bytes infoDer = take(out);
    FnxSignedData* isd = decodeSigned(infoDer);
    int32_t service = 0;
    uint8_t gotSerial[20] = {};
    SYSTEMTIME gotTime{};
    char policy[SFNX_OID_SIZE] = {}, alg[SFNX_OID_SIZE] = {};
    DataBlob gotDigest{0, nullptr};
    FnxDVCSResponse* back = nullptr;
    // Every field comes back, and back is a new response object the test must release.
    ASSERT_EQ(s->ops->GetDVCSResponseInfo(s, isd, &service, gotSerial, &gotTime, policy, alg, &gotDigest, &back), 1);
    EXPECT_EQ(service, 1);
    EXPECT_EQ(std::memcmp(gotSerial, serial, 20), 0);
    EXPECT_EQ(gotTime.wYear, 2025);
    EXPECT_EQ(gotTime.wHour, 10);
    EXPECT_STREQ(policy, "1.2.3.4");
    EXPECT_STREQ(alg, "1.2.804.2.1.1.1.1.2.1");
    EXPECT_EQ(take(gotDigest), digest);
    ASSERT_NE(back, nullptr);
    back->ops->Release(back);
    ASSERT_EQ(s->ops->DecodeDVCSResponse(s, isd, &hasNotice, &status, text), 1);
    // A response carrying information has no notice.
    EXPECT_EQ(hasNotice, 0);
    // Only one half of the imprint asked: neither is written.
    char untouched[8] = "x";
    ASSERT_EQ(s->ops->GetDVCSResponseInfo(s, isd, nullptr, nullptr, nullptr, nullptr, untouched, nullptr, nullptr), 1);
    EXPECT_STREQ(untouched, "x");
    // The signed information response must be readable CMS for the tool too.
    EXPECT_EQ(openssl("cms -cmsout -print -inform DER -in " + writeScratch("dvcs-response.p7", infoDer).string()), 0);
}

} // namespace
