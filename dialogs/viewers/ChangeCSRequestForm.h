#pragma once

// The status-change request viewer: the change asked for and its reason, the owner, the certificate concerned
// and who signed the request. It does not release the request it is given.

#include "ViewerForm.h"

#include "nostrel/SFennix.h"

namespace tarvel {

class TChangeCSRequestForm : public TViewerForm
{
public:
    TChangeCSRequestForm();

    // False when the request cannot be read.
    bool FillFields(SFennixObject* fennix, FnxStatusChange* request);
};

} // namespace tarvel
