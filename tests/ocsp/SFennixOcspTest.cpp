// The facade's OCSP operations: the request for a certificate and its linked certificates, the responder's
// answer built, signed and read back, and the status tables.
#include "outside/fennix/Objects.h"
#include "tests/formats/TestCertificates.h"
#include "tests/support/FacadeTestSupport.h"

#include <openssl/ocsp.h>

#include <cstring>
#include <functional>

using namespace pki_test;

namespace {

// Adds suite-wide identities on top of the facade fixture: a CA with only certificate- and
// CRL-signing usage, and a user, a key-agreement identity and a responder, all issued by that CA.
// It also holds the DER of an RSA certificate. Objects created during a test are handed to keep so
// that TearDown releases them.
class OcspFacade : public FacadeFixture
{
protected:
    static void SetUpTestSuite()
    {
        // The base setup runs first because the make calls below use the pki that comes from the
        // base fixture.
        FacadeFixture::SetUpTestSuite();
        ca = new DstuIdentity(pki->make("OCSP CA", kCertSign | kCrlSign));
        user = new DstuIdentity(pki->make("User", kSign, ca));
        userAgreement = new DstuIdentity(pki->make("User agreement", kAgree, ca));
        responder = new DstuIdentity(pki->make("Responder", kSign, ca));
        rsa = new Bytes(formats_test::makeRsaCertificate("ocsp-linked", "/CN=User RSA", {}).der);
    }

    // Deletes in the reverse order of creation and leaves the base teardown for last.
    static void TearDownTestSuite()
    {
        delete rsa;
        delete responder;
        delete userAgreement;
        delete user;
        delete ca;
        FacadeFixture::TearDownTestSuite();
    }

    // Registers one Release call per object and returns the object unchanged so it can be used
    // inline. Passing the same object twice would release it twice.
    template <typename T> T* keep(T* object)
    {
        releases.push_back([object] { object->ops->Release(object); });
        return object;
    }

    // Runs the queued releases before the base TearDown. Because releases is a per-test member,
    // each test starts with an empty list.
    void TearDown() override
    {
        for (auto& r : releases) {
            r();
        }
        FacadeFixture::TearDown();
    }

    static DstuIdentity* ca;
    static DstuIdentity* user;
    static DstuIdentity* userAgreement;
    static DstuIdentity* responder;
    static Bytes* rsa;
    std::vector<std::function<void()>> releases;
};

DstuIdentity* OcspFacade::ca = nullptr;
DstuIdentity* OcspFacade::user = nullptr;
DstuIdentity* OcspFacade::userAgreement = nullptr;
DstuIdentity* OcspFacade::responder = nullptr;
Bytes* OcspFacade::rsa = nullptr;

} // namespace

TEST_F(OcspFacade, RequestForCertificateAndItsPairsCarriesThreeIdentifiersAndOneNonce)
{
    FnxCertificate* cert = certificate(*user);
    // Linking the key-agreement and RSA certificates is what makes the request carry three
    // identifiers instead of one.
    ASSERT_EQ(cert->ops->SetKeyAgreementCertificate(cert, certificate(*userAgreement)), FNX_OK);
    ASSERT_EQ(cert->ops->SetRSACertificate(cert, certificate(*rsa)), FNX_OK);
    // The nonce starts zeroed so that the check below can tell whether MakeOCSPRequest wrote one.
    // The facade calls report success as 1, while object methods return FNX_OK.
    uint8_t nonce[20] = {};
    DataBlob out{0, nullptr};
    ASSERT_EQ(s->ops->MakeOCSPRequest(s, cert, nullptr, nullptr, nullptr, 0, nullptr, nonce, &out), 1);
    const Bytes der = take(out);
    // Fails only if all twenty bytes are still zero after the call.
    EXPECT_NE(std::count(nonce, nonce + 20, 0), 20);

    FnxOCSPRequest* req = nullptr;
    DataBlob in{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
    ASSERT_EQ(s->ops->DecodeOCSPRequest(s, &in, &req), 1);
    keep(req);
    int32_t hasNonce = 0, count = 0;
    DataBlob carried{0, nullptr};
    ASSERT_EQ(s->ops->GetOCSPRequestInfo(s, req, &hasNonce, &carried, nullptr, nullptr, &count), 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(hasNonce, 1);
    // The nonce read back from the decoded request must equal the one handed to the caller.
    EXPECT_EQ(take(carried), Bytes(nonce, nonce + 20));

    // The first two identifiers report kind 1 and the third reports kind 2.
    const int32_t kinds[] = {1, 1, 2};
    for (int32_t i = 0; i < 3; ++i) {
        int32_t kind = 0;
        // The buffers are sized for the largest hash of each field, 32 or 20 bytes.
        uint8_t dstuHash[32], shaHash[20], keyHash[32], serial[20];
        ASSERT_EQ(s->ops->GetOCSPRequestEntry(s, req, i, &kind, dstuHash, shaHash, keyHash, serial, nullptr), 1);
        EXPECT_EQ(kind, kinds[i]) << i;
    }
    // Index 3 is one past the last identifier, so the call returns 0 and touches none of the null
    // outputs.
    EXPECT_EQ(s->ops->GetOCSPRequestEntry(s, req, 3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);

    const unsigned char* p = der.data();
    OCSP_REQUEST* parsed = d2i_OCSP_REQUEST(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(OCSP_request_onereq_count(parsed), 3);
    // The nonce is the only extension that must be present.
    EXPECT_EQ(OCSP_REQUEST_get_ext_count(parsed), 1);
    OCSP_REQUEST_free(parsed);
}

// With no certificate, FillOCSPRequest is refused for key type 3 and accepted for key type 1,
// given the same name, serial and key hash.
TEST_F(OcspFacade, RequestWithoutCertificateNeedsAKnownKeyType)
{
    FnxOCSPRequest* req = nullptr;
    ASSERT_EQ(fennix::createObject(FNX_CLASS_OCSP_REQUEST, FNX_IID_OCSP_REQUEST, reinterpret_cast<void**>(&req)),
              FNX_OK);
    keep(req);
    const uint8_t serial[20] = {0, 1, 2};
    const uint8_t keyHash[32] = {9};
    EXPECT_EQ(s->ops->FillOCSPRequest(s, req, nullptr, "CN=Some CA", serial, keyHash, 3), 0);
    EXPECT_EQ(s->ops->FillOCSPRequest(s, req, nullptr, "CN=Some CA", serial, keyHash, 1), 1);
}

TEST_F(OcspFacade, ResponderAnswerVerifiesAndReadsBackAndATamperedOneFails)
{
    // The responder answers a request for the user's certificate and two others.
    const Bytes sentNonce(20, 0x42);
    const DataBlob nonce{20, const_cast<uint8_t*>(sentNonce.data())};
    FnxOCSPResponse* made = nullptr;
    // The CA was made without the signing usage, so it cannot act as a responder and the call
    // returns 0.
    EXPECT_EQ(s->ops->MakeOCSPResponse(s, certificate(*ca), 0, &nonce, 0, &made), 0); // no signing usage
    ASSERT_EQ(s->ops->MakeOCSPResponse(s, certificate(*responder), 0, &nonce, 0, &made), 1);
    keep(made);

    struct Entry
    {
        const DstuIdentity* subject;
        // The status, kind and reason passed to AddOCSPResponseEntry for that subject.
        int32_t status, kind, reason;
    } entries[] = {{user, 0, 0, 0}, {userAgreement, 2, 2, 3}, {responder, 1, 0, 0}};

    // The day field is 14, which the read-back below checks for the revoked entry.
    const SYSTEMTIME revokedAt{2025, 2, 0, 14, 9, 30, 0, 0};
    for (const Entry& e : entries) {
        FnxCertID* id = nullptr;
        ASSERT_EQ(fennix::createObject(FNX_CLASS_CERT_ID, FNX_IID_CERT_ID, reinterpret_cast<void**>(&id)), FNX_OK);
        keep(id);
        ASSERT_EQ(id->ops->SetFromCertificate(id, certificate(*e.subject), 0), FNX_OK);
        // Each entry carries its subject's certificate DER. The read-back shows it returned for
        // statuses 0 and 2 but not for status 1.
        const DataBlob carried{static_cast<int32_t>(e.subject->der.size()),
                               const_cast<uint8_t*>(e.subject->der.data())};
        ASSERT_EQ(s->ops->AddOCSPResponseEntry(s, made, id, e.status, &carried, &revokedAt, e.kind, e.reason), 1);
    }
    TestPrivateKey key(responder, nullptr);
    DataBlob out{0, nullptr};
    ASSERT_EQ(s->ops->SignOCSPResponse(s, made, key.get(), 2, &out), 1); // only a DSTU 4145 key: signs with it
    const Bytes der = take(out);

    FnxOCSPResponse* resp = nullptr;
    DataBlob in{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
    ASSERT_EQ(s->ops->DecodeOCSPResponse(s, &in, &resp), 1);
    keep(resp);
    int32_t status = -1, hasNonce = 0, further = -1, count = 0;
    uint8_t got[20];
    ASSERT_EQ(s->ops->GetOCSPResponseInfo(s, resp, &status, &hasNonce, got, &further, 1, &count), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(hasNonce, 1);
    EXPECT_EQ(Bytes(got, got + 20), sentNonce);
    EXPECT_EQ(further, 0);
    EXPECT_EQ(count, 3);

    int32_t byName = -1, keyType = 0;
    char name[1025];
    uint8_t keyId[32];
    // The responder is identified by name rather than by key. The name comes back in the text form
    // below, and key type 1 matches the DSTU 4145 key that signed.
    ASSERT_EQ(s->ops->GetOCSPResponseStatus(s, resp, &byName, name, keyId, &keyType), 1);
    EXPECT_EQ(byName, 1);
    EXPECT_STREQ(name, "O=Test PKI, CN=Responder");
    EXPECT_EQ(keyType, 1);
    EXPECT_EQ(s->ops->VerifyOCSPResponse(s, certificate(*responder), resp), 1);
    // The user's certificate holds a different key, so verification against it returns 0.
    EXPECT_EQ(s->ops->VerifyOCSPResponse(s, certificate(*user), resp), 0);

    struct Expect
    {
        int32_t status, kind, reason;
        bool cert;
    } expected[] = {{0, -1, -1, true}, {2, 2, 3, true}, {1, -1, -1, false}};

    for (int32_t i = 0; i < 3; ++i) {
        int32_t st = -1, kind = -1, reason = -1;
        SYSTEMTIME when{};
        DataBlob cert{0, nullptr};
        ASSERT_EQ(s->ops->GetOCSPCertStatus(s, resp, i, &st, &cert, &when, &kind, &reason), 1) << i;
        EXPECT_EQ(st, expected[i].status) << i;
        EXPECT_EQ(kind, expected[i].kind) << i;
        EXPECT_EQ(reason, expected[i].reason) << i;
        EXPECT_EQ(cert.length > 0, expected[i].cert) << i;
        if (cert.length > 0) {
            EXPECT_EQ(take(cert), entries[i].subject->der) << i;
        }
        // Only the status-2 entry has its time checked, and its day must be the 14 that was set.
        if (st == 2) {
            EXPECT_EQ(when.wDay, 14);
        }
    }

    // The answer's nonce changed: the signature no longer holds.
    Bytes tampered = der;
    auto pos = std::search(tampered.begin(), tampered.end(), sentNonce.begin(), sentNonce.end());
    ASSERT_NE(pos, tampered.end());
    // Flips the low bit of the nonce's fourth byte, 0x42 to 0x43. Lengths are unchanged, so the
    // answer still decodes and only verification fails.
    pos[3] ^= 0x01;
    FnxOCSPResponse* bad = nullptr;
    in = DataBlob{static_cast<int32_t>(tampered.size()), tampered.data()};
    ASSERT_EQ(s->ops->DecodeOCSPResponse(s, &in, &bad), 1);
    keep(bad);
    EXPECT_EQ(s->ops->VerifyOCSPResponse(s, certificate(*responder), bad), 0);

    const unsigned char* p = der.data();
    OCSP_RESPONSE* parsed = d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(parsed, nullptr);
    OCSP_BASICRESP* basic = OCSP_response_get1_basic(parsed);
    ASSERT_NE(basic, nullptr);
    EXPECT_EQ(OCSP_resp_count(basic), 3);
    OCSP_BASICRESP_free(basic);
    OCSP_RESPONSE_free(parsed);
}

// Status 3 makes SignOCSPResponse emit only the five-byte status. The nonce given to
// MakeOCSPResponse does not appear, and the decoded answer reports no entries.
TEST_F(OcspFacade, UnsuccessfulAnswerHidesItsNonce)
{
    const Bytes sentNonce(20, 0x11);
    const DataBlob nonce{20, const_cast<uint8_t*>(sentNonce.data())};
    FnxOCSPResponse* made = nullptr;
    ASSERT_EQ(s->ops->MakeOCSPResponse(s, certificate(*responder), 3, &nonce, 0, &made), 1);
    keep(made);
    TestPrivateKey key(responder, nullptr);
    DataBlob out{0, nullptr};
    ASSERT_EQ(s->ops->SignOCSPResponse(s, made, key.get(), 1, &out), 1);
    const Bytes der = take(out);
    EXPECT_EQ(der, (Bytes{0x30, 0x03, 0x0A, 0x01, 0x03}));
    FnxOCSPResponse* resp = nullptr;
    DataBlob in{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
    ASSERT_EQ(s->ops->DecodeOCSPResponse(s, &in, &resp), 1);
    keep(resp);
    int32_t status = -1, hasNonce = -1, count = -1;
    uint8_t got[20];
    ASSERT_EQ(s->ops->GetOCSPResponseInfo(s, resp, &status, &hasNonce, got, nullptr, 0, &count), 1);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(hasNonce, 0);
    EXPECT_EQ(count, 0);
}

TEST(OcspTables, ReasonsAndSerialParts)
{
    // Built with null arguments, the facade still answers these table lookups.
    nostrel::SFennix facade{nullptr, nullptr, nullptr};
    SFennixObject* s = &facade;
    // Each row is {input, expected kind, expected reason}. For example, input 4 yields kind 2 with
    // reason 6, and input 8 yields kind 4 with reason 1.
    const int32_t table[][3] = {
        {0, 2, 1}, {1, 2, 3}, {2, 2, 2}, {3, 2, 4}, {4, 2, 6}, {5, 2, 5}, {6, 3, 1}, {7, 2, 1}, {8, 4, 1}, {10, 2, 1}};
    for (const auto& row : table) {
        int32_t kind = 0, reason = 0;
        s->ops->ReasonToStatusCodes(s, row[0], &kind, &reason);
        EXPECT_EQ(kind, row[1]) << row[0];
        EXPECT_EQ(reason, row[2]) << row[0];
    }
    // With bytes 8 to 11 set to 1, 2, 3 and 4, part 1 reads 0x04030201, lowest byte first. Byte 19
    // at 0x80 appears as the top bit of part 3, and part 2 stays 0.
    uint8_t serial[20] = {};
    serial[8] = 1;
    serial[9] = 2;
    serial[10] = 3;
    serial[11] = 4;
    serial[19] = 0x80;
    EXPECT_EQ(static_cast<uint32_t>(s->ops->GetSerialPart1(s, serial)), 0x04030201u);
    EXPECT_EQ(s->ops->GetSerialPart2(s, serial), 0);
    EXPECT_EQ(static_cast<uint32_t>(s->ops->GetSerialPart3(s, serial)), 0x80000000u);
}

// The key holds both the DSTU responder key and an RSA key. Preferred kind 2 makes it sign with
// RSA, so the answer reports key type 2 and verifies only against the RSA responder's certificate.
TEST_F(OcspFacade, PreferredKindChoosesTheRsaKeyWhenTheKeyHasOne)
{
    const RsaIdentity rsaResponder = makeRsaIdentity("RSA responder", 0x01);
    FnxCertificate* responderCert = certificate(rsaResponder.der);
    FnxOCSPResponse* made = nullptr;
    ASSERT_EQ(s->ops->MakeOCSPResponse(s, responderCert, 0, nullptr, 0, &made), 1);
    keep(made);
    TestPrivateKey key(responder, nullptr, &rsaResponder.key);
    DataBlob out{0, nullptr};
    ASSERT_EQ(s->ops->SignOCSPResponse(s, made, key.get(), 2, &out), 1);
    const Bytes der = take(out);
    FnxOCSPResponse* resp = nullptr;
    DataBlob in{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
    ASSERT_EQ(s->ops->DecodeOCSPResponse(s, &in, &resp), 1);
    keep(resp);
    int32_t keyType = 0;
    ASSERT_EQ(s->ops->GetOCSPResponseStatus(s, resp, nullptr, nullptr, nullptr, &keyType), 1);
    EXPECT_EQ(keyType, 2);
    EXPECT_EQ(s->ops->VerifyOCSPResponse(s, responderCert, resp), 1);
    EXPECT_EQ(s->ops->VerifyOCSPResponse(s, certificate(*responder), resp), 0);
}
