#pragma once

// The signed envelope two request models share: SEQUENCE { toBeSigned SEQUENCE, signatureAlgorithm
// AlgorithmIdentifier, signature BIT STRING }, kept whole with its parts while it is signed.

#include "Der.h"
#include "X509Certificate.h"

namespace fennix {

class SignedEnvelope
{
public:
    bool isSigned() const { return !encoded_.empty(); }

    const Bytes& encoded() const { return encoded_; }

    const Bytes& toBeSigned() const { return tbs_; }

    const AlgorithmIdentifier& signatureAlgorithm() const { return signatureAlgorithm_; }

    const Bytes& signatureValue() const { return signature_; }

    // Signs with the signature over tbs made by algorithm.
    void setSignature(const AlgorithmIdentifier& algorithm, const Bytes& tbs, const Bytes& signatureBits);

protected:
    // Keeps data, the one DER envelope of a structure named what (named in the error otherwise), with its
    // parts; answers the to-be-signed element within data.
    der::Element decodeEnvelope(ByteView data, const char* what);
    // Drops the signature after a change.
    void unsign();

private:
    Bytes encoded_;
    Bytes tbs_;
    AlgorithmIdentifier signatureAlgorithm_;
    Bytes signature_;
};

} // namespace fennix
