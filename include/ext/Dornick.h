/*
 * Entry point of the LDAP client library (libDornick.so) and the interface it hands out.
 *
 * DornickGetInterface(out): non-zero with a new interface in *out; 0 (out unchanged) on failure. The caller
 * ends the interface with Release (slot 7).
 *
 * Interface: a C struct whose first member points to its 8 operations, each taking the interface first.
 * SetFormats hands the library the object model it decodes certificates with (borrowed; it must outlive the
 * interface). Connect and FindCertificate return a 16-bit result: 0 success; Connect 1 (no server or no
 * connection) or 10 (the server refused, e.g. wrong password); FindCertificate 4 not found, 10 failure.
 * FindCertificate looks for the certificate with the given serial (hexadecimal text) and issuer (the issuer
 * text as the formats facade renders it) and writes its encoding into *out; the block belongs to the library
 * and goes back through FreeBlock.
 *
 * Freestanding C11.
 */
#ifndef QAX_EXT_DORNICK_H
#define QAX_EXT_DORNICK_H

#include "ext/Fennix.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DORNICK_OK 0
#define DORNICK_NO_CONNECTION 1
#define DORNICK_NOT_FOUND 4
#define DORNICK_FAILURE 10

typedef struct DornickObject DornickObject;

#define DORNICK_OPERATIONS(X)                                                                                          \
    X(0, SetFormats, void, (DornickObject * self, FnxInterface * fennix))                                              \
    X(1,                                                                                                               \
      Connect,                                                                                                         \
      uint16_t,                                                                                                        \
      (DornickObject * self, const char* address, int32_t port, const char* user, const char* password))               \
    X(2, Disconnect, void, (DornickObject * self))                                                                     \
    X(3, FindCertificate, uint16_t, (DornickObject * self, const char* serialHex, const char* issuer, DataBlob* out))  \
    X(4, Reserved4, uint16_t, (DornickObject * self))                                                                  \
    X(5, Reserved5, uint16_t, (DornickObject * self))                                                                  \
    X(6, FreeBlock, void, (DornickObject * self, DataBlob * block))                                                    \
    X(7, Release, void, (DornickObject * self))

#define DORNICK_DECLARE_OP(slot, name, result, params) result(*name) params;

typedef struct DornickOperations
{
    DORNICK_OPERATIONS(DORNICK_DECLARE_OP)
} DornickOperations;

#undef DORNICK_DECLARE_OP

struct DornickObject
{
    const DornickOperations* ops;
};

typedef int32_t (*DornickGetInterfaceFn)(void** out);

#ifdef __cplusplus
#define DORNICK_STATIC_ASSERT static_assert
#else
#define DORNICK_STATIC_ASSERT _Static_assert
#endif
#define DORNICK_CHECK_SLOT(slot, name, result, params)                                                                 \
    DORNICK_STATIC_ASSERT(offsetof(DornickOperations, name) == (slot) * sizeof(void*), "slot of " #name);
DORNICK_OPERATIONS(DORNICK_CHECK_SLOT)
#undef DORNICK_CHECK_SLOT
DORNICK_STATIC_ASSERT(sizeof(DornickOperations) == 8 * sizeof(void*), "8 operations");
#undef DORNICK_STATIC_ASSERT

#ifdef __cplusplus
}
#endif

#endif /* QAX_EXT_DORNICK_H */
