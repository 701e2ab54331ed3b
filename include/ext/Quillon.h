/*
 * Entry points of the national algorithm library (libQuillon.so), in the order the adapter binds them.
 * Every entry point catches its own failures: none raises, and a failure is a zero (or null) result.
 *
 * Handles: the DSTU 4145, GOST 28147 and GOST 34.311 states and the generator are owned by the library
 * from Acquire/Initialize until Release/Deinitialize. A GOST 28147 state is one self-contained block of
 * QUILLON_GOST28147_STATE_SIZE bytes without pointers: a byte copy of it is a usable state of its own.
 * Every other pointer is the caller's buffer, read or written during the call only.
 *
 * Byte forms: curve block 100 bytes and parameter block 156 bytes (see ext/Csp.h), substitution block 64,
 * GOST 28147 key 32, vector 8, MAC 4, GOST 34.311 hash value 32, DSTU 4145 private key, public key (one
 * coordinate) and field elements 76 bytes (19 little-endian words), signature 152 bytes (r then s, 76 each).
 */
#ifndef QAX_EXT_QUILLON_H
#define QAX_EXT_QUILLON_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUILLON_GOST28147_STATE_SIZE 4164

/* DSTU 4145 state parameter kinds. */
enum QuillonDstuKind
{
    QUILLON_DSTU_CURVE = 2,        /* curve block (set) */
    QUILLON_DSTU_PARAMETERS = 3,   /* parameter block (set); the curve is built and checked once both are set */
    QUILLON_DSTU_PRIVATE_KEY = 5,  /* 76 bytes (set, get) */
    QUILLON_DSTU_PUBLIC_KEY = 6,   /* 76 bytes (set, get) */
    QUILLON_DSTU_GENERATOR = 8,    /* the generator handle itself is the data (set) */
    QUILLON_DSTU_SIGNATURE = 9,    /* 152 bytes (set, get) */
    QUILLON_DSTU_HASH = 12,        /* 32-byte GOST 34.311 value (set) */
    QUILLON_DSTU_ORDER_LENGTH = 20 /* 32-bit bit length of n (get) */
};

/* DSTU4145GenerateParameters "what". */
enum QuillonDstuGenerate
{
    QUILLON_DSTU_PUBLIC_FROM_PRIVATE = 2,
    QUILLON_DSTU_KEY_PAIR = 3
};

/* GOST 28147 state parameter kinds. */
enum QuillonGost28147Kind
{
    QUILLON_GOST28147_KEY = 1,
    QUILLON_GOST28147_SBOX = 2,
    QUILLON_GOST28147_IV = 3,   /* restarts the gamma modes at the vector */
    QUILLON_GOST28147_MAC = 4,  /* 4 bytes (get), from the last GOST28147GetDataMAC */
    QUILLON_GOST28147_BLOCK = 5 /* 32-bit value by address (set): the gamma restarts at that block number */
};

/* GOST 34.311 state parameter kinds. */
enum QuillonGost34311Kind
{
    QUILLON_GOST34311_SBOX = 1,
    QUILLON_GOST34311_HASH = 2
};

/*
 * X(result type, name, parameter list, argument list). Agreement inputs:
 *  - ECDHCalculateSharedKey: secret = GOST 34.311 (sbox or the default, startHash or zero)
 *    of ZZ || 00000001 || UKM (8 bytes, left out when NULL), ZZ the x coordinate of the cofactor shared point,
 *    big-endian, ceil(m/8) bytes;
 *  - ECDHUACalculateSharedKey: secret = GOST 34.311 (kdfSBox or the default, zero start) of
 *    ZZ || 00000001 || SharedInfo; SharedInfo is the caller's DER or, when NULL, the one built from the UKM
 *    for the GOST 28147 key wrap of a 256-bit key;
 *  - ECDHUACalculateShortenedSharedKey: as ECDHUACalculateSharedKey with ZZ's leading zero bytes dropped (ZZ as
 *    a minimal big-endian integer), the form some deployed senders use; answers -1 when ZZ starts with no zero
 *    byte (the shortened form is then the full one and nothing is written). Optional: a library without it
 *    still loads, and only the full-length form is then tried;
 *  - GOST28147WrapSharedKey: a NULL vector is drawn from the generator;
 *  - DSTU4145Trace answers the trace (0 or 1), or -1 when the curve cannot be built.
 */
#define QUILLON_ENTRY_POINT_LIST(X) QUILLON_REQUIRED_ENTRY_POINT_LIST(X) QUILLON_OPTIONAL_ENTRY_POINT_LIST(X)

/* The entry points a library must export to be loaded. */
#define QUILLON_REQUIRED_ENTRY_POINT_LIST(X)                                                                           \
    X(int32_t, DSTU4145SelfTest, (int32_t level), (level))                                                             \
    X(void*, DSTU4145AcquireState, (int32_t mode, int32_t reserved), (mode, reserved))                                 \
    X(void, DSTU4145ReleaseState, (void* state), (state))                                                              \
    X(int32_t, DSTU4145SetStateParameters, (void* state, const void* data, int32_t kind), (state, data, kind))         \
    X(int32_t, DSTU4145GetStateParameters, (void* state, void* out, int32_t kind), (state, out, kind))                 \
    X(int32_t, DSTU4145GenerateParameters, (void* state, int32_t what), (state, what))                                 \
    X(int32_t, DSTU4145SignHash, (void* state), (state))                                                               \
    X(int32_t, DSTU4145VerifySignature, (void* state), (state))                                                        \
    X(int32_t,                                                                                                         \
      DSTU4145Trace,                                                                                                   \
      (const uint8_t* curve, const uint8_t* params, const uint8_t* element),                                           \
      (curve, params, element))                                                                                        \
    X(int32_t,                                                                                                         \
      DSTU4145HalfTrace,                                                                                               \
      (const uint8_t* curve, const uint8_t* params, const uint8_t* element, uint8_t* out),                             \
      (curve, params, element, out))                                                                                   \
    X(int32_t,                                                                                                         \
      DSTU4145SolveQuadEqual,                                                                                          \
      (const uint8_t* curve, const uint8_t* params, const uint8_t* element, uint8_t* out),                             \
      (curve, params, element, out))                                                                                   \
    X(int32_t, DSTU4145PseudoRNGSelfTest, (void), ())                                                                  \
    X(void*,                                                                                                           \
      DSTU4145PseudoRNGInitialize,                                                                                     \
      (const uint8_t* seed, const uint8_t* time, const uint8_t* key, const uint8_t* sbox),                             \
      (seed, time, key, sbox))                                                                                         \
    X(void, DSTU4145PseudoRNGDeinitialize, (void* generator), (generator))                                             \
    X(int32_t,                                                                                                         \
      DSTU4145PseudoRNGGenerateSequence,                                                                               \
      (uint8_t * out, uint32_t length, void* generator),                                                               \
      (out, length, generator))                                                                                        \
    X(int32_t, ECDHSelfTest, (int32_t level), (level))                                                                 \
    X(int32_t,                                                                                                         \
      ECDHCalculateSharedKey,                                                                                          \
      (const uint8_t* curve,                                                                                           \
       const uint8_t* params,                                                                                          \
       const uint8_t* privateKey,                                                                                      \
       const uint8_t* peerPublicKey,                                                                                   \
       const uint8_t* ukm,                                                                                             \
       const uint8_t* sbox,                                                                                            \
       const uint8_t* startHash,                                                                                       \
       uint8_t* secretOut),                                                                                            \
      (curve, params, privateKey, peerPublicKey, ukm, sbox, startHash, secretOut))                                     \
    X(int32_t, GOST28147SelfTest, (void), ())                                                                          \
    X(void*, GOST28147AcquireState, (void), ())                                                                        \
    X(void, GOST28147ReleaseState, (void* state), (state))                                                             \
    X(int32_t, GOST28147SetStateParameters, (void* state, const void* data, int32_t kind), (state, data, kind))        \
    X(int32_t, GOST28147GetStateParameters, (void* state, void* out, int32_t kind), (state, out, kind))                \
    X(int32_t, GOST28147EncryptDataSSMode, (uint8_t * data, uint32_t blocks, void* state), (data, blocks, state))      \
    X(int32_t, GOST28147DecryptDataSSMode, (uint8_t * data, uint32_t blocks, void* state), (data, blocks, state))      \
    X(int32_t, GOST28147EncryptDataGMode, (uint8_t * data, uint32_t length, void* state), (data, length, state))       \
    X(int32_t, GOST28147EncryptDataGOFBMode, (uint8_t * data, uint32_t length, void* state), (data, length, state))    \
    X(int32_t, GOST28147DecryptDataGOFBMode, (uint8_t * data, uint32_t length, void* state), (data, length, state))    \
    X(int32_t, GOST28147GetDataMAC, (const uint8_t* data, uint32_t length, void* state), (data, length, state))        \
    X(int32_t, GOST34311SelfTest, (void), ())                                                                          \
    X(void*, GOST34311AcquireState, (void), ())                                                                        \
    X(void, GOST34311ReleaseState, (void* state), (state))                                                             \
    X(int32_t, GOST34311SetStateParameters, (void* state, const void* data, int32_t kind), (state, data, kind))        \
    X(int32_t, GOST34311GetStateParameters, (void* state, void* out, int32_t kind), (state, out, kind))                \
    X(int32_t, GOST34311HashData, (const uint8_t* data, uint32_t length, void* state), (data, length, state))          \
    X(int32_t, GOST34311FinalizeHash, (uint8_t * hashOut, void* state), (hashOut, state))                              \
    X(int32_t, ECDHUASelfTest, (int32_t level), (level))                                                               \
    X(int32_t,                                                                                                         \
      ECDHUACalculateSharedKey,                                                                                        \
      (const uint8_t* curve,                                                                                           \
       const uint8_t* params,                                                                                          \
       const uint8_t* privateKey,                                                                                      \
       const uint8_t* peerPublicKey,                                                                                   \
       const uint8_t* kdfSBox,                                                                                         \
       const uint8_t* ukm,                                                                                             \
       uint32_t ukmLength,                                                                                             \
       const uint8_t* sharedInfo,                                                                                      \
       uint32_t sharedInfoLength,                                                                                      \
       uint8_t* secretOut),                                                                                            \
      (curve, params, privateKey, peerPublicKey, kdfSBox, ukm, ukmLength, sharedInfo, sharedInfoLength, secretOut))    \
    X(int32_t,                                                                                                         \
      GOST28147WrapSharedKey,                                                                                          \
      (const uint8_t* kek,                                                                                             \
       const uint8_t* contentKey,                                                                                      \
       const uint8_t* sbox,                                                                                            \
       const uint8_t* iv,                                                                                              \
       void* generator,                                                                                                \
       uint8_t* wrappedOut),                                                                                           \
      (kek, contentKey, sbox, iv, generator, wrappedOut))                                                              \
    X(int32_t,                                                                                                         \
      GOST28147UnwrapSharedKey,                                                                                        \
      (const uint8_t* kek, const uint8_t* wrappedKey, const uint8_t* sbox, uint8_t* contentKeyOut),                    \
      (kek, wrappedKey, sbox, contentKeyOut))

/* Entry points added later: looked up, and left unused where a library lacks them. */
#define QUILLON_OPTIONAL_ENTRY_POINT_LIST(X)                                                                           \
    X(int32_t,                                                                                                         \
      ECDHUACalculateShortenedSharedKey,                                                                               \
      (const uint8_t* curve,                                                                                           \
       const uint8_t* params,                                                                                          \
       const uint8_t* privateKey,                                                                                      \
       const uint8_t* peerPublicKey,                                                                                   \
       const uint8_t* kdfSBox,                                                                                         \
       const uint8_t* ukm,                                                                                             \
       uint32_t ukmLength,                                                                                             \
       const uint8_t* sharedInfo,                                                                                      \
       uint32_t sharedInfoLength,                                                                                      \
       uint8_t* secretOut),                                                                                            \
      (curve, params, privateKey, peerPublicKey, kdfSBox, ukm, ukmLength, sharedInfo, sharedInfoLength, secretOut))

#define QUILLON_DECLARE_ENTRY_POINT(result, name, parameters, arguments)                                               \
    typedef result(*QuillonFn_##name) parameters;                                                                      \
    result name parameters;
QUILLON_ENTRY_POINT_LIST(QUILLON_DECLARE_ENTRY_POINT)
#undef QUILLON_DECLARE_ENTRY_POINT

#ifdef __cplusplus
}
#endif

#endif
