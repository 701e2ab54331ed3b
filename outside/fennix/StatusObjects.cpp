/*
 * Creates one of five status-related objects from a class id and an interface id, returning it
 * through out. The interface must be the class's own or the generic object interface.
 */
#include "StatusObjects.h"

#include "Library.h"

namespace fennix {

int32_t createStatusObject(int32_t classId, int32_t iid, void** out)
{
    return guard([&] {
        // out is cleared first, so any failure leaves it null.
        need(out);
        *out = nullptr;
        const bool anyObject = iid == FNX_IID_OBJECT;
        if (classId == FNX_CLASS_CRL && (iid == FNX_IID_CRL || anyObject)) {
            *out = newCrlObject();
        } else if (classId == FNX_CLASS_OCSP_REQUEST && (iid == FNX_IID_OCSP_REQUEST || anyObject)) {
            *out = newOcspRequestObject();
        } else if (classId == FNX_CLASS_OCSP_RESPONSE && (iid == FNX_IID_OCSP_RESPONSE || anyObject)) {
            *out = newOcspResponseObject();
        } else if (classId == FNX_CLASS_CERT_ID && (iid == FNX_IID_CERT_ID || anyObject)) {
            *out = newCertIdObject();
        } else if (classId == FNX_CLASS_ENVELOPED_DATA && (iid == FNX_IID_ENVELOPED_DATA || anyObject)) {
            *out = newEnvelopedObject();
        } else {
            // Any other pairing, including a known class with another interface, gives
            // FNX_E_UNSUPPORTED.
            return FNX_E_UNSUPPORTED;
        }
        return FNX_OK;
    });
}

} // namespace fennix
