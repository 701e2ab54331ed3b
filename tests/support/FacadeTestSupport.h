#pragma once

// The provider's facade over the model linked into the test, the test PKI's keys as private-key objects of
// the model's table, and small holders.

#include "outside/fennix/Library.h"
#include "outside/fennix/PrivateKeyModel.h"
#include "provider/formats/SFennix.h"
#include "tests/support/TestPki.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pki_test {

// A private-key object that hands the model its keys through the table (its unprotected encoding).
class TestPrivateKey
{
public:
    // The DSTU 4145 signing key and key-agreement key of test identities and an RSA key (each may be null).
    TestPrivateKey(const DstuIdentity* signing,
                   const DstuIdentity* agreement,
                   const fennix::RsaKeyMaterial* rsa = nullptr);
    ~TestPrivateKey();
    TestPrivateKey(const TestPrivateKey&) = delete;
    TestPrivateKey& operator=(const TestPrivateKey&) = delete;

    FnxPrivateKey* get() { return &object_.base; }

    // Drops the key bytes of a DSTU 4145 key (which 0 signing, 1 key agreement): a key module holds it.
    void holdInModule(int which);

private:
    struct Object
    {
        FnxPrivateKey base;
        TestPrivateKey* owner;
    };

    static int32_t addRef(FnxPrivateKey*);
    static int32_t release(FnxPrivateKey*);
    static int32_t encode(FnxPrivateKey* self, DataBlob* out);
    static int32_t keyKinds(FnxPrivateKey* self, int32_t* first, int32_t* second);
    static int32_t dstuKey(FnxPrivateKey* self,
                           int32_t which,
                           int32_t* bits,
                           uint8_t* publicKey,
                           uint8_t* curve,
                           uint8_t* params,
                           uint8_t* sbox,
                           uint8_t* keyId);

    FnxPrivateKeyOps ops_{};
    Object object_{};
    fennix::PrivateKeyModel model_;
};

// An RSA key made by OpenSSL (a test oracle only) and a self-signed certificate for it with the given
// X.509 KeyUsage bits (bit i = 1 << i).
struct RsaIdentity
{
    Bytes der;
    fennix::RsaKeyMaterial key;
};

RsaIdentity makeRsaIdentity(const std::string& commonName, int keyUsage);

class FacadeFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void TearDown() override;

    FnxCertificate* certificate(const DstuIdentity& id);
    FnxCertificate* certificate(const Bytes& der);
    Bytes take(DataBlob& blob);

    static TestPki* pki;
    FnxInterface* model = fennix::Library::instance().interface();
    nostrel::SFennix facade{pki->csp(), nullptr, model};
    SFennixObject* s = &facade;
    std::vector<FnxCertificate*> held;
};

std::string cp1251(const std::string& utf8);

} // namespace pki_test
