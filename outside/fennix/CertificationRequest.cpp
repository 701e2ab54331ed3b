/*
 * Decodes and builds PKCS #10 requests and their IssuerAndSerialNumber parts. decode reads version
 * 0, the subject, the key info and the optional [0] attributes: the extensionRequest and signer
 * attributes go into their own fields, and any other attribute is kept as its whole encoding. Each
 * setter changes one field and then calls unsign. encodeToBeSigned rebuilds the
 * CertificationRequestInfo in DER from the fields plus the kept attributes. The helpers at the end
 * turn DSTU 4145 and RSA keys from their fixed-size arrays into SubjectPublicKeyInfo parts.
 */
#include "CertificationRequest.h"

#include "Library.h"
#include "ModelReading.h"

#include <algorithm>

namespace fennix {

using der::Element;
using der::Reader;

IssuerAndSerial readIssuerAndSerial(const Element& e)
{
    if (!e.isUniversal(der::Sequence) || !e.constructed) {
        fail("IssuerAndSerialNumber expected");
    }
    Reader r = Reader::inside(e);
    IssuerAndSerial out;
    // The Name is parsed first, so a malformed issuer fails here, and its encoding is what gets
    // stored.
    out.issuer = Name::decode(r.next()).encoded();
    out.serial = readSerialNumber(r.next());
    r.finish();
    return out;
}

Bytes encodeIssuerAndSerial(const IssuerAndSerial& id)
{
    return der::sequence({id.issuer, der::encode(der::Universal, false, der::Integer, id.serial)});
}

CertificationRequest CertificationRequest::decode(ByteView data)
{
    CertificationRequest c;
    const Element info = c.decodeEnvelope(data, "CertificationRequest expected");

    Reader r = Reader::inside(info);
    // Any version other than 0 is refused.
    if (der::readSmallInteger(r.next()) != 0) {
        fail("unknown request version");
    }
    c.subject_ = Name::decode(r.next());
    readPublicKeyInfo(r.next(), c.keyAlgorithm_, c.keyBits_);
    Element attrs;
    if (r.nextIf(der::Context, 0, attrs)) {
        if (!attrs.constructed) {
            fail("attributes expected");
        }
        bool haveExtensions = false;
        Reader list = Reader::inside(attrs);
        while (!list.atEnd()) {
            const Element attr = list.expect(der::Sequence);
            Reader a = Reader::inside(attr);
            const std::string type = der::readOid(a.next());
            const Element values = a.expect(der::Set);
            a.finish();
            Reader v = Reader::inside(values);
            // Attribute values are a SET SIZE (1..MAX); an empty set is refused.
            if (v.atEnd()) {
                fail("attribute without a value");
            }
            if (type == oids::kExtensionRequest || type == oids::kRequestSigner) {
                const bool extensions = type == oids::kExtensionRequest;
                // Each of the two recognised attributes may appear only once. haveExtensions
                // tracks extensionRequest, and signer_ itself tracks the signer attribute.
                if (extensions ? haveExtensions : c.signer_.has_value()) {
                    fail("attribute repeated");
                }
                if (extensions) {
                    // One Extensions; an identifier twice is refused by the list.
                    c.extensions_ = ExtensionList(readExtensions(v.next()));
                    haveExtensions = true;
                } else {
                    c.signer_ = readIssuerAndSerial(v.next());
                }
                // finish makes the recognised attribute carry exactly one value.
                v.finish();
            } else {
                c.otherAttributes_.emplace_back(attr.whole.begin(), attr.whole.end());
            }
        }
    }
    r.finish();
    return c;
}

std::optional<std::string> CertificationRequest::requestType() const
{
    const Extension* ext = findExtension(oids::kRequestType);
    if (!ext) {
        return std::nullopt;
    }
    return der::readOid(extensionValue(*ext));
}

std::optional<std::pair<der::Time, der::Time>> CertificationRequest::validity() const
{
    const Extension* ext = findExtension(oids::kRequestValidity);
    if (!ext) {
        return std::nullopt;
    }
    const Element seq = extensionValue(*ext);
    if (!seq.isUniversal(der::Sequence) || !seq.constructed) {
        fail("validity malformed");
    }
    Reader r = Reader::inside(seq);
    const der::Time notBefore = der::readTime(r.next());
    const der::Time notAfter = der::readTime(r.next());
    r.finish();
    return std::make_pair(notBefore, notAfter);
}

void CertificationRequest::setSubject(const Name& subject)
{
    subject_ = subject;
    unsign();
}

void CertificationRequest::setPublicKey(const AlgorithmIdentifier& algorithm, const Bytes& keyBits)
{
    keyAlgorithm_ = algorithm;
    keyBits_ = keyBits;
    unsign();
}

void CertificationRequest::setExtension(const Extension& ext)
{
    extensions_.set(ext);
    unsign();
}

// The list is rebuilt from a filtered copy, so every extension with this identifier is removed,
// and an absent one is not an error.
void CertificationRequest::removeExtension(const std::string& oid)
{
    std::vector<Extension> items = extensions_.items();
    std::erase_if(items, [&](const Extension& e) { return e.oid == oid; });
    extensions_ = ExtensionList(std::move(items));
    unsign();
}

void CertificationRequest::clearExtensions()
{
    extensions_ = ExtensionList();
    unsign();
}

void CertificationRequest::setSigner(const std::optional<IssuerAndSerial>& signer)
{
    signer_ = signer;
    unsign();
}

Bytes CertificationRequest::encodeToBeSigned() const
{
    // A request without a public key algorithm cannot be encoded, so FNX_E_STATE is raised.
    if (keyAlgorithm_.oid.empty()) {
        failWith(FNX_E_STATE);
    }
    std::vector<Bytes> attributes;
    if (!extensions_.empty()) {
        attributes.push_back(
            der::sequence({der::oid(oids::kExtensionRequest), der::set({encodeExtensions(extensions_.items())})}));
    }
    if (signer_) {
        const Bytes id =
            der::sequence({signer_->issuer, der::encode(der::Universal, false, der::Integer, signer_->serial)});
        attributes.push_back(der::sequence({der::oid(oids::kRequestSigner), der::set({id})}));
    }
    attributes.insert(attributes.end(), otherAttributes_.begin(), otherAttributes_.end());
    // SET OF in DER: the elements in ascending order of their encodings.
    std::sort(attributes.begin(), attributes.end());
    const Bytes spki = der::sequence({encodeAlgorithm(keyAlgorithm_), der::bitString(keyBits_)});
    // The [0] attributes element is always emitted, even when it holds no attributes.
    return der::sequence(
        {der::integer(0), subject_.encoded(), spki, der::encode(der::Context, true, 0, der::concat(attributes))});
}

AlgorithmIdentifier dstuKeyAlgorithm(const Bytes& encodedParameters)
{
    return AlgorithmIdentifier{oids::kDstu4145Le, encodedParameters};
}

Bytes dstuKeyBits(const uint8_t publicKey[76], int fieldDegree)
{
    // The degree range 1..608 keeps the byte count within the 76-byte array. For example, m = 257
    // gives (257 + 7) / 8 = 33 octets.
    if (fieldDegree < 1 || fieldDegree > 8 * 76) {
        failWith(FNX_E_ARGUMENT);
    }
    return der::octetString(ByteView(publicKey, static_cast<size_t>((fieldDegree + 7) / 8)));
}

Bytes rsaKeyBits(const uint8_t publicKey[1200])
{
    // Octets 0-599 hold the modulus least significant first, so reading them backwards yields
    // big-endian. For example, an exponent of 65537 stored as 01 00 01 at offsets 600-602 becomes
    // ...00 01 00 01.
    const Bytes modulus(std::make_reverse_iterator(publicKey + 600), std::make_reverse_iterator(publicKey));
    const Bytes exponent(std::make_reverse_iterator(publicKey + 1200), std::make_reverse_iterator(publicKey + 600));
    return der::sequence(
        {der::unsignedInteger(der::magnitude(modulus)), der::unsignedInteger(der::magnitude(exponent))});
}

} // namespace fennix
