// The facade's enveloped-data operations: encryption for one and for three recipients, both decryption
// forms, streaming, finding the own entry, and what is refused.
#include "FacadeTestSupport.h"

#include <cstring>

using namespace pki_test;

namespace {

// Fixture for enveloped data: a suite-wide sender, a sign-only identity and three recipients, plus
// a per-test list of envelopes that TearDown releases.
class EnvelopedFacade : public FacadeFixture
{
protected:
    static void SetUpTestSuite()
    {
        FacadeFixture::SetUpTestSuite();
        // The sender can sign and agree keys. signOnly lacks key agreement, which the refusal test
        // relies on. Each recipient can only agree keys.
        sender = new DstuIdentity(pki->make("Sender", kSign | kAgree));
        signOnly = new DstuIdentity(pki->make("Signer only", kSign));
        for (int i = 0; i < 3; ++i) {
            recipients.push_back(pki->make("Recipient " + std::to_string(i), kAgree));
        }
    }

    static void TearDownTestSuite()
    {
        // recipients are held by value, so clearing the vector frees them. The pointers are
        // deleted before the base teardown because the base fixture's pki made them.
        recipients.clear();
        delete signOnly;
        delete sender;
        FacadeFixture::TearDownTestSuite();
    }

    // Records only non-null envelopes, so TearDown releases each of them once and never touches a
    // null. It returns its argument so calls can be chained.
    FnxEnvelopedData* keep(FnxEnvelopedData* env)
    {
        if (env) {
            envelopes.push_back(env);
        }
        return env;
    }

    void TearDown() override
    {
        for (FnxEnvelopedData* e : envelopes) {
            e->ops->Release(e);
        }
        FacadeFixture::TearDown();
    }

    // Encrypts for the first `count` recipients and encodes; extended selects the provider's form.
    Bytes seal(const Bytes& plain, size_t count, bool extended, int32_t isSignedData = 0)
    {
        // Both forms use the sender's key and certificate; the extended call takes a leading
        // argument 2 that the static one lacks. Recipients are taken from the front of recipients,
        // so count may be at most 3.
        TestPrivateKey key(sender, nullptr);
        const DataBlob data{static_cast<int32_t>(plain.size()), const_cast<uint8_t*>(plain.data())};
        FnxEnvelopedData* env = nullptr;
        const int32_t made =
            extended ? s->ops->MakeEnvelopedDataEx(s, 2, &data, isSignedData, key.get(), certificate(*sender), &env)
                     : s->ops->MakeEnvelopedData(s, &data, isSignedData, key.get(), certificate(*sender), &env);
        EXPECT_EQ(made, 1);
        keep(env);
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(s->ops->AddEnvelopeRecipient(s, env, certificate(recipients[i])), 1);
        }
        DataBlob out{0, nullptr};
        // Encoding happens after every recipient has been added, so the DER carries one entry per
        // recipient.
        EXPECT_EQ(s->ops->EncodeEnvelopedData(s, env, &out), 1);
        return take(out);
    }

    FnxEnvelopedData* decodeEnvelope(const Bytes& der)
    {
        // Each call returns a fresh object that keep() records, so the caller never releases it.
        DataBlob in{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
        FnxEnvelopedData* env = nullptr;
        EXPECT_EQ(s->ops->DecodeEnvelopedData(s, &in, &env), 1);
        return keep(env);
    }

    // 1 and the content, or 0.
    int32_t
    open(const Bytes& der, const DstuIdentity& who, bool extended, Bytes& content, int32_t* isSignedData = nullptr)
    {
        // The DER is decoded anew on every call, so no state from an earlier decryption carries
        // over.
        FnxEnvelopedData* env = decodeEnvelope(der);
        TestPrivateKey key(nullptr, &who);
        DataBlob out{0, nullptr};
        int32_t kind = -1;
        const int32_t rc =
            extended
                ? s->ops->DecryptEnvelopedDataEx(
                    s, env, key.get(), certificate(who), certificate(*sender), nullptr, 0, &kind, &out)
                : s->ops->DecryptEnvelopedData(s, env, key.get(), certificate(who), certificate(*sender), &kind, &out);
        // On failure, content and *isSignedData are left untouched; kind is copied out only when
        // decryption succeeded.
        if (rc) {
            content = take(out);
            if (isSignedData) {
                *isSignedData = kind;
            }
        }
        return rc;
    }

    static DstuIdentity* sender;
    static DstuIdentity* signOnly;
    // Shared by all tests; seal(..., count) uses the first count entries.
    static std::vector<DstuIdentity> recipients;
    std::vector<FnxEnvelopedData*> envelopes;
};

DstuIdentity* EnvelopedFacade::sender = nullptr;
DstuIdentity* EnvelopedFacade::signOnly = nullptr;
std::vector<DstuIdentity> EnvelopedFacade::recipients;

// Built once at namespace scope from a fixed text and used as the plaintext throughout.
const Bytes kReport = [] {
    const std::string text = "<DECLAR><DECLARHEAD><TIN>12345678</TIN></DECLARHEAD></DECLAR>";
    return Bytes(text.begin(), text.end());
}();

} // namespace

TEST_F(EnvelopedFacade, EachRecipientDecryptsWithItsKeyInBothForms)
{
    // Four rounds cover the static and extended forms, each with one and with three recipients. In
    // every round each recipient must get back kReport with content kind 0.
    for (const bool extended : {false, true}) {
        for (const size_t count : {size_t{1}, size_t{3}}) {
            SCOPED_TRACE(testing::Message() << (extended ? "extended " : "static ") << count);
            const Bytes sealed = seal(kReport, count, extended);
            for (size_t i = 0; i < count; ++i) {
                Bytes content;
                int32_t isSignedData = -1;
                ASSERT_EQ(open(sealed, recipients[i], extended, content, &isSignedData), 1) << i;
                EXPECT_EQ(content, kReport) << i;
                EXPECT_EQ(isSignedData, 0);

                FnxEnvelopedData* env = decodeEnvelope(sealed);
                char originator[SFNX_NAME_TEXT_SIZE] = {};
                uint8_t serial[20] = {};
                // FindRecipient reports the originator's name and a 20-byte serial. The sender's
                // serial fills the last four bytes, so only bytes 16..19 are compared.
                ASSERT_EQ(s->ops->FindRecipient(s, env, certificate(recipients[i]), originator, serial), 1);
                EXPECT_STREQ(originator, "O=Test PKI, CN=Sender");
                EXPECT_EQ(Bytes(serial + 16, serial + 20), sender->serial);
            }
            // With a single recipient, recipients[1] has no entry in the envelope, so decryption
            // reports 0.
            if (count == 1) {
                Bytes content;
                EXPECT_EQ(open(sealed, recipients[1], extended, content), 0); // not a recipient
            }
        }
    }
}

TEST_F(EnvelopedFacade, SignedDataContentComesBackAsItWas)
{
    // Passing isSignedData 1 marks the content as signed data. Decryption returns that mark as
    // kind 1, with the bytes unchanged.
    const Bytes sealed = seal(kReport, 1, false, 1);
    Bytes content;
    int32_t isSignedData = -1;
    ASSERT_EQ(open(sealed, recipients[0], false, content, &isSignedData), 1);
    EXPECT_EQ(isSignedData, 1);
    EXPECT_EQ(content, kReport);
    // The streaming static form opens data only; the extended one takes signed data too.
    FnxEnvelopedData* env = decodeEnvelope(sealed);
    TestPrivateKey key(nullptr, &recipients[0]);
    EXPECT_EQ(s->ops->OpenEnvelope(s, env, key.get(), certificate(recipients[0]), certificate(*sender)), 0);
    EXPECT_EQ(s->ops->OpenEnvelopeEx(s, env, key.get(), certificate(recipients[0]), certificate(*sender), nullptr, 0),
              1);
}

TEST_F(EnvelopedFacade, StreamingPiecesMatchOneShot)
{
    TestPrivateKey key(sender, nullptr);
    FnxEnvelopedData* env = nullptr;
    // MakeEnvelopeEx starts an envelope with no content yet; UpdateEnvelope then encrypts data in
    // place.
    ASSERT_EQ(s->ops->MakeEnvelopeEx(s, 2, key.get(), certificate(*sender), &env), 1);
    keep(env);
    Bytes data = kReport;
    // Splitting into 7 bytes and the rest shows that the pieces chain. The ASSERT_NE below
    // confirms that data now holds ciphertext.
    DataBlob first{7, data.data()};
    DataBlob rest{static_cast<int32_t>(data.size() - 7), data.data() + 7};
    ASSERT_EQ(s->ops->UpdateEnvelope(s, env, &first), 1);
    ASSERT_EQ(s->ops->UpdateEnvelope(s, env, &rest), 1);
    ASSERT_EQ(s->ops->CompleteEnvelope(s, env), 1);
    ASSERT_NE(data, kReport);
    const DataBlob encrypted{static_cast<int32_t>(data.size()), data.data()};
    // The ciphertext becomes the envelope's content before the recipient is added and the envelope
    // is encoded.
    ASSERT_EQ(env->ops->SetEncryptedContent(env, &encrypted), FNX_OK);
    ASSERT_EQ(s->ops->AddEnvelopeRecipient(s, env, certificate(recipients[2])), 1);
    DataBlob out{0, nullptr};
    ASSERT_EQ(s->ops->EncodeEnvelopedData(s, env, &out), 1);
    const Bytes sealed = take(out);

    FnxEnvelopedData* opened = decodeEnvelope(sealed);
    TestPrivateKey own(nullptr, &recipients[2]);
    // The envelope is opened with recipients[2]'s key; UpdateOpenedEnvelope then decrypts data in
    // place. The final check passes only if both sides ran the same key stream over the same
    // bytes.
    ASSERT_EQ(s->ops->OpenEnvelope(s, opened, own.get(), certificate(recipients[2]), certificate(*sender)), 1);
    DataBlob piece{static_cast<int32_t>(data.size()), data.data()};
    ASSERT_EQ(s->ops->UpdateOpenedEnvelope(s, opened, &piece), 1);
    ASSERT_EQ(s->ops->CompleteOpenedEnvelope(s, opened), 1);
    EXPECT_EQ(data, kReport);
}

TEST_F(EnvelopedFacade, CertificatesWithoutKeyAgreementAreRefused)
{
    TestPrivateKey key(signOnly, nullptr);
    const DataBlob data{static_cast<int32_t>(kReport.size()), const_cast<uint8_t*>(kReport.data())};
    FnxEnvelopedData* env = nullptr;
    // Refused at creation: env stays nullptr, so nothing is kept for release.
    EXPECT_EQ(s->ops->MakeEnvelopedDataEx(s, 2, &data, 0, key.get(), certificate(*signOnly), &env), 0);
    EXPECT_EQ(env, nullptr);
    EXPECT_EQ(s->ops->MakeEnvelopedData(s, &data, 0, key.get(), certificate(*signOnly), &env), 0);

    TestPrivateKey own(sender, nullptr);
    // With the sender's own key the envelope is made, but adding signOnly as a recipient then
    // fails in both the ordinary and the static form.
    ASSERT_EQ(s->ops->MakeEnvelopedDataEx(s, 2, &data, 0, own.get(), certificate(*sender), &env), 1);
    keep(env);
    EXPECT_EQ(s->ops->AddEnvelopeRecipient(s, env, certificate(*signOnly)), 0);
    EXPECT_EQ(s->ops->AddEnvelopeRecipientStatic(s, env, certificate(*signOnly)), 0);
}

TEST_F(EnvelopedFacade, ChangedWrappedKeyOrContentFails)
{
    const Bytes sealed = seal(kReport, 1, false);
    FnxEnvelopedData* env = decodeEnvelope(sealed);
    DataBlob encrypted{0, nullptr};
    // The ciphertext is read from a decoded copy only so that it can be located inside the DER
    // bytes below.
    ASSERT_EQ(env->ops->GetEncryptedContent(env, &encrypted), FNX_OK);
    const Bytes cipher = take(encrypted);

    // The wrapped key is the 44-byte OCTET STRING before the content part; change a byte of it.
    Bytes badKey = sealed;
    const Bytes marker = {0x04, 0x2C};
    // The marker is tag 04 with length 0x2C = 44. at[0] is the tag, at[1] the length and the value
    // starts at at[2], so at[10] is the ninth byte of the wrapped key.
    auto at = std::search(badKey.begin(), badKey.end(), marker.begin(), marker.end());
    ASSERT_NE(at, badKey.end());
    at[10] ^= 0x01;
    Bytes content;
    // Both decryption forms must report 0 once the wrapped key has changed.
    EXPECT_EQ(open(badKey, recipients[0], false, content), 0);
    EXPECT_EQ(open(badKey, recipients[0], true, content), 0);

    // The first byte of the content: the data object no longer decodes.
    Bytes badContent = sealed;
    // c[0] is the first ciphertext byte. After changing it, the decrypted data no longer decodes;
    // this is tested in the static form.
    auto c = std::search(badContent.begin(), badContent.end(), cipher.begin(), cipher.end());
    ASSERT_NE(c, badContent.end());
    c[0] ^= 0x01;
    EXPECT_EQ(open(badContent, recipients[0], false, content), 0);
}

TEST_F(EnvelopedFacade, RecipientWalkAndWrongContentType)
{
    // Three recipients in the extended form; GetRecipientInfo walks them by index 0..2 in the
    // order they were added.
    const Bytes sealed = seal(kReport, 3, true);
    FnxEnvelopedData* env = decodeEnvelope(sealed);
    for (int32_t i = 0; i < 3; ++i) {
        char issuer[SFNX_NAME_TEXT_SIZE], originator[SFNX_NAME_TEXT_SIZE];
        uint8_t serial[20], originatorSerial[20];
        ASSERT_EQ(s->ops->GetRecipientInfo(s, env, i, issuer, serial, originator, originatorSerial), 1) << i;
        EXPECT_STREQ(issuer, ("O=Test PKI, CN=Recipient " + std::to_string(i)).c_str());
        EXPECT_STREQ(originator, "O=Test PKI, CN=Sender");
    }
    // Index 3 is past the last recipient, so the call reports 0; null outputs are accepted there.
    EXPECT_EQ(s->ops->GetRecipientInfo(s, env, 3, nullptr, nullptr, nullptr, nullptr), 0);
    int32_t kind = 0, originatorKind = 0;
    // The Ex form with most outputs null, reading only the two kind values for recipient 1.
    ASSERT_EQ(
        s->ops->GetRecipientInfoEx(
            s, env, 1, &kind, nullptr, nullptr, nullptr, &originatorKind, nullptr, nullptr, nullptr, nullptr, nullptr),
        1);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(originatorKind, 1);

    // A signed-data ContentInfo is not enveloped data.
    const Bytes signedData = {
        0x30, 0x0F, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02, 0xA0, 0x02, 0x30, 0x00};
    DataBlob in{static_cast<int32_t>(signedData.size()), const_cast<uint8_t*>(signedData.data())};
    FnxEnvelopedData* none = nullptr;
    // The call is refused without creating an object, so none stays nullptr.
    EXPECT_EQ(s->ops->DecodeEnvelopedData(s, &in, &none), 0);
    EXPECT_EQ(none, nullptr);
}
