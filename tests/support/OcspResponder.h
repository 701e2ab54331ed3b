#pragma once

// An OCSP responder on the formats facade's responder side, scripted per test: it answers a request (the DER
// body of a post) for the certificates asked about, signing with a DSTU 4145 key of the test PKI.

#include "provider/formats/SFennix.h"
#include "tests/support/TestPki.h"

#include <string>
#include <vector>

namespace pki_test {

struct OcspScript
{
    enum class Nonce
    {
        Kept,
        Dropped,
        Changed
    };

    int32_t responseStatus = 0; // not 0: an error answer without response data
    int32_t status = 0;         // 0 good, 1 unknown, 2 revoked, for every certificate asked about
    SYSTEMTIME revokedAt{2025, 6, 0, 1, 0, 0, 0, 0};
    const DstuIdentity* signer = nullptr;     // the responder's certificate and key (required)
    const DstuIdentity* carried = nullptr;    // the certificate carried with every single response
    std::vector<const DstuIdentity*> extra{}; // further certificates the answer carries
    Nonce nonce = Nonce::Kept;
    int repeat = 1;                           // single responses per certificate asked about
    const DstuIdentity* signingKey = nullptr; // signs with this identity's key instead, naming signer
};

// The DER answer to request; empty when the request cannot be read.
std::string ocspAnswer(SFennixObject* facade, const OcspScript& script, const std::string& request);

} // namespace pki_test
