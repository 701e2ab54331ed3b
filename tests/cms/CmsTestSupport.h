#pragma once

// The object model over the provider's own algorithm adapters, and signers for the tests: DSTU 4145 keys with
// self-signed certificates built here, RSA keys and certificates made with OpenSSL (a test oracle only).

#include "outside/fennix/Cms.h"
#include "outside/fennix/Library.h"
#include "outside/fennix/PrivateKeyModel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cms_test {

using fennix::Bytes;

// Initialises and seeds both adapters once and hands them to the model.
void installAdapters();

struct DstuSigner
{
    Bytes certificate;
    fennix::DstuKeyMaterial key;

    fennix::X509Certificate cert() const { return fennix::X509Certificate::decode(certificate); }
};

struct RsaSigner
{
    Bytes certificate;
    fennix::RsaKeyMaterial key;

    fennix::X509Certificate cert() const { return fennix::X509Certificate::decode(certificate); }
};

// Subject attributes of a test certificate (OID, UTF-8 value) and extensions (whole Extension encodings).
struct CertificateOptions
{
    std::vector<std::pair<std::string, std::string>> subject;
    std::vector<Bytes> extensions;
    uint64_t serial = 0x1234;
    int keyUsage = 0x01;                       // X.509 KeyUsage bits, bit i = 1 << i; 0 leaves the extension out
    std::optional<fennix::der::Time> notAfter; // two years from now when not given
};

// A DSTU 4145 key on the standard polynomial-basis curve `index` and a self-signed certificate for it.
DstuSigner makeDstuSigner(unsigned curveIndex, const std::string& commonName, CertificateOptions options = {});
// An RSA key of `bits` and a self-signed certificate (OpenSSL makes both).
RsaSigner makeRsaSigner(int bits, const std::string& commonName);

fennix::der::Time nowUtc();
Bytes bytesOf(const std::string& text);
Bytes fromHex(const std::string& hex);
std::filesystem::path scratchFile(const std::string& name);
void writeFile(const std::filesystem::path& path, const Bytes& data);
// Runs a command line; its exit status.
int run(const std::string& command);

class AdaptersTest : public ::testing::Test
{
protected:
    void SetUp() override { installAdapters(); }
};

} // namespace cms_test
