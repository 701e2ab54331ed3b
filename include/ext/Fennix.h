/*
 * Fennix: the PKI object model (certificates and the objects built around them).
 *
 * Every object is a C struct whose first member points to its table of operations; each operation takes
 * the object first. Slots 0 to 2 of every table add a reference, release one and query an interface;
 * encodable objects also have 3 encode and 4 decode. Operations return FNX_OK (0), FNX_NOT_PRESENT (11)
 * when a reading operation finds nothing to read, or another FNX_E_* code on failure.
 *
 * Ownership: an object returned through an out-parameter carries one reference that the caller releases
 * (slot 1). Objects passed in are borrowed. Linked certificates returned by GetKeyAgreementCertificate and
 * GetRSACertificate are borrowed from their certificate. Blocks written into a DataBlob by an operation
 * come from FnxInterface::AllocateBuffer and go back through FnxInterface::FreeBuffer, which wipes them.
 *
 * Texts: names and addresses are UTF-16 (uint16_t units) with a terminating zero; a length argument is
 * in/out: on input the room of the buffer in units (terminator included), on output the units written
 * (terminator excluded). A value that does not fit fails with FNX_E_BUFFER and leaves the buffer empty.
 * Dotted identifiers and narrow texts are char buffers with their room given in bytes.
 *
 * Freestanding C11.
 */
#ifndef QAX_EXT_FENNIX_H
#define QAX_EXT_FENNIX_H

#include "ext/SystemTime.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef QAX_DATABLOB_DEFINED
#define QAX_DATABLOB_DEFINED

/* A length in bytes and the data; an empty block is {0, NULL}. */
typedef struct DataBlob
{
    int32_t length;
    uint8_t* data;
} DataBlob;
#endif

/* Results. */
#define FNX_OK 0
#define FNX_E_FAIL 1        /* unspecified failure, also a caught internal error */
#define FNX_E_ARGUMENT 2    /* a required argument is NULL or out of range */
#define FNX_E_MEMORY 3      /* allocation failed */
#define FNX_E_FORMAT 4      /* the encoding is malformed or not what the object holds */
#define FNX_E_BUFFER 5      /* the value does not fit the caller's buffer */
#define FNX_E_UNSUPPORTED 6 /* algorithm, class, interface or operation not supported */
#define FNX_E_SIGNATURE 7   /* the signature does not verify */
#define FNX_E_NO_ADAPTER 8  /* the algorithm adapter needed is not set */
#define FNX_E_STATE 9       /* the object holds nothing yet (not decoded) */
#define FNX_E_ADAPTER 10    /* the algorithm adapter reported a failure */
#define FNX_NOT_PRESENT 11  /* a reading operation found nothing to read */

/* Key types (public keys and signature algorithms). */
#define FNX_KEY_UNKNOWN 0
#define FNX_KEY_DSTU4145 1
#define FNX_KEY_RSA 2
#define FNX_KEY_ECDSA 3

/* Alternative-name kinds. */
#define FNX_ALTNAME_EMAIL 1
#define FNX_ALTNAME_DNS 2
#define FNX_ALTNAME_PHONE 4
#define FNX_ALTNAME_ADDRESS 5
#define FNX_ALTNAME_URI 6

/* Subject directory attributes, in the order GetDirectoryAttribute numbers them. */
#define FNX_DIRATTR_EDRPOU 0
#define FNX_DIRATTR_DRFO 1
#define FNX_DIRATTR_NBU 2
#define FNX_DIRATTR_SPFM 3
#define FNX_DIRATTR_ORG_CODE 4
#define FNX_DIRATTR_UNIT_CODE 5
#define FNX_DIRATTR_USER_CODE 6

/* Sizes of the key blocks. */
#define FNX_DSTU_PUBLIC_KEY_SIZE 76
#define FNX_DSTU_CURVE_SIZE 100
#define FNX_DSTU_PARAMS_SIZE 156
#define FNX_SBOX_SIZE 64
#define FNX_RSA_PUBLIC_KEY_SIZE 1200
#define FNX_SERIAL_SIZE 20
#define FNX_KEY_ID_SIZE 32

/* Class and interface numbers for FnxInterface::CreateObject. */
#define FNX_CLASS_CERTIFICATE 4870
#define FNX_IID_CERTIFICATE 4102
#define FNX_CLASS_REQUEST 4873
#define FNX_IID_REQUEST 4106
#define FNX_CLASS_CRL 4875
#define FNX_IID_CRL 4110
#define FNX_CLASS_CONTENT_INFO 4879
#define FNX_IID_CONTENT_INFO 4113
#define FNX_CLASS_KEY_CONTAINER 4882
#define FNX_IID_KEY_CONTAINER 4116
#define FNX_CLASS_ENVELOPED_DATA 4883
#define FNX_IID_ENVELOPED_DATA 4117
#define FNX_CLASS_NAME 4887
#define FNX_IID_NAME 4121
#define FNX_CLASS_PRIVATE_KEY 4893
#define FNX_IID_PRIVATE_KEY 4128
#define FNX_CLASS_KEY_ID 4896
#define FNX_IID_KEY_ID 4131
#define FNX_CLASS_SIGNED_DATA 4900
#define FNX_IID_SIGNED_DATA 4136
#define FNX_CLASS_DATA 4901
#define FNX_IID_DATA 4138
#define FNX_CLASS_SIGNER 4918
#define FNX_IID_SIGNER 4193
/* Objects that only the library creates. */
#define FNX_IID_OBJECT 4096
#define FNX_IID_DSTU_PARAMETERS 4140
#define FNX_CLASS_KEY_PARAMETERS 4880
#define FNX_IID_KEY_PARAMETERS 4114
#define FNX_IID_INTERFACE 4097

typedef struct FnxObject FnxObject;
typedef struct FnxCertificate FnxCertificate;
typedef struct FnxKeyId FnxKeyId;
typedef struct FnxParameters FnxParameters;
typedef struct FnxInterface FnxInterface;
typedef struct FnxName FnxName;
typedef struct FnxRequest FnxRequest;
typedef struct FnxCRL FnxCRL;
typedef struct FnxPrivateKey FnxPrivateKey;
typedef struct FnxSingleResponse FnxSingleResponse;
typedef struct FnxOCSPResponse FnxOCSPResponse;
typedef struct FnxCertID FnxCertID;
typedef struct FnxSignedData FnxSignedData;
typedef struct FnxSigner FnxSigner;

/* A slot kept for a later operation: answers FNX_E_UNSUPPORTED. */
typedef int32_t (*FnxReservedOp)(void* self);

/*
 * Table declarations. Each list names the slots in order, X(slot, name, result, parameters); the slot
 * number is checked against the struct layout below, so a list cannot drift from its positions.
 */

#define FNX_OBJECT_BASE_OPS(X, T)                                                                                      \
    X(0, AddRef, int32_t, (T * self))                                                                                  \
    X(1, Release, int32_t, (T * self))                                                                                 \
    X(2, QueryInterface, int32_t, (T * self, int32_t iid, void** out))

/* Any object: the three base operations. */
#define FNX_OBJECT_OPS(X) FNX_OBJECT_BASE_OPS(X, FnxObject)

/*
 * Certificate (class 4870, interface 4102).
 *  3 Encode: the certificate's exact encoding. 4 Decode: a DER certificate (a PEM one is accepted too).
 *  7 GetSerial: 20 bytes, big-endian, right-aligned. 9/17 GetIssuer/GetSubject: the name as text.
 *  10/18 the encoded names, 12 the encoded to-be-signed part, 13 the signature bits, 19 the encoded
 *  subject public key info. 15 validity and 16 private-key usage period (NOT_PRESENT without it).
 *  24 GetDSTUPublicKey: the 76-byte one-coordinate point (little-endian words), its bit length and a new
 *  parameters object (params may be NULL). 25 GetRSAPublicKey: modulus then exponent, 600 bytes each,
 *  least significant byte first. 26 key-usage bits (bit i = X.509 KeyUsage bit i). 28/30 the index-th
 *  extended key usage / policy as dotted text (NOT_PRESENT past the end or without the extension).
 *  32/33 CRL distribution points: kind 0 the distribution points, 1 the freshest-CRL extension.
 *  34 qualified statements: compliance flag, limit flag, amount, exponent, 3-letter currency.
 *  36 the index-th alternative name with its kind (FNX_ALTNAME_*, 0 for kinds not listed).
 *  37 a subject directory attribute (FNX_DIRATTR_*). 38 the first address of an access method in the
 *  authority (where 0) or subject (where 1) information access. 39 verifies the signature with the
 *  issuer's public key (NULL: its own). 50/95 the authority/subject key identifier objects.
 *  98/101 attach the key-agreement/RSA certificate (a reference is taken); 100/103 return them, borrowed.
 * Building (41-49) works on a draft: empty for a new object, the decoded certificate's fields otherwise; the
 *  getters keep answering for the last signed or decoded certificate until 49 signs the draft, except 40,
 *  which reads the draft's extensions while one is open. 41 serial
 *  (20 bytes, big-endian). 42 subject name from its text. 43 validity. 44 takes from an encoded PKCS #10
 *  request (parts: 1 the public key, 2 the subject name, 4 the requested extensions, 8 first check the
 *  request's signature with its own key: FNX_E_SIGNATURE when it fails) and answers its key type.
 *  45 sets an extension from an extension-value object (FnxExtensionValue, ext/FennixCms.h), in place when
 *  the draft has it, else at the end; NULL removes it. 46 copies an extension of another certificate
 *  (NOT_PRESENT when it has none). 47 subject key identifier (1 to 32 bytes; NULL: made from the public key
 *  as MakeDSTUKeyIdentifier or MakeRSAKeyIdentifier makes it). 48 issuer name and authority key identifier
 *  from the issuer's subject and subject key identifier (NULL: the certificate's own, self-signed).
 *  49 signs the draft as a version 3 certificate with the private key's DSTU 4145 signing key (keyType 1)
 *  or RSA key (2).
 */
#define FNX_CERTIFICATE_OPS(X)                                                                                         \
    FNX_OBJECT_BASE_OPS(X, FnxCertificate)                                                                             \
    X(3, Encode, int32_t, (FnxCertificate * self, DataBlob * out))                                                     \
    X(4, Decode, int32_t, (FnxCertificate * self, const DataBlob* in))                                                 \
    X(5, GetVersion, int32_t, (FnxCertificate * self, int32_t * version))                                              \
    X(6, GetSignatureType, int32_t, (FnxCertificate * self, int32_t * keyType))                                        \
    X(7, GetSerial, int32_t, (FnxCertificate * self, uint8_t serial[20]))                                              \
    X(8, GetSignatureAlgorithm, int32_t, (FnxCertificate * self, char* oid, int32_t size))                             \
    X(9, GetIssuer, int32_t, (FnxCertificate * self, uint16_t * name, int32_t * length))                               \
    X(10, GetIssuerEncoded, int32_t, (FnxCertificate * self, DataBlob * out))                                          \
    X(11, Reserved11, int32_t, (FnxCertificate * self))                                                                \
    X(12, GetToBeSigned, int32_t, (FnxCertificate * self, DataBlob * out))                                             \
    X(13, GetSignatureValue, int32_t, (FnxCertificate * self, DataBlob * out))                                         \
    X(14, Reserved14, int32_t, (FnxCertificate * self))                                                                \
    X(15, GetValidity, int32_t, (FnxCertificate * self, SYSTEMTIME * notBefore, SYSTEMTIME * notAfter))                \
    X(16, GetPrivateKeyUsagePeriod, int32_t, (FnxCertificate * self, SYSTEMTIME * start, SYSTEMTIME * end))            \
    X(17, GetSubject, int32_t, (FnxCertificate * self, uint16_t * name, int32_t * length))                             \
    X(18, GetSubjectEncoded, int32_t, (FnxCertificate * self, DataBlob * out))                                         \
    X(19, GetPublicKeyInfo, int32_t, (FnxCertificate * self, DataBlob * out))                                          \
    X(20, GetPublicKeyAlgorithm, int32_t, (FnxCertificate * self, char* oid, int32_t size))                            \
    X(21, Reserved21, int32_t, (FnxCertificate * self))                                                                \
    X(22, Reserved22, int32_t, (FnxCertificate * self))                                                                \
    X(23, GetPublicKeyType, int32_t, (FnxCertificate * self, int32_t * keyType))                                       \
    X(24,                                                                                                              \
      GetDSTUPublicKey,                                                                                                \
      int32_t,                                                                                                         \
      (FnxCertificate * self, uint8_t key[76], int32_t * bits, FnxParameters * *params))                               \
    X(25, GetRSAPublicKey, int32_t, (FnxCertificate * self, uint8_t key[1200], int32_t * bits))                        \
    X(26, GetKeyUsage, int32_t, (FnxCertificate * self, int32_t * usage))                                              \
    X(27, GetExtKeyUsageCount, int32_t, (FnxCertificate * self, int32_t * count))                                      \
    X(28, GetExtKeyUsage, int32_t, (FnxCertificate * self, int32_t index, char* oid, int32_t size))                    \
    X(29, GetPolicyCount, int32_t, (FnxCertificate * self, int32_t * count))                                           \
    X(30, GetPolicy, int32_t, (FnxCertificate * self, int32_t index, char* oid, int32_t size))                         \
    X(31,                                                                                                              \
      GetBasicConstraints,                                                                                             \
      int32_t,                                                                                                         \
      (FnxCertificate * self, int32_t * isCA, int32_t * hasPathLength, int32_t * pathLength))                          \
    X(32, GetCRLPointCount, int32_t, (FnxCertificate * self, int32_t kind, int32_t * count))                           \
    X(33,                                                                                                              \
      GetCRLPoint,                                                                                                     \
      int32_t,                                                                                                         \
      (FnxCertificate * self, int32_t kind, int32_t index, uint16_t * url, int32_t * length))                          \
    X(34,                                                                                                              \
      GetQCStatements,                                                                                                 \
      int32_t,                                                                                                         \
      (FnxCertificate * self,                                                                                          \
       int32_t * compliance,                                                                                           \
       int32_t * hasLimit,                                                                                             \
       int32_t * amount,                                                                                               \
       int32_t * exponent,                                                                                             \
       char currency[4]))                                                                                              \
    X(35, GetAltNameCount, int32_t, (FnxCertificate * self, int32_t * count))                                          \
    X(36,                                                                                                              \
      GetAltName,                                                                                                      \
      int32_t,                                                                                                         \
      (FnxCertificate * self, int32_t index, int32_t * kind, uint16_t * text, int32_t * length))                       \
    X(37, GetDirectoryAttribute, int32_t, (FnxCertificate * self, int32_t which, uint16_t * text, int32_t * length))   \
    X(38,                                                                                                              \
      GetAccessPoint,                                                                                                  \
      int32_t,                                                                                                         \
      (FnxCertificate * self, int32_t where, const char* method, uint16_t* url, int32_t* length))                      \
    X(39, VerifySignature, int32_t, (FnxCertificate * self, FnxCertificate * issuer))                                  \
    X(40, GetExtension, int32_t, (FnxCertificate * self, const char* oid, int32_t* critical, DataBlob* value))         \
    X(41, SetSerial, int32_t, (FnxCertificate * self, const uint8_t serial[20]))                                       \
    X(42, SetSubjectName, int32_t, (FnxCertificate * self, const uint16_t* name))                                      \
    X(43, SetValidity, int32_t, (FnxCertificate * self, const SYSTEMTIME* notBefore, const SYSTEMTIME* notAfter))      \
    X(44, TakeRequest, int32_t, (FnxCertificate * self, const DataBlob* request, int32_t parts, int32_t* keyType))     \
    X(45, SetExtension, int32_t, (FnxCertificate * self, const char* oid, int32_t critical, void* value))              \
    X(46, CopyExtension, int32_t, (FnxCertificate * self, FnxCertificate * from, const char* oid))                     \
    X(47, SetSubjectKeyId, int32_t, (FnxCertificate * self, const uint8_t* id, int32_t length))                        \
    X(48, SetIssuer, int32_t, (FnxCertificate * self, FnxCertificate * issuer))                                        \
    X(49, Sign, int32_t, (FnxCertificate * self, FnxPrivateKey * key, int32_t keyType))                                \
    X(50, GetAuthorityKeyIdObject, int32_t, (FnxCertificate * self, FnxKeyId * *out))                                  \
    FNX_RESERVED_51_94(X)                                                                                              \
    X(95, GetKeyIdObject, int32_t, (FnxCertificate * self, FnxKeyId * *out))                                           \
    X(96, Reserved96, int32_t, (FnxCertificate * self))                                                                \
    X(97, Reserved97, int32_t, (FnxCertificate * self))                                                                \
    X(98, SetKeyAgreementCertificate, int32_t, (FnxCertificate * self, FnxCertificate * linked))                       \
    X(99, Reserved99, int32_t, (FnxCertificate * self))                                                                \
    X(100, GetKeyAgreementCertificate, FnxCertificate*, (FnxCertificate * self))                                       \
    X(101, SetRSACertificate, int32_t, (FnxCertificate * self, FnxCertificate * linked))                               \
    X(102, Reserved102, int32_t, (FnxCertificate * self))                                                              \
    X(103, GetRSACertificate, FnxCertificate*, (FnxCertificate * self))

#define FNX_RESERVED_SLOT(X, n) X(n, Reserved##n, int32_t, (FnxCertificate * self))
#define FNX_RESERVED_51_94(X)                                                                                          \
    FNX_RESERVED_SLOT(X, 51)                                                                                           \
    FNX_RESERVED_SLOT(X, 52)                                                                                           \
    FNX_RESERVED_SLOT(X, 53)                                                                                           \
    FNX_RESERVED_SLOT(X, 54)                                                                                           \
    FNX_RESERVED_SLOT(X, 55)                                                                                           \
    FNX_RESERVED_SLOT(X, 56)                                                                                           \
    FNX_RESERVED_SLOT(X, 57)                                                                                           \
    FNX_RESERVED_SLOT(X, 58)                                                                                           \
    FNX_RESERVED_SLOT(X, 59)                                                                                           \
    FNX_RESERVED_SLOT(X, 60)                                                                                           \
    FNX_RESERVED_SLOT(X, 61)                                                                                           \
    FNX_RESERVED_SLOT(X, 62)                                                                                           \
    FNX_RESERVED_SLOT(X, 63)                                                                                           \
    FNX_RESERVED_SLOT(X, 64)                                                                                           \
    FNX_RESERVED_SLOT(X, 65)                                                                                           \
    FNX_RESERVED_SLOT(X, 66)                                                                                           \
    FNX_RESERVED_SLOT(X, 67)                                                                                           \
    FNX_RESERVED_SLOT(X, 68)                                                                                           \
    FNX_RESERVED_SLOT(X, 69)                                                                                           \
    FNX_RESERVED_SLOT(X, 70)                                                                                           \
    FNX_RESERVED_SLOT(X, 71)                                                                                           \
    FNX_RESERVED_SLOT(X, 72)                                                                                           \
    FNX_RESERVED_SLOT(X, 73)                                                                                           \
    FNX_RESERVED_SLOT(X, 74)                                                                                           \
    FNX_RESERVED_SLOT(X, 75)                                                                                           \
    FNX_RESERVED_SLOT(X, 76)                                                                                           \
    FNX_RESERVED_SLOT(X, 77)                                                                                           \
    FNX_RESERVED_SLOT(X, 78)                                                                                           \
    FNX_RESERVED_SLOT(X, 79)                                                                                           \
    FNX_RESERVED_SLOT(X, 80)                                                                                           \
    FNX_RESERVED_SLOT(X, 81)                                                                                           \
    FNX_RESERVED_SLOT(X, 82)                                                                                           \
    FNX_RESERVED_SLOT(X, 83)                                                                                           \
    FNX_RESERVED_SLOT(X, 84)                                                                                           \
    FNX_RESERVED_SLOT(X, 85)                                                                                           \
    FNX_RESERVED_SLOT(X, 86)                                                                                           \
    FNX_RESERVED_SLOT(X, 87)                                                                                           \
    FNX_RESERVED_SLOT(X, 88)                                                                                           \
    FNX_RESERVED_SLOT(X, 89)                                                                                           \
    FNX_RESERVED_SLOT(X, 90)                                                                                           \
    FNX_RESERVED_SLOT(X, 91)                                                                                           \
    FNX_RESERVED_SLOT(X, 92)                                                                                           \
    FNX_RESERVED_SLOT(X, 93)                                                                                           \
    FNX_RESERVED_SLOT(X, 94)

/*
 * Key identifier (class 4896, interface 4131): the subject and authority key identifier extensions.
 *  3 GetValue: 32 bytes, a shorter identifier followed by zero bytes. 4 SetValue: 1 to 32 bytes.
 *  5 GetLength: the identifier's own length in bytes.
 */
#define FNX_KEY_ID_OPS(X)                                                                                              \
    FNX_OBJECT_BASE_OPS(X, FnxKeyId)                                                                                   \
    X(3, GetValue, int32_t, (FnxKeyId * self, uint8_t id[32]))                                                         \
    X(4, SetValue, int32_t, (FnxKeyId * self, const uint8_t* id, int32_t length))                                      \
    X(5, GetLength, int32_t, (FnxKeyId * self, int32_t * length))

/*
 * DSTU 4145 parameters of a public key (interface 4140).
 *  3 Encode: the encoded parameters. 5 GetValues: curve block (100 bytes), parameter block (156 bytes),
 *  substitution block (64 bytes; the default one when the key names none) and the indicator: 1 when
 *  the parameters name a standard curve, else 0; each output may be NULL.
 *  6 GetNamedCurve: the standard curve's dotted identifier and index (NOT_PRESENT for explicit ones).
 *  7 IsLittleEndian: 1 for the little-endian form of the key and signature, 0 for the big-endian one.
 *  8 SetValues: parameters from the three blocks (a named curve when the blocks are a standard one's, the
 *  table carried when it is not the default one), little-endian form; class 4880 (interface 4114) makes an
 *  empty parameters object for it.
 */
#define FNX_PARAMETERS_OPS(X)                                                                                          \
    FNX_OBJECT_BASE_OPS(X, FnxParameters)                                                                              \
    X(3, Encode, int32_t, (FnxParameters * self, DataBlob * out))                                                      \
    X(4, Decode, int32_t, (FnxParameters * self, const DataBlob* in))                                                  \
    X(5,                                                                                                               \
      GetValues,                                                                                                       \
      int32_t,                                                                                                         \
      (FnxParameters * self, uint8_t curve[100], uint8_t params[156], uint8_t sbox[64], int32_t * indicator))          \
    X(6, GetNamedCurve, int32_t, (FnxParameters * self, char* oid, int32_t size, int32_t* index))                      \
    X(7, IsLittleEndian, int32_t, (FnxParameters * self, int32_t * littleEndian))                                      \
    X(8, SetValues, int32_t, (FnxParameters * self, const uint8_t* curve, const uint8_t* params, const uint8_t* sbox))

/* A slot kept for a later operation of an object of type T. */
#define FNX_RESERVED_FOR(X, T, n) X(n, Reserved##n, int32_t, (T * self))

/*
 * Name (class 4887, interface 4121): a distinguished name. 3 GetName: its text form (normalised);
 * 4 SetName: from a text form; 5 Encode / 6 Decode: DER.
 */
#define FNX_NAME_OPS(X)                                                                                                \
    FNX_OBJECT_BASE_OPS(X, FnxName)                                                                                    \
    X(3, GetName, int32_t, (FnxName * self, uint16_t * name, int32_t * length))                                        \
    X(4, SetName, int32_t, (FnxName * self, const uint16_t* name))                                                     \
    X(5, Encode, int32_t, (FnxName * self, DataBlob * out))                                                            \
    X(6, Decode, int32_t, (FnxName * self, const DataBlob* in))

/*
 * Objects of the CRL, private-key, OCSP and signed-data parts. The positions below are fixed;
 * reserved slots answer FNX_E_UNSUPPORTED until their operations are built.
 *  CRL: 7 issuer name, 38 signature key type, 42 authority key identifier
 *  (FNX_NOT_PRESENT when absent). Private key: 5 key kinds (1 in the first when a DSTU 4145 key is present,
 *  2 in the second when an RSA key is present, else 0). OCSP response: 10 number of single responses,
 *  11 single response by index (six reserved arguments, NULL), 24 number of carried certificates,
 *  25 carried certificate by index (new reference). Single response: 12 serial number of its certificate
 *  identifier. Signed data: 5 number of certificates, 7 add a certificate.
 */
/*
 * CRL (class 4875, interface 4110), the other slots. 5 version (1 or 2). 6 this and next update
 * (NOT_PRESENT for a next update the list lacks). 8 CRL number, 9 base number of a delta CRL (20 bytes;
 * NOT_PRESENT). 11 the index-th entry: reason -1 when it has none, hasInvalidity 0 or 1; 12 the entry of a
 * serial, found through an index built at decoding (NOT_PRESENT when not revoked). 13 the index-th address
 * of the freshest-CRL extension. 14 verifies with the issuer's key. 15-21 build a list (a list with
 * extensions is encoded as version 2): times, number, an entry (reason -1 for none, invalidity date may be
 * NULL), the freshest-CRL address, the issuer's freshest-CRL extension (NOT_PRESENT when it has none), the
 * delta indicator, issuer name and authority key identifier from the issuer certificate. 22 signs with the
 * private key's DSTU 4145 signing key (keyType 1) or RSA key (2) and encodes.
 */
#define FNX_CRL_OPS(X)                                                                                                 \
    FNX_OBJECT_BASE_OPS(X, FnxCRL)                                                                                     \
    X(3, Encode, int32_t, (FnxCRL * self, DataBlob * out))                                                             \
    X(4, Decode, int32_t, (FnxCRL * self, const DataBlob* in))                                                         \
    X(5, GetVersion, int32_t, (FnxCRL * self, int32_t * version))                                                      \
    X(6, GetTimes, int32_t, (FnxCRL * self, SYSTEMTIME * thisUpdate, SYSTEMTIME * nextUpdate))                         \
    X(7, GetIssuer, int32_t, (FnxCRL * self, uint16_t * name, int32_t * length))                                       \
    X(8, GetNumber, int32_t, (FnxCRL * self, uint8_t number[20]))                                                      \
    X(9, GetDeltaIndicator, int32_t, (FnxCRL * self, uint8_t baseNumber[20]))                                          \
    X(10, GetEntryCount, int32_t, (FnxCRL * self, int32_t * count))                                                    \
    X(11,                                                                                                              \
      GetEntry,                                                                                                        \
      int32_t,                                                                                                         \
      (FnxCRL * self,                                                                                                  \
       int32_t index,                                                                                                  \
       uint8_t serial[20],                                                                                             \
       SYSTEMTIME * time,                                                                                              \
       int32_t * reason,                                                                                               \
       SYSTEMTIME * invalidity,                                                                                        \
       int32_t * hasInvalidity))                                                                                       \
    X(12,                                                                                                              \
      FindEntry,                                                                                                       \
      int32_t,                                                                                                         \
      (FnxCRL * self,                                                                                                  \
       const uint8_t serial[20],                                                                                       \
       SYSTEMTIME* time,                                                                                               \
       int32_t* reason,                                                                                                \
       SYSTEMTIME* invalidity,                                                                                         \
       int32_t* hasInvalidity))                                                                                        \
    X(13, GetDeltaPoint, int32_t, (FnxCRL * self, int32_t index, uint16_t * url, int32_t * length))                    \
    X(14, VerifySignature, int32_t, (FnxCRL * self, FnxCertificate * issuer))                                          \
    X(15, SetTimes, int32_t, (FnxCRL * self, const SYSTEMTIME* thisUpdate, const SYSTEMTIME* nextUpdate))              \
    X(16, SetNumber, int32_t, (FnxCRL * self, const uint8_t number[20]))                                               \
    X(17,                                                                                                              \
      AddEntry,                                                                                                        \
      int32_t,                                                                                                         \
      (FnxCRL * self, const uint8_t serial[20], const SYSTEMTIME* time, int32_t reason, const SYSTEMTIME* invalidity)) \
    X(18, SetDeltaPoint, int32_t, (FnxCRL * self, const uint16_t* url))                                                \
    X(19, CopyDeltaPoints, int32_t, (FnxCRL * self, FnxCertificate * issuer))                                          \
    X(20, SetDeltaIndicator, int32_t, (FnxCRL * self, const uint8_t baseNumber[20]))                                   \
    X(21, SetIssuer, int32_t, (FnxCRL * self, FnxCertificate * issuer))                                                \
    X(22, Sign, int32_t, (FnxCRL * self, FnxPrivateKey * key, int32_t keyType))                                        \
    FNX_RESERVED_FOR(X, FnxCRL, 23)                                                                                    \
    FNX_RESERVED_FOR(X, FnxCRL, 24)                                                                                    \
    FNX_RESERVED_FOR(X, FnxCRL, 25)                                                                                    \
    FNX_RESERVED_FOR(X, FnxCRL, 26)                                                                                    \
    FNX_RESERVED_FOR(X, FnxCRL, 27)                                                                                    \
    FNX_RESERVED_FOR(X, FnxCRL, 28)                                                                                    \
    FNX_RESERVED_FOR(X, FnxCRL, 29)                                                                                    \
    FNX_RESERVED_FOR(X, FnxCRL, 30)                                                                                    \
    FNX_RESERVED_FOR(X, FnxCRL, 31)                                                                                    \
    FNX_RESERVED_FOR(X, FnxCRL, 32)                                                                                    \
    FNX_RESERVED_FOR(X, FnxCRL, 33)                                                                                    \
    FNX_RESERVED_FOR(X, FnxCRL, 34)                                                                                    \
    FNX_RESERVED_FOR(X, FnxCRL, 35)                                                                                    \
    FNX_RESERVED_FOR(X, FnxCRL, 36)                                                                                    \
    FNX_RESERVED_FOR(X, FnxCRL, 37)                                                                                    \
    X(38, GetSignatureType, int32_t, (FnxCRL * self, int32_t * keyType))                                               \
    FNX_RESERVED_FOR(X, FnxCRL, 39)                                                                                    \
    FNX_RESERVED_FOR(X, FnxCRL, 40)                                                                                    \
    FNX_RESERVED_FOR(X, FnxCRL, 41)                                                                                    \
    X(42, GetAuthorityKeyIdObject, int32_t, (FnxCRL * self, FnxKeyId * *out))

/*
 * Private key (class 4893, interface 4128). 3/4 the unprotected encoding (handle with care).
 *  5 kinds: first 1 when the DSTU 4145 signing key is present, second 2 when the RSA key is.
 *  6/7 a DSTU 4145 key (which 0 signing, 1 key agreement); privateKey NULL: held by a key module.
 *  7 reads it: bits = the private value's length in bits (order length - 1; 0 for a key module), and any
 *  of the outputs may be NULL; NOT_PRESENT when absent. 8/9 the RSA key; 9 gives the modulus bits and, when
 *  privateKey is given, a block with the DER RSAPrivateKey (empty for a key module).
 *  10 the substitution block of the signing key's hashes. 11 checks that a key's private value belongs to its
 *  public key (which 0 signing, 1 key agreement, 2 RSA; a key held by a key module is asked through it).
 */
#define FNX_PRIVATE_KEY_OPS(X)                                                                                         \
    FNX_OBJECT_BASE_OPS(X, FnxPrivateKey)                                                                              \
    X(3, Encode, int32_t, (FnxPrivateKey * self, DataBlob * out))                                                      \
    X(4, Decode, int32_t, (FnxPrivateKey * self, const DataBlob* in))                                                  \
    X(5, GetKeyKinds, int32_t, (FnxPrivateKey * self, int32_t * first, int32_t * second))                              \
    X(6,                                                                                                               \
      SetDSTUKey,                                                                                                      \
      int32_t,                                                                                                         \
      (FnxPrivateKey * self,                                                                                           \
       int32_t which,                                                                                                  \
       const uint8_t* privateKey,                                                                                      \
       const uint8_t* publicKey,                                                                                       \
       const uint8_t* curve,                                                                                           \
       const uint8_t* params,                                                                                          \
       const uint8_t* sbox,                                                                                            \
       const uint8_t* keyId,                                                                                           \
       int32_t agreement1,                                                                                             \
       int32_t agreement2))                                                                                            \
    X(7,                                                                                                               \
      GetDSTUKey,                                                                                                      \
      int32_t,                                                                                                         \
      (FnxPrivateKey * self,                                                                                           \
       int32_t which,                                                                                                  \
       int32_t * bits,                                                                                                 \
       uint8_t * publicKey,                                                                                            \
       uint8_t * curve,                                                                                                \
       uint8_t * params,                                                                                               \
       uint8_t * sbox,                                                                                                 \
       uint8_t * keyId))                                                                                               \
    X(8,                                                                                                               \
      SetRSAKey,                                                                                                       \
      int32_t,                                                                                                         \
      (FnxPrivateKey * self,                                                                                           \
       const uint8_t* publicKey,                                                                                       \
       const uint8_t* privateKey,                                                                                      \
       int32_t privateLength,                                                                                          \
       const uint8_t keyId[20]))                                                                                       \
    X(9,                                                                                                               \
      GetRSAKey,                                                                                                       \
      int32_t,                                                                                                         \
      (FnxPrivateKey * self, uint8_t * publicKey, int32_t * bits, DataBlob * privateKey, uint8_t keyId[20]))           \
    X(10, GetHashParameters, int32_t, (FnxPrivateKey * self, uint8_t sbox[64]))                                        \
    X(11, CheckKeyPairs, int32_t, (FnxPrivateKey * self, int32_t which))

/*
 * OCSP single response, the other slots: 5 status (FNX_OCSP_* of ext/FennixStatus.h), revocation time and
 * CRL reason (-1 when absent) of a revoked certificate; 6 its certificate identifier (new reference).
 * OCSP response (class 4891, interface 4149), the other slots: 5/6 response status (0 successful). 7 the
 * responder: kind 1 by name (text), 2 by key (32 bytes); NOT_PRESENT without response data. 8 the
 * responder named by a certificate's subject. 9/12 production time. 13/14 nonce extension. 15 adds a
 * single response (FNX_OCSP_*; a revoked one with its time, the production time when NULL, and CRL reason,
 * -1 for none), updated at the production time. 16 carries a certificate. 17 signs as CRL slot 22.
 * 18 verifies with the signer's key. 19 key type of the signature. Slot 11's first four reserved arguments
 * may point to the status (int32_t), revocation time (SYSTEMTIME), CRL reason (int32_t) and a new
 * certificate identifier (FnxCertID*).
 */
#define FNX_SINGLE_RESPONSE_OPS(X)                                                                                     \
    FNX_OBJECT_BASE_OPS(X, FnxSingleResponse)                                                                          \
    FNX_RESERVED_FOR(X, FnxSingleResponse, 3)                                                                          \
    FNX_RESERVED_FOR(X, FnxSingleResponse, 4)                                                                          \
    X(5,                                                                                                               \
      GetStatus,                                                                                                       \
      int32_t,                                                                                                         \
      (FnxSingleResponse * self, int32_t * status, SYSTEMTIME * revocationTime, int32_t * reason))                     \
    X(6, GetCertId, int32_t, (FnxSingleResponse * self, FnxCertID * *out))                                             \
    FNX_RESERVED_FOR(X, FnxSingleResponse, 7)                                                                          \
    FNX_RESERVED_FOR(X, FnxSingleResponse, 8)                                                                          \
    FNX_RESERVED_FOR(X, FnxSingleResponse, 9)                                                                          \
    FNX_RESERVED_FOR(X, FnxSingleResponse, 10)                                                                         \
    FNX_RESERVED_FOR(X, FnxSingleResponse, 11)                                                                         \
    X(12, GetSerial, int32_t, (FnxSingleResponse * self, uint8_t serial[20]))

#define FNX_OCSP_RESPONSE_OPS(X)                                                                                       \
    FNX_OBJECT_BASE_OPS(X, FnxOCSPResponse)                                                                            \
    X(3, Encode, int32_t, (FnxOCSPResponse * self, DataBlob * out))                                                    \
    X(4, Decode, int32_t, (FnxOCSPResponse * self, const DataBlob* in))                                                \
    X(5, GetStatus, int32_t, (FnxOCSPResponse * self, int32_t * status))                                               \
    X(6, SetStatus, int32_t, (FnxOCSPResponse * self, int32_t status))                                                 \
    X(7,                                                                                                               \
      GetResponder,                                                                                                    \
      int32_t,                                                                                                         \
      (FnxOCSPResponse * self, int32_t * kind, uint16_t * name, int32_t * length, uint8_t keyId[32]))                  \
    X(8, SetResponderName, int32_t, (FnxOCSPResponse * self, FnxCertificate * responder))                              \
    X(9, GetProducedAt, int32_t, (FnxOCSPResponse * self, SYSTEMTIME * time))                                          \
    X(10, GetSingleResponseCount, int32_t, (FnxOCSPResponse * self, int32_t * count))                                  \
    X(11,                                                                                                              \
      GetSingleResponse,                                                                                               \
      int32_t,                                                                                                         \
      (FnxOCSPResponse * self,                                                                                         \
       int32_t index,                                                                                                  \
       void* r1,                                                                                                       \
       void* r2,                                                                                                       \
       void* r3,                                                                                                       \
       void* r4,                                                                                                       \
       void* r5,                                                                                                       \
       void* r6,                                                                                                       \
       FnxSingleResponse** out))                                                                                       \
    X(12, SetProducedAt, int32_t, (FnxOCSPResponse * self, const SYSTEMTIME* time))                                    \
    X(13, GetNonce, int32_t, (FnxOCSPResponse * self, DataBlob * out))                                                 \
    X(14, SetNonce, int32_t, (FnxOCSPResponse * self, const uint8_t* nonce, int32_t length))                           \
    X(15,                                                                                                              \
      AddSingleResponse,                                                                                               \
      int32_t,                                                                                                         \
      (FnxOCSPResponse * self, FnxCertID * id, int32_t status, const SYSTEMTIME* revocationTime, int32_t reason))      \
    X(16, AddCertificate, int32_t, (FnxOCSPResponse * self, FnxCertificate * cert))                                    \
    X(17, Sign, int32_t, (FnxOCSPResponse * self, FnxPrivateKey * key, int32_t keyType))                               \
    X(18, VerifySignature, int32_t, (FnxOCSPResponse * self, FnxCertificate * signer))                                 \
    X(19, GetSignatureKeyType, int32_t, (FnxOCSPResponse * self, int32_t * keyType))                                   \
    FNX_RESERVED_FOR(X, FnxOCSPResponse, 20)                                                                           \
    FNX_RESERVED_FOR(X, FnxOCSPResponse, 21)                                                                           \
    FNX_RESERVED_FOR(X, FnxOCSPResponse, 22)                                                                           \
    FNX_RESERVED_FOR(X, FnxOCSPResponse, 23)                                                                           \
    X(24, GetCertificateCount, int32_t, (FnxOCSPResponse * self, int32_t * count))                                     \
    X(25, GetCertificate, int32_t, (FnxOCSPResponse * self, int32_t index, FnxCertificate * *out))

/*
 * Signed data (class 4900, interface 4136). 3/4 the bare SignedData (BER read). 5-8 carried certificates:
 * 6 the index-th as a new certificate object (FNX_E_FORMAT when that entry is not a certificate), 8 removes
 * the index-th. 9/10 encapsulated content type. 11 whether content is embedded, 12 a copy of it
 * (NOT_PRESENT when detached), 13 embeds content. 16 the index-th signer (live). 17 appends a signer
 * (shared). 18/19 as a ContentInfo of type signed data.
 */
#define FNX_SIGNED_DATA_OPS(X)                                                                                         \
    FNX_OBJECT_BASE_OPS(X, FnxSignedData)                                                                              \
    X(3, Encode, int32_t, (FnxSignedData * self, DataBlob * out))                                                      \
    X(4, Decode, int32_t, (FnxSignedData * self, const DataBlob* in))                                                  \
    X(5, GetCertificateCount, int32_t, (FnxSignedData * self, int32_t * count))                                        \
    X(6, GetCertificate, int32_t, (FnxSignedData * self, int32_t index, FnxCertificate * *out))                        \
    X(7, AddCertificate, int32_t, (FnxSignedData * self, FnxCertificate * cert))                                       \
    X(8, RemoveCertificate, int32_t, (FnxSignedData * self, int32_t index))                                            \
    X(9, GetContentType, int32_t, (FnxSignedData * self, char* oid, int32_t size))                                     \
    X(10, SetContentType, int32_t, (FnxSignedData * self, const char* oid))                                            \
    X(11, HasContent, int32_t, (FnxSignedData * self, int32_t * embedded))                                             \
    X(12, GetContent, int32_t, (FnxSignedData * self, DataBlob * out))                                                 \
    X(13, SetContent, int32_t, (FnxSignedData * self, const DataBlob* content))                                        \
    X(14, AddDigestAlgorithm, int32_t, (FnxSignedData * self, const char* oid))                                        \
    X(15, GetSignerCount, int32_t, (FnxSignedData * self, int32_t * count))                                            \
    X(16, GetSigner, int32_t, (FnxSignedData * self, int32_t index, FnxSigner * *out))                                 \
    X(17, AddSigner, int32_t, (FnxSignedData * self, FnxSigner * signer))                                              \
    X(18, EncodeContentInfo, int32_t, (FnxSignedData * self, DataBlob * out))                                          \
    X(19, DecodeContentInfo, int32_t, (FnxSignedData * self, const DataBlob* in))

/*
 * The library's interface (PKIGetInterface).
 *  4/5 hand over the algorithm adapters (the CSP and CSPI tables; borrowed, they must outlive the
 *  library's use). 6 AllocateBuffer: a zero-filled block of size bytes (size 0 gives {0, NULL}).
 *  7 FreeBuffer: wipes and frees a block from AllocateBuffer, then sets it to {0, NULL}.
 *  8 TextToWide: code page 1251 to UTF-16. 9 WideToText: UTF-16 to code page 1251 (characters outside it
 *  become '?'); lengths as described at the top. 10 CreateObject: a new object with one reference.
 *  13 ParseName / 14 BuildName: the name record of ten UTF-16 fields and a name text.
 *  15 HashNameDSTU: GOST 34.311 (default table) of the DER encoding of a name text; 16 HashName: SHA of bits
 *  160, 224, 256, 384 or 512 of it. 17 MakeRSAKeyIdentifier: SHA-1 of the RSAPublicKey encoding of a key in
 *  the 1200-byte form (modulus then exponent, 600 bytes each, least significant byte first).
 *  18 MakeDSTUKeyIdentifier: GOST 34.311 with the given table (NULL: default) of the key's encoding as an
 *  OCTET STRING of its first `length` bytes ((m + 7) / 8), as certificates' subject key identifiers are made.
 */
#define FNX_INTERFACE_OPS(X)                                                                                           \
    FNX_OBJECT_BASE_OPS(X, FnxInterface)                                                                               \
    X(3, GetVersion, int32_t, (FnxInterface * self, int32_t * version))                                                \
    X(4, SetCSP, int32_t, (FnxInterface * self, void* csp))                                                            \
    X(5, SetCSPI, int32_t, (FnxInterface * self, void* cspi))                                                          \
    X(6, AllocateBuffer, int32_t, (FnxInterface * self, DataBlob * out, int32_t size))                                 \
    X(7, FreeBuffer, int32_t, (FnxInterface * self, DataBlob * block))                                                 \
    X(8, TextToWide, int32_t, (FnxInterface * self, const char* text, uint16_t* wide, int32_t* length))                \
    X(9, WideToText, int32_t, (FnxInterface * self, const uint16_t* wide, char* text, int32_t* size))                  \
    X(10, CreateObject, int32_t, (FnxInterface * self, int32_t classId, int32_t iid, void** out))                      \
    X(11, Reserved11, int32_t, (FnxInterface * self))                                                                  \
    X(12, Reserved12, int32_t, (FnxInterface * self))                                                                  \
    X(13, ParseName, int32_t, (FnxInterface * self, const uint16_t* name, uint16_t* record))                           \
    X(14, BuildName, int32_t, (FnxInterface * self, const uint16_t* record, uint16_t* name, int32_t* length))          \
    X(15, HashNameDSTU, int32_t, (FnxInterface * self, const uint16_t* name, uint8_t hash[32]))                        \
    X(16, HashName, int32_t, (FnxInterface * self, const uint16_t* name, int32_t bits, uint8_t* hash))                 \
    X(17, MakeRSAKeyIdentifier, int32_t, (FnxInterface * self, const uint8_t* publicKey, uint8_t id[20]))              \
    X(18,                                                                                                              \
      MakeDSTUKeyIdentifier,                                                                                           \
      int32_t,                                                                                                         \
      (FnxInterface * self, const uint8_t* publicKey, int32_t length, const uint8_t* sbox, uint8_t* id))

/* Declares one member of an operations struct. */
#define FNX_DECLARE_OP(slot, name, result, params) result(*name) params;

#define FNX_DECLARE_TABLE(Type, LIST)                                                                                  \
    typedef struct Type##Ops                                                                                           \
    {                                                                                                                  \
        LIST(FNX_DECLARE_OP)                                                                                           \
    } Type##Ops;                                                                                                       \
    struct Type                                                                                                        \
    {                                                                                                                  \
        const Type##Ops* ops;                                                                                          \
    };

FNX_DECLARE_TABLE(FnxObject, FNX_OBJECT_OPS)
FNX_DECLARE_TABLE(FnxCertificate, FNX_CERTIFICATE_OPS)
FNX_DECLARE_TABLE(FnxKeyId, FNX_KEY_ID_OPS)
FNX_DECLARE_TABLE(FnxParameters, FNX_PARAMETERS_OPS)
FNX_DECLARE_TABLE(FnxInterface, FNX_INTERFACE_OPS)
FNX_DECLARE_TABLE(FnxName, FNX_NAME_OPS)
FNX_DECLARE_TABLE(FnxCRL, FNX_CRL_OPS)
FNX_DECLARE_TABLE(FnxPrivateKey, FNX_PRIVATE_KEY_OPS)
FNX_DECLARE_TABLE(FnxSingleResponse, FNX_SINGLE_RESPONSE_OPS)
FNX_DECLARE_TABLE(FnxOCSPResponse, FNX_OCSP_RESPONSE_OPS)
FNX_DECLARE_TABLE(FnxSignedData, FNX_SIGNED_DATA_OPS)

/* The name record of ParseName/BuildName: ten UTF-16 fields, each with room for its terminator. */
typedef struct FnxNameRecord
{
    uint16_t serialNumber[65];
    uint16_t country[3];
    uint16_t state[129];
    uint16_t locality[129];
    uint16_t organisation[65];
    uint16_t unit[65];
    uint16_t commonName[65];
    uint16_t surname[41];
    uint16_t givenName[33];
    uint16_t title[65];
} FnxNameRecord;

/* The name text of GetIssuer/GetSubject never needs more than this many units with its terminator. */
#define FNX_NAME_TEXT_UNITS 2050

/* Positions of the slots, checked in every translation unit that includes this header. */
#ifdef __cplusplus
#define FNX_STATIC_ASSERT static_assert
#else
#define FNX_STATIC_ASSERT _Static_assert
#endif

#define FNX_SLOT_ASSERT(slot, name, result, params)                                                                    \
    FNX_STATIC_ASSERT(offsetof(FNX_CHECKED_OPS, name) == (slot) * sizeof(void*), "slot of " #name);

#define FNX_CHECKED_OPS FnxCertificateOps
FNX_CERTIFICATE_OPS(FNX_SLOT_ASSERT)
#undef FNX_CHECKED_OPS
#define FNX_CHECKED_OPS FnxKeyIdOps
FNX_KEY_ID_OPS(FNX_SLOT_ASSERT)
#undef FNX_CHECKED_OPS
#define FNX_CHECKED_OPS FnxParametersOps
FNX_PARAMETERS_OPS(FNX_SLOT_ASSERT)
#undef FNX_CHECKED_OPS
#define FNX_CHECKED_OPS FnxInterfaceOps
FNX_INTERFACE_OPS(FNX_SLOT_ASSERT)
#undef FNX_CHECKED_OPS

#define FNX_CHECKED_OPS FnxNameOps
FNX_NAME_OPS(FNX_SLOT_ASSERT)
#undef FNX_CHECKED_OPS
#define FNX_CHECKED_OPS FnxCRLOps
FNX_CRL_OPS(FNX_SLOT_ASSERT)
#undef FNX_CHECKED_OPS
#define FNX_CHECKED_OPS FnxPrivateKeyOps
FNX_PRIVATE_KEY_OPS(FNX_SLOT_ASSERT)
#undef FNX_CHECKED_OPS
#define FNX_CHECKED_OPS FnxSingleResponseOps
FNX_SINGLE_RESPONSE_OPS(FNX_SLOT_ASSERT)
#undef FNX_CHECKED_OPS
#define FNX_CHECKED_OPS FnxOCSPResponseOps
FNX_OCSP_RESPONSE_OPS(FNX_SLOT_ASSERT)
#undef FNX_CHECKED_OPS
#define FNX_CHECKED_OPS FnxSignedDataOps
FNX_SIGNED_DATA_OPS(FNX_SLOT_ASSERT)
#undef FNX_CHECKED_OPS

FNX_STATIC_ASSERT(sizeof(FnxCertificateOps) == 104 * sizeof(void*), "certificate table size");
FNX_STATIC_ASSERT(sizeof(FnxInterfaceOps) == 19 * sizeof(void*), "interface table size");
FNX_STATIC_ASSERT(sizeof(FnxNameRecord) == 1320 && offsetof(FnxNameRecord, commonName) == 912, "name record layout");
FNX_STATIC_ASSERT(sizeof(DataBlob) == 16 && offsetof(DataBlob, data) == 8, "DataBlob layout");
FNX_STATIC_ASSERT(sizeof(SYSTEMTIME) == 16, "SYSTEMTIME layout");

/* Entry points of libFennix.so. */
typedef int32_t (*PKIInitializeFn)(void);
typedef int32_t (*PKIFinalizeFn)(void);
typedef int32_t (*PKIGetInterfaceFn)(FnxInterface** out);

#ifdef __cplusplus
}
#endif

#endif /* QAX_EXT_FENNIX_H */
