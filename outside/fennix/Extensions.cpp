// Extensions of certificates and CRLs and the general names inside them.
#include "Extensions.h"

#include "ext/Fennix.h"

#include <algorithm>

namespace fennix {

using der::Element;
using der::Reader;

// An element of an implicitly tagged field read as the universal type it stands for.
Element asUniversal(Element e, uint32_t tag)
{
    // Keeps the content and only swaps class and tag, so der::readString reads, for example, a
    // context [1] e-mail as the IA5String it implicitly stands for.
    e.tagClass = der::Universal;
    e.tag = tag;
    return e;
}

// GeneralName (RFC 5280 4.2.1.6): the kinds the model reports. otherName carries the telephone and the
// postal address under the national identifiers.
AltName readGeneralName(const Element& gn)
{
    AltName out;
    // Any non-context element is a format error. Context tags other than 0, 1, 2 and 6 come back
    // with kind 0 and empty text.
    if (gn.tagClass != der::Context) {
        fail("GeneralName expected");
    }
    switch (gn.tag) {
    case 1:
        out.kind = FNX_ALTNAME_EMAIL;
        out.text = der::readString(asUniversal(gn, der::Ia5String));
        break;
    case 2:
        out.kind = FNX_ALTNAME_DNS;
        out.text = der::readString(asUniversal(gn, der::Ia5String));
        break;
    case 6:
        out.kind = FNX_ALTNAME_URI;
        out.text = der::readString(asUniversal(gn, der::Ia5String));
        break;
    case 0: {
        // OtherName ::= SEQUENCE { type-id OBJECT IDENTIFIER, value [0] EXPLICIT ANY }
        Reader r = Reader::inside(gn);
        const std::string type = der::readOid(r.next());
        const Element wrapped = r.next();
        // finish rejects anything after the two fields, and the explicit [0] must hold exactly one
        // element.
        r.finish();
        if (!wrapped.isContext(0)) {
            fail("otherName value expected");
        }
        Reader inner = Reader::inside(wrapped);
        const Element value = inner.next();
        inner.finish();
        // Other otherName types are read for form only and reported with kind 0.
        if (type == "1.3.6.1.4.1.19398.1.1.4.1") {
            out.kind = FNX_ALTNAME_PHONE;
            out.text = der::readString(value);
        } else if (type == "1.3.6.1.4.1.19398.1.1.4.2") {
            out.kind = FNX_ALTNAME_ADDRESS;
            out.text = der::readString(value);
        }
        break;
    }
    default:
        break;
    }
    return out;
}

std::vector<Extension> readExtensions(const Element& list)
{
    if (!list.isUniversal(der::Sequence) || !list.constructed) {
        fail("extensions expected");
    }
    std::vector<Extension> out;
    Reader exts = Reader::inside(list);
    while (!exts.atEnd()) {
        Reader x = Reader::inside(exts.expect(der::Sequence));
        Extension ext;
        ext.oid = der::readOid(x.next());
        Element item = x.next();
        // critical is an optional BOOLEAN; when it is absent, the next element is taken as the
        // extnValue and critical stays false.
        if (item.isUniversal(der::Boolean)) {
            ext.critical = der::readBoolean(item);
            item = x.next();
        }
        ext.value = der::readOctetString(item);
        // Rejects trailing fields inside an Extension; repeats and order are left to
        // ExtensionList.
        x.finish();
        out.push_back(std::move(ext));
    }
    return out;
}

Bytes encodeExtensions(const std::vector<Extension>& exts)
{
    std::vector<Bytes> parts;
    for (const Extension& e : exts) {
        // A false flag contributes empty bytes, so the DEFAULT FALSE field is left out.
        parts.push_back(
            der::sequence({der::oid(e.oid), e.critical ? der::boolean(true) : Bytes{}, der::octetString(e.value)}));
    }
    return der::encode(der::Universal, true, der::Sequence, der::concat(parts));
}

ExtensionList::ExtensionList(std::vector<Extension> items)
    : items_(std::move(items))
{
    // Positions are stored as uint32_t, so a longer list cannot be indexed.
    if (items_.size() > UINT32_MAX) {
        fail("too many extensions");
    }
    order_.resize(items_.size());
    for (size_t i = 0; i < order_.size(); ++i) {
        order_[i] = static_cast<uint32_t>(i);
    }
    // Sorting positions by identifier brings equal identifiers next to each other, so one
    // adjacent_find finds any repeat. Example: oids B, A, B give order [1, 0, 2]; positions 0 and
    // 2 compare equal and the list fails.
    std::sort(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) { return items_[a].oid < items_[b].oid; });
    const auto repeat = std::adjacent_find(
        order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) { return items_[a].oid == items_[b].oid; });
    if (repeat != order_.end()) {
        fail("extension repeated");
    }
}

std::vector<uint32_t>::const_iterator ExtensionList::lowerBound(std::string_view oid) const
{
    // Gives the first position in order_ whose identifier is not less than oid, or end when every
    // identifier is smaller.
    return std::lower_bound(
        order_.begin(), order_.end(), oid, [this](uint32_t i, std::string_view key) { return items_[i].oid < key; });
}

const Extension* ExtensionList::find(std::string_view oid) const
{
    const auto it = lowerBound(oid);
    // Returns null when the identifier is absent; the pointer is valid only until items_ changes,
    // since set may reallocate it.
    return it != order_.end() && items_[*it].oid == oid ? &items_[*it] : nullptr;
}

void ExtensionList::set(Extension ext)
{
    const auto it = lowerBound(ext.oid);
    // A present identifier is replaced in place, keeping its encoded position. Example: items A, C
    // and set(B) give items A, C, B and order [0, 2, 1].
    if (it != order_.end() && items_[*it].oid == ext.oid) {
        items_[*it] = std::move(ext);
        return;
    }
    const auto at = order_.begin() + (it - order_.begin());
    order_.insert(at, static_cast<uint32_t>(items_.size()));
    items_.push_back(std::move(ext));
}

Element extensionValue(const Extension& ext)
{
    return der::parseSingle(ext.value, der::Mode::Der);
}

Element extensionSequence(const Extension& ext, const char* what)
{
    const Element seq = extensionValue(ext);
    if (!seq.isUniversal(der::Sequence)) {
        fail(what);
    }
    return seq;
}

std::optional<Bytes> readAuthorityKeyId(const Extension& ext)
{
    const Element value = extensionValue(ext);
    // The bare OCTET STRING form returns its bytes directly. The SEQUENCE form returns the raw
    // content of a primitive [0], or nullopt when no [0] is taken.
    if (value.isUniversal(der::OctetString)) {
        return der::readOctetString(value);
    }
    if (!value.isUniversal(der::Sequence)) {
        fail("AuthorityKeyIdentifier malformed");
    }
    Reader r = Reader::inside(value);
    Element e;
    if (r.nextIf(der::Context, 0, e)) {
        if (e.constructed) {
            fail("keyIdentifier constructed");
        }
        return Bytes(e.content.begin(), e.content.end());
    }
    return std::nullopt;
}

/*
 * CRLDistributionPoints ::= SEQUENCE OF DistributionPoint
 * DistributionPoint ::= SEQUENCE { distributionPoint [0] DistributionPointName OPTIONAL,
 *                                  reasons [1] ReasonFlags OPTIONAL, cRLIssuer [2] GeneralNames OPTIONAL }
 * DistributionPointName ::= CHOICE { fullName [0] GeneralNames, nameRelativeToCRLIssuer [1] RDN }
 */
std::vector<std::u16string> readDistributionPointUris(const Extension& ext)
{
    const Element seq = extensionSequence(ext, "distribution points malformed");
    std::vector<std::u16string> out;
    Reader points = Reader::inside(seq);
    while (!points.atEnd()) {
        const Element dp = points.expect(der::Sequence);
        Reader fields = Reader::inside(dp);
        Element name;
        // Points without a distributionPoint field, or naming it relative to the CRL issuer, add
        // nothing.
        if (!fields.nextIf(der::Context, 0, name)) {
            continue;
        }
        Reader choice = Reader::inside(name);
        const Element which = choice.next();
        choice.finish();
        if (!which.isContext(0)) {
            continue;
        }
        Reader names = Reader::inside(which);
        while (!names.atEnd()) {
            // Only the first URI of each fullName is kept; other name kinds are passed over.
            const AltName gn = readGeneralName(names.next());
            if (gn.kind == FNX_ALTNAME_URI) {
                out.push_back(gn.text);
                break;
            }
        }
    }
    return out;
}

} // namespace fennix
