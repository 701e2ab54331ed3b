#pragma once

// Certificates, bundles and CRLs for the file-store tests and benchmarks, built with the object model's DER
// encoders: every subject type with its key usages and extended key usages, owner codes in the subject,
// certificate bundles, full and delta CRLs with numbers and reasons. Signatures are placeholders: the stores
// never verify, so what they read decodes as a real one would.

#include "outside/fennix/Der.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace store_test {

using Bytes = std::vector<uint8_t>;
using Time = fennix::der::Time;

// Extended key usages of the authority's roles, and of the tax gateway.
inline constexpr const char* kCmpUsage = "1.3.6.1.4.1.19398.1.1.8.1";
inline constexpr const char* kRegistrarUsage = "1.3.6.1.4.1.19398.1.1.8.2";
inline constexpr const char* kTspUsage = "1.3.6.1.5.5.7.3.8";
inline constexpr const char* kOcspUsage = "1.3.6.1.5.5.7.3.9";
inline constexpr const char* kDvcsUsage = "1.3.6.1.5.5.7.3.10";
inline constexpr const char* kGatewayUsage = "1.2.804.2.1.1.1.3.9";

// A name of an organisation and a common name.
Bytes name(const std::u16string& commonName, const std::u16string& organisation = u"Test PKI");

// 32 bytes made from a seed.
Bytes keyId(uint8_t seed);

struct CertPlan
{
    std::u16string commonName = u"Subscriber";
    std::u16string issuerCommonName = u"Test CA";
    Bytes serial = {0x01};
    Time notBefore{2024, 1, 1, 0, 0, 0, 0};
    Time notAfter{2034, 1, 1, 0, 0, 0, 0};
    int keyType = 1; // 1 DSTU 4145, 2 RSA
    int keyUsage = 0x01;
    std::vector<std::string> extKeyUsages;
    bool ca = false;
    uint8_t keySeed = 1;
    uint8_t issuerKeySeed = 100;
    std::string email;
    std::string edrpou;
    std::string drfo;
    std::string nbu;
    std::string spfm;
    std::string dnsName;           // a dNSName in the subject alternative name
    std::string ocspPoint;         // an OCSP access point (authority information access)
    std::string timeStampingPoint; // a time-stamping access point (subject information access)
};

Bytes makeCertificate(const CertPlan& plan);

// A CMS SignedData without signers carrying the certificates, as a ContentInfo (.p7b).
Bytes makeBundle(const std::vector<Bytes>& certificates);

struct CrlEntryPlan
{
    Bytes serial;
    Time date;
    int reason = -1; // none
};

struct CrlPlan
{
    std::u16string issuerCommonName = u"Test CA";
    uint8_t issuerKeySeed = 100; // authority key identifier; 0: none
    Bytes authorityKeyId;        // in place of the seed's identifier when given
    Time thisUpdate{2024, 1, 1, 0, 0, 0, 0};
    std::optional<Time> nextUpdate = Time{2034, 1, 1, 0, 0, 0, 0};
    Bytes number = {0x01};          // empty: no CRL number
    std::optional<Bytes> deltaBase; // a delta CRL of this base number
    bool namesDeltaPoint = false;   // a full CRL naming its delta CRL
    int keyType = 1;
    std::vector<CrlEntryPlan> entries;
};

Bytes makeCrl(const CrlPlan& plan);

// The 20-byte right-aligned form of a serial or number.
Bytes serial20(const Bytes& magnitude);

} // namespace store_test
