/*
 * Supplies what the facade tests share: a TestPki created per suite, a CSPI created once per
 * process and installed into the library for each suite, a facade over the model, and certificates
 * held until TearDown. The static pki must be set by SetUpTestSuite before any fixture is built,
 * because the facade member reads pki->csp() when initialized. TestPrivateKey exposes test
 * identities through a static ops table; each callback recovers its owner by casting the
 * FnxPrivateKey back to Object, whose first member it is. makeRsaIdentity builds a self-signed
 * certificate with OpenSSL.
 */
#include "tests/support/FacadeTestSupport.h"

#include "provider/core/algorithms/Cspi.h"
#include "tests/formats/OpenSslKeys.h"

#include "platform/Text.h"

#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <memory>

namespace pki_test {

TestPki* FacadeFixture::pki = nullptr;

namespace {

fennix::DstuKeyMaterial material(const DstuIdentity& id)
{
    // Every identity gets the test PKI's one curve, parameters and S-box; only the key pair and
    // the key id differ.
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

TestPrivateKey::TestPrivateKey(const DstuIdentity* signing,
                               const DstuIdentity* agreement,
                               const fennix::RsaKeyMaterial* rsa)
{
    ops_.AddRef = &addRef;
    ops_.Release = &release;
    ops_.Encode = &encode;
    ops_.GetKeyKinds = &keyKinds;
    ops_.GetDSTUKey = &dstuKey;
    // base is Object's first member, so the reinterpret_cast in each callback turns the table's
    // self pointer back into the Object that holds owner.
    object_.base.ops = &ops_;
    object_.owner = this;
    if (signing) {
        model_.signing = material(*signing);
    }
    if (agreement) {
        model_.agreement = material(*agreement);
    }
    if (rsa) {
        model_.rsa = *rsa;
    }
}

TestPrivateKey::~TestPrivateKey()
{
    // Overwrites the key bytes before the memory goes.
    model_.wipe();
}

int32_t TestPrivateKey::addRef(FnxPrivateKey*)
{
    // Reference counting does nothing: the TestPrivateKey owns the object's lifetime, so nothing
    // may use get() after it is destroyed.
    return FNX_OK;
}

int32_t TestPrivateKey::release(FnxPrivateKey*)
{
    return FNX_OK;
}

int32_t TestPrivateKey::encode(FnxPrivateKey* self, DataBlob* out)
{
    auto* obj = reinterpret_cast<Object*>(self);
    return fennix::copyToBlock(obj->owner->model_.encode(), out);
}

int32_t TestPrivateKey::keyKinds(FnxPrivateKey* self, int32_t* first, int32_t* second)
{
    // Reports 1 in first when a signing key is present and 2 in second when an RSA key is present,
    // 0 otherwise.
    auto* obj = reinterpret_cast<Object*>(self);
    *first = obj->owner->model_.signing ? 1 : 0;
    *second = obj->owner->model_.rsa ? 2 : 0;
    return FNX_OK;
}

void TestPrivateKey::holdInModule(int which)
{
    // Any value other than 0 selects the key-agreement key.
    auto& key = which == 0 ? model_.signing : model_.agreement;
    if (key) {
        // The bytes are overwritten before the vector is cleared, so they do not linger in its
        // released storage.
        fennix::wipe(key->privateKey.data(), key->privateKey.size());
        key->privateKey.clear();
    }
}

int32_t TestPrivateKey::dstuKey(FnxPrivateKey* self,
                                int32_t which,
                                int32_t* bits,
                                uint8_t* publicKey,
                                uint8_t* curve,
                                uint8_t* params,
                                uint8_t* sbox,
                                uint8_t* keyId)
{
    auto* obj = reinterpret_cast<Object*>(self);
    const auto& key = which == 0 ? obj->owner->model_.signing : obj->owner->model_.agreement;
    if (!key) {
        return FNX_NOT_PRESENT;
    }
    // After holdInModule the private key is empty and bits reads 0; otherwise it is the curve
    // order's bit length minus one.
    if (bits) {
        *bits = key->privateKey.empty() ? 0 : key->orderBits() - 1;
    }
    // A null output is skipped; a non-null one must hold the whole block.
    const auto put = [](uint8_t* out, const auto& block) {
        if (out) {
            std::memcpy(out, block.data(), block.size());
        }
    };
    put(publicKey, key->publicKey);
    put(curve, key->curve);
    put(params, key->params);
    put(sbox, key->sbox);
    put(keyId, key->keyId);
    return FNX_OK;
}

namespace {

std::unique_ptr<nostrel::CSPI> gCspi;

} // namespace

RsaIdentity makeRsaIdentity(const std::string& commonName, int keyUsage)
{
    RsaIdentity id;
    // Also fills id.key with the key's material.
    EVP_PKEY* key = formats_test::makeOpenSslRsaKey(2048, id.key);

    X509* x = X509_new();
    // Value 2 means X.509 version 3, the version that carries extensions such as KeyUsage.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 0x5151);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    // Issuer equals subject, and the key signs below: the certificate is self-signed.
    X509_set_issuer_name(x, name);
    // Valid from an hour before now to a year after, so tests run inside the validity period.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24 * 365);
    X509_set_pubkey(x, key);
    ASN1_BIT_STRING* usage = ASN1_BIT_STRING_new();
    // Covers the nine KeyUsage bits; keyUsage 5 sets bits 0 and 2, digitalSignature and
    // keyEncipherment.
    for (int bit = 0; bit < 9; ++bit) {
        if (keyUsage & (1 << bit)) {
            ASN1_BIT_STRING_set_bit(usage, bit, 1);
        }
    }
    // The 1 marks the extension critical.
    X509_add1_ext_i2d(x, NID_key_usage, usage, 1, X509V3_ADD_DEFAULT);
    ASN1_BIT_STRING_free(usage);
    X509_sign(x, key, EVP_sha256());
    id.der = formats_test::derOf(x);
    X509_free(x);
    EVP_PKEY_free(key);
    return id;
}

void FacadeFixture::SetUpTestSuite()
{
    // Runs before any fixture of the suite is built, so the facade initializer finds pki set.
    pki = new TestPki();
    // RSA signatures and SHA-1 identifiers go through the provider's international adapter.
    if (!gCspi) {
        gCspi = std::make_unique<nostrel::CSPI>();
        CSPIObject* i = gCspi->object();
        ASSERT_EQ(i->ops->Initialize(i), CSPI_OK);
        ASSERT_EQ(i->ops->SeedRandom(i, nullptr, nullptr, nullptr), CSPI_OK);
    }
    // Installed again for each suite because TearDownTestSuite removes it.
    fennix::Library::instance().setCspi(gCspi->object());
}

void FacadeFixture::TearDownTestSuite()
{
    fennix::Library::instance().setCspi(nullptr);
    delete pki;
    pki = nullptr;
}

void FacadeFixture::TearDown()
{
    // Releases every certificate decoded through certificate(), which the fixture owns until here.
    for (FnxCertificate* c : held) {
        c->ops->Release(c);
    }
    held.clear();
}

FnxCertificate* FacadeFixture::certificate(const Bytes& der)
{
    DataBlob in{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
    FnxCertificate* cert = nullptr;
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
    // Copied out before FreeBlob, which gives the blob's memory back to the facade.
    Bytes out(blob.data, blob.data + blob.length);
    s->ops->FreeBlob(s, &blob);
    return out;
}

std::string cp1251(const std::string& utf8)
{
    return platform::utf8ToCp1251(utf8);
}

} // namespace pki_test
