// The facade's certificate requests: building with DSTU 4145 and RSA keys, decoding, verifying (also by the
// openssl tool), reading every field the request viewer shows, and comparing requests with keys and
// certificates.
#include "outside/fennix/Der.h"
#include "outside/fennix/RequestObjects.h"
#include "tests/formats/TestCertificates.h"
#include "tests/requests/RequestSupport.h"

#include <cstring>

using namespace pki_test;
using namespace request_test;

namespace der = fennix::der;

namespace {

constexpr const char* kCurve257 = "1.2.804.2.1.1.1.1.3.1.1.2.6";
constexpr const char* kCurve233 = "1.2.804.2.1.1.1.1.3.1.1.2.5";

// Every facade call below takes s first and answers 1 for success and 0 for failure; the helpers
// wrap the calls that build, decode and read requests so each test states only its inputs and
// expectations.
class CertificateRequests : public FacadeFixture
{
protected:
    // The three literal arguments after params are left empty in every DSTU request here; EXPECT
    // rather than ASSERT lets the helper still return whatever the output blob holds after a
    // failed build.
    Bytes makeDstuRequest(const DstuKey& k)
    {
        DataBlob out{0, nullptr};
        EXPECT_EQ(s->ops->MakeDSTUKeyRequest(s,
                                             k.privateKey.data(),
                                             k.publicKey.data(),
                                             k.curve.data(),
                                             k.params.data(),
                                             0,
                                             nullptr,
                                             nullptr,
                                             k.sbox.data(),
                                             &out),
                  1);
        return take(out);
    }

    Bytes makeRsaRequest(const RsaKey& k)
    {
        // Copied into a local because the call takes the size through a pointer.
        int32_t bits = k.bits;
        DataBlob out{0, nullptr};
        EXPECT_EQ(s->ops->MakeRSAKeyRequest(s, k.privateKey.get(), k.publicKey.data(), &bits, &out), 1);
        return take(out);
    }

    // The const_cast is needed only because DataBlob holds a non-const pointer; the result is the
    // holder's request, which stays null when decoding fails, as BrokenInputsFailCleanly shows.
    FnxRequest* decode(const Bytes& der, RequestHolder& holder)
    {
        const DataBlob in{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
        EXPECT_EQ(s->ops->DecodeCertificateRequest(s, &in, holder.out()), 1);
        return holder.get();
    }

    // The 25 outputs of GetCertificateRequestInfo.
    struct Info
    {
        char subject[SFNX_NAME_TEXT_SIZE] = "x";
        char address[SFNX_ADDRESS_SIZE] = "x";
        char phone[SFNX_PHONE_SIZE] = "x";
        char dns[SFNX_DNS_SIZE] = "x";
        char email[SFNX_EMAIL_SIZE] = "x";
        char crl[SFNX_URL_SIZE] = "x";
        char delta[SFNX_URL_SIZE] = "x";
        // Passed to the call in slot order: the seventh code of MakeCertificateRequestEx lands in
        // codes[6].
        char codes[7][SFNX_CODE_SIZE] = {"x", "x", "x", "x", "x", "x", "x"};
        // 32 bytes hold a DSTU key identifier; the RSA test compares only the first 20.
        uint8_t keyId[32] = {};
        SYSTEMTIME notBefore{}, notAfter{}, keyStart{}, keyEnd{};
        int32_t hasValidity = 7, hasKeyPeriod = 7;
        char eku[SFNX_REQUEST_EKU_LIST_SIZE] = "x";
        char signerIssuer[SFNX_NAME_TEXT_SIZE] = "x";
        uint8_t signerSerial[20] = {};
    };

    int32_t info(FnxRequest* r, Info& i)
    {
        return s->ops->GetCertificateRequestInfo(s,
                                                 r,
                                                 i.subject,
                                                 i.address,
                                                 i.phone,
                                                 i.dns,
                                                 i.email,
                                                 i.crl,
                                                 i.delta,
                                                 i.codes[0],
                                                 i.codes[1],
                                                 i.codes[2],
                                                 i.codes[3],
                                                 i.codes[4],
                                                 i.codes[5],
                                                 i.codes[6],
                                                 i.keyId,
                                                 &i.notBefore,
                                                 &i.notAfter,
                                                 &i.hasValidity,
                                                 &i.keyStart,
                                                 &i.keyEnd,
                                                 &i.hasKeyPeriod,
                                                 i.eku,
                                                 i.signerIssuer,
                                                 i.signerSerial);
    }

    // Splits a list of zero-terminated strings ended by an empty one: "a\0b\0\0" gives {"a", "b"}.
    // The list must end with two zero bytes, or the loop reads past it.
    static std::vector<std::string> ekuList(const char* list)
    {
        std::vector<std::string> out;
        for (const char* p = list; *p != 0; p += std::strlen(p) + 1) {
            out.emplace_back(p);
        }
        return out;
    }

    // makeRsaKey takes the model through this interface type.
    FnxInterface* fnx() { return model; }
};

TEST_F(CertificateRequests, DstuRequestsOnTwoCurvesAreBuiltDecodedAndVerified)
{
    // Keys on two curves, so the public key size read back is checked against each key's own field
    // degree.
    for (const char* curve : {kCurve257, kCurve233}) {
        SCOPED_TRACE(curve);
        const DstuKey k = makeDstuKey(pki->csp(), curve);
        const Bytes der = makeDstuRequest(k);
        RequestHolder r;
        ASSERT_NE(decode(der, r), nullptr);
        EXPECT_EQ(s->ops->VerifyRequestSignature(s, r.get()), 1);

        // The whole 76-byte buffer is compared with the key the request was built from.
        uint8_t key[76] = {};
        int32_t bits = 0;
        ASSERT_EQ(s->ops->GetRequestDSTUPublicKey(s, r.get(), key, &bits), 1);
        EXPECT_EQ(bits, k.fieldDegree);
        EXPECT_EQ(std::memcmp(key, k.publicKey.data(), 76), 0);
        uint8_t id[32] = {};
        ASSERT_EQ(s->ops->GetRequestKeyIdentifier(s, r.get(), id), 1);
        EXPECT_EQ(std::memcmp(id, k.keyId.data(), 32), 0);
        // A DSTU request yields no RSA key, even into a buffer large enough for one.
        EXPECT_EQ(s->ops->GetRequestRSAPublicKey(s, r.get(), std::vector<uint8_t>(1200).data(), &bits), 0);

        // The openssl tool reads the structure (it knows nothing of the algorithm).
        const auto path = writeScratch(std::string("dstu-") + curve + ".p10", der);
        EXPECT_EQ(openssl("req -inform DER -noout -subject -in " + path.string()), 0);

        // A changed byte of the signed part no longer verifies.
        Bytes broken = der;
        // Flips the lowest bit of the byte a third of the way in, e.g. byte 100 of a 300-byte
        // request; such a change can also break decoding, so the signature is checked only when
        // the request still decodes.
        broken[broken.size() / 3] ^= 0x01;
        RequestHolder b;
        const DataBlob in{static_cast<int32_t>(broken.size()), broken.data()};
        if (s->ops->DecodeCertificateRequest(s, &in, b.out()) == 1) {
            EXPECT_EQ(s->ops->VerifyRequestSignature(s, b.get()), 0);
        }
    }
}

TEST_F(CertificateRequests, RsaRequestIsVerifiedHereAndByOpenSsl)
{
    const RsaKey k = makeRsaKey(fnx());
    const Bytes der = makeRsaRequest(k);
    RequestHolder r;
    ASSERT_NE(decode(der, r), nullptr);
    EXPECT_EQ(s->ops->VerifyRequestSignature(s, r.get()), 1);
    std::vector<uint8_t> key(1200);
    int32_t bits = 0;
    ASSERT_EQ(s->ops->GetRequestRSAPublicKey(s, r.get(), key.data(), &bits), 1);
    // The RSA key identifier is compared on its first 20 bytes only.
    EXPECT_EQ(bits, 2048);
    EXPECT_EQ(key, k.publicKey);
    uint8_t id[32] = {};
    ASSERT_EQ(s->ops->GetRequestKeyIdentifier(s, r.get(), id), 1);
    EXPECT_EQ(std::memcmp(id, k.material.keyId.data(), 20), 0);

    const auto path = writeScratch("rsa.p10", der);
    EXPECT_EQ(openssl("req -inform DER -noout -verify -in " + path.string()), 0);
    Bytes broken = der;
    // Only the openssl tool is asked about the corrupted RSA request.
    broken[40] ^= 0x01;
    EXPECT_NE(openssl("req -inform DER -noout -verify -in " + writeScratch("rsa-bad.p10", broken).string()), 0);
}

// The second argument of RequestMatchesKey picks the part of the key: 0 matches the signing
// request and also the RSA one, 1 the key-agreement request, and no request matches a key holding
// other parts.
TEST_F(CertificateRequests, RequestMatchesOnlyItsOwnKey)
{
    const DstuKey signing = makeDstuKey(pki->csp(), kCurve257);
    const DstuKey agreement = makeDstuKey(pki->csp(), kCurve257, true);
    const DstuKey other = makeDstuKey(pki->csp(), kCurve257);
    const RsaKey rsa = makeRsaKey(fnx());
    const DstuIdentity signingId = identityOf(signing);
    const DstuIdentity agreementId = identityOf(agreement);
    const DstuIdentity otherId = identityOf(other);
    TestPrivateKey key(&signingId, &agreementId, &rsa.material);
    TestPrivateKey otherKey(&otherId, &otherId, nullptr);

    RequestHolder signingReq, agreementReq, rsaReq;
    decode(makeDstuRequest(signing), signingReq);
    decode(makeDstuRequest(agreement), agreementReq);
    decode(makeRsaRequest(rsa), rsaReq);
    // A request for the key-agreement key still carries a signature that verifies.
    EXPECT_EQ(s->ops->VerifyRequestSignature(s, agreementReq.get()), 1);

    EXPECT_EQ(s->ops->RequestMatchesKey(s, 0, signingReq.get(), key.get()), 1);
    EXPECT_EQ(s->ops->RequestMatchesKey(s, 1, agreementReq.get(), key.get()), 1);
    EXPECT_EQ(s->ops->RequestMatchesKey(s, 0, rsaReq.get(), key.get()), 1);
    EXPECT_EQ(s->ops->RequestMatchesKey(s, 1, signingReq.get(), key.get()), 0);
    EXPECT_EQ(s->ops->RequestMatchesKey(s, 0, signingReq.get(), otherKey.get()), 0);
    EXPECT_EQ(s->ops->RequestMatchesKey(s, 0, rsaReq.get(), otherKey.get()), 0);
}

TEST_F(CertificateRequests, RequestSignedByAnExistingCertificate)
{
    const DstuIdentity holder = pki->make("Holder", kSign);
    const DstuIdentity stranger = pki->make("Stranger", kSign);
    TestPrivateKey holderKey(&holder, nullptr);
    const DstuKey fresh = makeDstuKey(pki->csp(), kCurve257);

    // The fresh key goes into the request while the holder's certificate is named signer and the
    // holder's key signs it.
    RequestHolder made(newDstuRequest(model, fresh, u"CN=Renewal"));
    EXPECT_EQ(made.get()->ops->SetSigner(made.get(), certificate(holder)), FNX_OK);
    const Bytes der = signWith(made.get(), holderKey.get(), FNX_SIGN_DSTU);

    RequestHolder r;
    ASSERT_NE(decode(der, r), nullptr);
    EXPECT_EQ(s->ops->VerifyRequestWithCertificate(s, r.get(), certificate(holder)), 1);
    EXPECT_EQ(s->ops->VerifyRequestWithCertificate(s, r.get(), certificate(stranger)), 0);
    EXPECT_EQ(s->ops->VerifyRequestSignature(s, r.get()), 0); // not signed by its own key

    Info i;
    ASSERT_EQ(info(r.get(), i), 1);
    uint8_t serial[20] = {};
    char issuer[SFNX_NAME_TEXT_SIZE] = {};
    // The issuer and serial the request names must be those of the holder's certificate; the last
    // output is not needed here.
    ASSERT_EQ(s->ops->GetCertificateIssuerAndSerial(s, certificate(holder), issuer, serial, nullptr), 1);
    EXPECT_STREQ(i.signerIssuer, issuer);
    EXPECT_EQ(std::memcmp(i.signerSerial, serial, 20), 0);
}

TEST_F(CertificateRequests, RequestWithoutExtensionsReadsEmpty)
{
    // The openssl tool's request carries no attributes at all; its key identifier is computed.
    const auto made = formats_test::makeRsaCertificate("plain-request", "/CN=Plain", {});
    const auto path = formats_test::scratch() / "plain.p10";
    ASSERT_EQ(openssl("req -new -key " + made.key.string() + " -subj /CN=Plain -outform DER -out " + path.string()), 0);
    RequestHolder r;
    ASSERT_NE(decode(formats_test::readFile(path), r), nullptr);
    EXPECT_EQ(s->ops->VerifyRequestSignature(s, r.get()), 1);
    Info i;
    ASSERT_EQ(info(r.get(), i), 1);
    EXPECT_STREQ(i.subject, "CN=Plain");
    // Every text field comes back empty and both flags zero, so the call overwrote the "x" and 7
    // set in Info.
    for (const char* t : {i.address, i.phone, i.dns, i.email, i.crl, i.delta, i.signerIssuer}) {
        EXPECT_STREQ(t, "");
    }
    for (const auto& c : i.codes) {
        EXPECT_STREQ(c, "");
    }
    EXPECT_EQ(i.hasValidity, 0);
    EXPECT_EQ(i.hasKeyPeriod, 0);
    EXPECT_EQ(i.eku[0], 0);
    // Without the kind extension the call answers 0; the subtype output may be null.
    int32_t type = 9;
    EXPECT_EQ(s->ops->GetRequestKind(s, r.get(), &type, nullptr), 0);
}

TEST_F(CertificateRequests, FieldsOfARequestWithExtensions)
{
    const DstuKey k = makeDstuKey(pki->csp(), kCurve257);
    const DstuIdentity id = identityOf(k);
    TestPrivateKey key(&id, nullptr);
    RequestHolder made(newDstuRequest(model, k, u"O=Test PKI, CN=Full"));
    // Wraps a URI the way a distribution point carries it: the text under implicit tag 6 inside
    // two constructed context tags 0.
    const auto uri = [](const std::string& u) {
        return der::sequence({der::encode(
            der::Context,
            true,
            0,
            der::encode(
                der::Context,
                true,
                0,
                der::encode(
                    der::Context, false, 6, fennix::ByteView(reinterpret_cast<const uint8_t*>(u.data()), u.size()))))});
    };
    addExtension(made.get(), "2.5.29.31", der::sequence({uri("http://ca/full.crl"), uri("http://ca/second.crl")}));
    const auto text = [](const std::string& t) {
        return fennix::Bytes(reinterpret_cast<const uint8_t*>(t.data()),
                             reinterpret_cast<const uint8_t*>(t.data()) + t.size());
    };
    // Context tag 1 carries the e-mail and tag 2 the host name, read back as email and dns.
    addExtension(made.get(),
                 "2.5.29.17",
                 der::sequence({der::encode(der::Context, false, 1, text("a@b.ua")),
                                der::encode(der::Context, false, 2, text("host.ua"))}));
    addExtension(made.get(),
                 "2.5.29.9",
                 der::sequence({der::sequence(
                     {der::oid("1.2.804.2.1.1.1.11.1.4.2.1"), der::set({der::printableString("12345678")})})}));
    // The two times come back as notBefore 2025 and notAfter 2026 with hasValidity set.
    addExtension(made.get(),
                 "1.3.6.1.4.1.19398.1.1.10.2",
                 der::sequence(
                     {der::generalizedTime({2025, 1, 2, 3, 4, 5, 0}), der::generalizedTime({2026, 1, 2, 3, 4, 5, 0})}));
    // The key period's two times are text under tags 0 and 1; keyEnd's month 1 comes from the
    // second.
    addExtension(made.get(),
                 "2.5.29.16",
                 der::sequence({der::encode(der::Context, false, 0, text("20250102030405Z")),
                                der::encode(der::Context, false, 1, text("20260102030405Z"))}));
    std::vector<std::string> many;
    // Forty usages, more than the 32 the request info reports.
    for (int n = 1; n <= 40; ++n) {
        many.push_back("1.2.3.4." + std::to_string(n));
    }
    addExtension(made.get(), "2.5.29.37", extKeyUsages(many));
    const Bytes der = signWith(made.get(), key.get(), FNX_SIGN_DSTU);

    RequestHolder r;
    ASSERT_NE(decode(der, r), nullptr);
    Info i;
    ASSERT_EQ(info(r.get(), i), 1);
    EXPECT_STREQ(i.subject, "O=Test PKI, CN=Full");
    EXPECT_STREQ(i.email, "a@b.ua");
    EXPECT_STREQ(i.dns, "host.ua");
    EXPECT_STREQ(i.crl, "http://ca/full.crl");
    EXPECT_STREQ(i.delta, "http://ca/second.crl"); // no freshest-CRL extension: the second point
    EXPECT_STREQ(i.codes[0], "12345678");
    EXPECT_EQ(i.hasValidity, 1);
    EXPECT_EQ(i.notBefore.wYear, 2025);
    EXPECT_EQ(i.notAfter.wYear, 2026);
    EXPECT_EQ(i.hasKeyPeriod, 1);
    EXPECT_EQ(i.keyEnd.wMonth, 1);
    const auto list = ekuList(i.eku);
    ASSERT_EQ(list.size(), 32u); // the first 32 of 40
    EXPECT_EQ(list.front(), "1.2.3.4.1");
    EXPECT_EQ(list.back(), "1.2.3.4.32");
    EXPECT_EQ(std::memcmp(i.keyId, k.keyId.data(), 32), 0); // computed: the request carries none
}

TEST_F(CertificateRequests, RequestKindTable)
{
    struct Case
    {
        int32_t kind;
        int32_t type;
        int32_t subtype; // -1: left as it was
    };

    // Each case maps the kind set on the request to the type and subtype read back: kind 4 gives
    // type 2, subtype 3, and kind 7 gives type 2, subtype 4.
    const Case cases[] = {{1, 1, -1}, {2, 2, 1}, {3, 2, 2}, {4, 2, 3}, {7, 2, 4}, {5, 3, -1}, {6, 4, -1}};
    const DstuKey k = makeDstuKey(pki->csp(), kCurve257);
    const DstuIdentity id = identityOf(k);
    TestPrivateKey key(&id, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        RequestHolder made(newDstuRequest(model, k, u"CN=Kind"));
        ASSERT_EQ(made.get()->ops->SetRequestType(made.get(), c.kind), FNX_OK);
        RequestHolder r;
        decode(signWith(made.get(), key.get(), FNX_SIGN_DSTU), r);
        int32_t type = -1;
        int32_t subtype = -1;
        ASSERT_EQ(s->ops->GetRequestKind(s, r.get(), &type, &subtype), 1);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(subtype, c.subtype);
    }
    // An identifier outside the table writes nothing and still answers 1.
    RequestHolder made(newDstuRequest(model, k, u"CN=Kind"));
    // The kind extension is added directly, holding an identifier the table does not list.
    addExtension(made.get(), "1.3.6.1.4.1.19398.1.1.10.1", der::oid("1.3.6.1.4.1.19398.1.1.9.99"));
    RequestHolder r;
    decode(signWith(made.get(), key.get(), FNX_SIGN_DSTU), r);
    int32_t type = -1;
    int32_t subtype = -1;
    EXPECT_EQ(s->ops->GetRequestKind(s, r.get(), &type, &subtype), 1);
    EXPECT_EQ(type, -1);
    EXPECT_EQ(subtype, -1);
}

TEST_F(CertificateRequests, RequestMatchesCertificateBySubjectAndUsageSubset)
{
    // The owner's certificate allows two usages; a request matches only if its subject is the same
    // and its usages are a subset of these, an empty list counting as one.
    const DstuIdentity owner =
        pki->make("Owner",
                  kSign,
                  nullptr,
                  {formats_test::extension("2.5.29.37", extKeyUsages({"1.3.6.1.5.5.7.3.2", "1.3.6.1.5.5.7.3.4"}))});
    FnxCertificate* cert = certificate(owner);
    const DstuKey k = makeDstuKey(pki->csp(), kCurve257);
    const DstuIdentity id = identityOf(k);
    TestPrivateKey key(&id, nullptr);
    const auto requestWith = [&](const std::vector<std::string>& usages, RequestHolder& r) {
        RequestHolder made(newDstuRequest(model, k, u"O=Test PKI, CN=Owner"));
        if (!usages.empty()) {
            addExtension(made.get(), "2.5.29.37", extKeyUsages(usages));
        }
        decode(signWith(made.get(), key.get(), FNX_SIGN_DSTU), r);
    };
    RequestHolder fewer, more, none;
    requestWith({"1.3.6.1.5.5.7.3.4"}, fewer);
    requestWith({"1.3.6.1.5.5.7.3.4", "1.3.6.1.5.5.7.3.1"}, more);
    requestWith({}, none);
    EXPECT_EQ(s->ops->RequestMatchesCertificate(s, fewer.get(), cert), 1);
    EXPECT_EQ(s->ops->RequestMatchesCertificate(s, none.get(), cert), 1);
    EXPECT_EQ(s->ops->RequestMatchesCertificate(s, more.get(), cert), 0);

    RequestHolder otherName;
    RequestHolder made(newDstuRequest(model, k, u"O=Test PKI, CN=Someone"));
    decode(signWith(made.get(), key.get(), FNX_SIGN_DSTU), otherName);
    EXPECT_EQ(s->ops->RequestMatchesCertificate(s, otherName.get(), cert), 0);
}

TEST_F(CertificateRequests, CertificateMatchesRequestOfItsKey)
{
    const DstuIdentity owner = pki->make("Keyed", kSign);
    // A request for the certificate's own key pair, built with the curve parameters of a fresh
    // key; ref is another key with the same parameters and must not match.
    DstuKey k;
    k.privateKey = owner.privateKey;
    k.publicKey = owner.publicKey;
    const DstuKey ref = makeDstuKey(pki->csp(), kCurve257);
    k.curve = ref.curve;
    k.params = ref.params;
    k.sbox = ref.sbox;
    k.fieldDegree = ref.fieldDegree;
    RequestHolder own, other;
    decode(makeDstuRequest(k), own);
    decode(makeDstuRequest(ref), other);
    EXPECT_EQ(s->ops->CertificateMatchesRequest(s, certificate(owner), own.get()), 1);
    EXPECT_EQ(s->ops->CertificateMatchesRequest(s, certificate(owner), other.get()), 0);
}

TEST_F(CertificateRequests, RequestsWithTheExtensionsOfTheirRole)
{
    const DstuKey k = makeDstuKey(pki->csp(), kCurve257);
    const DstuIdentity id = identityOf(k);
    TestPrivateKey key(&id, nullptr);
    // The request to build on supplies the key, so the base request comes first.
    const Bytes base = makeDstuRequest(k);
    const DataBlob in{static_cast<int32_t>(base.size()), const_cast<uint8_t*>(base.data())};
    // The literal's own terminator plus the explicit zero end the usage list with two zero bytes,
    // as the list format needs.
    static const char eku[] = "1.3.6.1.5.5.7.3.4\0";
    DataBlob out{0, nullptr};
    ASSERT_EQ(s->ops->MakeCertificateRequest(s,
                                             key.get(),
                                             &in,
                                             0,
                                             "O=Test PKI, CN=Role",
                                             nullptr,
                                             nullptr,
                                             "host.ua",
                                             "a@b.ua",
                                             4,
                                             0,
                                             eku,
                                             nullptr,
                                             "http://tsp",
                                             "12345678",
                                             1,
                                             0,
                                             1,
                                             0,
                                             &out),
              1);
    RequestHolder r;
    ASSERT_NE(decode(take(out), r), nullptr);
    EXPECT_EQ(s->ops->VerifyRequestSignature(s, r.get()), 1);
    Info i;
    ASSERT_EQ(info(r.get(), i), 1);
    EXPECT_STREQ(i.subject, "O=Test PKI, CN=Role");
    EXPECT_STREQ(i.dns, "host.ua");
    EXPECT_STREQ(i.email, "a@b.ua");
    EXPECT_STREQ(i.codes[0], "12345678");
    EXPECT_EQ(ekuList(i.eku), std::vector<std::string>{"1.3.6.1.5.5.7.3.4"});
    EXPECT_EQ(std::memcmp(i.keyId, k.keyId.data(), 32), 0);
    // The order of the extensions and the critical ones.
    const auto& exts = fennix::requestModel(r.get()).extensions();
    std::vector<std::string> order;
    // A "!" marks a critical extension, so one vector compares order and criticality together.
    for (const auto& e : exts) {
        order.push_back(e.oid + (e.critical ? "!" : ""));
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"2.5.29.14",
                                        "2.5.29.15!",
                                        "2.5.29.37",
                                        "2.5.29.32!",
                                        "2.5.29.17",
                                        "2.5.29.19!",
                                        "2.5.29.9",
                                        "1.3.6.1.5.5.7.1.3",
                                        "1.3.6.1.5.5.7.1.11"}));
    EXPECT_EQ(fennix::requestModel(r.get()).keyUsage(), 0x03); // a user's signing key

    // The second form: the user's key usage, five names, seven codes, no access points.
    ASSERT_EQ(s->ops->MakeCertificateRequestEx(s,
                                               key.get(),
                                               &in,
                                               "CN=Ex",
                                               "Kyiv",
                                               "+380",
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               "1",
                                               "2",
                                               "3",
                                               "4",
                                               "5",
                                               "6",
                                               "7",
                                               nullptr,
                                               0,
                                               1,
                                               0,
                                               &out),
              1);
    RequestHolder ex;
    ASSERT_NE(decode(take(out), ex), nullptr);
    ASSERT_EQ(info(ex.get(), i), 1);
    EXPECT_STREQ(i.address, "Kyiv");
    EXPECT_STREQ(i.codes[6], "7");
    // The second form adds no extension with this identifier.
    EXPECT_EQ(fennix::requestModel(ex.get()).findExtension("1.3.6.1.5.5.7.1.11"), nullptr);
    EXPECT_EQ(s->ops->VerifyRequestSignature(s, ex.get()), 1);

    // Without a request there is no key to build on.
    EXPECT_EQ(s->ops->MakeCertificateRequest(s,
                                             key.get(),
                                             nullptr,
                                             6,
                                             "CN=None",
                                             nullptr,
                                             nullptr,
                                             nullptr,
                                             nullptr,
                                             4,
                                             0,
                                             nullptr,
                                             nullptr,
                                             nullptr,
                                             nullptr,
                                             0,
                                             0,
                                             1,
                                             0,
                                             &out),
              0);
    EXPECT_EQ(s->ops->MakeCertificateRequestEx(s,
                                               key.get(),
                                               nullptr,
                                               "CN=None",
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
                                               0,
                                               1,
                                               0,
                                               &out),
              0);
}

TEST_F(CertificateRequests, BrokenInputsFailCleanly)
{
    RequestHolder r;
    // Bytes that do not form a certificate request.
    const Bytes junk = {0x30, 0x03, 0x02, 0x01, 0x00};
    const DataBlob in{static_cast<int32_t>(junk.size()), const_cast<uint8_t*>(junk.data())};
    EXPECT_EQ(s->ops->DecodeCertificateRequest(s, &in, r.out()), 0);
    // A failed decode leaves the holder empty.
    EXPECT_EQ(r.get(), nullptr);
    // Null input, and below a null request, fail with 0 instead of reading anything.
    EXPECT_EQ(s->ops->DecodeCertificateRequest(s, nullptr, r.out()), 0);
    int32_t type = 0;
    EXPECT_EQ(s->ops->GetRequestKind(s, nullptr, &type, &type), 0);
    EXPECT_EQ(s->ops->VerifyRequestSignature(s, nullptr), 0);
}

} // namespace
