#pragma once

// What the request suites share: DSTU 4145 keys on a named curve, RSA keys in the adapter's layout, request
// objects of the model built slot by slot, and the openssl tool as an oracle.

#include "tests/support/FacadeTestSupport.h"

#include "ext/FennixRequests.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace request_test {

using pki_test::Bytes;

// A DSTU 4145 key pair with the adapter's blocks of its curve.
struct DstuKey
{
    std::array<uint8_t, 100> curve{};
    std::array<uint8_t, 156> params{};
    std::array<uint8_t, 64> sbox{};
    std::array<uint8_t, 76> privateKey{};
    std::array<uint8_t, 76> publicKey{};
    std::array<uint8_t, 32> keyId{}; // as certificates make it
    int fieldDegree = 0;
    int orderBits = 0;
};

// A new key on a named curve ("1.2.804.2.1.1.1.1.3.1.1.2.N"); agreement: the adapter's key-agreement form.
DstuKey makeDstuKey(CSPObject* csp, const std::string& curveOid, bool agreement = false);
// The same key pair as a test identity (for private-key objects of the test PKI).
pki_test::DstuIdentity identityOf(const DstuKey& key);

// An RSA key made by OpenSSL with its identifier set, and its halves in the adapter's layouts.
struct RsaKey
{
    fennix::RsaKeyMaterial material;
    std::vector<uint8_t> publicKey; // 1200 bytes, modulus then exponent, least significant byte first
    std::unique_ptr<CSPIRSAPrivateKey> privateKey;
    int bits = 0;
};

RsaKey makeRsaKey(FnxInterface* model, int bits = 2048);

// A request object of the model (one reference, released by the holder).
class RequestHolder
{
public:
    RequestHolder() = default;

    explicit RequestHolder(FnxRequest* r)
        : r_(r)
    {}

    ~RequestHolder();
    RequestHolder(const RequestHolder&) = delete;
    RequestHolder& operator=(const RequestHolder&) = delete;

    FnxRequest* get() const { return r_; }

    FnxRequest** out() { return &r_; }

private:
    FnxRequest* r_ = nullptr;
};

// A new empty request object with the key of `key` and the subject text; extensions are added with
// addExtension and the request is signed with signWith.
FnxRequest* newDstuRequest(FnxInterface* model, const DstuKey& key, const std::u16string& subject);
void addExtension(FnxRequest* r, const std::string& oid, const Bytes& value);
Bytes signWith(FnxRequest* r, FnxPrivateKey* key, int32_t which);

// ExtKeyUsageSyntax of the identifiers.
Bytes extKeyUsages(const std::vector<std::string>& oids);

// Runs the openssl tool with arguments; its exit status.
int openssl(const std::string& arguments);
std::filesystem::path writeScratch(const std::string& name, const Bytes& bytes);

} // namespace request_test
