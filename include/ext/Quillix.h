/*
 * Entry points of libQuillix.so, the international algorithm library (RSA, DSA, ECDSA, SHA, TDEA, AES, DH, ECDH,
 * with its own GOST 28147, GOST 34.311 and DSTU 4145 generator entry points). The international adapter loads the
 * library by absolute path and takes every entry point below by name, in this order; the list is the only
 * declaration of them and also yields the adapter's table of function pointers and the export list.
 *
 * Conventions: an int32_t result is nonzero on success; a state is an opaque handle from an Acquire entry point
 * that the caller gives back to the matching Release. Set/GetStateParameters take (state, data, kind) with the
 * kinds listed below; "data" is read (set) or written (get) in the size the kind names. Buffers stay the caller's.
 * Records are those of ext/Cspi.h. GOST R 34.10 entry points are present and refuse every request.
 */
#ifndef QAX_EXT_QUILLIX_H
#define QAX_EXT_QUILLIX_H

#include "ext/Cspi.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* State parameter kinds. */
enum QuillixGOST28147Kind
{
    /* These kinds are what GOST28147SetStateParameters reads or GOST28147GetStateParameters writes
       through its data pointer. The cipher and MAC entry points get only data, a length and the
       state, so the key, substitution block and vector reach them through these kinds alone. A
       kind number means something else under another algorithm, so it only has meaning with the
       entry point it is passed to. */
    QX_G28_KEY = 1,
    QX_G28_SBOX = 2,
    QX_G28_IV = 3,
    /* GOST28147GetDataMAC has no output argument and returns only its success flag, so this kind
       in the state is where the computed MAC has to be read from. */
    QX_G28_MAC = 4,
    QX_G28_SYNC = 5
};

enum QuillixGOST34311Kind
{
    /* GOST34311FinalizeHash has only an argument named unused besides the state and returns just
       the success flag, so the digest is read back with GOST34311GetStateParameters under
       QX_G34_HASH. */
    QX_G34_SBOX = 1,
    QX_G34_HASH = 2
};

enum QuillixSHAKind
{
    /* SHAFinalizeHash takes only the state, so the digest likewise leaves through QX_SHA_HASH. The
       selector is a state parameter like the hash; its values are not listed here. */
    QX_SHA_SELECTOR = 1,
    QX_SHA_HASH = 2
};

enum QuillixTDEAKind
{
    /* The key and vector kinds serve both the SS and CBC entry points. TDEAGetDataMAC instead
       takes its vector and MAC buffer as arguments, so a MAC does not pass through these kinds.
       Lengths are bytes in multiples of 8, so a 20-byte message has to be padded to 24 first. */
    QX_TDEA_KEY = 1,
    QX_TDEA_IV = 2
};

/* AES: kind 128, 192 or 256 sets a key of that many bits; 1 the 16-byte vector; 7 the MAC setting. */
enum QuillixAESKind
{
    /* Kinds 1 and 7 stay clear of 128, 192 and 256, which double as key sizes: kind 192 sets a
       24-byte key. AES has no GetStateParameters entry point, so these kinds can only be set;
       AESGetDataMAC returns its MAC through macOut instead. */
    QX_AES_IV = 1,
    QX_AES_MAC_SETTING = 7
};

/* Record passed as the data of kind 7; AESGetDataMAC writes macBits bits of MAC to macOut. */
typedef struct QuillixAESMACSetting
{
    /* One AES block, first in the record, so ivBits sits at offset 16 and mode at 20, 24 bytes in
       all. */
    uint8_t iv[16];
    uint32_t ivBits;
    uint32_t mode; /* 1: CBC-MAC */
} QuillixAESMACSetting;

/* RSASignHash and RSAVerifySignature take only the state, so key, hash and signature all travel
   through these kinds: the hash goes in with kind 7 and the signature comes out, or goes in for
   verification, with kind 6. A 2048-bit key gives a 256-byte signature; a 256-bit hash is 32
   bytes. */
enum QuillixRSAKind
{
    QX_RSA_PARAMETERS = 1,  /* CSPIRSAParameters */
    QX_RSA_PRIVATE_KEY = 2, /* CSPIRSAPrivateKey */
    QX_RSA_PUBLIC_KEY = 4,  /* CSPIRSAPublicKey */
    QX_RSA_GENERATOR = 5,   /* the generator handle itself is the data */
    QX_RSA_SIGNATURE = 6,   /* keyBits / 8 bytes */
    QX_RSA_HASH = 7         /* hashBits / 8 bytes */
};

enum QuillixDSAKind
{
    /* DSA numbers differ from RSA's for the same roles (private key 3 here, 2 there; generator 6
       here, 5 there), so kind values must not be carried over between the two SetStateParameters
       calls. */
    QX_DSA_PARAMETERS = 1,
    QX_DSA_PRIVATE_KEY = 3,
    QX_DSA_PUBLIC_KEY = 5,
    QX_DSA_GENERATOR = 6,
    QX_DSA_SIGNATURE = 7,
    /* The length is cast into the pointer argument rather than pointed to: a 20-byte hash is
       passed as (const void*)(uintptr_t)20. */
    QX_DSA_HASH_LENGTH = 8, /* the 32-bit value itself is the data */
    /* Here the data is a record, so the hash bytes stay in the caller's buffer and are reached
       through the record's pointer. */
    QX_DSA_HASH = 9         /* QuillixHashRecord */
};

enum QuillixECDSAKind
{
    /* Curve and base point go in as two records, kinds 27 and 4, but getting kind 1 returns them
       assembled into one CSPIECDSAParameters. */
    QX_EC_PARAMETERS = 1,     /* CSPIECDSAParameters (get: the record built from kinds 27 and 4) */
    QX_EC_BASE_POINT = 4,     /* QuillixECBasePoint (set) */
    QX_EC_PRIVATE_KEY = 5,    /* CSPIECDSAPrivateKey */
    QX_EC_PUBLIC_KEY = 6,     /* CSPIECDSAPublicKey */
    /* Each 19-word array holds 608 bits, most significant word first, so X, Y and Z together take
       228 bytes. */
    QX_EC_POINT = 7,          /* three 19-word arrays X, Y, Z (affine point when Z = 1) */
    QX_EC_GENERATOR = 8,      /* the generator handle itself is the data */
    QX_EC_SIGNATURE = 9,      /* CSPIECDSASignature */
    QX_EC_R = 10,             /* CSPIECDSAScalar */
    QX_EC_S = 11,             /* CSPIECDSAScalar */
    QX_EC_HASH = 18,          /* QuillixHashRecord */
    /* Unlike kind 28 and DSA kind 8, this kind points to its 32-bit value instead of carrying it;
       a value of 1 makes signing draw k at random. */
    QX_EC_RANDOM_K = 26,      /* address of a 32-bit value: 1 draws k at random */
    /* Set-only like kind 4; the record puts the bit size and cofactor in a header ahead of its
       19-word numbers. */
    QX_EC_CURVE = 27,         /* QuillixECCurve (set) */
    QX_EC_HASH_LENGTH = 28,   /* the 32-bit value itself is the data */
    /* The word kinds give the keys and scalars of kinds 5, 10 and 11 as bare 19-word arrays: r and
       s come out together under 31 but go in separately under 32 and 33. */
    QX_EC_PRIVATE_WORDS = 30, /* one 19-word array */
    QX_EC_RS_WORDS = 31,      /* two 19-word arrays r, s (get) */
    QX_EC_R_WORDS = 32,       /* one 19-word array (set) */
    QX_EC_S_WORDS = 33        /* one 19-word array (set) */
};

/* Taken by DSA kind 9 and ECDSA kind 18. The pointer is not owned by the record; length counts
   bytes, for example 32 for a 256-bit digest. */
typedef struct QuillixHashRecord
{
    const uint8_t* hash;
    uint32_t length; /* bytes */
} QuillixHashRecord;

/* Curve record (kind 27) and base-point record (kind 4): numbers as 19 words, most significant first. */
typedef struct QuillixECCurve
{
    /* bits and cofactor share the first 4 bytes; after the 4-byte zero field the five 19-word
       arrays start at offset 8, for 388 bytes in all with no padding. */
    uint16_t bits;
    uint16_t cofactor;
    uint32_t zero;
    /* Each number is stored most significant word first, so a 163-bit value needs 6 words (192
       bits) and fills words 13 to 18, leaving words 0 to 12 zero. */
    uint32_t p[CSPI_EC_WORDS];
    uint32_t a[CSPI_EC_WORDS];
    uint32_t b[CSPI_EC_WORDS];
    /* Two arrays, 152 bytes from offset 236, kept so the record has its full size. */
    uint32_t unused[2][CSPI_EC_WORDS];
} QuillixECCurve;

typedef struct QuillixECBasePoint
{
    /* Three 19-word numbers in the same word order as the curve record, 228 bytes with no header;
       set with kind 4. */
    uint32_t x[CSPI_EC_WORDS];
    uint32_t y[CSPI_EC_WORDS];
    uint32_t n[CSPI_EC_WORDS];
} QuillixECBasePoint;

/* Generate-parameters requests. */
#define QX_RSA_GENERATE_KEY_PAIR 17
/* Passed as the what argument of DSAGenerateParameters. Request numbers overlap across algorithms
   (2 is the DSA key pair but the ECDSA public key), so a request belongs only to its own
   GenerateParameters entry point. */
#define QX_DSA_GENERATE_KEY_PAIR 2
#define QX_DSA_PREPARE_SIGNING 3
/* ECDSA makes the private and public key with two separate requests, unlike the single key-pair
   request of RSA and DSA; the keys are then read with kinds 5 and 6. */
#define QX_EC_GENERATE_PRIVATE 1
#define QX_EC_GENERATE_PUBLIC 2

/* X(name, result type, arguments) in the order the adapter takes them. */
#define QUILLIX_ENTRY_POINT_LIST(X)                                                                                    \
    /* DSTU 4145 generator */                                                                                          \
    X(DSTU4145PseudoRNGSelfTest, int32_t, (void))                                                                      \
    X(DSTU4145PseudoRNGInitialize,                                                                                     \
      void*,                                                                                                           \
      (const uint8_t* seed, const uint8_t* time, const uint8_t* key, const uint8_t* sbox))                             \
    X(DSTU4145PseudoRNGDeinitialize, void, (void* generator))                                                          \
    X(DSTU4145PseudoRNGGenerateSequence, int32_t, (uint8_t * out, uint32_t length, void* generator))                   \
    X(DSTU4145PseudoRNGGenerateSequenceInBits, int32_t, (uint8_t * out, uint32_t bits, void* generator))               \
    /* GOST 28147 */                                                                                                   \
    X(GOST28147SelfTest, int32_t, (void))                                                                              \
    X(GOST28147AcquireState, void*, (void))                                                                            \
    X(GOST28147ReleaseState, void, (void* state))                                                                      \
    X(GOST28147SetStateParameters, int32_t, (void* state, const void* data, int32_t kind))                             \
    X(GOST28147GetStateParameters, int32_t, (void* state, void* out, int32_t kind))                                    \
    X(GOST28147EncryptDataSSMode, int32_t, (uint8_t * data, uint32_t blocks, void* state))                             \
    X(GOST28147DecryptDataSSMode, int32_t, (uint8_t * data, uint32_t blocks, void* state))                             \
    X(GOST28147EncryptDataGMode, int32_t, (uint8_t * data, uint32_t length, void* state))                              \
    X(GOST28147EncryptDataGOFBMode, int32_t, (uint8_t * data, uint32_t length, void* state))                           \
    X(GOST28147DecryptDataGOFBMode, int32_t, (uint8_t * data, uint32_t length, void* state))                           \
    X(GOST28147GetDataMAC, int32_t, (const uint8_t* data, uint32_t length, void* state))                               \
    /* GOST 34.311 */                                                                                                  \
    X(GOST34311SelfTest, int32_t, (void))                                                                              \
    X(GOST34311AcquireState, void*, (void))                                                                            \
    X(GOST34311ReleaseState, void, (void* state))                                                                      \
    X(GOST34311SetStateParameters, int32_t, (void* state, const void* data, int32_t kind))                             \
    X(GOST34311GetStateParameters, int32_t, (void* state, void* out, int32_t kind))                                    \
    X(GOST34311HashData, int32_t, (const uint8_t* data, uint32_t length, void* state))                                 \
    X(GOST34311FinalizeHash, int32_t, (const uint8_t* unused, void* state))                                            \
    /* RSA */                                                                                                          \
    X(RSASelfTest, int32_t, (int32_t mode))                                                                            \
    X(RSAAcquireState, void*, (int32_t checking))                                                                      \
    X(RSAReleaseState, void, (void* state))                                                                            \
    X(RSASetStateParameters, int32_t, (void* state, const void* data, int32_t kind))                                   \
    X(RSAGetStateParameters, int32_t, (void* state, void* out, int32_t kind))                                          \
    X(RSAGenerateParameters, int32_t, (void* state, int32_t what))                                                     \
    X(RSASignHash, int32_t, (void* state))                                                                             \
    X(RSAVerifySignature, int32_t, (void* state))                                                                      \
    X(RSAEncryptData, int32_t, (void* state, const uint8_t* data, uint32_t length, uint8_t* out, uint32_t* outLength)) \
    X(RSADecryptData,                                                                                                  \
      int32_t,                                                                                                         \
      (void* state, const uint8_t* data, uint32_t length, uint8_t* out, uint32_t* outLength, uint32_t option))         \
    /* SHA */                                                                                                          \
    X(SHASelfTest, int32_t, (void))                                                                                    \
    X(SHAAcquireState, void*, (void))                                                                                  \
    X(SHAReleaseState, void, (void* state))                                                                            \
    X(SHASetStateParameters, int32_t, (void* state, const void* data, int32_t kind))                                   \
    X(SHAGetStateParameters, int32_t, (void* state, void* out, int32_t kind))                                          \
    X(SHAHashData, int32_t, (const uint8_t* data, uint32_t length, void* state))                                       \
    X(SHAFinalizeHash, int32_t, (void* state))                                                                         \
    /* ECDSA */                                                                                                        \
    X(ECDSASelfTest, int32_t, (int32_t mode))                                                                          \
    X(ECDSAAcquireState, void*, (int32_t checking, int32_t reserved))                                                  \
    X(ECDSAReleaseState, void, (void* state))                                                                          \
    X(ECDSASetStateParameters, int32_t, (void* state, const void* data, int32_t kind))                                 \
    X(ECDSAGenerateParameters, int32_t, (void* state, int32_t what))                                                   \
    X(ECDSASignHash, int32_t, (void* state))                                                                           \
    X(ECDSAVerifySignature, int32_t, (void* state))                                                                    \
    X(ECDSAGetStateParameters, int32_t, (void* state, void* out, int32_t kind))                                        \
    X(ECDSATestOnStandartParameters, int32_t, (void))                                                                  \
    /* GOST R 34.10: refused */                                                                                        \
    X(GOSTR3410SelfTest, int32_t, (int32_t mode))                                                                      \
    X(GOSTR3410AcquireState, void*, (int32_t checking, int32_t reserved))                                              \
    X(GOSTR3410ReleaseState, void, (void* state))                                                                      \
    X(GOSTR3410SetStateParameters, int32_t, (void* state, const void* data, int32_t kind))                             \
    X(GOSTR3410GetStateParameters, int32_t, (void* state, void* out, int32_t kind))                                    \
    X(GOSTR3410GenerateParameters, int32_t, (void* state, int32_t what))                                               \
    X(GOSTR3410SignHash, int32_t, (void* state))                                                                       \
    X(GOSTR3410VerifySignature, int32_t, (void* state))                                                                \
    X(GOSTR3410TestOnStandartParameters, int32_t, (void))                                                              \
    /* TDEA (lengths in bytes, multiples of 8) */                                                                      \
    X(TDEASelfTest, int32_t, (void))                                                                                   \
    X(TDEAAcquireState, void*, (void))                                                                                 \
    X(TDEAReleaseState, void, (void* state))                                                                           \
    X(TDEASetStateParameters, int32_t, (void* state, const void* data, int32_t kind))                                  \
    X(TDEAGetStateParameters, int32_t, (void* state, void* out, int32_t kind))                                         \
    X(TDEAEncryptDataSSMode, int32_t, (uint8_t * data, uint32_t length, void* state))                                  \
    X(TDEADecryptDataSSMode, int32_t, (uint8_t * data, uint32_t length, void* state))                                  \
    X(TDEAEncryptDataCBCMode, int32_t, (uint8_t * data, uint32_t length, void* state))                                 \
    X(TDEADecryptDataCBCMode, int32_t, (uint8_t * data, uint32_t length, void* state))                                 \
    X(TDEAGetDataMAC,                                                                                                  \
      int32_t,                                                                                                         \
      (const uint8_t* data, const uint8_t* iv, uint32_t length, void* state, uint8_t* macOut))                         \
    /* DSA */                                                                                                          \
    X(DSASelfTest, int32_t, (int32_t mode))                                                                            \
    X(DSAAcquireState, void*, (int32_t checking))                                                                      \
    X(DSAReleaseState, void, (void* state))                                                                            \
    X(DSASetStateParameters, int32_t, (void* state, const void* data, int32_t kind))                                   \
    X(DSAGetStateParameters, int32_t, (void* state, void* out, int32_t kind))                                          \
    X(DSAGenerateParameters, int32_t, (void* state, int32_t what))                                                     \
    X(DSASignHash, int32_t, (void* state))                                                                             \
    X(DSAVerifySignature, int32_t, (void* state))                                                                      \
    /* AES (lengths in bytes; block modes need multiples of 16) */                                                     \
    X(AESSelfTest, int32_t, (void))                                                                                    \
    X(AESAcquireState, void*, (void))                                                                                  \
    X(AESSetStateParameters, int32_t, (void* state, const void* data, int32_t kind))                                   \
    X(AESReleaseState, void, (void* state))                                                                            \
    X(AESEncryptDataECBMode, int32_t, (uint8_t * data, uint32_t length, void* state))                                  \
    X(AESDecryptDataECBMode, int32_t, (uint8_t * data, uint32_t length, void* state))                                  \
    X(AESEncryptDataCBCMode, int32_t, (uint8_t * data, uint32_t length, void* state))                                  \
    X(AESDecryptDataCBCMode, int32_t, (uint8_t * data, uint32_t length, void* state))                                  \
    X(AESEncryptDataCFB1Mode, int32_t, (uint8_t * data, uint32_t length, void* state))                                 \
    X(AESDecryptDataCFB1Mode, int32_t, (uint8_t * data, uint32_t length, void* state))                                 \
    X(AESEncryptDataCFB8Mode, int32_t, (uint8_t * data, uint32_t length, void* state))                                 \
    X(AESDecryptDataCFB8Mode, int32_t, (uint8_t * data, uint32_t length, void* state))                                 \
    X(AESEncryptDataCFB128Mode, int32_t, (uint8_t * data, uint32_t length, void* state))                               \
    X(AESDecryptDataCFB128Mode, int32_t, (uint8_t * data, uint32_t length, void* state))                               \
    X(AESEnDecryptDataOFBMode, int32_t, (uint8_t * data, uint32_t length, void* state))                                \
    X(AESEnDecryptDataCTRMode, int32_t, (uint8_t * data, uint32_t length, void* state))                                \
    X(AESGetDataMAC, int32_t, (const uint8_t* data, uint32_t length, uint8_t* macOut, uint32_t macBits, void* state))  \
    X(AESExpandKey, int32_t, (void* state))                                                                            \
    X(AESCipher, int32_t, (void* state, const uint8_t* in, uint8_t* out))                                              \
    X(AESInverseCipher, int32_t, (void* state, const uint8_t* in, uint8_t* out))                                       \
    /* DH and ECDH: the secret as Cspi.h describes it */                                                               \
    X(DHSelfTest, int32_t, (int32_t mode))                                                                             \
    X(DHCalculateSharedSecret,                                                                                         \
      int32_t,                                                                                                         \
      (const CSPIDHParameters* params,                                                                                 \
       const CSPIDSAPrivateKey* privateKey,                                                                            \
       const CSPIDSAPublicKey* peerPublicKey,                                                                          \
       uint8_t* secretOut))                                                                                            \
    X(ECDHSelfTest, int32_t, (int32_t mode))                                                                           \
    X(ECDHCalculateSharedSecret,                                                                                       \
      int32_t,                                                                                                         \
      (const CSPIECDSAParameters* params,                                                                              \
       const uint32_t* order,                                                                                          \
       const CSPIECDSAPrivateKey* privateKey,                                                                          \
       const CSPIECDSAPublicKey* peerPublicKey,                                                                        \
       uint8_t* secretOut))

/* Written out, not counted from the list: 5 DSTU 4145, 11 GOST 28147, 7 GOST 34.311, 10 RSA, 7
   SHA, 9 ECDSA, 9 GOST R 34.10, 10 TDEA, 8 DSA, 20 AES and 4 DH and ECDH entries make 100. Adding
   or removing an X entry means changing this number by hand. */
#define QUILLIX_ENTRY_POINT_COUNT 100

#ifdef __cplusplus
}
#endif

#endif
