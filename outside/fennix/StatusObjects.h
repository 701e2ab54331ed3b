#pragma once

// The model's revocation-list, OCSP and enveloped-data objects behind their C tables (ext/Fennix.h,
// ext/FennixStatus.h).

#include "Crl.h"
#include "Enveloped.h"
#include "Ocsp.h"

#include "ext/FennixStatus.h"

namespace fennix {

// New objects of these classes with one reference each (one unit per object kind).
FnxCRL* newCrlObject();
FnxOCSPRequest* newOcspRequestObject();
FnxOCSPResponse* newOcspResponseObject();
FnxCertID* newCertIdObject();
FnxEnvelopedData* newEnvelopedObject();

// The model behind an object (FNX_E_ARGUMENT for anything else).
const Crl& crlModel(FnxCRL* p);
const OcspResponse& ocspResponseModel(FnxOCSPResponse* p);
const OcspRequest& ocspRequestModel(FnxOCSPRequest* p);
const EnvelopedData& envelopedModel(FnxEnvelopedData* p);

} // namespace fennix
