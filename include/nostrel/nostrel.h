/*
 * Nostrel: the crypto provider's C interface, shared by the provider (libNostrel.so) and its clients.
 *
 * Conventions:
 * - Call NstInitialize first (a second call while initialised answers 1 and changes nothing), then any other
 *   export from one thread at a time, NstFinalize last; the library may then be initialised again.
 * - BOOL results are 1 for success and 0 for failure. All integers are 32-bit; all text is NUL-terminated
 *   code page 1251.
 * - Code-reporting exports (NstInitialize, NstReadPrivateKey, NstGetCertOwnerInfo, NstFindClientCert,
 *   NstFindGatewayCert, NstProtectData, NstRereadStorage, NstPreValidateStorage) end with the optional pair
 *   int* errorCode, char* errorText (NST_ERROR_TEXT_SIZE bytes). On entry the code is set to 0 and the text
 *   to empty; on failure the code receives an NST_E_* value and the text "<operation>. <label>: <table text>".
 *   Unless the library was initialised silently the failure is also shown in a message box. Either pointer
 *   may be NULL.
 * - Dialog exports report every failure in a message box, silent or not.
 * - Blocks the provider hands out (NstProtectData, NstFindClientCert, NstFindGatewayCert, NstAllocateData)
 *   belong to the caller, who returns each with NstFreeData. Record texts (CertOwnerInfo, ProtectDataInfo)
 *   belong to the provider and are released with NstFreeCertOwnerInfo / NstFreeProtectDataInfo.
 *
 * Freestanding C11.
 */
#ifndef QAX_NOSTREL_NOSTREL_H
#define QAX_NOSTREL_NOSTREL_H

#include "nostrel/Records.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(NOSTREL_BUILD)
#define NOSTREL_API __attribute__((visibility("default")))
#else
#define NOSTREL_API
#endif

/* Room of the caller's buffers, in bytes with the terminator. */
#define NST_ERROR_TEXT_SIZE 1025
#define NST_CA_IDENTIFIER_SIZE 65
#define NST_SUBJECT_SIZE 1025
#define NST_COMMON_NAME_SIZE 65
#define NST_STORAGE_PATH_SIZE 1041
#define NST_PASSWORD_SIZE QAX_KEY_PASSWORD_SIZE

/* Provider error codes (the rows of the error table, in its order). */
#define NST_OK 0
#define NST_E_UNKNOWN 65535
#define NST_E_NOT_SUPPORTED 65534
#define NST_E_NOT_INITIALISED 1
#define NST_E_BAD_PARAMETER 2
#define NST_E_LOAD_LIBRARIES 3
#define NST_E_READ_SETTINGS 4
#define NST_E_HTTP_TRANSFER 5
#define NST_E_MEMORY 6
#define NST_E_END_OF_ENUM 7
#define NST_E_PROXY_AUTH 8
#define NST_E_NO_DIALOG 9
#define NST_E_DOWNLOAD 10
#define NST_E_WRITE_SETTINGS 11
#define NST_E_CANCELLED 12
#define NST_E_OFFLINE 13
#define NST_E_KEY_MEDIA 17
#define NST_E_KEY_MEDIA_ACCESS 18
#define NST_E_READ_KEY 19
#define NST_E_WRITE_KEY 20
#define NST_E_KEY_MEDIA_NO_DELETE 21
#define NST_E_DELETE_KEY 22
#define NST_E_CLEAN_KEY_MEDIA 23
#define NST_E_OPEN_KEY 24
#define NST_E_DATA_FORMAT 33
#define NST_E_CRYPTO 34
#define NST_E_WRONG_SIGNATURE 35
#define NST_E_AUTHENTICATION 36
#define NST_E_NOT_RECIPIENT 37
#define NST_E_FILE_STORE 49
#define NST_E_CERT_BAD 50
#define NST_E_CERT_NOT_FOUND 51
#define NST_E_CERT_TIME 52
#define NST_E_CERT_REVOKED_CRL 53
#define NST_E_CRL_BAD 54
#define NST_E_NO_VALID_CRL 55
#define NST_E_TSP 65
#define NST_E_TSP_RESPONSE 66
#define NST_E_TSP_CERT_NOT_FOUND 67
#define NST_E_TSP_CERT_INVALID 68
#define NST_E_OCSP 81
#define NST_E_OCSP_RESPONSE 82
#define NST_E_CERT_REVOKED_OCSP 83
#define NST_E_OCSP_CERT_NOT_FOUND 84
#define NST_E_OCSP_CERT_INVALID 85
#define NST_E_LDAP 97
/* Not errors: the label before the table text in every message, and the caption of the provider's boxes. */
#define NST_TEXT_ERROR_LABEL 32769
#define NST_TEXT_BOX_CAPTION 32770

/* Lifecycle. */
NOSTREL_API int32_t NstInitialize(int32_t silent, int32_t* errorCode, char* errorText);
NOSTREL_API void NstFinalize(void);

/* Settings dialog: 0 when confirmed and written, 12 when cancelled, else the error box's answer. */
NOSTREL_API int32_t NstSetSettings(void);

/* Own key. */
NOSTREL_API int32_t NstReadPrivateKey(const char* caption,
                                      const KeyMediaParams* media,
                                      CertOwnerInfo* info,
                                      int32_t* hasGatewayUsage,
                                      char* caIdentifier,
                                      void* owner,
                                      int32_t* errorCode,
                                      char* errorText);
NOSTREL_API int32_t NstGetPrivateKeyMedia(const char* caption, KeyMediaParams* media);
NOSTREL_API void NstFreeCertOwnerInfo(CertOwnerInfo* info);
NOSTREL_API void NstShowOwnCertificate(void);
NOSTREL_API void NstResetPrivateKey(void);
NOSTREL_API int32_t NstSelectGatewayCert(char* subject, char* commonName, const char* header);
NOSTREL_API int32_t NstGetCertOwnerInfo(const void* certData,
                                        int32_t certLength,
                                        CertOwnerInfo* info,
                                        int32_t* hasGatewayUsage,
                                        char* caIdentifier,
                                        int32_t* errorCode,
                                        char* errorText);

/* Certificate searches: the block returned goes back through NstFreeData. */
NOSTREL_API int32_t NstFindClientCert(const char* edrpou,
                                      const char* drfo,
                                      int32_t gatewayOnly,
                                      void** certData,
                                      int32_t* certLength,
                                      int32_t* errorCode,
                                      char* errorText);
NOSTREL_API int32_t NstFindGatewayCert(
    const char* edrpou, int32_t gatewayOnly, void** certData, int32_t* certLength, int32_t* errorCode, char* errorText);

/* Protection of data. */
NOSTREL_API int32_t NstProtectData(const void* data,
                                   int32_t dataLength,
                                   void** outData,
                                   int32_t* outLength,
                                   uint32_t operation,
                                   const char* recipientName,
                                   const void* certData,
                                   int32_t certLength,
                                   ProtectDataInfo* info,
                                   void** signerCertData,
                                   int32_t* signerCertLength,
                                   int32_t* errorCode,
                                   char* errorText);

/* Memory: a zero-filled block of size bytes, or NULL (also while not initialised); NstFreeData releases it and
   every other block the provider returned. */
NOSTREL_API void* NstAllocateData(int32_t size);
NOSTREL_API void NstFreeData(void* data, int32_t length);

NOSTREL_API void NstShowProtectDataInfo(const ProtectDataInfo* info);
NOSTREL_API void NstFreeProtectDataInfo(ProtectDataInfo* info);

/* Key media. */
NOSTREL_API int32_t NstChangePrivateKeyPassword(void);
NOSTREL_API int32_t NstBackupPrivateKey(void);
NOSTREL_API int32_t NstDestroyPrivateKey(void);

/* Stores. */
NOSTREL_API void NstShowCertificates(void);
NOSTREL_API void NstShowCRLs(void);
/* The file-store folder into path (NST_STORAGE_PATH_SIZE bytes): 1, or 0 with path untouched while the
   settings are not loaded. */
NOSTREL_API int32_t NstGetStoragePath(char* path);
NOSTREL_API int32_t NstRereadStorage(int32_t* errorCode, char* errorText);

/* The error table's text of code (default language) into text (NST_ERROR_TEXT_SIZE bytes); the number of
   characters written. Needs no initialisation. */
NOSTREL_API int32_t NstGetErrorDescr(int32_t code, char* text);

NOSTREL_API int32_t NstPreValidateStorage(const char* folder, int32_t* errorCode, char* errorText);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QAX_NOSTREL_NOSTREL_H */
