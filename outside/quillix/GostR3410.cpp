// GOST R 34.10: the entry points exist so that the library loads whole; this library does not provide the
// algorithm, so every request is refused.

#include "outside/quillix/Api.h"

QX_API int32_t GOSTR3410SelfTest(int32_t /*mode*/)
{
    return 0;
}

QX_API void* GOSTR3410AcquireState(int32_t /*checking*/, int32_t /*reserved*/)
{
    return nullptr;
}

QX_API void GOSTR3410ReleaseState(void* /*state*/) {}

QX_API int32_t GOSTR3410SetStateParameters(void* /*state*/, const void* /*data*/, int32_t /*kind*/)
{
    return 0;
}

QX_API int32_t GOSTR3410GetStateParameters(void* /*state*/, void* /*out*/, int32_t /*kind*/)
{
    return 0;
}

QX_API int32_t GOSTR3410GenerateParameters(void* /*state*/, int32_t /*what*/)
{
    return 0;
}

QX_API int32_t GOSTR3410SignHash(void* /*state*/)
{
    return 0;
}

QX_API int32_t GOSTR3410VerifySignature(void* /*state*/)
{
    return 0;
}

QX_API int32_t GOSTR3410TestOnStandartParameters()
{
    return 0;
}
