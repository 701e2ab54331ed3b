#pragma once

// Extensions of certificates and CRLs: the list with its index by identifier, the general names and the
// values both kinds of object read.

#include "Der.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fennix {

struct Extension
{
    std::string oid;
    bool critical = false;
    Bytes value; // content of extnValue
};

struct AltName
{
    int kind = 0; // FNX_ALTNAME_*, 0 for kinds the model does not report
    std::u16string text;
};

// Extensions in their encoded order with an index sorted by identifier: a repeat is found and a lookup made
// by binary search, so a list of N extensions decodes in O(N log N), however many there are.
class ExtensionList
{
public:
    ExtensionList() = default;
    // FormatError "extension repeated" when an identifier comes twice.
    explicit ExtensionList(std::vector<Extension> items);

    const std::vector<Extension>& items() const { return items_; }

    bool empty() const { return items_.empty(); }

    const Extension* find(std::string_view oid) const;

    // read(extension) when the extension is present, else nullopt.
    template <typename Read>
    auto value(std::string_view oid, Read read) const -> std::optional<decltype(read(std::declval<const Extension&>()))>
    {
        const Extension* ext = find(oid);
        if (!ext) {
            return std::nullopt;
        }
        return read(*ext);
    }

    // Replaces the extension of the same identifier or appends one.
    void set(Extension ext);

private:
    std::vector<uint32_t>::const_iterator lowerBound(std::string_view oid) const;

    std::vector<Extension> items_;
    std::vector<uint32_t> order_; // positions in items_ sorted by identifier
};

// Extensions ::= SEQUENCE OF Extension, read in order; the caller checks repeats and an empty list where
// its structure forbids them.
std::vector<Extension> readExtensions(const der::Element& list);
Bytes encodeExtensions(const std::vector<Extension>& exts);
// The extnValue as the one DER element it must hold.
der::Element extensionValue(const Extension& ext);
// The same for a value that must be a SEQUENCE; a format error saying what otherwise.
der::Element extensionSequence(const Extension& ext, const char* what);
// AuthorityKeyIdentifier ::= SEQUENCE { keyIdentifier [0] KeyIdentifier OPTIONAL, ... }; some national
// certificates carry the bare OCTET STRING instead, which is read too.
std::optional<Bytes> readAuthorityKeyId(const Extension& ext);

// An element of an implicitly tagged field read as the universal type it stands for.
der::Element asUniversal(der::Element e, uint32_t tag);
// GeneralName (RFC 5280 4.2.1.6): the kinds the model reports.
AltName readGeneralName(const der::Element& gn);
// The first URI of each distribution point (CRLDistributionPoints, FreshestCRL).
std::vector<std::u16string> readDistributionPointUris(const Extension& ext);

} // namespace fennix
