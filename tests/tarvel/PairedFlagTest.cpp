// The paired flag the check operations compute from the certificate they are given.
#include "dialogs/keys/TarvelObjects.h"
#include "outside/fennix/Library.h"
#include "provider/formats/SFennix.h"
#include "tests/formats/TestCertificates.h"

#include <gtest/gtest.h>

using namespace tarvel;

namespace {

// Decodes a fixture file through the facade's operation table; a failed decode is recorded by
// EXPECT_EQ and returns null, which the caller's ASSERT_TRUE then stops on.
FnxCertificate* decode(SFennixObject* facade, const char* name)
{
    const formats_test::Bytes der = formats_test::readFile(formats_test::fixture(name));
    DataBlob in{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
    FnxCertificate* c = nullptr;
    EXPECT_EQ(facade->ops->DecodeCertificate(facade, &in, &c), 1);
    return c;
}

TEST(PairedFlag, SetOnlyByALinkedCertificate)
{
    // The facade is built around the library's interface alone, with its first two members null.
    nostrel::SFennix facade{nullptr, nullptr, fennix::Library::instance().interface()};
    FnxCertificate* signing = decode(&facade, "test-ca-self-signed.cer");
    FnxCertificate* agreement = decode(&facade, "tax-authority-gateway-2016.cer");
    FnxCertificate* rsa = decode(&facade, "test-ca-self-signed.cer");
    ASSERT_TRUE(signing && agreement && rsa);

    FnxCertificate* none = nullptr;
    // hasPairedCertificate takes the address of a certificate pointer: a null address, a null
    // certificate and a certificate with no link all give false.
    EXPECT_FALSE(hasPairedCertificate(nullptr));
    EXPECT_FALSE(hasPairedCertificate(&none));
    EXPECT_FALSE(hasPairedCertificate(&signing));

    // Either kind of link, key agreement or RSA, sets the flag on the certificate that holds it.
    ASSERT_EQ(signing->ops->SetKeyAgreementCertificate(signing, agreement), FNX_OK);
    EXPECT_TRUE(hasPairedCertificate(&signing));
    ASSERT_EQ(agreement->ops->SetRSACertificate(agreement, rsa), FNX_OK);
    EXPECT_TRUE(hasPairedCertificate(&agreement));

    // Each decoded certificate is released once, after every link has been checked.
    for (FnxCertificate* c : {signing, agreement, rsa}) {
        c->ops->Release(c);
    }
}

TEST(CopyNarrow, FitsOrLeavesTheBufferAlone)
{
    // On failure the buffer keeps its old text; on success it holds the converted bytes and a
    // terminating NUL, which EXPECT_STREQ reads up to.
    char out[6] = "keep";
    EXPECT_FALSE(copyNarrow(QStringLiteral("пароль"), out, sizeof out)); // six characters and the NUL: too long
    EXPECT_STREQ(out, "keep");
    EXPECT_TRUE(copyNarrow(QStringLiteral("ключ"), out, sizeof out));
    EXPECT_STREQ(out, "\xEA\xEB\xFE\xF7");
}

} // namespace
