#pragma once

// The private-key viewer: where each key of a private-key object lies, its length and the identifier of its
// public key, never a secret. It does not release the key it is given.

#include "ViewerForm.h"

#include "nostrel/SFennix.h"

namespace tarvel {

class TPKeyInfoForm : public TViewerForm
{
public:
    TPKeyInfoForm();

    // False when the key kinds, the signing key or the RSA key cannot be read.
    bool FillFields(SFennixObject* fennix, FnxPrivateKey* key);
};

} // namespace tarvel
