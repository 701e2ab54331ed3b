/*
 * Tendril: the connector library through which the provider reaches the certification authority's servers
 * over HTTP, optionally through an HTTP proxy.
 *
 * TendrilGetInterface(void** out) stores a new connector object through out and answers nonzero; 0 when out
 * is NULL or the object cannot be made. The object is a C struct whose first member points to its table of
 * operations; each takes the object first. The slot order is an interface with the provider.
 *
 * Transfers (Get, Exchange) answer TENDRIL_OK with the answer in a block the library allocated, which goes
 * back through FreeBlock; TENDRIL_E_PROXY_AUTH exactly when the proxy answered 407; another nonzero code for
 * every other failure (no answer, an answer other than 200, an answer above the size limit, a time-out, a
 * scheme other than http or https, an https peer that fails verification). Proxy port and server port are
 * decimal texts. Texts are NUL-terminated; NULL stands for an empty text.
 *
 * Server addresses of Exchange: one address or several separated by ';', tried in order until one answers
 * (a proxy refusal ends the attempt). An address with a scheme is used as it stands; a bare host becomes
 * "http://host:port/".
 *
 * Freestanding C11.
 */
#ifndef QAX_EXT_TENDRIL_H
#define QAX_EXT_TENDRIL_H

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

/* Results of Get and Exchange. */
#define TENDRIL_OK 0
#define TENDRIL_E_FAILED 1
#define TENDRIL_E_PROXY_AUTH 2
#define TENDRIL_E_BAD_ARGUMENT 3

/* Request kinds of Exchange and the content type each posts. */
#define TENDRIL_KIND_CMP 1       /* application/pkixcmp */
#define TENDRIL_KIND_TIMESTAMP 2 /* application/timestamp-query (RFC 3161) */
#define TENDRIL_KIND_OCSP 3      /* application/ocsp-request (RFC 6960) */

typedef struct TendrilInterface TendrilInterface;

#define TENDRIL_OPERATIONS(X)                                                                                          \
    X(0, Release, void, (TendrilInterface * self))                                                                     \
    X(1, FreeBlock, void, (TendrilInterface * self, DataBlob * block))                                                 \
    X(2, Reserved2, int32_t, (TendrilInterface * self))                                                                \
    X(3,                                                                                                               \
      Exchange,                                                                                                        \
      int32_t,                                                                                                         \
      (TendrilInterface * self,                                                                                        \
       const DataBlob* request,                                                                                        \
       const char* serverAddress,                                                                                      \
       const char* serverPort,                                                                                         \
       int32_t kind,                                                                                                   \
       int32_t proxyUse,                                                                                               \
       const char* proxyAddress,                                                                                       \
       const char* proxyPort,                                                                                          \
       int32_t proxyAuthenticate,                                                                                      \
       const char* proxyUser,                                                                                          \
       const char* proxyPassword,                                                                                      \
       DataBlob* answer))                                                                                              \
    X(4, Reserved4, int32_t, (TendrilInterface * self))                                                                \
    X(5,                                                                                                               \
      Get,                                                                                                             \
      int32_t,                                                                                                         \
      (TendrilInterface * self,                                                                                        \
       const char* url,                                                                                                \
       int32_t proxyUse,                                                                                               \
       const char* proxyAddress,                                                                                       \
       const char* proxyPort,                                                                                          \
       int32_t proxyAuthenticate,                                                                                      \
       const char* proxyUser,                                                                                          \
       const char* proxyPassword,                                                                                      \
       DataBlob* out,                                                                                                  \
       int32_t reserved))

#define TENDRIL_DECLARE_OP(slot, name, result, params) result(*name) params;

typedef struct TendrilOperations
{
    TENDRIL_OPERATIONS(TENDRIL_DECLARE_OP)
} TendrilOperations;

#undef TENDRIL_DECLARE_OP

struct TendrilInterface
{
    const TendrilOperations* ops;
};

#define TENDRIL_SLOT_NUMBER(slot, name, result, params) TENDRIL_SLOT_##name = slot,

enum TendrilSlot
{
    TENDRIL_OPERATIONS(TENDRIL_SLOT_NUMBER) TENDRIL_SLOT_COUNT
};

#undef TENDRIL_SLOT_NUMBER

typedef int32_t (*TendrilGetInterfaceFn)(void** out);

#ifdef __cplusplus
} /* extern "C" */
#endif

#ifdef __cplusplus
#define TENDRIL_STATIC_ASSERT static_assert
#else
#define TENDRIL_STATIC_ASSERT _Static_assert
#endif
#define TENDRIL_CHECK_SLOT(slot, name, result, params)                                                                 \
    TENDRIL_STATIC_ASSERT(offsetof(TendrilOperations, name) == (slot) * sizeof(void*), "slot of " #name);
TENDRIL_OPERATIONS(TENDRIL_CHECK_SLOT)
#undef TENDRIL_CHECK_SLOT
TENDRIL_STATIC_ASSERT(sizeof(TendrilOperations) == 6 * sizeof(void*), "six operations");
#undef TENDRIL_STATIC_ASSERT

#endif /* QAX_EXT_TENDRIL_H */
