#pragma once

// The time-stamp request viewer: the hash of the data to be stamped, and that the request is not signed.

#include "ViewerForm.h"

#include "nostrel/SFennix.h"

namespace tarvel {

class TTSRequestForm : public TViewerForm
{
public:
    TTSRequestForm();

    // False when the bytes are no time-stamp request over a 32-byte hash.
    bool FillFields(SFennixObject* fennix, const DataBlob* request);
};

} // namespace tarvel
