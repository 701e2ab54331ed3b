/*
 * Records that cross more than one boundary of the provider: its exports (nostrel.h), the formats facade
 * (SFennix.h), the key media (KeyMedia.h) and the dialog library (tarvel/Tarvel.h). Declared here once; every
 * header that passes them includes this one.
 *
 * Freestanding C11.
 */
#ifndef QAX_NOSTREL_RECORDS_H
#define QAX_NOSTREL_RECORDS_H

#include "ext/SystemTime.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QAX_KEY_PASSWORD_SIZE 64 /* KeyMediaParams.Password and PasswordCheck, with the NUL */

/*
 * A certificate's owner texts: a filled flag and 17 texts in code page 1251 on the provider's heap (empty texts
 * where the certificate has nothing). The record is the caller's; the texts are released by the provider
 * (FreeCertOwnerInfo of the facade, NstFreeCertOwnerInfo of the exports).
 */
typedef struct CertOwnerInfo
{
    int32_t Filled;
    char* CertAuth;
    char* CertAuthCN;
    char* CertSerial;
    char* Client;
    char* ClientCN;
    char* ClientOrg;
    char* ClientOrgUnit;
    char* ClientTitle;
    char* ClientState;
    char* ClientLocality;
    char* ClientFullName;
    char* ClientAddress;
    char* ClientPhone;
    char* ClientEMail;
    char* ClientDNS;
    char* ClientEDRPOUCode;
    char* ClientDRFOCode;
} CertOwnerInfo;

/* The signer or sender part of the protection record: owner texts, then whether a time is known, whether it
   comes from a time stamp, and the time in Kyiv local time. */
typedef struct SFennixSignerPart
{
    CertOwnerInfo Owner;
    int32_t TimeAvail;
    int32_t TimeStamp;
    SYSTEMTIME Time;
} SFennixSignerPart;

/* What the provider learnt of verified or decrypted data; Owner.Filled says whether the rest is valid. The
   fields after the two flags are a signer part. */
typedef struct ProtectDataInfo
{
    int32_t Signed;
    int32_t Encrypted;
    CertOwnerInfo Owner;
    int32_t TimeAvail;
    int32_t TimeStamp;
    SYSTEMTIME Time;
} ProtectDataInfo;

#pragma pack(push, 1)

/* A key medium and its password (136 bytes, no padding). PasswordCheck, when not empty, must equal Password. */
typedef struct KeyMediaParams
{
    int32_t TypeIndex;
    int32_t DevIndex;
    char Password[QAX_KEY_PASSWORD_SIZE];
    char PasswordCheck[QAX_KEY_PASSWORD_SIZE];
} KeyMediaParams;

#pragma pack(pop)

#ifdef __cplusplus
}
#define QAX_RECORDS_STATIC_ASSERT static_assert
#else
#define QAX_RECORDS_STATIC_ASSERT _Static_assert
#endif

QAX_RECORDS_STATIC_ASSERT(offsetof(CertOwnerInfo, CertAuth) == sizeof(void*), "texts follow the flag");
QAX_RECORDS_STATIC_ASSERT(sizeof(CertOwnerInfo) == sizeof(void*) * 18, "flag and 17 texts");
QAX_RECORDS_STATIC_ASSERT(offsetof(SFennixSignerPart, TimeAvail) == sizeof(CertOwnerInfo), "signer part layout");
QAX_RECORDS_STATIC_ASSERT(offsetof(SFennixSignerPart, Time) == sizeof(CertOwnerInfo) + 8, "signer part time");
QAX_RECORDS_STATIC_ASSERT(offsetof(ProtectDataInfo, Owner) == 8, "owner after two flags");
QAX_RECORDS_STATIC_ASSERT(sizeof(ProtectDataInfo) - offsetof(ProtectDataInfo, Owner) == sizeof(SFennixSignerPart),
                          "a signer part follows the two flags");
QAX_RECORDS_STATIC_ASSERT(sizeof(KeyMediaParams) == 136, "KeyMediaParams is a packed 136-byte record");

#endif
