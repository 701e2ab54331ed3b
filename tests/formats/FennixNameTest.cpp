// Names: text form both ways, the name object and the ten-field name record.
#include "TestCertificates.h"
#include "outside/fennix/Library.h"
#include "outside/fennix/Name.h"
#include "outside/fennix/Objects.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace formats_test;

namespace {

// Copies the UTF-16 text into a zero-terminated vector of units for the C interface.
std::vector<uint16_t> units(const std::u16string& s)
{
    std::vector<uint16_t> out(s.begin(), s.end());
    out.push_back(0);
    return out;
}

std::u16string field(const uint16_t* f)
{
    return wide(f);
}

} // namespace

TEST(FennixNames, TextFormRoundTrips)
{
    for (const char* fixtureName :
         {"tax-authority-gateway-2016.cer", "justice-ca-ecdsa-2017.pem", "test-ca-self-signed.cer"}) {
        SCOPED_TRACE(fixtureName);
        CertificateHolder c(readFile(fixture(fixtureName)));
        uint16_t text[FNX_NAME_TEXT_UNITS];
        int32_t length = FNX_NAME_TEXT_UNITS;
        ASSERT_EQ(c.get()->ops->GetSubject(c.get(), text, &length), FNX_OK);
        // Parsing the produced text and printing it again must give the same text.
        const fennix::Name name = fennix::Name::fromText(wide(text));
        EXPECT_EQ(name.text(), wide(text));
    }
    // Escapes, spaces at the ends of values, several attributes of one relative name, dotted and '#' values.
    const std::u16string tricky = u"CN=\\ lead\\, and trail\\ , O=a\\+b + OU=x, 2.5.4.65=#0C0141";
    const fennix::Name name = fennix::Name::fromText(tricky);
    // Escaped spaces at both ends are kept, and the escaped comma becomes part of the value.
    EXPECT_EQ(name.find("2.5.4.3"), u" lead, and trail ");
    EXPECT_EQ(name.find("2.5.4.10"), u"a+b");
    // A '#' value is hex DER, and find returns the decoded string.
    EXPECT_EQ(name.find("2.5.4.65"), u"A");
    // Attributes of one relative name come out in DER set order.
    EXPECT_EQ(name.text(), u"CN=\\ lead\\, and trail\\ , OU=x + O=a\\+b, 2.5.4.65=A");
    // Lower-case keys and spaces around '=' and ',' come out in the normal form.
    EXPECT_EQ(fennix::Name::fromText(u"cn = Test ,  c=UA").text(), u"CN=Test, C=UA");

    // Each text is malformed: a key with no value, an empty key, a trailing backslash, an unknown
    // key, a '#' value that is not valid hex DER, or a dotted key ending in a dot.
    for (const char16_t* bad : {u"CN", u"=x", u"CN=a\\", u"XX=1", u"CN=#zz", u"CN=#0C05", u"1.2.=x"}) {
        SCOPED_TRACE(fennix::der::toUtf8(bad));
        EXPECT_THROW(fennix::Name::fromText(bad), fennix::FormatError);
    }
}

TEST(FennixNames, NameObjectNormalisesAText)
{
    FnxInterface* model = fennix::Library::instance().interface();
    void* created = nullptr;
    ASSERT_EQ(model->ops->CreateObject(model, FNX_CLASS_NAME, FNX_IID_NAME, &created), FNX_OK);
    auto* name = static_cast<FnxName*>(created);
    const char narrow[] = "cn=\xD2\xE5\xF1\xF2 ,c=UA"; // "Тест" in code page 1251
    uint16_t w[128];
    int32_t length = 128;
    ASSERT_EQ(model->ops->TextToWide(model, narrow, w, &length), FNX_OK);
    // SetName stores the normal form, and GetName returns that form.
    ASSERT_EQ(name->ops->SetName(name, w), FNX_OK);
    length = 128;
    ASSERT_EQ(name->ops->GetName(name, w, &length), FNX_OK);
    char back[128];
    int32_t size = sizeof back;
    ASSERT_EQ(model->ops->WideToText(model, w, back, &size), FNX_OK);
    EXPECT_STREQ(back, "CN=\xD2\xE5\xF1\xF2, C=UA");
    DataBlob encoded{0, nullptr};
    ASSERT_EQ(name->ops->Encode(name, &encoded), FNX_OK);
    // The encoding starts with the SEQUENCE tag.
    EXPECT_EQ(encoded.data[0], 0x30);
    model->ops->FreeBuffer(model, &encoded);
    const uint16_t broken[] = {u'C', u'N', 0};
    // A key with no value gives FNX_E_FORMAT.
    EXPECT_EQ(name->ops->SetName(name, broken), FNX_E_FORMAT);
    name->ops->Release(name);
}

TEST(FennixNames, RecordOfTenFields)
{
    FnxInterface* model = fennix::Library::instance().interface();
    const auto text = units(u"O=Організація, OU=Відділ, CN=Іваненко Іван, SN=Іваненко, G=Іван, "
                            u"SERIALNUMBER=1234, C=UA, L=Київ, ST=Київська, T=Директор");
    FnxNameRecord record;
    // The record is passed as a plain pointer to units, and ParseName fills its fields.
    ASSERT_EQ(model->ops->ParseName(model, text.data(), reinterpret_cast<uint16_t*>(&record)), FNX_OK);
    EXPECT_EQ(field(record.commonName), u"Іваненко Іван");
    // The text at byte offset 912 of the record must also equal the common name, which pins the
    // record's layout there.
    EXPECT_EQ(field(reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(&record) + 912)),
              u"Іваненко Іван");
    EXPECT_EQ(field(record.serialNumber), u"1234");
    EXPECT_EQ(field(record.country), u"UA");
    EXPECT_EQ(field(record.state), u"Київська");
    EXPECT_EQ(field(record.surname), u"Іваненко");
    EXPECT_EQ(field(record.title), u"Директор");

    uint16_t built[FNX_NAME_TEXT_UNITS];
    int32_t length = FNX_NAME_TEXT_UNITS;
    ASSERT_EQ(model->ops->BuildName(model, reinterpret_cast<uint16_t*>(&record), built, &length), FNX_OK);
    // BuildName writes fields in its own fixed order, not input order, so T comes before CN here.
    EXPECT_EQ(wide(built),
              u"O=Організація, OU=Відділ, T=Директор, CN=Іваненко Іван, SN=Іваненко, G=Іван, SERIALNUMBER=1234, "
              u"C=UA, L=Київ, ST=Київська");

    // A value longer than its field is cut to the field.
    const auto longName = units(u"CN=" + std::u16string(100, u'Ж'));
    ASSERT_EQ(model->ops->ParseName(model, longName.data(), reinterpret_cast<uint16_t*>(&record)), FNX_OK);
    EXPECT_EQ(field(record.commonName).size(), 64u);
    EXPECT_EQ(record.commonName[64], 0);
}
