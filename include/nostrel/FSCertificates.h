/*
 * FSCertificates: the provider's store of the certificates of one folder ("*.cer" files of one DER certificate,
 * "*.p7b" bundles: a CMS signed data whose certificates are taken), kept in memory and reread when files are
 * new or changed.
 *
 * The object is a C struct whose first member points to its table of 35 operations; each operation takes the
 * object first. The dialog library calls the operations by position, so the order below is a binary interface.
 *
 * Results: the FSTORE_* codes of nostrel/FSStore.h; operations noted otherwise return a flag or nothing.
 * No operation lets an exception out. Out-parameters are cleared first where an operation notes it.
 * Ownership: the formats facade given at creation is shared, not owned. GetCertificate hands out a new
 * reference that the caller releases (slot 1 of the object). A store made with CreateEmpty belongs to the
 * caller, who ends it with Release; the provider's own store is ended by the provider.
 * Texts are NUL-terminated code page 1251 and compare exactly (case included). Times are UTC; a time argument
 * may be NULL where noted. Serials are 20 bytes big-endian, right-aligned; key identifiers 32 bytes.
 * Thread safety: every operation but IsOpen, GetPath and StopWatching takes the store's lock (re-entrant); a
 * watcher thread may reread the store between two calls, so a handle is used right after the find that gave it.
 *
 *  0 Open: folder NULL rereads (or reopens) the last folder; 7 when there never was one. With a folder the
 *    store is closed and read anew. watch starts the watcher thread; deleteUndecodable moves a file that does
 *    not decode out of the listing (into the folder's ".undecodable" subfolder). 0; 1 open but some file was
 *    a problem; 3 listing or thread failure (the store stays closed). Open(NULL, 0, 1) on a store made by
 *    CreateEmpty that never had a folder opens it in memory only: adding then writes no file.
 *  2-4 Count/FindFirst/FindNext: useFilter 0 passes every entry; otherwise the subject type must equal
 *    subjectType and, for type 2 with subtype not 0, the entry's subtype equal subtype or be 0.
 *  5 IsStatusFresh: 1 while the entry's checked mark has not expired (an expired mark is cleared), else 0.
 *  6 SetStatusChecked: a set mark expires after the status lifetime (at once for an expired certificate).
 *  7 SetStatusLifetime: seconds; clears every mark.
 *  9 Delete: takes the entry out and deletes its ".cer" file, or rewrites its bundle without it (deleting a
 *    bundle left empty). 0; 2; 3 file; 4 bundle undecodable; 5 unknown handle or not in the bundle.
 *  10-14, 18-21, 27-33 searches: 0 with out set; 5 nothing (out unchanged); 2; slot 12 and 29 also 4. Without
 *    slot 10 and 21, the newest certificate valid at the time wins; at NULL the newest that has started.
 *    keyType 0 and usageMask 0 pass every entry; otherwise equal key type, and a shared key-usage bit.
 *  15 AddCertificate / 24 AddCertificateAs / 34 AddBundle: write the block as a file of the folder
 *    ("CA-<serial hex>.cer", "<name>.cer", "CA-<UTC time>-<count hex>.p7b") and add it; a certificate the store
 *    holds already is not written again (0, and out gets its entry). 0; 2; 3; 4. A name of AddCertificateAs
 *    that leaves the folder is refused with 3.
 *  16 RemoveCertificate: Delete of the entry with the certificate's issuer and serial (5 when none).
 *  22 GetPath: copies the folder into out (FSTORE_PATH_SIZE bytes); an empty text when none is known.
 *  23 StopWatching: ends the watcher thread and waits for it.
 *  25 CreateEmpty: a new closed store on the same formats facade. 0; 3.
 *  26 Release: closes the store and frees it; the object is gone afterwards.
 *
 * Freestanding C11.
 */
#ifndef QAX_NOSTREL_FSCERTIFICATES_H
#define QAX_NOSTREL_FSCERTIFICATES_H

#include "nostrel/FSStore.h"
#include "nostrel/SFennix.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FSCertificatesObject FSCertificatesObject;

/* The status lifetime of a new store, in seconds. */
#define FSC_STATUS_LIFETIME_DEFAULT 3600

#define FSCERTIFICATES_OPERATIONS(X)                                                                                   \
    X(0, Open, int32_t, (FSCertificatesObject * self, const char* folder, int32_t watch, int32_t deleteUndecodable))   \
    X(1, IsOpen, int32_t, (FSCertificatesObject * self))                                                               \
    X(2,                                                                                                               \
      Count,                                                                                                           \
      int32_t,                                                                                                         \
      (FSCertificatesObject * self, int32_t * count, int32_t useFilter, int32_t subjectType, int32_t subtype))         \
    X(3,                                                                                                               \
      FindFirst,                                                                                                       \
      int32_t,                                                                                                         \
      (FSCertificatesObject * self, StoreHandle * out, int32_t useFilter, int32_t subjectType, int32_t subtype))       \
    X(4,                                                                                                               \
      FindNext,                                                                                                        \
      int32_t,                                                                                                         \
      (FSCertificatesObject * self, StoreHandle * out, int32_t useFilter, int32_t subjectType, int32_t subtype))       \
    X(5, IsStatusFresh, int32_t, (FSCertificatesObject * self, StoreHandle entry))                                     \
    X(6, SetStatusChecked, void, (FSCertificatesObject * self, StoreHandle entry, int32_t checked))                    \
    X(7, SetStatusLifetime, void, (FSCertificatesObject * self, int32_t seconds))                                      \
    X(8, GetCertificate, int32_t, (FSCertificatesObject * self, StoreHandle entry, FnxCertificate * *out))             \
    X(9, Delete, int32_t, (FSCertificatesObject * self, StoreHandle entry))                                            \
    X(10,                                                                                                              \
      FindByIssuerAndSerial,                                                                                           \
      int32_t,                                                                                                         \
      (FSCertificatesObject * self, const char* issuer, const uint8_t* serial, StoreHandle* out))                      \
    X(11,                                                                                                              \
      FindBySubjectOrKeyId,                                                                                            \
      int32_t,                                                                                                         \
      (FSCertificatesObject * self,                                                                                    \
       const char* subject,                                                                                            \
       const uint8_t* keyId,                                                                                           \
       StoreHandle* out,                                                                                               \
       const SYSTEMTIME* at))                                                                                          \
    X(12,                                                                                                              \
      FindBySubjectAndIssuer,                                                                                          \
      int32_t,                                                                                                         \
      (FSCertificatesObject * self,                                                                                    \
       const char* issuer,                                                                                             \
       const char* commonName,                                                                                         \
       StoreHandle* out,                                                                                               \
       const SYSTEMTIME* at))                                                                                          \
    X(13,                                                                                                              \
      FindByNBUId,                                                                                                     \
      int32_t,                                                                                                         \
      (FSCertificatesObject * self, const char* code, StoreHandle* out, const SYSTEMTIME* at))                         \
    X(14,                                                                                                              \
      FindBySPFMCode,                                                                                                  \
      int32_t,                                                                                                         \
      (FSCertificatesObject * self, const char* code, StoreHandle* out, const SYSTEMTIME* at))                         \
    X(15, AddCertificate, int32_t, (FSCertificatesObject * self, const DataBlob* encoded, StoreHandle* out))           \
    X(16, RemoveCertificate, int32_t, (FSCertificatesObject * self, FnxCertificate * cert))                            \
    X(17, Close, void, (FSCertificatesObject * self))                                                                  \
    X(18,                                                                                                              \
      FindByEMail,                                                                                                     \
      int32_t,                                                                                                         \
      (FSCertificatesObject * self, const char* email, StoreHandle* out, const SYSTEMTIME* at))                        \
    X(19,                                                                                                              \
      FindByEDRPOU,                                                                                                    \
      int32_t,                                                                                                         \
      (FSCertificatesObject * self, const char* code, int32_t gatewayOnly, StoreHandle* out, const SYSTEMTIME* at))    \
    X(20,                                                                                                              \
      FindByDRFO,                                                                                                      \
      int32_t,                                                                                                         \
      (FSCertificatesObject * self, const char* code, int32_t gatewayOnly, StoreHandle* out, const SYSTEMTIME* at))    \
    X(21, FindBySerialValue, int32_t, (FSCertificatesObject * self, int32_t value, StoreHandle * out))                 \
    X(22, GetPath, void, (FSCertificatesObject * self, char* out))                                                     \
    X(23, StopWatching, void, (FSCertificatesObject * self))                                                           \
    X(24,                                                                                                              \
      AddCertificateAs,                                                                                                \
      int32_t,                                                                                                         \
      (FSCertificatesObject * self, const char* name, const DataBlob* encoded, StoreHandle* out))                      \
    X(25, CreateEmpty, int32_t, (FSCertificatesObject * self, FSCertificatesObject * *out))                            \
    X(26, Release, void, (FSCertificatesObject * self))                                                                \
    X(27,                                                                                                              \
      FindBySubjectOrKeyIdEx,                                                                                          \
      int32_t,                                                                                                         \
      (FSCertificatesObject * self,                                                                                    \
       const char* subject,                                                                                            \
       const uint8_t* keyId,                                                                                           \
       int32_t keyType,                                                                                                \
       int32_t usageMask,                                                                                              \
       StoreHandle* out,                                                                                               \
       const SYSTEMTIME* at))                                                                                          \
    X(28,                                                                                                              \
      FindByEMailEx,                                                                                                   \
      int32_t,                                                                                                         \
      (FSCertificatesObject * self,                                                                                    \
       const char* email,                                                                                              \
       int32_t keyType,                                                                                                \
       int32_t usageMask,                                                                                              \
       StoreHandle* out,                                                                                               \
       const SYSTEMTIME* at))                                                                                          \
    X(29,                                                                                                              \
      FindBySubjectAndIssuerEx,                                                                                        \
      int32_t,                                                                                                         \
      (FSCertificatesObject * self,                                                                                    \
       const char* issuer,                                                                                             \
       const char* commonName,                                                                                         \
       int32_t keyType,                                                                                                \
       int32_t usageMask,                                                                                              \
       StoreHandle* out,                                                                                               \
       const SYSTEMTIME* at))                                                                                          \
    X(30,                                                                                                              \
      FindByNBUIdEx,                                                                                                   \
      int32_t,                                                                                                         \
      (FSCertificatesObject * self,                                                                                    \
       const char* code,                                                                                               \
       int32_t keyType,                                                                                                \
       int32_t usageMask,                                                                                              \
       StoreHandle* out,                                                                                               \
       const SYSTEMTIME* at))                                                                                          \
    X(31,                                                                                                              \
      FindBySPFMCodeEx,                                                                                                \
      int32_t,                                                                                                         \
      (FSCertificatesObject * self,                                                                                    \
       const char* code,                                                                                               \
       int32_t keyType,                                                                                                \
       int32_t usageMask,                                                                                              \
       StoreHandle* out,                                                                                               \
       const SYSTEMTIME* at))                                                                                          \
    X(32,                                                                                                              \
      FindByEDRPOUEx,                                                                                                  \
      int32_t,                                                                                                         \
      (FSCertificatesObject * self,                                                                                    \
       const char* code,                                                                                               \
       int32_t gatewayOnly,                                                                                            \
       int32_t keyType,                                                                                                \
       int32_t usageMask,                                                                                              \
       StoreHandle* out,                                                                                               \
       const SYSTEMTIME* at))                                                                                          \
    X(33,                                                                                                              \
      FindByDRFOEx,                                                                                                    \
      int32_t,                                                                                                         \
      (FSCertificatesObject * self,                                                                                    \
       const char* code,                                                                                               \
       int32_t gatewayOnly,                                                                                            \
       int32_t keyType,                                                                                                \
       int32_t usageMask,                                                                                              \
       StoreHandle* out,                                                                                               \
       const SYSTEMTIME* at))                                                                                          \
    X(34, AddBundle, int32_t, (FSCertificatesObject * self, const DataBlob* signedData))

#define FSC_DECLARE_OP(slot, name, result, params) result(*name) params;

typedef struct FSCertificatesOperations
{
    FSCERTIFICATES_OPERATIONS(FSC_DECLARE_OP)
} FSCertificatesOperations;

#undef FSC_DECLARE_OP

struct FSCertificatesObject
{
    const FSCertificatesOperations* ops;
};

#define FSC_SLOT_NUMBER(slot, name, result, params) FSC_SLOT_##name = slot,

enum FSCertificatesSlot
{
    FSCERTIFICATES_OPERATIONS(FSC_SLOT_NUMBER) FSC_SLOT_COUNT = 35
};

#undef FSC_SLOT_NUMBER

#ifdef __cplusplus
#define FSC_STATIC_ASSERT static_assert
#else
#define FSC_STATIC_ASSERT _Static_assert
#endif
#define FSC_CHECK_SLOT(slot, name, result, params)                                                                     \
    FSC_STATIC_ASSERT(offsetof(FSCertificatesOperations, name) == (slot) * sizeof(void*), "slot of " #name);
FSCERTIFICATES_OPERATIONS(FSC_CHECK_SLOT)
#undef FSC_CHECK_SLOT
FSC_STATIC_ASSERT(sizeof(FSCertificatesOperations) == 35 * sizeof(void*), "35 operations");
FSC_STATIC_ASSERT(offsetof(FSCertificatesObject, ops) == 0, "table first");
#undef FSC_STATIC_ASSERT

#ifdef __cplusplus
}
#endif

#endif /* QAX_NOSTREL_FSCERTIFICATES_H */
