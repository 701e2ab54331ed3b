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

int32_t createCmsObject(int32_t classId, int32_t iid, void** out)
{
    return guard([&] {
        need(out);
        *out = nullptr;
        auto make = [&](auto* obj, int32_t wanted) {
            using O = std::remove_pointer_t<decltype(obj)>;
            std::unique_ptr<O> holder(obj);
            if (iid != wanted && iid != FNX_IID_OBJECT) {
                return FNX_E_UNSUPPORTED;
            }
            *out = static_cast<typename O::Base*>(holder.release());
            return FNX_OK;
        };
        switch (classId) {
        case FNX_CLASS_SIGNED_DATA:
            return make(new SignedDataObject(), FNX_IID_SIGNED_DATA);
        case FNX_CLASS_SIGNER:
            return make(new SignerObject(), FNX_IID_SIGNER);
        case FNX_CLASS_PRIVATE_KEY:
            return make(new PrivateKeyObject(), FNX_IID_PRIVATE_KEY);
        case FNX_CLASS_KEY_CONTAINER:
            return make(new KeyContainerObject(), FNX_IID_KEY_CONTAINER);
        case FNX_CLASS_CONTENT_INFO:
            return make(new ContentInfoObject(), FNX_IID_CONTENT_INFO);
        case FNX_CLASS_TSP_REQUEST:
            return make(new TspRequestObject(), FNX_IID_TSP_REQUEST);
        case FNX_CLASS_TSP_RESPONSE:
            return make(new TspResponseObject(), FNX_IID_TSP_RESPONSE);
        case FNX_CLASS_TSP_INFO:
            return make(new TspInfoObject(), FNX_IID_TSP_INFO);
        case FNX_CLASS_ALT_NAMES:
            return make(new ExtensionValueObject(classId, FNX_IID_ALT_NAMES), FNX_IID_ALT_NAMES);
        case FNX_CLASS_BASIC_CONSTRAINTS:
            return make(new ExtensionValueObject(classId, FNX_IID_BASIC_CONSTRAINTS), FNX_IID_BASIC_CONSTRAINTS);
        case FNX_CLASS_POLICIES:
            return make(new ExtensionValueObject(classId, FNX_IID_POLICIES), FNX_IID_POLICIES);
        case FNX_CLASS_QC_STATEMENTS:
            return make(new ExtensionValueObject(classId, FNX_IID_QC_STATEMENTS), FNX_IID_QC_STATEMENTS);
        case FNX_CLASS_DIRECTORY_ATTRIBUTES:
            return make(new ExtensionValueObject(classId, FNX_IID_DIRECTORY_ATTRIBUTES), FNX_IID_DIRECTORY_ATTRIBUTES);
        default:
            return FNX_E_UNSUPPORTED;
        }
    });
}

} // namespace fennix
