// Certificates and CRLs with very many extensions decode (their cost grows with the input, which the
// benchmarks show), and inputs beyond the codec's stated limits are refused whole.
#include "outside/fennix/Ocsp.h"
#include "tests/support/ManyExtensions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

constexpr size_t kMany = 200000;

} // namespace

TEST(DecodeGrowth, CertificateWithManyDistinctExtensionsDecodes)
{
    const fennix::Bytes der = pki_test::certificateWithExtensions(kMany);
    const fennix::X509Certificate cert = fennix::X509Certificate::decode(der);
    ASSERT_EQ(cert.extensions().size(), kMany);
    EXPECT_EQ(cert.extensions()[12345].oid, "1.3.6.1.4.1.99999.1.12345");
    EXPECT_EQ(cert.findExtension("1.3.6.1.4.1.99999.1.199999"), &cert.extensions().back());
    EXPECT_EQ(cert.findExtension("1.3.6.1.4.1.99999.1.200000"), nullptr);
    EXPECT_EQ(cert.encoded(), der);
}

TEST(DecodeGrowth, CrlWithManyDistinctExtensionsDecodes)
{
    const fennix::Bytes der = pki_test::crlWithExtensions(kMany);
    const fennix::Crl crl = fennix::Crl::decode(der);
    ASSERT_EQ(crl.extensions().size(), kMany);
    EXPECT_EQ(crl.findExtension("1.3.6.1.4.1.99999.1.0"), &crl.extensions().front());
    EXPECT_EQ(crl.encoded(), der);
}

TEST(DecodeGrowth, ARepeatedExtensionFarApartIsFound)
{
    // The list keeps its order; only the index is sorted, so a repeat anywhere is caught.
    fennix::Bytes certificate = pki_test::certificateWithExtensions(1000);
    const std::string last = "1.3.6.1.4.1.99999.1.998";
    const fennix::Bytes from = fennix::der::oid(last);
    const fennix::Bytes to = fennix::der::oid("1.3.6.1.4.1.99999.1.300");
    ASSERT_EQ(from.size(), to.size());
    auto at = std::search(certificate.begin(), certificate.end(), from.begin(), from.end());
    ASSERT_NE(at, certificate.end());
    std::copy(to.begin(), to.end(), at);
    EXPECT_THROW(fennix::X509Certificate::decode(certificate), fennix::FormatError);
}

TEST(DecodeGrowth, InputsBeyondTheStatedLimitsAreRefusedWhole)
{
    struct Case
    {
        const char* what;
        size_t limit;
        void (*decode)(fennix::ByteView);
    } cases[] = {
        {"certificate",
         fennix::der::kMaxCertificateSize,
         [](fennix::ByteView in) { fennix::X509Certificate::decode(in); }},
        {"CRL", fennix::der::kMaxCrlSize, [](fennix::ByteView in) { fennix::Crl::decode(in); }},
        {"OCSP request", fennix::der::kMaxOcspSize, [](fennix::ByteView in) { fennix::OcspRequest::decode(in); }},
        {"OCSP response", fennix::der::kMaxOcspSize, [](fennix::ByteView in) { fennix::OcspResponse::decode(in); }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Left uninitialised: the pages are never touched, since only the length is looked at.
        const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(c.limit + 1);
        const fennix::ByteView oversized(buffer.get(), c.limit + 1);
        try {
            c.decode(oversized);
            FAIL() << "accepted";
        } catch (const fennix::FormatError& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string(c.what) + " larger than " + std::to_string(c.limit >> 20) + " MiB");
        }
    }
}
