#pragma once

// The model's CMS, private-key, key-container and time-stamp objects behind their C tables (ext/FennixCms.h).

#include "Cms.h"
#include "PrivateKeyModel.h"
#include "Tsp.h"

#include "ext/FennixCms.h"

#include <atomic>
#include <memory>

namespace fennix {

struct SignedDataObject;
struct SignerObject;
struct PrivateKeyObject;

// The model behind a signer or private-key object (FNX_E_ARGUMENT for anything else).
SignerInfo& signerModel(FnxSigner* p);
PrivateKeyModel& privateKeyModel(FnxPrivateKey* p);
// The bare encoding of a signed-data object, written once (FNX_E_ARGUMENT for anything else).
Bytes signedDataEncoding(FnxSignedData* p);

} // namespace fennix
