#pragma once

// The model's CMS, private-key, key-container and time-stamp objects behind their C tables (ext/FennixCms.h).

#include "Cms.h"
#include "PrivateKeyModel.h"
#include "Tsp.h"

#include "ext/FennixCms.h"

#include <atomic>
#include <memory>

namespace fennix {

// The model behind a signed data, signer or private-key object (FNX_E_ARGUMENT for anything else).
struct SignedDataObject;
struct SignerObject;
struct PrivateKeyObject;

SignedData signedDataModel(FnxSignedData* p);
SignerInfo& signerModel(FnxSigner* p);
PrivateKeyModel& privateKeyModel(FnxPrivateKey* p);

} // namespace fennix
