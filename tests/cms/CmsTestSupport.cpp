/*
 * Test support for the CMS tests. The process-wide CSP and CSPI objects are created and seeded
 * once and then installed into the library; every signer factory calls installAdapters first, so
 * that key generation can run. makeDstuSigner and makeRsaSigner each build a key pair and a
 * self-signed certificate: the DSTU one by assembling DER and signing with the library, the RSA
 * one through OpenSSL. The file, hex, time and process helpers support the OpenSSL
 * interoperability checks.
 */
#include "CmsTestSupport.h"

#include "outside/fennix/DstuCurves.h"
#include "outside/fennix/DstuParameters.h"
#include "provider/core/algorithms/Csp.h"
#include "provider/core/algorithms/Cspi.h"
#include "tests/formats/OpenSslKeys.h"
#include "tests/formats/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>

namespace cms_test {

namespace der = fennix::der;

namespace {

// Created once inside installAdapters and never freed, so they live as long as the process.
nostrel::CSP* gCsp = nullptr;
nostrel::CSPI* gCspi = nullptr;

Bytes encodeName(const std::vector<std::pair<std::string, std::string>>& attrs)
{
    Bytes rdns;
    for (const auto& [oid, value] : attrs) {
        const Bytes text = der::encode(
            der::Universal, false, oid == "2.5.4.6" ? der::PrintableString : der::Utf8String, bytesOf(value));
        const Bytes rdn = der::set({der::sequence({der::oid(oid), text})});
        rdns.insert(rdns.end(), rdn.begin(), rdn.end());
    }
    return der::encode(der::Universal, true, der::Sequence, rdns);
}

} // namespace

void installAdapters()
{
    static std::once_flag once;
    // call_once runs the setup only on the first call. An ASSERT failing inside the lambda leaves
    // only the lambda, and the null check after it catches that.
    std::call_once(once, [] {
        gCsp = new nostrel::CSP();
        gCspi = new nostrel::CSPI();
        CSPObject* c = gCsp->object();
        ASSERT_EQ(c->ops->Initialize(c), CSP_OK);
        uint8_t seed[8], key[32];
        ASSERT_EQ(getrandom(seed, sizeof seed, 0), static_cast<ssize_t>(sizeof seed));
        ASSERT_EQ(getrandom(key, sizeof key, 0), static_cast<ssize_t>(sizeof key));
        // Seeds the CSP with 8 bytes of seed and a 32-byte key taken from the kernel.
        ASSERT_EQ(c->ops->SeedRandom(c, nullptr, seed, key), CSP_OK);
        CSPIObject* i = gCspi->object();
        ASSERT_EQ(i->ops->Initialize(i), CSPI_OK);
        ASSERT_EQ(i->ops->SeedRandom(i, nullptr, nullptr, nullptr), CSPI_OK);
    });
    ASSERT_NE(gCsp, nullptr);
    // The adapters are installed into the library on every call, not only the first one.
    fennix::Library::instance().setCsp(gCsp->object());
    fennix::Library::instance().setCspi(gCspi->object());
}

fennix::der::Time nowUtc()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    // tm counts years from 1900 and months from 0, so both are shifted. The last field is set to
    // 0.
    return der::Time{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0};
}

Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

Bytes fromHex(const std::string& hex)
{
    Bytes out;
    // Reads two digits at a time; an odd trailing digit is ignored, and a non-hex pair makes stoul
    // throw.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// The scratch folder goes when the test program ends.
struct ScratchFolder
{
    // The process id in the folder name keeps parallel test processes apart.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qax-cms-" + std::to_string(::getpid()));

    ~ScratchFolder()
    {
        std::error_code ignored;
        // Removal errors are ignored, so a failed cleanup at exit does not abort the program.
        std::filesystem::remove_all(dir, ignored);
    }
};

std::filesystem::path scratchFile(const std::string& name)
{
    // The static is built on the first call and destroyed at program exit, which removes the whole
    // folder.
    static ScratchFolder folder;
    std::filesystem::create_directories(folder.dir);
    return folder.dir / name;
}

void writeFile(const std::filesystem::path& path, const Bytes& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

int run(const std::string& command)
{
    const int status = std::system(command.c_str());
    // A command that did not exit normally, for example one killed by a signal, reports -1 instead
    // of an exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

DstuSigner makeDstuSigner(unsigned curveIndex, const std::string& commonName, CertificateOptions options)
{
    installAdapters();
    // The curve index is appended to the fixed OID prefix to choose the curve.
    const std::string curveOid = "1.2.804.2.1.1.1.1.3.1.1.2." + std::to_string(curveIndex);
    const fennix::DstuCurve* curve = fennix::findDstuCurve(curveOid);
    EXPECT_NE(curve, nullptr);
    DstuSigner s;
    std::memcpy(s.key.curve.data(), curve->curve, 100);
    std::memcpy(s.key.params.data(), curve->params, 156);
    s.key.sbox = fennix::defaultSbox();
    s.key.privateKey.assign(76, 0);
    CSPObject* c = fennix::Library::instance().csp();
    EXPECT_EQ(c->ops->DSTU4145GenerateKey(
                  c, s.key.curve.data(), s.key.params.data(), s.key.privateKey.data(), s.key.publicKey.data()),
              CSP_OK);
    // The point is stored in compressed form, one field element long: (m + 7) / 8 bytes, so m =
    // 163 gives 21.
    const size_t fieldBytes = static_cast<size_t>((curve->m + 7) / 8);
    const Bytes point(s.key.publicKey.begin(), s.key.publicKey.begin() + static_cast<std::ptrdiff_t>(fieldBytes));
    // Subject key identifiers of DSTU 4145 keys: GOST 34.311 of the key as an OCTET STRING.
    const auto keyId = fennix::crypto::gostHash(der::octetString(point), nullptr);
    s.key.keyId = keyId;

    std::vector<std::pair<std::string, std::string>> subject = options.subject;
    if (subject.empty()) {
        subject = {{"2.5.4.10", "Test organisation"}, {"2.5.4.3", commonName}, {"2.5.4.6", "UA"}};
    }
    const Bytes name = encodeName(subject);
    const Bytes alg = der::sequence({der::oid(fennix::oids::kDstu4145Le)});
    const Bytes keyAlg = der::sequence({der::oid(fennix::oids::kDstu4145Le), der::sequence({der::oid(curveOid)})});
    const Bytes spki = der::sequence({keyAlg, der::bitString(der::octetString(point))});
    const auto now = nowUtc();
    der::Time later = now;
    // The certificate is valid from one year before now until two years after, unless notAfter is
    // given.
    later.year += 2;
    if (options.notAfter) {
        later = *options.notAfter;
    }
    der::Time earlier = now;
    earlier.year -= 1;
    std::vector<Bytes> exts = options.extensions;
    // Key usage is added only when options.keyUsage is nonzero, and it is marked critical. The
    // subject key identifier is always added last.
    if (options.keyUsage != 0) {
        exts.push_back(
            formats_test::extension(fennix::oids::kKeyUsage, formats_test::keyUsageValue(options.keyUsage), true));
    }
    exts.push_back(formats_test::extension(fennix::oids::kSubjectKeyId, der::octetString(keyId)));
    Bytes extList;
    for (const Bytes& e : exts) {
        extList.insert(extList.end(), e.begin(), e.end());
    }
    // Issuer and subject are the same name, so the certificate is self-signed with the signer's
    // own key. The explicit version 2 marks an X.509 v3 certificate.
    const Bytes tbs = der::sequence({der::explicitTag(0, der::integer(2)),
                                     der::integer(static_cast<int64_t>(options.serial)),
                                     alg,
                                     name,
                                     der::sequence({der::x509Time(earlier), der::x509Time(later)}),
                                     name,
                                     spki,
                                     der::explicitTag(3, der::encode(der::Universal, true, der::Sequence, extList))});
    const auto hash = fennix::crypto::gostHash(tbs, nullptr);
    const Bytes sig = fennix::crypto::dstuSign(s.key, hash);
    s.certificate = der::sequence({tbs, alg, der::bitString(der::octetString(sig))});
    return s;
}

RsaSigner makeRsaSigner(int bits, const std::string& commonName)
{
    installAdapters();
    RsaSigner s;
    EVP_PKEY* key = formats_test::makeOpenSslRsaKey(bits, s.key);

    X509* x = X509_new();
    // Version 2 is X.509 v3, which the extensions below need; the serial is fixed.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 0x5678);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(
        name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Test organisation"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509_set_issuer_name(x, name);
    // Valid from one hour ago, for 365 days, so a certificate made during a run is already valid.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24 * 365);
    X509_set_pubkey(x, key);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is both subject and issuer in the extension context; the subject key
    // identifier "hash" is derived from the public key set just above.
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    for (const auto& [n, v] :
         {std::pair{"keyUsage", "critical,digitalSignature"}, std::pair{"subjectKeyIdentifier", "hash"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf(nullptr, &ctx, n, v);
        X509_add_ext(x, ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_sign(x, key, EVP_sha256());
    // The DER copy is kept, and the OpenSSL objects are then freed.
    s.certificate = formats_test::derOf(x);
    X509_free(x);
    EVP_PKEY_free(key);
    return s;
}

} // namespace cms_test
