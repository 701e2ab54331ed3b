// The facade's CMS, time-stamp, key and owner-information operations over the model and the provider's own
// algorithm adapters.
#include "CmsTestSupport.h"
#include "outside/fennix/CmsCrypto.h"
#include "outside/fennix/Cp1251.h"
#include "outside/fennix/DstuParameters.h"
#include "outside/fennix/Enveloped.h"
#include "provider/formats/SFennix.h"
#include "tests/formats/TestCertificates.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace cms_test {
namespace {

namespace der = fennix::der;
using formats_test::extension;

// Converts a UTF-8 literal to CP1251 text through a wide string; the facade's char outputs for
// names are compared with it.
std::string cp(const char* utf8)
{
    return fennix::wideToCp1251(
        der::fromUtf8(fennix::ByteView(reinterpret_cast<const uint8_t*>(utf8), std::strlen(utf8))));
}

// Builds a constructed [0] otherName: the OID followed by an [0] explicit UTF8String, ready to sit
// in a GeneralNames body.
Bytes otherName(const std::string& oid, const std::string& utf8)
{
    const Bytes value = der::encode(der::Universal, false, der::Utf8String, bytesOf(utf8));
    return der::encode(der::Context, true, 0, [&] {
        Bytes b = der::oid(oid);
        const Bytes v = der::explicitTag(0, value);
        b.insert(b.end(), v.begin(), v.end());
        return b;
    }());
}

// A certificate with every owner fact: names, alternative names and directory attributes.
CertificateOptions richOptions()
{
    CertificateOptions options;
    options.subject = {{"2.5.4.10", "ТОВ \"Ромашка\""},
                       {"2.5.4.11", "Бухгалтерія"},
                       {"2.5.4.12", "Головний бухгалтер"},
                       {"2.5.4.3", "Петренко Петро Петрович"},
                       {"2.5.4.4", "Петренко"},
                       {"2.5.4.42", "Петро Петрович"},
                       {"2.5.4.5", "2501"},
                       {"2.5.4.6", "UA"},
                       {"2.5.4.7", "Київ"},
                       {"2.5.4.8", "Київська"}};
    // The GeneralNames body holds two otherNames (address, then phone), an rfc822Name [1] and a
    // dNSName [2]; the owner-information test reads them back as ClientAddress, ClientPhone,
    // ClientEMail and ClientDNS.
    Bytes names;
    for (const Bytes& n : {otherName("1.3.6.1.4.1.19398.1.1.4.2", "вул. Хрещатик, 1"),
                           otherName("1.3.6.1.4.1.19398.1.1.4.1", "+380441234567"),
                           der::encode(der::Context, false, 1, bytesOf("buh@example.ua")),
                           der::encode(der::Context, false, 2, bytesOf("example.ua"))}) {
        names.insert(names.end(), n.begin(), n.end());
    }
    options.extensions.push_back(extension("2.5.29.17", der::encode(der::Universal, true, der::Sequence, names)));
    // Each directory attribute is SEQUENCE { OID, SET { PrintableString } }; the two values come
    // back as the EDRPOU and DRFO codes.
    auto attr = [](const std::string& oid, const std::string& value) {
        return der::sequence({der::oid(oid), der::set({der::printableString(value)})});
    };
    options.extensions.push_back(extension("2.5.29.9",
                                           der::sequence({attr("1.2.804.2.1.1.1.11.1.4.2.1", "12345678"),
                                                          attr("1.2.804.2.1.1.1.11.1.4.1.1", "1234567890")})));
    // 0x11 sets KeyUsage bits 0 and 4, and this certificate is expected to report dual use, while
    // the second signer's default 0x01 is not.
    options.keyUsage = 0x11;
    // Serial 0x0A0B0C is expected back as the text "0A0B0C".
    options.serial = 0x0A0B0C;
    return options;
}

class FacadeTest : public AdaptersTest
{
protected:
    // The base SetUp runs first, so the adapters are in place before the facade is built over the
    // library's csp, cspi and model interface.
    void SetUp() override
    {
        AdaptersTest::SetUp();
        facade = std::make_unique<nostrel::SFennix>(
            fennix::Library::instance().csp(), fennix::Library::instance().cspi(), model);
        s = facade.get();
    }

    // Releases the certificates and keys recorded by decode and keyOf, and any that a test pushes
    // onto these lists. Signed data, responses and extension values are released by each test
    // itself.
    void TearDown() override
    {
        for (auto* c : certs) {
            c->ops->Release(c);
        }
        for (auto* k : keys) {
            k->ops->Release(k);
        }
    }

    FnxCertificate* decode(const Bytes& der)
    {
        DataBlob in{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
        FnxCertificate* cert = nullptr;
        // Facade operations report success as 1 and failure as 0; the certificate is recorded for
        // TearDown either way.
        EXPECT_EQ(s->ops->DecodeCertificate(s, &in, &cert), 1);
        certs.push_back(cert);
        return cert;
    }

    // A private-key object holding the signer's key, built through the facade.
    FnxPrivateKey* keyOf(const DstuSigner& signer)
    {
        FnxPrivateKey* key = nullptr;
        EXPECT_EQ(s->ops->CreatePrivateKey(s, &key), 1);
        keys.push_back(key);
        uint8_t keyId[32] = {};
        EXPECT_EQ(s->ops->AddDSTUKeyToPrivateKey(s,
                                                 key,
                                                 signer.key.privateKey.data(),
                                                 signer.key.publicKey.data(),
                                                 signer.key.curve.data(),
                                                 signer.key.params.data(),
                                                 signer.key.sbox.data(),
                                                 keyId),
                  1);
        // The facade hands back the identifier it derives for the key, and it must equal the one
        // in the model key.
        EXPECT_EQ(std::memcmp(keyId, signer.key.keyId.data(), 32), 0);
        return key;
    }

    FnxPrivateKey* keyOf(const RsaSigner& signer)
    {
        FnxPrivateKey* key = nullptr;
        EXPECT_EQ(s->ops->CreatePrivateKey(s, &key), 1);
        keys.push_back(key);
        // The public block is 1200 bytes: the modulus little-endian from offset 0 and the public
        // exponent little-endian from offset 600, both reversed from the key material's big-endian
        // bytes.
        uint8_t pub[1200] = {};
        std::reverse_copy(signer.key.modulus.begin(), signer.key.modulus.end(), pub);
        std::reverse_copy(signer.key.publicExponent.begin(), signer.key.publicExponent.end(), pub + 600);
        // The private part is a PKCS #1 RSAPrivateKey: version 0, then n, e, d, p, q, dP, dQ and
        // qInv.
        const Bytes priv = der::sequence({der::integer(0),
                                          der::unsignedInteger(signer.key.modulus),
                                          der::unsignedInteger(signer.key.publicExponent),
                                          der::unsignedInteger(signer.key.privateExponent),
                                          der::unsignedInteger(signer.key.prime1),
                                          der::unsignedInteger(signer.key.prime2),
                                          der::unsignedInteger(signer.key.exponent1),
                                          der::unsignedInteger(signer.key.exponent2),
                                          der::unsignedInteger(signer.key.coefficient)});
        uint8_t keyId[32] = {};
        EXPECT_EQ(s->ops->AddRSAKeyToPrivateKey(s, key, pub, priv.data(), static_cast<int32_t>(priv.size()), keyId), 1);
        return key;
    }

    // Owner of the rich certificate on curve 6, which every owner-information check reads; made
    // once for all tests.
    static const DstuSigner& user()
    {
        static const DstuSigner d = makeDstuSigner(6, "Директор", richOptions());
        return d;
    }

    // A bare certificate on curve 3 with default options, used as the second signer or as the
    // certificate that must not verify.
    static const DstuSigner& second()
    {
        static const DstuSigner d = makeDstuSigner(3, "Печатка");
        return d;
    }

    // The time-stamp authority's key, on curve 6 like the user's but a different key.
    static const DstuSigner& tsa()
    {
        static const DstuSigner d = makeDstuSigner(6, "TSP");
        return d;
    }

    // A 2048-bit RSA signer for the international forms.
    static const RsaSigner& rsa()
    {
        static const RsaSigner r = makeRsaSigner(2048, "RSA");
        return r;
    }

    // The model interface is taken from the library singleton when the fixture is built, before
    // SetUp builds the facade over it.
    FnxInterface* model = fennix::Library::instance().interface();
    std::unique_ptr<nostrel::SFennix> facade;
    SFennixObject* s = nullptr;
    std::vector<FnxCertificate*> certs;
    std::vector<FnxPrivateKey*> keys;
};

// Ties a blob the facade fills to FreeBlob at the end of scope; bytes() copies it out while it is
// still valid.
struct BlobHolder
{
    SFennixObject* s;
    DataBlob b{0, nullptr};

    ~BlobHolder() { s->ops->FreeBlob(s, &b); }

    Bytes bytes() const { return Bytes(b.data, b.data + b.length); }
};

// A document with Cyrillic text in UTF-8, signed by most facade tests.
const Bytes kDocument = bytesOf("<DECLAR>документ</DECLAR>");

// The provider's road: sign, stamp the digest, attach, sign, then read and verify everything back.
TEST_F(FacadeTest, SignStampVerifyRoad)
{
    FnxCertificate* cert = decode(user().certificate);
    FnxCertificate* tsaCert = decode(tsa().certificate);
    FnxPrivateKey* key = keyOf(user());
    FnxPrivateKey* tsaKey = keyOf(tsa());
    DataBlob content{static_cast<int32_t>(kDocument.size()), const_cast<uint8_t*>(kDocument.data())};

    FnxSignedData* sd = nullptr;
    // Passing 0 for detached keeps the content embedded, so hasContent later reads 1; the next
    // test passes 1 and gets no embedded content.
    ASSERT_EQ(s->ops->MakeDataSignedData(s, &content, 0, key, cert, &sd, nullptr), 1);
    uint8_t digest[32] = {};
    // The digest is read from the signer before it is signed, and this is the value that gets
    // stamped.
    ASSERT_EQ(s->ops->GetSignerMessageDigestDSTU(s, cert, sd, digest), 1);

    BlobHolder request{s};
    ASSERT_EQ(s->ops->MakeTimeStampRequest(s, digest, &request.b), 1);
    uint8_t imprint[32] = {};
    ASSERT_EQ(s->ops->DecodeTimeStampRequest(s, &request.b, imprint, nullptr), 1);
    EXPECT_EQ(std::memcmp(imprint, digest, 32), 0);
    // 0x1234 padded with leading zeros to the fixed 20 bytes.
    const uint8_t serial[20] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34};
    // SYSTEMTIME order is year, month, day of week, day, hour, minute, second, milliseconds, so
    // this is 1 June 2024 at 10:00.
    const SYSTEMTIME genTime{2024, 6, 6, 1, 10, 0, 0, 0};
    BlobHolder response{s};
    ASSERT_EQ(s->ops->MakeTimeStampResponse(s, &request.b, 0, 0, serial, &genTime, tsaKey, tsaCert, &response.b), 1);

    FnxTspResponse* resp = nullptr;
    ASSERT_EQ(s->ops->DecodeTimeStampResponse(s, &response.b, &resp), 1);
    BlobHolder token{s};
    // Null status and text pointers: only the token is taken.
    ASSERT_EQ(s->ops->GetTimeStampResponseToken(s, resp, nullptr, nullptr, &token.b), 1);
    // The token lives on in its own blob after the response object is released.
    resp->ops->Release(resp);
    FnxSignedData* tokenSd = nullptr;
    ASSERT_EQ(s->ops->DecodeTimeStampToken(s, &token.b, &tokenSd), 1);
    char tsaIssuer[1025] = {};
    uint8_t tsaSerial[20] = {};
    int32_t kind = 0;
    uint8_t stamped[32] = {};
    uint8_t tokenSerial[20] = {};
    SYSTEMTIME when{};
    ASSERT_EQ(s->ops->GetTimeStampTokenInfo(
                  s, tokenSd, tsaIssuer, tsaSerial, nullptr, &kind, stamped, nullptr, nullptr, tokenSerial, &when),
              1);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(std::memcmp(stamped, digest, 32), 0);
    EXPECT_EQ(std::memcmp(tokenSerial, serial, 20), 0);
    EXPECT_EQ(when.wHour, 10);
    EXPECT_EQ(s->ops->VerifySignedDataByKeyType(s, tsaCert, tokenSd), 1);
    // The user's certificate must not verify the authority's token; only the authority's does.
    EXPECT_EQ(s->ops->VerifySignedDataByKeyType(s, cert, tokenSd), 0);
    tokenSd->ops->Release(tokenSd);

    // The token is attached before SignSignedDataToBlob, so it is under the signed attributes that
    // verification checks.
    ASSERT_EQ(s->ops->AddSignerTimeStamp(s, cert, sd, &token.b), 1);
    BlobHolder signedDoc{s};
    ASSERT_EQ(s->ops->SignSignedDataToBlob(s, sd, key, cert, &signedDoc.b), 1);
    sd->ops->Release(sd);

    FnxSignedData* back = nullptr;
    int32_t hasContent = 0, signers = 0;
    // 0 reads a ContentInfo, while the raw blobs below are decoded with 1.
    ASSERT_EQ(s->ops->DecodeSignedData(s, 0, &signedDoc.b, &back, &hasContent, &signers), 1);
    EXPECT_EQ(hasContent, 1);
    EXPECT_EQ(signers, 1);
    char issuer[1025] = {};
    uint8_t signerSerial[20] = {};
    SYSTEMTIME signedAt{};
    char tsaIssuer2[1025] = {};
    uint8_t tsaSerial2[20] = {}, tokenSerial2[20] = {};
    // Gets signer 0's issuer and serial, its signing time, and the issuer and serials of its
    // token's authority; issuer and serial then select the signer whose token is returned.
    ASSERT_EQ(s->ops->GetSignerInfo(s, back, 0, issuer, signerSerial, &signedAt, tsaIssuer2, tsaSerial2, tokenSerial2),
              1);
    EXPECT_NE(signedAt.wYear, 0);
    EXPECT_STREQ(tsaIssuer2, tsaIssuer);
    EXPECT_EQ(std::memcmp(tokenSerial2, serial, 20), 0);
    EXPECT_EQ(s->ops->VerifySignedDataDSTU(s, back, nullptr, cert, nullptr), 1);
    // A different signer's certificate must fail.
    EXPECT_EQ(s->ops->VerifySignedDataDSTU(s, back, nullptr, decode(second().certificate), nullptr), 0);
    BlobHolder carried{s};
    ASSERT_EQ(s->ops->GetSignerTimeStampToken(s, issuer, signerSerial, back, &carried.b), 1);
    EXPECT_EQ(carried.bytes(), token.bytes());
    BlobHolder got{s};
    ASSERT_EQ(s->ops->GetSignedDataContent(s, back, &got.b), 1);
    EXPECT_EQ(got.bytes(), kDocument);
    back->ops->Release(back);
}

TEST_F(FacadeTest, SecondSignerAndDetachedRsa)
{
    FnxCertificate* first = decode(user().certificate);
    FnxCertificate* other = decode(second().certificate);
    FnxPrivateKey* firstKey = keyOf(user());
    FnxPrivateKey* otherKey = keyOf(second());
    DataBlob content{static_cast<int32_t>(kDocument.size()), const_cast<uint8_t*>(kDocument.data())};

    FnxSignedData* sd = nullptr;
    // Detached is set (1), so the content is hashed for the signer but not embedded.
    ASSERT_EQ(s->ops->MakeDataSignedData(s, &content, 1, firstKey, first, &sd, nullptr), 1);
    BlobHolder once{s};
    ASSERT_EQ(s->ops->SignSignedDataToBlob(s, sd, firstKey, first, &once.b), 1);
    sd->ops->Release(sd);
    FnxSignedData* again = nullptr;
    // The signed blob is decoded again and a second signer is added with the same content to hash.
    ASSERT_EQ(s->ops->DecodeSignedData(s, 0, &once.b, &again, nullptr, nullptr), 1);
    ASSERT_EQ(s->ops->AddSigner(s, again, otherKey, other, &content, nullptr), 1);
    BlobHolder twice{s};
    // Only the second signer is signed in this call; the first keeps the signature it got earlier,
    // and both verify below.
    ASSERT_EQ(s->ops->SignSignedDataToBlob(s, again, otherKey, other, &twice.b), 1);
    again->ops->Release(again);

    FnxSignedData* both = nullptr;
    // hasContent starts at 1, so the 0 read afterwards shows the call wrote it.
    int32_t hasContent = 1, count = 0;
    ASSERT_EQ(s->ops->DecodeSignedData(s, 0, &twice.b, &both, &hasContent, &count), 1);
    EXPECT_EQ(hasContent, 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(s->ops->VerifySignedDataDSTU(s, both, nullptr, first, nullptr), 0); // detached: content needed
    EXPECT_EQ(s->ops->VerifySignedDataDSTU(s, both, &content, first, nullptr), 1);
    EXPECT_EQ(s->ops->VerifySignedDataDSTU(s, both, &content, other, nullptr), 1);
    uint8_t digest[32];
    ASSERT_EQ(s->ops->GetSignerMessageDigestDSTU(s, other, both, digest), 1);
    // The signer's own 32-byte digest stands in for the content and also verifies.
    const DataBlob d{32, digest};
    EXPECT_EQ(s->ops->VerifySignedDataDSTU(s, both, nullptr, other, &d), 1);
    Bytes changed = kDocument;
    // One flipped bit in the first content byte makes the second signer fail.
    changed[0] ^= 1;
    DataBlob bad{static_cast<int32_t>(changed.size()), changed.data()};
    EXPECT_EQ(s->ops->VerifySignedDataDSTU(s, both, &bad, other, nullptr), 0);
    both->ops->Release(both);

    FnxCertificate* rsaCert = decode(rsa().certificate);
    FnxPrivateKey* rsaKey = keyOf(rsa());
    EXPECT_EQ(s->ops->CertificateMatchesKey(s, rsaCert, rsaKey), 1);
    FnxSignedData* r = nullptr;
    ASSERT_EQ(s->ops->MakeDataSignedDataRSA(s, &content, 0, nullptr, 1, 0, rsaCert, &r), 1);
    BlobHolder raw{s};
    // The raw form is read back with DecodeSignedData's flag 1.
    ASSERT_EQ(s->ops->SignSignedDataToRawBlobRSA(s, r, rsaKey, rsaCert, &raw.b), 1);
    r->ops->Release(r);
    FnxSignedData* rb = nullptr;
    ASSERT_EQ(s->ops->DecodeSignedData(s, 1, &raw.b, &rb, nullptr, nullptr), 1);
    EXPECT_EQ(s->ops->VerifySignedDataRSA(s, rb, &content, rsaCert, nullptr), 1);
    int32_t bits = 0;
    uint8_t md[64];
    EXPECT_EQ(s->ops->GetSignerMessageDigestRSA(s, rsaCert, rb, &bits, md), 1);
    // The signer reports a 256-bit digest, which fits the 64-byte buffer.
    EXPECT_EQ(bits, 256);
    rb->ops->Release(rb);
}

TEST_F(FacadeTest, SignerWithoutSigningTimeHasNoTime)
{
    FnxCertificate* cert = decode(user().certificate);
    // A signer signed without a signing time: built by the model, signed over its attributes as they are.
    fennix::SignedData sd;
    sd.content = kDocument;
    sd.addDigestAlgorithm(fennix::gostDigestAlgorithm());
    sd.signers.push_back(fennix::cms::makeSignerDstu(user().cert(), fennix::cmsoid::kData, kDocument, std::nullopt));
    // The signed attributes are hashed as they stand and signed directly with dstuSign, without
    // signDstu, which in the other tests takes the signing time.
    const auto hash = fennix::crypto::gostHash(sd.signers[0].signedAttributesForSignature(), nullptr);
    sd.signers[0].signatureAlgorithm = fennix::AlgorithmIdentifier{fennix::oids::kDstu4145Le, {}};
    sd.signers[0].signature = fennix::crypto::dstuSign(user().key, hash);
    Bytes encoded = sd.encodeContentInfo();
    DataBlob in{static_cast<int32_t>(encoded.size()), encoded.data()};
    FnxSignedData* decoded = nullptr;
    ASSERT_EQ(s->ops->DecodeSignedData(s, 0, &in, &decoded, nullptr, nullptr), 1);
    // Every field starts at 1 and the issuer at "x", so the zeros and the empty text afterwards
    // show the call cleared them.
    SYSTEMTIME t{1, 1, 1, 1, 1, 1, 1, 1};
    char tsaIssuer[1025] = "x";
    ASSERT_EQ(s->ops->GetSignerInfo(s, decoded, 0, nullptr, nullptr, &t, tsaIssuer, nullptr, nullptr), 1);
    const SYSTEMTIME zero{};
    EXPECT_EQ(std::memcmp(&t, &zero, sizeof t), 0);
    EXPECT_STREQ(tsaIssuer, "");
    EXPECT_EQ(s->ops->VerifySignedDataDSTU(s, decoded, nullptr, cert, nullptr), 1);
    decoded->ops->Release(decoded);
}

TEST_F(FacadeTest, KeyContainerThroughTheFacade)
{
    FnxCertificate* cert = decode(user().certificate);
    FnxCertificate* other = decode(second().certificate);
    FnxPrivateKey* key = keyOf(user());
    BlobHolder container{s};
    ASSERT_EQ(s->ops->ProtectPrivateKey(s, key, "пароль", &container.b), 1);
    // Preset to a non-null value so the test can see a failed open write nullptr.
    FnxPrivateKey* opened = reinterpret_cast<FnxPrivateKey*>(1);
    // The wrong password differs only in the case of its first letter.
    EXPECT_EQ(s->ops->OpenPrivateKeyContainer(s, &container.b, "Пароль", &opened), 0);
    EXPECT_EQ(opened, nullptr);
    ASSERT_EQ(s->ops->OpenPrivateKeyContainer(s, &container.b, "пароль", &opened), 1);
    // Recorded so TearDown releases the opened key.
    keys.push_back(opened);
    EXPECT_EQ(s->ops->CertificateMatchesKey(s, cert, opened), 1);
    EXPECT_EQ(s->ops->CertificateMatchesKey(s, other, opened), 0);
    int32_t bits = 0;
    uint8_t id[32] = {};
    EXPECT_EQ(s->ops->GetPrivateKeyDSTUInfo(s, opened, &bits, nullptr, id, nullptr), 1);
    // The user's key on curve 6 reports 255 bits, and its identifier must match the one the model
    // holds.
    EXPECT_EQ(bits, 255);
    EXPECT_EQ(std::memcmp(id, user().key.keyId.data(), 32), 0);
    EXPECT_EQ(s->ops->GetPrivateKeyDSTUInfo(s, opened, nullptr, nullptr, nullptr, id), 0); // no agreement key
    Bytes damaged = container.bytes();
    // Flips bit 6 of the middle byte; the damaged container must not open and must leave the
    // output null.
    damaged[damaged.size() / 2] ^= 0x40;
    DataBlob d{static_cast<int32_t>(damaged.size()), damaged.data()};
    FnxPrivateKey* none = nullptr;
    EXPECT_EQ(s->ops->OpenPrivateKeyContainer(s, &d, "пароль", &none), 0);
    EXPECT_EQ(none, nullptr);
}

TEST_F(FacadeTest, OwnerInformationOfARichAndABareCertificate)
{
    CertOwnerInfo info;
    ASSERT_EQ(s->ops->FillCertOwnerInfo(s, &info, decode(user().certificate)), 1);
    EXPECT_EQ(info.Filled, 1);
    EXPECT_EQ(info.ClientCN, cp("Петренко Петро Петрович"));
    EXPECT_EQ(info.ClientOrg, cp("ТОВ \"Ромашка\""));
    EXPECT_EQ(info.ClientOrgUnit, cp("Бухгалтерія"));
    EXPECT_EQ(info.ClientTitle, cp("Головний бухгалтер"));
    EXPECT_EQ(info.ClientState, cp("Київська"));
    EXPECT_EQ(info.ClientLocality, cp("Київ"));
    EXPECT_EQ(info.ClientFullName, cp("Петренко Петро Петрович"));
    EXPECT_EQ(info.ClientAddress, cp("вул. Хрещатик, 1"));
    // Phone, e-mail, DNS and codes are compared as plain text, while the names are compared in
    // CP1251.
    EXPECT_STREQ(info.ClientPhone, "+380441234567");
    EXPECT_STREQ(info.ClientEMail, "buh@example.ua");
    EXPECT_STREQ(info.ClientDNS, "example.ua");
    EXPECT_STREQ(info.ClientEDRPOUCode, "12345678");
    EXPECT_STREQ(info.ClientDRFOCode, "1234567890");
    EXPECT_STREQ(info.CertSerial, "0A0B0C");
    // The authority's common name equals the owner's because the certificate is self-signed.
    EXPECT_EQ(info.CertAuthCN, cp("Петренко Петро Петрович"));
    s->ops->FreeCertOwnerInfo(s, &info);
    EXPECT_EQ(info.Filled, 0);
    EXPECT_EQ(info.Client, nullptr);
    // Freeing an already cleared record must do nothing harmful.
    s->ops->FreeCertOwnerInfo(s, &info); // a cleared record stays cleared

    SFennixSignerPart part;
    const SYSTEMTIME utc{2024, 6, 6, 1, 10, 0, 0, 0};
    // With the first flag at 1, TimeStamp is set and the UTC time is turned into local time; with
    // 0, as further below, both stay zero.
    ASSERT_EQ(s->ops->FillSignerInfo(s, &part, decode(second().certificate), 1, 1, &utc), 1);
    EXPECT_EQ(part.Owner.ClientCN, cp("Печатка"));
    EXPECT_STREQ(part.Owner.ClientAddress, "");
    EXPECT_STREQ(part.Owner.ClientEDRPOUCode, "");
    // A certificate with no surname or given name gives a full name of a single space.
    EXPECT_STREQ(part.Owner.ClientFullName, " ");
    EXPECT_EQ(part.Time.wHour, 13); // Kyiv summer time
    EXPECT_EQ(part.TimeStamp, 1);
    s->ops->FreeSignerInfo(s, &part);
    ASSERT_EQ(s->ops->FillSignerInfo(s, &part, decode(second().certificate), 0, 1, &utc), 1);
    EXPECT_EQ(part.TimeStamp, 0);
    EXPECT_EQ(part.Time.wYear, 0);
    s->ops->FreeSignerInfo(s, &part);

    int32_t dual = -1, type = 0;
    EXPECT_EQ(s->ops->IsDualUseCertificate(s, decode(user().certificate), &dual), 1);
    EXPECT_EQ(dual, 1);
    EXPECT_EQ(s->ops->IsDualUseCertificate(s, decode(second().certificate), &dual), 1);
    EXPECT_EQ(dual, 0);
    EXPECT_EQ(s->ops->GetPublicKeyType(s, decode(rsa().certificate), &type), 1);
    // An RSA certificate reports key type 2.
    EXPECT_EQ(type, 2);
}

TEST_F(FacadeTest, TextsAndNumbers)
{
    char out[300];
    // Reasons 7 and 0 have no text of their own and give the undefined text.
    const std::pair<int32_t, const char*> reasons[] = {{1, "Компрометація ос. ключа"},
                                                       {2, "Компрометація ос. ключа ЦСК"},
                                                       {3, "Зміна даних про власника"},
                                                       {4, "Формування нового"},
                                                       {5, "Завершений строк чинності"},
                                                       {6, "Блокування"},
                                                       {8, "Поновлення"},
                                                       {7, "Не визначена"},
                                                       {0, "Не визначена"}};
    for (const auto& [reason, text] : reasons) {
        s->ops->RevocationReasonToText(s, reason, out);
        EXPECT_EQ(std::string(out), cp(text)) << reason;
    }
    s->ops->TimeStampPolicyToText(s, "1.2.804.2.1.1.1.2.3.1", out);
    EXPECT_EQ(std::string(out), cp("Правила фіксування часу"));
    // A policy OID without a text is written back as its dotted form.
    s->ops->TimeStampPolicyToText(s, "1.2.3.4", out);
    EXPECT_STREQ(out, "1.2.3.4");
    uint8_t serial[20];
    s->ops->NumbersToSerial(s, 1, 2, serial);
    // Worked: NumbersToSerial(1, 2) gives 2 as a big-endian word in bytes 12 to 15 and 1 in bytes
    // 16 to 19, with zeros before.
    const uint8_t expected[20] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(serial, expected, 20), 0);
    const uint8_t zeros[600] = {};
    // A zero-length number prints as "00".
    s->ops->LongNumberToText(s, zeros, 0, out);
    EXPECT_STREQ(out, "00");

    char name[SFNX_NAME_TEXT_SIZE] = {};
    // Serial, country, locality, organisation and common name are set; the empty fields are left
    // out of the name.
    s->ops->ComposeName(s,
                        "2501",
                        "UA",
                        "",
                        cp("Київ").c_str(),
                        cp("ТОВ \"Ромашка\"").c_str(),
                        "",
                        cp("Петро").c_str(),
                        "",
                        "",
                        "",
                        name);
    char cn[65] = {}, org[65] = {}, locality[129] = {}, number[65] = {};
    // Null output pointers skip those fields.
    s->ops->SplitName(s, name, number, nullptr, nullptr, locality, org, nullptr, cn, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::string(cn), cp("Петро"));
    EXPECT_EQ(std::string(org), cp("ТОВ \"Ромашка\""));
    EXPECT_EQ(std::string(locality), cp("Київ"));
    EXPECT_STREQ(number, "2501");
    // With every output null, the call only reads the name.
    s->ops->SplitName(
        s, name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);

    // A failed split or compose leaves every output an empty, terminated text.
    for (const char* bad : {static_cast<const char*>(nullptr), "\xFF=\xFF"}) {
        for (char* field : {cn, org, locality, number}) {
            // Each buffer is filled with 'X' and left unterminated, so an empty text afterwards
            // shows the call wrote a terminator.
            std::memset(field, 'X', 65);
        }
        s->ops->SplitName(s, bad, number, nullptr, nullptr, locality, org, nullptr, cn, nullptr, nullptr, nullptr);
        EXPECT_STREQ(cn, "");
        EXPECT_STREQ(org, "");
        EXPECT_STREQ(locality, "");
        EXPECT_STREQ(number, "");
    }
    std::memset(name, 'X', sizeof name);
    const std::string longName(300, 'N');
    // A 300-character value cannot be composed, and the output is left as an empty text.
    s->ops->ComposeName(s, "", "UA", "", "", "", "", longName.c_str(), "", "", "", name);
    EXPECT_STREQ(name, "");
    std::memset(name, 'X', sizeof name);
    // A null field also leaves the output empty.
    s->ops->ComposeName(s, nullptr, "UA", "", "", "", "", "", "", "", "", name);
    EXPECT_STREQ(name, "");

    FnxSignedData* bundle = nullptr;
    // An empty bundle is encoded first and decoded at the end.
    ASSERT_EQ(s->ops->CreateSignedData(s, &bundle), 1);
    BlobHolder empty{s};
    ASSERT_EQ(s->ops->EncodeSignedData(s, bundle, &empty.b), 1);
    DataBlob certBlob{static_cast<int32_t>(user().certificate.size()), const_cast<uint8_t*>(user().certificate.data())};
    // One certificate is added, then found below by its issuer and serial at index 0.
    ASSERT_EQ(s->ops->AddCertificateBlob(s, bundle, &certBlob), 1);
    BlobHolder one{s};
    ASSERT_EQ(s->ops->EncodeSignedData(s, bundle, &one.b), 1);
    bundle->ops->Release(bundle);
    FnxSignedData* back = nullptr;
    ASSERT_EQ(s->ops->DecodeSignedDataContentInfo(s, &one.b, &back), 1);
    int32_t index = -1;
    char issuer[SFNX_NAME_TEXT_SIZE] = {};
    uint8_t certSerial[20] = {};
    ASSERT_EQ(s->ops->GetCertificateIssuerAndSerial(s, decode(user().certificate), issuer, certSerial, nullptr), 1);
    EXPECT_EQ(s->ops->FindSignerCertificate(s, back, issuer, certSerial, &index), 1);
    EXPECT_EQ(index, 0);
    FnxCertificate* carried = nullptr;
    ASSERT_EQ(s->ops->GetSignedDataCertificate(s, back, 0, &carried), 1);
    certs.push_back(carried);
    back->ops->Release(back);
    FnxSignedData* nothing = nullptr;
    EXPECT_EQ(s->ops->DecodeSignedDataContentInfo(s, &empty.b, &nothing), 1);
    nothing->ops->Release(nothing);
}

TEST_F(FacadeTest, KeyInformationRecords)
{
    // An RSA certificate without linked certificates: one international entry.
    FnxCertificate* rsaCert = decode(rsa().certificate);
    BlobHolder record{s};
    // The three trailing numbers are written as words, with 7 at offset 204 and 9 at offset 212.
    ASSERT_EQ(s->ops->MakeKeyInfoRecord(s, rsaCert, nullptr, nullptr, 7, 8, 9, &record.b), 1);
    // One international entry is 216 bytes, while the key-only record below is 112.
    ASSERT_EQ(record.b.length, 216);
    const Bytes r = record.bytes();
    // Reads a 4-byte integer at the given offset in host byte order.
    auto word = [&](size_t at) {
        int32_t v = 0;
        std::memcpy(&v, r.data() + at, 4);
        return v;
    };
    EXPECT_EQ(word(0), 1);
    EXPECT_EQ(word(4), 2);
    char issuer[SFNX_NAME_TEXT_SIZE] = {};
    uint8_t serial[20] = {};
    ASSERT_EQ(s->ops->GetCertificateIssuerAndSerial(s, rsaCert, issuer, serial, nullptr), 1);
    uint8_t hash[20] = {};
    s->ops->NameHashSHA1(s, issuer, hash);
    // Offset 80 holds the 20-byte SHA-1 of the issuer name, and offset 144 the 20-byte serial.
    EXPECT_EQ(std::memcmp(r.data() + 80, hash, 20), 0);
    EXPECT_EQ(std::memcmp(r.data() + 144, serial, 20), 0);
    EXPECT_EQ(word(204), 7);
    EXPECT_EQ(word(212), 9);

    // A key's identifiers; without certificate and key, the caller's identifier.
    BlobHolder byKey{s};
    // Key only: a 112-byte record with byte 0 set to 1 and the key identifier at offset 4.
    ASSERT_EQ(s->ops->MakeKeyInfoRecord(s, nullptr, keyOf(user()), nullptr, 1, 2, 3, &byKey.b), 1);
    ASSERT_EQ(byKey.b.length, 112);
    EXPECT_EQ(byKey.b.data[0], 1);
    EXPECT_EQ(std::memcmp(byKey.b.data + 4, user().key.keyId.data(), 32), 0);
    // Only the first byte is 0xAB and the rest are zero, which is enough to find it at offset 4.
    const uint8_t given[32] = {0xAB};
    BlobHolder byId{s};
    ASSERT_EQ(s->ops->MakeKeyInfoRecord(s, nullptr, nullptr, given, 0, 0, 0, &byId.b), 1);
    EXPECT_EQ(byId.b.data[4], 0xAB);
    BlobHolder none{s};
    // With no certificate, key or identifier there is nothing to record, and the call fails.
    EXPECT_EQ(s->ops->MakeKeyInfoRecord(s, nullptr, nullptr, nullptr, 0, 0, 0, &none.b), 0);
}

TEST_F(FacadeTest, DigestsFollowTheKeysHashParametersAndTheCallersDigestSize)
{
    // The same key with a table of its own: the message digest of the content is formed with that table.
    FnxCertificate* cert = decode(user().certificate);
    FnxPrivateKey* key = nullptr;
    ASSERT_EQ(s->ops->CreatePrivateKey(s, &key), 1);
    keys.push_back(key);
    // Every row of the default table read backwards: still a table, and not the key's.
    std::array<uint8_t, 64> table = fennix::defaultSbox();
    // Reverses each 16-byte quarter of the 64-byte table.
    for (size_t group = 0; group < 64; group += 16) {
        std::reverse(table.begin() + static_cast<std::ptrdiff_t>(group),
                     table.begin() + static_cast<std::ptrdiff_t>(group + 16));
    }
    uint8_t keyId[32] = {};
    ASSERT_EQ(s->ops->AddDSTUKeyToPrivateKey(s,
                                             key,
                                             user().key.privateKey.data(),
                                             user().key.publicKey.data(),
                                             user().key.curve.data(),
                                             user().key.params.data(),
                                             table.data(),
                                             keyId),
              1);
    DataBlob content{static_cast<int32_t>(kDocument.size()), const_cast<uint8_t*>(kDocument.data())};
    const auto expected = fennix::crypto::gostHash(kDocument, table.data());
    // Guards the test: were both hashes equal, the check below would prove nothing about which
    // table was used.
    ASSERT_NE(expected, fennix::crypto::gostHash(kDocument, user().key.sbox.data()));
    FnxSignedData* sd = nullptr;
    // Detached, with content given, so the message digest is computed from the content with the
    // key's table.
    ASSERT_EQ(s->ops->MakeDataSignedData(s, &content, 1, key, cert, &sd, nullptr), 1);
    uint8_t md[32] = {};
    ASSERT_EQ(s->ops->GetSignerMessageDigestDSTU(s, cert, sd, md), 1);
    EXPECT_EQ(std::memcmp(md, expected.data(), 32), 0);
    sd->ops->Release(sd);

    // The international form takes a given digest only at the size the caller names.
    FnxCertificate* rsaCert = decode(rsa().certificate);
    uint8_t given[32];
    std::memset(given, 0x5A, sizeof given);
    const DataBlob digest{32, given};
    // The 32-byte digest is refused when the caller names 160 bits and taken at 256.
    EXPECT_EQ(s->ops->MakeSignedDataRSA(s, "1.2.840.113549.1.7.1", nullptr, 160, &digest, 1, 0, rsaCert, &sd), 0);
    ASSERT_EQ(s->ops->MakeSignedDataRSA(s, "1.2.840.113549.1.7.1", nullptr, 256, &digest, 1, 0, rsaCert, &sd), 1);
    sd->ops->Release(sd);
    FnxSigner* signer = nullptr;
    // The signer form applies the same size check and refuses 160 as well.
    EXPECT_EQ(s->ops->MakeSignerInfoRSA(s, rsaCert, 0, "1.2.840.113549.1.7.1", nullptr, 160, &digest, &signer), 0);
}

TEST_F(FacadeTest, BuildingAndReadingEdgeCases)
{
    FnxCertificate* cert = decode(user().certificate);
    FnxPrivateKey* key = keyOf(user());
    DataBlob content{static_cast<int32_t>(kDocument.size()), const_cast<uint8_t*>(kDocument.data())};
    uint8_t given[32];
    std::memset(given, 0x5A, sizeof given);
    const DataBlob digest{32, given};

    // Content and digest: the digest stands and nothing is embedded, whatever "detached" says.
    FnxSignedData* sd = nullptr;
    ASSERT_EQ(s->ops->MakeSignedData(s, "1.2.840.113549.1.7.1", &content, &digest, 0, key, cert, &sd), 1);
    uint8_t md[32] = {};
    ASSERT_EQ(s->ops->GetSignerMessageDigestDSTU(s, cert, sd, md), 1);
    EXPECT_EQ(std::memcmp(md, given, 32), 0);
    BlobHolder none{s};
    // No content can be read back even though detached was 0.
    EXPECT_EQ(s->ops->GetSignedDataContent(s, sd, &none.b), 0);
    // A second signer: only the last one is signed.
    ASSERT_EQ(s->ops->AddSigner(s, sd, keyOf(second()), decode(second().certificate), nullptr, &digest), 1);
    BlobHolder signedOnce{s};
    // keyOf and decode make fresh objects for the second signer, and each is recorded for
    // TearDown.
    ASSERT_EQ(s->ops->SignSignedDataToRawBlob(s, sd, keyOf(second()), decode(second().certificate), &signedOnce.b), 1);
    sd->ops->Release(sd);
    FnxSignedData* raw = nullptr;
    ASSERT_EQ(s->ops->DecodeSignedData(s, 1, &signedOnce.b, &raw, nullptr, nullptr), 1);
    SYSTEMTIME t{};
    ASSERT_EQ(s->ops->GetSignerInfo(s, raw, 0, nullptr, nullptr, &t, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(t.wYear, 0); // the first signer was never signed
    ASSERT_EQ(s->ops->GetSignerInfo(s, raw, 1, nullptr, nullptr, &t, nullptr, nullptr, nullptr), 1);
    EXPECT_NE(t.wYear, 0);
    // The signed second signer verifies against the given digest, with no content.
    EXPECT_EQ(s->ops->VerifySignedDataDSTU(s, raw, nullptr, decode(second().certificate), &digest), 1);
    // Marks: every signer unmarked at first, none once all are marked.
    EXPECT_EQ(s->ops->FindMarkedSigner(s, raw, 5), 1);
    EXPECT_EQ(s->ops->MarkLastSigner(s, raw), 1);
    EXPECT_EQ(s->ops->FindMarkedSignerEx(s, raw), 1);
    raw->ops->Release(raw);

    // Neither content nor digest: built, without a message digest.
    FnxSignedData* empty = nullptr;
    ASSERT_EQ(s->ops->MakeSignedData(s, "1.2.840.113549.1.7.1", nullptr, nullptr, 0, key, cert, &empty), 1);
    int32_t bits = 0;
    uint8_t rsaDigest[64];
    // No message digest exists, so reading one fails.
    EXPECT_EQ(s->ops->GetSignerMessageDigestRSA(s, decode(rsa().certificate), empty, &bits, rsaDigest), 0);
    empty->ops->Release(empty);

    // The international form needs an RSA key; a DSTU 4145 certificate without a linked RSA one has none.
    FnxSigner* signer = nullptr;
    EXPECT_EQ(s->ops->MakeSignerInfoRSA(s, cert, 0, "1.2.840.113549.1.7.1", &content, 0, nullptr, &signer), 0);
    EXPECT_EQ(s->ops->MakeSignerInfoDSTU(
                  s, decode(rsa().certificate), key, "1.2.840.113549.1.7.1", &content, nullptr, &signer),
              0);
    // Both failed builds leave signer null.
    EXPECT_EQ(signer, nullptr);

    // A ContentInfo of enveloped data is not signed data.
    const Bytes enveloped =
        fennix::ContentInfo{fennix::cmsoid::kEnvelopedData, der::sequence({der::integer(0)})}.encode();
    DataBlob env{static_cast<int32_t>(enveloped.size()), const_cast<uint8_t*>(enveloped.data())};
    // All outputs are null; the call still fails on the content type alone.
    EXPECT_EQ(s->ops->DecodeSignedData(s, 0, &env, nullptr, nullptr, nullptr), 0);
}

TEST_F(FacadeTest, TimeStampEdgeCases)
{
    FnxCertificate* rsaCert = decode(rsa().certificate);
    FnxPrivateKey* rsaKey = keyOf(rsa());
    uint8_t hash[20];
    std::memset(hash, 0x11, sizeof hash);
    BlobHolder request{s};
    // A 20-byte hash gives an imprint that is not national, unlike the 32-byte one from
    // MakeTimeStampRequest.
    ASSERT_EQ(s->ops->MakeTimeStampRequestEx(s, 20, hash, &request.b), 1);
    // Not a national imprint: the national reading refuses it and leaves no object behind.
    FnxTspRequest* req = reinterpret_cast<FnxTspRequest*>(1);
    EXPECT_EQ(s->ops->DecodeTimeStampRequest(s, &request.b, nullptr, &req), 0);
    EXPECT_EQ(req, nullptr);
    const uint8_t serial[20] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
    // 2 January 2025 at 08:30, day of week 3.
    const SYSTEMTIME when{2025, 1, 3, 2, 8, 30, 0, 0};
    BlobHolder response{s};
    ASSERT_EQ(s->ops->MakeTimeStampResponse(s, &request.b, 0, 0, serial, &when, rsaKey, rsaCert, &response.b), 1);
    FnxTspResponse* resp = nullptr;
    ASSERT_EQ(s->ops->DecodeTimeStampResponse(s, &response.b, &resp), 1);
    int32_t status = -1;
    BlobHolder token{s};
    ASSERT_EQ(s->ops->GetTimeStampResponseToken(s, resp, &status, nullptr, &token.b), 1);
    EXPECT_EQ(status, -1); // no text buffer: no status read
    resp->ops->Release(resp);
    FnxSignedData* tsd = nullptr;
    ASSERT_EQ(s->ops->DecodeTimeStampToken(s, &token.b, &tsd), 1);
    uint8_t imprint[32] = {0x77};
    // Asking only for the national imprint fails on this token.
    EXPECT_EQ(s->ops->GetTimeStampTokenInfo(
                  s, tsd, nullptr, nullptr, nullptr, nullptr, imprint, nullptr, nullptr, nullptr, nullptr),
              0);
    int32_t kind = 0, size = 0;
    uint8_t ex[64] = {};
    char policy[SFNX_OID_SIZE] = {};
    // With kind, size and the extra buffer given, the 20-byte hash comes out in ex and the
    // national imprint buffer is left as it was.
    ASSERT_EQ(
        s->ops->GetTimeStampTokenInfo(s, tsd, nullptr, nullptr, policy, &kind, imprint, &size, ex, nullptr, nullptr),
        1);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(imprint[0], 0x77); // untouched
    EXPECT_EQ(size, 20);
    EXPECT_EQ(std::memcmp(ex, hash, 20), 0);
    // The RSA-signed token carries the other policy OID.
    EXPECT_STREQ(policy, "0.4.0.2023.1.1");
    EXPECT_EQ(s->ops->VerifySignedDataByKeyType(s, rsaCert, tsd), 1);
    SYSTEMTIME gen{};
    ASSERT_EQ(s->ops->GetTimeStampTokenInfo(
                  s, tsd, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &gen),
              1);
    // The token time keeps the given 08:30 with no zone shift, unlike FillSignerInfo's local time.
    EXPECT_EQ(gen.wHour, 8);
    EXPECT_EQ(gen.wMinute, 30);
    tsd->ops->Release(tsd);

    // A refused request gets its status and no token.
    BlobHolder refused{s};
    // Status 2 with fail-info 4.
    ASSERT_EQ(s->ops->MakeTimeStampResponse(s, &request.b, 2, 4, serial, &when, rsaKey, rsaCert, &refused.b), 1);
    FnxTspResponse* r2 = nullptr;
    ASSERT_EQ(s->ops->DecodeTimeStampResponse(s, &refused.b, &r2), 1);
    char text[1025] = {};
    BlobHolder noToken{s};
    // With a text buffer the status is written; no token blob is asked for.
    EXPECT_EQ(s->ops->GetTimeStampResponseToken(s, r2, &status, text, nullptr), 1);
    EXPECT_EQ(status, 2);
    // Asking for the token of a refused response fails.
    EXPECT_EQ(s->ops->GetTimeStampResponseToken(s, r2, nullptr, nullptr, &noToken.b), 0);
    r2->ops->Release(r2);
}

// What the issuing-side builders make reads back through a certificate carrying it.
TEST_F(FacadeTest, ExtensionBuildersReadBackFromACertificate)
{
    // Pairs each built extension value with the OID it is placed under in the certificate.
    struct Made
    {
        const char* oid;
        FnxExtensionValue* value = nullptr;
    };

    // The OIDs are certificate policies, basic constraints, QC statements, subject alternative
    // names and subject directory attributes, in that order.
    Made made[] = {{"2.5.29.32"}, {"2.5.29.19"}, {"1.3.6.1.5.5.7.1.3"}, {"2.5.29.17"}, {"2.5.29.9"}};
    // Policy 1 reads back below as 1.2.804.2.1.1.1.2.2.
    ASSERT_EQ(s->ops->MakePolicyExtension(s, 1, &made[0].value), 1);
    // CA set with path length 2.
    ASSERT_EQ(s->ops->MakeUsageObject(s, 1, 2, &made[1].value), 1);
    // Reads back as compliance set, an amount of 1000 and currency UAH.
    ASSERT_EQ(s->ops->MakeTextAttributeObject(s, 1, 1, 1000, "UAH", &made[2].value), 1);
    // The address is in CP1251, then phone, DNS name and e-mail; the certificate lists them as
    // address, phone, DNS, e-mail.
    ASSERT_EQ(s->ops->MakeAltNames(
                  s, cp("вул. Банкова, 11").c_str(), "+380441111111", "gov.ua", "a@gov.ua", nullptr, &made[3].value),
              1);
    ASSERT_EQ(s->ops->MakeSubjectDirectoryAttributes(
                  s, "12345678", "1234567890", nullptr, nullptr, nullptr, nullptr, nullptr, &made[4].value),
              1);
    CertificateOptions options;
    for (Made& m : made) {
        BlobHolder value{s};
        ASSERT_EQ(m.value->ops->Encode(m.value, &value.b), FNX_OK) << m.oid;
        // Each value is wrapped as Extension { OID, OCTET STRING } with no critical flag.
        options.extensions.push_back(der::sequence({der::oid(m.oid), der::octetString(value.bytes())}));
        // The encoding is already copied into options, so the value object can go.
        m.value->ops->Release(m.value);
    }
    const DstuSigner issued = makeDstuSigner(6, "Built", options);
    const fennix::X509Certificate cert = issued.cert();
    EXPECT_EQ(cert.policies()->front(), "1.2.804.2.1.1.1.2.2");
    EXPECT_TRUE(cert.basicConstraints()->isCA);
    EXPECT_EQ(cert.basicConstraints()->pathLength, 2);
    EXPECT_TRUE(cert.qcStatements()->compliance);
    EXPECT_EQ(cert.qcStatements()->amount, 1000);
    EXPECT_EQ(cert.qcStatements()->currency, "UAH");
    const auto names = *cert.subjectAltNames();
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0].kind, FNX_ALTNAME_ADDRESS);
    EXPECT_EQ(names[0].text, u"вул. Банкова, 11");
    EXPECT_EQ(names[1].kind, FNX_ALTNAME_PHONE);
    EXPECT_EQ(names[2].kind, FNX_ALTNAME_DNS);
    EXPECT_EQ(names[3].kind, FNX_ALTNAME_EMAIL);
    char edrpou[SFNX_CODE_SIZE] = {}, drfo[SFNX_CODE_SIZE] = {};
    ASSERT_EQ(s->ops->GetCertificateSubjectInfo(s,
                                                decode(issued.certificate),
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                edrpou,
                                                drfo,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr),
              1);
    EXPECT_STREQ(edrpou, "12345678");
    EXPECT_STREQ(drfo, "1234567890");

    // A code longer than its limit is refused; a CA flag off leaves out the path length.
    FnxExtensionValue* v = nullptr;
    // Eleven digits go beyond the EDRPOU code's limit; the eight-digit value above was taken.
    EXPECT_EQ(s->ops->MakeSubjectDirectoryAttributes(
                  s, "12345678901", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &v),
              0);
    EXPECT_EQ(v, nullptr);
    ASSERT_EQ(s->ops->MakeUsageObject(s, 0, 5, &v), 1);
    BlobHolder plain{s};
    ASSERT_EQ(v->ops->Encode(v, &plain.b), FNX_OK);
    // With CA off the value is an empty SEQUENCE, and path length 5 is dropped.
    EXPECT_EQ(plain.bytes(), (Bytes{0x30, 0x00}));
    v->ops->Release(v);
}

TEST_F(FacadeTest, KeyParametersFromBlocksOrAKey)
{
    const DstuSigner& signer = user();
    FnxParameters* fromBlocks = nullptr;
    // No key is given, so the three blocks supply the parameters.
    ASSERT_EQ(s->ops->MakeKeyParameters(
                  s, nullptr, signer.key.curve.data(), signer.key.params.data(), signer.key.sbox.data(), &fromBlocks),
              1);
    uint8_t curve[100], params[156], sbox[64];
    int32_t named = 0;
    ASSERT_EQ(fromBlocks->ops->GetValues(fromBlocks, curve, params, sbox, &named), FNX_OK);
    // Blocks of a standard curve report named as 1.
    EXPECT_EQ(named, 1);
    EXPECT_EQ(std::memcmp(curve, signer.key.curve.data(), 100), 0);
    EXPECT_EQ(std::memcmp(params, signer.key.params.data(), 156), 0);
    fromBlocks->ops->Release(fromBlocks);

    // Another table travels with the parameters; the blocks of the key object stand when a key is given.
    std::array<uint8_t, 64> otherBox = signer.key.sbox;
    // Swapping two entries makes a table that differs from the key's own.
    std::swap(otherBox[0], otherBox[1]);
    FnxPrivateKey* key = nullptr;
    ASSERT_EQ(s->ops->CreatePrivateKey(s, &key), 1);
    keys.push_back(key);
    ASSERT_EQ(s->ops->AddDSTUKeyToPrivateKey(s,
                                             key,
                                             signer.key.privateKey.data(),
                                             signer.key.publicKey.data(),
                                             signer.key.curve.data(),
                                             signer.key.params.data(),
                                             otherBox.data(),
                                             nullptr),
              1);
    FnxParameters* fromKey = nullptr;
    // The key is given and the blocks are null, so the key object's table comes back.
    ASSERT_EQ(s->ops->MakeKeyParameters(s, key, nullptr, nullptr, nullptr, &fromKey), 1);
    ASSERT_EQ(fromKey->ops->GetValues(fromKey, nullptr, nullptr, sbox, nullptr), FNX_OK);
    EXPECT_EQ(std::memcmp(sbox, otherBox.data(), 64), 0);
    fromKey->ops->Release(fromKey);

    // The explicit form of a curve's blocks decodes to the same blocks.
    const Bytes encoded = fennix::DstuParameters::encodeBlocks(
        signer.key.curve.data(), signer.key.params.data(), signer.key.sbox.data(), true);
    // The final true asks for the explicit form both when encoding and when decoding.
    const fennix::DstuParameters back = fennix::DstuParameters::decode(encoded, true);
    EXPECT_EQ(std::memcmp(back.curve().data(), signer.key.curve.data(), 100), 0);
    EXPECT_EQ(std::memcmp(back.params().data(), signer.key.params.data(), 156), 0);
}

} // namespace
} // namespace cms_test
