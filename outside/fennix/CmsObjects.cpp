/*
 * Each function unwraps a C handle through object<T> and hands back its model; the signed-data
 * encoding uses the signer list held by the handle's object.
 */
#include "CmsObjects.h"

#include "CmsObjectTypes.h"

namespace fennix {

Bytes signedDataEncoding(FnxSignedData* p)
{
    const SignedDataObject& o = object<SignedDataObject>(p);
    return o.data.gather(o.signerList()).bytes();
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
