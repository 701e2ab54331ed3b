#pragma once

// The OCSP objects behind their C tables: certificate IDs and requests (OcspRequestObject.cpp), responses and
// their single responses (OcspResponseObject.cpp).

#include "ObjectFrame.h"
#include "Ocsp.h"

#include "ext/FennixStatus.h"

#include <optional>

namespace fennix {

struct CertIdObject : ObjectFrame<FnxCertID, 0x43455249> // "CERI"
{
    static constexpr int32_t kIid = FNX_IID_CERT_ID;
    static const FnxCertIDOps kOps;
    OcspCertId id;

    CertIdObject() { ops = &kOps; }
};

struct OcspRequestObject : ObjectFrame<FnxOCSPRequest, 0x4F435251> // "OCRQ"
{
    static constexpr int32_t kIid = FNX_IID_OCSP_REQUEST;
    static const FnxOCSPRequestOps kOps;
    OcspRequest req;
    std::optional<der::Time> time;

    OcspRequestObject() { ops = &kOps; }
};

struct SingleResponseObject : ObjectFrame<FnxSingleResponse, 0x4F435353> // "OCSS"
{
    static constexpr int32_t kIid = FNX_IID_OBJECT;
    static const FnxSingleResponseOps kOps;
    OcspSingleResponse single;

    SingleResponseObject() { ops = &kOps; }
};

struct OcspResponseObject : ObjectFrame<FnxOCSPResponse, 0x4F435250> // "OCRP"
{
    static constexpr int32_t kIid = FNX_IID_OCSP_RESPONSE;
    static const FnxOCSPResponseOps kOps;
    OcspResponse resp;

    OcspResponseObject() { ops = &kOps; }
};

// A new certificate-ID object holding id, with one reference.
FnxCertID* newCertId(const OcspCertId& id);

} // namespace fennix
