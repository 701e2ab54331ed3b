// The name object behind its C table, and the name record of ParseName and BuildName.
#include "CmsObjects.h"
#include "Objects.h"
#include "Signing.h"
#include "StatusObjects.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

namespace fennix {

namespace {
namespace nameslots {

// --- name slots ------------------------------------------------------------------------------------------

FNX_OBJECT_SLOTS(NameObject, nameObject)

const Name& nameModel(FnxName* self)
{
    return held(nameObject(self).name);
}

std::u16string wideText(const uint16_t* text)
{
    need(text);
    std::u16string out;
    // This reads up to the first zero unit, so the caller's text must be zero-terminated.
    for (; *text; ++text) {
        out.push_back(static_cast<char16_t>(*text));
    }
    return out;
}

int32_t GetName(FnxName* self, uint16_t* text, int32_t* length)
{
    // *length is the buffer capacity going in and the text length coming out, following the rules
    // of copyWide.
    return guard([&] { return copyWide(nameModel(self).text(), text, length); });
}

int32_t SetName(FnxName* self, const uint16_t* text)
{
    return guard([&] {
        NameObject& n = nameObject(self);
        // fromText finishes before the assignment, so a text that fails to parse leaves the
        // previous name in place.
        n.name = Name::fromText(wideText(text));
        return FNX_OK;
    });
}

int32_t Encode(FnxName* self, DataBlob* out)
{
    return guard([&] { return copyToBlock(nameModel(self).encoded(), out); });
}

int32_t Decode(FnxName* self, const DataBlob* in)
{
    return guard([&] {
        NameObject& n = nameObject(self);
        // Only DER is accepted here, unlike the data object's Decode, which accepts BER.
        n.name = Name::decode(der::parseSingle(blobView(in), der::Mode::Der));
        return FNX_OK;
    });
}

} // namespace nameslots

} // namespace

FNX_DEFINE_OPS(NameObject, FNX_NAME_OPS, nameslots);

namespace {

// Fields of the name record and the attributes they hold; BuildName writes them in this order.
struct RecordField
{
    // offset is the field's byte offset in FnxNameRecord, and units is its capacity in 16-bit
    // units, terminator included.
    size_t offset;
    size_t units;
    const char* oid;
};

const RecordField kRecordFields[] = {
    {offsetof(FnxNameRecord, organisation), 65, "2.5.4.10"},
    {offsetof(FnxNameRecord, unit), 65, "2.5.4.11"},
    {offsetof(FnxNameRecord, title), 65, "2.5.4.12"},
    {offsetof(FnxNameRecord, commonName), 65, "2.5.4.3"},
    {offsetof(FnxNameRecord, surname), 41, "2.5.4.4"},
    {offsetof(FnxNameRecord, givenName), 33, "2.5.4.42"},
    {offsetof(FnxNameRecord, serialNumber), 65, "2.5.4.5"},
    {offsetof(FnxNameRecord, country), 3, "2.5.4.6"},
    {offsetof(FnxNameRecord, locality), 129, "2.5.4.7"},
    {offsetof(FnxNameRecord, state), 129, "2.5.4.8"},
};

} // namespace

// Each field takes its attribute's value; a value longer than its field is cut at a character boundary
// (never between the halves of a surrogate pair).
int32_t parseNameRecord(const uint16_t* text, FnxNameRecord* record)
{
    return guard([&] {
        need(record);
        const Name name = Name::fromText(nameslots::wideText(text));
        // The record is cleared only after parsing succeeds, so a failure leaves it untouched.
        // Clearing also supplies every field's terminator, since at most units - 1 units are
        // written.
        std::memset(record, 0, sizeof *record);
        for (const RecordField& f : kRecordFields) {
            const std::u16string value = name.find(f.oid);
            // For example a 70-unit common name in a 65-unit field is cut to 64. If unit 63 is a
            // high surrogate, the cut moves to 63 so that no lone half is left.
            size_t n = std::min(value.size(), f.units - 1);
            if (n > 0 && n < value.size() && value[n - 1] >= 0xD800 && value[n - 1] <= 0xDBFF) {
                --n;
            }
            auto* field = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(record) + f.offset);
            for (size_t i = 0; i < n; ++i) {
                field[i] = value[i];
            }
        }
        return FNX_OK;
    });
}

int32_t buildNameRecord(const FnxNameRecord* record, uint16_t* text, int32_t* length)
{
    return guard([&] {
        need(record);
        std::vector<std::pair<std::string, std::u16string>> attributes;
        for (const RecordField& f : kRecordFields) {
            const auto* field = reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(record) + f.offset);
            std::u16string value;
            // Reading stops at a zero unit or at the field's capacity, whichever comes first.
            for (size_t i = 0; i < f.units && field[i] != 0; ++i) {
                value.push_back(static_cast<char16_t>(field[i]));
            }
            // Empty fields are still added here and are then dropped by fromAttributes; the order
            // of kRecordFields sets the order of the relative names in the text.
            attributes.emplace_back(f.oid, value);
        }
        // A text that does not fit the caller's buffer gives FNX_E_BUFFER from copyWide.
        return copyWide(Name::fromAttributes(attributes).text(), text, length);
    });
}

} // namespace fennix
