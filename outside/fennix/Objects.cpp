#include "Objects.h"

#include "CmsObjects.h"
#include "StatusObjects.h"

namespace fennix {

int32_t createObject(int32_t classId, int32_t iid, void** out)
{
    return guard([&] {
        need(out);
        *out = nullptr;
        if (classId == FNX_CLASS_CERTIFICATE && (iid == FNX_IID_CERTIFICATE || iid == FNX_IID_OBJECT)) {
            *out = static_cast<FnxCertificate*>(new CertificateObject());
            return FNX_OK;
        }
        if (classId == FNX_CLASS_NAME && (iid == FNX_IID_NAME || iid == FNX_IID_OBJECT)) {
            *out = static_cast<FnxName*>(new NameObject());
            return FNX_OK;
        }
        if (classId == FNX_CLASS_KEY_PARAMETERS
            && (iid == FNX_IID_KEY_PARAMETERS || iid == FNX_IID_DSTU_PARAMETERS || iid == FNX_IID_OBJECT)) {
            *out = static_cast<FnxParameters*>(new ParametersObject());
            return FNX_OK;
        }
        if (classId == FNX_CLASS_KEY_ID && (iid == FNX_IID_KEY_ID || iid == FNX_IID_OBJECT)) {
            *out = static_cast<FnxKeyId*>(new KeyIdObject());
            return FNX_OK;
        }
        const int32_t rc = createStatusObject(classId, iid, out);
        return rc == FNX_E_UNSUPPORTED ? createCmsObject(classId, iid, out) : rc;
    });
}

} // namespace fennix
