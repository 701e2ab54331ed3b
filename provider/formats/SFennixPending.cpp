// Operations whose work arrives with the issuing and protected-message parts of the facade. Until then each
// exists at its position and fails cleanly.
#include "SFennixOperations.h"

namespace nostrel::sfennix {

#define SFNX_NOT_BUILT(name)                                                                                           \
    int32_t name(SFennixObject*)                                                                                       \
    {                                                                                                                  \
        return 0;                                                                                                      \
    }

SFNX_NOT_BUILT(IssueCertificate)
SFNX_NOT_BUILT(IssueCertificateFromRecord)
SFNX_NOT_BUILT(RenewCertificate)
SFNX_NOT_BUILT(IssueCertificateEx)
SFNX_NOT_BUILT(ReissueCertificate)
SFNX_NOT_BUILT(ProtectMessage)
SFNX_NOT_BUILT(VerifyMessage)
SFNX_NOT_BUILT(UnprotectMessage)

#undef SFNX_NOT_BUILT

// Pending operations with an object output: the output is set to null so that no caller reads a stale value.
namespace {

template <typename T> int32_t nullOutput(T** out)
{
    if (out) {
        *out = nullptr;
    }
    return 0;
}

} // namespace

int32_t ParseMessage(
    SFennixObject*, const DataBlob*, int32_t*, char*, uint8_t*, uint8_t*, int32_t*, int32_t*, int32_t*, FnxObject** out)
{
    return nullOutput(out);
}

int32_t DecryptMessage(SFennixObject*,
                       FnxObject*,
                       FnxPrivateKey*,
                       FnxCertificate*,
                       FnxCertificate*,
                       const uint8_t*,
                       int32_t,
                       int32_t*,
                       char*,
                       uint8_t*,
                       FnxSignedData** out)
{
    return nullOutput(out);
}

} // namespace nostrel::sfennix
