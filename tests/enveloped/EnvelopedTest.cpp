// Enveloped data of the model: DSTU 4145 key agreement with static and ephemeral originators, several
// recipients, the published key-agreement vector, and what an independent decoder reads.
#include "outside/fennix/Enveloped.h"

#include "outside/dstu4145/Dstu4145.h"
#include "outside/fennix/Library.h"
#include "outside/gost/Gost28147.h"
#include "outside/quillon/Quillon.h"
#include "tests/support/IndependentEnvelopes.h"
#include "tests/support/TestPki.h"

#include "ext/Fennix.h"

#include <gtest/gtest.h>

#include <openssl/cms.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string_view>

using namespace pki_test;
using fennix::EnvelopedData;
namespace der = fennix::der;

namespace {

// Reads two digits at a time; std::stoi throws on a pair that is not hex.
Bytes fromHex(std::string_view hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// A big-endian number as the adapter's 76-byte little-endian block.
std::array<uint8_t, 76> field(std::string_view hex)
{
    // An odd length gets a leading zero so the bytes pair from the least significant end.
    std::string padded(hex.size() % 2 ? "0" : "");
    padded += hex;
    const Bytes be = fromHex(padded);
    std::array<uint8_t, 76> out{};
    // Reversed so the least significant byte comes first; bytes past the number stay zero.
    for (size_t i = 0; i < be.size(); ++i) {
        out[i] = be[be.size() - 1 - i];
    }
    return out;
}

// An agreement key on the test PKI's curve parameters, with the identity's public key and a copy
// of its private key.
fennix::AgreementKey agreementKey(const DstuIdentity& id)
{
    fennix::AgreementKey key{fennix::DstuParameters::decode(TestPki::curveParameters(), true), id.publicKey, {}};
    key.privateKey.assign(id.privateKey.begin(), id.privateKey.end());
    return key;
}

class EnvelopedModel : public ::testing::Test
{
protected:
    // One PKI, a sender that may sign and agree, and three agreement-only recipients, made once
    // and shared by every test of the suite.
    static void SetUpTestSuite()
    {
        pki = new TestPki();
        sender = new DstuIdentity(pki->make("Sender", kSign | kAgree));
        for (int i = 0; i < 3; ++i) {
            recipients.push_back(pki->make("Recipient " + std::to_string(i), kAgree));
        }
    }

    // Frees the shared identities and the PKI in reverse order of creation.
    static void TearDownTestSuite()
    {
        recipients.clear();
        delete sender;
        delete pki;
    }

    // Encrypts plain in place through the sealer, stores the ciphertext in the envelope, adds the
    // first count recipients and attaches the sender's certificate; recipient 1 is named by key
    // identifier, the others by issuer and serial.
    static Bytes seal(const Bytes& plain, size_t count, bool ephemeral)
    {
        const auto senderCert = decoded(*sender);
        fennix::EnvelopeSealer sealer(agreementKey(*sender),
                                      fennix::partyOf(senderCert, fennix::IdIssuerSerial),
                                      ephemeral,
                                      fennix::oids::kData,
                                      fennix::defaultSbox());
        Bytes data = plain;
        // Two pieces: the stream must not depend on how the caller cuts it.
        sealer.update(data.data(), 5);
        // With the 34-byte plaintext the pieces are 5 and 29 bytes.
        sealer.update(data.data() + 5, data.size() - 5);
        sealer.complete();
        // The sealer encrypts in place, so the buffer now holds the ciphertext that becomes the
        // encrypted content.
        sealer.envelope().encryptedContent = data;
        for (size_t i = 0; i < count; ++i) {
            const DstuIdentity& r = recipients[i];
            sealer.addRecipient(fennix::partyOf(decoded(r), i == 1 ? fennix::IdKeyIdentifier : fennix::IdIssuerSerial),
                                r.publicKey);
        }
        sealer.envelope().certificates.push_back(sender->der);
        return sealer.envelope().encodeContentInfo();
    }

    // A static originator's public key is passed in only when withSender is set; the opener
    // decrypts the content in place and the plaintext is returned.
    static Bytes open(const Bytes& contentInfo, const DstuIdentity& who, bool withSender)
    {
        const EnvelopedData env = EnvelopedData::decodeContentInfo(contentInfo);
        std::optional<std::array<uint8_t, 76>> originator;
        if (withSender) {
            originator = sender->publicKey;
        }
        fennix::EnvelopeOpener opener(env, decoded(who), agreementKey(who), originator);
        Bytes data = env.encryptedContent;
        opener.update(data.data(), data.size());
        opener.complete();
        return data;
    }

    static TestPki* pki;
    static DstuIdentity* sender;
    static std::vector<DstuIdentity> recipients;
};

TestPki* EnvelopedModel::pki = nullptr;
DstuIdentity* EnvelopedModel::sender = nullptr;
std::vector<DstuIdentity> EnvelopedModel::recipients;

const Bytes kPlain = {'r', 'e', 'p', 'o', 'r', 't', ' ', 'J', '0', '1', '0', '0', '1', '1', '5', ' ', 'o',
                      'f', ' ', 'a', 'n', ' ', 'o', 'r', 'g', 'a', 'n', 'i', 's', 'a', 't', 'i', 'o', 'n'};

} // namespace

TEST_F(EnvelopedModel, EveryRecipientOpensWhatWasSealedForOneAndForThree)
{
    struct Case
    {
        size_t count;
        bool ephemeral;
    } cases[] = {{1, false}, {3, false}, {3, true}};

    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << (c.ephemeral ? " ephemeral" : " static"));
        const Bytes sealed = seal(kPlain, c.count, c.ephemeral);
        const EnvelopedData env = EnvelopedData::decodeContentInfo(sealed);
        // All recipients share one agreement group with a single 64-byte UKM.
        ASSERT_EQ(env.groups.size(), 1u);
        // An ephemeral originator is named by its public key, a static one by issuer and serial.
        EXPECT_EQ(env.groups[0].originator.kind, c.ephemeral ? fennix::IdPublicKey : fennix::IdIssuerSerial);
        EXPECT_EQ(env.groups[0].ukm.size(), 64u);
        ASSERT_EQ(env.groups[0].recipients.size(), c.count);
        EXPECT_NE(env.encryptedContent, kPlain);
        for (size_t i = 0; i < c.count; ++i) {
            // A static originator's key comes from its certificate; an ephemeral one travels in the envelope.
            EXPECT_EQ(open(sealed, recipients[i], !c.ephemeral), kPlain) << i;
        }
        // The sender is no recipient.
        EXPECT_THROW(open(sealed, *sender, true), fennix::ResultError);
    }
}

TEST_F(EnvelopedModel, ChangedWrappedKeyFails)
{
    const Bytes sealed = seal(kPlain, 1, false);
    EnvelopedData env = EnvelopedData::decodeContentInfo(sealed);
    // Flipping one bit at byte 20 of the wrapped key must make the opener's constructor throw.
    env.groups[0].recipients[0].wrappedKey[20] ^= 0x01;
    try {
        fennix::EnvelopeOpener opener(env, decoded(recipients[0]), agreementKey(recipients[0]), sender->publicKey);
        FAIL() << "a changed wrapped key opened";
    } catch (const fennix::ResultError& e) {
        EXPECT_NE(e.code(), FNX_OK);
    }
}

TEST_F(EnvelopedModel, AKeyWrappedUnderTheShortenedSharedSecretOpens)
{
    // Some senders derive the key-encryption key from the shared coordinate with its leading zero bytes
    // dropped. Ephemeral originators are drawn until the coordinate starts with a zero byte; the recipient's
    // wrapped key is then made again under the shortened form, which the full form cannot open.
    const DstuIdentity& who = recipients[0];
    const fennix::AgreementKey key = agreementKey(who);
    const auto& curve = key.params.curve();
    const auto& params = key.params.params();
    bool found = false;
    // Up to 2000 ephemeral seals; each draws a new originator key until one gives the shortened
    // form.
    for (int attempt = 0; attempt < 2000 && !found; ++attempt) {
        EnvelopedData env = EnvelopedData::decodeContentInfo(seal(kPlain, 1, true));
        const fennix::AgreementGroup& group = env.groups[0];
        const auto peer = key.params.publicKey(group.originator.publicKey);
        const auto ukmLength = static_cast<uint32_t>(group.ukm.size());
        uint8_t shortKek[32] = {};
        const int32_t form = quillon::ECDHUACalculateShortenedSharedKey(curve.data(),
                                                                        params.data(),
                                                                        key.privateKey.data(),
                                                                        peer.data(),
                                                                        nullptr,
                                                                        group.ukm.data(),
                                                                        ukmLength,
                                                                        nullptr,
                                                                        0,
                                                                        shortKek);
        // 0 fails the test; only a return of 1 is taken as the case sought, other results draw
        // again.
        ASSERT_NE(form, 0);
        if (form != 1) {
            continue;
        }
        found = true;
        uint8_t fullKek[32] = {};
        ASSERT_EQ(quillon::ECDHUACalculateSharedKey(curve.data(),
                                                    params.data(),
                                                    key.privateKey.data(),
                                                    peer.data(),
                                                    nullptr,
                                                    group.ukm.data(),
                                                    ukmLength,
                                                    nullptr,
                                                    0,
                                                    fullKek),
                  1);
        Bytes& wrapped = env.groups[0].recipients[0].wrappedKey;
        uint8_t contentKey[32] = {};
        // The content key is unwrapped with the full KEK, wrapped again under the shortened KEK
        // with a fixed IV, and the full KEK must then fail, so opening succeeds only if the opener
        // also tries the shortened form.
        ASSERT_EQ(quillon::GOST28147UnwrapSharedKey(fullKek, wrapped.data(), env.sbox.data(), contentKey), 1);
        const uint8_t iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        ASSERT_EQ(quillon::GOST28147WrapSharedKey(shortKek, contentKey, env.sbox.data(), iv, nullptr, wrapped.data()),
                  1);
        EXPECT_EQ(quillon::GOST28147UnwrapSharedKey(fullKek, wrapped.data(), env.sbox.data(), contentKey), 0);
        EXPECT_EQ(open(env.encodeContentInfo(), who, false), kPlain);
    }
    EXPECT_TRUE(found);
}

TEST_F(EnvelopedModel, AnEnvelopeThatCarriesNoTableOpensWithTheDefaultBlockOfItsSender)
{
    // The sender's parameters (a named curve) name no table and the cipher parameters leave the DKE out: they
    // count as naming the DSTU 4145 default block, for the key derivation and the content alike.
    EXPECT_EQ(Bytes(fennix::defaultSbox().begin(), fennix::defaultSbox().begin() + 4), fromHex("8A09CD46"));
    // The other table of envelopes without one (a separate key-agreement key in a static opening) is the
    // published test parameter set of GOST R 34.11-94.
    const Bytes dke = fennix::dkeFromSbox(fennix::gostR3411TestSbox());
    // Only the first and last eight bytes of the derived DKE are checked.
    EXPECT_EQ(Bytes(dke.begin(), dke.begin() + 8), fromHex("4A92D80E6B1C7F53"));
    EXPECT_EQ(Bytes(dke.end() - 8, dke.end()), fromHex("1FD057A4923E6B8C"));

    const auto senderCert = decoded(*sender);
    // The test PKI's curve parameters carry no table of their own, so the default applies.
    ASSERT_FALSE(fennix::DstuParameters::decode(TestPki::curveParameters(), true).ownSbox());
    for (bool ephemeral : {false, true}) {
        SCOPED_TRACE(ephemeral ? "ephemeral" : "static");
        fennix::EnvelopeSealer sealer(agreementKey(*sender),
                                      fennix::partyOf(senderCert, fennix::IdIssuerSerial),
                                      ephemeral,
                                      fennix::oids::kData,
                                      fennix::defaultSbox());
        Bytes data = kPlain;
        sealer.update(data.data(), data.size());
        sealer.complete();
        sealer.envelope().encryptedContent = data;
        sealer.addRecipient(fennix::partyOf(decoded(recipients[0]), fennix::IdIssuerSerial), recipients[0].publicKey);
        // Dropping the carried table from the encoding; the decoded envelope must report it absent
        // and still open for static and ephemeral originators.
        sealer.envelope().sboxCarried = false;
        const Bytes sealed = sealer.envelope().encodeContentInfo();
        EXPECT_FALSE(EnvelopedData::decodeContentInfo(sealed).sboxCarried);
        EXPECT_EQ(open(sealed, recipients[0], !ephemeral), kPlain);
    }
}

TEST_F(EnvelopedModel, KeyAgreementReproducesThePublishedVector)
{
    // Originator d1 and recipient Q2 of the vector, with its UKM: the wrapped key must open under the
    // published key-encryption key, and the content under the key inside.
    auto curve = dstu4145::Curve::standard(dstu4145::Basis::Polynomial, 6);
    dstu4145::Point q2;
    q2.infinity = false;
    // Big-endian coordinates of the vector's recipient key, turned into the 76-byte little-endian
    // blocks.
    q2.x = field("A38BB0882413D8E7F3306F827BDBE2A19F7E2290F0BF43BB04315272533C218E");
    q2.y = field("158969BCCCE7C6AF052C91CAAD57183E9734D02E0038931AF8646BFB317611281");
    std::array<uint8_t, 76> q2Compressed{};
    ASSERT_EQ(curve->compress(q2, q2Compressed), dstu4145::Status::Ok);
    // Only the private key d1 is given; the public key of the originator is left empty.
    fennix::AgreementKey originator{fennix::DstuParameters::decode(TestPki::curveParameters(), true), {}, {}};
    const auto d1 = field("2A45EAFE4CD469F811737780C57253360FBCC58E134C9A1FDCD10B0E4529A143");
    originator.privateKey.assign(d1.begin(), d1.end());

    fennix::EnvelopeSealer sealer(
        originator, fennix::partyOf(decoded(*sender), 1), false, fennix::oids::kData, fennix::defaultSbox());
    Bytes data = kPlain;
    sealer.update(data.data(), data.size());
    sealer.complete();
    // The vector's UKM replaces the drawn one before the recipient is added, so the wrapped key is
    // derived from it.
    sealer.envelope().groups[0].ukm = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
                                              "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f");
    sealer.addRecipient(fennix::partyOf(decoded(recipients[0]), 1), q2Compressed);
    const EnvelopedData& env = sealer.envelope();

    gost::Gost28147 cipher;
    cipher.setPackedSBox(env.sbox.data());
    // The published key-encryption key, set directly: the recipient's wrapped key must unwrap
    // under it.
    cipher.setKey(fromHex("56c37777b65d2f5126b5eb84089717890034071ed65d572b6cd50f32767c28cb").data());
    uint8_t contentKey[32] = {};
    ASSERT_TRUE(cipher.unwrapKey(env.groups[0].recipients[0].wrappedKey.data(), contentKey));
    gost::Gost28147 content;
    content.setPackedSBox(env.sbox.data());
    content.setKey(contentKey);
    gost::Gost28147Stream stream{};
    gost::Gost28147::cfbStart(stream, env.iv.data());
    // The buffer holds the sealer's in-place ciphertext; CFB with the unwrapped key and the
    // envelope's IV must restore the plaintext.
    content.cfbDecrypt(stream, data.data(), data.size());
    EXPECT_EQ(data, kPlain);
}

TEST_F(EnvelopedModel, OpenSslReadsTheStructure)
{
    const Bytes sealed = seal(kPlain, 3, false);
    const unsigned char* p = sealed.data();
    CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(sealed.size()));
    ASSERT_NE(cms, nullptr);
    EXPECT_EQ(OBJ_obj2nid(CMS_get0_type(cms)), NID_pkcs7_enveloped);
    STACK_OF(CMS_RecipientInfo)* infos = CMS_get0_RecipientInfos(cms);
    // All three recipients sit in one key-agreement RecipientInfo, with one encrypted key each.
    ASSERT_EQ(sk_CMS_RecipientInfo_num(infos), 1);
    CMS_RecipientInfo* kari = sk_CMS_RecipientInfo_value(infos, 0);
    EXPECT_EQ(CMS_RecipientInfo_type(kari), CMS_RECIPINFO_AGREE);
    EXPECT_EQ(sk_CMS_RecipientEncryptedKey_num(CMS_RecipientInfo_kari_get0_reks(kari)), 3);
    CMS_ContentInfo_free(cms);
}

TEST(EnvelopedStructure, MalformedEnvelopesAreRejected)
{
    // Empty input, an empty SEQUENCE, a SEQUENCE holding only a one-byte OID, and a ContentInfo of
    // another type; each must throw.
    const std::vector<Bytes> cases = {
        {},
        {0x30, 0x00},
        {0x30, 0x03, 0x06, 0x01, 0x00},
        // A signed-data ContentInfo.
        {0x30, 0x0F, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02, 0xA0, 0x02, 0x30, 0x00},
    };
    for (const Bytes& c : cases) {
        EXPECT_ANY_THROW(EnvelopedData::decodeContentInfo(c));
    }
}

TEST(EnvelopedStructure, SubstitutionBlockSurvivesItsTableForm)
{
    std::array<uint8_t, 64> sbox{};
    for (size_t i = 0; i < 64; ++i) {
        // Arbitrary byte values; the table must come back unchanged from its DKE form.
        sbox[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    const Bytes dke = fennix::dkeFromSbox(sbox);
    EXPECT_EQ(fennix::sboxFromDke(dke), sbox);
}

// The entry point of the shortened shared secret is optional: an adapter over a library without it loads
// and opens full-length envelopes; only the shortened form (a secret that starts with a zero byte the
// sender left out) needs it.
TEST_F(EnvelopedModel, AnAdapterLibraryWithoutTheShortenedSecretOpensFullLengthEnvelopes)
{
    namespace fs = std::filesystem;
    // A directory named by process id, so separate runs do not collide; it receives the library
    // without the shortened-secret entry point under the name libQuillon.so, next to
    // libQuilmark.so.
    const fs::path dir = fs::temp_directory_path() / ("qax-without-shortened-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::copy_file(QUILLON_WITHOUT_SHORTENED_LIBRARY, dir / "libQuillon.so", fs::copy_options::overwrite_existing);
    fs::copy_file(QUILMARK_LIBRARY, dir / "libQuilmark.so", fs::copy_options::overwrite_existing);
    const Bytes expected = independentContent();
    // The content of an envelope opened over the adapter in use, or nothing.
    const auto open = [&](const IndependentEnvelopes& f) -> std::optional<Bytes> {
        const EnvelopedData env = EnvelopedData::decodeContentInfo(f.enveloped);
        const auto own = fennix::X509Certificate::decode(f.recipientCertificate);
        const auto from = fennix::X509Certificate::decode(f.senderCertificate);
        const fennix::DstuParameters senderParams = fennix::dstuParametersOf(from);
        fennix::AgreementKey key{fennix::dstuParametersOf(own), f.recipientKey.publicKey, f.recipientKey.privateKey};
        try {
            fennix::EnvelopeOpener opener(
                env, own, key, senderParams.publicKey(from.publicKeyBits()), fennix::EnvelopeSender{senderParams});
            Bytes data = env.encryptedContent;
            opener.update(data.data(), data.size());
            opener.complete();
            return data;
        } catch (...) {
            return std::nullopt;
        }
    };
    {
        // A CSP loaded from that directory is initialized, seeded and made the library's CSP until
        // the block ends, when the PKI's CSP is put back.
        nostrel::CSP csp(dir);
        CSPObject* self = csp.object();
        ASSERT_EQ(self->ops->Initialize(self), CSP_OK);
        uint8_t seed[8] = {2, 7, 1, 8, 2, 8, 1, 8};
        uint8_t key[32] = {5};
        ASSERT_EQ(self->ops->SeedRandom(self, nullptr, seed, key), CSP_OK);
        fennix::Library::instance().setCsp(self);
        for (const IndependentEnvelopes& f : allIndependentEnvelopes()) {
            SCOPED_TRACE(f.curve);
            // Envelopes that need the shortened secret must fail to open; every other one must
            // give the expected content.
            EXPECT_EQ(open(f), f.shortenedSecret ? std::nullopt : std::optional(expected));
        }
        fennix::Library::instance().setCsp(pki->csp());
    }
    // The whole library opens both.
    for (const IndependentEnvelopes& f : allIndependentEnvelopes()) {
        SCOPED_TRACE(f.curve);
        EXPECT_EQ(open(f), std::optional(expected));
    }
    fs::remove_all(dir);
}
