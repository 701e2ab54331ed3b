#pragma once

// Certificates for the viewer tests, encoded at test time with the model's DER codec: any set of extensions over a
// DSTU 4145 key taken from a real certificate or a small RSA key. Their signatures are placeholders: the viewers
// read certificates, they never verify them.

#include "outside/fennix/Der.h"

#include <optional>
#include <string>
#include <vector>

namespace viewer_test {

using fennix::Bytes;

struct CertificatePlan
{
    Bytes spki; // the whole SubjectPublicKeyInfo
    Bytes serial = {0x01, 0x02, 0x03, 0x04, 0x05};
    std::u16string subjectCN = u"Тестовий користувач";
    std::u16string issuerCN = u"Тестовий ЦСК";
    std::vector<Bytes> extensions;
    fennix::der::Time notBefore{2024, 3, 1, 10, 0, 0, 0};
    fennix::der::Time notAfter{2026, 3, 1, 10, 0, 0, 0};
};

Bytes buildCertificate(const CertificatePlan& plan);

// A small RSA SubjectPublicKeyInfo (modulus of 64 bits ending in a zero byte, exponent 65537).
Bytes rsaSpki();

// Extensions.
Bytes subjectKeyId(uint8_t fill);
Bytes authorityKeyId(uint8_t fill);
Bytes keyUsage(int bits);
Bytes basicConstraints(bool ca, std::optional<int> pathLength);
// oid 2.5.29.31 (full) or 2.5.29.46 (freshest).
Bytes crlPoints(const std::string& oid, const std::string& url);
Bytes authorityAccess(const std::string& ocsp, const std::string& caIssuers);
Bytes subjectAccessTsp(const std::string& tsp);
Bytes qcStatements(bool qualified, std::optional<int> limit, const std::string& currency = "UAH");

struct AltNames
{
    std::string email, dns;
    std::u16string phone, address;
};

Bytes altNames(const AltNames& names);
// EDRPOU and DRFO codes (empty: left out).
Bytes directoryAttributes(const std::string& edrpou, const std::string& drfo);
Bytes privateKeyPeriod(const fennix::der::Time& start, const fennix::der::Time& end);
Bytes extKeyUsages(const std::vector<std::string>& oids);
Bytes policies(const std::vector<std::string>& oids);

} // namespace viewer_test
