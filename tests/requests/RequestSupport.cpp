/*
 * Builds the keys and request objects the request suites use. makeDstuKey turns a named curve into
 * the adapter's curve, parameter and S-box blocks, generates a pair through the CSP and gets its
 * identifier from the model, and identityOf repackages that pair for the test PKI. makeRsaKey
 * converts OpenSSL key material into the 1200-byte public layout and the word arrays of the
 * private key. A request is made with newDstuRequest, extended with addExtension and finished with
 * signWith, and openssl with writeScratch lets the tool read the results. Failures are recorded
 * with EXPECT, so a helper still returns a partly filled value.
 */
#include "tests/requests/RequestSupport.h"

#include "outside/fennix/DstuParameters.h"
#include "tests/formats/OpenSslKeys.h"
#include "tests/formats/TestCertificates.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace request_test {

namespace der = fennix::der;

DstuKey makeDstuKey(CSPObject* csp, const std::string& curveOid, bool agreement)
{
    DstuKey k;
    // The curve is given as a DER sequence holding only its identifier.
    const auto p = fennix::DstuParameters::decode(der::sequence({der::oid(curveOid)}), true);
    k.curve = p.curve();
    k.params = p.params();
    k.sbox = p.sbox();
    k.fieldDegree = p.fieldDegree();
    // Both generators share one signature, so the choice is made once and called once.
    const auto generate = agreement ? csp->ops->DSTU4145GenerateKeyAlt : csp->ops->DSTU4145GenerateKey;
    EXPECT_EQ(generate(csp, k.curve.data(), k.params.data(), k.privateKey.data(), k.publicKey.data()), CSP_OK);
    k.orderBits = static_cast<int>(qax::loadLe32(k.params.data() + 152));
    FnxInterface* model = fennix::Library::instance().interface();
    // The public key length is the field degree rounded up to bytes: a degree of 163 gives (163 +
    // 7) / 8 = 21.
    EXPECT_EQ(model->ops->MakeDSTUKeyIdentifier(
                  model, k.publicKey.data(), (k.fieldDegree + 7) / 8, k.sbox.data(), k.keyId.data()),
              FNX_OK);
    return k;
}

pki_test::DstuIdentity identityOf(const DstuKey& key)
{
    pki_test::DstuIdentity id;
    id.privateKey = key.privateKey;
    id.publicKey = key.publicKey;
    id.subjectKeyId.assign(key.keyId.begin(), key.keyId.end());
    return id;
}

RsaKey makeRsaKey(FnxInterface* model, int bits)
{
    RsaKey k;
    // Only the material is kept; the OpenSSL key is freed at once.
    EVP_PKEY* key = formats_test::makeOpenSslRsaKey(bits, k.material);
    EVP_PKEY_free(key);
    k.bits = bits;
    k.publicKey.assign(1200, 0);
    // Copied back to front into two 600-byte halves, the exponent from byte 600; a 2048-bit
    // modulus fills 256 bytes of its half and the rest stays zero.
    std::copy(k.material.modulus.rbegin(), k.material.modulus.rend(), k.publicKey.begin());
    std::copy(k.material.publicExponent.rbegin(), k.material.publicExponent.rend(), k.publicKey.begin() + 600);
    EXPECT_EQ(model->ops->MakeRSAKeyIdentifier(model, k.publicKey.data(), k.material.keyId.data()), FNX_OK);
    k.privateKey = std::make_unique<CSPIRSAPrivateKey>();
    // Zeroed first so that any words the conversions don't fill are zero.
    std::memset(k.privateKey.get(), 0, sizeof(CSPIRSAPrivateKey));
    // Every number is converted to bits / 32 words, 64 for 2048 bits, the half-length primes and
    // exponents included.
    const size_t words = static_cast<size_t>(bits) / 32;
    const auto put = [&](const Bytes& b, uint32_t* out) {
        EXPECT_TRUE(CSPI_WordsFromBytes(b.data(), b.size(), out, words));
    };
    put(k.material.modulus, k.privateKey->modulus);
    put(k.material.publicExponent, k.privateKey->publicExponent);
    put(k.material.privateExponent, k.privateKey->privateExponent);
    put(k.material.prime1, k.privateKey->prime1);
    put(k.material.prime2, k.privateKey->prime2);
    put(k.material.exponent1, k.privateKey->exponent1);
    put(k.material.exponent2, k.privateKey->exponent2);
    put(k.material.coefficient, k.privateKey->coefficient);
    return k;
}

RequestHolder::~RequestHolder()
{
    // Releases the one reference held, and nothing when the holder is empty.
    if (r_) {
        r_->ops->Release(r_);
    }
}

FnxRequest* newDstuRequest(FnxInterface* model, const DstuKey& key, const std::u16string& subject)
{
    void* made = nullptr;
    EXPECT_EQ(model->ops->CreateObject(model, FNX_CLASS_REQUEST, FNX_IID_REQUEST, &made), FNX_OK);
    auto* r = static_cast<FnxRequest*>(made);
    void* p = nullptr;
    EXPECT_EQ(model->ops->CreateObject(model, FNX_CLASS_KEY_PARAMETERS, FNX_IID_KEY_PARAMETERS, &p), FNX_OK);
    auto* params = static_cast<FnxParameters*>(p);
    EXPECT_EQ(params->ops->SetValues(params, key.curve.data(), key.params.data(), key.sbox.data()), FNX_OK);
    EXPECT_EQ(r->ops->SetDSTUPublicKey(r, key.publicKey.data(), key.fieldDegree, params), FNX_OK);
    // The local reference to the parameters is released once SetDSTUPublicKey has been given it.
    params->ops->Release(params);
    // UTF-16 units copied into a NUL-terminated array for SetSubject.
    std::vector<uint16_t> name(subject.begin(), subject.end());
    name.push_back(0);
    EXPECT_EQ(r->ops->SetSubject(r, name.data()), FNX_OK);
    return r;
}

void addExtension(FnxRequest* r, const std::string& oid, const Bytes& value)
{
    const DataBlob v{static_cast<int32_t>(value.size()), const_cast<uint8_t*>(value.data())};
    EXPECT_EQ(r->ops->SetExtension(r, oid.c_str(), 0, &v), FNX_OK);
}

Bytes signWith(FnxRequest* r, FnxPrivateKey* key, int32_t which)
{
    EXPECT_EQ(r->ops->SignWithKey(r, key, which), FNX_OK);
    DataBlob out{0, nullptr};
    EXPECT_EQ(r->ops->Encode(r, &out), FNX_OK);
    // The encoding is copied before the model's block is freed.
    Bytes bytes(out.data, out.data + out.length);
    fennix::freeBlock(&out);
    return bytes;
}

Bytes extKeyUsages(const std::vector<std::string>& oids)
{
    std::vector<Bytes> parts;
    for (const auto& o : oids) {
        parts.push_back(der::oid(o));
    }
    // An empty list gives an empty SEQUENCE.
    return der::encode(der::Universal, true, der::Sequence, der::concat(parts));
}

int openssl(const std::string& arguments)
{
    const std::string command = "openssl " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // Output is discarded; the exit code is returned, or -1 when the shell didn't exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::filesystem::path writeScratch(const std::string& name, const Bytes& bytes)
{
    const auto path = formats_test::scratch() / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

} // namespace request_test
