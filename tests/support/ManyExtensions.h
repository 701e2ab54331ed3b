/*
 * Builds DER for a certificate and a CRL whose extension lists hold a chosen number of entries:
 * manyExtensions makes the list, and the detail helpers supply the algorithm, names and outer
 * signed shape that both builders wrap their to-be-signed part in.
 */
#pragma once

// Certificates and CRLs carrying a great number of distinct extensions, for the decoders' growth tests and
// benchmarks. Neither is really signed: the signature is filler, which decoding does not check.

#include "outside/fennix/Crl.h"
#include "outside/fennix/X509Certificate.h"

#include <string>

namespace pki_test {

// Extensions ::= SEQUENCE OF Extension with count distinct private identifiers, each holding a NULL.
inline fennix::Bytes manyExtensions(size_t count)
{
    namespace der = fennix::der;
    // Every extension reuses this value, an OCTET STRING wrapping a NULL, and has no critical
    // flag, so only the identifiers differ.
    const fennix::Bytes value = der::octetString(der::null());
    fennix::Bytes content;
    for (size_t i = 0; i < count; ++i) {
        // Appending i keeps the identifiers distinct: count 3 gives arcs ending .0, .1 and .2.
        const fennix::Bytes ext = der::sequence({der::oid("1.3.6.1.4.1.99999.1." + std::to_string(i)), value});
        content.insert(content.end(), ext.begin(), ext.end());
    }
    // One constructed universal SEQUENCE around the concatenated extensions; count 0 gives an
    // empty SEQUENCE.
    return der::encode(der::Universal, true, der::Sequence, content);
}

namespace detail {

inline fennix::Bytes signatureAlgorithm()
{
    return fennix::der::sequence({fennix::der::oid("1.2.840.113549.1.1.11"), fennix::der::null()});
}

// The to-be-signed part, the algorithm again and a BIT STRING of 256 filler bytes, in the order
// certificates and CRLs share.
inline fennix::Bytes signedShape(const fennix::Bytes& tbs)
{
    return fennix::der::sequence({tbs, signatureAlgorithm(), fennix::der::bitString(fennix::Bytes(256, 0x5A))});
}

inline fennix::Bytes name(const std::u16string& commonName)
{
    namespace der = fennix::der;
    return der::sequence({der::set({der::sequence({der::oid("2.5.4.3"), der::utf8String(commonName)})})});
}

} // namespace detail

inline fennix::Bytes certificateWithExtensions(size_t count)
{
    namespace der = fennix::der;
    const fennix::Bytes spki = der::sequence({der::sequence({der::oid(fennix::oids::kRsa), der::null()}),
                                              der::bitString(der::sequence({der::integer(65537)}))});
    const fennix::Bytes validity = der::sequence(
        {der::x509Time(fennix::makeTime(2025, 1, 1, 0, 0, 0)), der::x509Time(fennix::makeTime(2026, 1, 1, 0, 0, 0))});
    // Version is explicit [0] INTEGER 2, the v3 value that permits the [3] extensions; the serial
    // is 7.
    const fennix::Bytes tbs = der::sequence({der::explicitTag(0, der::integer(2)),
                                             der::integer(7),
                                             detail::signatureAlgorithm(),
                                             detail::name(u"Growth CA"),
                                             validity,
                                             detail::name(u"Growth subject"),
                                             spki,
                                             der::explicitTag(3, manyExtensions(count))});
    return detail::signedShape(tbs);
}

inline fennix::Bytes crlWithExtensions(size_t count)
{
    namespace der = fennix::der;
    // INTEGER 1 marks a v2 list; with no next update and no revoked entries, the [0] extensions
    // follow the single time.
    const fennix::Bytes tbs = der::sequence({der::integer(1),
                                             detail::signatureAlgorithm(),
                                             detail::name(u"Growth CA"),
                                             der::x509Time(fennix::makeTime(2025, 1, 1, 0, 0, 0)),
                                             der::explicitTag(0, manyExtensions(count))});
    return detail::signedShape(tbs);
}

} // namespace pki_test
