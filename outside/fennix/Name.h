#pragma once

// X.501 distinguished names and their text form.
//
// Text form: the relative names in encoded order, "KEY=value" joined by ", ", several attributes of one
// relative name joined by " + "; characters , + " \ < > ; = and a leading space or '#' or a trailing space
// escaped with a backslash; attributes without a short key are written by their dotted identifier, and
// values that are not character strings as '#' and the hexadecimal encoding.

#include "Der.h"

#include <string>
#include <vector>

namespace fennix {

struct NameAttribute
{
    std::string oid;
    std::u16string value; // empty for values that are not strings
    bool isString = true;
    Bytes encodedValue; // the whole AttributeValue element
};

class Name
{
public:
    // Name ::= SEQUENCE OF RelativeDistinguishedName; RDN ::= SET SIZE (1..MAX) OF AttributeTypeAndValue.
    static Name decode(const der::Element& element);
    // From the text form above (keys case-insensitive, dotted identifiers, '#' hexadecimal values,
    // backslash escapes); strings become UTF8String, PrintableString for the country where it fits,
    // IA5String for e-mail and domain components.
    static Name fromText(const std::u16string& text);
    // From attributes in order, one to a relative name; empty values are left out.
    static Name fromAttributes(const std::vector<std::pair<std::string, std::u16string>>& attributes);

    const Bytes& encoded() const { return encoded_; }

    const std::vector<std::vector<NameAttribute>>& rdns() const { return rdns_; }

    std::u16string text() const;
    // The value of the last attribute with this identifier, empty when none.
    std::u16string find(const std::string& oid) const;

private:
    Bytes encoded_;
    std::vector<std::vector<NameAttribute>> rdns_;
};

// Short key of an attribute type, or nullptr.
const char* attributeKey(const std::string& oid);

} // namespace fennix
