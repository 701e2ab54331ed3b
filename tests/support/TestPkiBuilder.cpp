/*
 * Produces a complete test PKI from a small text description. Description::parse turns "key =
 * value" lines into settings and subject plans, build checks the subject ids and runs a Maker, and
 * Pki::write lays the results out in folders. A Maker owns an Environment that installs freshly
 * seeded national and international adapters plus a facade into the library for its lifetime, and
 * it issues everything through that facade. run makes the authority first (a DSTU and an RSA
 * certificate over one private-key object), then each subject under it, then one signed CRL
 * listing the revoked subjects. makeKeyRequest reuses Maker to produce a PKCS #10 request and a
 * protected key container without any authority.
 */
#include "tests/support/TestPkiBuilder.h"

#include "outside/fennix/CmsCrypto.h"
#include "outside/fennix/Der.h"
#include "outside/fennix/DstuParameters.h"
#include "outside/fennix/Library.h"
#include "outside/fennix/PrivateKeyModel.h"
#include "outside/fennix/X509Certificate.h"
#include "provider/core/algorithms/Csp.h"
#include "provider/core/algorithms/Cspi.h"
#include "provider/formats/SFennix.h"

#include "platform/Library.h"
#include "platform/Text.h"

#include <array>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>

namespace test_pki {

namespace der = fennix::der;

namespace {

constexpr const char* kNamedCurve = "1.2.804.2.1.1.1.1.3.1.1.2.6"; // m = 257
constexpr const char* kStampUsage = "1.2.804.2.1.1.1.3.9";
// Size of every RSA key made here; newRsaKey reads each private component as kRsaBits / 32 = 64
// words.
constexpr int kRsaBits = 2048;

[[noreturn]] void fail(const std::string& what)
{
    // Every failure while building surfaces as a runtime_error prefixed "test PKI: ".
    throw std::runtime_error("test PKI: " + what);
}

void require(bool ok, const std::string& what)
{
    if (!ok) {
        fail(what);
    }
}

std::string trim(const std::string& s)
{
    // Strips spaces, tabs and CRs at both ends, so text with CRLF endings parses like text with
    // LF. For example, "  a b\r" gives "a b", and an all-blank line gives "".
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) {
        return {};
    }
    const size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

bool validId(const std::string& id)
{
    // Ids are 1 to 64 characters of ASCII letters, digits, '-' and '_', which keeps each one
    // usable as a single folder and file name in Pki::write.
    if (id.empty() || id.size() > 64) {
        return false;
    }
    for (char c : id) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

SYSTEMTIME systemTime(std::chrono::system_clock::time_point t)
{
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    // UTC fields come from gmtime_r; milliseconds stay 0 from the value-initialised SYSTEMTIME.
    gmtime_r(&secs, &tm);
    SYSTEMTIME st{};
    st.wYear = static_cast<uint16_t>(tm.tm_year + 1900);
    st.wMonth = static_cast<uint16_t>(tm.tm_mon + 1);
    st.wDay = static_cast<uint16_t>(tm.tm_mday);
    st.wDayOfWeek = static_cast<uint16_t>(tm.tm_wday);
    st.wHour = static_cast<uint16_t>(tm.tm_hour);
    st.wMinute = static_cast<uint16_t>(tm.tm_min);
    st.wSecond = static_cast<uint16_t>(tm.tm_sec);
    return st;
}

Bytes randomBytes(size_t n)
{
    std::random_device device;
    Bytes out(n);
    for (uint8_t& b : out) {
        // Each random_device result is cut to its low byte.
        b = static_cast<uint8_t>(device());
    }
    return out;
}

// The algorithm adapters and the facade, set into the model for the life of the object.
class Environment
{
public:
    Environment()
        : csp_(std::make_unique<nostrel::CSP>(platform::programFolder()))
        , cspi_(std::make_unique<nostrel::CSPI>())
    {
        CSPObject* c = csp_->object();
        // Adapter setup fails by exception, before anything is registered with the library.
        require(c->ops->Initialize(c) == CSP_OK, "national adapter");
        const Bytes seed = randomBytes(8);
        const Bytes key = randomBytes(32);
        require(c->ops->SeedRandom(c, nullptr, seed.data(), key.data()) == CSP_OK, "national adapter seed");
        CSPIObject* i = cspi_->object();
        require(i->ops->Initialize(i) == CSPI_OK, "international adapter");
        require(i->ops->SeedRandom(i, nullptr, nullptr, nullptr) == CSPI_OK, "international adapter seed");
        fennix::Library& library = fennix::Library::instance();
        // The current adapters are remembered so the destructor can put them back.
        previousCsp_ = library.csp();
        previousCspi_ = library.cspi();
        library.setCsp(c);
        library.setCspi(i);
        // The facade is made only after the library holds the new adapters, and it is given the
        // library's interface.
        facade_ = std::make_unique<nostrel::SFennix>(c, i, library.interface());
    }

    ~Environment()
    {
        // The facade goes first, while the adapters it was made with are still registered and
        // alive; csp_ and cspi_ are destroyed only after this body.
        facade_.reset();
        fennix::Library& library = fennix::Library::instance();
        library.setCsp(previousCsp_);
        library.setCspi(previousCspi_);
    }

    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    SFennixObject* s() { return facade_.get(); }

    CSPObject* csp() { return csp_->object(); }

    CSPIObject* cspi() { return cspi_->object(); }

private:
    std::unique_ptr<nostrel::CSP> csp_;
    std::unique_ptr<nostrel::CSPI> cspi_;
    std::unique_ptr<nostrel::SFennix> facade_;
    CSPObject* previousCsp_ = nullptr;
    CSPIObject* previousCspi_ = nullptr;
};

// One reference of a model object.
template <typename T> struct Held
{
    // One owned reference, released once through the object's own Release when the Held goes out
    // of scope. Copies are deleted so no reference is released twice.
    T* p = nullptr;

    Held() = default;

    ~Held()
    {
        if (p) {
            p->ops->Release(p);
        }
    }

    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

Bytes take(SFennixObject* s, DataBlob& blob)
{
    // Copies the facade's blob, then frees it through the facade, so the result owns its bytes.
    // The blob must have come from that facade.
    Bytes out(blob.data, blob.data + blob.length);
    s->ops->FreeBlob(s, &blob);
    return out;
}

DataBlob view(const Bytes& b)
{
    // The blob borrows b's storage, so b must outlive every call that receives it.
    return DataBlob{static_cast<int32_t>(b.size()), const_cast<uint8_t*>(b.data())};
}

struct DstuKey
{
    std::array<uint8_t, 76> privateKey{};
    std::array<uint8_t, 76> publicKey{};
};

struct RsaKey
{
    fennix::RsaKeyMaterial material;
};

class Maker
{
public:
    explicit Maker(const Description& d)
        : d_(d)
        , params_(fennix::DstuParameters::decode(der::sequence({der::oid(kNamedCurve)}), true))
    {
        // Times are fixed once per Maker. Certificates start 24 hours before construction (plus
        // each subject's hoursLater) and end days × 24 hours after it; the CRL runs from one hour
        // before to seven days after. With days = 365, a certificate spans now − 24 h to now +
        // 8760 h.
        const auto now = std::chrono::system_clock::now();
        start_ = now - std::chrono::hours(24);
        notAfter_ = systemTime(now + std::chrono::hours(24) * d.days);
        thisUpdate_ = systemTime(now - std::chrono::hours(1));
        nextUpdate_ = systemTime(now + std::chrono::hours(24) * 7);
    }

    Pki run()
    {
        // Order matters: makeAuthority sets caKey_, ca_ and caKeyId_, which makeSubject needs, and
        // makeCrl looks subjects up in the finished pki.
        Pki pki;
        pki.password = d_.password;
        makeAuthority(pki);
        for (const SubjectPlan& plan : d_.subjects) {
            pki.subjects.push_back(makeSubject(plan));
        }
        pki.crl = makeCrl(pki);
        return pki;
    }

    KeyRequest keyRequest(bool rsa)
    {
        KeyRequest out;
        // The private-key object lives only until the container is made; Held releases it when
        // keyRequest returns.
        Held<FnxPrivateKey> key;
        if (rsa) {
            const RsaKey k = newRsaKey();
            out.request = rsaRequest(k);
            key.p = privateKey(nullptr, nullptr, &k);
        } else {
            const DstuKey k = newDstuKey();
            out.request = dstuRequest(k);
            key.p = privateKey(&k, nullptr, nullptr);
        }
        out.keyContainer = container(key.p);
        return out;
    }

private:
    SFennixObject* s() { return env_.s(); }

    DstuKey newDstuKey()
    {
        DstuKey k;
        auto curve = params_.curve();
        auto block = params_.params();
        CSPObject* c = env_.csp();
        require(c->ops->DSTU4145GenerateKey(c, curve.data(), block.data(), k.privateKey.data(), k.publicKey.data())
                    == CSP_OK,
                "DSTU 4145 key");
        return k;
    }

    RsaKey newRsaKey()
    {
        CSPIRSAParameters p{};
        p.keyBits = kRsaBits;
        p.hashBits = 256;
        auto priv = std::make_unique<CSPIRSAPrivateKey>();
        auto pub = std::make_unique<CSPIRSAPublicKey>();
        CSPIObject* i = env_.cspi();
        require(i->ops->RSAGenerateKey(i, &p, priv.get(), pub.get()) == CSPI_OK, "RSA key");
        const size_t words = kRsaBits / 32;
        // Reads word 0 as the most significant and each word high byte first, so a component is 64
        // words = 256 bytes before der::magnitude. Every component, the primes included, is read
        // as 64 words.
        auto bytes = [&](const uint32_t* w, size_t count) {
            Bytes out;
            for (size_t n = 0; n < count; ++n) {
                for (int b = 3; b >= 0; --b) {
                    out.push_back(static_cast<uint8_t>(w[n] >> (8 * b)));
                }
            }
            return der::magnitude(out);
        };
        RsaKey k;
        fennix::RsaKeyMaterial& m = k.material;
        m.modulus = bytes(priv->modulus, words);
        m.publicExponent = bytes(priv->publicExponent, words);
        m.privateExponent = bytes(priv->privateExponent, words);
        m.prime1 = bytes(priv->prime1, words);
        m.prime2 = bytes(priv->prime2, words);
        m.exponent1 = bytes(priv->exponent1, words);
        m.exponent2 = bytes(priv->exponent2, words);
        m.coefficient = bytes(priv->coefficient, words);
        // Only the adapter's structure is zeroed; the components live on in the returned material.
        std::memset(priv.get(), 0, sizeof(CSPIRSAPrivateKey));
        return k;
    }

    // Public-key bytes that carry the point: (257 + 7) / 8 = 33 for the named curve.
    size_t keyOctets() const { return static_cast<size_t>((params_.fieldDegree() + 7) / 8); }

    // A PKCS #10 request for the key, signed with it, carrying its subject key identifier.
    Bytes dstuRequest(const DstuKey& k)
    {
        // The key identifier below hashes this OCTET STRING, the same way TestPki::make derives
        // subjectKeyId; makeAuthority repeats the hash to seed the authority's serial.
        const Bytes keyOctets = der::octetString(fennix::ByteView(k.publicKey.data(), this->keyOctets()));
        const Bytes paramsDer = der::sequence({der::oid(kNamedCurve)});
        const Bytes spki =
            der::sequence({der::sequence({der::oid(fennix::oids::kDstu4145Le), paramsDer}), der::bitString(keyOctets)});
        const auto id = fennix::crypto::gostHash(keyOctets, params_.sbox().data());
        const Bytes info = requestInfo(spki, Bytes(id.begin(), id.end()));
        fennix::DstuKeyMaterial key;
        key.curve = params_.curve();
        key.params = params_.params();
        key.sbox = params_.sbox();
        key.privateKey.assign(k.privateKey.begin(), k.privateKey.end());
        // Signs the GOST hash of the encoded CertificationRequestInfo with a temporary key copy
        // that is wiped right after.
        const Bytes signature =
            der::octetString(fennix::crypto::dstuSign(key, fennix::crypto::gostHash(info, params_.sbox().data())));
        fennix::wipe(key.privateKey.data(), key.privateKey.size());
        // The signature algorithm is the key's OID with no parameters.
        return der::sequence({info, der::sequence({der::oid(fennix::oids::kDstu4145Le)}), der::bitString(signature)});
    }

    Bytes rsaRequest(const RsaKey& k)
    {
        // RSAPublicKey (modulus, exponent). Its SHA-1 (sha with 160) is the key identifier, the
        // same value makeAuthority uses for the RSA certificate's serial.
        const Bytes rsaPublic =
            der::sequence({der::unsignedInteger(k.material.modulus), der::unsignedInteger(k.material.publicExponent)});
        const Bytes spki =
            der::sequence({der::sequence({der::oid(fennix::oids::kRsa), der::null()}), der::bitString(rsaPublic)});
        const Bytes info = requestInfo(spki, fennix::crypto::sha(rsaPublic, 160));
        // Signs the SHA-256 hash of the request info and names sha256WithRSAEncryption with NULL
        // parameters.
        const Bytes signature = fennix::crypto::rsaSign(k.material, fennix::crypto::sha(info, 256), 256);
        return der::sequence(
            {info, der::sequence({der::oid("1.2.840.113549.1.1.11"), der::null()}), der::bitString(signature)});
    }

    static Bytes requestInfo(const Bytes& spki, const Bytes& keyId)
    {
        // Every request carries the placeholder subject CN=-; the real subject name is passed to
        // IssueCertificate separately.
        const Bytes subject = der::sequence({der::set({der::sequence({der::oid("2.5.4.3"), der::utf8String(u"-")})})});
        // extnValue is an OCTET STRING wrapping the DER of the KeyIdentifier, itself an OCTET
        // STRING, hence the double wrapping.
        const Bytes ski =
            der::sequence({der::oid(fennix::oids::kSubjectKeyId), der::octetString(der::octetString(keyId))});
        const Bytes extensionRequest =
            der::sequence({der::oid("1.2.840.113549.1.9.14"), der::set({der::sequence({ski})})});
        // The extensionRequest attribute goes into the [0] attributes field after version 0,
        // subject and key.
        const Bytes attributes = der::encode(der::Context, true, 0, extensionRequest);
        return der::sequence({der::integer(0), subject, spki, attributes});
    }

    // A private-key object holding the keys given.
    FnxPrivateKey* privateKey(const DstuKey* signing, const DstuKey* agreement, const RsaKey* rsa)
    {
        FnxPrivateKey* key = nullptr;
        // Creates the object first, then adds each requested key in turn; ok skips later additions
        // after the first failure.
        require(s()->ops->CreatePrivateKey(s(), &key) == 1, "private key");
        auto curve = params_.curve();
        auto block = params_.params();
        auto sbox = params_.sbox();
        bool ok = true;
        if (signing) {
            ok = ok
                 && s()->ops->AddDSTUKeyToPrivateKey(s(),
                                                     key,
                                                     signing->privateKey.data(),
                                                     signing->publicKey.data(),
                                                     curve.data(),
                                                     block.data(),
                                                     sbox.data(),
                                                     nullptr)
                        == 1;
        }
        if (agreement) {
            ok = ok
                 && s()->ops->AddDSTUAgreementKeyToPrivateKey(s(),
                                                              key,
                                                              agreement->privateKey.data(),
                                                              agreement->publicKey.data(),
                                                              curve.data(),
                                                              block.data(),
                                                              sbox.data(),
                                                              0,
                                                              0,
                                                              nullptr)
                        == 1;
        }
        if (rsa) {
            const fennix::RsaKeyMaterial& m = rsa->material;
            // The public key goes to the facade as a fixed 1200-byte block: modulus little-endian
            // from offset 0 and public exponent little-endian from 600, each capped at 600 bytes
            // and zero-padded. A 256-byte modulus fills bytes 0..255, last byte first.
            std::vector<uint8_t> publicKey(1200, 0);
            auto putLe = [&](const Bytes& big, size_t offset) {
                for (size_t n = 0; n < big.size() && n < 600; ++n) {
                    publicKey[offset + n] = big[big.size() - 1 - n];
                }
            };
            putLe(m.modulus, 0);
            putLe(m.publicExponent, 600);
            // The private key goes as a PKCS #1 RSAPrivateKey (version 0, then n, e, d, p, q, dP,
            // dQ, qInv) and is wiped once handed over.
            Bytes encoded = der::sequence({der::integer(0),
                                           der::unsignedInteger(m.modulus),
                                           der::unsignedInteger(m.publicExponent),
                                           der::unsignedInteger(m.privateExponent),
                                           der::unsignedInteger(m.prime1),
                                           der::unsignedInteger(m.prime2),
                                           der::unsignedInteger(m.exponent1),
                                           der::unsignedInteger(m.exponent2),
                                           der::unsignedInteger(m.coefficient)});
            ok = ok
                 && s()->ops->AddRSAKeyToPrivateKey(
                        s(), key, publicKey.data(), encoded.data(), static_cast<int32_t>(encoded.size()), nullptr)
                        == 1;
            fennix::wipe(encoded.data(), encoded.size());
        }
        // On any failure the half-filled object is released before throwing, so the caller never
        // receives it.
        if (!ok) {
            key->ops->Release(key);
            fail("private key");
        }
        return key;
    }

    Bytes container(FnxPrivateKey* key)
    {
        DataBlob out{0, nullptr};
        // The password is converted from UTF-8 to code page 1251 before protection.
        require(s()->ops->ProtectPrivateKey(s(), key, platform::utf8ToCp1251(d_.password).c_str(), &out) == 1,
                "key container");
        return take(s(), out);
    }

    // Serial of a certificate the authority issues: its key identifier's first 8 bytes (top bit clear), then
    // the subject type, a running number and 0 as little-endian words.
    std::array<uint8_t, 20> serial(const Bytes& issuerKeyId, uint32_t type)
    {
        // Example: an identifier starting A3 gives byte 0 = 23. With type 4 and counter_ reaching
        // 5, bytes 8–11 are 04 00 00 00, bytes 12–15 are 05 00 00 00 and bytes 16–19 are zero.
        // issuerKeyId must hold at least 8 bytes; counter_ rises on every call, so serials from
        // one Maker differ.
        std::array<uint8_t, 20> out{};
        std::memcpy(out.data(), issuerKeyId.data(), 8);
        out[0] &= 0x7F;
        const uint32_t words[3] = {type, ++counter_, 0};
        for (int i = 0; i < 3; ++i) {
            for (int b = 0; b < 4; ++b) {
                out[static_cast<size_t>(8 + 4 * i + b)] = static_cast<uint8_t>(words[i] >> (8 * b));
            }
        }
        return out;
    }

    std::string name(const std::string& commonName, const std::string& code)
    {
        char out[SFNX_NAME_TEXT_SIZE] = {};
        const std::string cn = platform::utf8ToCp1251(commonName);
        // The authority is recognised by a common name equal to caName and gets its own
        // organisation text. All values go in code page 1251, with country UA and the locality
        // set.
        const std::string org =
            platform::utf8ToCp1251(d_.caName == commonName ? "Тестовий ЦСК" : "Тестова організація");
        const std::string locality = platform::utf8ToCp1251("Київ");
        s()->ops->ComposeName(
            s(), code.c_str(), "UA", "", locality.c_str(), org.c_str(), "", cn.c_str(), "", "", "", out);
        // An empty result from ComposeName is treated as failure.
        require(out[0] != '\0', "subject name");
        return out;
    }

    struct IssueArgs
    {
        FnxCertificate* issuer = nullptr;
        FnxPrivateKey* issuerKey = nullptr;
        Bytes request;
        std::array<uint8_t, 20> serial{};
        std::string subject;
        int type = 4;
        int subtype = 0;
        std::string ekuList; // NUL-separated, ending with an empty identifier
        std::string edrpou;
        std::string postalAddress; // code page 1251
        int qualified = 0;
        int dual = 0;
        int agreement = 0;
        bool addresses = true;
        std::chrono::hours later{0}; // after the common start
    };

    Bytes issue(const IssueArgs& a)
    {
        DataBlob request = view(a.request);
        DataBlob out{0, nullptr};
        // Empty strings become null pointers, so unset options are left out rather than passed as
        // empty text.
        auto text = [](const std::string& t) { return t.empty() ? nullptr : t.c_str(); };
        // An empty list still passes one NUL, the empty identifier that ends the list.
        const std::string eku = a.ekuList.empty() ? std::string(1, '\0') : a.ekuList;
        // Both validity pairs passed below use this notBefore and the shared notAfter_.
        const SYSTEMTIME notBefore = systemTime(start_ + a.later);
        const int32_t ok = s()->ops->IssueCertificate(s(),
                                                      a.issuer,
                                                      a.issuerKey,
                                                      &request,
                                                      a.serial.data(),
                                                      a.subject.c_str(),
                                                      &notBefore,
                                                      &notAfter_,
                                                      &notBefore,
                                                      &notAfter_,
                                                      text(a.postalAddress),
                                                      nullptr,
                                                      nullptr,
                                                      nullptr,
                                                      a.type,
                                                      a.subtype,
                                                      eku.c_str(),
                                                      a.addresses ? text(d_.crl) : nullptr,
                                                      a.addresses ? text(d_.delta) : nullptr,
                                                      a.addresses ? text(d_.ocsp) : nullptr,
                                                      nullptr,
                                                      a.addresses ? text(d_.tsp) : nullptr,
                                                      text(a.edrpou),
                                                      nullptr,
                                                      nullptr,
                                                      nullptr,
                                                      nullptr,
                                                      nullptr,
                                                      nullptr,
                                                      nullptr,
                                                      a.qualified,
                                                      0,
                                                      0,
                                                      nullptr,
                                                      a.dual,
                                                      a.agreement,
                                                      0,
                                                      &out);
        require(ok == 1, "certificate for " + a.subject);
        return take(s(), out);
    }

    FnxCertificate* decode(const Bytes& der)
    {
        DataBlob in = view(der);
        FnxCertificate* cert = nullptr;
        require(s()->ops->DecodeCertificate(s(), &in, &cert) == 1, "certificate decoding");
        return cert;
    }

    static Bytes keyIdOf(FnxCertificate* cert)
    {
        FnxKeyId* id = nullptr;
        // Reads up to 32 bytes of identifier; at least 8 are required because serial() copies the
        // first 8.
        require(cert->ops->GetKeyIdObject(cert, &id) == FNX_OK, "key identifier");
        uint8_t value[32] = {};
        int32_t length = 0;
        const bool ok = id->ops->GetValue(id, value) == FNX_OK && id->ops->GetLength(id, &length) == FNX_OK;
        id->ops->Release(id);
        require(ok && length >= 8, "key identifier");
        return Bytes(value, value + length);
    }

    void makeAuthority(Pki& pki)
    {
        // One private-key object holds both authority keys; its container is made once both
        // certificates exist.
        const DstuKey dstu = newDstuKey();
        const RsaKey rsa = newRsaKey();
        caKey_.p = privateKey(&dstu, nullptr, &rsa);
        const std::string subject = name(d_.caName, {});

        IssueArgs a;
        // issuer stays null while issuerKey is the authority's own key. The certificate is type 1,
        // qualified, and carries no CRL, OCSP or TSP addresses.
        a.issuerKey = caKey_.p;
        a.request = dstuRequest(dstu);
        a.subject = subject;
        a.type = 1;
        a.qualified = 1;
        a.addresses = false;
        // Repeats the key-identifier hash of dstuRequest, so the serial begins with the
        // authority's own key identifier.
        const auto id = fennix::crypto::gostHash(der::octetString(fennix::ByteView(dstu.publicKey.data(), keyOctets())),
                                                 params_.sbox().data());
        a.serial = serial(Bytes(id.begin(), id.end()), 1);
        pki.caCertificate = issue(a);

        // The RSA certificate keeps every other setting, subject and type 1 included, and only
        // drops the qualified flag.
        a.request = rsaRequest(rsa);
        a.qualified = 0;
        a.serial = serial(fennix::crypto::sha(der::sequence({der::unsignedInteger(rsa.material.modulus),
                                                             der::unsignedInteger(rsa.material.publicExponent)}),
                                              160),
                          1);
        pki.caRsaCertificate = issue(a);
        pki.caKeyContainer = container(caKey_.p);

        ca_.p = decode(pki.caCertificate);
        caRsa_.p = decode(pki.caRsaCertificate);
        // The RSA certificate is attached to the decoded DSTU certificate, which later signs
        // subject certificates as issuer.
        require(ca_.p->ops->SetRSACertificate(ca_.p, caRsa_.p) == FNX_OK, "linking the RSA partner");
        // Taken from the decoded certificate, so subject serials start with the identifier the
        // issued certificate actually carries.
        caKeyId_ = keyIdOf(ca_.p);
    }

    Subject makeSubject(const SubjectPlan& plan)
    {
        Subject out;
        out.plan = plan;
        const std::string subject = name(plan.commonName, plan.code);
        IssueArgs a;
        a.issuer = ca_.p;
        a.issuerKey = caKey_.p;
        a.subject = subject;
        a.edrpou = plan.code;
        a.postalAddress = platform::utf8ToCp1251(plan.address);
        // Keeping hoursLater below 24 keeps every notBefore in the past: start_ is 24 hours before
        // construction, so hoursLater = 23 gives one hour ago.
        require(plan.hoursLater >= 0 && plan.hoursLater < 24, "hours later");
        a.later = std::chrono::hours(plan.hoursLater);
        const bool stamp = plan.kind == Kind::Stamp || plan.kind == Kind::Gateway;
        if (stamp) {
            // The added NUL and the string's own terminator end the list with an empty identifier
            // after kStampUsage.
            a.ekuList = std::string(kStampUsage) + '\0';
        }
        switch (plan.kind) {
        case Kind::Rsa: {
            const RsaKey k = newRsaKey();
            a.request = rsaRequest(k);
            a.serial = serial(caKeyId_, 4);
            out.certificate = issue(a);
            Held<FnxPrivateKey> key;
            key.p = privateKey(nullptr, nullptr, &k);
            out.keyContainer = container(key.p);
            break;
        }
        case Kind::Signing:
        // Signing and dual differ only in the dual flag on the issued certificate.
        case Kind::Dual: {
            const DstuKey k = newDstuKey();
            a.request = dstuRequest(k);
            a.serial = serial(caKeyId_, 4);
            a.dual = plan.kind == Kind::Dual ? 1 : 0;
            out.certificate = issue(a);
            Held<FnxPrivateKey> key;
            key.p = privateKey(&k, nullptr, nullptr);
            out.keyContainer = container(key.p);
            break;
        }
        case Kind::Agreement:
        case Kind::Stamp:
        case Kind::Gateway: {
            // Two DSTU keys. The first certificate is for signing; the second reuses the same args
            // with a fresh serial and the agreement flag. One key container holds both keys.
            const DstuKey signing = newDstuKey();
            const DstuKey agreement = newDstuKey();
            a.request = dstuRequest(signing);
            a.serial = serial(caKeyId_, 4);
            out.certificate = issue(a);
            a.request = dstuRequest(agreement);
            a.serial = serial(caKeyId_, 4);
            a.agreement = 1;
            out.agreementCertificate = issue(a);
            Held<FnxPrivateKey> key;
            key.p = privateKey(&signing, &agreement, nullptr);
            out.keyContainer = container(key.p);
            break;
        }
        }
        return out;
    }

    Bytes makeCrl(const Pki& pki)
    {
        Held<FnxCRL> crl;
        uint8_t number[20] = {};
        // The CRL number is passed as 20 bytes with only the last one set to 1.
        number[19] = 1;
        require(s()->ops->MakeCRL(s(), &thisUpdate_, &nextUpdate_, number, &crl.p) == 1, "revocation list");
        for (const std::string& id : d_.revoked) {
            const Subject& subject = pki.subject(id);
            // Both certificates of a subject are revoked when it has two; an empty agreement
            // certificate is skipped.
            for (const Bytes* der : {&subject.certificate, &subject.agreementCertificate}) {
                if (der->empty()) {
                    continue;
                }
                Held<FnxCertificate> cert;
                cert.p = decode(*der);
                uint8_t serial[20] = {};
                require(cert.p->ops->GetSerial(cert.p, serial) == FNX_OK, "serial");
                // Each entry is revoked as of thisUpdate_.
                require(s()->ops->AddRevokedCertificate(s(), crl.p, serial, &thisUpdate_, 1, nullptr) == 1,
                        "revoked entry");
            }
        }
        DataBlob out{0, nullptr};
        // Signed with the authority's DSTU key and certificate.
        require(s()->ops->SignCRL(s(), crl.p, caKey_.p, ca_.p, FNX_KEY_DSTU4145, &out) == 1, "signing the list");
        return take(s(), out);
    }

    // A reference: the Description passed in must outlive the Maker.
    const Description& d_;
    // Constructed before params_ and the Held members and destroyed after them, so caRsa_, ca_ and
    // caKey_ are released while the facade that made them is still installed.
    Environment env_;
    fennix::DstuParameters params_;
    std::chrono::system_clock::time_point start_{};
    SYSTEMTIME notAfter_{}, thisUpdate_{}, nextUpdate_{};
    Held<FnxPrivateKey> caKey_;
    Held<FnxCertificate> ca_;
    Held<FnxCertificate> caRsa_;
    Bytes caKeyId_;
    uint32_t counter_ = 0;
};

void writeFile(const std::filesystem::path& path, const Bytes& data)
{
    // Truncates any existing file; a failed open or write leaves the stream failed and turns into
    // an exception.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!f) {
        fail("cannot write " + path.string());
    }
}

} // namespace

Kind kindFromText(const std::string& text)
{
    static const std::map<std::string, Kind> kinds = {{"signing", Kind::Signing},
                                                      {"agreement", Kind::Agreement},
                                                      {"dual", Kind::Dual},
                                                      {"rsa", Kind::Rsa},
                                                      {"stamp", Kind::Stamp},
                                                      {"gateway", Kind::Gateway}};
    const auto it = kinds.find(text);
    if (it == kinds.end()) {
        // Names are matched exactly and case-sensitively; parse turns this exception into a
        // line-numbered error.
        throw std::invalid_argument("unknown kind " + text);
    }
    return it->second;
}

Description Description::parse(const std::string& text)
{
    Description d;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string t = trim(line);
        if (t.empty() || t[0] == '#') {
            continue;
        }
        // The first '=' splits the line, so a value may itself contain '='; "password = a=b" sets
        // the password to a=b.
        const size_t eq = t.find('=');
        const std::string where = "line " + std::to_string(number) + ": ";
        if (eq == std::string::npos) {
            throw std::runtime_error(where + "\"key = value\" expected");
        }
        const std::string key = trim(t.substr(0, eq));
        const std::string value = trim(t.substr(eq + 1));
        if (key == "ca") {
            d.caName = value;
        } else if (key == "password") {
            d.password = value;
        } else if (key == "days") {
            try {
                d.days = std::stoi(value);
            } catch (const std::exception&) {
                throw std::runtime_error(where + "a number of days expected");
            }
            // Accepted range is 1 to 36500 days.
            if (d.days < 1 || d.days > 36500) {
                throw std::runtime_error(where + "days out of range");
            }
        } else if (key == "crl") {
            d.crl = value;
        } else if (key == "delta") {
            d.delta = value;
        } else if (key == "ocsp") {
            d.ocsp = value;
        } else if (key == "tsp") {
            d.tsp = value;
        } else if (key == "revoked") {
            // Revoked ids may appear before their subject; they are checked after the whole text
            // has been read.
            d.revoked.push_back(value);
        } else {
            // Any other key must name a kind, and its value is "id | common name | code".
            SubjectPlan plan;
            try {
                plan.kind = kindFromText(key);
            } catch (const std::invalid_argument&) {
                throw std::runtime_error(where + "unknown setting " + key);
            }
            std::vector<std::string> fields;
            std::istringstream parts(value);
            std::string part;
            while (std::getline(parts, part, '|')) {
                fields.push_back(trim(part));
            }
            // Exactly three fields are required: the id must pass validId and the common name must
            // be nonempty, while the code may be empty. "signing = alice | Alice | 12345678"
            // yields id alice.
            if (fields.size() != 3 || !validId(fields[0]) || fields[1].empty()) {
                throw std::runtime_error(where + "\"<id> | <common name> | <code>\" expected");
            }
            // Ids must be unique across all kinds.
            for (const SubjectPlan& other : d.subjects) {
                if (other.id == fields[0]) {
                    throw std::runtime_error(where + "repeated id " + fields[0]);
                }
            }
            plan.id = fields[0];
            plan.commonName = fields[1];
            plan.code = fields[2];
            d.subjects.push_back(plan);
        }
    }
    for (const std::string& id : d.revoked) {
        bool known = false;
        for (const SubjectPlan& plan : d.subjects) {
            known = known || plan.id == id;
        }
        if (!known) {
            throw std::runtime_error("revoked subject " + id + " is not described");
        }
    }
    return d;
}

const Subject& Pki::subject(const std::string& id) const
{
    for (const Subject& s : subjects) {
        if (s.plan.id == id) {
            return s;
        }
    }
    throw std::out_of_range("no subject " + id);
}

void Pki::write(const std::filesystem::path& folder) const
{
    namespace fs = std::filesystem;
    // Layout: ca/ holds the two authority certificates, the CRL and Key-6.dat. Each subject gets a
    // folder named by its id with <id>.cer, <id>-agreement.cer when there is one, and Key-6.dat.
    fs::create_directories(folder / "ca");
    writeFile(folder / "ca" / "ca.cer", caCertificate);
    writeFile(folder / "ca" / "ca-rsa.cer", caRsaCertificate);
    writeFile(folder / "ca" / "ca.crl", crl);
    writeFile(folder / "ca" / "Key-6.dat", caKeyContainer);
    for (const Subject& s : subjects) {
        const fs::path dir = folder / s.plan.id;
        fs::create_directories(dir);
        writeFile(dir / (s.plan.id + ".cer"), s.certificate);
        if (!s.agreementCertificate.empty()) {
            writeFile(dir / (s.plan.id + "-agreement.cer"), s.agreementCertificate);
        }
        writeFile(dir / "Key-6.dat", s.keyContainer);
    }
}

Pki build(const Description& description)
{
    // Ids are checked again here because a Description may be filled in by code rather than by
    // parse, as makeKeyRequest does.
    for (const SubjectPlan& plan : description.subjects) {
        require(validId(plan.id), "subject id " + plan.id);
    }
    Maker maker(description);
    return maker.run();
}

KeyRequest makeKeyRequest(bool rsa, const std::string& password)
{
    // Only the password is set; keyRequest makes no authority or subjects and uses just the
    // adapters, the facade and the curve.
    Description d;
    d.password = password;
    Maker maker(d);
    return maker.keyRequest(rsa);
}

} // namespace test_pki
