/*
 * Fennix: the objects of CMS signed data, private keys, key containers and time stamps.
 *
 * Conventions of ext/Fennix.h: the first member points to the table; slots 0-2 are AddRef, Release and
 * QueryInterface, encodable objects have 3 Encode and 4 Decode; results FNX_OK, FNX_NOT_PRESENT or FNX_E_*.
 * Objects returned through out-parameters carry one reference. Blocks written into a DataBlob come from
 * FnxInterface::AllocateBuffer.
 *
 * Signers handed out by a signed data object are live: changing one (time stamp, signing time, signature)
 * changes the signed data it belongs to. A signer added to signed data is shared the same way.
 *
 * Private keys: DSTU 4145 keys as the national adapter takes them (curve block 100, parameter block 156,
 * substitution block 64, public key 76 and private key 76 bytes, 19 little-endian words); `which` 0 is the
 * signing key, 1 the separate key-agreement key. RSA keys: the public key as Certificate::GetRSAPublicKey
 * gives it (modulus then exponent, 600 bytes each, least significant byte first) and the private key as a
 * DER RSAPrivateKey (PKCS #1); a key held by a key module has no private value (length 0).
 *
 * Freestanding C11.
 */
#ifndef QAX_EXT_FENNIX_CMS_H
#define QAX_EXT_FENNIX_CMS_H

#include "ext/Fennix.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Values of certificate extensions the issuing side builds: one table, the class telling which. */
#define FNX_CLASS_ALT_NAMES 4865
#define FNX_IID_ALT_NAMES 4097
#define FNX_CLASS_BASIC_CONSTRAINTS 4868
#define FNX_IID_BASIC_CONSTRAINTS 4099
#define FNX_CLASS_POLICIES 4871
#define FNX_IID_POLICIES 4103
#define FNX_CLASS_QC_STATEMENTS 4897
#define FNX_IID_QC_STATEMENTS 4132
#define FNX_CLASS_DIRECTORY_ATTRIBUTES 4902
#define FNX_IID_DIRECTORY_ATTRIBUTES 4140
#define FNX_CLASS_EXT_KEY_USAGE 4885
#define FNX_IID_EXT_KEY_USAGE 4119
#define FNX_CLASS_KEY_USAGE 4888
#define FNX_IID_KEY_USAGE 4122
#define FNX_CLASS_KEY_USAGE_PERIOD 4889
#define FNX_IID_KEY_USAGE_PERIOD 4123
#define FNX_CLASS_CRL_POINTS 4876
#define FNX_IID_CRL_POINTS 4109
#define FNX_CLASS_ACCESS_POINTS 4913
#define FNX_IID_ACCESS_POINTS 4179
#define FNX_CLASS_TSP_INFO 4904
#define FNX_IID_TSP_INFO 4141
#define FNX_CLASS_TSP_REQUEST 4905
#define FNX_IID_TSP_REQUEST 4146
#define FNX_CLASS_TSP_RESPONSE 4906
#define FNX_IID_TSP_RESPONSE 4143

/* Attribute numbers of the model (Signer::HasAttribute and the attribute operations). */
#define FNX_ATTR_CONTENT_TYPE 4381
#define FNX_ATTR_MESSAGE_DIGEST 4383
#define FNX_ATTR_SIGNING_TIME 4384
#define FNX_ATTR_SIGNING_CERTIFICATE 4385
#define FNX_ATTR_CONTENT_TIME_STAMP 4386

typedef struct FnxKeyContainer FnxKeyContainer;
typedef struct FnxContentInfo FnxContentInfo;
typedef struct FnxTspRequest FnxTspRequest;
typedef struct FnxTspResponse FnxTspResponse;
typedef struct FnxTspInfo FnxTspInfo;
typedef struct FnxExtensionValue FnxExtensionValue;
typedef struct FnxData FnxData;
typedef struct FnxMessage FnxMessage;

#define FNX_CLASS_MESSAGE 4874
#define FNX_IID_MESSAGE 4107

/*
 * Signer (class 4918, interface 4193).
 *  5 identifier: kind 1 issuer (text) and serial (20 bytes), kind 2 subject key identifier (32 bytes).
 *  6/7 start a signer for a certificate: identifier, digest algorithm, content type and signing-certificate
 *  attributes (DSTU 4145: GOST 34.311 with the certificate's substitution block; RSA: SHA-1 below 2048
 *  modulus bits, else SHA-256). 8 the message digest from a digest, 9 computed over content.
 *  10 message digest (NOT_PRESENT). 11 substitution block of later digests. 12 RSA digest size.
 *  13/14 signing time (UTC; 14 NOT_PRESENT without the attribute). 15/16 sign with the key's signing
 *  key or RSA key (the signing time must be set first). 17/18 verify with a certificate against content or a
 *  digest (signing-certificate, message-digest and signature checks), 19/20 the signature over the signed
 *  attributes alone. 21 attaches a time-stamp token (an encoded ContentInfo) as the signed content time
 *  stamp, 22/23 read it (NOT_PRESENT). 24 key type of the signature. 25 number of attributes with a model
 *  number, 26 the value of that attribute's first value (encoded element), 27 adds an attribute value.
 *  28-31 mark value and mark flag, passed through. 32 the bytes a computed digest covers when there is no
 *  message digest: the signed attributes. 33 form of the attributes: 1 signed attributes.
 */
#define FNX_SIGNER_OPS(X)                                                                                              \
    FNX_OBJECT_BASE_OPS(X, FnxSigner)                                                                                  \
    X(3, Encode, int32_t, (FnxSigner * self, DataBlob * out))                                                          \
    X(4, Decode, int32_t, (FnxSigner * self, const DataBlob* in))                                                      \
    X(5,                                                                                                               \
      GetIdentifier,                                                                                                   \
      int32_t,                                                                                                         \
      (FnxSigner * self, int32_t * kind, uint16_t * issuer, int32_t * length, uint8_t serial[20], uint8_t keyId[32]))  \
    X(6, InitDSTU, int32_t, (FnxSigner * self, FnxCertificate * cert, const char* contentType))                        \
    X(7, InitRSA, int32_t, (FnxSigner * self, FnxCertificate * cert, const char* contentType))                         \
    X(8, SetMessageDigest, int32_t, (FnxSigner * self, const uint8_t* digest, int32_t length))                         \
    X(9, ComputeMessageDigest, int32_t, (FnxSigner * self, const DataBlob* content))                                   \
    X(10, GetMessageDigest, int32_t, (FnxSigner * self, uint8_t digest[64], int32_t * length))                         \
    X(11, SetHashParameters, int32_t, (FnxSigner * self, const uint8_t sbox[64]))                                      \
    X(12, SetRSADigestBits, int32_t, (FnxSigner * self, int32_t modulusBits, int32_t hashBits))                        \
    X(13, SetSigningTime, int32_t, (FnxSigner * self, const SYSTEMTIME* time))                                         \
    X(14, GetSigningTime, int32_t, (FnxSigner * self, SYSTEMTIME * time))                                              \
    X(15, SignDSTU, int32_t, (FnxSigner * self, FnxPrivateKey * key))                                                  \
    X(16, SignRSA, int32_t, (FnxSigner * self, FnxPrivateKey * key))                                                   \
    X(17,                                                                                                              \
      VerifyDSTU,                                                                                                      \
      int32_t,                                                                                                         \
      (FnxSigner * self, FnxCertificate * cert, const DataBlob* content, const DataBlob* digest))                      \
    X(18,                                                                                                              \
      VerifyRSA,                                                                                                       \
      int32_t,                                                                                                         \
      (FnxSigner * self, FnxCertificate * cert, const DataBlob* content, const DataBlob* digest))                      \
    X(19, VerifyDSTUAttributes, int32_t, (FnxSigner * self, FnxCertificate * cert))                                    \
    X(20, VerifyRSAAttributes, int32_t, (FnxSigner * self, FnxCertificate * cert))                                     \
    X(21, AddTimeStampToken, int32_t, (FnxSigner * self, const DataBlob* token))                                       \
    X(22, HasTimeStampToken, int32_t, (FnxSigner * self, int32_t * present))                                           \
    X(23, GetTimeStampToken, int32_t, (FnxSigner * self, DataBlob * token))                                            \
    X(24, GetKeyType, int32_t, (FnxSigner * self, int32_t * keyType))                                                  \
    X(25, GetAttributeCount, int32_t, (FnxSigner * self, int32_t attribute, int32_t * count))                          \
    X(26, GetAttribute, int32_t, (FnxSigner * self, int32_t attribute, DataBlob * value))                              \
    X(27, AddAttribute, int32_t, (FnxSigner * self, int32_t attribute, const DataBlob* value))                         \
    X(28, SetMarkValue, int32_t, (FnxSigner * self, int32_t value))                                                    \
    X(29, SetMark, int32_t, (FnxSigner * self, int32_t mark))                                                          \
    X(30, IsMarked, int32_t, (FnxSigner * self, int32_t * marked))                                                     \
    X(31, Complete, int32_t, (FnxSigner * self))                                                                       \
    X(32, GetDigestInput, int32_t, (FnxSigner * self, DataBlob * out))                                                 \
    X(33, GetAttributeForm, int32_t, (FnxSigner * self, int32_t * form))

/*
 * Key container (class 4882, interface 4116): a private key under a password. 5 protects a key, 6 opens
 * the container (FNX_E_SIGNATURE for a wrong password or a changed container).
 */
#define FNX_KEY_CONTAINER_OPS(X)                                                                                       \
    FNX_OBJECT_BASE_OPS(X, FnxKeyContainer)                                                                            \
    X(3, Encode, int32_t, (FnxKeyContainer * self, DataBlob * out))                                                    \
    X(4, Decode, int32_t, (FnxKeyContainer * self, const DataBlob* in))                                                \
    X(5, Protect, int32_t, (FnxKeyContainer * self, FnxPrivateKey * key, const char* password))                        \
    X(6, Open, int32_t, (FnxKeyContainer * self, const char* password, FnxPrivateKey** out))

/*
 * ContentInfo (class 4879, interface 4113): 5/6 content type, 7 the content as signed data (class 4900) or
 * as a data object (class 4901, for content of type data), 8 sets the content from a signed-data or data
 * object (the type becomes signed data or data).
 */
#define FNX_CONTENT_INFO_OPS(X)                                                                                        \
    FNX_OBJECT_BASE_OPS(X, FnxContentInfo)                                                                             \
    X(3, Encode, int32_t, (FnxContentInfo * self, DataBlob * out))                                                     \
    X(4, Decode, int32_t, (FnxContentInfo * self, const DataBlob* in))                                                 \
    X(5, GetContentType, int32_t, (FnxContentInfo * self, char* oid, int32_t size))                                    \
    X(6, SetContentType, int32_t, (FnxContentInfo * self, const char* oid))                                            \
    X(7, GetContentAs, int32_t, (FnxContentInfo * self, int32_t classId, int32_t iid, void** out))                     \
    X(8, SetContent, int32_t, (FnxContentInfo * self, void* content))

/*
 * Time-stamp request (class 4905, interface 4146). 5 imprint kind (1 GOST 34.311, 2 another hash) and the
 * hash (room of 64 bytes, length in/out as bytes). 6 sets it (kind 2: SHA by its length). 7/8 whether the
 * certificate is wanted. 9/10 nonce (two's-complement bytes; 9 gives length 0 without one).
 */
#define FNX_TSP_REQUEST_OPS(X)                                                                                         \
    FNX_OBJECT_BASE_OPS(X, FnxTspRequest)                                                                              \
    X(3, Encode, int32_t, (FnxTspRequest * self, DataBlob * out))                                                      \
    X(4, Decode, int32_t, (FnxTspRequest * self, const DataBlob* in))                                                  \
    X(5, GetImprint, int32_t, (FnxTspRequest * self, int32_t * kind, uint8_t * hash, int32_t * length))                \
    X(6, SetImprint, int32_t, (FnxTspRequest * self, int32_t kind, const uint8_t* hash, int32_t length))               \
    X(7, GetCertReq, int32_t, (FnxTspRequest * self, int32_t * wanted))                                                \
    X(8, SetCertReq, int32_t, (FnxTspRequest * self, int32_t wanted))                                                  \
    X(9, GetNonce, int32_t, (FnxTspRequest * self, DataBlob * nonce))                                                  \
    X(10, SetNonce, int32_t, (FnxTspRequest * self, const DataBlob* nonce))

/*
 * Time-stamp response (class 4906, interface 4143). 5 status (RFC 3161 PKIStatus), failure bits and the
 * status text (UTF-16, length as in ext/Fennix.h; text may be NULL). 6 sets status and failure bits.
 * 7 the token, encoded (NOT_PRESENT without one). 8 sets it.
 */
#define FNX_TSP_RESPONSE_OPS(X)                                                                                        \
    FNX_OBJECT_BASE_OPS(X, FnxTspResponse)                                                                             \
    X(3, Encode, int32_t, (FnxTspResponse * self, DataBlob * out))                                                     \
    X(4, Decode, int32_t, (FnxTspResponse * self, const DataBlob* in))                                                 \
    X(5,                                                                                                               \
      GetStatus,                                                                                                       \
      int32_t,                                                                                                         \
      (FnxTspResponse * self, int32_t * status, int32_t * failInfo, uint16_t * text, int32_t * length))                \
    X(6, SetStatus, int32_t, (FnxTspResponse * self, int32_t status, int32_t failInfo))                                \
    X(7, GetToken, int32_t, (FnxTspResponse * self, DataBlob * token))                                                 \
    X(8, SetToken, int32_t, (FnxTspResponse * self, const DataBlob* token))

/*
 * Time-stamp token information (class 4904, interface 4141). 5 policy. 6 imprint (as the request's 5).
 * 7 serial (20 bytes). 8 generation time (UTC). 9 sets every field from a request and the given values.
 */
#define FNX_TSP_INFO_OPS(X)                                                                                            \
    FNX_OBJECT_BASE_OPS(X, FnxTspInfo)                                                                                 \
    X(3, Encode, int32_t, (FnxTspInfo * self, DataBlob * out))                                                         \
    X(4, Decode, int32_t, (FnxTspInfo * self, const DataBlob* in))                                                     \
    X(5, GetPolicy, int32_t, (FnxTspInfo * self, char* oid, int32_t size))                                             \
    X(6, GetImprint, int32_t, (FnxTspInfo * self, int32_t * kind, uint8_t * hash, int32_t * length))                   \
    X(7, GetSerial, int32_t, (FnxTspInfo * self, uint8_t serial[20]))                                                  \
    X(8, GetGenTime, int32_t, (FnxTspInfo * self, SYSTEMTIME * time))                                                  \
    X(9,                                                                                                               \
      SetFromRequest,                                                                                                  \
      int32_t,                                                                                                         \
      (FnxTspInfo * self,                                                                                              \
       FnxTspRequest * request,                                                                                        \
       const char* policy,                                                                                             \
       const uint8_t serial[20],                                                                                       \
       const SYSTEMTIME* time))

/*
 * Extension value (classes 4865 alternative names, 4868 basic constraints, 4871 certificate policies,
 * 4897 qualified-certificate statements, 4902 subject directory attributes). 3 the DER extension value.
 * 5 adds a policy identifier. 6 basic constraints (path length only with the CA flag). 7 the statements
 * (compliance; a limit with a 3-letter currency, an amount and exponent 0). 8 adds a name of a kind of
 * ext/Fennix.h (FNX_ALTNAME_*). 9 sets a directory attribute (FNX_DIRATTR_*). Also classes 4885 extended
 * key usages (5 adds an identifier), 4888 key usage (10: bit i = X.509 KeyUsage bit i), 4889 private-key
 * usage period (11: either end may be NULL, not both), 4876 CRL distribution points (12 with a NULL method
 * adds a point of one URI) and 4913 information access (12 adds an access description, 13 removes those of
 * a method; 4 decodes an existing value to change it). An operation that does not belong to the object's
 * class answers FNX_E_UNSUPPORTED.
 */
#define FNX_EXTENSION_VALUE_OPS(X)                                                                                     \
    FNX_OBJECT_BASE_OPS(X, FnxExtensionValue)                                                                          \
    X(3, Encode, int32_t, (FnxExtensionValue * self, DataBlob * out))                                                  \
    X(4, Decode, int32_t, (FnxExtensionValue * self, const DataBlob* in))                                              \
    X(5, AddPolicy, int32_t, (FnxExtensionValue * self, const char* oid))                                              \
    X(6, SetBasicConstraints, int32_t, (FnxExtensionValue * self, int32_t ca, int32_t pathLength))                     \
    X(7,                                                                                                               \
      SetQcStatements,                                                                                                 \
      int32_t,                                                                                                         \
      (FnxExtensionValue * self, int32_t compliance, int32_t hasLimit, int32_t amount, const char* currency))          \
    X(8, AddAltName, int32_t, (FnxExtensionValue * self, int32_t kind, const uint16_t* text))                          \
    X(9, SetDirectoryAttribute, int32_t, (FnxExtensionValue * self, int32_t which, const uint16_t* text))              \
    X(10, SetKeyUsage, int32_t, (FnxExtensionValue * self, int32_t bits))                                              \
    X(11, SetPeriod, int32_t, (FnxExtensionValue * self, const SYSTEMTIME* start, const SYSTEMTIME* end))              \
    X(12, AddAccessPoint, int32_t, (FnxExtensionValue * self, const char* method, const uint16_t* url))                \
    X(13, RemoveAccessPoints, int32_t, (FnxExtensionValue * self, const char* method))

/*
 * Data (class 4901, interface 4138): the content of a ContentInfo of type data. 3/4 the OCTET STRING,
 * 5 a copy of the value (NOT_PRESENT before one is set or decoded), 6 sets it (an empty value is allowed).
 */
#define FNX_DATA_OPS(X)                                                                                                \
    FNX_OBJECT_BASE_OPS(X, FnxData)                                                                                    \
    X(3, Encode, int32_t, (FnxData * self, DataBlob * out))                                                            \
    X(4, Decode, int32_t, (FnxData * self, const DataBlob* in))                                                        \
    X(5, GetValue, int32_t, (FnxData * self, DataBlob * out))                                                          \
    X(6, SetValue, int32_t, (FnxData * self, const DataBlob* value))

/*
 * Message (class 4874, interface 4107): the parsed content of a protected message. 3 its form (0 plain
 * data, 1 signed data, 2 enveloped data; NOT_PRESENT before one is set). 4 the content object with a new
 * reference: a data (4901), signed-data (4900) or enveloped-data (4883) object by the form. 5 sets form and
 * content (a reference is taken; the object must be of the form's class).
 */
#define FNX_MESSAGE_OPS(X)                                                                                             \
    FNX_OBJECT_BASE_OPS(X, FnxMessage)                                                                                 \
    X(3, GetForm, int32_t, (FnxMessage * self, int32_t * form))                                                        \
    X(4, GetContent, int32_t, (FnxMessage * self, void** out))                                                         \
    X(5, SetContent, int32_t, (FnxMessage * self, int32_t form, void* content))

FNX_DECLARE_TABLE(FnxData, FNX_DATA_OPS)
FNX_DECLARE_TABLE(FnxMessage, FNX_MESSAGE_OPS)
FNX_DECLARE_TABLE(FnxSigner, FNX_SIGNER_OPS)
FNX_DECLARE_TABLE(FnxKeyContainer, FNX_KEY_CONTAINER_OPS)
FNX_DECLARE_TABLE(FnxContentInfo, FNX_CONTENT_INFO_OPS)
FNX_DECLARE_TABLE(FnxTspRequest, FNX_TSP_REQUEST_OPS)
FNX_DECLARE_TABLE(FnxTspResponse, FNX_TSP_RESPONSE_OPS)
FNX_DECLARE_TABLE(FnxTspInfo, FNX_TSP_INFO_OPS)
FNX_DECLARE_TABLE(FnxExtensionValue, FNX_EXTENSION_VALUE_OPS)

#define FNX_CHECKED_OPS FnxSignerOps
FNX_SIGNER_OPS(FNX_SLOT_ASSERT)
#undef FNX_CHECKED_OPS
#define FNX_CHECKED_OPS FnxKeyContainerOps
FNX_KEY_CONTAINER_OPS(FNX_SLOT_ASSERT)
#undef FNX_CHECKED_OPS
#define FNX_CHECKED_OPS FnxContentInfoOps
FNX_CONTENT_INFO_OPS(FNX_SLOT_ASSERT)
#undef FNX_CHECKED_OPS
#define FNX_CHECKED_OPS FnxTspRequestOps
FNX_TSP_REQUEST_OPS(FNX_SLOT_ASSERT)
#undef FNX_CHECKED_OPS
#define FNX_CHECKED_OPS FnxTspResponseOps
FNX_TSP_RESPONSE_OPS(FNX_SLOT_ASSERT)
#undef FNX_CHECKED_OPS
#define FNX_CHECKED_OPS FnxTspInfoOps
FNX_TSP_INFO_OPS(FNX_SLOT_ASSERT)
#undef FNX_CHECKED_OPS
#define FNX_CHECKED_OPS FnxExtensionValueOps
FNX_EXTENSION_VALUE_OPS(FNX_SLOT_ASSERT)
#undef FNX_CHECKED_OPS

FNX_STATIC_ASSERT(sizeof(FnxSignerOps) == 34 * sizeof(void*), "signer table size");
FNX_STATIC_ASSERT(sizeof(FnxSignedDataOps) == 20 * sizeof(void*), "signed data table size");

#ifdef __cplusplus
}
#endif

#endif /* QAX_EXT_FENNIX_CMS_H */
