#pragma once

// The model's certificate-request, status-change-request and DVCS objects behind their C tables
// (ext/FennixRequests.h), one unit per object kind.

#include "CertificationRequest.h"

#include "ext/FennixRequests.h"

namespace fennix {

// New objects of these classes with one reference each.
FnxRequest* newRequestObject();
FnxStatusChange* newStatusChangeObject();
FnxDVCSRequest* newDvcsRequestObject();
FnxDVCSResponse* newDvcsResponseObject();

// The request behind a request object (FNX_E_ARGUMENT for anything else, FNX_E_STATE when it holds no key
// yet); issuing reads the subject, key and extensions of a request this way.
const CertificationRequest& requestModel(FnxRequest* p);

} // namespace fennix
