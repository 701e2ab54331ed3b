/*
 * Converts distinguished names between DER and the text form described in Name.h. fromText splits
 * the text into relative names of TextAttribute, encodeRdns encodes them with the string types
 * valueFor picks, and the result is parsed back through decode. In this way a Name built from text
 * or attributes holds the same encoded bytes and parsed attributes as one read from DER. text()
 * walks rdns_ to write the text form again, using kKeys in both directions for the short keys.
 */
#include "Name.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace fennix {

namespace {

struct KeyEntry
{
    const char* oid;
    const char* key;
};

// Both lookups scan this table: attributeKey by identifier, and oidOfKey by the upper-cased key.
const KeyEntry kKeys[] = {
    {"2.5.4.3", "CN"},
    {"2.5.4.4", "SN"},
    {"2.5.4.5", "SERIALNUMBER"},
    {"2.5.4.6", "C"},
    {"2.5.4.7", "L"},
    {"2.5.4.8", "ST"},
    {"2.5.4.9", "STREET"},
    {"2.5.4.10", "O"},
    {"2.5.4.11", "OU"},
    {"2.5.4.12", "T"},
    {"2.5.4.42", "G"},
    {"2.5.4.97", "OI"},
    {"1.2.840.113549.1.9.1", "E"},
    {"0.9.2342.19200300.100.1.25", "DC"},
    {"0.9.2342.19200300.100.1.1", "UID"},
};

void appendEscaped(std::u16string& out, const std::u16string& value)
{
    for (size_t i = 0; i < value.size(); ++i) {
        const char16_t c = value[i];
        const bool special =
            c == u',' || c == u'+' || c == u'"' || c == u'\\' || c == u'<' || c == u'>' || c == u';' || c == u'=';
        const bool edge = (i == 0 && (c == u' ' || c == u'#')) || (i + 1 == value.size() && c == u' ');
        if (special || edge) {
            out.push_back(u'\\');
        }
        out.push_back(c);
    }
}

void appendAscii(std::u16string& out, const std::string& s)
{
    for (char c : s) {
        // Going through unsigned char keeps bytes above 0x7F from being sign-extended into large
        // char16_t values.
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
}

const char* oidOfKey(const std::u16string& key)
{
    std::string upper;
    for (char16_t c : key) {
        if (c > 0x7F) {
            return nullptr;
        }
        // Only ASCII letters are upper-cased, so "cn" matches "CN". Any unit above 0x7F returns
        // nullptr, and fromText then rejects the key.
        upper.push_back(static_cast<char>(c >= u'a' && c <= u'z' ? c - 32 : c));
    }
    for (const KeyEntry& k : kKeys) {
        if (upper == k.key) {
            return k.oid;
        }
    }
    return nullptr;
}

bool printable(const std::u16string& v)
{
    for (char16_t c : v) {
        const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')
                        || std::u16string_view(u" '()+,-./:=?").find(c) != std::u16string_view::npos;
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Strings are written as the national certificates write them: UTF8String, PrintableString for the
// country, IA5String for e-mail and domain components.
Bytes valueFor(const std::string& oid, const std::u16string& value)
{
    std::string ascii;
    for (char16_t c : value) {
        // Narrowing each unit to char loses nothing, because ascii is only used on branches where
        // every unit has been checked to be at most 0x7F.
        ascii.push_back(static_cast<char>(c));
    }
    if (oid == "2.5.4.6" && printable(value)) {
        return der::printableString(ascii);
    }
    if (oid == "1.2.840.113549.1.9.1" || oid == "0.9.2342.19200300.100.1.25") {
        for (char16_t c : value) {
            if (c > 0x7F) {
                throw FormatError("IA5String value outside ASCII");
            }
        }
        return der::ia5String(ascii);
    }
    return der::utf8String(value);
}

int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}

struct TextAttribute
{
    std::string oid;
    std::u16string value;
    Bytes raw; // '#' form
};

Bytes encodeRdns(const std::vector<std::vector<TextAttribute>>& rdns)
{
    Bytes all;
    for (const auto& rdn : rdns) {
        std::vector<Bytes> atvs;
        for (const TextAttribute& a : rdn) {
            // A non-empty raw value from the '#' form is used as the whole value element; fromText
            // has already checked that it parses as one DER element.
            const Bytes value = a.raw.empty() ? valueFor(a.oid, a.value) : a.raw;
            atvs.push_back(der::sequence({der::oid(a.oid), value}));
        }
        // Sorting the attribute encodings byte-wise gives the SET content a fixed order whatever
        // order the text listed them in.
        std::sort(atvs.begin(), atvs.end());
        Bytes content;
        for (const Bytes& b : atvs) {
            content.insert(content.end(), b.begin(), b.end());
        }
        const Bytes set = der::encode(der::Universal, true, der::Set, content);
        all.insert(all.end(), set.begin(), set.end());
    }
    return der::encode(der::Universal, true, der::Sequence, all);
}

} // namespace

Name Name::fromText(const std::u16string& text)
{
    // The name starts with one empty relative name to take the first attribute; ',' or ';' opens a
    // new one, and '+' adds to the current one.
    std::vector<std::vector<TextAttribute>> rdns(1);
    size_t i = 0;
    const size_t n = text.size();
    const auto skipSpaces = [&] {
        while (i < n && text[i] == u' ') {
            ++i;
        }
    };
    skipSpaces();
    if (i == n) {
        // Empty or all-space text gives an empty SEQUENCE, that is a Name with no relative names.
        return Name::decode(der::parseSingle(encodeRdns({}), der::Mode::Der));
    }
    for (;;) {
        skipSpaces();
        std::u16string key;
        while (i < n && text[i] != u'=') {
            key.push_back(text[i++]);
        }
        if (i == n) {
            throw FormatError("name attribute without '='");
        }
        ++i;
        while (!key.empty() && key.back() == u' ') {
            key.pop_back();
        }
        if (key.size() > 4 && (key.compare(0, 4, u"OID.") == 0 || key.compare(0, 4, u"oid.") == 0)) {
            key.erase(0, 4);
        }
        TextAttribute attr;
        if (const char* oid = oidOfKey(key)) {
            attr.oid = oid;
        } else {
            std::string dotted;
            for (char16_t c : key) {
                if (c > 0x7F) {
                    throw FormatError("unknown name attribute");
                }
                dotted.push_back(static_cast<char>(c));
            }
            der::encodeOidContent(dotted); // validates
            attr.oid = dotted;
        }
        skipSpaces();
        if (i < n && text[i] == u'#') {
            ++i;
            // Hex digits are taken two at a time, so "#0403414243" gives 5 bytes. An odd last
            // digit is left behind and then fails at the separator check.
            while (i + 1 < n && hexDigit(text[i]) >= 0 && hexDigit(text[i + 1]) >= 0) {
                attr.raw.push_back(static_cast<uint8_t>(hexDigit(text[i]) * 16 + hexDigit(text[i + 1])));
                i += 2;
            }
            if (attr.raw.empty()) {
                throw FormatError("empty hexadecimal value");
            }
            der::parseSingle(attr.raw, der::Mode::Der); // one whole element
        } else {
            size_t keep = 0; // length up to the last escaped or non-space character
            while (i < n && text[i] != u',' && text[i] != u'+' && text[i] != u';') {
                if (text[i] == u'\\') {
                    if (i + 1 == n) {
                        throw FormatError("escape at the end of a name");
                    }
                    // Two hex digits after a backslash give one unit, so "\2C" yields ',';
                    // otherwise the next character is taken as it is.
                    if (i + 2 < n && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
                        attr.value.push_back(static_cast<char16_t>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2])));
                        i += 3;
                    } else {
                        attr.value.push_back(text[i + 1]);
                        i += 2;
                    }
                    keep = attr.value.size();
                    continue;
                }
                attr.value.push_back(text[i++]);
                if (attr.value.back() != u' ') {
                    keep = attr.value.size();
                }
            }
            // For example "CN=ab  , O=x" leaves "ab" for CN once the two trailing spaces are
            // trimmed.
            attr.value.resize(keep);
        }
        rdns.back().push_back(std::move(attr));
        skipSpaces();
        if (i == n) {
            break;
        }
        if (text[i] == u'+') {
            ++i;
        } else if (text[i] == u',' || text[i] == u';') {
            ++i;
            rdns.emplace_back();
        } else {
            // This is reached when a '#' value is followed by something other than a separator,
            // such as an odd leftover hex digit.
            throw FormatError("name separator expected");
        }
    }
    // Decoding the encoding just built makes the result identical to a Name read from DER,
    // including the string types valueFor chose.
    return Name::decode(der::parseSingle(encodeRdns(rdns), der::Mode::Der));
}

Name Name::fromAttributes(const std::vector<std::pair<std::string, std::u16string>>& attributes)
{
    std::vector<std::vector<TextAttribute>> rdns;
    for (const auto& [oid, value] : attributes) {
        // Each non-empty value becomes a relative name of its own, in the order given; an empty
        // value adds nothing.
        if (!value.empty()) {
            rdns.push_back({TextAttribute{oid, value, {}}});
        }
    }
    return Name::decode(der::parseSingle(encodeRdns(rdns), der::Mode::Der));
}

const char* attributeKey(const std::string& oid)
{
    for (const KeyEntry& k : kKeys) {
        if (oid == k.oid) {
            return k.key;
        }
    }
    return nullptr;
}

Name Name::decode(const der::Element& element)
{
    // The element must be a universal, constructed SEQUENCE; anything else is a format error.
    if (!element.isUniversal(der::Sequence) || !element.constructed) {
        throw FormatError("Name expected");
    }
    Name name;
    name.encoded_.assign(element.whole.begin(), element.whole.end());
    der::Reader rdns = der::Reader::inside(element);
    while (!rdns.atEnd()) {
        const der::Element rdn = rdns.expect(der::Set);
        der::Reader atvs = der::Reader::inside(rdn);
        std::vector<NameAttribute> attrs;
        while (!atvs.atEnd()) {
            const der::Element atv = atvs.expect(der::Sequence);
            der::Reader parts = der::Reader::inside(atv);
            NameAttribute a;
            a.oid = der::readOid(parts.next());
            const der::Element value = parts.next();
            parts.finish();
            // The whole element, tag and length included, is kept so that text() can show
            // non-string values as '#' hex.
            a.encodedValue.assign(value.whole.begin(), value.whole.end());
            try {
                a.value = der::readString(value);
            } catch (const FormatError&) {
                if (value.tagClass == der::Universal
                    && (value.tag == der::Utf8String || value.tag == der::PrintableString
                        || value.tag == der::BmpString)) {
                    throw; // a string type with a broken value is a broken name
                }
                a.isString = false;
            }
            attrs.push_back(std::move(a));
        }
        // An empty SET breaks the SIZE (1..MAX) rule of a relative name.
        if (attrs.empty()) {
            throw FormatError("empty relative name");
        }
        name.rdns_.push_back(std::move(attrs));
    }
    return name;
}

std::u16string Name::text() const
{
    std::u16string out;
    for (size_t r = 0; r < rdns_.size(); ++r) {
        if (r) {
            out += u", ";
        }
        for (size_t i = 0; i < rdns_[r].size(); ++i) {
            const NameAttribute& a = rdns_[r][i];
            if (i) {
                out += u" + ";
            }
            const char* key = attributeKey(a.oid);
            // An identifier without a short key is written in dotted form, which fromText accepts
            // back.
            appendAscii(out, key ? std::string(key) : a.oid);
            out.push_back(u'=');
            if (a.isString) {
                appendEscaped(out, a.value);
            } else {
                out.push_back(u'#');
                // The hex covers the whole element, so the '#' form fromText reads back holds
                // exactly one element.
                for (uint8_t b : a.encodedValue) {
                    char hex[3];
                    std::snprintf(hex, sizeof hex, "%02X", b);
                    appendAscii(out, hex);
                }
            }
        }
    }
    return out;
}

std::u16string Name::find(const std::string& oid) const
{
    std::u16string found;
    for (const auto& rdn : rdns_) {
        for (const NameAttribute& a : rdn) {
            // Later matches overwrite earlier ones, so the last string attribute wins; non-string
            // attributes are ignored.
            if (a.oid == oid && a.isString) {
                found = a.value;
            }
        }
    }
    return found;
}

} // namespace fennix
