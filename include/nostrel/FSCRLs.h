/*
 * FSCRLs: the provider's store of the certificate revocation lists of one folder ("*.crl" files of one DER
 * CRL each), kept in memory with their revoked entries and reread when files are new or changed.
 *
 * The object is a C struct whose first member points to its table of 21 operations; each operation takes the
 * object first. The dialog library calls the operations by position, so the order below is a binary interface.
 *
 * Results: the FSTORE_* codes of nostrel/FSStore.h; operations noted otherwise return a flag, a comparison or
 * nothing. No operation lets an exception out.
 * Ownership: the formats facade given at creation is shared, not owned. GetCRL hands out a new reference that
 * the caller releases (slot 1 of the object).
 * Texts are NUL-terminated code page 1251 and compare exactly. Times are UTC. Serials and CRL numbers are 20
 * bytes big-endian, right-aligned (a CRL without a number has 20 zero bytes); key identifiers 32 bytes, NULL
 * where noted for "any". keyType 0 accepts CRLs of any public-key type.
 * Thread safety: every operation but IsOpen, GetPath, StopWatching and CompareTimes takes the store's lock
 * (re-entrant); a watcher thread may reread the store between two calls.
 *
 *  0 Open: as FSCertificates Open, for the "*.crl" files. 0; 1; 3; 7.
 *  2 HasValidCRL / 3 HasValidCRLAt: 1 when a CRL of the issuer whose nextUpdate is not before the time (NULL:
 *    now) is stored; with any 0 a full CRL and a delta CRL of different numbers are both needed. A keyId that
 *    matches nothing is retried without it. 0 otherwise, also on a closed store.
 *  4/5 FindFirst/FindNext: 0; 6 at the end (out unchanged); 2.
 *  6 FindByIssuerAndNumber: 0; 5; 2.
 *  8 Delete: takes the entry out and deletes its file. 0; 2; 3 the file could not be deleted (the entry is kept);
 *    5.
 *  9 GetStatusMark: the entry's mark; 0 for an unknown entry or a closed store. 10 SetStatusMark: sets it.
 *  11 CheckRevocation / 12 CheckRevocationAt: *revoked 1 when a CRL of the issuer lists the serial with a
 *    revocation date not after the time (11: now) and, for the latest such entry, a reason other than 8;
 *    *reason that entry's reason (12). 0; 2.
 *  13 AddCRL: writes the CRL as "CA-<first 8 key-id hex digits>-Full.crl" or "-Delta.crl", replacing the file
 *    and entry of the one before. 0; 2; 3; 4.
 *  14 AddCRLAs: writes the CRL to path (a file of the store folder; elsewhere: 3) and adds it. 0; 2; 3; 4.
 *  16 CompareTimes: -1, 0, 1 as a is earlier, equal or later; -1 when either time is invalid.
 *  17 GetPath: copies the folder into out (FSTORE_PATH_SIZE bytes); an empty text when none is known.
 *  18 GetFileName: the folder, a separator and the file name into out (FSTORE_FILE_PATH_SIZE bytes). 0; 5; 2.
 *  19 StopWatching: ends the watcher thread and waits for it.
 *  20 Count: 0 with the number of CRLs; 2.
 *
 * Freestanding C11.
 */
#ifndef QAX_NOSTREL_FSCRLS_H
#define QAX_NOSTREL_FSCRLS_H

#include "nostrel/FSStore.h"
#include "nostrel/SFennix.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FSCRLsObject FSCRLsObject;

#define FSCRLS_OPERATIONS(X)                                                                                           \
    X(0, Open, int32_t, (FSCRLsObject * self, const char* folder, int32_t watch, int32_t deleteUndecodable))           \
    X(1, IsOpen, int32_t, (FSCRLsObject * self))                                                                       \
    X(2,                                                                                                               \
      HasValidCRL,                                                                                                     \
      int32_t,                                                                                                         \
      (FSCRLsObject * self, const char* issuer, const uint8_t* keyId, int32_t keyType, int32_t any))                   \
    X(3,                                                                                                               \
      HasValidCRLAt,                                                                                                   \
      int32_t,                                                                                                         \
      (FSCRLsObject * self,                                                                                            \
       const char* issuer,                                                                                             \
       const uint8_t* keyId,                                                                                           \
       int32_t keyType,                                                                                                \
       const SYSTEMTIME* at,                                                                                           \
       int32_t any))                                                                                                   \
    X(4, FindFirst, int32_t, (FSCRLsObject * self, StoreHandle * out))                                                 \
    X(5, FindNext, int32_t, (FSCRLsObject * self, StoreHandle * out))                                                  \
    X(6,                                                                                                               \
      FindByIssuerAndNumber,                                                                                           \
      int32_t,                                                                                                         \
      (FSCRLsObject * self, const char* issuer, const uint8_t* number, StoreHandle* out))                              \
    X(7, GetCRL, int32_t, (FSCRLsObject * self, StoreHandle entry, FnxCRL * *out))                                     \
    X(8, Delete, int32_t, (FSCRLsObject * self, StoreHandle entry))                                                    \
    X(9, GetStatusMark, int32_t, (FSCRLsObject * self, StoreHandle entry))                                             \
    X(10, SetStatusMark, void, (FSCRLsObject * self, StoreHandle entry, int32_t mark))                                 \
    X(11,                                                                                                              \
      CheckRevocation,                                                                                                 \
      int32_t,                                                                                                         \
      (FSCRLsObject * self,                                                                                            \
       const char* issuer,                                                                                             \
       const uint8_t* keyId,                                                                                           \
       int32_t keyType,                                                                                                \
       const uint8_t* serial,                                                                                          \
       int32_t* revoked))                                                                                              \
    X(12,                                                                                                              \
      CheckRevocationAt,                                                                                               \
      int32_t,                                                                                                         \
      (FSCRLsObject * self,                                                                                            \
       const char* issuer,                                                                                             \
       const uint8_t* keyId,                                                                                           \
       int32_t keyType,                                                                                                \
       const uint8_t* serial,                                                                                          \
       int32_t* revoked,                                                                                               \
       const SYSTEMTIME* at,                                                                                           \
       int32_t* reason))                                                                                               \
    X(13, AddCRL, int32_t, (FSCRLsObject * self, const DataBlob* crl, int32_t full))                                   \
    X(14, AddCRLAs, int32_t, (FSCRLsObject * self, const char* path, const DataBlob* crl))                             \
    X(15, Close, void, (FSCRLsObject * self))                                                                          \
    X(16, CompareTimes, int32_t, (FSCRLsObject * self, const SYSTEMTIME* a, const SYSTEMTIME* b))                      \
    X(17, GetPath, void, (FSCRLsObject * self, char* out))                                                             \
    X(18, GetFileName, int32_t, (FSCRLsObject * self, StoreHandle entry, char* out))                                   \
    X(19, StopWatching, void, (FSCRLsObject * self))                                                                   \
    X(20, Count, int32_t, (FSCRLsObject * self, int32_t * count))

#define FSCRL_DECLARE_OP(slot, name, result, params) result(*name) params;

typedef struct FSCRLsOperations
{
    FSCRLS_OPERATIONS(FSCRL_DECLARE_OP)
} FSCRLsOperations;

#undef FSCRL_DECLARE_OP

struct FSCRLsObject
{
    const FSCRLsOperations* ops;
};

#define FSCRL_SLOT_NUMBER(slot, name, result, params) FSCRL_SLOT_##name = slot,

enum FSCRLsSlot
{
    FSCRLS_OPERATIONS(FSCRL_SLOT_NUMBER) FSCRL_SLOT_COUNT = 21
};

#undef FSCRL_SLOT_NUMBER

#ifdef __cplusplus
#define FSCRL_STATIC_ASSERT static_assert
#else
#define FSCRL_STATIC_ASSERT _Static_assert
#endif
#define FSCRL_CHECK_SLOT(slot, name, result, params)                                                                   \
    FSCRL_STATIC_ASSERT(offsetof(FSCRLsOperations, name) == (slot) * sizeof(void*), "slot of " #name);
FSCRLS_OPERATIONS(FSCRL_CHECK_SLOT)
#undef FSCRL_CHECK_SLOT
FSCRL_STATIC_ASSERT(sizeof(FSCRLsOperations) == 21 * sizeof(void*), "21 operations");
FSCRL_STATIC_ASSERT(offsetof(FSCRLsObject, ops) == 0, "table first");
#undef FSCRL_STATIC_ASSERT

#ifdef __cplusplus
}
#endif

#endif /* QAX_NOSTREL_FSCRLS_H */
