// The facade's enveloped-data operations: encryption for one and for three recipients, both decryption
// forms, streaming, finding the own entry, and what is refused.
#include "outside/fennix/Enveloped.h"
#include "outside/fennix/Signing.h"
#include "tests/support/FacadeTestSupport.h"
#include "tests/support/IndependentEnvelopes.h"
#include "tests/support/TestKeyModule.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

using namespace pki_test;

namespace {

// Fixture for the enveloped-data facade tests. Identities that every test shares are static and
// made once per suite. Each test keeps its own list of envelope handles, and TearDown releases
// them after that test.
class EnvelopedFacade : public FacadeFixture
{
protected:
    static void SetUpTestSuite()
    {
        // The base suite setup runs first so that pki is ready before any identity is made with
        // it.
        FacadeFixture::SetUpTestSuite();
        // The sender and the dual identity can both sign and agree. signOnly lacks kAgree, so the
        // refusal tests use it to show that a certificate without key agreement is turned away.
        sender = new DstuIdentity(pki->make("Sender", kSign | kAgree));
        dual = new DstuIdentity(pki->make("Dual recipient", kSign | kAgree));
        signOnly = new DstuIdentity(pki->make("Signer only", kSign));
        // Makes three agreement-only recipients named "Recipient 0" to "Recipient 2". Later string
        // checks rebuild these names from the index.
        for (int i = 0; i < 3; ++i) {
            recipients.push_back(pki->make("Recipient " + std::to_string(i), kAgree));
        }
    }

    static void TearDownTestSuite()
    {
        // Teardown runs in reverse order of setup. The identities go before the base teardown,
        // which runs last.
        recipients.clear();
        delete signOnly;
        delete dual;
        delete sender;
        FacadeFixture::TearDownTestSuite();
    }

    // Returns its argument so a call can be wrapped inline. A null handle is passed through and
    // never registered, so a failed make or decode adds nothing to release.
    FnxEnvelopedData* keep(FnxEnvelopedData* env)
    {
        if (env) {
            envelopes.push_back(env);
        }
        return env;
    }

    void TearDown() override
    {
        // Releases every envelope kept during the test, including those made only to be decoded.
        // Handles that were never passed to keep are not touched here.
        for (FnxEnvelopedData* e : envelopes) {
            e->ops->Release(e);
        }
        FacadeFixture::TearDown();
    }

    // Encrypts for the first `count` recipients and encodes; extended selects the provider's form.
    Bytes seal(const Bytes& plain, size_t count, bool extended, int32_t isSignedData = 0)
    {
        // The sender's identity fills the first slot of the test key. Recipient-side keys put the
        // identity in the second slot.
        TestPrivateKey key(sender, nullptr);
        const DataBlob data{static_cast<int32_t>(plain.size()), const_cast<uint8_t*>(plain.data())};
        FnxEnvelopedData* env = nullptr;
        // The extended form is given cipher selector 2, the only value
        // OnlyTheSupportedCipherSelectorIsAccepted shows to be accepted.
        const int32_t made =
            extended ? s->ops->MakeEnvelopedDataEx(s, 2, &data, isSignedData, key.get(), certificate(*sender), &env)
                     : s->ops->MakeEnvelopedData(s, &data, isSignedData, key.get(), certificate(*sender), &env);
        // EXPECT records a failure but does not leave the helper, so the remaining steps still
        // run.
        EXPECT_EQ(made, 1);
        keep(env);
        // Adds recipients in index order. The walk in RecipientWalkAndWrongContentType depends on
        // entry i being Recipient i.
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(s->ops->AddEnvelopeRecipient(s, env, certificate(recipients[i])), 1);
        }
        DataBlob out{0, nullptr};
        // Encodes only after all recipients are added, so every entry is in the DER that is
        // returned.
        EXPECT_EQ(s->ops->EncodeEnvelopedData(s, env, &out), 1);
        return take(out);
    }

    FnxEnvelopedData* decodeEnvelope(const Bytes& der)
    {
        // Each call decodes a new object and keeps it, so a test can decode the same DER many
        // times without releasing anything itself.
        DataBlob in{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
        FnxEnvelopedData* env = nullptr;
        EXPECT_EQ(s->ops->DecodeEnvelopedData(s, &in, &env), 1);
        return keep(env);
    }

    // 1 and the content, or 0.
    int32_t
    open(const Bytes& der, const DstuIdentity& who, bool extended, Bytes& content, int32_t* isSignedData = nullptr)
    {
        // Decodes a new envelope so that opening never reuses an object from an earlier call.
        FnxEnvelopedData* env = decodeEnvelope(der);
        // The recipient's identity goes in the second slot of the test key. The first slot is
        // empty.
        TestPrivateKey key(nullptr, &who);
        DataBlob out{0, nullptr};
        // Starts at -1 so a caller can tell whether the provider wrote a kind.
        int32_t kind = -1;
        // The extended form passes nullptr and 0 for the originator key bytes. It then depends on
        // the sender certificate, as the static form does.
        const int32_t rc =
            extended
                ? s->ops->DecryptEnvelopedDataEx(
                    s, env, key.get(), certificate(who), certificate(*sender), nullptr, 0, &kind, &out)
                : s->ops->DecryptEnvelopedData(s, env, key.get(), certificate(who), certificate(*sender), &kind, &out);
        // The content and the kind are written only on success. When the call returns 0, the
        // caller's buffers keep their earlier values.
        if (rc) {
            content = take(out);
            if (isSignedData) {
                *isSignedData = kind;
            }
        }
        return rc;
    }

    // Decrypts for `who` with a private key built by the caller; the sender certificate is optional in the
    // extended form.
    int32_t openWith(const Bytes& der,
                     const DstuIdentity& who,
                     TestPrivateKey& key,
                     bool extended,
                     const DstuIdentity* from,
                     Bytes& content)
    {
        // Unlike open, the caller supplies the key, which may be held in a key module. The caller
        // may also leave out the sender, for envelopes that carry the originator's key.
        FnxEnvelopedData* env = decodeEnvelope(der);
        // A null from gives a null sender certificate. Only the extended form is opened this way
        // in the dynamic cases.
        FnxCertificate* senderCert = from ? certificate(*from) : nullptr;
        DataBlob out{0, nullptr};
        int32_t kind = -1;
        const int32_t rc =
            extended ? s->ops->DecryptEnvelopedDataEx(
                s, env, key.get(), certificate(who), senderCert, nullptr, 0, &kind, &out)
                     : s->ops->DecryptEnvelopedData(s, env, key.get(), certificate(who), senderCert, &kind, &out);
        // As in open, content is left unchanged when decryption fails.
        if (rc) {
            content = take(out);
        }
        return rc;
    }

    // These static pointers are owned by the suite and live from SetUpTestSuite to
    // TearDownTestSuite.
    static DstuIdentity* sender;
    static DstuIdentity* dual;
    static DstuIdentity* signOnly;
    static std::vector<DstuIdentity> recipients;
    // Per test: filled by keep and emptied by releasing in TearDown.
    std::vector<FnxEnvelopedData*> envelopes;
};

DstuIdentity* EnvelopedFacade::sender = nullptr;
DstuIdentity* EnvelopedFacade::dual = nullptr;
DstuIdentity* EnvelopedFacade::signOnly = nullptr;
std::vector<DstuIdentity> EnvelopedFacade::recipients;

// A fixed payload that every round trip compares against. It is longer than 7 bytes, which the
// streaming test needs for its split.
const Bytes kReport = [] {
    const std::string text = "<DECLAR><DECLARHEAD><TIN>12345678</TIN></DECLARHEAD></DECLAR>";
    return Bytes(text.begin(), text.end());
}();

} // namespace

TEST_F(EnvelopedFacade, EachRecipientDecryptsWithItsKeyInBothForms)
{
    // Covers four combinations: the static and extended forms, each with one and with three
    // recipients.
    for (const bool extended : {false, true}) {
        for (const size_t count : {size_t{1}, size_t{3}}) {
            // Labels failures with the form and the recipient count, because the same assertions
            // run in every combination.
            SCOPED_TRACE(testing::Message() << (extended ? "extended " : "static ") << count);
            const Bytes sealed = seal(kReport, count, extended);
            for (size_t i = 0; i < count; ++i) {
                Bytes content;
                int32_t isSignedData = -1;
                // Each recipient opens the same DER with its own key and certificate.
                ASSERT_EQ(open(sealed, recipients[i], extended, content, &isSignedData), 1) << i;
                EXPECT_EQ(content, kReport) << i;
                // seal was given the default of 0 for isSignedData, so the decrypted kind must
                // also be 0.
                EXPECT_EQ(isSignedData, 0);

                FnxEnvelopedData* env = decodeEnvelope(sealed);
                char originator[SFNX_NAME_TEXT_SIZE] = {};
                uint8_t serial[20] = {};
                // FindRecipient looks up the recipient's entry and reports the originator's name
                // and serial.
                ASSERT_EQ(s->ops->FindRecipient(s, env, certificate(recipients[i]), originator, serial), 1);
                EXPECT_STREQ(originator, "O=Test PKI, CN=Sender");
                // The serial is right-aligned in the 20-byte buffer. The fixed offset 16 compares
                // four bytes, while later tests compute the offset from the serial's size.
                EXPECT_EQ(Bytes(serial + 16, serial + 20), sender->serial);
            }
            // Only with one recipient is recipients[1] outside the envelope, which makes it a
            // valid negative case.
            if (count == 1) {
                Bytes content;
                EXPECT_EQ(open(sealed, recipients[1], extended, content), 0); // not a recipient
            }
        }
    }
}

TEST_F(EnvelopedFacade, SignedDataContentComesBackAsItWas)
{
    // Sealed with isSignedData 1 in the static form.
    const Bytes sealed = seal(kReport, 1, false, 1);
    Bytes content;
    int32_t isSignedData = -1;
    ASSERT_EQ(open(sealed, recipients[0], false, content, &isSignedData), 1);
    // The flag given at sealing comes back from decryption unchanged, and the content bytes are
    // not altered.
    EXPECT_EQ(isSignedData, 1);
    EXPECT_EQ(content, kReport);
    // The streaming static form opens data only; the extended one takes signed data too.
    FnxEnvelopedData* env = decodeEnvelope(sealed);
    TestPrivateKey key(nullptr, &recipients[0]);
    // The static streaming open returns 0 on an envelope marked as signed data.
    EXPECT_EQ(s->ops->OpenEnvelope(s, env, key.get(), certificate(recipients[0]), certificate(*sender)), 0);
    EXPECT_EQ(s->ops->OpenEnvelopeEx(s, env, key.get(), certificate(recipients[0]), certificate(*sender), nullptr, 0),
              1);
}

TEST_F(EnvelopedFacade, StreamingPiecesMatchOneShot)
{
    // Streaming encryption works in place on a copy of kReport.
    TestPrivateKey key(sender, nullptr);
    FnxEnvelopedData* env = nullptr;
    ASSERT_EQ(s->ops->MakeEnvelopeEx(s, 2, key.get(), certificate(*sender), &env), 1);
    keep(env);
    Bytes data = kReport;
    // Splits after 7 bytes, so the second update starts in the middle of the content and the
    // pieces must chain.
    DataBlob first{7, data.data()};
    DataBlob rest{static_cast<int32_t>(data.size() - 7), data.data() + 7};
    ASSERT_EQ(s->ops->UpdateEnvelope(s, env, &first), 1);
    ASSERT_EQ(s->ops->UpdateEnvelope(s, env, &rest), 1);
    // Completion ends the encryption. The buffer now holds the ciphertext that the one-shot forms
    // would place in the envelope themselves.
    ASSERT_EQ(s->ops->CompleteEnvelope(s, env), 1);
    // Confirms that the update calls overwrote the buffer instead of leaving the plain text.
    ASSERT_NE(data, kReport);
    const DataBlob encrypted{static_cast<int32_t>(data.size()), data.data()};
    // The streaming form does not store the ciphertext in the envelope, so it is set explicitly
    // before encoding.
    ASSERT_EQ(env->ops->SetEncryptedContent(env, &encrypted), FNX_OK);
    // The recipient is added after the content is set, which shows that this order is accepted.
    ASSERT_EQ(s->ops->AddEnvelopeRecipient(s, env, certificate(recipients[2])), 1);
    DataBlob out{0, nullptr};
    ASSERT_EQ(s->ops->EncodeEnvelopedData(s, env, &out), 1);
    const Bytes sealed = take(out);

    FnxEnvelopedData* opened = decodeEnvelope(sealed);
    TestPrivateKey own(nullptr, &recipients[2]);
    // OpenEnvelope prepares the decryption with the recipient's key. The content itself then
    // passes through the update and complete calls.
    ASSERT_EQ(s->ops->OpenEnvelope(s, opened, own.get(), certificate(recipients[2]), certificate(*sender)), 1);
    DataBlob piece{static_cast<int32_t>(data.size()), data.data()};
    // Decrypts the whole ciphertext in one piece, in place in the same buffer.
    ASSERT_EQ(s->ops->UpdateOpenedEnvelope(s, opened, &piece), 1);
    ASSERT_EQ(s->ops->CompleteOpenedEnvelope(s, opened), 1);
    // After completion, the buffer holds the original payload again.
    EXPECT_EQ(data, kReport);
}

TEST_F(EnvelopedFacade, OnlyTheSupportedCipherSelectorIsAccepted)
{
    TestPrivateKey key(sender, nullptr);
    const DataBlob data{static_cast<int32_t>(kReport.size()), const_cast<uint8_t*>(kReport.data())};
    // Every selector other than 2 is refused, including 0, its neighbours and a negative value.
    for (int32_t cipher : {0, 1, 3, -1}) {
        SCOPED_TRACE(cipher);
        FnxEnvelopedData* env = nullptr;
        EXPECT_EQ(s->ops->MakeEnvelopedDataEx(s, cipher, &data, 0, key.get(), certificate(*sender), &env), 0);
        EXPECT_EQ(s->ops->MakeEnvelopeEx(s, cipher, key.get(), certificate(*sender), &env), 0);
        // env is shared by both calls, so this check shows that neither refused call wrote a
        // handle.
        EXPECT_EQ(env, nullptr);
    }
    FnxEnvelopedData* env = nullptr;
    // The same key and certificate with selector 2 succeed. The refusals were therefore caused by
    // the selector alone.
    ASSERT_EQ(s->ops->MakeEnvelopeEx(s, 2, key.get(), certificate(*sender), &env), 1);
    keep(env);
}

TEST_F(EnvelopedFacade, CertificatesWithoutKeyAgreementAreRefused)
{
    // signOnly has no agreement capability, so every make call is expected to fail.
    TestPrivateKey key(signOnly, nullptr);
    const DataBlob data{static_cast<int32_t>(kReport.size()), const_cast<uint8_t*>(kReport.data())};
    FnxEnvelopedData* env = nullptr;
    EXPECT_EQ(s->ops->MakeEnvelopedDataEx(s, 2, &data, 0, key.get(), certificate(*signOnly), &env), 0);
    EXPECT_EQ(env, nullptr);
    // Only the final check on env covers these three calls together. env is already null from the
    // first check.
    EXPECT_EQ(s->ops->MakeEnvelopedData(s, &data, 0, key.get(), certificate(*signOnly), &env), 0);
    EXPECT_EQ(s->ops->MakeEnvelope(s, key.get(), certificate(*signOnly), &env), 0);
    EXPECT_EQ(s->ops->MakeEnvelopeEx(s, 2, key.get(), certificate(*signOnly), &env), 0);
    EXPECT_EQ(env, nullptr);

    TestPrivateKey own(sender, nullptr);
    // A valid sender envelope, used to show that signOnly is also refused as a recipient.
    ASSERT_EQ(s->ops->MakeEnvelopedDataEx(s, 2, &data, 0, own.get(), certificate(*sender), &env), 1);
    keep(env);
    // Both the dynamic-capable add and the static add refuse a certificate without key agreement.
    EXPECT_EQ(s->ops->AddEnvelopeRecipient(s, env, certificate(*signOnly)), 0);
    EXPECT_EQ(s->ops->AddEnvelopeRecipientStatic(s, env, certificate(*signOnly)), 0);

    // Neither as the own certificate nor as the sender's does it open anything.
    const Bytes sealed = seal(kReport, 1, false);
    // A genuine one-recipient envelope for recipients[0].
    FnxEnvelopedData* opened = decodeEnvelope(sealed);
    TestPrivateKey reader(nullptr, &recipients[0]);
    DataBlob out{0, nullptr};
    // Tries two pairs with the real recipient's key. First signOnly is the own certificate with
    // the real sender. Then the real recipient is the own certificate with signOnly as the claimed
    // sender.
    for (const DstuIdentity* ownId : {signOnly, &recipients[0]}) {
        const DstuIdentity* from = ownId == signOnly ? sender : signOnly;
        FnxCertificate* ownCert = certificate(*ownId);
        FnxCertificate* fromCert = certificate(*from);
        // nullptr is passed for the kind output, so it is optional on this path.
        EXPECT_EQ(s->ops->DecryptEnvelopedData(s, opened, reader.get(), ownCert, fromCert, nullptr, &out), 0);
        EXPECT_EQ(s->ops->DecryptEnvelopedDataEx(s, opened, reader.get(), ownCert, fromCert, nullptr, 0, nullptr, &out),
                  0);
        EXPECT_EQ(s->ops->OpenEnvelope(s, opened, reader.get(), ownCert, fromCert), 0);
        EXPECT_EQ(s->ops->OpenEnvelopeEx(s, opened, reader.get(), ownCert, fromCert, nullptr, 0), 0);
    }
    // out is shared by all eight refused decryptions. None of them wrote content into it.
    EXPECT_EQ(out.data, nullptr);
}

TEST_F(EnvelopedFacade, ChangedWrappedKeyOrContentFails)
{
    const Bytes sealed = seal(kReport, 1, false);
    FnxEnvelopedData* env = decodeEnvelope(sealed);
    DataBlob encrypted{0, nullptr};
    // The ciphertext is read back so its bytes can serve as a search pattern within the sealed
    // DER.
    ASSERT_EQ(env->ops->GetEncryptedContent(env, &encrypted), FNX_OK);
    const Bytes cipher = take(encrypted);

    // The wrapped key is the 44-byte OCTET STRING before the content part; change a byte of it.
    Bytes badKey = sealed;
    // Finds the first place where the tag and length of the wrapped key occur.
    const Bytes marker = {0x04, 0x2C};
    auto at = std::search(badKey.begin(), badKey.end(), marker.begin(), marker.end());
    ASSERT_NE(at, badKey.end());
    // Offset 10 from the tag lands among the 44 value bytes, which occupy offsets 2 to 45. Only
    // the wrapped key changes.
    at[10] ^= 0x01;
    Bytes content;
    // Both decryption forms must reject the tampered key.
    EXPECT_EQ(open(badKey, recipients[0], false, content), 0);
    EXPECT_EQ(open(badKey, recipients[0], true, content), 0);

    // The first byte of the content: the data object no longer decodes.
    Bytes badContent = sealed;
    // Finds the ciphertext inside the DER so the flip hits the content and nothing in the
    // wrapping.
    auto c = std::search(badContent.begin(), badContent.end(), cipher.begin(), cipher.end());
    ASSERT_NE(c, badContent.end());
    c[0] ^= 0x01;
    // Only the static form is checked here.
    EXPECT_EQ(open(badContent, recipients[0], false, content), 0);
}

TEST_F(EnvelopedFacade, RecipientWalkAndWrongContentType)
{
    // Three recipients in the extended form, so the walk covers several entries.
    const Bytes sealed = seal(kReport, 3, true);
    FnxEnvelopedData* env = decodeEnvelope(sealed);
    for (int32_t i = 0; i < 3; ++i) {
        char issuer[SFNX_NAME_TEXT_SIZE], originator[SFNX_NAME_TEXT_SIZE];
        uint8_t serial[20], originatorSerial[20];
        // Index i reports the issuer text of the i-th entry and its originator. Entries come back
        // in the order they were added.
        ASSERT_EQ(s->ops->GetRecipientInfo(s, env, i, issuer, serial, originator, originatorSerial), 1) << i;
        EXPECT_STREQ(issuer, ("O=Test PKI, CN=Recipient " + std::to_string(i)).c_str());
        EXPECT_STREQ(originator, "O=Test PKI, CN=Sender");
    }
    // An index equal to the count is out of range. It returns 0 even when all outputs are null.
    EXPECT_EQ(s->ops->GetRecipientInfo(s, env, 3, nullptr, nullptr, nullptr, nullptr), 0);
    int32_t kind = 0, originatorKind = 0;
    // The extended walk accepts nullptr for every output it is not asked for.
    ASSERT_EQ(
        s->ops->GetRecipientInfoEx(
            s, env, 1, &kind, nullptr, nullptr, nullptr, &originatorKind, nullptr, nullptr, nullptr, nullptr, nullptr),
        1);
    // Both report kind 1, the value seen wherever a party is named by certificate issuer and
    // serial. The key-identifier case below reports 2.
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(originatorKind, 1);

    // A signed-data ContentInfo is not enveloped data.
    const Bytes signedData = {
        0x30, 0x0F, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02, 0xA0, 0x02, 0x30, 0x00};
    // The bytes are handed to DecodeEnvelopedData exactly as they appear above.
    DataBlob in{static_cast<int32_t>(signedData.size()), const_cast<uint8_t*>(signedData.data())};
    FnxEnvelopedData* none = nullptr;
    EXPECT_EQ(s->ops->DecodeEnvelopedData(s, &in, &none), 0);
    // On a failed decode the output handle stays null, so keep registers nothing.
    EXPECT_EQ(none, nullptr);
}

TEST_F(EnvelopedFacade, KeyModuleOpensAfterItsReadinessRun)
{
    const Bytes sealed = seal(kReport, 1, false);
    const Bytes sealedEx = seal(kReport, 1, true);
    const DstuIdentity& who = recipients[0];
    // The module is built from the recipient's key pair and counts the calls and readiness runs
    // made to it.
    TestKeyModule module(pki->csp(), who.privateKey, who.publicKey);
    TestPrivateKey key(nullptr, &who);
    // After this call the key is held in the module, so unwrapping goes through the module and not
    // through raw key bytes.
    key.holdInModule(1);

    // A module that does not take the opening run is only asked to unwrap.
    Bytes content;
    // The offered set is still empty at this point.
    ASSERT_EQ(openWith(sealed, who, key, false, sender, content), 1);
    EXPECT_EQ(content, kReport);
    // Neither readiness slot has run. The module was only called for the unwrap, which shows as
    // one call in calls[10].
    EXPECT_EQ(module.readinessRuns[4] + module.readinessRuns[10], 0);
    EXPECT_EQ(module.calls[10], 1);

    // From here the module takes the readiness run, so each open first tries it and depends on its
    // result.
    module.offered.insert({1, 1});

    struct Case
    {
        bool extended;
        int runSlot; // the key-module operation the run goes to
    };

    // Each form sends its readiness run to a different slot: 4 for static and 10 for extended.
    for (const Case c : {Case{false, 4}, Case{true, 10}}) {
        SCOPED_TRACE(c.extended ? "extended" : "static");
        const Bytes& der = c.extended ? sealedEx : sealed;
        module.readiness = 1;
        // Records the counter before the call, because earlier opens have already raised it.
        const int runs = module.readinessRuns[c.runSlot];
        // content is cleared because openWith writes only on success. The empty check after a
        // failure would otherwise see old data.
        content.clear();
        ASSERT_EQ(openWith(der, who, key, c.extended, sender, content), 1);
        EXPECT_EQ(content, kReport);
        // A successful run adds exactly one to the slot of that form.
        EXPECT_EQ(module.readinessRuns[c.runSlot], runs + 1);

        // The readiness result is now a failure, so the open must stop before it unwraps.
        module.readiness = 0;
        // Slot 10 also counts readiness runs, so they are subtracted to leave the other calls.
        const int unwraps = module.calls[10] - module.readinessRuns[10];
        content.clear();
        EXPECT_EQ(openWith(der, who, key, c.extended, sender, content), 0);
        EXPECT_TRUE(content.empty());
        EXPECT_EQ(module.calls[10] - module.readinessRuns[10], unwraps) << "nothing unwrapped after a failed run";
    }
}

TEST_F(EnvelopedFacade, DynamicFlagFollowsTheSigningKeyModule)
{
    // Each case seals kReport once and checks whether the envelope came out dynamic or static.
    const DataBlob data{static_cast<int32_t>(kReport.size()), const_cast<uint8_t*>(kReport.data())};

    struct Case
    {
        const char* name;
        bool held;        // the signing key lies in the key module
        bool offersAgree; // the module offers static agreement with it
        bool extended;
        int32_t dynamic;
    };

    // Only the extended form with a module-held key that the module cannot use for agreement gives
    // a dynamic envelope. Key bytes, a module that agrees, and the static form all stay static.
    const Case cases[] = {
        {"key bytes", false, false, true, 0},
        {"module agrees", true, true, true, 0},
        {"module cannot agree", true, false, true, 1},
        {"static form", true, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new module is made for each case, so its call counts start at zero.
        TestKeyModule module(pki->csp(), sender->privateKey, sender->publicKey);
        if (c.offersAgree) {
            // Without this entry the module does not offer static agreement with the held key.
            module.offered.insert({0, 6});
        }
        TestPrivateKey key(sender, nullptr);
        if (c.held) {
            key.holdInModule(0);
        }
        FnxEnvelopedData* env = nullptr;
        ASSERT_EQ(c.extended ? s->ops->MakeEnvelopedDataEx(s, 2, &data, 0, key.get(), certificate(*sender), &env)
                             : s->ops->MakeEnvelopedData(s, &data, 0, key.get(), certificate(*sender), &env),
                  1);
        keep(env);
        int32_t dynamic = -1;
        // IsDynamic returns FNX_OK and writes 0 or 1. The -1 start value shows that it wrote
        // something.
        ASSERT_EQ(env->ops->IsDynamic(env, &dynamic), FNX_OK);
        EXPECT_EQ(dynamic, c.dynamic);
        ASSERT_EQ(s->ops->AddEnvelopeRecipient(s, env, certificate(recipients[0])), 1);
        // A module-held key that stays static agrees through the module once, for the one
        // recipient. Dynamic and key-bytes cases do not call it.
        EXPECT_EQ(module.calls[9], c.held && !c.dynamic ? 1 : 0) << "static agreement through the module";
        DataBlob out{0, nullptr};
        ASSERT_EQ(s->ops->EncodeEnvelopedData(s, env, &out), 1);
        const Bytes sealed = take(out);

        FnxEnvelopedData* decoded = decodeEnvelope(sealed);
        int32_t originatorKind = 0;
        // Room for the originator key. The reported length is passed back unchanged when
        // decrypting.
        uint8_t originatorKey[76] = {};
        int32_t originatorKeyLength = 0;
        // The extended search reports how the originator is named and, for a dynamic envelope, its
        // key bytes.
        ASSERT_EQ(s->ops->FindRecipientEx(s,
                                          decoded,
                                          certificate(recipients[0]),
                                          &originatorKind,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          originatorKey,
                                          &originatorKeyLength,
                                          nullptr),
                  1);
        // Dynamic envelopes report kind 3, while static ones report 1, the certificate-named kind.
        EXPECT_EQ(originatorKind, c.dynamic ? 3 : 1);
        // The static search knows originators named by certificate only.
        EXPECT_EQ(s->ops->FindRecipient(s, decoded, certificate(recipients[0]), nullptr, nullptr), c.dynamic ? 0 : 1);

        TestPrivateKey own(nullptr, &recipients[0]);
        Bytes content;
        // A dynamic envelope has no originator certificate behind it, so it is opened without one.
        if (c.dynamic) {
            // The originator's key travels in the envelope, or the caller passes what it found.
            ASSERT_EQ(openWith(sealed, recipients[0], own, true, nullptr, content), 1);
            EXPECT_EQ(content, kReport);
            DataBlob plain{0, nullptr};
            // A new decode of the same DER, opened with the key bytes FindRecipientEx reported and
            // no sender certificate.
            ASSERT_EQ(s->ops->DecryptEnvelopedDataEx(s,
                                                     decodeEnvelope(sealed),
                                                     own.get(),
                                                     certificate(recipients[0]),
                                                     nullptr,
                                                     originatorKey,
                                                     originatorKeyLength,
                                                     nullptr,
                                                     &plain),
                      1);
            // The content matches whether the originator key came from inside the envelope or from
            // the caller.
            EXPECT_EQ(take(plain), kReport);
            // The sender's certificate names a key that took no part.
            EXPECT_EQ(openWith(sealed, recipients[0], own, true, sender, content), 0);
        } else {
            // Static envelopes open in their own form with the sender's certificate.
            ASSERT_EQ(openWith(sealed, recipients[0], own, c.extended, sender, content), 1);
            EXPECT_EQ(content, kReport);
        }
    }
}

TEST_F(EnvelopedFacade, StreamingExtendedFormIsDynamicToo)
{
    // The held key has nothing in the offered set, matching the "module cannot agree" case.
    TestKeyModule module(pki->csp(), sender->privateKey, sender->publicKey);
    TestPrivateKey key(sender, nullptr);
    key.holdInModule(0);
    FnxEnvelopedData* env = nullptr;
    ASSERT_EQ(s->ops->MakeEnvelopeEx(s, 2, key.get(), certificate(*sender), &env), 1);
    keep(env);
    int32_t dynamic = -1;
    ASSERT_EQ(env->ops->IsDynamic(env, &dynamic), FNX_OK);
    // The extended streaming make becomes dynamic under the same conditions as the one-shot
    // extended form.
    EXPECT_EQ(dynamic, 1);
    FnxEnvelopedData* plain = nullptr;
    // The same key in the static streaming form stays static.
    ASSERT_EQ(s->ops->MakeEnvelope(s, key.get(), certificate(*sender), &plain), 1);
    keep(plain);
    ASSERT_EQ(plain->ops->IsDynamic(plain, &dynamic), FNX_OK);
    EXPECT_EQ(dynamic, 0);
}

TEST_F(EnvelopedFacade, DualUseOwnKeyInModuleMustAgreeForTheExtendedOpening)
{
    // Sealed for a dual-use certificate: its signing key opens.
    TestPrivateKey senderKey(sender, nullptr);
    // The sender key is not held in a module, so this envelope is static. The recipient then has
    // to agree with the sender's certificate.
    const DataBlob data{static_cast<int32_t>(kReport.size()), const_cast<uint8_t*>(kReport.data())};
    FnxEnvelopedData* env = nullptr;
    ASSERT_EQ(s->ops->MakeEnvelopedDataEx(s, 2, &data, 0, senderKey.get(), certificate(*sender), &env), 1);
    keep(env);
    ASSERT_EQ(s->ops->AddEnvelopeRecipient(s, env, certificate(*dual)), 1);
    DataBlob out{0, nullptr};
    ASSERT_EQ(s->ops->EncodeEnvelopedData(s, env, &out), 1);
    const Bytes sealed = take(out);

    TestKeyModule module(pki->csp(), dual->privateKey, dual->publicKey);
    TestPrivateKey key(dual, nullptr);
    // The dual identity is in the first key slot and that key is held in the module, with no
    // agreement offered yet.
    key.holdInModule(0);
    Bytes content;
    // Without agreement the extended open fails.
    EXPECT_EQ(openWith(sealed, *dual, key, true, sender, content), 0);
    // The unwrap slot was never reached, so the failure happens before any unwrapping.
    EXPECT_EQ(module.calls[10], 0);
    // Once the module offers agreement with the held key, the same open succeeds.
    module.offered.insert({0, 6});
    ASSERT_EQ(openWith(sealed, *dual, key, true, sender, content), 1);
    EXPECT_EQ(content, kReport);
}

// The key-agreement key of a certificate may come in a linked certificate of its own: the linked one is
// named in the envelope and its key, the private key's agreement key, takes part.
TEST_F(EnvelopedFacade, LinkedKeyAgreementCertificatesTakePart)
{
    // These identities are local to this test. The signer and the reader can only sign, so all
    // agreement goes through their linked certificates.
    const DstuIdentity signer = pki->make("Linked sender", kSign);
    const DstuIdentity signerAgreement = pki->make("Linked sender agreement", kAgree);
    const DstuIdentity signerDual = pki->make("Linked sender dual", kSign | kAgree);
    const DstuIdentity reader = pki->make("Linked recipient", kSign);
    const DstuIdentity readerAgreement = pki->make("Linked recipient agreement", kAgree);
    // Attaches the agreement certificate to the certificate handle and returns it. It is applied
    // again to every handle passed to a later call, so each one carries the link.
    const auto linked = [&](const DstuIdentity& id, const DstuIdentity& agreement) {
        FnxCertificate* cert = certificate(id);
        EXPECT_EQ(cert->ops->SetKeyAgreementCertificate(cert, certificate(agreement)), FNX_OK);
        return cert;
    };
    const DataBlob data{static_cast<int32_t>(kReport.size()), const_cast<uint8_t*>(kReport.data())};

    struct Case
    {
        const char* name;
        const DstuIdentity* agreement; // the sender's linked certificate
        bool extended;
        bool staticRecipient; // AddEnvelopeRecipientStatic
    };

    // A dual-use linked certificate still agrees with the agreement key in the static forms.
    const Case cases[] = {
        {"static", &signerAgreement, false, true},
        {"static, plain recipient", &signerAgreement, false, false},
        {"extended", &signerAgreement, true, false},
        {"static, dual-use link", &signerDual, false, true},
    };
    // The four cases cover the static form with each add call, the extended form, and a dual-use
    // linked certificate.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The signer goes in the first key slot and its linked agreement identity in the second.
        // The reader's key uses the same pairing.
        TestPrivateKey senderKey(&signer, c.agreement);
        FnxCertificate* senderCert = linked(signer, *c.agreement);
        FnxEnvelopedData* env = nullptr;
        ASSERT_EQ(c.extended ? s->ops->MakeEnvelopedDataEx(s, 2, &data, 0, senderKey.get(), senderCert, &env)
                             : s->ops->MakeEnvelopedData(s, &data, 0, senderKey.get(), senderCert, &env),
                  1);
        keep(env);
        FnxCertificate* readerCert = linked(reader, readerAgreement);
        // The static cases use AddEnvelopeRecipientStatic or the plain add, so both paths are
        // checked with a linked reader.
        ASSERT_EQ(c.staticRecipient ? s->ops->AddEnvelopeRecipientStatic(s, env, readerCert)
                                    : s->ops->AddEnvelopeRecipient(s, env, readerCert),
                  1);
        DataBlob out{0, nullptr};
        ASSERT_EQ(s->ops->EncodeEnvelopedData(s, env, &out), 1);
        const Bytes sealed = take(out);

        FnxEnvelopedData* decoded = decodeEnvelope(sealed);
        char issuer[SFNX_NAME_TEXT_SIZE] = {};
        // Entry 0 is named by the reader's linked agreement certificate, not by the reader's own
        // certificate.
        ASSERT_EQ(s->ops->GetRecipientInfo(s, decoded, 0, issuer, nullptr, nullptr, nullptr), 1);
        EXPECT_STREQ(issuer, "O=Test PKI, CN=Linked recipient agreement");
        char originator[SFNX_NAME_TEXT_SIZE] = {};
        uint8_t serial[20] = {};
        ASSERT_EQ(s->ops->FindRecipient(s, decoded, linked(reader, readerAgreement), originator, serial), 1);
        // The originator is the sender's linked certificate, whether that certificate is
        // agreement-only or dual-use.
        EXPECT_EQ(std::string(originator),
                  "O=Test PKI, CN="
                      + std::string(c.agreement == &signerDual ? "Linked sender dual" : "Linked sender agreement"));
        // The offset is computed from the serial's size so that serials of any length compare
        // correctly.
        EXPECT_EQ(Bytes(serial + 20 - c.agreement->serial.size(), serial + 20), c.agreement->serial);

        TestPrivateKey readerKey(&reader, &readerAgreement);
        DataBlob plain{0, nullptr};
        int32_t isSignedData = -1;
        // Both sides pass their linked certificates. Decryption then uses the agreement keys
        // behind them.
        ASSERT_EQ(c.extended ? s->ops->DecryptEnvelopedDataEx(s,
                                                              decoded,
                                                              readerKey.get(),
                                                              linked(reader, readerAgreement),
                                                              linked(signer, *c.agreement),
                                                              nullptr,
                                                              0,
                                                              &isSignedData,
                                                              &plain)
                             : s->ops->DecryptEnvelopedData(s,
                                                            decoded,
                                                            readerKey.get(),
                                                            linked(reader, readerAgreement),
                                                            linked(signer, *c.agreement),
                                                            &isSignedData,
                                                            &plain),
                  1);
        EXPECT_EQ(take(plain), kReport);
        // The content was sealed as plain data, so the kind must be 0.
        EXPECT_EQ(isSignedData, 0);
    }
}

// Envelopes from other senders may name the originator by key identifier and carry its certificate.
TEST_F(EnvelopedFacade, OriginatorNamedByKeyIdentifierIsFoundInTheCarriedCertificates)
{
    // Seals directly with the library's EnvelopeSealer, so the envelope can have shapes the
    // facade's make calls do not produce.
    const auto senderCert = decoded(*sender);
    fennix::AgreementKey originator{
        fennix::DstuParameters::decode(TestPki::curveParameters(), true), sender->publicKey, {}};
    // The originator key takes the sender's private key bytes.
    originator.privateKey.assign(sender->privateKey.begin(), sender->privateKey.end());
    // false asks for no ephemeral key. The originator is named by key identifier, with the default
    // table.
    fennix::EnvelopeSealer sealer(originator,
                                  fennix::partyOf(senderCert, fennix::IdKeyIdentifier),
                                  false,
                                  fennix::oids::kData,
                                  fennix::defaultSbox());
    Bytes data = kReport;
    // The sealer encrypts in place, and the ciphertext is then set as the envelope content.
    sealer.update(data.data(), data.size());
    sealer.complete();
    sealer.envelope().encryptedContent = data;
    // One recipient is named by issuer and serial and the other by key identifier, so both paths
    // are covered.
    sealer.addRecipient(fennix::partyOf(decoded(recipients[0]), fennix::IdIssuerSerial), recipients[0].publicKey);
    sealer.addRecipient(fennix::partyOf(decoded(recipients[1]), fennix::IdKeyIdentifier), recipients[1].publicKey);
    // The carried order matters. recipients[2] comes first, which the search with no criteria at
    // the end of the test relies on.
    sealer.envelope().certificates = {recipients[2].der, sender->der};
    const Bytes sealed = sealer.envelope().encodeContentInfo();
    FnxEnvelopedData* env = decodeEnvelope(sealed);

    // Only the extended search reports an originator that is not named by issuer and serial.
    char text[SFNX_NAME_TEXT_SIZE] = "untouched";
    // The static search refuses an originator that has no issuer and serial.
    EXPECT_EQ(s->ops->FindRecipient(s, env, certificate(recipients[0]), text, nullptr), 0);
    // The preset text shows that the refused call wrote nothing.
    EXPECT_STREQ(text, "untouched");
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        int32_t kind = 0;
        uint8_t keyId[32] = {};
        FnxCertificate* found = nullptr;
        // The extended search reports kind 2 and the originator's key identifier. It also returns
        // the matching certificate from those the envelope carries.
        ASSERT_EQ(s->ops->FindRecipientEx(s,
                                          env,
                                          certificate(recipients[static_cast<size_t>(i)]),
                                          &kind,
                                          nullptr,
                                          nullptr,
                                          keyId,
                                          nullptr,
                                          nullptr,
                                          &found),
                  1);
        EXPECT_EQ(kind, 2);
        EXPECT_EQ(Bytes(keyId, keyId + 32), sender->subjectKeyId);
        ASSERT_NE(found, nullptr);
        // The returned handle is added to held, like the one from the search with no criteria.
        held.push_back(found);
        uint8_t serial[20] = {};
        ASSERT_EQ(found->ops->GetSerial(found, serial), FNX_OK);
        // The carried certificate found is the sender's, as its serial confirms.
        EXPECT_EQ(Bytes(serial + 20 - sender->serial.size(), serial + 20), sender->serial);

        // The certificate found names the key to open with.
        TestPrivateKey own(nullptr, &recipients[static_cast<size_t>(i)]);
        Bytes content;
        DataBlob plain{0, nullptr};
        // The certificate found serves as the sender certificate when decrypting, so the caller
        // never needed the sender's certificate.
        ASSERT_EQ(
            s->ops->DecryptEnvelopedDataEx(
                s, env, own.get(), certificate(recipients[static_cast<size_t>(i)]), found, nullptr, 0, nullptr, &plain),
            1);
        EXPECT_EQ(take(plain), kReport);
    }

    // The walk by issuer and serial stops at the recipient named by key identifier; the extended one reads it.
    EXPECT_EQ(s->ops->GetRecipientInfo(s, env, 0, nullptr, nullptr, nullptr, nullptr), 1);
    // Index 0 opens with null outputs but refuses once the originator text is requested, because
    // its originator is named by key identifier.
    EXPECT_EQ(s->ops->GetRecipientInfo(s, env, 0, nullptr, nullptr, text, nullptr), 0);
    // Entry 1 is named by key identifier, so the walk by issuer and serial refuses it.
    EXPECT_EQ(s->ops->GetRecipientInfo(s, env, 1, nullptr, nullptr, nullptr, nullptr), 0);
    int32_t kind = 0;
    uint8_t keyId[32] = {};
    // Here kind and keyId describe how the recipient is named. They do not describe the
    // originator.
    ASSERT_EQ(s->ops->GetRecipientInfoEx(
                  s, env, 1, &kind, nullptr, nullptr, keyId, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              1);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(Bytes(keyId, keyId + 32), recipients[1].subjectKeyId);

    // Not a recipient: the outputs stay as they were.
    int32_t untouchedKind = 7;
    // The sender's certificate does not match any recipient entry.
    FnxCertificate* const before = certificate(*sender);
    FnxCertificate* untouched = before;
    // The preset kind and handle show that nothing is written on refusal.
    EXPECT_EQ(s->ops->FindRecipientEx(
                  s, env, before, &untouchedKind, nullptr, nullptr, nullptr, nullptr, nullptr, &untouched),
              0);
    EXPECT_EQ(untouchedKind, 7);
    EXPECT_EQ(untouched, before);

    // No criteria: the first carried certificate.
    FnxCertificate* first = nullptr;
    // With every criterion null, the first carried certificate is returned.
    ASSERT_EQ(s->ops->FindEnvelopeCertificate(s, env, nullptr, nullptr, nullptr, &first), 1);
    held.push_back(first);
    uint8_t serial[20] = {};
    ASSERT_EQ(first->ops->GetSerial(first, serial), FNX_OK);
    EXPECT_EQ(Bytes(serial + 20 - recipients[2].serial.size(), serial + 20), recipients[2].serial);
}

namespace {

// A table other than base: every row read backwards (still a permutation of its entries).
std::array<uint8_t, 64> rowsReversed(const std::array<uint8_t, 64>& base)
{
    // Reverses each of the four 16-byte rows in place. The test asserts that the results differ
    // from the source tables instead of taking that for granted.
    std::array<uint8_t, 64> out = base;
    for (size_t group = 0; group < 64; group += 16) {
        std::reverse(out.begin() + static_cast<std::ptrdiff_t>(group),
                     out.begin() + static_cast<std::ptrdiff_t>(group + 16));
    }
    return out;
}

} // namespace

// The table of an envelope follows from the DKE it carries, else from the sender's key parameters; sealed
// with the table the rule gives, each case opens (the key wrap's check refuses any other table).
TEST_F(EnvelopedFacade, TheTableOfAnEnvelopeFollowsOneRuleInEveryForm)
{
    // Four tables: the default, a test set, and a row-reversed copy of each. Opening succeeds only
    // with the right one, so each case shows which table was used.
    const auto& dstuDefault = fennix::defaultSbox();
    const auto& testSet = fennix::gostR3411TestSbox();
    const auto own = rowsReversed(dstuDefault);
    const auto carried = rowsReversed(testSet);
    for (const auto* table : {&dstuDefault, &testSet, &own}) {
        // The carried table must differ from every other table, or the DKE cases could not be told
        // apart.
        ASSERT_NE(*table, carried);
    }
    ASSERT_NE(dstuDefault, testSet);
    ASSERT_NE(own, testSet);
    // Fixes the first bytes of the default table, so any change to defaultSbox is caught here.
    EXPECT_EQ(Bytes(dstuDefault.begin(), dstuDefault.begin() + 4), (Bytes{0x8A, 0x09, 0xCD, 0x46}));

    const auto named = fennix::DstuParameters::decode(TestPki::curveParameters(), true);
    MakeOptions withTable;
    // Key parameters that embed the table own. Identities made with these options have a table of
    // their own.
    withTable.keyParameters =
        fennix::DstuParameters::encodeBlocks(named.curve().data(), named.params().data(), own.data());
    // Decoding them back shows that the table is recognised as their own.
    ASSERT_TRUE(fennix::DstuParameters::decode(withTable.keyParameters, true).ownSbox());
    const DstuIdentity plain = pki->make("Table sender", kSign | kAgree);
    const DstuIdentity tabled = pki->make("Table sender with a table", kSign | kAgree, nullptr, withTable);
    // The signer can only sign, so its agreement key comes from a linked certificate.
    const DstuIdentity signer = pki->make("Table sender, separate key", kSign);
    const DstuIdentity agreement = pki->make("Table sender agreement", kAgree);
    const DstuIdentity tabledAgreement = pki->make("Table sender agreement with a table", kAgree, nullptr, withTable);
    const DstuIdentity& reader = recipients[0];

    struct Case
    {
        const char* name;
        const DstuIdentity* sender;    // named by the caller; null: the envelope carries an ephemeral key
        const DstuIdentity* agreement; // the sender's linked key-agreement certificate
        const DstuIdentity* keyOwner;  // whose key parameters an ephemeral key takes
        bool extended;
        bool dke;
        const std::array<uint8_t, 64>* table;
    };

    // For a linked agreement certificate with no table, the static form expects testSet and the
    // extended form expects the default. A carried DKE sets the table in every form.
    const Case cases[] = {
        {"static, no table in the parameters", &plain, nullptr, nullptr, false, false, &dstuDefault},
        {"extended, no table in the parameters", &plain, nullptr, nullptr, true, false, &dstuDefault},
        {"static, a table of their own", &tabled, nullptr, nullptr, false, false, &own},
        {"extended, a table of their own", &tabled, nullptr, nullptr, true, false, &own},
        {"static, separate key without a table", &signer, &agreement, nullptr, false, false, &testSet},
        {"extended, separate key without a table", &signer, &agreement, nullptr, true, false, &dstuDefault},
        {"static, separate key with a table", &signer, &tabledAgreement, nullptr, false, false, &own},
        {"extended, separate key with a table", &signer, &tabledAgreement, nullptr, true, false, &own},
        {"ephemeral key, no table in its parameters", nullptr, nullptr, &plain, true, false, &dstuDefault},
        {"ephemeral key, a table of its own", nullptr, nullptr, &tabled, true, false, &own},
        {"static, DKE carried", &plain, nullptr, nullptr, false, true, &carried},
        {"extended, DKE carried", &tabled, nullptr, nullptr, true, true, &carried},
        {"static, separate key, DKE carried", &signer, &agreement, nullptr, false, true, &carried},
        {"extended, separate key, DKE carried", &signer, &tabledAgreement, nullptr, true, true, &carried},
        {"ephemeral key, DKE carried", nullptr, nullptr, &tabled, true, true, &carried},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The agreement key belongs to the linked certificate if there is one, otherwise to the
        // named sender, and in the ephemeral cases to keyOwner.
        const DstuIdentity& keyOwner = c.agreement ? *c.agreement : c.sender ? *c.sender : *c.keyOwner;
        const fennix::X509Certificate keyCert = decoded(keyOwner);
        // The originator key takes its parameters from that key's certificate.
        fennix::AgreementKey originator{fennix::dstuParametersOf(keyCert), keyOwner.publicKey, {}};
        originator.privateKey.assign(keyOwner.privateKey.begin(), keyOwner.privateKey.end());
        // The third argument is true only when no sender is named, which gives an ephemeral
        // originator key.
        fennix::EnvelopeSealer sealer(originator,
                                      fennix::partyOf(keyCert, fennix::IdIssuerSerial),
                                      c.sender == nullptr,
                                      fennix::oids::kData,
                                      *c.table);
        // The static pair carries plain data as a data object.
        Bytes data = c.extended ? kReport : fennix::der::octetString(kReport);
        // Static cases encrypt the payload wrapped in an octet string, while extended cases
        // encrypt it raw. Either way the decrypted output must equal kReport.
        sealer.update(data.data(), data.size());
        sealer.complete();
        sealer.envelope().encryptedContent = data;
        sealer.addRecipient(fennix::partyOf(decoded(reader), fennix::IdIssuerSerial), reader.publicKey);
        // Set before encoding, so the DER produced in the DKE cases carries the table.
        sealer.envelope().sboxCarried = c.dke;
        FnxEnvelopedData* env = decodeEnvelope(sealer.envelope().encodeContentInfo());

        FnxCertificate* senderCert = nullptr;
        // Ephemeral cases pass no sender certificate. Named senders get their link, so the table
        // can follow from the agreement certificate.
        if (c.sender) {
            senderCert = certificate(*c.sender);
            if (c.agreement) {
                ASSERT_EQ(senderCert->ops->SetKeyAgreementCertificate(senderCert, certificate(*c.agreement)), FNX_OK);
            }
        }
        TestPrivateKey key(nullptr, &reader);
        DataBlob out{0, nullptr};
        // Succeeds only when the provider derives the same table the envelope was sealed with,
        // because any other table fails the key wrap's check.
        ASSERT_EQ(c.extended
                      ? s->ops->DecryptEnvelopedDataEx(
                          s, env, key.get(), certificate(reader), senderCert, nullptr, 0, nullptr, &out)
                      : s->ops->DecryptEnvelopedData(s, env, key.get(), certificate(reader), senderCert, nullptr, &out),
                  1);
        EXPECT_EQ(take(out), kReport);
    }
}

// Envelopes made by an independent implementation: cipher parameters with the IV only, certificates whose
// parameters name no table, m = 257 with a shared secret derived without its leading zero byte and m = 431.
TEST_F(EnvelopedFacade, EnvelopesOfAnIndependentSenderOpenToTheirBytes)
{
    // Each fixture's expected content is the same, and each fixture is checked on its own curve.
    const Bytes expected = independentContent();
    for (const IndependentEnvelopes& f : allIndependentEnvelopes()) {
        SCOPED_TRACE(f.curve);
        FnxCertificate* own = certificate(f.recipientCertificate);
        FnxCertificate* from = certificate(f.senderCertificate);
        FnxPrivateKey* key = nullptr;
        // The private key is built from raw key material: private and public key, curve,
        // parameters and table. The keyId it returns is not used.
        ASSERT_EQ(s->ops->CreatePrivateKey(s, &key), 1);
        const fennix::DstuKeyMaterial& k = f.recipientKey;
        uint8_t keyId[32] = {};
        ASSERT_EQ(
            s->ops->AddDSTUKeyToPrivateKey(
                s, key, k.privateKey.data(), k.publicKey.data(), k.curve.data(), k.params.data(), k.sbox.data(), keyId),
            1);
        // Opens in the extended form with the fixture's recipient and sender certificates, writing
        // content only on success.
        const auto open = [&](const Bytes& der, Bytes& content, int32_t& isSignedData) {
            FnxEnvelopedData* env = decodeEnvelope(der);
            DataBlob out{0, nullptr};
            const int32_t rc = s->ops->DecryptEnvelopedDataEx(s, env, key, own, from, nullptr, 0, &isSignedData, &out);
            if (rc) {
                content = take(out);
            }
            return rc;
        };

        Bytes content;
        int32_t isSignedData = -1;
        // A plain-data envelope gives the expected content and kind 0.
        ASSERT_EQ(open(f.enveloped, content, isSignedData), 1);
        EXPECT_EQ(content, expected);
        EXPECT_EQ(isSignedData, 0);

        // The sender marks its signed data as plain data: the content is a ContentInfo of signed data.
        Bytes inner;
        // The kind reported is not checked here. The inner bytes are decoded as signed data
        // instead.
        ASSERT_EQ(open(f.signedEnveloped, inner, isSignedData), 1);
        DataBlob blob{static_cast<int32_t>(inner.size()), inner.data()};
        FnxSignedData* sd = nullptr;
        ASSERT_EQ(s->ops->DecodeSignedData(s, 0, &blob, &sd, nullptr, nullptr), 1);
        // The signature verifies against the fixture's sender certificate, and its content equals
        // the expected bytes.
        EXPECT_EQ(s->ops->VerifySignedDataDSTU(s, sd, nullptr, from, nullptr), 1);
        DataBlob signedContent{0, nullptr};
        EXPECT_EQ(s->ops->GetSignedDataContent(s, sd, &signedContent), 1);
        EXPECT_EQ(take(signedContent), expected);
        sd->ops->Release(sd);

        // Both fixtures with their wrapped key changed must fail to open.
        for (const Bytes* sealed : {&f.enveloped, &f.signedEnveloped}) {
            Bytes none;
            EXPECT_EQ(open(withChangedWrappedKey(*sealed), none, isSignedData), 0);
        }
        // The key is released at the end of each fixture, before the next one builds its own.
        key->ops->Release(key);
    }
}
