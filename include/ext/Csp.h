/*
 * The national algorithm adapter CSP as the formats library sees it: one object whose first member points to
 * its table of 46 operations, each taking the object first and answering a CSP_* result code. The slot order
 * and every argument list are an interface with the formats library; the list below is the only declaration
 * of the table and also yields the slot numbers.
 *
 * Buffers: every pointer argument is the caller's buffer of the size stated by the CSP_*_SIZE constants; the
 * adapter makes no length checks, never keeps a caller's buffer past the call and never frees one. Context
 * holders (void**) receive handles the adapter owns until the matching End operation.
 *
 * Also here: the outside objects the adapter drives (random source and key module, supplied by the key-media
 * library) and the parameter object CSPParameters that the adapter owns.
 */
#ifndef QAX_EXT_CSP_H
#define QAX_EXT_CSP_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sizes in bytes. */
#define CSP_GOST28147_KEY_SIZE 32
/* One 64-bit GOST 28147 block, which is the size of every iv and ivOut argument of the gamma and
   GOFB slots (13–15, 19, 36–38, 41). */
#define CSP_GOST28147_IV_SIZE 8
/* A 32-bit MAC: the size of macOut and mac in slots 6, 7, 26 and 27 and in key-module operations 3
   and 4. */
#define CSP_GOST28147_MAC_SIZE 4
/* 64 bytes are 512 bits, which hold eight rows of sixteen 4-bit values (8 × 16 × 4); every sbox,
   kdfSBox and wrapSBox argument is a buffer of this size. */
#define CSP_SBOX_SIZE 64
/* 256 bits: the size of hashOut, expected and startHash in the GOST 34.311 slots, of the hash
   signed in slot 24 and checked in slot 25, and of agreementInput in slots 26 and 27. */
#define CSP_HASH_SIZE 32
#define CSP_SEED_SIZE 8
/* This fixed size serves slots 26 and 27 and key-module operations 3 and 4, which take a ukm with
   no length; slots 44 and 45 pass ukmLength instead. */
#define CSP_UKM_SIZE 8
/* The size of CSPCurveBlock: 25 words (A, the 19 words of B, m, k, j, l and cofactor) × 4 = 100,
   checked by the asserts at the end. */
#define CSP_CURVE_BLOCK_SIZE 100
/* The size of CSPParamBlock: (19 + 19 + 1) words × 4 = 156. */
#define CSP_PARAM_BLOCK_SIZE 156
/* The size of CSPVerificationBlock: 24 curve words (96 bytes), the 4-byte marker and a 76-byte
   public key, so 96 + 4 + 76 = 176. */
#define CSP_VERIFICATION_BLOCK_SIZE 176
/* A DSTU 4145 field element or integer: 19 little-endian 32-bit words, least significant word first. */
#define CSP_DSTU_WORDS 19
/* 19 words × 4 bytes = 76, the width of one field element. */
#define CSP_PUBLIC_KEY_SIZE 76  /* the point in its one-coordinate (compressed) form */
/* 19 × 4 = 76 bytes, in the same word layout as a field element. */
#define CSP_PRIVATE_KEY_SIZE 76 /* d as 19 words */
/* 2 × 76 = 152, so s starts at byte 76 of the signature. */
#define CSP_SIGNATURE_SIZE 152  /* r as 19 words, then s as 19 words */
#define CSP_SHARED_SECRET_SIZE 32
/* 32 (key) + 8 (IV) + 4 (MAC) = 44 bytes; slot 44 writes one as wrappedKeyOut and slot 45 reads
   one as wrappedKey. */
#define CSP_WRAPPED_KEY_SIZE 44     /* GOST 28147 key wrap of a 32-byte key: IV and MAC included */
#define CSP_GAMMA_CONTEXT_SIZE 4164 /* a copied GOST 28147 state */

/* Result codes of every operation. */
enum CSPResult
{
    /* Zero is the only success code here, while the key module answers nonzero on success and the
       parameters object answers 1, so a result cannot be passed from one convention to another
       unchanged. The nonzero codes sit in groups 1–3, 11–15, 21–23 and 31–33, which leaves 4–10,
       16–20 and 24–30 unused. The numbers cross the interface and keep their values. */
    CSP_OK = 0,
    CSP_E_NOT_INITIALISED = 1,
    CSP_E_NOT_SEEDED = 2, /* generator not seeded, no random source, or no key module where one is needed */
    CSP_E_BAD_ARGUMENT = 3,
    CSP_E_SELF_TEST = 11,
    CSP_E_LOAD = 12,
    CSP_E_STATE = 13, /* no outside state, no memory, or the generator could not be initialised */
    CSP_E_GENERATOR = 14,
    CSP_E_OUTSIDE = 15, /* an outside operation failed, or an exception inside the operation */
    CSP_E_RANDOM_SOURCE = 21,
    CSP_E_RANDOM_TEST = 22,
    CSP_E_KEY_MODULE = 23,
    CSP_E_MISMATCH = 31, /* hash value or MAC */
    CSP_E_SIGNATURE = 32,
    CSP_E_PARAMETERS = 33 /* parameters or key rejected, or a key pair that does not match */
};

/* DSTU 4145 curve over GF(2^m): the field polynomial is x^m + x^k + x^j + x^l + 1 (j = l = 0 for a trinomial,
   k = j = l = 0 and cofactor 0 for an optimal normal basis). */
typedef struct CSPCurveBlock
{
    /* In the DSTU 4145 curve y² + xy = x³ + Ax² + B the coefficient A is 0 or 1, so it takes one
       word while B takes a full 19-word field element. */
    uint32_t A;
    /* B spans bytes 4 to 79, least significant word first, which puts m at offset 80. */
    uint32_t B[CSP_DSTU_WORDS];
    /* m is the field degree; by the polynomial in the comment above, x^163 + x^7 + x^6 + x^3 + 1
       gives m = 163, k = 7, j = 6 and l = 3. */
    uint32_t m;
    /* For a trinomial x^m + x^k + 1 only k is nonzero; the block still keeps all four exponent
       words. */
    uint32_t k;
    uint32_t j;
    uint32_t l;
    /* The cofactor is the only field of this block that CSPVerificationBlock does not carry; the
       marker takes its offset there. */
    uint32_t cofactor;
} CSPCurveBlock;

/* Base point in its one-coordinate form, order n, and the bit length of n (written back by the adapter). */
typedef struct CSPParamBlock
{
    /* The base point is a single 19-word field element in bytes 0 to 75, not an x and y pair. */
    uint32_t basePoint[CSP_DSTU_WORDS];
    /* The order n lies in bytes 76 to 151, in the same little-endian word layout. */
    uint32_t order[CSP_DSTU_WORDS];
    /* orderLength is the only field an operation writes back, which is why every params argument
       in the adapter and key-module tables is a non-const uint8_t*. For an order whose highest set
       bit is bit 162, the value is 163. */
    uint32_t orderLength;
} CSPParamBlock;

/* Handed to key-module operation 2 when verifying: the curve block without its cofactor, the marker
   0xFFFFFFFF, then the public key. */
typedef struct CSPVerificationBlock
{
    /* Bytes 0 to 95 repeat CSPCurveBlock's A, B, m, k, j and l at the same offsets, so those 96
       bytes can be taken from a curve block in one copy. */
    uint32_t A;
    uint32_t B[CSP_DSTU_WORDS];
    uint32_t m;
    uint32_t k;
    uint32_t j;
    uint32_t l;
    /* The marker holds 0xFFFFFFFF at offset 96, where a curve block has its cofactor. This word is
       the only place the leading 100 bytes of the two layouts differ, and key-module Sign takes
       either layout through its curveOrVerificationBlock argument. */
    uint32_t marker;
    /* Bytes 100 to 175 hold the public key in the 76-byte form of CSP_PUBLIC_KEY_SIZE. */
    uint8_t publicKey[CSP_PUBLIC_KEY_SIZE];
} CSPVerificationBlock;

/* Random source (outside object): fills the buffer, nonzero when it did. */
typedef struct CSPRandomSource CSPRandomSource;

typedef struct CSPRandomSourceOperations
{
    /* Generate has the same out/length shape as adapter slots 3 to 5, and any nonzero return
       counts as success, not only 1. */
    int32_t (*Generate)(CSPRandomSource* self, uint8_t* out, uint32_t length);
} CSPRandomSourceOperations;

struct CSPRandomSource
{
    /* ops is the only declared member; a call takes the form source->ops->Generate(source, out,
       length). */
    const CSPRandomSourceOperations* ops;
};

/* Key module (outside object) holding a private key; each operation answers nonzero on success. The buffers
   are the adapter caller's own. For operations 9 and 10 the agreement inputs are those of CSP slots 44 and 45
   (arguments 4 to 8, then 10 to 12). */
typedef struct CSPKeyModule CSPKeyModule;
/* Each entry is (number, name, parenthesised argument list) and is expanded by the macro passed as
   X. Only the slot table below expands this list, and that expansion drops the number, so list
   order alone sets each pointer's place and the numbers must be kept in step by hand. Operations 9
   and 10 take the arguments of slots 44 and 45 without privateKey and sharedInfoLength: curve,
   params, peer key, KDF block, UKM and its length, SharedInfo, then key, wrap block and result. */
#define CSP_KEY_MODULE_OPERATION_LIST(X)                                                                               \
    X(0, GenerateKey, (CSPKeyModule * self, const uint8_t* curve, uint8_t* params, uint8_t* publicKeyOut))             \
    X(1, GenerateKeyAlt, (CSPKeyModule * self, const uint8_t* curve, uint8_t* params, uint8_t* publicKeyOut))          \
    X(2,                                                                                                               \
      Sign,                                                                                                            \
      (CSPKeyModule * self,                                                                                            \
       const uint8_t* curveOrVerificationBlock,                                                                        \
       uint8_t* params,                                                                                                \
       const uint8_t* hash,                                                                                            \
       uint8_t* signature))                                                                                            \
    X(3,                                                                                                               \
      SharedSecret,                                                                                                    \
      (CSPKeyModule * self,                                                                                            \
       const uint8_t* curve,                                                                                           \
       uint8_t* params,                                                                                                \
       const uint8_t* peerPublicKey,                                                                                   \
       uint8_t* ukm,                                                                                                   \
       uint8_t* data,                                                                                                  \
       uint32_t length,                                                                                                \
       uint8_t* macOut))                                                                                               \
    X(4,                                                                                                               \
      SharedSecretEx,                                                                                                  \
      (CSPKeyModule * self,                                                                                            \
       const uint8_t* curve,                                                                                           \
       uint8_t* params,                                                                                                \
       const uint8_t* peerPublicKey,                                                                                   \
       const uint8_t* ukm,                                                                                             \
       uint8_t* data,                                                                                                  \
       uint32_t length,                                                                                                \
       const uint8_t* mac))                                                                                            \
    X(5, CheckKeyPair, (CSPKeyModule * self, const uint8_t* curve, uint8_t* params, const uint8_t* publicKey))         \
    X(6, CheckKeyPairAlt, (CSPKeyModule * self, const uint8_t* curve, uint8_t* params, const uint8_t* publicKey))      \
    X(7, Query, (CSPKeyModule * self, void* argument1, void* argument2, void* argument3, void* argument4))             \
    X(8, HashKey, (CSPKeyModule * self, uint8_t * hashOut))                                                            \
    X(9,                                                                                                               \
      WrapSharedKey,                                                                                                   \
      (CSPKeyModule * self,                                                                                            \
       const uint8_t* curve,                                                                                           \
       uint8_t* params,                                                                                                \
       const uint8_t* peerPublicKey,                                                                                   \
       const uint8_t* kdfSBox,                                                                                         \
       const uint8_t* ukm,                                                                                             \
       uint32_t ukmLength,                                                                                             \
       const uint8_t* sharedInfo,                                                                                      \
       const uint8_t* contentKey,                                                                                      \
       const uint8_t* wrapSBox,                                                                                        \
       uint8_t* wrappedKeyOut))                                                                                        \
    X(10,                                                                                                              \
      UnwrapSharedKey,                                                                                                 \
      (CSPKeyModule * self,                                                                                            \
       const uint8_t* curve,                                                                                           \
       uint8_t* params,                                                                                                \
       const uint8_t* peerPublicKey,                                                                                   \
       const uint8_t* kdfSBox,                                                                                         \
       const uint8_t* ukm,                                                                                             \
       uint32_t ukmLength,                                                                                             \
       const uint8_t* sharedInfo,                                                                                      \
       const uint8_t* wrappedKey,                                                                                      \
       const uint8_t* wrapSBox,                                                                                        \
       uint8_t* contentKeyOut))

/* The table holds eleven pointers, checked by an assert at the end; unlike the adapter and
   parameters tables, it has no slot-number enum. */
typedef struct CSPKeyModuleOperations
{
/* Turns (2, Sign, (args)) into "int32_t(*Sign)(args);". */
#define CSP_KEY_MODULE_DECLARE_SLOT(number, name, arguments) int32_t(*name) arguments;
    CSP_KEY_MODULE_OPERATION_LIST(CSP_KEY_MODULE_DECLARE_SLOT)
#undef CSP_KEY_MODULE_DECLARE_SLOT
} CSPKeyModuleOperations;

/* The module is installed through adapter slot 23. Its GenerateKey and GenerateKeyAlt hand back
   only a public key, matching slots 30 and 31 without privateKeyOut. */
struct CSPKeyModule
{
    const CSPKeyModuleOperations* ops;
};

/*
 * The adapter's table of operations. Argument notes:
 *  - sbox: a 64-byte substitution block, or NULL for the default (DSTU 4145-2002) block where stated;
 *    startHash: 32-byte starting hash value, NULL meaning 32 zero bytes;
 *  - data is processed in place; length in bytes;
 *  - curve: CSPCurveBlock (read); params: CSPParamBlock (its orderLength is written back);
 *  - privateKey NULL hands the operation to the key module set by slot 23;
 *  - slot 26/27 agreementInput: the KDF's starting hash value (32 bytes) or NULL;
 *  - slots 44/45 arguments 5 to 9: KDF substitution block (or NULL), UKM and its length, the DER SharedInfo
 *    (or NULL: built from the UKM for the GOST 28147 key wrap of a 256-bit key) and its length;
 *    arguments 10 to 12: content key (32) / wrapped key (44), the wrap's substitution block, the result.
 */
typedef struct CSPObject CSPObject;
/* Has the same X-macro shape as the key-module list, but is expanded twice below, into
   CSPOperations and into CSPSlot. The struct takes each pointer's place from list order while the
   enum takes the written number, so an entry out of order would give a slot constant that does not
   match the pointer's offset. Only the table size and the offset of UnwrapSharedKey are asserted. */
#define CSP_OPERATION_LIST(X)                                                                                          \
    X(0, Initialize, (CSPObject * self))                                                                               \
    X(1, SeedRandom, (CSPObject * self, const uint8_t* sbox, const uint8_t* seed, const uint8_t* key))                 \
    X(2, SetRandomSource, (CSPObject * self, CSPRandomSource * source))                                                \
    X(3, GenerateRandom, (CSPObject * self, uint8_t * out, uint32_t length))                                           \
    X(4, GetExternalRandom, (CSPObject * self, uint8_t * out, uint32_t length))                                        \
    X(5, GetRandom, (CSPObject * self, uint8_t * out, uint32_t length))                                                \
    X(6,                                                                                                               \
      GOST28147EncryptWithPassword,                                                                                    \
      (CSPObject * self,                                                                                               \
       uint8_t * data,                                                                                                 \
       uint32_t length,                                                                                                \
       const uint8_t* sbox,                                                                                            \
       const uint8_t* startHash,                                                                                       \
       uint8_t* macOut,                                                                                                \
       uint8_t* tailOut,                                                                                               \
       uint32_t* tailLengthOut,                                                                                        \
       const char* password,                                                                                           \
       const uint8_t* key))                                                                                            \
    X(7,                                                                                                               \
      GOST28147DecryptWithPassword,                                                                                    \
      (CSPObject * self,                                                                                               \
       uint8_t * data,                                                                                                 \
       uint32_t length,                                                                                                \
       const uint8_t* sbox,                                                                                            \
       const uint8_t* startHash,                                                                                       \
       const uint8_t* mac,                                                                                             \
       const uint8_t* tail,                                                                                            \
       uint32_t tailLength,                                                                                            \
       const char* password,                                                                                           \
       const uint8_t* key))                                                                                            \
    X(8,                                                                                                               \
      GOST34311Hash,                                                                                                   \
      (CSPObject * self,                                                                                               \
       const uint8_t* data,                                                                                            \
       uint32_t length,                                                                                                \
       const uint8_t* sbox,                                                                                            \
       const uint8_t* startHash,                                                                                       \
       uint8_t* hashOut))                                                                                              \
    X(9, GOST34311HashBegin, (CSPObject * self, const uint8_t* sbox, const uint8_t* startHash, void** context))        \
    X(10, GOST34311HashUpdate, (CSPObject * self, const uint8_t* data, uint32_t length, void** context))               \
    X(11, GOST34311HashEnd, (CSPObject * self, uint8_t * hashOut, void** context))                                     \
    X(12,                                                                                                              \
      GOST34311VerifyHash,                                                                                             \
      (CSPObject * self,                                                                                               \
       const uint8_t* data,                                                                                            \
       uint32_t length,                                                                                                \
       const uint8_t* sbox,                                                                                            \
       const uint8_t* startHash,                                                                                       \
       const uint8_t* expected))                                                                                       \
    X(13,                                                                                                              \
      GOST28147EncryptGammaNewKey,                                                                                     \
      (CSPObject * self, uint8_t * data, uint32_t length, const uint8_t* sbox, uint8_t* keyOut, uint8_t* ivOut))       \
    X(14,                                                                                                              \
      GOST28147CryptGamma,                                                                                             \
      (CSPObject * self, uint8_t * data, uint32_t length, const uint8_t* sbox, const uint8_t* key, const uint8_t* iv)) \
    X(15,                                                                                                              \
      GOST28147GammaBegin,                                                                                             \
      (CSPObject * self, const uint8_t* sbox, uint8_t* key, uint8_t* iv, int32_t generate, void** context))            \
    X(16, GOST28147GammaUpdate, (CSPObject * self, uint8_t * data, uint32_t length, void** context))                   \
    X(17,                                                                                                              \
      GOST28147GammaUpdateSync,                                                                                        \
      (CSPObject * self, uint8_t * data, uint32_t length, uint32_t value, uint32_t unused, void** context))            \
    X(18, GOST28147GammaEnd, (CSPObject * self, void** context))                                                       \
    X(19,                                                                                                              \
      GOST28147GammaBeginGiven,                                                                                        \
      (CSPObject * self, const uint8_t* sbox, const uint8_t* key, const uint8_t* iv, void** context))                  \
    X(20, GOST28147GammaDecryptUpdate, (CSPObject * self, uint8_t * data, uint32_t length, void** context))            \
    X(21,                                                                                                              \
      GOST28147GammaDecryptUpdateSync,                                                                                 \
      (CSPObject * self, uint8_t * data, uint32_t length, uint32_t value, uint32_t unused, void** context))            \
    X(22, GOST28147GammaDecryptEnd, (CSPObject * self, void** context))                                                \
    X(23, SetKeyModule, (CSPObject * self, CSPKeyModule * module))                                                     \
    X(24,                                                                                                              \
      DSTU4145Sign,                                                                                                    \
      (CSPObject * self,                                                                                               \
       const uint8_t* hash,                                                                                            \
       const uint8_t* curve,                                                                                           \
       uint8_t* params,                                                                                                \
       const uint8_t* privateKey,                                                                                      \
       uint8_t* signatureOut))                                                                                         \
    X(25,                                                                                                              \
      DSTU4145Verify,                                                                                                  \
      (CSPObject * self,                                                                                               \
       const uint8_t* hash,                                                                                            \
       const uint8_t* curve,                                                                                           \
       uint8_t* params,                                                                                                \
       const uint8_t* publicKey,                                                                                       \
       const uint8_t* signature))                                                                                      \
    X(26,                                                                                                              \
      DSTU4145SharedSecret,                                                                                            \
      (CSPObject * self,                                                                                               \
       const uint8_t* curve,                                                                                           \
       uint8_t* params,                                                                                                \
       const uint8_t* privateKey,                                                                                      \
       const uint8_t* peerPublicKey,                                                                                   \
       uint8_t* ukm,                                                                                                   \
       const uint8_t* sbox,                                                                                            \
       const uint8_t* agreementInput,                                                                                  \
       uint8_t* data,                                                                                                  \
       uint32_t length,                                                                                                \
       uint8_t* macOut))                                                                                               \
    X(27,                                                                                                              \
      DSTU4145SharedSecretEx,                                                                                          \
      (CSPObject * self,                                                                                               \
       const uint8_t* curve,                                                                                           \
       uint8_t* params,                                                                                                \
       const uint8_t* privateKey,                                                                                      \
       const uint8_t* peerPublicKey,                                                                                   \
       const uint8_t* ukm,                                                                                             \
       const uint8_t* sbox,                                                                                            \
       const uint8_t* agreementInput,                                                                                  \
       uint8_t* data,                                                                                                  \
       uint32_t length,                                                                                                \
       const uint8_t* mac))                                                                                            \
    X(28, DSTU4145CheckParameters, (CSPObject * self, const uint8_t* curve, uint8_t* params))                          \
    X(29, DSTU4145CheckParametersAlt, (CSPObject * self, const uint8_t* curve, uint8_t* params))                       \
    X(30,                                                                                                              \
      DSTU4145GenerateKey,                                                                                             \
      (CSPObject * self, const uint8_t* curve, uint8_t* params, uint8_t* privateKeyOut, uint8_t* publicKeyOut))        \
    X(31,                                                                                                              \
      DSTU4145GenerateKeyAlt,                                                                                          \
      (CSPObject * self, const uint8_t* curve, uint8_t* params, uint8_t* privateKeyOut, uint8_t* publicKeyOut))        \
    X(32,                                                                                                              \
      DSTU4145CheckKeyPair,                                                                                            \
      (CSPObject * self, const uint8_t* curve, uint8_t* params, const uint8_t* privateKey, const uint8_t* publicKey))  \
    X(33,                                                                                                              \
      DSTU4145CheckKeyPairAlt,                                                                                         \
      (CSPObject * self, const uint8_t* curve, uint8_t* params, const uint8_t* privateKey, const uint8_t* publicKey))  \
    X(34,                                                                                                              \
      HashKey,                                                                                                         \
      (CSPObject * self,                                                                                               \
       const uint8_t* key,                                                                                             \
       uint32_t keyBits,                                                                                               \
       const uint8_t* sbox,                                                                                            \
       const uint8_t* startHash,                                                                                       \
       uint8_t* hashOut))                                                                                              \
    X(35, KeyModuleQuery, (CSPObject * self, void* argument1, void* argument2, void* argument3, void* argument4))      \
    X(36,                                                                                                              \
      GOST28147EncryptGOFB,                                                                                            \
      (CSPObject * self, uint8_t * data, uint32_t length, const uint8_t* sbox, uint8_t* keyOut, uint8_t* ivOut))       \
    X(37,                                                                                                              \
      GOST28147DecryptGOFB,                                                                                            \
      (CSPObject * self, uint8_t * data, uint32_t length, const uint8_t* sbox, const uint8_t* key, const uint8_t* iv)) \
    X(38,                                                                                                              \
      GOFBEncryptBegin,                                                                                                \
      (CSPObject * self, const uint8_t* sbox, uint8_t* key, uint8_t* iv, int32_t generate, void** context))            \
    X(39, GOFBEncryptUpdate, (CSPObject * self, uint8_t * data, uint32_t length, void** context))                      \
    X(40, GOFBEncryptEnd, (CSPObject * self, void** context))                                                          \
    X(41,                                                                                                              \
      GOFBDecryptBegin,                                                                                                \
      (CSPObject * self, const uint8_t* sbox, const uint8_t* key, const uint8_t* iv, void** context))                  \
    X(42, GOFBDecryptUpdate, (CSPObject * self, uint8_t * data, uint32_t length, void** context))                      \
    X(43, GOFBDecryptEnd, (CSPObject * self, void** context))                                                          \
    X(44,                                                                                                              \
      WrapSharedKey,                                                                                                   \
      (CSPObject * self,                                                                                               \
       const uint8_t* curve,                                                                                           \
       uint8_t* params,                                                                                                \
       const uint8_t* privateKey,                                                                                      \
       const uint8_t* peerPublicKey,                                                                                   \
       const uint8_t* kdfSBox,                                                                                         \
       const uint8_t* ukm,                                                                                             \
       uint32_t ukmLength,                                                                                             \
       const uint8_t* sharedInfo,                                                                                      \
       uint32_t sharedInfoLength,                                                                                      \
       const uint8_t* contentKey,                                                                                      \
       const uint8_t* wrapSBox,                                                                                        \
       uint8_t* wrappedKeyOut))                                                                                        \
    X(45,                                                                                                              \
      UnwrapSharedKey,                                                                                                 \
      (CSPObject * self,                                                                                               \
       const uint8_t* curve,                                                                                           \
       uint8_t* params,                                                                                                \
       const uint8_t* privateKey,                                                                                      \
       const uint8_t* peerPublicKey,                                                                                   \
       const uint8_t* kdfSBox,                                                                                         \
       const uint8_t* ukm,                                                                                             \
       uint32_t ukmLength,                                                                                             \
       const uint8_t* sharedInfo,                                                                                      \
       uint32_t sharedInfoLength,                                                                                      \
       const uint8_t* wrappedKey,                                                                                      \
       const uint8_t* wrapSBox,                                                                                        \
       uint8_t* contentKeyOut))

/* Slot groups: 0–5 setup and random, 6–22 GOST 28147 encryption and GOST 34.311 hashing, 23–35
   DSTU 4145, key hashing and the key module, 36–43 GOFB, 44–45 key wrapping. On a 64-bit build the
   table is 46 × 8 = 368 bytes. */
typedef struct CSPOperations
{
/* Expands (24, DSTU4145Sign, (args)) into "int32_t(*DSTU4145Sign)(args);"; the number is not used
   here. */
#define CSP_DECLARE_SLOT(number, name, arguments) int32_t(*name) arguments;
    /* Context slots pair up by family: a handle from Begin slot 9 is ended by 11, from 15 by 18,
       from 19 by 22, from 38 by 40 and from 41 by 43, and the Update slots between them take the
       same void** context. Begin slots 15 and 38 take a writable key and iv plus a generate flag,
       while 19 and 41 take them const. Likewise, 13 and 36 write keyOut and ivOut, while 14 and 37
       read key and iv. */
    CSP_OPERATION_LIST(CSP_DECLARE_SLOT)
#undef CSP_DECLARE_SLOT
} CSPOperations;

/* Gives each slot its written number under a CSP_SLOT_ prefix, from CSP_SLOT_Initialize = 0 to
   CSP_SLOT_UnwrapSharedKey = 45. */
enum CSPSlot
{

/* The prefix keeps these enum constants, which share C's ordinary scope, apart from the struct
   members of the same names; HashKey, WrapSharedKey and UnwrapSharedKey appear in both the adapter
   and key-module lists. Each expansion ends in a comma, which lets CSP_SLOT_COUNT follow. */
#define CSP_DECLARE_SLOT_NUMBER(number, name, arguments) CSP_SLOT_##name = number,
    /* CSP_SLOT_COUNT is written by hand as 46 rather than counted from the list; the size assert
       at the end ties it to the table. */
    CSP_OPERATION_LIST(CSP_DECLARE_SLOT_NUMBER)
#undef CSP_DECLARE_SLOT_NUMBER
        CSP_SLOT_COUNT = 46
};

struct CSPObject
{
    /* ops must stay the first member, as asserted at the end; calls take the form
       csp->ops->Initialize(csp). */
    const CSPOperations* ops;
};

/*
 * The parameter object the adapter owns: standard DSTU 4145 curves and substitution blocks, and parameter
 * files. Every operation answers 1 on success and 0 on failure (SetCSP answers nothing meaningful). Outputs
 * that may be NULL are skipped when NULL. File names are narrow-character paths. Names (windows-1251) and OIDs are
 * copied as zero-terminated texts into caller buffers of CSP_PARAMETERS_TEXT_SIZE bytes.
 */
#define CSP_PARAMETERS_TEXT_SIZE 128
typedef struct CSPParametersObject CSPParametersObject;
/* Slots 5–8 load and slots 9–12 save the same kinds of file in the same order (substitution block,
   hash substitution block, curve, sealed curve), the save slots reading const inputs where the
   load slots write outputs. Standard curves are addressed by a (polynomial, index) pair:
   FindStandardCurveByOID (14) yields one, and GetStandardCurve (3) and GetStandardCurveInfo (13)
   take one. A name or OID fits in 127 characters plus the terminating zero of a 128-byte buffer. */
#define CSP_PARAMETERS_OPERATION_LIST(X)                                                                               \
    X(0, ReadTextFile, (CSPParametersObject * self, const char* fileName, uint8_t* sboxOut))                           \
    X(1,                                                                                                               \
      LoadFromTextFile,                                                                                                \
      (CSPParametersObject * self, const char* fileName, uint8_t* curveOut, uint8_t* paramsOut, uint8_t* sboxOut))     \
    X(2,                                                                                                               \
      LoadFromTextFileAlt,                                                                                             \
      (CSPParametersObject * self, const char* fileName, uint8_t* curveOut, uint8_t* paramsOut, uint8_t* sboxOut))     \
    X(3,                                                                                                               \
      GetStandardCurve,                                                                                                \
      (CSPParametersObject * self, int32_t polynomial, uint32_t index, uint8_t * curveOut, uint8_t * paramsOut))       \
    X(4, SetCSP, (CSPParametersObject * self, CSPObject * owner))                                                      \
    X(5, LoadSBox, (CSPParametersObject * self, const char* fileName, uint8_t* sboxOut))                               \
    X(6, LoadHashSBox, (CSPParametersObject * self, const char* fileName, uint8_t* sboxOut))                           \
    X(7,                                                                                                               \
      LoadCurve,                                                                                                       \
      (CSPParametersObject * self, const char* fileName, uint8_t* curveOut, uint8_t* paramsOut, uint8_t* sboxOut))     \
    X(8,                                                                                                               \
      LoadSealedCurve,                                                                                                 \
      (CSPParametersObject * self, const char* fileName, uint8_t* curveOut, uint8_t* paramsOut, uint8_t* sboxOut))     \
    X(9, SaveSBox, (CSPParametersObject * self, const char* fileName, const uint8_t* sbox))                            \
    X(10, SaveHashSBox, (CSPParametersObject * self, const char* fileName, const uint8_t* sbox))                       \
    X(11,                                                                                                              \
      SaveCurve,                                                                                                       \
      (CSPParametersObject * self,                                                                                     \
       const char* fileName,                                                                                           \
       const uint8_t* curve,                                                                                           \
       const uint8_t* params,                                                                                          \
       const uint8_t* sbox))                                                                                           \
    X(12,                                                                                                              \
      SaveSealedCurve,                                                                                                 \
      (CSPParametersObject * self,                                                                                     \
       const char* fileName,                                                                                           \
       const uint8_t* curve,                                                                                           \
       const uint8_t* params,                                                                                          \
       const uint8_t* sbox))                                                                                           \
    X(13,                                                                                                              \
      GetStandardCurveInfo,                                                                                            \
      (CSPParametersObject * self,                                                                                     \
       int32_t polynomial,                                                                                             \
       uint32_t index,                                                                                                 \
       uint32_t * orderLengthOut,                                                                                      \
       char* nameOut,                                                                                                  \
       char* oidOut))                                                                                                  \
    X(14,                                                                                                              \
      FindStandardCurveByOID,                                                                                          \
      (CSPParametersObject * self, const char* oid, int32_t* polynomialOut, uint32_t* indexOut))                       \
    X(15, GetDefaultSBox, (CSPParametersObject * self, uint32_t index, uint8_t * sboxOut))

/* Sixteen pointers in list order, the parameters counterpart of CSPOperations. */
typedef struct CSPParametersOperations
{
/* The same expansion as CSP_DECLARE_SLOT, with the number dropped. */
#define CSP_PARAMETERS_DECLARE_SLOT(number, name, arguments) int32_t(*name) arguments;
    CSP_PARAMETERS_OPERATION_LIST(CSP_PARAMETERS_DECLARE_SLOT)
#undef CSP_PARAMETERS_DECLARE_SLOT
} CSPParametersOperations;

/* As with CSPSlot, the numbers come from the list and CSP_PARAMETERS_SLOT_COUNT = 16 is written by
   hand, tied to the table by the size assert. */
enum CSPParametersSlot
{

/* For example, (14, FindStandardCurveByOID, ...) gives CSP_PARAMETERS_SLOT_FindStandardCurveByOID
   = 14. */
#define CSP_PARAMETERS_DECLARE_SLOT_NUMBER(number, name, arguments) CSP_PARAMETERS_SLOT_##name = number,
    CSP_PARAMETERS_OPERATION_LIST(CSP_PARAMETERS_DECLARE_SLOT_NUMBER)
#undef CSP_PARAMETERS_DECLARE_SLOT_NUMBER
        CSP_PARAMETERS_SLOT_COUNT = 16
};

struct CSPParametersObject
{
    /* Only the table pointer is declared; unlike CSPObject's, its offset is not asserted. */
    const CSPParametersOperations* ops;
};

/* Layouts: the blocks keep their byte layouts; each slot sits at its number times the pointer size. */
#ifdef __cplusplus
#define CSP_STATIC_ASSERT static_assert
#else
/* C uses the C11 keyword _Static_assert and C++ uses static_assert; the macro is undefined after
   the checks, so includers do not see it. */
#define CSP_STATIC_ASSERT _Static_assert
#endif
/* 25 uint32_t fields with no padding give 25 × 4 = 100. */
CSP_STATIC_ASSERT(sizeof(CSPCurveBlock) == CSP_CURVE_BLOCK_SIZE, "curve block is 100 bytes");
/* A (4 bytes) + B (76 bytes) = 80. */
CSP_STATIC_ASSERT(offsetof(CSPCurveBlock, m) == 80, "m follows B");
/* 80 + m, k, j and l (16 bytes) = 96. */
CSP_STATIC_ASSERT(offsetof(CSPCurveBlock, cofactor) == 96, "cofactor is the last field");
/* 76 + 76 + 4 = 156. */
CSP_STATIC_ASSERT(sizeof(CSPParamBlock) == CSP_PARAM_BLOCK_SIZE, "parameter block is 156 bytes");
/* basePoint takes 19 × 4 = 76 bytes. */
CSP_STATIC_ASSERT(offsetof(CSPParamBlock, order) == 76, "order follows the base point");
/* 76 + 76 = 152. */
CSP_STATIC_ASSERT(offsetof(CSPParamBlock, orderLength) == 152, "order length is the last field");
/* 96 + 4 + 76 = 176, a multiple of 4, so the trailing byte array adds no padding. */
CSP_STATIC_ASSERT(sizeof(CSPVerificationBlock) == CSP_VERIFICATION_BLOCK_SIZE, "verification block is 176 bytes");
/* The marker sits at the same offset as cofactor in CSPCurveBlock, right after the shared 96-byte
   prefix. */
CSP_STATIC_ASSERT(offsetof(CSPVerificationBlock, marker) == 96, "marker replaces the cofactor");
/* 96 + 4 = 100. */
CSP_STATIC_ASSERT(offsetof(CSPVerificationBlock, publicKey) == 100, "public key follows the marker");
/* With 8-byte pointers, 46 × 8 = 368 bytes; the check also ties the hand-written CSP_SLOT_COUNT to
   the length of the list. */
CSP_STATIC_ASSERT(sizeof(CSPOperations) == CSP_SLOT_COUNT * sizeof(void*), "46 slots");
/* 45 × 8 = 360 on a 64-bit build. A list whose last entry is not UnwrapSharedKey fails here, but
   the positions of the slots before it are not checked one by one. */
CSP_STATIC_ASSERT(offsetof(CSPOperations, UnwrapSharedKey) == 45 * sizeof(void*), "last slot is 45");
/* The 11 is written out because the key-module list has no count constant or enum. */
CSP_STATIC_ASSERT(sizeof(CSPKeyModuleOperations) == 11 * sizeof(void*), "11 key-module operations");
/* 16 × 8 = 128 bytes on a 64-bit build. */
CSP_STATIC_ASSERT(sizeof(CSPParametersOperations) == CSP_PARAMETERS_SLOT_COUNT * sizeof(void*), "16 slots");
/* Only CSPObject's layout is checked, although CSPRandomSource, CSPKeyModule and
   CSPParametersObject declare the same single table pointer. */
CSP_STATIC_ASSERT(offsetof(CSPObject, ops) == 0, "table first");
#undef CSP_STATIC_ASSERT

#ifdef __cplusplus
}
#endif

#endif
