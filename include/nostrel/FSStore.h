/*
 * What the two file stores of the provider share at their C boundary (nostrel/FSCertificates.h,
 * nostrel/FSCRLs.h): result codes, the entry handle and the sizes of the caller's buffers.
 *
 * Freestanding C11.
 */
#ifndef QAX_NOSTREL_FSSTORE_H
#define QAX_NOSTREL_FSSTORE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the store operations. */
#define FSTORE_OK 0
#define FSTORE_PARTIAL 1   /* Open only: the store is open, but some file could not be read, decoded or added */
#define FSTORE_NOT_OPEN 2  /* the store is not open */
#define FSTORE_E_FILE 3    /* a file could not be listed, read, written or deleted; memory; the watcher thread */
#define FSTORE_E_FORMAT 4  /* not a certificate, bundle or CRL, or the object model refused */
#define FSTORE_NOT_FOUND 5 /* nothing matches, or the handle names no entry of the store */
#define FSTORE_END 6       /* end of an enumeration */
#define FSTORE_NO_FOLDER 7 /* Open without a folder on a store that never had one */

/*
 * An entry found in a store. The value is an identifier that the store never hands out twice, not an address:
 * a handle of an entry that left the store (Delete, a reread that dropped its file, Close) is answered with
 * FSTORE_NOT_FOUND, never with another entry. NULL is no entry.
 */
#ifndef QAX_STORE_HANDLE_DEFINED
#define QAX_STORE_HANDLE_DEFINED
typedef struct FSStoreEntry* StoreHandle;
#endif

/* Room of the caller's buffers, in bytes with the terminator. */
#define FSTORE_PATH_SIZE 1041      /* GetPath: the store folder (the Path field of the file-store settings) */
#define FSTORE_FILE_NAME_SIZE 260  /* a file name without its folder */
#define FSTORE_FILE_PATH_SIZE 1301 /* FSCRLs GetFileName: folder, separator, file name */

/* Key types and key-usage bits the searches filter by (X.509 KeyUsage bit i as 1 << i). */
#define FSTORE_KEY_ANY 0
#define FSTORE_KEY_DSTU4145 1
#define FSTORE_KEY_RSA 2
#define FSTORE_USAGE_DIGITAL_SIGNATURE 0x01
#define FSTORE_USAGE_KEY_AGREEMENT 0x10
#define FSTORE_USAGE_CERT_SIGN 0x20
#define FSTORE_USAGE_CRL_SIGN 0x40

/* The CRL reason that lifts an earlier revocation (RFC 5280 removeFromCRL). */
#define FSTORE_REASON_REMOVE_FROM_CRL 8

#ifdef __cplusplus
}
#endif

#endif /* QAX_NOSTREL_FSSTORE_H */
