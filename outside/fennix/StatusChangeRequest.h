#pragma once

// A request to change a certificate's status (revoke, block, renew), signed with the DSTU 4145 key of the
// requester's certificate. The structure is ours; the signature is computed and checked over the exact bytes of
// the signed part.
//
// StatusChangeRequest ::= SEQUENCE {
//     toBeSigned          StatusChangeInfo,
//     signatureAlgorithm  AlgorithmIdentifier,
//     signature           BIT STRING }            -- an OCTET STRING of r and s, as in certificates
// StatusChangeInfo ::= SEQUENCE {
//     version             INTEGER (1),
//     target              IssuerAndSerialNumber,  -- the certificate concerned
//     owner           [0] EXPLICIT Owner OPTIONAL,
//     changeType          INTEGER,
//     reason              INTEGER,
//     requester       [1] EXPLICIT IssuerAndSerialNumber OPTIONAL }  -- the certificate that signs
// Owner ::= SEQUENCE { name Name, keyIdentifier OCTET STRING (SIZE (1..32)) }

#include "CertificationRequest.h"

#include <optional>

namespace fennix {

struct StatusChangeOwner
{
    Bytes name; // the encoded Name
    Bytes keyId;
};

class StatusChangeRequest : public SignedEnvelope
{
public:
    static StatusChangeRequest decode(ByteView der);

    const std::optional<IssuerAndSerial>& target() const { return target_; }

    const std::optional<StatusChangeOwner>& owner() const { return owner_; }

    int64_t changeType() const { return changeType_; }

    int64_t reason() const { return reason_; }

    bool hasChange() const { return hasChange_; }

    const std::optional<IssuerAndSerial>& requester() const { return requester_; }

    void setTarget(const IssuerAndSerial& target);
    void setOwner(const StatusChangeOwner& owner);
    void setChange(int64_t changeType, int64_t reason);
    void setRequester(const IssuerAndSerial& requester);

    // The signed part (FNX_E_STATE without a target or change).
    Bytes encodeToBeSigned() const;

private:
    std::optional<IssuerAndSerial> target_;
    std::optional<StatusChangeOwner> owner_;
    int64_t changeType_ = 0;
    int64_t reason_ = 0;
    bool hasChange_ = false;
    std::optional<IssuerAndSerial> requester_;
};

} // namespace fennix
