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
        if (iid != o.iid && iid != FNX_IID_OBJECT) {
            return FNX_E_UNSUPPORTED;
        }
        ++o.refs;
        *out = static_cast<FnxExtensionValue*>(&o);
        return FNX_OK;
    });
}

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
        if (o.value) {
            return copyToBlock(*o.value, out);
        }
        switch (o.classId) {
        case FNX_CLASS_POLICIES:
        case FNX_CLASS_ALT_NAMES:
        case FNX_CLASS_DIRECTORY_ATTRIBUTES:
            return copyToBlock(joinItems(o.items), out);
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
        if (!e.isUniversal(der::Sequence)) {
            return FNX_E_FORMAT;
        }
        ExtensionValueObject& o = ev(p);
        o.items.clear();
        o.value = Bytes(v.begin(), v.end());
        return FNX_OK;
    });
}

int32_t AddPolicy(FnxExtensionValue* p, const char* oid)
{
    return guard([&] {
        need(oid);
        ExtensionValueObject& o = ofClass(p, FNX_CLASS_POLICIES);
        o.value.reset();
        o.items.push_back(der::sequence({der::oid(oid)}));
        return FNX_OK;
    });
}

int32_t SetBasicConstraints(FnxExtensionValue* p, int32_t ca, int32_t pathLength)
{
    return guard([&] {
        ExtensionValueObject& o = ofClass(p, FNX_CLASS_BASIC_CONSTRAINTS);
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
        if (compliance != 0) {
            statements.push_back(der::sequence({der::oid("0.4.0.1862.1.1")}));
        }
        if (hasLimit != 0) {
            need(currency);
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
        auto other = [&](const char* oid) {
            Bytes content = der::oid(oid);
            const Bytes v = der::explicitTag(0, der::utf8String(value));
            content.insert(content.end(), v.begin(), v.end());
            return der::encode(der::Context, true, 0, content);
        };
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
        if (which < 0 || which > 6) {
            return FNX_E_ARGUMENT;
        }
        const std::u16string value = wideText(text);
        const Bytes v = which < 4 ? der::printableString(asciiOf(value)) : der::utf8String(value);
        o.value.reset();
        o.items.push_back(der::sequence({der::oid(oidsByWhich[which]), der::set({v})}));
        return FNX_OK;
    });
}

} // namespace extensionvalueslots

} // namespace

#define FNX_EV_ENTRY(slot, name, result, params) &extensionvalueslots::name,
const FnxExtensionValueOps ExtensionValueObject::kOps = {FNX_EXTENSION_VALUE_OPS(FNX_EV_ENTRY)};
#undef FNX_EV_ENTRY

} // namespace fennix
