#pragma once

// A sender with a DSTU 4145 signing and agreement key and an authority with an agreement key, from the test
// PKI, with the provider's international adapter installed and the formats facade over both: the set-up of
// the benchmarks and fuzz targets that sign and envelope through the facade.
#include "outside/fennix/DstuParameters.h"
#include "provider/core/algorithms/Cspi.h"
#include "tests/support/FacadeTestSupport.h"

#include <cstdint>
#include <memory>

namespace pki_test {

struct SenderAndAuthority
{
    SenderAndAuthority()
    {
        cspi->object()->ops->Initialize(cspi->object());
        cspi->object()->ops->SeedRandom(cspi->object(), nullptr, nullptr, nullptr);
        fennix::Library::instance().setCspi(cspi->object());
        sender = std::make_unique<DstuIdentity>(pki.make("Sender", kSign | kAgree));
        authority = std::make_unique<DstuIdentity>(pki.make("Authority", kAgree));
        senderCert = decode(sender->der);
        authorityCert = decode(authority->der);
        const fennix::DstuParameters domain = fennix::DstuParameters::decode(TestPki::curveParameters(), true);
        s->ops->CreatePrivateKey(s, &signingKey);
        uint8_t keyId[32] = {};
        s->ops->AddDSTUKeyToPrivateKey(s,
                                       signingKey,
                                       sender->privateKey.data(),
                                       sender->publicKey.data(),
                                       domain.curve().data(),
                                       domain.params().data(),
                                       domain.sbox().data(),
                                       keyId);
    }

    FnxCertificate* decode(const Bytes& der)
    {
        DataBlob in{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
        FnxCertificate* cert = nullptr;
        s->ops->DecodeCertificate(s, &in, &cert);
        return cert;
    }

    TestPki pki;
    std::unique_ptr<nostrel::CSPI> cspi = std::make_unique<nostrel::CSPI>();
    nostrel::SFennix facade{pki.csp(), nullptr, fennix::Library::instance().interface()};
    SFennixObject* s = &facade;
    std::unique_ptr<DstuIdentity> sender;
    std::unique_ptr<DstuIdentity> authority;
    FnxCertificate* senderCert = nullptr;
    FnxCertificate* authorityCert = nullptr;
    FnxPrivateKey* signingKey = nullptr;
};

} // namespace pki_test
