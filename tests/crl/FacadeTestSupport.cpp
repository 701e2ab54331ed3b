/*
 * TestPrivateKey turns DSTU test identities into a private-key object of the model's C table. The
 * constructor fills the table with static callbacks and stores itself as the owner, and each
 * callback casts the table pointer back to Object to reach the key model, which is wiped on
 * destruction. FacadeFixture sets up the test PKI and an OpenSSL-backed CSPI once per suite. It
 * decodes certificates through the facade and releases every one of them after each test, and take
 * copies a returned blob before freeing it through the facade.
 */
#include "FacadeTestSupport.h"

#include "tests/formats/TestAdapters.h"

#include "platform/Text.h"

#include <cstring>

namespace pki_test {

TestPki* FacadeFixture::pki = nullptr;

namespace {

// Decodes the test curve parameters on every call. keyId is filled by std::copy, so subjectKeyId
// must be no longer than it.
fennix::DstuKeyMaterial material(const DstuIdentity& id)
{
    const auto params = fennix::DstuParameters::decode(TestPki::curveParameters(), true);
    fennix::DstuKeyMaterial m;
    m.curve = params.curve();
    m.params = params.params();
    m.sbox = params.sbox();
    m.publicKey = id.publicKey;
    m.privateKey.assign(id.privateKey.begin(), id.privateKey.end());
    std::copy(id.subjectKeyId.begin(), id.subjectKeyId.end(), m.keyId.begin());
    return m;
}

} // namespace

TestPrivateKey::TestPrivateKey(const DstuIdentity* signing, const DstuIdentity* agreement, bool withRsa)
{
    ops_.AddRef = &addRef;
    ops_.Release = &release;
    ops_.Encode = &encode;
    ops_.GetKeyKinds = &keyKinds;
    object_.base.ops = &ops_;
    object_.owner = this;
    if (signing) {
        model_.signing = material(*signing);
    }
    if (agreement) {
        model_.agreement = material(*agreement);
    }
    (void)withRsa;
}

TestPrivateKey::~TestPrivateKey()
{
    model_.wipe();
}

// There is no reference counting: the object lives exactly as long as its TestPrivateKey, and
// get() is valid only until then.
int32_t TestPrivateKey::addRef(FnxPrivateKey*)
{
    return FNX_OK;
}

int32_t TestPrivateKey::release(FnxPrivateKey*)
{
    return FNX_OK;
}

int32_t TestPrivateKey::encode(FnxPrivateKey* self, DataBlob* out)
{
    // This cast works because base is Object's first member, so the table pointer is also the
    // Object's address.
    auto* obj = reinterpret_cast<Object*>(self);
    return fennix::copyToBlock(obj->owner->model_.encode(), out);
}

// Reports 1 when a signing key is loaded and 2 when an RSA key is, 0 otherwise.
int32_t TestPrivateKey::keyKinds(FnxPrivateKey* self, int32_t* first, int32_t* second)
{
    auto* obj = reinterpret_cast<Object*>(self);
    *first = obj->owner->model_.signing ? 1 : 0;
    *second = obj->owner->model_.rsa ? 2 : 0;
    return FNX_OK;
}

void FacadeFixture::SetUpTestSuite()
{
    pki = new TestPki();
    // SHA-1 identifiers of RSA certificates need the international adapter; the test's runs on OpenSSL.
    fennix::Library::instance().setCspi(formats_test::opensslCspi());
}

void FacadeFixture::TearDownTestSuite()
{
    // Cleared before the PKI is deleted, so no later suite sees this suite's CSPI on the shared
    // library instance.
    fennix::Library::instance().setCspi(nullptr);
    delete pki;
    pki = nullptr;
}

void FacadeFixture::TearDown()
{
    // Each certificate returned by certificate() is released exactly once here.
    for (FnxCertificate* c : held) {
        c->ops->Release(c);
    }
    held.clear();
}

FnxCertificate* FacadeFixture::certificate(const Bytes& der)
{
    DataBlob in{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
    FnxCertificate* cert = nullptr;
    // The facade is expected to return 1 on success, and only a non-null result is kept for
    // release.
    EXPECT_EQ(s->ops->DecodeCertificate(s, &in, &cert), 1);
    if (cert) {
        held.push_back(cert);
    }
    return cert;
}

FnxCertificate* FacadeFixture::certificate(const DstuIdentity& id)
{
    return certificate(id.der);
}

Bytes FacadeFixture::take(DataBlob& blob)
{
    // The data is copied before FreeBlob, which releases the memory that blob.data points to.
    Bytes out(blob.data, blob.data + blob.length);
    s->ops->FreeBlob(s, &blob);
    return out;
}

std::string cp1251(const std::string& utf8)
{
    return platform::utf8ToCp1251(utf8);
}

} // namespace pki_test
