/*
 * Keeps a signed structure's whole DER encoding together with its to-be-signed bytes, signature
 * algorithm and signature. setSignature builds the envelope from given parts, decodeEnvelope fills
 * the same fields from input, and unsign empties the encoding so isSigned becomes false.
 */
#include "SignedEnvelope.h"

namespace fennix {

void SignedEnvelope::setSignature(const AlgorithmIdentifier& algorithm, const Bytes& tbs, const Bytes& signatureBits)
{
    signatureAlgorithm_ = algorithm;
    signature_ = signatureBits;
    tbs_ = tbs;
    encoded_ = der::sequence({tbs, encodeAlgorithm(algorithm), der::bitString(signatureBits)});
}

der::Element SignedEnvelope::decodeEnvelope(ByteView data, const char* what)
{
    const der::Element outer = decodeOuterSequence(data, what);
    const SignedParts parts = decodeSigned(outer);
    signatureAlgorithm_ = parts.algorithm;
    signature_ = parts.signature;
    tbs_.assign(parts.toBeSigned.whole.begin(), parts.toBeSigned.whole.end());
    encoded_.assign(outer.whole.begin(), outer.whole.end());
    return parts.toBeSigned;
}

void SignedEnvelope::unsign()
{
    encoded_.clear();
    tbs_.clear();
    signature_.clear();
}

} // namespace fennix
