/*
 * Builds and reads the certificates the format tests use. It resolves fixture and data paths from
 * build-time directories and makes RSA certificates by running the openssl command line tool in a
 * per-program scratch folder. It also assembles DER certificates by hand with the model's own
 * encoders. makeRsaCertificate picks one of two shared keys, runs openssl req, and also openssl
 * x509 when an issuer is given, then converts the PEM to DER and reads it back. CertificateHolder
 * turns bytes into a decoded model object it owns, and bundleCertificates walks a CMS bundle to
 * return each certificate's full encoding.
 */
#include "TestCertificates.h"

#include "outside/fennix/Der.h"
#include "outside/fennix/Objects.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace formats_test {

namespace fs = std::filesystem;

// A file that cannot be opened throws; the extra parentheses around the first iterator keep the
// line from parsing as a function declaration.
Bytes readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

fs::path fixture(const std::string& name)
{
    return fs::path(QAX_SHARED_DIR) / "fixtures" / "national-pki" / name;
}

fs::path testData(const std::string& name)
{
    return fs::path(QAX_SOURCE_DIR) / "tests" / "formats" / "data" / name;
}

namespace {

struct Scratch
{
    fs::path path;

    // mkdtemp replaces the XXXXXX in place and creates the folder, so the string must be writable,
    // and its final value becomes the path.
    Scratch()
    {
        std::string templ = (fs::temp_directory_path() / "formats-test-XXXXXX").string();
        if (!mkdtemp(templ.data())) {
            throw std::runtime_error("mkdtemp");
        }
        path = templ;
    }

    ~Scratch()
    {
        std::error_code ec;
        // The error_code form keeps the destructor from throwing during static destruction.
        fs::remove_all(path, ec);
    }
};

void run(const std::string& command)
{
    // Output is discarded, so a failing command shows only through the thrown message carrying the
    // command text.
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        throw std::runtime_error("command failed: " + command);
    }
}

// Wraps text in single quotes for the shell and turns each quote inside into '\'' so that it's
// becomes 'it'\''s'.
std::string quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out.push_back(c);
        }
    }
    return out + "'";
}

} // namespace

fs::path scratch()
{
    // A function-local static, so it is created on first use, shared by every caller and removed
    // when the program exits.
    static Scratch s;
    return s.path;
}

namespace {

// One key serves every made certificate; a minimal configuration keeps the tool from adding extensions
// of its own.
// Self-signed certificates share one key, issued ones another, so an issued certificate never verifies
// with its own key.
fs::path sharedKey(bool issued)
{
    const fs::path k = scratch() / (issued ? "issued.key" : "issuer.key");
    // The key is generated only once per kind; req.cnf is written alongside the first key so that
    // later req calls can name it.
    if (!fs::exists(k)) {
        run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + quote(k.string()));
        std::ofstream(scratch() / "req.cnf") << "[req]\ndistinguished_name = dn\n[dn]\n";
    }
    return k;
}

} // namespace

MadeCertificate makeRsaCertificate(const std::string& name,
                                   const std::string& subject,
                                   const std::vector<std::string>& extensions,
                                   const MadeCertificate* issuer,
                                   const std::string& digest)
{
    MadeCertificate made;
    made.key = sharedKey(issuer != nullptr);
    made.certificate = scratch() / (name + ".pem");
    const fs::path der = scratch() / (name + ".der");
    const std::string config = " -config " + quote((scratch() / "req.cnf").string());
    std::string exts;
    for (const std::string& e : extensions) {
        exts += " -addext " + quote(e);
    }
    if (issuer == nullptr) {
        run("openssl req -utf8 -x509 -days 30 -" + digest + config + " -key " + quote(made.key.string()) + " -out "
            + quote(made.certificate.string()) + " -subj " + quote(subject) + exts);
    } else {
        const fs::path csr = scratch() / (name + ".csr");
        run("openssl req -utf8 -new" + config + " -key " + quote(made.key.string()) + " -out " + quote(csr.string())
            + " -subj " + quote(subject) + exts);
        // copy_extensions copyall carries the -addext values from the request into the issued
        // certificate; the serial is fixed, so every issued certificate has the same one.
        run("openssl x509 -req -days 30 -" + digest + " -copy_extensions copyall -in " + quote(csr.string()) + " -CA "
            + quote(issuer->certificate.string()) + " -CAkey " + quote(issuer->key.string())
            + " -set_serial 0x0102030405 -out " + quote(made.certificate.string()));
    }
    run("openssl x509 -in " + quote(made.certificate.string()) + " -outform DER -out " + quote(der.string()));
    made.der = readFile(der);
    return made;
}

Bytes extension(const std::string& oid, const Bytes& value, bool critical)
{
    namespace der = fennix::der;
    // The critical flag is written only when true, as DER leaves out a BOOLEAN equal to its
    // default.
    return critical ? der::sequence({der::oid(oid), der::boolean(true), der::octetString(value)})
                    : der::sequence({der::oid(oid), der::octetString(value)});
}

// Example: bits 0x05 give highest 2, one byte 0x80|0x20 = 0xA0 and 5 unused bits; bits 0x100 give
// two bytes 00 80 with 7 unused bits. Only bits 0 to 8 are read, and 0 yields a single zero byte
// with 7 unused bits.
Bytes keyUsageValue(int bits)
{
    int highest = 0;
    for (int i = 0; i < 9; ++i) {
        if (bits & (1 << i)) {
            highest = i;
        }
    }
    Bytes b(static_cast<size_t>(highest / 8 + 1), 0);
    for (int i = 0; i <= highest; ++i) {
        if (bits & (1 << i)) {
            b[static_cast<size_t>(i / 8)] |= static_cast<uint8_t>(0x80 >> (i % 8));
        }
    }
    return fennix::der::bitString(b, 7 - highest % 8);
}

Bytes craftCertificate(const std::vector<Bytes>& extensions, const Bytes& subject)
{
    namespace der = fennix::der;
    const Bytes algorithm = der::sequence({der::oid("1.2.840.113549.1.1.11"), der::null()});
    const uint8_t modulus[] = {0xC5, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    const Bytes spki =
        der::sequence({der::sequence({der::oid("1.2.840.113549.1.1.1"), der::null()}),
                       der::bitString(der::sequence({der::unsignedInteger(modulus), der::integer(65537)}))});
    const Bytes name =
        subject.empty() ? der::sequence({der::set({der::sequence({der::oid("2.5.4.3"), der::utf8String(u"Crafted")})})})
                        : subject;
    Bytes list;
    for (const Bytes& e : extensions) {
        list.insert(list.end(), e.begin(), e.end());
    }
    // Issuer and subject are the same name, and the same algorithm element appears inside the
    // to-be-signed part and again after it.
    std::vector<Bytes> parts = {
        der::explicitTag(0, der::integer(2)),
        der::integer(42),
        algorithm,
        name,
        der::sequence({der::x509Time({2024, 1, 1, 0, 0, 0, 0}), der::x509Time({2030, 1, 1, 0, 0, 0, 0})}),
        name,
        spki};
    // The [3] wrapper is added only when there are extensions, so an empty list gives a
    // certificate with no extensions field.
    if (!extensions.empty()) {
        parts.push_back(der::explicitTag(3, der::encode(der::Universal, true, der::Sequence, list)));
    }
    Bytes tbsContent;
    for (const Bytes& p : parts) {
        tbsContent.insert(tbsContent.end(), p.begin(), p.end());
    }
    const Bytes tbs = der::encode(der::Universal, true, der::Sequence, tbsContent);
    const Bytes signature(16, 0x55);
    return der::sequence({tbs, algorithm, der::bitString(signature)});
}

CertificateHolder::CertificateHolder(const Bytes& der)
{
    void* created = nullptr;
    if (fennix::createObject(FNX_CLASS_CERTIFICATE, FNX_IID_CERTIFICATE, &created) != FNX_OK) {
        throw std::runtime_error("create");
    }
    cert = static_cast<FnxCertificate*>(created);
    DataBlob in{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
    // The object is released here on decode failure because a throwing constructor never runs the
    // destructor.
    if (cert->ops->Decode(cert, &in) != FNX_OK) {
        cert->ops->Release(cert);
        cert = nullptr;
        throw std::runtime_error("decode");
    }
}

CertificateHolder::~CertificateHolder()
{
    if (cert) {
        cert->ops->Release(cert);
    }
}

// ContentInfo { contentType, [0] EXPLICIT SignedData { version, digestAlgorithms, encapContentInfo,
// certificates [0] IMPLICIT SET OF Certificate OPTIONAL, ... } }
std::vector<Bytes> bundleCertificates(const Bytes& p7b)
{
    using namespace fennix;
    // The outer ContentInfo is parsed in the model's BER mode rather than strict DER.
    const der::Element ci = der::parseSingle(p7b, der::Mode::Ber);
    der::Reader r = der::Reader::inside(ci);
    // Skips contentType; the next element is the [0] wrapper around SignedData.
    r.next();
    const der::Element wrapped = r.next();
    der::Reader w = der::Reader::inside(wrapped);
    const der::Element sd = w.next();
    der::Reader s = der::Reader::inside(sd);
    // Skips version, digestAlgorithms and encapContentInfo, leaving the optional certificates
    // field next.
    s.next();
    s.next();
    s.next();
    der::Element certs;
    std::vector<Bytes> out;
    // Without a [0] field the result is empty; otherwise each element's whole encoding, tag and
    // length included, is copied.
    if (s.nextIf(der::Context, 0, certs)) {
        der::Reader c = der::Reader::inside(certs);
        while (!c.atEnd()) {
            const der::Element e = c.next();
            out.emplace_back(e.whole.begin(), e.whole.end());
        }
    }
    return out;
}

std::string utf8(const std::u16string& text)
{
    return fennix::der::toUtf8(text);
}

std::u16string wide(const uint16_t* text)
{
    std::u16string out;
    // Copies up to, but not including, the zero terminator, taking each unit as it is.
    for (; *text; ++text) {
        out.push_back(static_cast<char16_t>(*text));
    }
    return out;
}

} // namespace formats_test
