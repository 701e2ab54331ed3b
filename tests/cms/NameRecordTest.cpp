/*
 * Tests the conversion between a name text in UTF-16 units and the fixed-field FnxNameRecord, with
 * parseNameRecord splitting and buildNameRecord composing. The helpers move between std::u16string
 * and the record's zero-terminated uint16_t fields. One test splits both names of a fixture
 * certificate. The other composes a record whose values hold quotes, commas, plus and equals signs
 * and checks that splitting gives it back.
 */
#include "CmsTestSupport.h"
#include "outside/fennix/Objects.h"
#include "outside/fennix/X509Certificate.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace cms_test {
namespace {

std::vector<uint16_t> units(const std::u16string& text)
{
    // Adds a terminating zero unit, because parseNameRecord takes a pointer to a terminated text
    // and no length.
    std::vector<uint16_t> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

void split(const std::u16string& text, FnxNameRecord& record)
{
    ASSERT_EQ(fennix::parseNameRecord(units(text).data(), &record), FNX_OK);
}

std::u16string compose(const FnxNameRecord& record)
{
    // length goes in as the buffer capacity in units and comes back as the number of units
    // written, which then cuts the string.
    std::vector<uint16_t> text(FNX_NAME_TEXT_UNITS);
    int32_t length = FNX_NAME_TEXT_UNITS;
    EXPECT_EQ(fennix::buildNameRecord(&record, text.data(), &length), FNX_OK);
    return std::u16string(text.begin(), text.begin() + length);
}

std::u16string field(const uint16_t* f)
{
    std::u16string out;
    for (; *f != 0; ++f) {
        out.push_back(static_cast<char16_t>(*f));
    }
    return out;
}

// Copies the units and a terminator; the caller must keep the text within the field's size.
void setField(uint16_t* f, const std::u16string& v)
{
    for (size_t i = 0; i < v.size(); ++i) {
        f[i] = v[i];
    }
    f[v.size()] = 0;
}

TEST(NameRecordTest, SplitsTheNamesOfARealCertificate)
{
    std::ifstream in(std::string(QAX_SHARED_DIR) + "/fixtures/national-pki/tax-authority-gateway-2016.cer",
                     std::ios::binary);
    const Bytes der{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const fennix::X509Certificate cert = fennix::X509Certificate::decode(der);
    for (const fennix::Name* name : {&cert.subject(), &cert.issuer()}) {
        FnxNameRecord record;
        split(name->text(), record);
        // Common name and organisation are compared only up to 64 units, so longer values are cut
        // in the record; the other fields are compared whole.
        EXPECT_EQ(field(record.commonName), name->find("2.5.4.3").substr(0, 64));
        EXPECT_EQ(field(record.organisation), name->find("2.5.4.10").substr(0, 64));
        EXPECT_EQ(field(record.serialNumber), name->find("2.5.4.5"));
        EXPECT_EQ(field(record.country), name->find("2.5.4.6"));
        EXPECT_EQ(field(record.locality), name->find("2.5.4.7"));
        // The common name sits where the dialog library reads it in the 1320-byte record.
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(record.commonName) - reinterpret_cast<const uint8_t*>(&record), 912);
    }
}

TEST(NameRecordTest, ComposeThenSplitKeepsEveryField)
{
    FnxNameRecord record{};
    setField(record.serialNumber, u"2501");
    setField(record.country, u"UA");
    setField(record.state, u"Київська");
    setField(record.locality, u"Київ");
    setField(record.organisation, u"ТОВ \"Ромашка, плюс\" + філія");
    setField(record.unit, u"Бухгалтерія");
    // The leading and trailing spaces of the common name must survive both compose and split.
    setField(record.commonName, u" Петренко П.П. ");
    setField(record.surname, u"Петренко");
    setField(record.givenName, u"Петро Петрович");
    setField(record.title, u"Директор=керівник");
    const std::u16string text = compose(record);
    FnxNameRecord back;
    split(text, back);
    // back is not initialised, so equality over the whole struct means split writes every byte,
    // including the zeros after each value.
    EXPECT_EQ(std::memcmp(&record, &back, sizeof record), 0) << fennix::der::toUtf8(text);

    // Empty fields are left out.
    FnxNameRecord sparse{};
    setField(sparse.commonName, u"Лише ім'я");
    // Only the common name appears, with no separators for the empty fields.
    EXPECT_EQ(compose(sparse), u"CN=Лише ім'я");
}

} // namespace
} // namespace cms_test
