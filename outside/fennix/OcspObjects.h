#pragma once

// The OCSP objects behind their C tables: certificate IDs and requests (OcspRequestObject.cpp), responses and
// their single responses (OcspResponseObject.cpp).

#include "ObjectFrame.h"
#include "Ocsp.h"

#include "ext/FennixStatus.h"

#include <optional>

namespace fennix {

struct CertIdObject : ObjectFrame<CertIdObject, FnxCertID, 0x43455249, FNX_IID_CERT_ID> // "CERI"
{
    static const FnxCertIDOps kOps;
    OcspCertId id;
};

struct OcspRequestObject : ObjectFrame<OcspRequestObject, FnxOCSPRequest, 0x4F435251, FNX_IID_OCSP_REQUEST> // "OCRQ"
{
    static const FnxOCSPRequestOps kOps;
    OcspRequest req;
    std::optional<der::Time> time;
};

struct SingleResponseObject : ObjectFrame<SingleResponseObject, FnxSingleResponse, 0x4F435353, FNX_IID_OBJECT> // "OCSS"
{
    static const FnxSingleResponseOps kOps;
    OcspSingleResponse single;
};

struct OcspResponseObject
    : ObjectFrame<OcspResponseObject, FnxOCSPResponse, 0x4F435250, FNX_IID_OCSP_RESPONSE> // "OCRP"
{
    static const FnxOCSPResponseOps kOps;
    OcspResponse resp;
};

// A new certificate-ID object holding id, with one reference.
FnxCertID* newCertId(const OcspCertId& id);

} // namespace fennix
