#pragma once

// The standard RSA, DSA and ECDSA parameter sets that CSPIParameters hands out.

#include "ext/Cspi.h"

#include <cstdint>

namespace nostrel::cspi {

struct RSAStandard
{
    uint32_t keyBits;
    uint32_t hashBits;
    const char* name; // UTF-8
    const char* oid;
};

struct DSAStandard
{
    uint32_t L;
    uint32_t N;
    uint32_t hashBits;
    uint32_t p[CSPI_DSA_WORDS];
    uint32_t q[CSPI_DSA_WORDS];
    uint32_t g[CSPI_DSA_WORDS];
    const char* name;
    const char* oid;
};

// Curve size, p, a, b, the base point (x, y), the order n, cofactor, hash length, name and OID.
struct ECDSAStandard
{
    uint16_t bits;
    uint32_t p[CSPI_EC_WORDS];
    uint32_t a[CSPI_EC_WORDS];
    uint32_t b[CSPI_EC_WORDS];
    uint32_t x[CSPI_EC_WORDS];
    uint32_t y[CSPI_EC_WORDS];
    uint32_t n[CSPI_EC_WORDS];
    uint16_t cofactor;
    uint32_t hashBits;
    const char* name;
    const char* oid;
};

extern const RSAStandard kRSAStandards[CSPI_RSA_STANDARD_COUNT];
extern const DSAStandard kDSAStandards[CSPI_DSA_STANDARD_COUNT];
extern const ECDSAStandard kECDSAStandards[CSPI_ECDSA_STANDARD_COUNT];

} // namespace nostrel::cspi
