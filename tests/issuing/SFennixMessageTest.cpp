// Protected messages: the three forms made, parsed, opened and verified between subjects of a test PKI.
#include "outside/fennix/Der.h"
#include "tests/support/FacadeTestSupport.h"
#include "tests/support/TestPkiBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using pki_test::Bytes;
namespace der = fennix::der;

// The password the test PKI is built with, and the one party() uses to open every key container.
const char kPassword[] = "messages";

// The suite builds one PKI for all its tests. Each test opens fresh certificate and key handles
// for three subjects in SetUp. Every key and parsed message the helpers hand out is collected and
// released in TearDown.
class SFennixMessageTest : public pki_test::FacadeFixture
{
protected:
    // A subject's signing certificate and its private key, as party() fills them.
    struct Party
    {
        FnxCertificate* cert = nullptr; // signing certificate, its key-agreement certificate linked
        FnxPrivateKey* key = nullptr;
    };

    // The base suite is set up first, then three subjects are built with the shared password.
    // protect() always signs as "sender" and addresses "recipient"; "other" is only used as a
    // reader that should fail.
    static void SetUpTestSuite()
    {
        FacadeFixture::SetUpTestSuite();
        test_pki::Description d;
        d.password = kPassword;
        d.subjects.push_back({"sender", "Sender", test_pki::Kind::Agreement, "1111111111"});
        d.subjects.push_back({"recipient", "Recipient", test_pki::Kind::Stamp, "22222222"});
        d.subjects.push_back({"other", "Other", test_pki::Kind::Gateway, "33333333"});
        // The built PKI is held in a static so it outlives single tests; TearDownTestSuite deletes
        // it before the base suite's teardown, the reverse of setup order.
        made = new test_pki::Pki(test_pki::build(d));
    }

    static void TearDownTestSuite()
    {
        delete made;
        FacadeFixture::TearDownTestSuite();
    }

    void SetUp() override
    {
        // Containers are opened anew for each test, so no key handle is shared between tests.
        sender = party("sender");
        recipient = party("recipient");
        other = party("other");
    }

    void TearDown() override
    {
        // Only keys and messages are released here, through their own ops tables and before the
        // base TearDown; certificates come from the base's certificate() and are left to it.
        for (FnxPrivateKey* k : keys) {
            k->ops->Release(k);
        }
        for (FnxMessage* m : messages) {
            m->ops->Release(m);
        }
        FacadeFixture::TearDown();
    }

    Party party(const std::string& id)
    {
        const test_pki::Subject& subject = made->subject(id);
        Party p;
        p.cert = certificate(subject.certificate);
        FnxCertificate* agreement = certificate(subject.agreementCertificate);
        // Linking the key-agreement certificate makes one FnxCertificate* carry both, so protect()
        // and DecryptMessage need only the signing certificate.
        EXPECT_EQ(p.cert->ops->SetKeyAgreementCertificate(p.cert, agreement), FNX_OK);
        DataBlob in{static_cast<int32_t>(subject.keyContainer.size()),
                    const_cast<uint8_t*>(subject.keyContainer.data())};
        // Success from this call is 1, while SetKeyAgreementCertificate above is checked against
        // FNX_OK.
        EXPECT_EQ(s->ops->OpenPrivateKeyContainer(s, &in, kPassword, &p.key), 1);
        // The key is recorded at once, so TearDown releases it even if a later expectation in the
        // test fails.
        keys.push_back(p.key);
        return p;
    }

    Bytes protect(int32_t word1, int32_t word2, const Bytes& data, int32_t form)
    {
        // DataBlob takes a signed 32-bit size and a non-const pointer, hence the casts.
        DataBlob in{static_cast<int32_t>(data.size()), const_cast<uint8_t*>(data.data())};
        DataBlob out{0, nullptr};
        // The key and certificates are fixed: the sender's key and certificate sign, and the
        // recipient's certificate is passed alongside them; the form number picks the message
        // form.
        EXPECT_EQ(s->ops->ProtectMessage(s, word1, word2, &in, form, sender.key, sender.cert, recipient.cert, &out), 1);
        return take(out);
    }

    // Returns nullptr, and records nothing, when ParseMessage does not give 1. Otherwise the
    // message is kept for release, and the form and origin form are written only where the caller
    // passed pointers. The four null outputs are not asked for.
    FnxMessage* parse(const Bytes& message, int32_t* form = nullptr, int32_t* originForm = nullptr)
    {
        DataBlob in{static_cast<int32_t>(message.size()), const_cast<uint8_t*>(message.data())};
        FnxMessage* out = nullptr;
        // Starting at -1 lets a value the parser never wrote show up as -1 in the test.
        int32_t keyType = -1, f = -1, origin = -1;
        if (s->ops->ParseMessage(s, &in, &origin, nullptr, nullptr, nullptr, nullptr, &keyType, &f, &out) != 1) {
            return nullptr;
        }
        messages.push_back(out);
        if (form) {
            *form = f;
        }
        if (originForm) {
            *originForm = origin;
        }
        return out;
    }

    // 1 with the words and payload, or 0.
    int32_t unprotect(FnxMessage* m, const Party& who, int32_t& word1, int32_t& word2, Bytes& payload)
    {
        // The payload is taken only when the call filled the blob and is cleared otherwise, so a
        // refused message leaves the caller's payload empty.
        DataBlob out{0, nullptr};
        // The sender's certificate is always the expected signer, whichever party reads.
        const int32_t rc =
            s->ops->UnprotectMessage(s, m, who.key, who.cert, sender.cert, nullptr, 0, &word1, &word2, &out);
        payload = out.data ? take(out) : Bytes{};
        return rc;
    }

    // Shared by every test of the suite and read in SetUp through party().
    static test_pki::Pki* made;
    Party sender, recipient, other;
    std::vector<FnxPrivateKey*> keys;
    std::vector<FnxMessage*> messages;
};

test_pki::Pki* SFennixMessageTest::made = nullptr;

TEST_F(SFennixMessageTest, EveryFormRoundTrips)
{
    // A zero byte and 0xFF make the payload binary, not text, so nothing may stop at a terminator
    // or change high bytes.
    const Bytes payload = {'r', 'e', 'p', 'o', 'r', 't', 0, 0xFF};
    for (int32_t form : {0, 1, 2}) {
        SCOPED_TRACE(form);
        // A negative first word and a second word with high bits set show that both words come
        // back as signed 32-bit values.
        const Bytes message = protect(-7, 0x12345678, payload, form);
        int32_t parsed = -1, origin = -1;
        FnxMessage* m = parse(message, &parsed, &origin);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(parsed, form);
        // Forms 0 and 1 report themselves as their origin; form 2 reports origin form 1.
        EXPECT_EQ(origin, form == 2 ? 1 : form);

        int32_t opened = -1;
        FnxSignedData* sd = nullptr;
        // Output buffers that DecryptMessage fills with the issuer and serial it finds.
        char issuer[1025] = {};
        uint8_t serial[20] = {};
        // Form 2 is opened with the recipient's key; forms 0 and 1 with the sender's.
        const Party& reader = form == 2 ? recipient : sender;
        ASSERT_EQ(s->ops->DecryptMessage(
                      s, m, reader.key, reader.cert, sender.cert, nullptr, 0, &opened, issuer, serial, &sd),
                  1);
        EXPECT_EQ(opened, form);
        // Form 0 alone yields no signed data.
        EXPECT_EQ(sd == nullptr, form == 0);
        int32_t word1 = 0, word2 = 0;
        DataBlob out{0, nullptr};
        // VerifyMessage takes whatever signed data decryption gave, null for form 0, and returns
        // the two words and the payload.
        ASSERT_EQ(s->ops->VerifyMessage(s, m, form, sd, sender.cert, &word1, &word2, &out), 1);
        EXPECT_EQ(word1, -7);
        EXPECT_EQ(word2, 0x12345678);
        EXPECT_EQ(take(out), payload);
        // The test owns the signed data and releases it; the fixture does not track it.
        if (sd) {
            sd->ops->Release(sd);
        }
        // UnprotectMessage is only exercised for forms 1 and 2; a form 0 message is refused, as
        // the next test shows.
        if (form != 0) {
            Bytes got;
            ASSERT_EQ(unprotect(m, reader, word1, word2, got), 1);
            EXPECT_EQ(got, payload);
        }
    }
}

TEST_F(SFennixMessageTest, APlainMessageIsReadButNotUnprotected)
{
    FnxMessage* m = parse(protect(1, 2, {}, 0));
    ASSERT_NE(m, nullptr);
    // Decrypting reports form 0 and hands out no signed data.
    FnxSignedData sentinel{};
    // The pointer starts at a stack sentinel, so the test can see that DecryptMessage does not
    // write it at all for form 0.
    FnxSignedData* sd = &sentinel;
    int32_t form = -1;
    // A form 0 message decrypts even with no key and no certificates.
    EXPECT_EQ(s->ops->DecryptMessage(s, m, nullptr, nullptr, nullptr, nullptr, 0, &form, nullptr, nullptr, &sd), 1);
    EXPECT_EQ(form, 0);
    EXPECT_EQ(sd, &sentinel);
    // Exactly the two words: they are read, the payload stays as it was.
    int32_t word1 = 0, word2 = 0;
    DataBlob payload{0, nullptr};
    EXPECT_EQ(s->ops->VerifyMessage(s, m, 0, nullptr, nullptr, &word1, &word2, &payload), 1);
    EXPECT_EQ(word1, 1);
    EXPECT_EQ(word2, 2);
    EXPECT_EQ(payload.data, nullptr);
    Bytes got;
    // The same form 0 message that decrypts and verifies gives 0 from UnprotectMessage.
    EXPECT_EQ(unprotect(m, sender, word1, word2, got), 0);
}

TEST_F(SFennixMessageTest, ContentShorterThanTheWordsFails)
{
    // A hand-built DER sequence of an OID and an explicit [0] octet string holding five bytes,
    // fewer than the eight that two 32-bit words need. It still parses; only VerifyMessage fails.
    const Bytes message =
        der::sequence({der::oid("1.2.840.113549.1.7.1"), der::explicitTag(0, der::octetString(Bytes{1, 2, 3, 4, 5}))});
    FnxMessage* m = parse(message);
    ASSERT_NE(m, nullptr);
    int32_t word1 = 0, word2 = 0;
    // No payload blob is passed; the call fails on the short content before a payload could
    // matter.
    EXPECT_EQ(s->ops->VerifyMessage(s, m, 0, nullptr, nullptr, &word1, &word2, nullptr), 0);
}

TEST_F(SFennixMessageTest, AMessageForAnotherRecipientDoesNotOpen)
{
    // A form 2 message is addressed to "recipient", so the key of "other" cannot open it.
    FnxMessage* m = parse(protect(1, 2, {1, 2, 3}, 2));
    ASSERT_NE(m, nullptr);
    int32_t word1 = 0, word2 = 0;
    Bytes got;
    // A failed open must also leave no payload behind, which unprotect() guarantees by clearing
    // it.
    EXPECT_EQ(unprotect(m, other, word1, word2, got), 0);
    EXPECT_TRUE(got.empty());
}

TEST_F(SFennixMessageTest, AChangedPayloadByteFailsVerification)
{
    // Forty equal bytes make the payload easy to find inside the form 1 message bytes. The
    // assertion below proves a form 1 message carries the payload bytes unchanged.
    const Bytes payload(40, 0x5A);
    Bytes message = protect(3, 4, payload, 1);
    // The lowest bit of byte 17 of the payload is flipped in place. The message still parses, but
    // the sender's signature no longer checks.
    const auto at = std::search(message.begin(), message.end(), payload.begin(), payload.end());
    ASSERT_NE(at, message.end());
    *(at + 17) ^= 0x01;
    FnxMessage* m = parse(message);
    ASSERT_NE(m, nullptr);
    int32_t word1 = 0, word2 = 0;
    Bytes got;
    EXPECT_EQ(unprotect(m, sender, word1, word2, got), 0);
}

TEST_F(SFennixMessageTest, OtherContentIsRefused)
{
    // Three inputs ParseMessage must refuse: a sequence with a different content OID, an empty
    // sequence, and no bytes at all.
    const Bytes cases[] = {
        der::sequence({der::oid("1.2.840.113549.1.7.5"), der::explicitTag(0, der::octetString(Bytes(8, 0)))}),
        Bytes{0x30, 0x00},
        Bytes{}};
    for (const Bytes& c : cases) {
        EXPECT_EQ(parse(c), nullptr);
    }
    DataBlob in{0, nullptr};
    DataBlob out{0, nullptr};
    // Form 3 is refused, and so is form 2 without a recipient certificate; in both cases the
    // output blob stays empty.
    EXPECT_EQ(s->ops->ProtectMessage(s, 1, 2, &in, 3, sender.key, sender.cert, nullptr, &out), 0);
    EXPECT_EQ(s->ops->ProtectMessage(s, 1, 2, &in, 2, sender.key, sender.cert, nullptr, &out), 0);
    EXPECT_EQ(out.data, nullptr);
}

} // namespace
