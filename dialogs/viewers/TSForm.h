#pragma once

// The time-stamp viewer: the time-stamp server's certificate, the stamped hash, the policy, the stamp's serial
// number and its time in UTC and in local time. It does not release the token it is given.

#include "ViewerForm.h"

#include "nostrel/SFennix.h"

namespace tarvel {

class TTSForm : public TViewerForm
{
public:
    TTSForm();

    // False when the token is no time stamp with exactly one signer.
    bool FillFields(SFennixObject* fennix, FnxSignedData* timeStamp);
};

} // namespace tarvel
