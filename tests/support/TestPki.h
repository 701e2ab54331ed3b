#pragma once

// A small test PKI: DSTU 4145 keys made by the national adapter and certificates built with the model's
// own encoders and signed through the adapter, for revocation lists, OCSP answers and enveloped data.

#include "outside/fennix/Der.h"
#include "outside/fennix/DstuParameters.h"
#include "outside/fennix/PrivateKeyModel.h"
#include "outside/fennix/X509Certificate.h"
#include "provider/core/algorithms/Csp.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pki_test {

using fennix::Bytes;

// Key-usage bits as the model reports them (bit i = X.509 KeyUsage bit i).
constexpr int kSign = 0x01;
constexpr int kAgree = 0x10;
constexpr int kCertSign = 0x20;
constexpr int kCrlSign = 0x40;

struct DstuIdentity
{
    Bytes der;
    std::array<uint8_t, 76> privateKey{};
    std::array<uint8_t, 76> publicKey{};
    Bytes subjectKeyId; // 32 bytes
    Bytes subjectName;  // encoded
    Bytes serial;       // magnitude
};

// What a made certificate may carry beyond the defaults.
struct MakeOptions
{
    fennix::der::Time notBefore{2024, 1, 1, 0, 0, 0, 0};
    fennix::der::Time notAfter{2034, 1, 1, 0, 0, 0, 0};
    std::string crlPoint;               // a full-CRL distribution point, none when empty
    std::string deltaPoint;             // a freshest-CRL point, none when empty
    const DstuIdentity* key = nullptr;  // the key pair of this identity in place of a new one
    Bytes keyParameters;                // encoded key parameters on the same curve in place of curveParameters()
    std::vector<Bytes> extraExtensions; // encoded Extension elements after the key identifiers
    // Subject attributes (OID, UTF-8 value) in place of the default name of the common name.
    std::vector<std::pair<std::string, std::string>> subject;
};

// An initialised, seeded national adapter handed to the model for the life of the object.
class TestPki
{
public:
    TestPki();
    ~TestPki();
    TestPki(const TestPki&) = delete;
    TestPki& operator=(const TestPki&) = delete;

    CSPObject* csp() const { return csp_->object(); }

    // The encoded parameters of the m = 257 standard curve (little-endian form).
    static Bytes curveParameters();

    // A certificate for a new key; self-signed when issuer is null.
    DstuIdentity make(const std::string& commonName,
                      int keyUsage,
                      const DstuIdentity* issuer = nullptr,
                      const MakeOptions& options = {});

    // The same with encoded Extension elements added after the key usage and key identifiers.
    DstuIdentity make(const std::string& commonName,
                      int keyUsage,
                      const DstuIdentity* issuer,
                      const std::vector<Bytes>& extraExtensions);

private:
    std::unique_ptr<nostrel::CSP> csp_;
    int serial_ = 100;
};

fennix::X509Certificate decoded(const DstuIdentity& id);

// The key of an identity as a private-key container holds it.
fennix::DstuKeyMaterial keyMaterial(const DstuIdentity& id);

// A CRL of the issuer without entries, valid from a day ago for a month, signed with the issuer's key.
Bytes emptyCrl(const DstuIdentity& issuer);

// A DSTU 4145 signature (the BIT STRING content: an OCTET STRING of r and s) over tbs with the key of the given
// parameters, made the way the model signs.
Bytes signTbs(const Bytes& tbs, const fennix::DstuParameters& params, const std::array<uint8_t, 76>& privateKey);

} // namespace pki_test
