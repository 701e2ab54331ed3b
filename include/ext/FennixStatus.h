/*
 * Fennix: certificate identifiers and requests of OCSP, and CMS enveloped data.
 *
 * Conventions of ext/Fennix.h: the first member points to the table; slots 0-2 are AddRef, Release and
 * QueryInterface, encodable objects have 3 Encode and 4 Decode; results FNX_OK, FNX_NOT_PRESENT or FNX_E_*.
 * Objects returned through out-parameters carry one reference; blocks written into a DataBlob come from
 * FnxInterface::AllocateBuffer. Serial numbers are 20 bytes, big-endian and right-aligned.
 *
 * Freestanding C11.
 */
#ifndef QAX_EXT_FENNIX_STATUS_H
#define QAX_EXT_FENNIX_STATUS_H

#include "ext/Fennix.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FNX_CLASS_OCSP_REQUEST 4890
#define FNX_IID_OCSP_REQUEST 4148
#define FNX_CLASS_OCSP_RESPONSE 4891
#define FNX_IID_OCSP_RESPONSE 4149
#define FNX_CLASS_CERT_ID 4914
#define FNX_IID_CERT_ID 4180

/* Hash kinds of a certificate identifier. */
#define FNX_HASH_GOST34311 1
#define FNX_HASH_SHA1 2

/* OCSP certificate statuses. */
#define FNX_OCSP_GOOD 0
#define FNX_OCSP_UNKNOWN 1
#define FNX_OCSP_REVOKED 2

/* Identifier kinds of enveloped data: recipients 1 and 2, originators 1, 2 and 3. */
#define FNX_ID_ISSUER_SERIAL 1
#define FNX_ID_KEY_IDENTIFIER 2
#define FNX_ID_PUBLIC_KEY 3

typedef struct FnxCertID FnxCertID;
typedef struct FnxOCSPRequest FnxOCSPRequest;
typedef struct FnxEnvelopedData FnxEnvelopedData;

/*
 * Certificate identifier of OCSP (class 4914, interface 4180).
 *  5 SetFromCertificate: the hash kind given, or for 0 by the certificate's key type (DSTU 4145: GOST 34.311
 *  with the default substitution block; RSA: SHA-1), over its encoded issuer name; the key hash from its
 *  authority key identifier (32 zero bytes without one); its serial. 6 SetValues: the same from an issuer name text, a serial and a key hash.
 *  7 GetValues: name hash (32 bytes for GOST 34.311, 20 for SHA-1) with its length, key hash written into 32
 *  bytes, serial; every output may be NULL.
 */
#define FNX_CERT_ID_OPS(X)                                                                                             \
    FNX_OBJECT_BASE_OPS(X, FnxCertID)                                                                                  \
    X(3, Encode, int32_t, (FnxCertID * self, DataBlob * out))                                                          \
    X(4, Decode, int32_t, (FnxCertID * self, const DataBlob* in))                                                      \
    X(5, SetFromCertificate, int32_t, (FnxCertID * self, FnxCertificate * cert, int32_t hashKind))                     \
    X(6,                                                                                                               \
      SetValues,                                                                                                       \
      int32_t,                                                                                                         \
      (FnxCertID * self,                                                                                               \
       int32_t hashKind,                                                                                               \
       const uint16_t* issuer,                                                                                         \
       const uint8_t serial[20],                                                                                       \
       const uint8_t keyHash[32]))                                                                                     \
    X(7,                                                                                                               \
      GetValues,                                                                                                       \
      int32_t,                                                                                                         \
      (FnxCertID * self,                                                                                               \
       int32_t * hashKind,                                                                                             \
       uint8_t nameHash[32],                                                                                           \
       int32_t * nameHashLength,                                                                                       \
       uint8_t keyHash[32],                                                                                            \
       uint8_t serial[20]))

/*
 * OCSP request (class 4890, interface 4148).
 *  5 AddRequest: one more certificate identifier. 6/7 the nonce extension (7: NOT_PRESENT without one).
 *  8 SetTime: the time the status is asked for; kept with the request, not encoded (no standard field).
 *  9/10 the identifiers. 11 VerifySignature: valid 1 when the request is signed and signer's key verifies
 *  it, else 0.
 */
#define FNX_OCSP_REQUEST_OPS(X)                                                                                        \
    FNX_OBJECT_BASE_OPS(X, FnxOCSPRequest)                                                                             \
    X(3, Encode, int32_t, (FnxOCSPRequest * self, DataBlob * out))                                                     \
    X(4, Decode, int32_t, (FnxOCSPRequest * self, const DataBlob* in))                                                 \
    X(5, AddRequest, int32_t, (FnxOCSPRequest * self, FnxCertID * id))                                                 \
    X(6, SetNonce, int32_t, (FnxOCSPRequest * self, const uint8_t* nonce, int32_t length))                             \
    X(7, GetNonce, int32_t, (FnxOCSPRequest * self, DataBlob * out))                                                   \
    X(8, SetTime, int32_t, (FnxOCSPRequest * self, const SYSTEMTIME* time))                                            \
    X(9, GetRequestCount, int32_t, (FnxOCSPRequest * self, int32_t * count))                                           \
    X(10, GetRequest, int32_t, (FnxOCSPRequest * self, int32_t index, FnxCertID * *out))                               \
    X(11, VerifySignature, int32_t, (FnxOCSPRequest * self, FnxCertificate * signer, int32_t * valid))

/*
 * Enveloped data (class 4883, interface 4117).
 *  3/4 the bare EnvelopedData (BER read); 5/6 as a ContentInfo (6: FNX_E_FORMAT for another content type).
 *  9 SetOriginator: the DSTU 4145 key of the private key (which 0 signing, 1 key agreement) and the
 *  originator's certificate (named by issuer and serial). 10/41 the dynamic flag: an ephemeral originator
 *  key is made at 11 and carried in the envelope. 11 StartEncryption: a new content key and vector with the
 *  substitution block. 12 Update: encrypts or decrypts a piece in place (after 11 or 25). 13 Complete.
 *  16 AddRecipient: the certificate's DSTU 4145 key, or publicKey (76 bytes) when given, named by issuer and
 *  serial (kind 1) or by key identifier (kind 2). 19/21 identifiers as text (UTF-16), serial, key
 *  identifier (32 bytes) and for an originator of kind 3 its 76-byte key. 25 Open: unwraps the content key
 *  for `own` with the private key; the originator's key is originatorKey (76 bytes) when given, else the one
 *  the envelope carries. sender (optional) is the sender's certificate whose key took part (its
 *  key-agreement certificate when linked): without a DKE in the cipher parameters its key parameters give
 *  the table; separateSenderKey: a static opening whose sender agrees with a separate key-agreement key.
 */
#define FNX_ENVELOPED_DATA_OPS(X)                                                                                      \
    FNX_OBJECT_BASE_OPS(X, FnxEnvelopedData)                                                                           \
    X(3, Encode, int32_t, (FnxEnvelopedData * self, DataBlob * out))                                                   \
    X(4, Decode, int32_t, (FnxEnvelopedData * self, const DataBlob* in))                                               \
    X(5, EncodeContentInfo, int32_t, (FnxEnvelopedData * self, DataBlob * out))                                        \
    X(6, DecodeContentInfo, int32_t, (FnxEnvelopedData * self, const DataBlob* in))                                    \
    X(7, GetContentType, int32_t, (FnxEnvelopedData * self, char* oid, int32_t size))                                  \
    X(8, SetContentType, int32_t, (FnxEnvelopedData * self, const char* oid))                                          \
    X(9, SetOriginator, int32_t, (FnxEnvelopedData * self, FnxPrivateKey * key, int32_t which, FnxCertificate * own))  \
    X(10, SetDynamic, int32_t, (FnxEnvelopedData * self, int32_t dynamic))                                             \
    X(11, StartEncryption, int32_t, (FnxEnvelopedData * self, const uint8_t sbox[64]))                                 \
    X(12, Update, int32_t, (FnxEnvelopedData * self, uint8_t * data, int32_t length))                                  \
    X(13, Complete, int32_t, (FnxEnvelopedData * self))                                                                \
    X(14, SetEncryptedContent, int32_t, (FnxEnvelopedData * self, const DataBlob* content))                            \
    X(15, GetEncryptedContent, int32_t, (FnxEnvelopedData * self, DataBlob * out))                                     \
    X(16,                                                                                                              \
      AddRecipient,                                                                                                    \
      int32_t,                                                                                                         \
      (FnxEnvelopedData * self, FnxCertificate * recipient, int32_t kind, const uint8_t* publicKey))                   \
    X(17, GetGroupCount, int32_t, (FnxEnvelopedData * self, int32_t * count))                                          \
    X(18, GetRecipientCount, int32_t, (FnxEnvelopedData * self, int32_t group, int32_t * count))                       \
    X(19,                                                                                                              \
      GetOriginator,                                                                                                   \
      int32_t,                                                                                                         \
      (FnxEnvelopedData * self,                                                                                        \
       int32_t group,                                                                                                  \
       int32_t * kind,                                                                                                 \
       uint16_t * issuer,                                                                                              \
       int32_t * length,                                                                                               \
       uint8_t serial[20],                                                                                             \
       uint8_t keyId[32],                                                                                              \
       uint8_t key[76],                                                                                                \
       int32_t * keyLength))                                                                                           \
    X(20, Reserved20, int32_t, (FnxEnvelopedData * self))                                                              \
    X(21,                                                                                                              \
      GetRecipient,                                                                                                    \
      int32_t,                                                                                                         \
      (FnxEnvelopedData * self,                                                                                        \
       int32_t group,                                                                                                  \
       int32_t index,                                                                                                  \
       int32_t * kind,                                                                                                 \
       uint16_t * issuer,                                                                                              \
       int32_t * length,                                                                                               \
       uint8_t serial[20],                                                                                             \
       uint8_t keyId[32]))                                                                                             \
    X(22, GetCertificateCount, int32_t, (FnxEnvelopedData * self, int32_t * count))                                    \
    X(23, GetCertificate, int32_t, (FnxEnvelopedData * self, int32_t index, FnxCertificate * *out))                    \
    X(24, AddCertificate, int32_t, (FnxEnvelopedData * self, FnxCertificate * cert))                                   \
    X(25,                                                                                                              \
      Open,                                                                                                            \
      int32_t,                                                                                                         \
      (FnxEnvelopedData * self,                                                                                        \
       FnxPrivateKey * key,                                                                                            \
       int32_t which,                                                                                                  \
       FnxCertificate * own,                                                                                           \
       FnxCertificate * sender,                                                                                        \
       int32_t separateSenderKey,                                                                                      \
       const uint8_t* originatorKey))                                                                                  \
    FNX_ENVELOPED_RESERVED_26_40(X)                                                                                    \
    X(41, IsDynamic, int32_t, (FnxEnvelopedData * self, int32_t * dynamic))

#define FNX_ENVELOPED_RESERVED_26_40(X)                                                                                \
    FNX_RESERVED_FOR(X, FnxEnvelopedData, 26)                                                                          \
    FNX_RESERVED_FOR(X, FnxEnvelopedData, 27)                                                                          \
    FNX_RESERVED_FOR(X, FnxEnvelopedData, 28)                                                                          \
    FNX_RESERVED_FOR(X, FnxEnvelopedData, 29)                                                                          \
    FNX_RESERVED_FOR(X, FnxEnvelopedData, 30)                                                                          \
    FNX_RESERVED_FOR(X, FnxEnvelopedData, 31)                                                                          \
    FNX_RESERVED_FOR(X, FnxEnvelopedData, 32)                                                                          \
    FNX_RESERVED_FOR(X, FnxEnvelopedData, 33)                                                                          \
    FNX_RESERVED_FOR(X, FnxEnvelopedData, 34)                                                                          \
    FNX_RESERVED_FOR(X, FnxEnvelopedData, 35)                                                                          \
    FNX_RESERVED_FOR(X, FnxEnvelopedData, 36)                                                                          \
    FNX_RESERVED_FOR(X, FnxEnvelopedData, 37)                                                                          \
    FNX_RESERVED_FOR(X, FnxEnvelopedData, 38)                                                                          \
    FNX_RESERVED_FOR(X, FnxEnvelopedData, 39)                                                                          \
    FNX_RESERVED_FOR(X, FnxEnvelopedData, 40)

FNX_DECLARE_TABLE(FnxCertID, FNX_CERT_ID_OPS)
FNX_DECLARE_TABLE(FnxOCSPRequest, FNX_OCSP_REQUEST_OPS)
FNX_DECLARE_TABLE(FnxEnvelopedData, FNX_ENVELOPED_DATA_OPS)

#define FNX_CHECKED_OPS FnxCertIDOps
FNX_CERT_ID_OPS(FNX_SLOT_ASSERT)
#undef FNX_CHECKED_OPS
#define FNX_CHECKED_OPS FnxOCSPRequestOps
FNX_OCSP_REQUEST_OPS(FNX_SLOT_ASSERT)
#undef FNX_CHECKED_OPS
#define FNX_CHECKED_OPS FnxEnvelopedDataOps
FNX_ENVELOPED_DATA_OPS(FNX_SLOT_ASSERT)
#undef FNX_CHECKED_OPS

FNX_STATIC_ASSERT(sizeof(FnxEnvelopedDataOps) == 42 * sizeof(void*), "enveloped data table size");

#ifdef __cplusplus
}
#endif

#endif /* QAX_EXT_FENNIX_STATUS_H */
