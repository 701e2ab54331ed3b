// The model's certificate objects on the real certificates of the national PKI.
#include "TestCertificates.h"
#include "outside/fennix/DstuCurves.h"
#include "outside/fennix/DstuParameters.h"
#include "outside/fennix/Library.h"
#include "outside/fennix/Objects.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace formats_test;

namespace {

// Reads one name of a certificate through whichever getter is passed. GetSubject and GetIssuer
// share this signature, so either can be passed. On input, length is the capacity in UTF-16 units;
// the text is then read from the buffer alone, and the length the getter writes back is not used.
std::u16string name(FnxCertificate* c, int32_t (*get)(FnxCertificate*, uint16_t*, int32_t*))
{
    uint16_t buffer[FNX_NAME_TEXT_UNITS];
    int32_t length = FNX_NAME_TEXT_UNITS;
    EXPECT_EQ(get(c, buffer, &length), FNX_OK);
    return wide(buffer);
}

// Turns n bytes into uppercase hexadecimal, two characters per byte, so a 20-byte serial gives a
// 40-character string. The 3-byte scratch buffer holds two digits plus the terminator that
// snprintf writes.
std::string hexOf(const uint8_t* p, size_t n)
{
    std::string out;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X", p[i]);
        out += b;
    }
    return out;
}

// Each test decodes the same certificate file afresh. holder owns the object and c only borrows
// it, so c is valid only while holder lives. holder is declared first, so it is built before c
// reads it.
class GatewayCertificate : public ::testing::Test
{
protected:
    CertificateHolder holder{readFile(fixture("tax-authority-gateway-2016.cer"))};
    FnxCertificate* c = holder.get();
};

} // namespace

TEST_F(GatewayCertificate, IdentityFields)
{
    uint8_t serial[20];
    // The getter always fills a fixed 20-byte buffer, and all 20 bytes are compared.
    ASSERT_EQ(c->ops->GetSerial(c, serial), FNX_OK);
    EXPECT_EQ(hexOf(serial, 20), "33B6CB7BF721B9CE040000009162200086E34A00");
    const std::string issuer = utf8(name(c, c->ops->GetIssuer));
    EXPECT_NE(issuer.find("CN=Акредитований центр сертифікації ключів ІДД ДФС"), std::string::npos) << issuer;
    // rfind with position 0 returns 0 only when the string starts with the given text. So the
    // issuer must begin with this O= attribute followed by an OU= attribute, while the CN is
    // allowed anywhere.
    EXPECT_EQ(issuer.rfind("O=Інформаційно-довідковий департамент ДФС, OU=", 0), 0u) << issuer;
    const std::string subject = utf8(name(c, c->ops->GetSubject));
    // The subject is compared whole, so attribute order and the doubled space inside the CN value
    // must come out of the text form exactly as stored.
    EXPECT_EQ(subject,
              "O=Державна фіскальна служба України, CN=Державна фіскальна служба України.  ОТРИМАНО, "
              "SERIALNUMBER=2122385, C=UA, L=Київ");
    int32_t type = 0;
    // The one variable is used twice: first for the public key algorithm, then for the signature
    // algorithm.
    ASSERT_EQ(c->ops->GetPublicKeyType(c, &type), FNX_OK);
    EXPECT_EQ(type, FNX_KEY_DSTU4145);
    ASSERT_EQ(c->ops->GetSignatureType(c, &type), FNX_OK);
    EXPECT_EQ(type, FNX_KEY_DSTU4145);
    // A name buffer too small fails without overrunning it.
    uint16_t small[8] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
    // The claimed capacity of 4 units is far below the subject's length, so the call must fail
    // rather than write a partial name.
    int32_t length = 4;
    EXPECT_EQ(c->ops->GetSubject(c, small, &length), FNX_E_BUFFER);
    // On failure the first unit is zeroed, so a caller that ignores the code reads an empty string
    // and not stale text.
    EXPECT_EQ(small[0], 0);
    // small[4] is the first unit past the claimed capacity; it must still hold its fill value.
    EXPECT_EQ(small[4], 0xAAAA);
}

TEST_F(GatewayCertificate, ValidityAndKeyPeriod)
{
    SYSTEMTIME from{}, to{};
    // Both bounds come back as SYSTEMTIME, with the day of week filled in as well as the date.
    ASSERT_EQ(c->ops->GetValidity(c, &from, &to), FNX_OK);
    EXPECT_EQ(from.wYear, 2016);
    EXPECT_EQ(from.wMonth, 11);
    EXPECT_EQ(from.wDay, 2);
    EXPECT_EQ(from.wHour, 22);
    EXPECT_EQ(from.wDayOfWeek, 3); // a Wednesday
    EXPECT_EQ(to.wYear, 2018);
    // from and to are reused, so the validity values are overwritten; these checks are about the
    // key usage period alone.
    ASSERT_EQ(c->ops->GetPrivateKeyUsagePeriod(c, &from, &to), FNX_OK);
    EXPECT_EQ(from.wYear, 2016);
    EXPECT_EQ(to.wYear, 2018);
    EXPECT_EQ(to.wHour, 22);
}

TEST_F(GatewayCertificate, Extensions)
{
    int32_t usage = 0;
    // The key usage comes back as one integer bit mask and is compared as a whole.
    ASSERT_EQ(c->ops->GetKeyUsage(c, &usage), FNX_OK);
    EXPECT_EQ(usage, 0x03);
    char oid[64];
    ASSERT_EQ(c->ops->GetExtKeyUsage(c, 0, oid, sizeof oid), FNX_OK);
    EXPECT_STREQ(oid, "1.2.804.2.1.1.1.3.9");
    // An index past the last extended usage gives FNX_NOT_PRESENT and not an error, so callers can
    // walk the list by index until they get that code.
    EXPECT_EQ(c->ops->GetExtKeyUsage(c, 1, oid, sizeof oid), FNX_NOT_PRESENT);
    // Five chars cannot hold the dotted OID and its terminator, so the call reports FNX_E_BUFFER.
    EXPECT_EQ(c->ops->GetExtKeyUsage(c, 0, oid, 5), FNX_E_BUFFER);
    ASSERT_EQ(c->ops->GetPolicy(c, 0, oid, sizeof oid), FNX_OK);
    EXPECT_STREQ(oid, "1.2.804.2.1.1.1.2.2");
    // Starting at -1 shows that the getter really wrote the 0 values checked below.
    int32_t ca = -1, hasLength = -1, pathLength = -1;
    ASSERT_EQ(c->ops->GetBasicConstraints(c, &ca, &hasLength, &pathLength), FNX_OK);
    EXPECT_EQ(ca, 0);
    // hasLength is 0, so no path length limit is present and pathLength is left unchecked.
    EXPECT_EQ(hasLength, 0);

    // exponent starts at -1 so the check for 0 proves it was written. currency holds three letters
    // plus a terminator.
    int32_t compliance = 0, limited = 0, amount = 0, exponent = -1;
    char currency[4] = {};
    ASSERT_EQ(c->ops->GetQCStatements(c, &compliance, &limited, &amount, &exponent, currency), FNX_OK);
    EXPECT_EQ(compliance, 1);
    EXPECT_EQ(limited, 1);
    // The QC limit is amount × 10^exponent, here 1000000 × 10^0 = 1000000 in the currency below.
    EXPECT_EQ(amount, 1000000);
    EXPECT_EQ(exponent, 0);
    EXPECT_STREQ(currency, "UAH");

    uint16_t text[FNX_NAME_TEXT_UNITS];
    int32_t length = FNX_NAME_TEXT_UNITS;
    // length is both the capacity going in and the produced length coming out. It must be reset
    // before every call. The first index selects the distribution point: 0 gives the full list and
    // 1 the delta list.
    ASSERT_EQ(c->ops->GetCRLPoint(c, 0, 0, text, &length), FNX_OK);
    EXPECT_EQ(utf8(wide(text)), "http://acskidd.gov.ua/download/crls/ACSKIDDDFS-Full.crl");
    length = FNX_NAME_TEXT_UNITS;
    ASSERT_EQ(c->ops->GetCRLPoint(c, 1, 0, text, &length), FNX_OK);
    EXPECT_EQ(utf8(wide(text)), "http://acskidd.gov.ua/download/crls/ACSKIDDDFS-Delta.crl");
    length = FNX_NAME_TEXT_UNITS;
    // The entry is chosen by position and by access method OID, here OCSP at index 0 and time
    // stamping at index 1.
    ASSERT_EQ(c->ops->GetAccessPoint(c, 0, "1.3.6.1.5.5.7.48.1", text, &length), FNX_OK);
    EXPECT_EQ(utf8(wide(text)), "http://acskidd.gov.ua/services/ocsp/");
    length = FNX_NAME_TEXT_UNITS;
    ASSERT_EQ(c->ops->GetAccessPoint(c, 1, "1.3.6.1.5.5.7.48.3", text, &length), FNX_OK);
    EXPECT_EQ(utf8(wide(text)), "http://acskidd.gov.ua/services/tsp/");

    int32_t count = 0, kind = 0;
    ASSERT_EQ(c->ops->GetAltNameCount(c, &count), FNX_OK);
    // ASSERT, not EXPECT, so the two index reads below are never made out of range.
    ASSERT_EQ(count, 2);
    length = FNX_NAME_TEXT_UNITS;
    ASSERT_EQ(c->ops->GetAltName(c, 0, &kind, text, &length), FNX_OK);
    // The first alternative name is reported as an address kind, with its text returned as given.
    EXPECT_EQ(kind, FNX_ALTNAME_ADDRESS);
    EXPECT_EQ(utf8(wide(text)), "04655, м. Київ, пл. Львівська, 8");
    length = FNX_NAME_TEXT_UNITS;
    ASSERT_EQ(c->ops->GetAltName(c, 1, &kind, text, &length), FNX_OK);
    EXPECT_EQ(kind, 0); // a user principal name is not a kind the model reports

    length = FNX_NAME_TEXT_UNITS;
    // Directory attributes are asked for by constant. An absent one gives FNX_NOT_PRESENT, not an
    // empty string.
    ASSERT_EQ(c->ops->GetDirectoryAttribute(c, FNX_DIRATTR_EDRPOU, text, &length), FNX_OK);
    EXPECT_EQ(utf8(wide(text)), "39292197");
    length = FNX_NAME_TEXT_UNITS;
    EXPECT_EQ(c->ops->GetDirectoryAttribute(c, FNX_DIRATTR_DRFO, text, &length), FNX_NOT_PRESENT);

    FnxKeyId* id = nullptr;
    uint8_t value[32];
    // Key identifiers come back as separate objects; each one is released once its value has been
    // read.
    ASSERT_EQ(c->ops->GetKeyIdObject(c, &id), FNX_OK);
    // GetValue writes a 32-byte value, and all 32 bytes are compared.
    ASSERT_EQ(id->ops->GetValue(id, value), FNX_OK);
    EXPECT_EQ(hexOf(value, 32), "92E5D90B8947FAF950C9EDF995740FD30FD11824792AF6B908DC69DBF191316A");
    id->ops->Release(id);
    ASSERT_EQ(c->ops->GetAuthorityKeyIdObject(c, &id), FNX_OK);
    ASSERT_EQ(id->ops->GetValue(id, value), FNX_OK);
    EXPECT_EQ(hexOf(value, 32), "33B6CB7BF721B9CEEEE3DE2E62FEEA3B701A4B6760BC1C2FCF356516B50EBCAA");
    id->ops->Release(id);
}

// The key carries explicit parameters; they are the standard 257-bit curve with the default table.
TEST_F(GatewayCertificate, DstuPublicKeyAndParameters)
{
    // The buffer is 76 bytes, but a 257-bit key uses only the first 33; the rest must be zero.
    uint8_t key[76];
    int32_t bits = 0;
    FnxParameters* params = nullptr;
    // params is an object handed to the caller, which must release it.
    ASSERT_EQ(c->ops->GetDSTUPublicKey(c, key, &bits, &params), FNX_OK);
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(bits, 257);
    uint8_t curve[100], block[156], sbox[64];
    int32_t named = -1;
    ASSERT_EQ(params->ops->GetValues(params, curve, block, sbox, &named), FNX_OK);
    // named is 0 because the parameters are explicit, so the test compares them byte for byte with
    // the standard curve 6 tables and the default substitution table.
    EXPECT_EQ(named, 0);
    const fennix::DstuCurve* standard = fennix::findDstuCurve("1.2.804.2.1.1.1.1.3.1.1.2.6");
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(std::memcmp(curve, standard->curve, 100), 0);
    EXPECT_EQ(std::memcmp(block, standard->params, 156), 0);
    EXPECT_EQ(std::memcmp(sbox, fennix::defaultSbox().data(), 64), 0);
    params->ops->Release(params);
    // The key's last byte of 33 is the top bit of a 257-bit coordinate.
    EXPECT_LE(key[32], 1);
    // Bytes 33 to 75 (43 bytes) are all zero, so the key fills exactly (257 + 7) / 8 = 33 bytes.
    EXPECT_EQ(std::count(key + 33, key + 76, 0), 43);
}

TEST(FennixCertificates, SelfSignedTestCertificate)
{
    CertificateHolder holder(readFile(fixture("test-ca-self-signed.cer")));
    FnxCertificate* c = holder.get();
    uint8_t serial[20];
    ASSERT_EQ(c->ops->GetSerial(c, serial), FNX_OK);
    // A short serial sits at the end of the 20-byte buffer: its four significant bytes are at
    // offsets 16 to 19, and the 16 bytes before them are zero.
    EXPECT_EQ(hexOf(serial + 16, 4), "5F14F000");
    EXPECT_EQ(std::count(serial, serial + 16, 0), 16);
    // Its authority key identifier is a bare OCTET STRING; it reads as the subject's.
    FnxKeyId* aki = nullptr;
    FnxKeyId* ski = nullptr;
    ASSERT_EQ(c->ops->GetAuthorityKeyIdObject(c, &aki), FNX_OK);
    ASSERT_EQ(c->ops->GetKeyIdObject(c, &ski), FNX_OK);
    uint8_t a[32], s[32];
    aki->ops->GetValue(aki, a);
    ski->ops->GetValue(ski, s);
    EXPECT_EQ(std::memcmp(a, s, 32), 0);
    aki->ops->Release(aki);
    ski->ops->Release(ski);
    FnxParameters* params = nullptr;
    uint8_t key[76];
    // The bits output may be null; only the parameters object is requested here.
    ASSERT_EQ(c->ops->GetDSTUPublicKey(c, key, nullptr, &params), FNX_OK);
    char oid[64];
    int32_t index = -1;
    // This key names its curve. GetNamedCurve gives the curve OID together with its index among
    // the standard's curves.
    ASSERT_EQ(params->ops->GetNamedCurve(params, oid, sizeof oid, &index), FNX_OK);
    EXPECT_STREQ(oid, "1.2.804.2.1.1.1.1.3.1.1.2.6");
    EXPECT_EQ(index, 6);
    params->ops->Release(params);
    int32_t basic = 0;
    // Null outputs are accepted. An absent basic constraints extension gives FNX_NOT_PRESENT.
    EXPECT_EQ(c->ops->GetBasicConstraints(c, &basic, nullptr, nullptr), FNX_NOT_PRESENT);
}

TEST(FennixCertificates, EcdsaAuthorityInPem)
{
    // The holder accepts PEM as well as DER input.
    CertificateHolder holder(readFile(fixture("justice-ca-ecdsa-2017.pem")));
    FnxCertificate* c = holder.get();
    int32_t type = -1;
    ASSERT_EQ(c->ops->GetPublicKeyType(c, &type), FNX_OK);
    EXPECT_EQ(type, FNX_KEY_ECDSA);
    // ca and hasLength start at 0, and pathLength at -1, so the values checked below prove each
    // was written.
    int32_t ca = 0, hasLength = 0, pathLength = -1, usage = 0;
    ASSERT_EQ(c->ops->GetBasicConstraints(c, &ca, &hasLength, &pathLength), FNX_OK);
    EXPECT_EQ(ca, 1);
    EXPECT_EQ(hasLength, 1);
    EXPECT_EQ(pathLength, 0);
    ASSERT_EQ(c->ops->GetKeyUsage(c, &usage), FNX_OK);
    EXPECT_EQ(usage, 0x60);
    uint16_t text[FNX_NAME_TEXT_UNITS];
    int32_t length = FNX_NAME_TEXT_UNITS, kind = 0;
    ASSERT_EQ(c->ops->GetAltName(c, 0, &kind, text, &length), FNX_OK);
    EXPECT_EQ(kind, FNX_ALTNAME_DNS);
    EXPECT_EQ(utf8(wide(text)), "ca.informjust.ua");
    length = FNX_NAME_TEXT_UNITS;
    ASSERT_EQ(c->ops->GetAltName(c, 1, &kind, text, &length), FNX_OK);
    // Only the kind of the second name is checked; its text is not.
    EXPECT_EQ(kind, FNX_ALTNAME_EMAIL);
    const std::string subject = utf8(name(c, c->ops->GetSubject));
    EXPECT_EQ(subject,
              "O=State enterprise \\\"NAIS\\\", OU=Certification Authority, CN=CA of the Justice of Ukraine, "
              "SERIALNUMBER=UA-39787008-1217, C=UA, L=Kyiv, OI=NTRUA-39787008");
    uint8_t key[76];
    // Asking for a DSTU key from an ECDSA certificate gives FNX_E_UNSUPPORTED.
    EXPECT_EQ(c->ops->GetDSTUPublicKey(c, key, nullptr, nullptr), FNX_E_UNSUPPORTED);
    // Signature checks of other algorithms are not the model's business.
    EXPECT_EQ(c->ops->VerifySignature(c, c), FNX_E_UNSUPPORTED);
}

TEST(FennixCertificates, BundleCertificatesDecode)
{
    // The bundle is split into separate DER certificates, and at least two are required.
    const auto certs = bundleCertificates(readFile(fixture("test-ca-bundle.p7b")));
    ASSERT_GE(certs.size(), 2u);
    for (const Bytes& der : certs) {
        // Each certificate is decoded on its own; its holder is destroyed at the end of each pass.
        CertificateHolder holder(der);
        int32_t type = 0;
        ASSERT_EQ(holder.get()->ops->GetPublicKeyType(holder.get(), &type), FNX_OK);
        EXPECT_EQ(type, FNX_KEY_DSTU4145);
        EXPECT_FALSE(utf8(name(holder.get(), holder.get()->ops->GetSubject)).empty());
    }
}

TEST(FennixCertificates, EncodeGivesTheExactBytes)
{
    const Bytes der = readFile(fixture("tax-authority-gateway-2016.cer"));
    CertificateHolder holder(der);
    DataBlob out{0, nullptr};
    // Encode must give back the decoded input byte for byte.
    ASSERT_EQ(holder.get()->ops->Encode(holder.get(), &out), FNX_OK);
    EXPECT_EQ(Bytes(out.data, out.data + out.length), der);
    FnxInterface* model = fennix::Library::instance().interface();
    // The output buffer belongs to the model and is freed through it. FreeBuffer also resets the
    // blob to null data and zero length.
    EXPECT_EQ(model->ops->FreeBuffer(model, &out), FNX_OK);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(out.length, 0);
}

TEST(FennixCertificates, BrokenEncodingsAreRejected)
{
    const Bytes good = readFile(fixture("tax-authority-gateway-2016.cer"));
    std::vector<std::pair<std::string, Bytes>> broken;
    // Keeps only the first 700 bytes.
    broken.emplace_back("truncated", Bytes(good.begin(), good.begin() + 700));
    Bytes longer = good;
    longer[2] = 0x07; // outer length now beyond the data
    broken.emplace_back("over-long", longer);
    // A long-form length of eight 0xFF bytes cannot fit any real size, so it must be refused
    // rather than wrap around.
    Bytes overflow = {0x30, 0x88, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    broken.emplace_back("length overflow", overflow);
    Bytes trailing = good;
    // One extra zero after a complete certificate: decoding must use up all of the input exactly.
    trailing.push_back(0);
    broken.emplace_back("trailing byte", trailing);
    Bytes deep;
    // 100 nested SEQUENCE headers of indefinite length, followed by 200 zero bytes, which is one
    // end-of-contents pair for each. The input is well formed but must be refused for its depth.
    for (int i = 0; i < 100; ++i) {
        deep.insert(deep.end(), {0x30, 0x80});
    }
    deep.insert(deep.end(), 200, 0);
    broken.emplace_back("over-deep", deep);
    broken.emplace_back("empty", Bytes{});
    for (const auto& [label, bytes] : broken) {
        SCOPED_TRACE(label);
        void* created = nullptr;
        // A fresh object is made for each case. After a failed Decode it holds nothing, so
        // GetSerial then reports FNX_E_STATE.
        ASSERT_EQ(fennix::createObject(FNX_CLASS_CERTIFICATE, FNX_IID_CERTIFICATE, &created), FNX_OK);
        auto* c = static_cast<FnxCertificate*>(created);
        DataBlob in{static_cast<int32_t>(bytes.size()), const_cast<uint8_t*>(bytes.data())};
        EXPECT_EQ(c->ops->Decode(c, &in), FNX_E_FORMAT);
        uint8_t serial[20];
        EXPECT_EQ(c->ops->GetSerial(c, serial), FNX_E_STATE);
        c->ops->Release(c);
    }
}

TEST(FennixObjects, TableCallsAreGuarded)
{
    // Objects of another kind and nulls are refused, not crashed on.
    void* created = nullptr;
    // A new key id object holds no value yet, so GetValue reports FNX_E_STATE.
    ASSERT_EQ(fennix::createObject(FNX_CLASS_KEY_ID, FNX_IID_KEY_ID, &created), FNX_OK);
    auto* id = static_cast<FnxKeyId*>(created);
    EXPECT_EQ(fennix::createObject(4999, 4999, &created), FNX_E_UNSUPPORTED); // a class the model does not make
    // On failure the output pointer is set to null.
    EXPECT_EQ(created, nullptr);
    uint8_t value[32];
    EXPECT_EQ(id->ops->GetValue(id, value), FNX_E_STATE);
    const uint8_t twenty[20] = {1, 2, 3};
    // A 20-byte value is accepted. GetValue still writes 32 bytes and pads bytes 20 to 31 with
    // zeros.
    EXPECT_EQ(id->ops->SetValue(id, twenty, 20), FNX_OK);
    ASSERT_EQ(id->ops->GetValue(id, value), FNX_OK);
    EXPECT_EQ(value[2], 3);
    EXPECT_EQ(std::count(value + 20, value + 32, 0), 12);
    // 33 bytes is more than the 32-byte value can hold.
    EXPECT_EQ(id->ops->SetValue(id, twenty, 33), FNX_E_ARGUMENT);
    CertificateHolder holder(readFile(fixture("test-ca-self-signed.cer")));
    // A key id object passed where a certificate is expected is refused with FNX_E_ARGUMENT.
    EXPECT_EQ(holder.get()->ops->SetRSACertificate(holder.get(), reinterpret_cast<FnxCertificate*>(id)),
              FNX_E_ARGUMENT);
    id->ops->Release(id);
    // A null output buffer is refused rather than written through.
    EXPECT_EQ(holder.get()->ops->GetSerial(holder.get(), nullptr), FNX_E_ARGUMENT);
    // The reserved table slot answers FNX_E_UNSUPPORTED.
    EXPECT_EQ(holder.get()->ops->Reserved60(holder.get()), FNX_E_UNSUPPORTED);
}

TEST(FennixObjects, LinkedCertificatesAreHeldAndBorrowed)
{
    CertificateHolder main(readFile(fixture("test-ca-self-signed.cer")));
    // The linked holder is on the heap so it can be destroyed part way through the test.
    auto* linked = new CertificateHolder(readFile(fixture("tax-authority-gateway-2016.cer")));
    FnxCertificate* c = main.get();
    EXPECT_EQ(c->ops->GetKeyAgreementCertificate(c), nullptr);
    ASSERT_EQ(c->ops->SetKeyAgreementCertificate(c, linked->get()), FNX_OK);
    FnxCertificate* borrowed = linked->get();
    delete linked; // the main certificate keeps its own reference
    // The getter returns the same pointer, and that pointer stays usable after the holder that
    // made it is gone.
    EXPECT_EQ(c->ops->GetKeyAgreementCertificate(c), borrowed);
    int32_t type = 0;
    EXPECT_EQ(borrowed->ops->GetPublicKeyType(borrowed, &type), FNX_OK);
    // A link that was never set reads as null.
    EXPECT_EQ(c->ops->GetRSACertificate(c), nullptr);
}

TEST(FennixInterface, BuffersAndTexts)
{
    FnxInterface* model = fennix::Library::instance().interface();
    DataBlob block{0, nullptr};
    ASSERT_EQ(model->ops->AllocateBuffer(model, &block, 16), FNX_OK);
    EXPECT_EQ(block.length, 16);
    // The new buffer comes zero-filled.
    EXPECT_EQ(std::count(block.data, block.data + 16, 0), 16);
    EXPECT_EQ(model->ops->FreeBuffer(model, &block), FNX_OK);
    // A negative size gives FNX_E_ARGUMENT; a size of 0 succeeds and yields null data.
    EXPECT_EQ(model->ops->AllocateBuffer(model, &block, -1), FNX_E_ARGUMENT);
    ASSERT_EQ(model->ops->AllocateBuffer(model, &block, 0), FNX_OK);
    EXPECT_EQ(block.data, nullptr);

    const char narrow[] = "\xCA\xE8\xBF\xE2 \xB2\xB3"; // "Київ Іі" in code page 1251
    uint16_t w[32];
    int32_t length = 32;
    // length goes in as the capacity and comes back as the number of units, without the
    // terminator: 7 units for seven characters.
    ASSERT_EQ(model->ops->TextToWide(model, narrow, w, &length), FNX_OK);
    EXPECT_EQ(length, 7);
    EXPECT_EQ(utf8(wide(w)), "Київ Іі");
    char back[32];
    int32_t size = sizeof back;
    ASSERT_EQ(model->ops->WideToText(model, w, back, &size), FNX_OK);
    EXPECT_STREQ(back, narrow);
    const uint16_t outside[] = {u'a', 0x4E2D, 0xD83D, 0xDE00, 0};
    size = sizeof back;
    ASSERT_EQ(model->ops->WideToText(model, outside, back, &size), FNX_OK);
    EXPECT_STREQ(back, "a??");
    size = 2;
    // Two chars cannot hold seven characters plus a terminator.
    EXPECT_EQ(model->ops->WideToText(model, w, back, &size), FNX_E_BUFFER);
}
