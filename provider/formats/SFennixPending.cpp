// Operations whose work arrives with the CMS, CRL, OCSP, time-stamp, request, key and issuing parts of the
// facade. Until then each exists at its position and fails cleanly.
#include "SFennixOperations.h"

namespace nostrel::sfennix {

#define SFNX_NOT_BUILT(name)                                                                                           \
    int32_t name(SFennixObject*)                                                                                       \
    {                                                                                                                  \
        return 0;                                                                                                      \
    }

SFNX_NOT_BUILT(MakeDSTUKeyRequest)
SFNX_NOT_BUILT(MakeRSAKeyRequest)
SFNX_NOT_BUILT(MakeRequestRecord)
SFNX_NOT_BUILT(MakeCertificateSerial)
SFNX_NOT_BUILT(GetSerialPrefix)
SFNX_NOT_BUILT(IssueCertificate)
SFNX_NOT_BUILT(GetRequestRecordEntry)
SFNX_NOT_BUILT(GetRequestRecordFields)
SFNX_NOT_BUILT(IssueCertificateFromRecord)
SFNX_NOT_BUILT(CreateKeysRecord)
SFNX_NOT_BUILT(SetKeysRecordInfo)
SFNX_NOT_BUILT(AddKeyToKeysRecord)
SFNX_NOT_BUILT(GetKeysRecordInfo)
SFNX_NOT_BUILT(EnumKeysRecord)
SFNX_NOT_BUILT(GetKeyFromKeysRecord)
SFNX_NOT_BUILT(RenewCertificate)
SFNX_NOT_BUILT(IssueCertificateEx)
SFNX_NOT_BUILT(ReissueCertificate)
SFNX_NOT_BUILT(VerifyRequestWithCertificate)
SFNX_NOT_BUILT(VerifyRequestSignature)
SFNX_NOT_BUILT(GetCertificateRequestInfo)
SFNX_NOT_BUILT(GetRequestKind)
SFNX_NOT_BUILT(GetRequestDSTUPublicKey)
SFNX_NOT_BUILT(GetRequestRSAPublicKey)
SFNX_NOT_BUILT(GetRequestKeyIdentifier)
SFNX_NOT_BUILT(CertificateMatchesRequest)
SFNX_NOT_BUILT(RequestMatchesKey)
SFNX_NOT_BUILT(MakeStatusChangeRequest)
SFNX_NOT_BUILT(GetStatusChangeRequestInfo)
SFNX_NOT_BUILT(VerifyStatusChangeRequest)
SFNX_NOT_BUILT(ProtectMessage)
SFNX_NOT_BUILT(VerifyMessage)
SFNX_NOT_BUILT(UnprotectMessage)
SFNX_NOT_BUILT(RequestMatchesCertificate)
SFNX_NOT_BUILT(MakeDVCSRequest)
SFNX_NOT_BUILT(GetDVCSRequestSigner)
SFNX_NOT_BUILT(VerifyDVCSRequestSigner)
SFNX_NOT_BUILT(MakeDVCSResponse)
SFNX_NOT_BUILT(SetDVCSResponseStatus)
SFNX_NOT_BUILT(SignDVCSResponse)
SFNX_NOT_BUILT(GetDVCSResponseSigner)
SFNX_NOT_BUILT(VerifyDVCSResponseSigner)
SFNX_NOT_BUILT(DecodeDVCSResponse)
SFNX_NOT_BUILT(SetDVCSResponseData)
SFNX_NOT_BUILT(MakeCertificateRequest)
SFNX_NOT_BUILT(MakeCertificateRequestEx)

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

int32_t DecodeCertificateRequest(SFennixObject*, const DataBlob*, FnxRequest** out)
{
    return nullOutput(out);
}

int32_t DecodeStatusChangeRequest(SFennixObject*, const DataBlob*, FnxRequest** out)
{
    return nullOutput(out);
}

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

int32_t DecodeDVCSRequestSigner(SFennixObject*, const DataBlob*, FnxSignedData** out)
{
    return nullOutput(out);
}

int32_t DecodeDVCSRequest(SFennixObject*, FnxSignedData*, void*, void*, FnxObject** out)
{
    return nullOutput(out);
}

int32_t FillDVCSResponse(
    SFennixObject*, const void*, const void*, const void*, const void*, const void*, const void*, FnxObject** out)
{
    return nullOutput(out);
}

int32_t DecodeDVCSResponseSigner(SFennixObject*, const DataBlob*, FnxSignedData** out)
{
    return nullOutput(out);
}

int32_t GetDVCSResponseInfo(SFennixObject*, FnxSignedData*, void*, void*, void*, void*, void*, void*, FnxObject** out)
{
    return nullOutput(out);
}

} // namespace nostrel::sfennix
