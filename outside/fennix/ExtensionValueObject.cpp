// The extension-value objects (names, constraints, policies, statements, attributes) behind their C table.
#include "CmsObjectTypes.h"
#include "CmsObjects.h"
#include "Cp1251.h"
#include "DstuParameters.h"
#include "ObjectFrame.h"
#include "Objects.h"
#include "RecordValues.h"

#include <algorithm>
#include <cstring>

namespace fennix {

namespace {
namespace extensionvalueslots {

// --- extension values ----------------------------------------------------------------------------------------

ExtensionValueObject& ev(FnxExtensionValue* p)
{
    return object<ExtensionValueObject>(p);
}

// Returns the object only when its class matches classId; otherwise fails with FNX_E_UNSUPPORTED,
// so setters meant for one class reject every other class.
ExtensionValueObject& ofClass(FnxExtensionValue* p, int32_t classId)
{
    ExtensionValueObject& o = ev(p);
    if (o.classId != classId) {
        failWith(FNX_E_UNSUPPORTED);
    }
    return o;
}

int32_t AddRef(FnxExtensionValue* p)
{
    return addRef<ExtensionValueObject>(p);
}

int32_t Release(FnxExtensionValue* p)
{
    return release<ExtensionValueObject>(p);
}

int32_t QueryInterface(FnxExtensionValue* p, int32_t iid, void** out)
{
    return guard([&] {
        ExtensionValueObject& o = ev(p);
        need(out);
        *out = nullptr;
        // Only the object's own interface id and the generic object id are answered. *out was
        // cleared first, so a refusal leaves the caller with null. A success adds one reference,
        // which the caller releases.
        if (iid != o.iid && iid != FNX_IID_OBJECT) {
            return FNX_E_UNSUPPORTED;
        }
        ++o.refs;
        *out = static_cast<FnxExtensionValue*>(&o);
        return FNX_OK;
    });
}

// Items are stored already encoded, so they are joined byte for byte inside one SEQUENCE header;
// no items gives an empty SEQUENCE rather than an error.
Bytes joinItems(const std::vector<Bytes>& items)
{
    Bytes all;
    for (const Bytes& b : items) {
        all.insert(all.end(), b.begin(), b.end());
    }
    return der::encode(der::Universal, true, der::Sequence, all);
}

int32_t Encode(FnxExtensionValue* p, DataBlob* out)
{
    return guard([&] {
        const ExtensionValueObject& o = ev(p);
        // A whole value, whether decoded or set by a setter, wins over items. Every setter that
        // appends items resets value, so the next Encode rebuilds from the list.
        if (o.value) {
            return copyToBlock(*o.value, out);
        }
        switch (o.classId) {
        case FNX_CLASS_POLICIES:
        case FNX_CLASS_ALT_NAMES:
        case FNX_CLASS_DIRECTORY_ATTRIBUTES:
        case FNX_CLASS_EXT_KEY_USAGE:
        case FNX_CLASS_CRL_POINTS:
        case FNX_CLASS_ACCESS_POINTS:
            return copyToBlock(joinItems(o.items), out);
        // Classes built only from a whole value, such as basic constraints, key usage, period or
        // statements, report FNX_E_STATE until a setter or Decode has supplied one.
        default:
            return FNX_E_STATE;
        }
    });
}

int32_t Decode(FnxExtensionValue* p, const DataBlob* in)
{
    return guard([&] {
        const ByteView v = blobView(in);
        const der::Element e = der::parseSingle(v, der::Mode::Der);
        // Input must be one DER SEQUENCE; anything else fails before the object is touched, so its
        // old content survives.
        if (!e.isUniversal(der::Sequence)) {
            return FNX_E_FORMAT;
        }
        ExtensionValueObject& o = ev(p);
        // Items are dropped for every class, so a decoded list replaces what was added before
        // rather than extending it.
        o.items.clear();
        if (o.classId == FNX_CLASS_ACCESS_POINTS) {
            // Kept as entries, so that entries can be added and removed.
            der::Reader r = der::Reader::inside(e);
            while (!r.atEnd()) {
                const der::Element item = r.next();
                o.items.emplace_back(item.whole.begin(), item.whole.end());
            }
            o.value.reset();
            return FNX_OK;
        }
        // Other classes keep the input bytes as the whole value. A later Add call resets it and
        // starts from the now empty item list.
        o.value = Bytes(v.begin(), v.end());
        return FNX_OK;
    });
}

int32_t AddPolicy(FnxExtensionValue* p, const char* oid)
{
    return guard([&] {
        need(oid);
        ExtensionValueObject& o = ev(p);
        // Extended key usage takes the bare OID as its item, while policies wrap it in a
        // one-element SEQUENCE; any other class fails in ofClass.
        if (o.classId == FNX_CLASS_EXT_KEY_USAGE) {
            o.value.reset();
            o.items.push_back(der::oid(oid));
            return FNX_OK;
        }
        ofClass(p, FNX_CLASS_POLICIES);
        o.value.reset();
        o.items.push_back(der::sequence({der::oid(oid)}));
        return FNX_OK;
    });
}

int32_t SetBasicConstraints(FnxExtensionValue* p, int32_t ca, int32_t pathLength)
{
    return guard([&] {
        ExtensionValueObject& o = ofClass(p, FNX_CLASS_BASIC_CONSTRAINTS);
        // A CA needs a non-negative path length, which is then always encoded. For a non-CA the
        // SEQUENCE is empty, since cA FALSE is left out. Example: ca 1 and pathLength 0 give
        // SEQUENCE { TRUE, 0 }.
        if (ca != 0 && pathLength < 0) {
            return FNX_E_ARGUMENT;
        }
        o.value = ca != 0 ? der::sequence({der::boolean(true), der::integer(pathLength)}) : der::sequence({});
        return FNX_OK;
    });
}

int32_t
SetQcStatements(FnxExtensionValue* p, int32_t compliance, int32_t hasLimit, int32_t amount, const char* currency)
{
    return guard([&] {
        ExtensionValueObject& o = ofClass(p, FNX_CLASS_QC_STATEMENTS);
        std::vector<Bytes> statements;
        // With both flags zero the value is an empty SEQUENCE, not an error.
        if (compliance != 0) {
            statements.push_back(der::sequence({der::oid("0.4.0.1862.1.1")}));
        }
        if (hasLimit != 0) {
            need(currency);
            // The currency must be exactly three characters; the string, the amount and a fixed 0
            // form the limit's value.
            if (std::strlen(currency) != 3) {
                return FNX_E_ARGUMENT;
            }
            const Bytes value = der::sequence({der::printableString(currency), der::integer(amount), der::integer(0)});
            statements.push_back(der::sequence({der::oid("0.4.0.1862.1.2"), value}));
        }
        o.value = joinItems(statements);
        return FNX_OK;
    });
}

std::u16string wideText(const uint16_t* text)
{
    // Null text fails. Up to FNX_NAME_TEXT_UNITS units are accepted, and the check fires only when
    // one more non-terminator unit follows.
    need(text);
    std::u16string out;
    for (size_t i = 0; text[i] != 0; ++i) {
        if (i >= FNX_NAME_TEXT_UNITS) {
            failWith(FNX_E_ARGUMENT);
        }
        out.push_back(static_cast<char16_t>(text[i]));
    }
    return out;
}

std::string asciiOf(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text) {
        // Only printable ASCII from 0x20 to 0x7E passes, so tabs, line breaks and any non-ASCII
        // character fail with FNX_E_ARGUMENT; an empty string passes.
        if (c > 0x7E || c < 0x20) {
            failWith(FNX_E_ARGUMENT);
        }
        out.push_back(static_cast<char>(c));
    }
    return out;
}

int32_t AddAltName(FnxExtensionValue* p, int32_t kind, const uint16_t* text)
{
    return guard([&] {
        ExtensionValueObject& o = ofClass(p, FNX_CLASS_ALT_NAMES);
        const std::u16string value = wideText(text);
        Bytes name;
        // Builds otherName as a constructed [0] holding the type OID and an explicit [0]
        // UTF8String of the full wide text, the form readGeneralName reads back.
        auto other = [&](const char* oid) {
            Bytes content = der::oid(oid);
            const Bytes v = der::explicitTag(0, der::utf8String(value));
            content.insert(content.end(), v.begin(), v.end());
            return der::encode(der::Context, true, 0, content);
        };
        // E-mail, DNS and URI become primitive IA5 contents under the implicit tags 1, 2 and 6,
        // and phone and address use otherName. An unknown kind fails before the list changes.
        switch (kind) {
        case FNX_ALTNAME_EMAIL: {
            const std::string a = asciiOf(value);
            name = der::encode(der::Context, false, 1, Bytes(a.begin(), a.end()));
            break;
        }
        case FNX_ALTNAME_DNS: {
            const std::string a = asciiOf(value);
            name = der::encode(der::Context, false, 2, Bytes(a.begin(), a.end()));
            break;
        }
        case FNX_ALTNAME_URI: {
            const std::string a = asciiOf(value);
            name = der::encode(der::Context, false, 6, Bytes(a.begin(), a.end()));
            break;
        }
        case FNX_ALTNAME_PHONE:
            name = other("1.3.6.1.4.1.19398.1.1.4.1");
            break;
        case FNX_ALTNAME_ADDRESS:
            name = other("1.3.6.1.4.1.19398.1.1.4.2");
            break;
        default:
            return FNX_E_ARGUMENT;
        }
        o.value.reset();
        o.items.push_back(name);
        return FNX_OK;
    });
}

int32_t SetDirectoryAttribute(FnxExtensionValue* p, int32_t which, const uint16_t* text)
{
    return guard([&] {
        static const char* const oidsByWhich[] = {"1.2.804.2.1.1.1.11.1.4.2.1",
                                                  "1.2.804.2.1.1.1.11.1.4.1.1",
                                                  "1.2.804.2.1.1.1.11.1.4.3.1",
                                                  "1.2.804.2.1.1.1.11.1.4.4.1",
                                                  "1.2.804.2.1.1.1.11.1.4.5.1",
                                                  "1.2.804.2.1.1.1.11.1.4.6.1",
                                                  "1.2.804.2.1.1.1.11.1.4.7.1"};
        ExtensionValueObject& o = ofClass(p, FNX_CLASS_DIRECTORY_ATTRIBUTES);
        // The class is checked before the index, so a wrong object reports FNX_E_UNSUPPORTED even
        // for a bad index; valid indexes are 0 to 6.
        if (which < 0 || which > 6) {
            return FNX_E_ARGUMENT;
        }
        const std::u16string value = wideText(text);
        // Indexes 0 to 3 must be printable ASCII and are stored as PrintableString, while 4 to 6
        // keep full Unicode as UTF8String. Each attribute is SEQUENCE { OID, SET { value } }.
        const Bytes v = which < 4 ? der::printableString(asciiOf(value)) : der::utf8String(value);
        o.value.reset();
        o.items.push_back(der::sequence({der::oid(oidsByWhich[which]), der::set({v})}));
        return FNX_OK;
    });
}

// KeyUsage ::= BIT STRING, named bits in DER: trailing zero bits dropped.
int32_t SetKeyUsage(FnxExtensionValue* p, int32_t bits)
{
    return guard([&] {
        ExtensionValueObject& o = ofClass(p, FNX_CLASS_KEY_USAGE);
        // Bit i of bits is named bit i, written most significant bit first. Example: 0x05 sets
        // bits 0 and 2, so highest is 2 and the single byte is 0x80|0x20 = 0xA0 with 5 unused
        // bits. 0x100 needs the two bytes 00 80 with 7 unused bits.
        if (bits <= 0 || bits > 0x1FF) {
            return FNX_E_ARGUMENT;
        }
        int highest = 0;
        for (int i = 0; i < 9; ++i) {
            if ((bits & (1 << i)) != 0) {
                highest = i;
            }
        }
        // One byte per eight bits up to the highest set bit, so no trailing zero byte ever
        // appears.
        Bytes content((static_cast<size_t>(highest) / 8) + 1, 0);
        for (int i = 0; i <= highest; ++i) {
            if ((bits & (1 << i)) != 0) {
                content[static_cast<size_t>(i / 8)] |= static_cast<uint8_t>(0x80 >> (i % 8));
            }
        }
        o.value = der::bitString(content, 7 - (highest % 8));
        return FNX_OK;
    });
}

// PrivateKeyUsagePeriod ::= SEQUENCE { notBefore [0] GeneralizedTime OPTIONAL, notAfter [1] ... OPTIONAL }
int32_t SetPeriod(FnxExtensionValue* p, const SYSTEMTIME* start, const SYSTEMTIME* end)
{
    return guard([&] {
        ExtensionValueObject& o = ofClass(p, FNX_CLASS_KEY_USAGE_PERIOD);
        // At least one bound is required; either one may be left out.
        if (start == nullptr && end == nullptr) {
            return FNX_E_ARGUMENT;
        }
        Bytes content;
        auto add = [&](uint32_t tag, const SYSTEMTIME* t) {
            // Milliseconds are cleared so the time has no fraction. The GeneralizedTime is
            // encoded, parsed back for its content, and retagged as primitive [0] or [1], an
            // implicit tag.
            der::Time whole = timeFromRecord(t);
            whole.millisecond = 0;
            const Bytes g = der::generalizedTime(whole);
            const der::Element e = der::parseSingle(g, der::Mode::Der);
            const Bytes tagged = der::encode(der::Context, false, tag, e.content);
            content.insert(content.end(), tagged.begin(), tagged.end());
        };
        if (start) {
            add(0, start);
        }
        if (end) {
            add(1, end);
        }
        o.value = der::encode(der::Universal, true, der::Sequence, content);
        return FNX_OK;
    });
}

Bytes uriName(const std::u16string& url)
{
    const std::string a = asciiOf(url);
    // An empty URL fails here, although asciiOf alone accepts it.
    if (a.empty()) {
        failWith(FNX_E_ARGUMENT);
    }
    return der::encode(der::Context, false, 6, Bytes(a.begin(), a.end()));
}

// DistributionPoint ::= SEQUENCE { distributionPoint [0] { fullName [0] GeneralNames } };
// AccessDescription ::= SEQUENCE { accessMethod OBJECT IDENTIFIER, accessLocation GeneralName }.
int32_t AddAccessPoint(FnxExtensionValue* p, const char* method, const uint16_t* url)
{
    return guard([&] {
        ExtensionValueObject& o = ev(p);
        const Bytes name = uriName(wideText(url));
        // The URL is checked before the class, so a bad URL fails with FNX_E_ARGUMENT on any
        // class. CRL points take no method and become DistributionPoint { [0] { fullName [0] { uri
        // } } }, while access points need a method.
        if (o.classId == FNX_CLASS_CRL_POINTS && method == nullptr) {
            const Bytes fullName = der::encode(der::Context, true, 0, name);
            o.items.push_back(der::sequence({der::encode(der::Context, true, 0, fullName)}));
        } else if (o.classId == FNX_CLASS_ACCESS_POINTS && method != nullptr) {
            o.items.push_back(der::sequence({der::oid(method), name}));
        } else {
            // The right class with the wrong presence of method is an argument error; any other
            // class is unsupported.
            return o.classId == FNX_CLASS_CRL_POINTS || o.classId == FNX_CLASS_ACCESS_POINTS ? FNX_E_ARGUMENT
                                                                                             : FNX_E_UNSUPPORTED;
        }
        o.value.reset();
        return FNX_OK;
    });
}

int32_t RemoveAccessPoints(FnxExtensionValue* p, const char* method)
{
    return guard([&] {
        need(method);
        ExtensionValueObject& o = ofClass(p, FNX_CLASS_ACCESS_POINTS);
        const std::string wanted = method;
        // Each stored item is an AccessDescription whose first field is the method OID. Every item
        // with an equal OID is removed, and no match still returns FNX_OK.
        std::erase_if(o.items, [&](const Bytes& item) {
            der::Reader r = der::Reader::inside(der::parseSingle(item, der::Mode::Der));
            return der::readOid(r.next()) == wanted;
        });
        return FNX_OK;
    });
}
} // namespace extensionvalueslots

} // namespace

FNX_DEFINE_OPS(ExtensionValueObject, FNX_EXTENSION_VALUE_OPS, extensionvalueslots);

} // namespace fennix
