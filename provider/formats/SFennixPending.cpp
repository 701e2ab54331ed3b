// Operations whose work arrives with the certificate-request part of the facade. Until then each exists at its
// position and fails cleanly.
#include "SFennixOperations.h"

namespace nostrel::sfennix {

#define SFNX_NOT_BUILT(name)                                                                                           \
    int32_t name(SFennixObject*)                                                                                       \
    {                                                                                                                  \
        return 0;                                                                                                      \
    }

SFNX_NOT_BUILT(MakeCertificateRequest)
SFNX_NOT_BUILT(MakeCertificateRequestEx)

#undef SFNX_NOT_BUILT

} // namespace nostrel::sfennix
