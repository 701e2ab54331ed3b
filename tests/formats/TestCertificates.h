#pragma once

// Certificates for the tests: the real ones of the national PKI and RSA ones made by the openssl tool.

#include "ext/Fennix.h"

#include <filesystem>
#include <string>
#include <vector>

namespace formats_test {

using Bytes = std::vector<uint8_t>;

Bytes readFile(const std::filesystem::path& path);
std::filesystem::path fixture(const std::string& name);
std::filesystem::path testData(const std::string& name);

// A scratch folder removed at the end of the test program.
std::filesystem::path scratch();

// An RSA certificate made by the openssl tool (req -x509 or signed by `issuer`); `extensions` is a list of
// -addext values. Returns the DER encoding; the key and PEM stay in scratch() under `name`.
struct MadeCertificate
{
    Bytes der;
    std::filesystem::path certificate;
    std::filesystem::path key;
};

MadeCertificate makeRsaCertificate(const std::string& name,
                                   const std::string& subject,
                                   const std::vector<std::string>& extensions,
                                   const MadeCertificate* issuer = nullptr,
                                   const std::string& digest = "sha256");

// A certificate built with the model's encoders, carrying the given extensions (each a whole Extension
// element) and subject; its signature is a placeholder, so it decodes but does not verify.
Bytes craftCertificate(const std::vector<Bytes>& extensions, const Bytes& subject = {});
// Extension ::= SEQUENCE { extnID, critical, extnValue OCTET STRING }
Bytes extension(const std::string& oid, const Bytes& value, bool critical = false);
// The KeyUsage BIT STRING of X.509 KeyUsage bits (bit i = 1 << i), without trailing zero bits.
Bytes keyUsageValue(int bits);

// A certificate object of the model decoded from bytes (owned; released by the holder).
struct CertificateHolder
{
    FnxCertificate* cert = nullptr;
    explicit CertificateHolder(const Bytes& der);
    ~CertificateHolder();
    CertificateHolder(const CertificateHolder&) = delete;
    CertificateHolder& operator=(const CertificateHolder&) = delete;

    FnxCertificate* get() const { return cert; }
};

// Certificates carried in a CMS SignedData bundle (.p7b), read with the model's codec.
std::vector<Bytes> bundleCertificates(const Bytes& p7b);

std::string utf8(const std::u16string& text);
std::u16string wide(const uint16_t* text);

} // namespace formats_test
