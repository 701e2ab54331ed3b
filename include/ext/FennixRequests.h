/*
 * Fennix: certificate requests (PKCS #10), status-change requests and DVCS messages (RFC 3029).
 *
 * Conventions of ext/Fennix.h: the first member points to the table; slots 0-2 are AddRef, Release and
 * QueryInterface, encodable objects have 3 Encode and 4 Decode; results FNX_OK, FNX_NOT_PRESENT or FNX_E_*.
 * Objects returned through out-parameters carry one reference; blocks written into a DataBlob come from
 * FnxInterface::AllocateBuffer. Names are UTF-16 texts (lengths in/out as in ext/Fennix.h); serial numbers are
 * 20 bytes, big-endian and right-aligned; key identifiers 32 bytes (a shorter one followed by zero bytes).
 *
 * Freestanding C11.
 */
#ifndef QAX_EXT_FENNIX_REQUESTS_H
#define QAX_EXT_FENNIX_REQUESTS_H

#include "ext/Fennix.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FNX_CLASS_STATUS_CHANGE 4869
#define FNX_IID_STATUS_CHANGE 4100
#define FNX_CLASS_DVCS_REQUEST 4910
#define FNX_IID_DVCS_REQUEST 4150
#define FNX_CLASS_DVCS_RESPONSE 4911
#define FNX_IID_DVCS_RESPONSE 4151

/* Which key of a private-key object signs (Request::SignWithKey). */
#define FNX_SIGN_DSTU 0
#define FNX_SIGN_DSTU_AGREEMENT 1
#define FNX_SIGN_RSA 2

struct CSPIRSAPrivateKey;
typedef struct FnxStatusChange FnxStatusChange;
typedef struct FnxDVCSRequest FnxDVCSRequest;
typedef struct FnxDVCSResponse FnxDVCSResponse;

/*
 * Certificate request (class 4873, interface 4106), PKCS #10.
 *  3 Encode: the signed request (FNX_E_STATE before it is signed). 4 Decode: a DER request.
 *  5/6 subject name text. 7 signature key type. 8/9 public keys in the certificate forms (8: 76 bytes, field
 *  degree, a new parameters object when params is not NULL; 9: 1200 bytes and the modulus bits).
 *  10 SetDSTUPublicKey: the key's first (m + 7) / 8 bytes under the parameters object's parameters.
 *  11 SetRSAPublicKey: the 1200-byte form. 12/14 the key identifier (the subject key identifier among the
 *  requested extensions; NOT_PRESENT). 13 public-key type (FNX_KEY_*).
 *  15 SignDSTU: a 76-byte private value whose length in bits is given, with the parameters' curve, the
 *  substitution block of the parameters for the hash. 16 SignRSA: an adapter RSA key of modulusBits bits
 *  (PKCS #1 v1.5, SHA-256). 17 VerifySignature: with the certificate's public key, or the request's own
 *  (NULL). 18 the index-th extended key usage. 19 the index-th alternative name with its kind.
 *  20 SetRequestType: the request-type identifier 1.3.6.1.4.1.19398.1.1.9.<kind> (kind 1 to 7).
 *  21 a subject directory attribute (FNX_DIRATTR_*). 22 the index-th CRL address (kind 0 distribution
 *  points, 1 freshest CRL). 23 the requested validity. 24 the private-key usage period (a missing end is
 *  NOT_PRESENT). 25 the request-type identifier. 26 the issuer and serial of the certificate whose key
 *  signed the request (NOT_PRESENT for a request signed by its own key). 27 names that certificate (NULL:
 *  none). 28 signs with a key of a private-key object (FNX_SIGN_*). 29/30 an extension's DER value by
 *  identifier (30 replaces one of the same identifier; value NULL removes it). 31 whether a key of a
 *  private-key object (FNX_SIGN_*) has the given identifier and its private value belongs to the request's
 *  public key (FNX_E_SIGNATURE when not). 32 the key-usage extension (bit i = X.509 KeyUsage bit i).
 *  33 the extended-key-usage extension from NUL-terminated identifiers ending with an empty one (an empty
 *  list removes it). 34 drops every extension but the request type. 35 the subject-information-access
 *  extension with up to two entries (a NULL or empty address leaves its entry out; none removes it).
 * Every reading slot answers NOT_PRESENT for what the request does not carry.
 */
#define FNX_REQUEST_OPS(X)                                                                                             \
    FNX_OBJECT_BASE_OPS(X, FnxRequest)                                                                                 \
    X(3, Encode, int32_t, (FnxRequest * self, DataBlob * out))                                                         \
    X(4, Decode, int32_t, (FnxRequest * self, const DataBlob* in))                                                     \
    X(5, GetSubject, int32_t, (FnxRequest * self, uint16_t * name, int32_t * length))                                  \
    X(6, SetSubject, int32_t, (FnxRequest * self, const uint16_t* name))                                               \
    X(7, GetSignatureType, int32_t, (FnxRequest * self, int32_t * keyType))                                            \
    X(8, GetDSTUPublicKey, int32_t, (FnxRequest * self, uint8_t key[76], int32_t * bits, FnxParameters * *params))     \
    X(9, GetRSAPublicKey, int32_t, (FnxRequest * self, uint8_t key[1200], int32_t * bits))                             \
    X(10, SetDSTUPublicKey, int32_t, (FnxRequest * self, const uint8_t* key, int32_t bits, FnxParameters* params))     \
    X(11, SetRSAPublicKey, int32_t, (FnxRequest * self, const uint8_t* key, int32_t bits))                             \
    X(12, GetKeyIdObject, int32_t, (FnxRequest * self, FnxKeyId * *out))                                               \
    X(13, GetPublicKeyType, int32_t, (FnxRequest * self, int32_t * keyType))                                           \
    X(14, SetKeyIdObject, int32_t, (FnxRequest * self, FnxKeyId * id))                                                 \
    X(15, SignDSTU, int32_t, (FnxRequest * self, const uint8_t* privateKey, int32_t bits, FnxParameters* params))      \
    X(16, SignRSA, int32_t, (FnxRequest * self, const struct CSPIRSAPrivateKey* key, int32_t modulusBits))             \
    X(17, VerifySignature, int32_t, (FnxRequest * self, FnxCertificate * cert))                                        \
    X(18, GetExtKeyUsage, int32_t, (FnxRequest * self, int32_t index, char* oid, int32_t size))                        \
    X(19, GetAltName, int32_t, (FnxRequest * self, int32_t index, int32_t * kind, uint16_t * text, int32_t * length))  \
    X(20, SetRequestType, int32_t, (FnxRequest * self, int32_t kind))                                                  \
    X(21, GetDirectoryAttribute, int32_t, (FnxRequest * self, int32_t which, uint16_t * text, int32_t * length))       \
    X(22, GetCRLPoint, int32_t, (FnxRequest * self, int32_t kind, int32_t index, uint16_t * url, int32_t * length))    \
    X(23, GetValidity, int32_t, (FnxRequest * self, SYSTEMTIME * notBefore, SYSTEMTIME * notAfter))                    \
    X(24, GetPrivateKeyUsagePeriod, int32_t, (FnxRequest * self, SYSTEMTIME * start, SYSTEMTIME * end))                \
    X(25, GetRequestType, int32_t, (FnxRequest * self, char* oid, int32_t size))                                       \
    X(26, GetSigner, int32_t, (FnxRequest * self, uint16_t * issuer, int32_t * length, uint8_t serial[20]))            \
    X(27, SetSigner, int32_t, (FnxRequest * self, FnxCertificate * signer))                                            \
    X(28, SignWithKey, int32_t, (FnxRequest * self, FnxPrivateKey * key, int32_t which))                               \
    X(29, GetExtension, int32_t, (FnxRequest * self, const char* oid, int32_t* critical, DataBlob* value))             \
    X(30, SetExtension, int32_t, (FnxRequest * self, const char* oid, int32_t critical, const DataBlob* value))        \
    X(31, MatchesKey, int32_t, (FnxRequest * self, FnxPrivateKey * key, int32_t which, const uint8_t keyId[32]))       \
    X(32, SetKeyUsage, int32_t, (FnxRequest * self, int32_t usage, int32_t critical))                                  \
    X(33, SetExtKeyUsages, int32_t, (FnxRequest * self, const char* list))                                             \
    X(34, ClearExtensions, int32_t, (FnxRequest * self))                                                               \
    X(35,                                                                                                              \
      SetSubjectAccess,                                                                                                \
      int32_t,                                                                                                         \
      (FnxRequest * self, const char* method1, const uint16_t* url1, const char* method2, const uint16_t* url2))

/*
 * Status-change request (class 4869, interface 4100): asks the authority to change a certificate's status.
 *  5/6 the target certificate's issuer name and serial. 7/8 the owner's name and key identifier (NOT_PRESENT
 *  without an owner). 9/10 change type and reason. 11 the requester's issuer and serial (NOT_PRESENT before
 *  12 names the certificate that signs). 13 signs with the DSTU 4145 signing key of a private-key object.
 *  14 verifies with a certificate's DSTU 4145 key.
 */
#define FNX_STATUS_CHANGE_OPS(X)                                                                                       \
    FNX_OBJECT_BASE_OPS(X, FnxStatusChange)                                                                            \
    X(3, Encode, int32_t, (FnxStatusChange * self, DataBlob * out))                                                    \
    X(4, Decode, int32_t, (FnxStatusChange * self, const DataBlob* in))                                                \
    X(5, GetTarget, int32_t, (FnxStatusChange * self, uint16_t * issuer, int32_t * length, uint8_t serial[20]))        \
    X(6, SetTarget, int32_t, (FnxStatusChange * self, const uint16_t* issuer, const uint8_t serial[20]))               \
    X(7, GetOwner, int32_t, (FnxStatusChange * self, uint16_t * name, int32_t * length, uint8_t keyId[32]))            \
    X(8, SetOwner, int32_t, (FnxStatusChange * self, const uint16_t* name, const uint8_t keyId[32]))                   \
    X(9, GetChange, int32_t, (FnxStatusChange * self, int32_t * changeType, int32_t * reason))                         \
    X(10, SetChange, int32_t, (FnxStatusChange * self, int32_t changeType, int32_t reason))                            \
    X(11, GetRequester, int32_t, (FnxStatusChange * self, uint16_t * issuer, int32_t * length, uint8_t serial[20]))    \
    X(12, SetRequester, int32_t, (FnxStatusChange * self, FnxCertificate * signer))                                    \
    X(13, Sign, int32_t, (FnxStatusChange * self, FnxPrivateKey * key))                                                \
    X(14, VerifySignature, int32_t, (FnxStatusChange * self, FnxCertificate * signer))

/*
 * DVCS request (class 4910, interface 4150), RFC 3029: 5/6 the service type (1 to 4) and the data's message.
 * DVCS response (class 4911, interface 4151): 5 the notice (the error notice's status and text; hasNotice 0
 * for a response with the certification information); 6 makes the response an error notice.
 * 7 the certification information, each output may be NULL: service, serial, response time, policy
 * identifier (empty when none), digest algorithm identifier and digest of the message imprint
 * (NOT_PRESENT for a notice). 8 sets it (policy NULL or empty: none). 9 its status (text NULL: none).
 * 10 the request information's nonce (INTEGER content; NULL: none), request time and requester name text.
 */
#define FNX_DVCS_REQUEST_OPS(X)                                                                                        \
    FNX_OBJECT_BASE_OPS(X, FnxDVCSRequest)                                                                             \
    X(3, Encode, int32_t, (FnxDVCSRequest * self, DataBlob * out))                                                     \
    X(4, Decode, int32_t, (FnxDVCSRequest * self, const DataBlob* in))                                                 \
    X(5, GetValues, int32_t, (FnxDVCSRequest * self, int32_t * service, DataBlob * message))                           \
    X(6, SetValues, int32_t, (FnxDVCSRequest * self, int32_t service, const DataBlob* message))

#define FNX_DVCS_RESPONSE_OPS(X)                                                                                       \
    FNX_OBJECT_BASE_OPS(X, FnxDVCSResponse)                                                                            \
    X(3, Encode, int32_t, (FnxDVCSResponse * self, DataBlob * out))                                                    \
    X(4, Decode, int32_t, (FnxDVCSResponse * self, const DataBlob* in))                                                \
    X(5,                                                                                                               \
      GetNotice,                                                                                                       \
      int32_t,                                                                                                         \
      (FnxDVCSResponse * self, int32_t * hasNotice, int32_t * status, uint16_t * text, int32_t * length))              \
    X(6, SetNotice, int32_t, (FnxDVCSResponse * self, int32_t status, const uint16_t* text))                           \
    X(7,                                                                                                               \
      GetInfo,                                                                                                         \
      int32_t,                                                                                                         \
      (FnxDVCSResponse * self,                                                                                         \
       int32_t * service,                                                                                              \
       uint8_t serial[20],                                                                                             \
       SYSTEMTIME * responseTime,                                                                                      \
       char* policy,                                                                                                   \
       int32_t policySize,                                                                                             \
       char* digestAlgorithm,                                                                                          \
       int32_t algorithmSize,                                                                                          \
       DataBlob* digest))                                                                                              \
    X(8,                                                                                                               \
      SetInfo,                                                                                                         \
      int32_t,                                                                                                         \
      (FnxDVCSResponse * self,                                                                                         \
       int32_t service,                                                                                                \
       const uint8_t serial[20],                                                                                       \
       const SYSTEMTIME* responseTime,                                                                                 \
       const char* policy,                                                                                             \
       const char* digestAlgorithm,                                                                                    \
       const DataBlob* digest))                                                                                        \
    X(9, SetStatus, int32_t, (FnxDVCSResponse * self, int32_t status, const uint16_t* text))                           \
    X(10,                                                                                                              \
      SetRequestData,                                                                                                  \
      int32_t,                                                                                                         \
      (FnxDVCSResponse * self, const DataBlob* nonce, const SYSTEMTIME* requestTime, const uint16_t* requester))

FNX_DECLARE_TABLE(FnxRequest, FNX_REQUEST_OPS)
FNX_DECLARE_TABLE(FnxStatusChange, FNX_STATUS_CHANGE_OPS)
FNX_DECLARE_TABLE(FnxDVCSRequest, FNX_DVCS_REQUEST_OPS)
FNX_DECLARE_TABLE(FnxDVCSResponse, FNX_DVCS_RESPONSE_OPS)

#define FNX_CHECKED_OPS FnxRequestOps
FNX_REQUEST_OPS(FNX_SLOT_ASSERT)
#undef FNX_CHECKED_OPS
#define FNX_CHECKED_OPS FnxStatusChangeOps
FNX_STATUS_CHANGE_OPS(FNX_SLOT_ASSERT)
#undef FNX_CHECKED_OPS
#define FNX_CHECKED_OPS FnxDVCSRequestOps
FNX_DVCS_REQUEST_OPS(FNX_SLOT_ASSERT)
#undef FNX_CHECKED_OPS
#define FNX_CHECKED_OPS FnxDVCSResponseOps
FNX_DVCS_RESPONSE_OPS(FNX_SLOT_ASSERT)
#undef FNX_CHECKED_OPS

FNX_STATIC_ASSERT(sizeof(FnxRequestOps) == 36 * sizeof(void*), "request table size");

#ifdef __cplusplus
}
#endif

#endif /* QAX_EXT_FENNIX_REQUESTS_H */
