/*
 * SFennix: the provider's table of PKI operations over the object model (ext/Fennix.h).
 *
 * The object is a C struct whose first member points to its table of 261 operations; each operation takes the
 * object first. The dialog library calls the operations by position, so the order below is a binary interface.
 *
 * Results: operations that report success return 1 for success and 0 for failure; a few return a count, a
 * comparison, a kind or nothing, as their notes say. No operation lets an exception out.
 * Objects returned through out-parameters carry one reference the caller releases (slot 1 of the object);
 * objects passed in are borrowed. Every block returned to a caller comes from AllocateBlob/AllocateMemory and
 * goes back through FreeBlob/FreeMemory (blocks are wiped on release).
 * Texts are NUL-terminated code page 1251 in caller buffers of the sizes below. A value that identifies
 * something (a name, identifier, serial or key-identifier text, a code, an address) and does not fit makes
 * the operation fail; a display text (names of usages, roles and policies, postal address, telephone) is cut
 * at a character boundary.
 * Times are SYSTEMTIME in UTC unless an operation says otherwise; serial numbers are 20 bytes big-endian,
 * right-aligned; DSTU 4145 key identifiers are 32 bytes.
 *
 * Freestanding C11.
 */
#ifndef QAX_NOSTREL_SFENNIX_H
#define QAX_NOSTREL_SFENNIX_H

#include "ext/Fennix.h"
#include "ext/FennixCms.h"
#include "ext/FennixRequests.h"
#include "ext/FennixStatus.h"
#include "nostrel/Records.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Only pointers to the adapter type appear in the table: GetCSP (slot 11) returns one, borrowed,
   so the caller never releases it through slot 1. An incomplete declaration is therefore enough
   for the operations list below, and a caller that only passes the pointer along does not need the
   adapter's members. Declaring the tag here, at file scope and before the list, gives every later
   mention of struct CSPObject in the table the same type. */
struct CSPObject;

/* Room of the caller's buffers, in bytes with the terminator. */
#define SFNX_NAME_TEXT_SIZE 1028 /* subject and issuer texts */
/* Room for 256 characters and the terminator. These addresses identify a service, so under the
   rule above an address that does not fit makes the operation fail rather than being cut. A
   300-character OCSP address therefore yields failure, not a 256-character prefix that would point
   somewhere else. GetCertificateRequestInfo (slot 50) writes its CRL and delta-CRL points into
   buffers of this size, per the slot notes. */
#define SFNX_URL_SIZE 257        /* CRL, OCSP, CA-issuers and time-stamping addresses */
/* A postal address is a display text. When it is longer than 131 characters the operation still
   succeeds and keeps the leading characters up to a character boundary, then the terminator. In
   code page 1251 each character is one byte, so at most 131 bytes of text survive. A caller
   therefore cannot read a full buffer as proof that it holds the whole address; it may have been
   shortened. */
#define SFNX_ADDRESS_SIZE 132    /* postal address */
/* This has the same room as the postal address but the opposite rule. An e-mail address identifies
   its owner, so one of 132 characters or more makes the operation fail instead of being shortened.
   A failure from an operation that fills this buffer, such as GetCertificateSubjectInfo (slot 65)
   or GetCertificateRequestInfo (slot 50), can come from an address that is too long, not only from
   undecodable input. */
#define SFNX_EMAIL_SIZE 132      /* e-mail address */
/* A telephone number is a display text, so it is cut, not refused. 35 characters fit before the
   terminator, and a 40-character number comes back as its first 35 with success. Apart from the
   codes and the currency, this is the smallest text buffer in the interface. */
#define SFNX_PHONE_SIZE 36       /* telephone */
/* Room for 259 characters and the terminator. A DNS name is a name, which the rule above treats as
   identifying, so a longer one fails the operation rather than being cut to a different, still
   well-formed host name. */
#define SFNX_DNS_SIZE 260        /* DNS name */
/* One size serves every code buffer: 11 characters and the terminator. Codes identify their
   holder, so a 12-character code fails the operation, while a shorter one, such as an 8-character
   code, is copied whole with its terminator. GetCertificateSubjectInfo (slot 65) and
   GetCertificateRequestInfo (slot 50) each take seven such buffers (EDRPOU, DRFO, NBU, SPFM,
   organisation, unit and user codes). Each one needs the full 12 bytes, because the operation may
   write that much. */
#define SFNX_CODE_SIZE 12        /* EDRPOU, DRFO, NBU, SPFM, organisation, unit and user codes */
/* Dotted identifiers get 259 characters and the terminator, and an identifier that does not fit
   fails the operation. Per the slot notes, this size is used for several outputs: the x output of
   GetCertificateDSTUParameters (slot 63) when the indicator says the curve is named, the policy of
   GetTimeStampTokenInfo (slot 117), and the DVCS policy and digest algorithm (slots 159-173).
   SFNX_REQUEST_EKU_LIST_SIZE below is built from it: 32 × 260 + 1 = 8321 bytes. */
#define SFNX_OID_SIZE 260        /* dotted identifiers */
/* This holds display names of usages, extended usages, policies and roles: 259 characters and the
   terminator. It has the same number as SFNX_OID_SIZE but follows the opposite rule. A longer name
   is cut at a character boundary and the operation still succeeds, whereas an identifier of the
   same length would fail. A caller can therefore show whatever comes back, but should not use it
   to look up an identifier again. */
#define SFNX_DISPLAY_SIZE 260    /* usage, extended-usage, policy and role display names */
/* Room for three characters and the terminator, which is enough for a currency code of a monetary
   limit. A currency code is a code, so a longer value fails the operation and never arrives
   truncated to three letters. On the input side, operations that take a currency argument (slots
   24, 27, 38 and 258) receive the same kind of text. */
#define SFNX_CURRENCY_SIZE 4     /* currency code */
/* The buffer is sized for the longer of the two forms that KeyIdToText (slot 78) can write, chosen
   by its separated argument, so one buffer works for both settings. A key-identifier text
   identifies something, so a result that does not fit fails instead of being cut. This makes 97
   bytes a minimum the caller must provide, not a hint. The binary identifier behind it is always
   the 32 bytes stated in the header notes. */
#define SFNX_KEY_ID_TEXT_SIZE 97 /* 32-byte key identifier, with or without separators */
/* The same arrangement applies to serial texts: SerialToText (slot 80) writes the plain or the
   separated form into this room, depending on separated, and a text that does not fit fails. The
   binary serial is 20 bytes, big-endian and right-aligned, so a short serial keeps its leading
   zero bytes; for example, serial 0x0102 is eighteen zero bytes followed by 01 02. */
#define SFNX_SERIAL_TEXT_SIZE 61 /* 20-byte serial, with or without separators */
/* This is a fixed 1024 bytes, not derived from SFNX_OID_SIZE, so widening identifiers does not
   widen these two lists. The two list sizes are not interchangeable. A buffer of
   SFNX_REQUEST_EKU_LIST_SIZE (8321 bytes) gives more than enough room here. A 1024-byte buffer
   handed to GetCertificateRequestInfo (slot 50) gives less than the 8321 bytes that operation
   needs. */
#define SFNX_EKU_LIST_SIZE 1024  /* SubjectTypeToExtKeyUsage and EnumExtKeyUsageNames lists */
/* GetCertificateRequestInfo's list: at most 32 identifiers, each NUL-terminated, and the closing empty one. */
#define SFNX_REQUEST_EKU_LIST_SIZE (32 * SFNX_OID_SIZE + 1)

/*
 * Owner information (FillCertOwnerInfo, FreeCertOwnerInfo): a filled flag and 17 texts in code page 1251 on
 * the provider's heap (empty texts where the certificate has nothing), released by FreeCertOwnerInfo.
 */
/* CertOwnerInfo and SFennixSignerPart: nostrel/Records.h. */

/*
 * Signers' times (GetSignerInfo, DecodeSignedDataSigner): a signer without a signing-time attribute gets an
 * all-zero time (wYear 0): its time is unavailable, never "now".
 */

typedef struct SFennixObject SFennixObject;

/*
 * Notes on the built operations (slot: meaning of the result when not 1/0):
 *  2 AllocateMemory: the zero-filled block, or NULL. 3 FreeMemory, 5 FreeBlob: nothing.
 *  6 CompareBlobs: 1 equal. 7 CompareTimes: -1, 0, 1 (-1 when either time is invalid).
 *  8/9: Kyiv local time (UTC+2, UTC+3 from the last Sunday of March to the last Sunday of October).
 *  10 GetFennix, 11 GetCSP: the interface and adapter, borrowed.
 *  63 GetCertificateDSTUParameters: curve 100, parameters 156, sbox 64 bytes; indicator 1 for a named curve,
 *     then x receives its dotted identifier (SFNX_OID_SIZE) and y its index (int32_t).
 *  64-75, 147-154: as named; keys: 76 bytes DSTU 4145, 1200 bytes RSA (modulus, exponent, 600 bytes each,
 *     least significant byte first).
 *  82 HexPairToByte: the byte. 84 KeyUsageToText: nonzero when a named bit was set. 85 ExtKeyUsageToText:
 *     nothing. 86 PolicyToText: nonzero. 142 SubjectTypeToIndex: 1-6 or 16. 143 SubjectTypeToText: 1.
 *  92 RequestStatusToText (88 bytes), 93 CertificateStatusToText (28 bytes each), 106 NumberToSerial,
 *     135 ReasonToStatusCodes: nothing. 96 NoOperation: 1. 139-141 GetSerialPart1-3: the 32-bit value.
 *  104 GetCRLInfo: flags 0x01 next update (else 30827-01-01), 0x02 authority key id, 0x04 CRL number.
 *  105 GetRevokedCertificate: flags 0x01 reason, 0x02 invalidity date. 158 MakeCRLFileName: 32 bytes.
 *  134 GetOCSPResponseStatus: responderName 1025 bytes. 138 GetOCSPCertStatus: status 0 good, 1 unknown,
 *     2 revoked, with the status pair of 93.
 *  12 ComposeName (out SFNX_NAME_TEXT_SIZE), 13 SplitName (each output as many bytes as its field of
 *     FnxNameRecord has characters), 14/15 NameHashDSTU/SHA1 (32/20 bytes): nothing.
 *  17-19: keyId (32 bytes; an RSA identifier is 20 bytes then zeros) may be NULL. 19: the RSA private key is
 *     a DER RSAPrivateKey of privateLength bytes (0: held by a key module).
 *  111 NumbersToSerial, 116 TimeStampPolicyToText (room for the identifier, at least 24 bytes),
 *     123 RevocationReasonToText (28 bytes), 226/228 FreeSignerInfo/FreeCertOwnerInfo, 233 LongNumberToText:
 *     nothing. 113: statusText 1025 bytes. 117: signer issuer 1025 bytes, policy SFNX_OID_SIZE, imprintEx 64.
 *  174, 176, 178, 190-191, 203, 252: issuer texts of 1025 bytes; 252 and 190-191 give a signer without a
 *     signing time an all-zero time (unavailable). 110 MakeTimeStampResponse: a token only when status is 0
 *     or 1 (granted).
 *  196-201 signer attributes by model number (FNX_ATTR_*): form 1 the value's DER element, form 2 a text
 *     (UTF-8 string value; 1025 bytes out), form 3 a 32-bit INTEGER.
 *  225 FillSignerInfo: the Filled flag of the owner part.
 *  22 MakeDSTUKeyRequest: 76-byte private value and public key, curve 100, parameters 156, sbox 64 bytes; with
 *     alternativeForm the curve and parameter blocks come from alt1 and alt2. 23 MakeRSAKeyRequest: the
 *     adapter's RSA private key (ext/Cspi.h), the 1200-byte public key, *keyBits the modulus bits.
 *  24-36 request and keys records (layouts in the facade's SFennixRequestRecords.cpp): 28, 29 and 35 return
 *     pointers into the record; 25 serial = 8 key-identifier bytes (top bit cleared) and three words
 *     little-endian (139-141 read them).
 *  50 GetCertificateRequestInfo: texts in the sizes of 65, CRL points SFNX_URL_SIZE, the list
 *     SFNX_REQUEST_EKU_LIST_SIZE, signer issuer SFNX_NAME_TEXT_SIZE. 51 GetRequestKind: 0 without a request
 *     type. 61 GetStatusChangeRequestInfo: names SFNX_NAME_TEXT_SIZE.
 *  159-173 DVCS (RFC 3029; what the values stand for: the model's ext/FennixRequests.h and Dvcs codec): request
 *     service 1-4 and message; notice status and text (SFNX_NAME_TEXT_SIZE); information service, serial,
 *     response time, policy and digest algorithm (SFNX_OID_SIZE each), digest (a new block).
 *  230/231 MakeCertificateRequest(Ex): a new request from an encoded one with the extensions of the role.
 *  27, 30, 37, 38, 43 issuing: serials 20 bytes; extended-key-usage lists NUL-separated, ending with an empty
 *     identifier; a null or empty text leaves its extension out.
 *  87-91 protected messages: the payload is word1 and word2 (32-bit, little-endian) then the data; forms 0
 *     plain data, 1 signed data, 2 signed data enveloped for one recipient. Issuer texts 1025 bytes, originator
 *     keys 76 bytes. 91 UnprotectMessage refuses a plain message: it has no signature to check the sender by.
 */
#define SFENNIX_OPERATIONS(X)                                                                                          \
    X(0, ReadFileBlob, int32_t, (SFennixObject * self, const char* fileName, DataBlob* out))                           \
    X(1, WriteFileBlob, int32_t, (SFennixObject * self, const char* fileName, const DataBlob* data))                   \
    X(2, AllocateMemory, void*, (SFennixObject * self, int32_t size))                                                  \
    X(3, FreeMemory, void, (SFennixObject * self, void* p))                                                            \
    X(4, AllocateBlob, int32_t, (SFennixObject * self, DataBlob * out, int32_t size))                                  \
    X(5, FreeBlob, void, (SFennixObject * self, DataBlob * block))                                                     \
    X(6, CompareBlobs, int32_t, (SFennixObject * self, const DataBlob* a, const DataBlob* b))                          \
    X(7, CompareTimes, int32_t, (SFennixObject * self, const SYSTEMTIME* a, const SYSTEMTIME* b))                      \
    X(8, UtcToLocalTime, int32_t, (SFennixObject * self, const SYSTEMTIME* utc, SYSTEMTIME* out))                      \
    X(9, LocalTimeToUtc, int32_t, (SFennixObject * self, const SYSTEMTIME* local, SYSTEMTIME* out))                    \
    X(10, GetFennix, FnxInterface*, (SFennixObject * self))                                                            \
    X(11, GetCSP, struct CSPObject*, (SFennixObject * self))                                                           \
    X(12,                                                                                                              \
      ComposeName,                                                                                                     \
      void,                                                                                                            \
      (SFennixObject * self,                                                                                           \
       const char* serialNumber,                                                                                       \
       const char* country,                                                                                            \
       const char* state,                                                                                              \
       const char* locality,                                                                                           \
       const char* organisation,                                                                                       \
       const char* unit,                                                                                               \
       const char* commonName,                                                                                         \
       const char* surname,                                                                                            \
       const char* givenName,                                                                                          \
       const char* title,                                                                                              \
       char* out))                                                                                                     \
    X(13,                                                                                                              \
      SplitName,                                                                                                       \
      void,                                                                                                            \
      (SFennixObject * self,                                                                                           \
       const char* name,                                                                                               \
       char* serialNumber,                                                                                             \
       char* country,                                                                                                  \
       char* state,                                                                                                    \
       char* locality,                                                                                                 \
       char* organisation,                                                                                             \
       char* unit,                                                                                                     \
       char* commonName,                                                                                               \
       char* surname,                                                                                                  \
       char* givenName,                                                                                                \
       char* title))                                                                                                   \
    X(14, NameHashDSTU, void, (SFennixObject * self, const char* name, uint8_t* out))                                  \
    X(15, NameHashSHA1, void, (SFennixObject * self, const char* name, uint8_t* out))                                  \
    X(16, CreatePrivateKey, int32_t, (SFennixObject * self, FnxPrivateKey * *out))                                     \
    X(17,                                                                                                              \
      AddDSTUKeyToPrivateKey,                                                                                          \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxPrivateKey * key,                                                                                            \
       const uint8_t* privateValue,                                                                                    \
       const uint8_t* publicKey,                                                                                       \
       const uint8_t* curve,                                                                                           \
       const uint8_t* parameters,                                                                                      \
       const uint8_t* sbox,                                                                                            \
       uint8_t* keyId))                                                                                                \
    X(18,                                                                                                              \
      AddDSTUAgreementKeyToPrivateKey,                                                                                 \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxPrivateKey * key,                                                                                            \
       const uint8_t* privateValue,                                                                                    \
       const uint8_t* publicKey,                                                                                       \
       const uint8_t* curve,                                                                                           \
       const uint8_t* parameters,                                                                                      \
       const uint8_t* sbox,                                                                                            \
       int32_t agreement1,                                                                                             \
       int32_t agreement2,                                                                                             \
       uint8_t* keyId))                                                                                                \
    X(19,                                                                                                              \
      AddRSAKeyToPrivateKey,                                                                                           \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxPrivateKey * key,                                                                                            \
       const uint8_t* publicKey,                                                                                       \
       const uint8_t* privateKey,                                                                                      \
       int32_t privateLength,                                                                                          \
       uint8_t* keyId))                                                                                                \
    X(20,                                                                                                              \
      ProtectPrivateKeyEx,                                                                                             \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxPrivateKey * key,                                                                                            \
       const void* p1,                                                                                                 \
       const void* p2,                                                                                                 \
       const void* p3,                                                                                                 \
       const char* password,                                                                                           \
       DataBlob* out))                                                                                                 \
    X(21,                                                                                                              \
      MakeProtectedKey,                                                                                                \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       const char* password,                                                                                           \
       const uint8_t* privateValue,                                                                                    \
       const uint8_t* curve,                                                                                           \
       const uint8_t* parameters,                                                                                      \
       const uint8_t* sbox,                                                                                            \
       int32_t hasAgreement,                                                                                           \
       const uint8_t* agreementValue,                                                                                  \
       const uint8_t* agreementCurve,                                                                                  \
       const uint8_t* agreementParameters,                                                                             \
       int32_t agreement1,                                                                                             \
       int32_t agreement2,                                                                                             \
       const void* p1,                                                                                                 \
       const void* p2,                                                                                                 \
       const void* p3,                                                                                                 \
       const uint8_t* publicKey,                                                                                       \
       const uint8_t* agreementPublicKey,                                                                              \
       DataBlob* out))                                                                                                 \
    X(22,                                                                                                              \
      MakeDSTUKeyRequest,                                                                                              \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       const uint8_t* privateValue,                                                                                    \
       const uint8_t* publicKey,                                                                                       \
       const uint8_t* curve,                                                                                           \
       const uint8_t* parameters,                                                                                      \
       int32_t alternativeForm,                                                                                        \
       const uint8_t* alt1,                                                                                            \
       const uint8_t* alt2,                                                                                            \
       const uint8_t* sbox,                                                                                            \
       DataBlob* out))                                                                                                 \
    X(23,                                                                                                              \
      MakeRSAKeyRequest,                                                                                               \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       const struct CSPIRSAPrivateKey* rsaPrivate,                                                                     \
       const uint8_t* rsaPublic,                                                                                       \
       int32_t* keyBits,                                                                                               \
       DataBlob* out))                                                                                                 \
    X(24,                                                                                                              \
      MakeRequestRecord,                                                                                               \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       const uint8_t* block,                                                                                           \
       const SYSTEMTIME* notBefore,                                                                                    \
       const SYSTEMTIME* notAfter,                                                                                     \
       const SYSTEMTIME* keyStart,                                                                                     \
       const SYSTEMTIME* keyEnd,                                                                                       \
       const char* ekuList,                                                                                            \
       int32_t ekuListLength,                                                                                          \
       int32_t type,                                                                                                   \
       int32_t subtype,                                                                                                \
       const char* crlDstu,                                                                                            \
       const char* deltaCrlDstu,                                                                                       \
       const char* crlRsa,                                                                                             \
       const char* deltaCrlRsa,                                                                                        \
       const char* ocspUrl,                                                                                            \
       const char* tspUrl,                                                                                             \
       const DataBlob* signingRequest,                                                                                 \
       const DataBlob* agreementRequest,                                                                               \
       const DataBlob* rsaRequest,                                                                                     \
       int32_t hasLimit,                                                                                               \
       int32_t limitAmount,                                                                                            \
       const char* currency,                                                                                           \
       DataBlob* out))                                                                                                 \
    X(25,                                                                                                              \
      MakeCertificateSerial,                                                                                           \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxCertificate * issuer,                                                                                        \
       FnxRequest * request,                                                                                           \
       int32_t w1,                                                                                                     \
       int32_t w2,                                                                                                     \
       int32_t w3,                                                                                                     \
       uint8_t * out))                                                                                                 \
    X(26,                                                                                                              \
      GetSerialPrefix,                                                                                                 \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxCertificate * issuer, FnxRequest * request, uint8_t * out))                            \
    X(27,                                                                                                              \
      IssueCertificate,                                                                                                \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxCertificate * issuer,                                                                                        \
       FnxPrivateKey * issuerKey,                                                                                      \
       const DataBlob* request,                                                                                        \
       const uint8_t* serial,                                                                                          \
       const char* subject,                                                                                            \
       const SYSTEMTIME* notBefore,                                                                                    \
       const SYSTEMTIME* notAfter,                                                                                     \
       const SYSTEMTIME* keyStart,                                                                                     \
       const SYSTEMTIME* keyEnd,                                                                                       \
       const char* address,                                                                                            \
       const char* phone,                                                                                              \
       const char* dnsName,                                                                                            \
       const char* email,                                                                                              \
       int32_t type,                                                                                                   \
       int32_t subtype,                                                                                                \
       const char* ekuList,                                                                                            \
       const char* crl,                                                                                                \
       const char* deltaCrl,                                                                                           \
       const char* ocsp,                                                                                               \
       const char* caIssuers,                                                                                          \
       const char* tsp,                                                                                                \
       const char* edrpou,                                                                                             \
       const char* drfo,                                                                                               \
       const char* nbu,                                                                                                \
       const char* spfm,                                                                                               \
       const char* orgCode,                                                                                            \
       const char* unitCode,                                                                                           \
       const char* userCode,                                                                                           \
       const char* uri,                                                                                                \
       int32_t qualified,                                                                                              \
       int32_t hasLimit,                                                                                               \
       int32_t amount,                                                                                                 \
       const char* currency,                                                                                           \
       int32_t dual,                                                                                                   \
       int32_t agreement,                                                                                              \
       int32_t pathLength,                                                                                             \
       DataBlob* out))                                                                                                 \
    X(28,                                                                                                              \
      GetRequestRecordEntry,                                                                                           \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       const DataBlob* record,                                                                                         \
       int32_t n,                                                                                                      \
       DataBlob* request,                                                                                              \
       int32_t* type,                                                                                                  \
       int32_t* subtype,                                                                                               \
       int32_t* keyType,                                                                                               \
       int32_t* usage,                                                                                                 \
       const char** crlPoint,                                                                                          \
       const char** deltaCrlPoint))                                                                                    \
    X(29,                                                                                                              \
      GetRequestRecordFields,                                                                                          \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       const DataBlob* record,                                                                                         \
       uint8_t* block,                                                                                                 \
       const SYSTEMTIME** notBefore,                                                                                   \
       const SYSTEMTIME** notAfter,                                                                                    \
       const SYSTEMTIME** keyStart,                                                                                    \
       const SYSTEMTIME** keyEnd,                                                                                      \
       const char** ekuList))                                                                                          \
    X(30,                                                                                                              \
      IssueCertificateFromRecord,                                                                                      \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxCertificate * issuer,                                                                                        \
       FnxPrivateKey * issuerKey,                                                                                      \
       const DataBlob* record,                                                                                         \
       int32_t n,                                                                                                      \
       int32_t serialWord3,                                                                                            \
       const char* defaultCrl,                                                                                         \
       const char* defaultDeltaCrl,                                                                                    \
       const char* defaultOcsp,                                                                                        \
       const char* caIssuers,                                                                                          \
       const char* defaultTsp,                                                                                         \
       DataBlob* out))                                                                                                 \
    X(31, CreateKeysRecord, int32_t, (SFennixObject * self, int32_t version, int32_t room, DataBlob * out))            \
    X(32, SetKeysRecordInfo, int32_t, (SFennixObject * self, DataBlob * record, int32_t status, int32_t info))         \
    X(33,                                                                                                              \
      AddKeyToKeysRecord,                                                                                              \
      int32_t,                                                                                                         \
      (SFennixObject * self, DataBlob * record, int32_t keyType, int32_t usage, const DataBlob* key))                  \
    X(34, GetKeysRecordInfo, int32_t, (SFennixObject * self, const DataBlob* record, int32_t* status, int32_t* info))  \
    X(35,                                                                                                              \
      EnumKeysRecord,                                                                                                  \
      int32_t,                                                                                                         \
      (SFennixObject * self, const DataBlob* record, int32_t n, DataBlob* key, int32_t* keyType, int32_t* usage))      \
    X(36,                                                                                                              \
      GetKeyFromKeysRecord,                                                                                            \
      int32_t,                                                                                                         \
      (SFennixObject * self, const DataBlob* record, int32_t keyType, int32_t usage, DataBlob* out))                   \
    X(37,                                                                                                              \
      RenewCertificate,                                                                                                \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxCertificate * issuer,                                                                                        \
       FnxPrivateKey * issuerKey,                                                                                      \
       const DataBlob* request,                                                                                        \
       FnxCertificate* old,                                                                                            \
       int32_t serialWord3,                                                                                            \
       int32_t usageFlags,                                                                                             \
       int32_t keepEndDates,                                                                                           \
       DataBlob* out))                                                                                                 \
    X(38,                                                                                                              \
      IssueCertificateEx,                                                                                              \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxCertificate * issuer,                                                                                        \
       FnxPrivateKey * issuerKey,                                                                                      \
       const DataBlob* request,                                                                                        \
       const uint8_t* serial,                                                                                          \
       const SYSTEMTIME* notBefore,                                                                                    \
       const SYSTEMTIME* notAfter,                                                                                     \
       const SYSTEMTIME* keyStart,                                                                                     \
       const SYSTEMTIME* keyEnd,                                                                                       \
       int32_t type,                                                                                                   \
       int32_t subtype,                                                                                                \
       const char* ekuList,                                                                                            \
       const char* crl,                                                                                                \
       const char* deltaCrl,                                                                                           \
       const char* ocsp,                                                                                               \
       const char* caIssuers,                                                                                          \
       const char* tsp,                                                                                                \
       int32_t qualified,                                                                                              \
       int32_t hasLimit,                                                                                               \
       int32_t amount,                                                                                                 \
       const char* currency,                                                                                           \
       int32_t dual,                                                                                                   \
       int32_t agreement,                                                                                              \
       int32_t pathLength,                                                                                             \
       DataBlob* out))                                                                                                 \
    X(39,                                                                                                              \
      OpenPrivateKeyContainer,                                                                                         \
      int32_t,                                                                                                         \
      (SFennixObject * self, const DataBlob* container, const char* password, FnxPrivateKey** out))                    \
    X(40,                                                                                                              \
      ProtectPrivateKey,                                                                                               \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxPrivateKey * key, const char* password, DataBlob* out))                                \
    X(41, SeedRandomFromKey, int32_t, (SFennixObject * self, FnxPrivateKey * key))                                     \
    X(42, DecodeCertificate, int32_t, (SFennixObject * self, const DataBlob* data, FnxCertificate** out))              \
    X(43,                                                                                                              \
      ReissueCertificate,                                                                                              \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       const DataBlob* certificate,                                                                                    \
       FnxPrivateKey* issuerKey,                                                                                       \
       FnxCertificate* issuer,                                                                                         \
       const SYSTEMTIME* notBefore,                                                                                    \
       const SYSTEMTIME* notAfter,                                                                                     \
       const uint8_t* serial,                                                                                          \
       int32_t qualified,                                                                                              \
       const char* crl,                                                                                                \
       const char* deltaCrl,                                                                                           \
       int32_t makeCA,                                                                                                 \
       DataBlob* out))                                                                                                 \
    X(44, VerifyCertificateSignature, int32_t, (SFennixObject * self, FnxCertificate * cert, FnxCertificate * issuer)) \
    X(45, DecodeCertificateRequest, int32_t, (SFennixObject * self, const DataBlob* data, FnxRequest** out))           \
    X(46, VerifyRequestWithCertificate, int32_t, (SFennixObject * self, FnxRequest * request, FnxCertificate * cert))  \
    X(47, VerifyRequestSignature, int32_t, (SFennixObject * self, FnxRequest * request))                               \
    X(48,                                                                                                              \
      GetPrivateKeyDSTUInfo,                                                                                           \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxPrivateKey * key,                                                                                            \
       int32_t * signingBits,                                                                                          \
       int32_t * agreementBits,                                                                                        \
       uint8_t * signingKeyId,                                                                                         \
       uint8_t * agreementKeyId))                                                                                      \
    X(49, GetPrivateKeyRSAInfo, int32_t, (SFennixObject * self, FnxPrivateKey * key, int32_t * bits, uint8_t * keyId)) \
    X(50,                                                                                                              \
      GetCertificateRequestInfo,                                                                                       \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxRequest * request,                                                                                           \
       char* subject,                                                                                                  \
       char* address,                                                                                                  \
       char* phone,                                                                                                    \
       char* dns,                                                                                                      \
       char* email,                                                                                                    \
       char* crlPoint,                                                                                                 \
       char* deltaCrlPoint,                                                                                            \
       char* edrpou,                                                                                                   \
       char* drfo,                                                                                                     \
       char* nbu,                                                                                                      \
       char* spfm,                                                                                                     \
       char* orgCode,                                                                                                  \
       char* unitCode,                                                                                                 \
       char* userCode,                                                                                                 \
       uint8_t* keyId,                                                                                                 \
       SYSTEMTIME* notBefore,                                                                                          \
       SYSTEMTIME* notAfter,                                                                                           \
       int32_t* hasValidity,                                                                                           \
       SYSTEMTIME* keyStart,                                                                                           \
       SYSTEMTIME* keyEnd,                                                                                             \
       int32_t* hasKeyPeriod,                                                                                          \
       char* ekuList,                                                                                                  \
       char* signerIssuer,                                                                                             \
       uint8_t* signerSerial))                                                                                         \
    X(51, GetRequestKind, int32_t, (SFennixObject * self, FnxRequest * request, int32_t * type, int32_t * subtype))    \
    X(52,                                                                                                              \
      GetRequestDSTUPublicKey,                                                                                         \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxRequest * request, uint8_t * key, int32_t * bits))                                     \
    X(53,                                                                                                              \
      GetRequestRSAPublicKey,                                                                                          \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxRequest * request, uint8_t * key, int32_t * bits))                                     \
    X(54, GetRequestKeyIdentifier, int32_t, (SFennixObject * self, FnxRequest * request, uint8_t * out))               \
    X(55, CertificateMatchesRequest, int32_t, (SFennixObject * self, FnxCertificate * cert, FnxRequest * request))     \
    X(56, CertificateMatchesKey, int32_t, (SFennixObject * self, FnxCertificate * cert, FnxPrivateKey * key))          \
    X(57,                                                                                                              \
      RequestMatchesKey,                                                                                               \
      int32_t,                                                                                                         \
      (SFennixObject * self, int32_t agreement, FnxRequest * request, FnxPrivateKey * key))                            \
    X(58, VerifySelfSignedCertificate, int32_t, (SFennixObject * self, FnxCertificate * cert))                         \
    X(59,                                                                                                              \
      MakeStatusChangeRequest,                                                                                         \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxCertificate * target,                                                                                        \
       FnxCertificate * signer,                                                                                        \
       FnxPrivateKey * signerKey,                                                                                      \
       const char* ownerName,                                                                                          \
       const uint8_t* ownerKeyId,                                                                                      \
       const char* issuerName,                                                                                         \
       const uint8_t* serial,                                                                                          \
       int32_t changeType,                                                                                             \
       int32_t reason,                                                                                                 \
       DataBlob* out))                                                                                                 \
    X(60, DecodeStatusChangeRequest, int32_t, (SFennixObject * self, const DataBlob* data, FnxStatusChange** out))     \
    X(61,                                                                                                              \
      GetStatusChangeRequestInfo,                                                                                      \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxStatusChange * request,                                                                                      \
       char* ownerName,                                                                                                \
       uint8_t* ownerKeyId,                                                                                            \
       char* issuerName,                                                                                               \
       uint8_t* serial,                                                                                                \
       int32_t* changeType,                                                                                            \
       int32_t* reason,                                                                                                \
       char* requesterIssuer,                                                                                          \
       uint8_t* requesterSerial))                                                                                      \
    X(62,                                                                                                              \
      VerifyStatusChangeRequest,                                                                                       \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxStatusChange * request, FnxCertificate * cert))                                        \
    X(63,                                                                                                              \
      GetCertificateDSTUParameters,                                                                                    \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxCertificate * cert,                                                                                          \
       uint8_t * curve,                                                                                                \
       uint8_t * parameters,                                                                                           \
       int32_t * indicator,                                                                                            \
       void* x,                                                                                                        \
       void* y,                                                                                                        \
       uint8_t* sbox))                                                                                                 \
    X(64,                                                                                                              \
      GetCertificateValidity,                                                                                          \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxCertificate * cert,                                                                                          \
       SYSTEMTIME * notBefore,                                                                                         \
       SYSTEMTIME * notAfter,                                                                                          \
       int32_t * hasKeyPeriod,                                                                                         \
       SYSTEMTIME * keyStart,                                                                                          \
       SYSTEMTIME * keyEnd))                                                                                           \
    X(65,                                                                                                              \
      GetCertificateSubjectInfo,                                                                                       \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxCertificate * cert,                                                                                          \
       char* subject,                                                                                                  \
       uint8_t* keyId,                                                                                                 \
       int32_t* reserved,                                                                                              \
       void* spare,                                                                                                    \
       char* address,                                                                                                  \
       char* phone,                                                                                                    \
       char* dns,                                                                                                      \
       char* email,                                                                                                    \
       char* edrpou,                                                                                                   \
       char* drfo,                                                                                                     \
       char* nbu,                                                                                                      \
       char* spfm,                                                                                                     \
       char* orgCode,                                                                                                  \
       char* unitCode,                                                                                                 \
       char* userCode,                                                                                                 \
       char* uri))                                                                                                     \
    X(66,                                                                                                              \
      GetCertificateIssuerAndSerial,                                                                                   \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxCertificate * cert, char* issuer, uint8_t* serial, uint8_t* authorityKeyId))           \
    X(67,                                                                                                              \
      GetCertificateDSTUPublicKey,                                                                                     \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxCertificate * cert, uint8_t * key, int32_t * bits))                                    \
    X(68,                                                                                                              \
      GetCertificateRSAPublicKey,                                                                                      \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxCertificate * cert, uint8_t * key, int32_t * bits))                                    \
    X(69, GetCertificateKeyUsage, int32_t, (SFennixObject * self, FnxCertificate * cert, int32_t * usage))             \
    X(70, GetCertificateExtKeyUsage, int32_t, (SFennixObject * self, FnxCertificate * cert, int32_t index, char* oid)) \
    X(71, GetCertificatePolicy, int32_t, (SFennixObject * self, FnxCertificate * cert, int32_t index, char* oid))      \
    X(72,                                                                                                              \
      GetCertificateBasicConstraints,                                                                                  \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxCertificate * cert, int32_t * isCA, int32_t * pathLength))                             \
    X(73, GetCertificateCRLPoint, int32_t, (SFennixObject * self, FnxCertificate * cert, int32_t kind, char* url))     \
    X(74,                                                                                                              \
      GetCertificateQCStatements,                                                                                      \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxCertificate * cert,                                                                                          \
       int32_t * compliance,                                                                                           \
       int32_t * hasLimit,                                                                                             \
       int32_t * limit,                                                                                                \
       char* currency))                                                                                                \
    X(75,                                                                                                              \
      GetCertificateAccessPoints,                                                                                      \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxCertificate * cert, char* ocsp, char* caIssuers, char* tsp))                           \
    X(76,                                                                                                              \
      IsCertificateOfSubjectType,                                                                                      \
      int32_t,                                                                                                         \
      (SFennixObject * self, int32_t type, int32_t subtype, FnxCertificate * cert))                                    \
    X(77,                                                                                                              \
      GetCertificateSubjectType,                                                                                       \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxCertificate * cert, int32_t * type, int32_t * subtype))                                \
    X(78, KeyIdToText, int32_t, (SFennixObject * self, const uint8_t* id, int32_t separated, char* out))               \
    X(79, TextToKeyId, int32_t, (SFennixObject * self, const char* text, uint8_t* out))                                \
    X(80, SerialToText, int32_t, (SFennixObject * self, const uint8_t* serial, int32_t separated, char* out))          \
    X(81, TextToSerial, int32_t, (SFennixObject * self, const char* text, uint8_t* out))                               \
    X(82, HexPairToByte, uint8_t, (SFennixObject * self, int32_t lowDigit, int32_t highDigit))                         \
    X(83,                                                                                                              \
      BytesToText,                                                                                                     \
      int32_t,                                                                                                         \
      (SFennixObject * self, const uint8_t* data, int32_t length, int32_t bits, int32_t separated, char* out))         \
    X(84, KeyUsageToText, int32_t, (SFennixObject * self, int32_t usage, char* out))                                   \
    X(85, ExtKeyUsageToText, void, (SFennixObject * self, const char* oid, char* out))                                 \
    X(86, PolicyToText, int32_t, (SFennixObject * self, const char* oid, char* out))                                   \
    X(87,                                                                                                              \
      ProtectMessage,                                                                                                  \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       int32_t word1,                                                                                                  \
       int32_t word2,                                                                                                  \
       const DataBlob* data,                                                                                           \
       int32_t form,                                                                                                   \
       FnxPrivateKey* key,                                                                                             \
       FnxCertificate* cert,                                                                                           \
       FnxCertificate* recipient,                                                                                      \
       DataBlob* out))                                                                                                 \
    X(88,                                                                                                              \
      ParseMessage,                                                                                                    \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       const DataBlob* message,                                                                                        \
       int32_t* originForm,                                                                                            \
       char* issuer,                                                                                                   \
       uint8_t* serial,                                                                                                \
       uint8_t* originatorKey,                                                                                         \
       int32_t* originatorKeyLength,                                                                                   \
       int32_t* keyType,                                                                                               \
       int32_t* form,                                                                                                  \
       FnxMessage** out))                                                                                              \
    X(89,                                                                                                              \
      DecryptMessage,                                                                                                  \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxMessage * message,                                                                                           \
       FnxPrivateKey * key,                                                                                            \
       FnxCertificate * own,                                                                                           \
       FnxCertificate * sender,                                                                                        \
       const uint8_t* originatorKey,                                                                                   \
       int32_t originatorKeyLength,                                                                                    \
       int32_t* form,                                                                                                  \
       char* signerIssuer,                                                                                             \
       uint8_t* signerSerial,                                                                                          \
       FnxSignedData** out))                                                                                           \
    X(90,                                                                                                              \
      VerifyMessage,                                                                                                   \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxMessage * message,                                                                                           \
       int32_t form,                                                                                                   \
       FnxSignedData * signedData,                                                                                     \
       FnxCertificate * signer,                                                                                        \
       int32_t * word1,                                                                                                \
       int32_t * word2,                                                                                                \
       DataBlob * payload))                                                                                            \
    X(91,                                                                                                              \
      UnprotectMessage,                                                                                                \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxMessage * message,                                                                                           \
       FnxPrivateKey * key,                                                                                            \
       FnxCertificate * own,                                                                                           \
       FnxCertificate * sender,                                                                                        \
       const uint8_t* originatorKey,                                                                                   \
       int32_t originatorKeyLength,                                                                                    \
       int32_t* word1,                                                                                                 \
       int32_t* word2,                                                                                                 \
       DataBlob* payload))                                                                                             \
    X(92, RequestStatusToText, void, (SFennixObject * self, int32_t status, char* out))                                \
    X(93,                                                                                                              \
      CertificateStatusToText,                                                                                         \
      void,                                                                                                            \
      (SFennixObject * self, int32_t status, int32_t reason, char* statusText, char* reasonText))                      \
    X(94,                                                                                                              \
      MakeCRL,                                                                                                         \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       const SYSTEMTIME* thisUpdate,                                                                                   \
       const SYSTEMTIME* nextUpdate,                                                                                   \
       const uint8_t* number,                                                                                          \
       FnxCRL** out))                                                                                                  \
    X(95,                                                                                                              \
      AddRevokedCertificate,                                                                                           \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxCRL * crl,                                                                                                   \
       const uint8_t* serial,                                                                                          \
       const SYSTEMTIME* revocationTime,                                                                               \
       int32_t reason,                                                                                                 \
       const SYSTEMTIME* invalidityDate))                                                                              \
    X(96, NoOperation, int32_t, (SFennixObject * self, void* anything))                                                \
    X(97,                                                                                                              \
      AddCRLExtensions,                                                                                                \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxCRL * crl, const char* deltaUrl, int32_t keyType, FnxCertificate* issuer))             \
    X(98, GetCRLDeltaPoint, int32_t, (SFennixObject * self, FnxCRL * crl, int32_t * present, char* url))               \
    X(99, SetCRLDeltaIndicator, int32_t, (SFennixObject * self, FnxCRL * crl, const uint8_t* baseNumber))              \
    X(100,                                                                                                             \
      GetCRLDeltaIndicator,                                                                                            \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxCRL * crl, int32_t * isDelta, uint8_t * baseNumber))                                   \
    X(101,                                                                                                             \
      SignCRL,                                                                                                         \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxCRL * crl,                                                                                                   \
       FnxPrivateKey * key,                                                                                            \
       FnxCertificate * issuer,                                                                                        \
       int32_t keyType,                                                                                                \
       DataBlob * out))                                                                                                \
    X(102, DecodeCRL, int32_t, (SFennixObject * self, const DataBlob* data, FnxCRL** out))                             \
    X(103, VerifyCRLSignature, int32_t, (SFennixObject * self, FnxCRL * crl, FnxCertificate * issuer))                 \
    X(104,                                                                                                             \
      GetCRLInfo,                                                                                                      \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxCRL * crl,                                                                                                   \
       char* issuer,                                                                                                   \
       SYSTEMTIME* thisUpdate,                                                                                         \
       SYSTEMTIME* nextUpdate,                                                                                         \
       uint8_t* authorityKeyId,                                                                                        \
       uint8_t* number,                                                                                                \
       int32_t* flags))                                                                                                \
    X(105,                                                                                                             \
      GetRevokedCertificate,                                                                                           \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxCRL * crl,                                                                                                   \
       int32_t index,                                                                                                  \
       uint8_t * serial,                                                                                               \
       SYSTEMTIME * revocationTime,                                                                                    \
       int32_t * reason,                                                                                               \
       SYSTEMTIME * invalidityDate,                                                                                    \
       int32_t * flags))                                                                                               \
    X(106, NumberToSerial, void, (SFennixObject * self, int32_t n, uint8_t * out))                                     \
    X(107, MakeTimeStampRequest, int32_t, (SFennixObject * self, const uint8_t* hash, DataBlob* out))                  \
    X(108,                                                                                                             \
      MakeTimeStampRequestEx,                                                                                          \
      int32_t,                                                                                                         \
      (SFennixObject * self, int32_t hashLength, const uint8_t* hash, DataBlob* out))                                  \
    X(109,                                                                                                             \
      DecodeTimeStampRequest,                                                                                          \
      int32_t,                                                                                                         \
      (SFennixObject * self, const DataBlob* data, uint8_t* hash, FnxTspRequest** out))                                \
    X(110,                                                                                                             \
      MakeTimeStampResponse,                                                                                           \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       const DataBlob* request,                                                                                        \
       int32_t status,                                                                                                 \
       int32_t failInfo,                                                                                               \
       const uint8_t* serial,                                                                                          \
       const SYSTEMTIME* time,                                                                                         \
       FnxPrivateKey* key,                                                                                             \
       FnxCertificate* cert,                                                                                           \
       DataBlob* out))                                                                                                 \
    X(111, NumbersToSerial, void, (SFennixObject * self, uint32_t a, uint32_t b, uint8_t * out))                       \
    X(112, DecodeTimeStampResponse, int32_t, (SFennixObject * self, const DataBlob* blob, FnxTspResponse** out))       \
    X(113,                                                                                                             \
      GetTimeStampResponseToken,                                                                                       \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxTspResponse * response, int32_t * status, char* statusText, DataBlob* token))          \
    X(114, DecodeTimeStampToken, int32_t, (SFennixObject * self, const DataBlob* token, FnxSignedData** out))          \
    X(115, VerifySignedDataByKeyType, int32_t, (SFennixObject * self, FnxCertificate * cert, FnxSignedData * sd))      \
    X(116, TimeStampPolicyToText, void, (SFennixObject * self, const char* oid, char* out))                            \
    X(117,                                                                                                             \
      GetTimeStampTokenInfo,                                                                                           \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxSignedData * token,                                                                                          \
       char* signerIssuerText,                                                                                         \
       uint8_t* signerSerial,                                                                                          \
       char* policy,                                                                                                   \
       int32_t* imprintKind,                                                                                           \
       uint8_t* imprint,                                                                                               \
       int32_t* imprintSize,                                                                                           \
       uint8_t* imprintEx,                                                                                             \
       uint8_t* tokenSerial,                                                                                           \
       SYSTEMTIME* genTime))                                                                                           \
    X(118, CreateSignedData, int32_t, (SFennixObject * self, FnxSignedData * *out))                                    \
    X(119, AddCertificateBlob, int32_t, (SFennixObject * self, FnxSignedData * sd, const DataBlob* cert))              \
    X(120, EncodeSignedData, int32_t, (SFennixObject * self, FnxSignedData * sd, DataBlob * out))                      \
    X(121, DecodeSignedDataContentInfo, int32_t, (SFennixObject * self, const DataBlob* blob, FnxSignedData** out))    \
    X(122,                                                                                                             \
      GetSignedDataCertificate,                                                                                        \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxSignedData * sd, int32_t index, FnxCertificate * *out))                                \
    X(123, RevocationReasonToText, void, (SFennixObject * self, int32_t reason, char* out))                            \
    X(124,                                                                                                             \
      FillOCSPRequest,                                                                                                 \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxOCSPRequest * req,                                                                                           \
       FnxCertificate * cert,                                                                                          \
       const char* issuerText,                                                                                         \
       const uint8_t* serial,                                                                                          \
       const uint8_t* keyHash,                                                                                         \
       int32_t keyType))                                                                                               \
    X(125,                                                                                                             \
      MakeOCSPRequest,                                                                                                 \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxCertificate * cert,                                                                                          \
       const char* issuerText,                                                                                         \
       const uint8_t* serial,                                                                                          \
       const uint8_t* keyHash,                                                                                         \
       int32_t keyType,                                                                                                \
       const SYSTEMTIME* time,                                                                                         \
       uint8_t* nonce,                                                                                                 \
       DataBlob* out))                                                                                                 \
    X(126, DecodeOCSPRequest, int32_t, (SFennixObject * self, const DataBlob* blob, FnxOCSPRequest** out))             \
    X(127,                                                                                                             \
      GetOCSPRequestInfo,                                                                                              \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxOCSPRequest * req,                                                                                           \
       int32_t * hasNonce,                                                                                             \
       DataBlob * nonce,                                                                                               \
       int32_t * signatureValid,                                                                                       \
       FnxCertificate * signer,                                                                                        \
       int32_t * count))                                                                                               \
    X(128,                                                                                                             \
      GetOCSPRequestEntry,                                                                                             \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxOCSPRequest * req,                                                                                           \
       int32_t index,                                                                                                  \
       int32_t * hashKind,                                                                                             \
       uint8_t * nameHashDSTU,                                                                                         \
       uint8_t * nameHash,                                                                                             \
       uint8_t * keyHash,                                                                                              \
       uint8_t * serial,                                                                                               \
       FnxCertID * *out))                                                                                              \
    X(129,                                                                                                             \
      MakeOCSPResponse,                                                                                                \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxCertificate * responder,                                                                                     \
       int32_t responseStatus,                                                                                         \
       const DataBlob* nonce,                                                                                          \
       int32_t ignored,                                                                                                \
       FnxOCSPResponse** out))                                                                                         \
    X(130,                                                                                                             \
      AddOCSPResponseEntry,                                                                                            \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxOCSPResponse * resp,                                                                                         \
       FnxCertID * id,                                                                                                 \
       int32_t status,                                                                                                 \
       const DataBlob* cert,                                                                                           \
       const SYSTEMTIME* revocationTime,                                                                               \
       int32_t statusKind,                                                                                             \
       int32_t statusReason))                                                                                          \
    X(131,                                                                                                             \
      SignOCSPResponse,                                                                                                \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxOCSPResponse * resp, FnxPrivateKey * key, int32_t preferredKind, DataBlob * out))      \
    X(132, DecodeOCSPResponse, int32_t, (SFennixObject * self, const DataBlob* blob, FnxOCSPResponse** out))           \
    X(133, VerifyOCSPResponse, int32_t, (SFennixObject * self, FnxCertificate * responder, FnxOCSPResponse * resp))    \
    X(134,                                                                                                             \
      GetOCSPResponseStatus,                                                                                           \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxOCSPResponse * resp,                                                                                         \
       int32_t * byName,                                                                                               \
       char* responderName,                                                                                            \
       uint8_t* responderKeyId,                                                                                        \
       int32_t* keyType))                                                                                              \
    X(135,                                                                                                             \
      ReasonToStatusCodes,                                                                                             \
      void,                                                                                                            \
      (SFennixObject * self, int32_t reason, int32_t * statusKind, int32_t * statusReason))                            \
    X(136,                                                                                                             \
      GetOCSPResponseInfo,                                                                                             \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxOCSPResponse * resp,                                                                                         \
       int32_t * status,                                                                                               \
       int32_t * hasNonce,                                                                                             \
       uint8_t * nonce,                                                                                                \
       int32_t * hasFurther,                                                                                           \
       int32_t askFurther,                                                                                             \
       int32_t * count))                                                                                               \
    X(137,                                                                                                             \
      FindOCSPResponseCertificate,                                                                                     \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxOCSPResponse * resp,                                                                                         \
       FnxCertID * id,                                                                                                 \
       int32_t hashKind,                                                                                               \
       const uint8_t* nameHashDSTU,                                                                                    \
       const uint8_t* nameHash,                                                                                        \
       const uint8_t* serial,                                                                                          \
       const char* subjectText,                                                                                        \
       const uint8_t* keyId,                                                                                           \
       DataBlob* out))                                                                                                 \
    X(138,                                                                                                             \
      GetOCSPCertStatus,                                                                                               \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxOCSPResponse * resp,                                                                                         \
       int32_t index,                                                                                                  \
       int32_t * status,                                                                                               \
       DataBlob * cert,                                                                                                \
       SYSTEMTIME * revocationTime,                                                                                    \
       int32_t * statusKind,                                                                                           \
       int32_t * statusReason))                                                                                        \
    X(139, GetSerialPart1, int32_t, (SFennixObject * self, const uint8_t* serial))                                     \
    X(140, GetSerialPart2, int32_t, (SFennixObject * self, const uint8_t* serial))                                     \
    X(141, GetSerialPart3, int32_t, (SFennixObject * self, const uint8_t* serial))                                     \
    X(142, SubjectTypeToIndex, int32_t, (SFennixObject * self, int32_t type, int32_t subtype))                         \
    X(143,                                                                                                             \
      SubjectTypeToText,                                                                                               \
      int32_t,                                                                                                         \
      (SFennixObject * self, int32_t type, int32_t subtype, char* out, int32_t lowercase, int32_t identifier))         \
    X(144, SubjectTypeToExtKeyUsage, int32_t, (SFennixObject * self, int32_t type, int32_t subtype, char* out))        \
    X(145, EnumExtKeyUsageNames, int32_t, (SFennixObject * self, int32_t list, char* out))                             \
    X(146, GetExtKeyUsageName, int32_t, (SFennixObject * self, int32_t list, const char* oid, char* out))              \
    X(147,                                                                                                             \
      IsCertificateExpiredAt,                                                                                          \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxCertificate * cert, const SYSTEMTIME* time, int32_t* expired))                         \
    X(148, IsCertificateExpired, int32_t, (SFennixObject * self, FnxCertificate * cert, int32_t * expired))            \
    X(149, IsPrivateKeyExpired, int32_t, (SFennixObject * self, FnxCertificate * cert, int32_t * expired))             \
    X(150,                                                                                                             \
      IsCertificateOrKeyExpired,                                                                                       \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxCertificate * cert, int32_t * certificateExpired, int32_t * keyExpired))               \
    X(151, RequestMatchesCertificate, int32_t, (SFennixObject * self, FnxRequest * request, FnxCertificate * cert))    \
    X(152,                                                                                                             \
      KeyUsageForSubjectType,                                                                                          \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       int32_t type,                                                                                                   \
       int32_t subtype,                                                                                                \
       int32_t keyType,                                                                                                \
       int32_t dual,                                                                                                   \
       int32_t agreement,                                                                                              \
       int32_t * usage))                                                                                               \
    X(153, CertificateHasKeyUsage, int32_t, (SFennixObject * self, int32_t bits, FnxCertificate * cert))               \
    X(154,                                                                                                             \
      IsCertificateOfSubjectTypeEx,                                                                                    \
      int32_t,                                                                                                         \
      (SFennixObject * self, int32_t type, int32_t subtype, FnxCertificate * cert))                                    \
    X(155,                                                                                                             \
      EncodeObjectPair,                                                                                                \
      int32_t,                                                                                                         \
      (SFennixObject * self, void* first, void* second, DataBlob* firstOut, DataBlob* secondOut))                      \
    X(156,                                                                                                             \
      DecodeKeyAndCertificate,                                                                                         \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       const DataBlob* keyData,                                                                                        \
       const DataBlob* certData,                                                                                       \
       FnxPrivateKey** key,                                                                                            \
       FnxCertificate** cert))                                                                                         \
    X(157, CanAgreeKeys, int32_t, (SFennixObject * self, FnxCertificate * a, FnxCertificate * b))                      \
    X(158, MakeCRLFileName, int32_t, (SFennixObject * self, const DataBlob* crlData, int32_t full, char* out))         \
    X(159,                                                                                                             \
      MakeDVCSRequest,                                                                                                 \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       int32_t service,                                                                                                \
       const DataBlob* data,                                                                                           \
       FnxPrivateKey* key,                                                                                             \
       FnxCertificate* cert,                                                                                           \
       DataBlob* out))                                                                                                 \
    X(160, DecodeDVCSRequestSigner, int32_t, (SFennixObject * self, const DataBlob* data, FnxSignedData** out))        \
    X(161, GetDVCSRequestSigner, int32_t, (SFennixObject * self, FnxSignedData * sd, char* issuer, uint8_t* serial))   \
    X(162, VerifyDVCSRequestSigner, int32_t, (SFennixObject * self, FnxCertificate * cert, FnxSignedData * sd))        \
    X(163,                                                                                                             \
      DecodeDVCSRequest,                                                                                               \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxSignedData * sd, DataBlob * dataOut, int32_t * serviceOut, FnxDVCSRequest * *out))     \
    X(164,                                                                                                             \
      MakeDVCSResponse,                                                                                                \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       int32_t status,                                                                                                 \
       const char* statusText,                                                                                         \
       FnxPrivateKey* key,                                                                                             \
       FnxCertificate* cert,                                                                                           \
       DataBlob* out))                                                                                                 \
    X(165,                                                                                                             \
      FillDVCSResponse,                                                                                                \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       int32_t service,                                                                                                \
       const uint8_t* serial,                                                                                          \
       const SYSTEMTIME* responseTime,                                                                                 \
       const char* policy,                                                                                             \
       const char* digestAlgorithm,                                                                                    \
       const DataBlob* digest,                                                                                         \
       FnxDVCSResponse** out))                                                                                         \
    X(166,                                                                                                             \
      SetDVCSResponseStatus,                                                                                           \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxDVCSResponse * response, int32_t status, const char* statusText))                      \
    X(167,                                                                                                             \
      SignDVCSResponse,                                                                                                \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxDVCSResponse * response, FnxPrivateKey * key, FnxCertificate * cert, DataBlob * out))  \
    X(168, DecodeDVCSResponseSigner, int32_t, (SFennixObject * self, const DataBlob* data, FnxSignedData** out))       \
    X(169, GetDVCSResponseSigner, int32_t, (SFennixObject * self, FnxSignedData * sd, char* issuer, uint8_t* serial))  \
    X(170, VerifyDVCSResponseSigner, int32_t, (SFennixObject * self, FnxCertificate * cert, FnxSignedData * sd))       \
    X(171,                                                                                                             \
      DecodeDVCSResponse,                                                                                              \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxSignedData * sd, int32_t * hasNotice, int32_t * statusOut, char* statusTextOut))       \
    X(172,                                                                                                             \
      GetDVCSResponseInfo,                                                                                             \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxSignedData * sd,                                                                                             \
       int32_t * service,                                                                                              \
       uint8_t * serial,                                                                                               \
       SYSTEMTIME * responseTime,                                                                                      \
       char* policy,                                                                                                   \
       char* digestAlgorithm,                                                                                          \
       DataBlob* digest,                                                                                               \
       FnxDVCSResponse** out))                                                                                         \
    X(173,                                                                                                             \
      SetDVCSResponseData,                                                                                             \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxDVCSResponse * response,                                                                                     \
       const DataBlob* nonce,                                                                                          \
       const SYSTEMTIME* requestTime,                                                                                  \
       const char* requester))                                                                                         \
    X(174,                                                                                                             \
      GetSignerIdentifier,                                                                                             \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxSigner * signer, char* issuerText, uint8_t* serial))                                   \
    X(175,                                                                                                             \
      MakeSignerInfoDSTU,                                                                                              \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxCertificate * cert,                                                                                          \
       FnxPrivateKey * key,                                                                                            \
       const char* contentType,                                                                                        \
       const DataBlob* content,                                                                                        \
       const DataBlob* digest,                                                                                         \
       FnxSigner** out))                                                                                               \
    X(176,                                                                                                             \
      FindSigner,                                                                                                      \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxSignedData * sd, const char* issuerText, const uint8_t* serial, FnxSigner** out))      \
    X(177,                                                                                                             \
      FindSignerByCertificate,                                                                                         \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxSignedData * sd, FnxCertificate * cert, FnxSigner * *out))                             \
    X(178,                                                                                                             \
      GetSignerKeyType,                                                                                                \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxSignedData * sd, const char* issuerText, const uint8_t* serial, int32_t* keyType))     \
    X(179,                                                                                                             \
      MakeSignedData,                                                                                                  \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       const char* contentType,                                                                                        \
       const DataBlob* content,                                                                                        \
       const DataBlob* digest,                                                                                         \
       int32_t detached,                                                                                               \
       FnxPrivateKey* key,                                                                                             \
       FnxCertificate* cert,                                                                                           \
       FnxSignedData** out))                                                                                           \
    X(180,                                                                                                             \
      MakeDataSignedData,                                                                                              \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       const DataBlob* content,                                                                                        \
       int32_t detached,                                                                                               \
       FnxPrivateKey* key,                                                                                             \
       FnxCertificate* cert,                                                                                           \
       FnxSignedData** out,                                                                                            \
       const DataBlob* digest))                                                                                        \
    X(181,                                                                                                             \
      MakeSignedDataWithCertificates,                                                                                  \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxPrivateKey * key, FnxCertificate * cert, FnxSignedData * *out))                        \
    X(182, SetLastSignerAttribute, int32_t, (SFennixObject * self, FnxSignedData * sd, int32_t value))                 \
    X(183, MarkLastSigner, int32_t, (SFennixObject * self, FnxSignedData * sd))                                        \
    X(184,                                                                                                             \
      GetSignerMessageDigestDSTU,                                                                                      \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxCertificate * cert, FnxSignedData * sd, uint8_t * digest))                             \
    X(185,                                                                                                             \
      AddSignerTimeStamp,                                                                                              \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxCertificate * cert, FnxSignedData * sd, const DataBlob* token))                        \
    X(186,                                                                                                             \
      AddSignerTimeStampEx,                                                                                            \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxCertificate * cert, FnxSignedData * sd, const DataBlob* token))                        \
    X(187,                                                                                                             \
      SignSignedData,                                                                                                  \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxSignedData * sd, FnxPrivateKey * key, FnxCertificate * cert, FnxContentInfo * *out))   \
    X(188,                                                                                                             \
      SignSignedDataToBlob,                                                                                            \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxSignedData * sd, FnxPrivateKey * key, FnxCertificate * cert, DataBlob * out))          \
    X(189,                                                                                                             \
      SignSignedDataToRawBlob,                                                                                         \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxSignedData * sd, FnxPrivateKey * key, FnxCertificate * cert, DataBlob * out))          \
    X(190,                                                                                                             \
      DecodeSignedDataSigner,                                                                                          \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       const DataBlob* blob,                                                                                           \
       int32_t* detached,                                                                                              \
       char* issuerText,                                                                                               \
       uint8_t* serial,                                                                                                \
       SYSTEMTIME* signingTime,                                                                                        \
       char* tsaIssuerText,                                                                                            \
       uint8_t* tsaSerial,                                                                                             \
       uint8_t* tokenSerial,                                                                                           \
       FnxSignedData** out))                                                                                           \
    X(191,                                                                                                             \
      DecodeSignedDataSignerEx,                                                                                        \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       const DataBlob* blob,                                                                                           \
       int32_t* detached,                                                                                              \
       char* issuerText,                                                                                               \
       uint8_t* serial,                                                                                                \
       SYSTEMTIME* signingTime,                                                                                        \
       char* tsaIssuerText,                                                                                            \
       uint8_t* tsaSerial,                                                                                             \
       uint8_t* tokenSerial,                                                                                           \
       FnxSignedData** out))                                                                                           \
    X(192,                                                                                                             \
      VerifySignedDataDSTU,                                                                                            \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxSignedData * sd,                                                                                             \
       const DataBlob* detachedContent,                                                                                \
       FnxCertificate* cert,                                                                                           \
       const DataBlob* digest))                                                                                        \
    X(193, VerifySignedDataDSTUHash, int32_t, (SFennixObject * self, FnxSignedData * sd, FnxCertificate * cert))       \
    X(194, FindMarkedSigner, int32_t, (SFennixObject * self, FnxSignedData * sd, int32_t value))                       \
    X(195, FindMarkedSignerEx, int32_t, (SFennixObject * self, FnxSignedData * sd))                                    \
    X(196,                                                                                                             \
      GetSignerAttribute,                                                                                              \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxSignedData * sd, FnxCertificate * cert, int32_t attribute, DataBlob * value))          \
    X(197,                                                                                                             \
      AddSignerAttribute,                                                                                              \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxSignedData * sd, FnxCertificate * cert, int32_t attribute, const DataBlob* value))     \
    X(198,                                                                                                             \
      GetSignerAttributeEx,                                                                                            \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxSignedData * sd, FnxCertificate * cert, int32_t attribute, char* text))                \
    X(199,                                                                                                             \
      AddSignerAttributeEx,                                                                                            \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxSignedData * sd, FnxCertificate * cert, int32_t attribute, const char* text))          \
    X(200,                                                                                                             \
      GetSignerAttribute3,                                                                                             \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxSignedData * sd, FnxCertificate * cert, int32_t attribute, int32_t * value))           \
    X(201,                                                                                                             \
      AddSignerAttribute3,                                                                                             \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxSignedData * sd, FnxCertificate * cert, int32_t attribute, int32_t value))             \
    X(202, GetSignedDataContent, int32_t, (SFennixObject * self, FnxSignedData * sd, DataBlob * out))                  \
    X(203,                                                                                                             \
      GetSignerTimeStampToken,                                                                                         \
      int32_t,                                                                                                         \
      (SFennixObject * self, const char* issuerText, const uint8_t* serial, FnxSignedData* sd, DataBlob* out))         \
    X(204,                                                                                                             \
      MakeEnvelopedData,                                                                                               \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       const DataBlob* data,                                                                                           \
       int32_t isSignedData,                                                                                           \
       FnxPrivateKey* key,                                                                                             \
       FnxCertificate* cert,                                                                                           \
       FnxEnvelopedData** out))                                                                                        \
    X(205,                                                                                                             \
      MakeEnvelopedDataEx,                                                                                             \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       int32_t cipher,                                                                                                 \
       const DataBlob* data,                                                                                           \
       int32_t isSignedData,                                                                                           \
       FnxPrivateKey* key,                                                                                             \
       FnxCertificate* cert,                                                                                           \
       FnxEnvelopedData** out))                                                                                        \
    X(206,                                                                                                             \
      MakeEnvelope,                                                                                                    \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxPrivateKey * key, FnxCertificate * cert, FnxEnvelopedData * *out))                     \
    X(207,                                                                                                             \
      MakeEnvelopeEx,                                                                                                  \
      int32_t,                                                                                                         \
      (SFennixObject * self, int32_t cipher, FnxPrivateKey * key, FnxCertificate * cert, FnxEnvelopedData * *out))     \
    X(208, UpdateEnvelope, int32_t, (SFennixObject * self, FnxEnvelopedData * env, DataBlob * piece))                  \
    X(209, CompleteEnvelope, int32_t, (SFennixObject * self, FnxEnvelopedData * env))                                  \
    X(210,                                                                                                             \
      AddEnvelopeRecipientStatic,                                                                                      \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxEnvelopedData * env, FnxCertificate * recipient))                                      \
    X(211, AddEnvelopeRecipient, int32_t, (SFennixObject * self, FnxEnvelopedData * env, FnxCertificate * recipient))  \
    X(212, EncodeEnvelopedData, int32_t, (SFennixObject * self, FnxEnvelopedData * env, DataBlob * out))               \
    X(213, DecodeEnvelopedData, int32_t, (SFennixObject * self, const DataBlob* blob, FnxEnvelopedData** out))         \
    X(214,                                                                                                             \
      FindRecipient,                                                                                                   \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxEnvelopedData * env,                                                                                         \
       FnxCertificate * own,                                                                                           \
       char* originatorIssuerText,                                                                                     \
       uint8_t* originatorSerial))                                                                                     \
    X(215,                                                                                                             \
      FindRecipientEx,                                                                                                 \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxEnvelopedData * env,                                                                                         \
       FnxCertificate * own,                                                                                           \
       int32_t * originatorKind,                                                                                       \
       char* originatorIssuerText,                                                                                     \
       uint8_t* originatorSerial,                                                                                      \
       uint8_t* originatorKeyId,                                                                                       \
       uint8_t* originatorKey,                                                                                         \
       int32_t* originatorKeyLength,                                                                                   \
       FnxCertificate** originatorCert))                                                                               \
    X(216,                                                                                                             \
      FindEnvelopeCertificate,                                                                                         \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxEnvelopedData * env,                                                                                         \
       const char* issuerText,                                                                                         \
       const uint8_t* serial,                                                                                          \
       const uint8_t* keyId,                                                                                           \
       FnxCertificate** out))                                                                                          \
    X(217,                                                                                                             \
      GetRecipientInfo,                                                                                                \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxEnvelopedData * env,                                                                                         \
       int32_t index,                                                                                                  \
       char* issuerText,                                                                                               \
       uint8_t* serial,                                                                                                \
       char* originatorIssuerText,                                                                                     \
       uint8_t* originatorSerial))                                                                                     \
    X(218,                                                                                                             \
      GetRecipientInfoEx,                                                                                              \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxEnvelopedData * env,                                                                                         \
       int32_t index,                                                                                                  \
       int32_t * kind,                                                                                                 \
       char* issuerText,                                                                                               \
       uint8_t* serial,                                                                                                \
       uint8_t* keyId,                                                                                                 \
       int32_t* originatorKind,                                                                                        \
       char* originatorIssuerText,                                                                                     \
       uint8_t* originatorSerial,                                                                                      \
       uint8_t* originatorKeyId,                                                                                       \
       uint8_t* originatorKey,                                                                                         \
       int32_t* originatorKeyLength))                                                                                  \
    X(219,                                                                                                             \
      DecryptEnvelopedData,                                                                                            \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxEnvelopedData * env,                                                                                         \
       FnxPrivateKey * key,                                                                                            \
       FnxCertificate * own,                                                                                           \
       FnxCertificate * sender,                                                                                        \
       int32_t * isSignedData,                                                                                         \
       DataBlob * content))                                                                                            \
    X(220,                                                                                                             \
      DecryptEnvelopedDataEx,                                                                                          \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxEnvelopedData * env,                                                                                         \
       FnxPrivateKey * key,                                                                                            \
       FnxCertificate * own,                                                                                           \
       FnxCertificate * sender,                                                                                        \
       const uint8_t* originatorKey,                                                                                   \
       int32_t originatorKeyLength,                                                                                    \
       int32_t* isSignedData,                                                                                          \
       DataBlob* content))                                                                                             \
    X(221,                                                                                                             \
      OpenEnvelope,                                                                                                    \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxEnvelopedData * env,                                                                                         \
       FnxPrivateKey * key,                                                                                            \
       FnxCertificate * own,                                                                                           \
       FnxCertificate * sender))                                                                                       \
    X(222,                                                                                                             \
      OpenEnvelopeEx,                                                                                                  \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxEnvelopedData * env,                                                                                         \
       FnxPrivateKey * key,                                                                                            \
       FnxCertificate * own,                                                                                           \
       FnxCertificate * sender,                                                                                        \
       const uint8_t* originatorKey,                                                                                   \
       int32_t originatorKeyLength))                                                                                   \
    X(223, UpdateOpenedEnvelope, int32_t, (SFennixObject * self, FnxEnvelopedData * env, DataBlob * piece))            \
    X(224, CompleteOpenedEnvelope, int32_t, (SFennixObject * self, FnxEnvelopedData * env))                            \
    X(225,                                                                                                             \
      FillSignerInfo,                                                                                                  \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       SFennixSignerPart * part,                                                                                       \
       FnxCertificate * cert,                                                                                          \
       int32_t timeAvail,                                                                                              \
       int32_t timeStamp,                                                                                              \
       const SYSTEMTIME* time))                                                                                        \
    X(226, FreeSignerInfo, void, (SFennixObject * self, SFennixSignerPart * part))                                     \
    X(227, FillCertOwnerInfo, int32_t, (SFennixObject * self, CertOwnerInfo * info, FnxCertificate * cert))            \
    X(228, FreeCertOwnerInfo, void, (SFennixObject * self, CertOwnerInfo * info))                                      \
    X(229,                                                                                                             \
      MakeKeyInfoRecord,                                                                                               \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxCertificate * cert,                                                                                          \
       FnxPrivateKey * key,                                                                                            \
       const uint8_t* keyId,                                                                                           \
       int32_t value1,                                                                                                 \
       int32_t value2,                                                                                                 \
       int32_t value3,                                                                                                 \
       DataBlob* out))                                                                                                 \
    X(230,                                                                                                             \
      MakeCertificateRequest,                                                                                          \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxPrivateKey * key,                                                                                            \
       const DataBlob* request,                                                                                        \
       int32_t requestKind,                                                                                            \
       const char* subject,                                                                                            \
       const char* address,                                                                                            \
       const char* phone,                                                                                              \
       const char* dnsName,                                                                                            \
       const char* email,                                                                                              \
       int32_t subjectType,                                                                                            \
       int32_t subjectSubtype,                                                                                         \
       const char* extKeyUsages,                                                                                       \
       const char* caRepository,                                                                                       \
       const char* timeStamping,                                                                                       \
       const char* directoryAttribute,                                                                                 \
       int32_t national,                                                                                               \
       int32_t pathLength,                                                                                             \
       int32_t signatureUse,                                                                                           \
       int32_t agreementUse,                                                                                           \
       DataBlob* out))                                                                                                 \
    X(231,                                                                                                             \
      MakeCertificateRequestEx,                                                                                        \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxPrivateKey * key,                                                                                            \
       const DataBlob* request,                                                                                        \
       const char* subject,                                                                                            \
       const char* address,                                                                                            \
       const char* phone,                                                                                              \
       const char* dnsName,                                                                                            \
       const char* email,                                                                                              \
       const char* fifthName,                                                                                          \
       const char* edrpou,                                                                                             \
       const char* drfo,                                                                                               \
       const char* code3,                                                                                              \
       const char* code4,                                                                                              \
       const char* text5,                                                                                              \
       const char* text6,                                                                                              \
       const char* text7,                                                                                              \
       const char* extKeyUsages,                                                                                       \
       int32_t national,                                                                                               \
       int32_t signatureUse,                                                                                           \
       int32_t agreementUse,                                                                                           \
       DataBlob* out))                                                                                                 \
    X(232, CopyCertificate, int32_t, (SFennixObject * self, void* object, FnxCertificate** out))                       \
    X(233, LongNumberToText, void, (SFennixObject * self, const uint8_t* number, int32_t separated, char* out))        \
    X(234, HasKeyAgreementKey, int32_t, (SFennixObject * self, FnxCertificate * cert, int32_t * out))                  \
    X(235,                                                                                                             \
      MakeSignerInfoRSA,                                                                                               \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxCertificate * cert,                                                                                          \
       int32_t ignored,                                                                                                \
       const char* contentType,                                                                                        \
       const DataBlob* content,                                                                                        \
       int32_t digestBits,                                                                                             \
       const DataBlob* digest,                                                                                         \
       FnxSigner** out))                                                                                               \
    X(236,                                                                                                             \
      MakeSignedDataRSA,                                                                                               \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       const char* contentType,                                                                                        \
       const DataBlob* content,                                                                                        \
       int32_t digestBits,                                                                                             \
       const DataBlob* digest,                                                                                         \
       int32_t detached,                                                                                               \
       int32_t ignored,                                                                                                \
       FnxCertificate* cert,                                                                                           \
       FnxSignedData** out))                                                                                           \
    X(237,                                                                                                             \
      MakeDataSignedDataRSA,                                                                                           \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       const DataBlob* content,                                                                                        \
       int32_t digestBits,                                                                                             \
       const DataBlob* digest,                                                                                         \
       int32_t detached,                                                                                               \
       int32_t ignored,                                                                                                \
       FnxCertificate* cert,                                                                                           \
       FnxSignedData** out))                                                                                           \
    X(238,                                                                                                             \
      MakeSignedDataWithCertificatesRSA,                                                                               \
      int32_t,                                                                                                         \
      (SFennixObject * self, int32_t ignored, FnxCertificate * cert, FnxSignedData * *out))                            \
    X(239,                                                                                                             \
      GetSignerMessageDigestRSA,                                                                                       \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxCertificate * cert, FnxSignedData * sd, int32_t * bits, uint8_t * digest))             \
    X(240,                                                                                                             \
      SignSignedDataRSA,                                                                                               \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxSignedData * sd, FnxPrivateKey * key, FnxCertificate * cert, FnxContentInfo * *out))   \
    X(241,                                                                                                             \
      SignSignedDataToBlobRSA,                                                                                         \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxSignedData * sd, FnxPrivateKey * key, FnxCertificate * cert, DataBlob * out))          \
    X(242,                                                                                                             \
      SignSignedDataToRawBlobRSA,                                                                                      \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxSignedData * sd, FnxPrivateKey * key, FnxCertificate * cert, DataBlob * out))          \
    X(243,                                                                                                             \
      VerifySignedDataRSA,                                                                                             \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxSignedData * sd,                                                                                             \
       const DataBlob* detachedContent,                                                                                \
       FnxCertificate* cert,                                                                                           \
       const DataBlob* digest))                                                                                        \
    X(244, VerifySignedDataRSAHash, int32_t, (SFennixObject * self, FnxSignedData * sd, FnxCertificate * cert))        \
    X(245, IsDualUseCertificate, int32_t, (SFennixObject * self, FnxCertificate * cert, int32_t * out))                \
    X(246,                                                                                                             \
      MakeKeyParameters,                                                                                               \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxPrivateKey * key,                                                                                            \
       const uint8_t* curve,                                                                                           \
       const uint8_t* base,                                                                                            \
       const uint8_t* sbox,                                                                                            \
       FnxParameters** out))                                                                                           \
    X(247, GetPublicKeyType, int32_t, (SFennixObject * self, FnxCertificate * cert, int32_t * out))                    \
    X(248,                                                                                                             \
      MakeKeyProtectionParams,                                                                                         \
      int32_t,                                                                                                         \
      (SFennixObject * self, void* target, const void* a, const void* b, const void* c))                               \
    X(249,                                                                                                             \
      AddSigner,                                                                                                       \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxSignedData * sd,                                                                                             \
       FnxPrivateKey * key,                                                                                            \
       FnxCertificate * cert,                                                                                          \
       const DataBlob* content,                                                                                        \
       const DataBlob* digest))                                                                                        \
    X(250,                                                                                                             \
      AddSignerWithKeyParameters,                                                                                      \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxSignedData * sd, FnxPrivateKey * key, FnxCertificate * cert))                          \
    X(251,                                                                                                             \
      DecodeSignedData,                                                                                                \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       int32_t bare,                                                                                                   \
       const DataBlob* blob,                                                                                           \
       FnxSignedData** out,                                                                                            \
       int32_t* hasContent,                                                                                            \
       int32_t* signerCount))                                                                                          \
    X(252,                                                                                                             \
      GetSignerInfo,                                                                                                   \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxSignedData * sd,                                                                                             \
       int32_t index,                                                                                                  \
       char* issuerText,                                                                                               \
       uint8_t* serial,                                                                                                \
       SYSTEMTIME* signingTime,                                                                                        \
       char* tsaIssuerText,                                                                                            \
       uint8_t* tsaSerial,                                                                                             \
       uint8_t* tokenSerial))                                                                                          \
    X(253,                                                                                                             \
      FindSignerCertificate,                                                                                           \
      int32_t,                                                                                                         \
      (SFennixObject * self, FnxSignedData * sd, const char* issuerText, const uint8_t* serial, int32_t* index))       \
    X(254,                                                                                                             \
      FindSignerCertificateEx,                                                                                         \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       FnxSignedData * sd,                                                                                             \
       const char* subjectText,                                                                                        \
       int32_t keyType,                                                                                                \
       int32_t usageMask,                                                                                              \
       int32_t* index))                                                                                                \
    X(255, KeyModuleSupports, int32_t, (SFennixObject * self, int32_t variant, int32_t value))                         \
    X(256, MakePolicyExtension, int32_t, (SFennixObject * self, int32_t national, FnxExtensionValue * *out))           \
    X(257, MakeUsageObject, int32_t, (SFennixObject * self, int32_t ca, int32_t pathLength, FnxExtensionValue * *out)) \
    X(258,                                                                                                             \
      MakeTextAttributeObject,                                                                                         \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       int32_t compliance,                                                                                             \
       int32_t hasLimit,                                                                                               \
       int32_t amount,                                                                                                 \
       const char* currency,                                                                                           \
       FnxExtensionValue** out))                                                                                       \
    X(259,                                                                                                             \
      MakeAltNames,                                                                                                    \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       const char* address,                                                                                            \
       const char* phone,                                                                                              \
       const char* dnsName,                                                                                            \
       const char* email,                                                                                              \
       const char* fifth,                                                                                              \
       FnxExtensionValue** out))                                                                                       \
    X(260,                                                                                                             \
      MakeSubjectDirectoryAttributes,                                                                                  \
      int32_t,                                                                                                         \
      (SFennixObject * self,                                                                                           \
       const char* edrpou,                                                                                             \
       const char* drfo,                                                                                               \
       const char* code3,                                                                                              \
       const char* code4,                                                                                              \
       const char* text5,                                                                                              \
       const char* text6,                                                                                              \
       const char* text7,                                                                                              \
       FnxExtensionValue** out))

/* This turns one list entry into a function-pointer member: the slot number is dropped, and the
   result type, name and parenthesised parameters become "result (*name) params;". For example,
   entry 3 becomes "void (*FreeMemory)(SFennixObject* self, void* p);". Because the slot column is
   ignored here, a member's position comes only from where its entry stands in the list. The list
   must therefore stay in slot order, which the SFNX_CHECK_SLOT assertions below verify. */
#define SFNX_DECLARE_OP(slot, name, result, params) result(*name) params;

/* This is the table an object points to: 261 function pointers in slot order, with no other
   members. A call goes through the object, as in obj->ops->GetCSP(obj), and each operation
   receives the same object as self. The dialog library reaches the operations by position, not by
   member name. That is why the layout of this struct, not just its member names, is part of the
   interface. */
typedef struct SFennixOperations
{
    /* Each list entry expands through SFNX_DECLARE_OP into one member, from ReadFileBlob at slot 0
       to MakeSubjectDirectoryAttributes at slot 260. An entry added, removed or moved here shifts
       every later member, which the assertions after the enum catch at compile time. */
    SFENNIX_OPERATIONS(SFNX_DECLARE_OP)
} SFennixOperations;

#undef SFNX_DECLARE_OP

/* The object the provider hands out and every operation takes as its first argument. Here it
   declares only the table pointer. The "table first" assertion below fixes that pointer at offset
   0, so a pointer to the object can also be read as a pointer to its table pointer. This is how a
   caller that knows only positions finds the operations. */
struct SFennixObject
{
    /* This points to the table of operations. Through this pointer the table is read-only: a
       caller can read and call the entries but cannot replace them through the object. The pointer
       must be set before any operation is called, since every call reads its entry from here. */
    const SFennixOperations* ops;
};

/* This turns one list entry into an enumerator whose value is the entry's slot column: for
   example, SFNX_SLOT_GetFennix = 10 and SFNX_SLOT_MakeAltNames = 259. The value comes from the
   written slot number, not from the entry's position in the list. Code that indexes the table by
   position can use these names instead of bare numbers. A mismatch between the number and the
   position is caught by SFNX_CHECK_SLOT, not by this enum. */
#define SFNX_SLOT_NUMBER(slot, name, result, params) SFNX_SLOT_##name = slot,

/* The slot numbers of the table by name, plus a count. Each value equals the offset of the
   matching member divided by the size of a pointer, as the checks below assert. */
enum SFennixSlot
{
    /* The entries produce SFNX_SLOT_ReadFileBlob = 0 through
       SFNX_SLOT_MakeSubjectDirectoryAttributes = 260, and the count that follows is one past the
       last slot. The count is written out, not derived from the list, so adding an operation means
       raising 261 here, in the size assertion below, and in the header's description, or the build
       stops at the size assertion. */
    SFENNIX_OPERATIONS(SFNX_SLOT_NUMBER) SFNX_SLOT_COUNT = 261
};

#undef SFNX_SLOT_NUMBER

#ifdef __cplusplus
/* C++ spells the compile-time assertion as the static_assert keyword. The message argument is a
   string literal in both languages, so one macro serves both builds. */
#define SFNX_STATIC_ASSERT static_assert
#else
/* C11 spells it _Static_assert, which needs no header; the macro lets the assertions below be
   written once for both languages. */
#define SFNX_STATIC_ASSERT _Static_assert
#endif
/* For one entry, this asserts that its member sits at slot × pointer size. For example, with
   8-byte pointers, GetCSP (slot 11) must be at offset 88 and MakeSubjectDirectoryAttributes (slot
   260) at 2080. The check measures function-pointer members in units of sizeof(void*), so it, like
   the total-size check, holds only where a function pointer is as wide as a data pointer. A
   failure names the entry, through the "slot of" message. */
#define SFNX_CHECK_SLOT(slot, name, result, params)                                                                    \
    SFNX_STATIC_ASSERT(offsetof(SFennixOperations, name) == (slot) * sizeof(void*), "slot of " #name);
/* This expands into 261 assertions, one per entry. An entry placed out of order, a skipped slot
   number, or two entries with the same slot number each leave some member at an offset that
   disagrees with its number, so the build stops with that member's name. Two entries with the same
   name already fail as duplicate members of the table. */
SFENNIX_OPERATIONS(SFNX_CHECK_SLOT)
#undef SFNX_CHECK_SLOT
SFNX_STATIC_ASSERT(sizeof(SFennixOperations) == 261 * sizeof(void*), "261 operations");
/* A caller that knows only positions reads the table pointer from the start of the object. This
   keeps that first word the table pointer even if members are later added after it. */
SFNX_STATIC_ASSERT(offsetof(SFennixObject, ops) == 0, "table first");
/* The owner record must be a 4-byte flag with padding to 8, followed by 17 pointers. With 8-byte
   pointers that is 8 + 17 × 8 = 144 bytes. With 4-byte pointers the record is 4 + 17 × 4 = 72
   bytes while this expression gives 76, so the assertion holds only where a pointer is 8 bytes.
   The release operations (FreeCertOwnerInfo, FreeSignerInfo) and the exports rely on this layout. */
SFNX_STATIC_ASSERT(sizeof(CertOwnerInfo) == 8 + 17 * sizeof(void*), "owner record layout");
/* Filled is an int32_t at offset 0, and the first text pointer must start at 8. With 8-byte
   pointers, alignment puts 4 padding bytes after the flag; the offset of every later text follows
   from this one, each 8 bytes further on. */
SFNX_STATIC_ASSERT(offsetof(CertOwnerInfo, CertAuth) == 8, "owner texts after the flag");
/* The signer part follows the owner record directly: TimeAvail sits at offset 144 with 8-byte
   pointers, with no padding between them. This matches ProtectDataInfo, whose owner part and time
   fields after its two flags must line up with SFennixSignerPart. */
SFNX_STATIC_ASSERT(offsetof(SFennixSignerPart, TimeAvail) == sizeof(CertOwnerInfo), "signer part layout");
/* TimeAvail takes bytes 144-147 and TimeStamp bytes 148-151, so the time must begin at 152 with
   nothing between. Because 152 is a multiple of 8, no padding is inserted before the time.
   FillSignerInfo (slot 225) writes these fields, and the dialog library reads them at these
   offsets, so reordering the two flags or adding a field before Time breaks both. */
SFNX_STATIC_ASSERT(offsetof(SFennixSignerPart, Time) == sizeof(CertOwnerInfo) + 8, "signer part time");
#undef SFNX_STATIC_ASSERT

#ifdef __cplusplus
}
#endif

#endif /* QAX_NOSTREL_SFENNIX_H */
