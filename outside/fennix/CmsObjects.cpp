#include "CmsObjects.h"

#include "CmsObjectTypes.h"

namespace fennix {

SignedData signedDataModel(FnxSignedData* p)
{
    return object<SignedDataObject>(p).model();
}

SignerInfo& signerModel(FnxSigner* p)
{
    return *object<SignerObject>(p).signer;
}

PrivateKeyModel& privateKeyModel(FnxPrivateKey* p)
{
    return object<PrivateKeyObject>(p).key;
}

} // namespace fennix
