// Operations whose work arrives with the issuing and protected-message parts of the facade. Until then each exists at its position and fails cleanly.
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
SFNX_NOT_BUILT(ParseMessage)
SFNX_NOT_BUILT(DecryptMessage)
SFNX_NOT_BUILT(VerifyMessage)
SFNX_NOT_BUILT(UnprotectMessage)
SFNX_NOT_BUILT(MakeCertificateRequest)
SFNX_NOT_BUILT(MakeCertificateRequestEx)

#undef SFNX_NOT_BUILT

} // namespace nostrel::sfennix
