/*
 * Decodes and builds status-change requests. decode unwraps the signed envelope, then reads the
 * info fields in order, with an optional [0] owner and [1] requester. Each setter changes one
 * field and drops any existing signature through unsign. encodeToBeSigned rebuilds the signed part
 * from the fields, leaving out absent optional parts, and requires a target and a change.
 */
#include "StatusChangeRequest.h"

#include "Library.h"

namespace fennix {

using der::Element;
using der::Reader;

namespace {

// Owner ::= SEQUENCE { name Name, keyIdentifier OCTET STRING (SIZE (1..32)) }
StatusChangeOwner readOwner(const Element& e)
{
    // The owner must be a constructed universal SEQUENCE of exactly name and key identifier;
    // finish rejects extra elements.
    if (!e.isUniversal(der::Sequence) || !e.constructed) {
        fail("owner expected");
    }
    Reader r = Reader::inside(e);
    StatusChangeOwner out;
    out.name = Name::decode(r.next()).encoded();
    out.keyId = der::readOctetString(r.next());
    r.finish();
    // The same 1 to 32 byte bound as setOwner, so decoded and set owners obey one rule.
    if (out.keyId.empty() || out.keyId.size() > 32) {
        fail("owner key identifier length");
    }
    return out;
}

// The one element inside an EXPLICIT tag.
Element explicitInner(const Element& tagged)
{
    // An EXPLICIT tag wraps one whole element, so it must be constructed and hold exactly one.
    if (!tagged.constructed) {
        fail("explicit tag not constructed");
    }
    Reader r = Reader::inside(tagged);
    const Element inner = r.next();
    r.finish();
    return inner;
}

} // namespace

StatusChangeRequest StatusChangeRequest::decode(ByteView data)
{
    StatusChangeRequest c;
    const Element info = c.decodeEnvelope(data, "StatusChangeRequest expected");

    Reader r = Reader::inside(info);
    // Only version 1 is accepted.
    if (der::readSmallInteger(r.next()) != 1) {
        fail("unknown status-change request version");
    }
    c.target_ = readIssuerAndSerial(r.next());
    Element e;
    // nextIf takes the next element only when it carries context tag 0, so with no owner the
    // changeType is read next.
    if (r.nextIf(der::Context, 0, e)) {
        c.owner_ = readOwner(explicitInner(e));
    }
    c.changeType_ = der::readSmallInteger(r.next());
    c.reason_ = der::readSmallInteger(r.next());
    // changeType and reason are mandatory, so a decoded request always has a change.
    c.hasChange_ = true;
    if (r.nextIf(der::Context, 1, e)) {
        c.requester_ = readIssuerAndSerial(explicitInner(e));
    }
    // Rejects anything after the optional requester.
    r.finish();
    return c;
}

void StatusChangeRequest::setTarget(const IssuerAndSerial& target)
{
    target_ = target;
    // Any change to a signed field invalidates the signature, so each setter calls unsign.
    unsign();
}

void StatusChangeRequest::setOwner(const StatusChangeOwner& owner)
{
    // Checked before assignment, so a bad key identifier leaves the previous owner in place.
    if (owner.keyId.empty() || owner.keyId.size() > 32) {
        failWith(FNX_E_ARGUMENT);
    }
    owner_ = owner;
    unsign();
}

void StatusChangeRequest::setChange(int64_t changeType, int64_t reason)
{
    changeType_ = changeType;
    reason_ = reason;
    hasChange_ = true;
    unsign();
}

void StatusChangeRequest::setRequester(const IssuerAndSerial& requester)
{
    requester_ = requester;
    unsign();
}

Bytes StatusChangeRequest::encodeToBeSigned() const
{
    if (!target_ || !hasChange_) {
        failWith(FNX_E_STATE);
    }
    // An absent owner or requester becomes an empty byte string in the list passed to
    // der::sequence.
    const Bytes owner =
        owner_ ? der::explicitTag(0, der::sequence({owner_->name, der::octetString(owner_->keyId)})) : Bytes{};
    const Bytes requester = requester_ ? der::explicitTag(1, encodeIssuerAndSerial(*requester_)) : Bytes{};
    // Fields go in the order decode reads them: version, target, [0] owner, changeType, reason,
    // [1] requester.
    return der::sequence({der::integer(1),
                          encodeIssuerAndSerial(*target_),
                          owner,
                          der::integer(changeType_),
                          der::integer(reason_),
                          requester});
}

} // namespace fennix
