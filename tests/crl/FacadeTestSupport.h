#pragma once

// The provider's facade over the model linked into the test, the test PKI's keys as private-key objects of
// the model's table, and small holders.

#include "TestPki.h"
#include "outside/fennix/Library.h"
#include "outside/fennix/PrivateKeyModel.h"
#include "provider/formats/SFennix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pki_test {

// A private-key object that hands the model its keys through the table (its unprotected encoding).
class TestPrivateKey
{
public:
    // DSTU 4145 signing key, key-agreement key (both optional) and an RSA key in PKCS #1 DER (optional).
    TestPrivateKey(const DstuIdentity* signing, const DstuIdentity* agreement, bool withRsa = false);
    ~TestPrivateKey();
    TestPrivateKey(const TestPrivateKey&) = delete;
    TestPrivateKey& operator=(const TestPrivateKey&) = delete;

    FnxPrivateKey* get() { return &object_.base; }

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

    FnxPrivateKeyOps ops_{};
    Object object_{};
    fennix::PrivateKeyModel model_;
};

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
