/*
 * The international algorithm adapter CSPI as the formats library sees it: one object whose first member points
 * to its table of 46 operations, each taking the object first and answering a CSPI_* result code. The slot order
 * and every argument list are an interface with the formats library; the list below is the only declaration of
 * the table and also yields the slot numbers.
 *
 * Buffers: every pointer argument is the caller's buffer of the size given by the records and CSPI_*_SIZE
 * constants below; the adapter never keeps a caller's buffer past the call and never frees one. Context holders
 * (void**) receive handles the adapter owns until the matching End operation (or a failure, which releases them).
 *
 * Numbers inside the records are arrays of native 32-bit words, MOST significant word first. A number belonging
 * to a key or parameter set of size `bits` occupies the first ceil(bits/32) words of its field (leading zero
 * words when the value is shorter); the words after those are zero. CSPI_WordsFromBytes/CSPI_BytesFromWords
 * below convert between that form and big-endian byte strings.
 *
 * Also here: the outside objects the adapter drives (random source and key module) and the parameter object
 * CSPIParameters that the adapter owns.
 */
#ifndef QAX_EXT_CSPI_H
#define QAX_EXT_CSPI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of every operation (the same numbers as the national adapter's). */
enum CSPIResult
{
    /* Zero is the only success answer of the table's operations, and every other value is a
       failure. The outside objects use the opposite sense (nonzero means success) and the
       parameter object answers 1 on success. Each result must therefore be tested against the
       convention of the table it came from, never with one shared truth test. */
    CSPI_OK = 0,
    CSPI_E_NOT_INITIALISED = 1,
    /* This one code covers an unseeded generator, a missing random source and a missing key
       module. A caller that passed a NULL privateKey or privateKeyOut and gets it back should
       first check that a key module was set through slot 10. */
    CSPI_E_NOT_SEEDED = 2, /* generator not seeded, no random source, or no key module where one is needed */
    /* Per the table notes below, an AES key length other than 128, 192 or 256 bits is answered
       with this code. */
    CSPI_E_BAD_ARGUMENT = 3,
    /* The numbers come in bands with gaps: nothing in this enum uses 4 to 10, 16 to 20 or 24 to
       30. The same numbers are shared with another adapter, so a new code needs a number agreed on
       both sides, not simply the next free one. */
    CSPI_E_SELF_TEST = 11,
    CSPI_E_LOAD = 12,
    /* One of the causes of this code is a memory shortage, so on its own it does not show that
       calls came in the wrong order. */
    CSPI_E_STATE = 13, /* no outside state, no memory, or the generator could not be initialised */
    CSPI_E_GENERATOR = 14,
    CSPI_E_OUTSIDE = 15, /* an outside operation failed, or an exception inside the operation */
    CSPI_E_RANDOM_SOURCE = 21,
    CSPI_E_RANDOM_TEST = 22,
    CSPI_E_KEY_MODULE = 23,
    CSPI_E_MISMATCH = 31, /* hash value or MAC */
    CSPI_E_SIGNATURE = 32,
    CSPI_E_PARAMETERS = 33 /* parameters or key rejected, or a key pair that does not match */
};

/* SHA selectors of operations 11 and 43: the hash length in bits. */
#define CSPI_SHA1 160u
/* Selectors are bit lengths, not consecutive indexes, so the hash has selector / 8 bytes: 160
   gives 20 bytes, 224 gives 28 and 256 gives 32. */
#define CSPI_SHA224 224u
#define CSPI_SHA256 256u
/* 384 / 8 gives 48 bytes. SHA-384 and SHA-512 work on 128-byte blocks, while the three shorter
   hashes use 64-byte blocks. */
#define CSPI_SHA384 384u
#define CSPI_SHA512 512u
/* This equals CSPI_SHA512 / 8, so a hashOut buffer of this size fits every selector. A smaller
   buffer is enough only for the selector actually passed, e.g. 28 bytes for CSPI_SHA224. */
#define CSPI_SHA_MAX_SIZE 64 /* hash out of operations 11 and 45 holds selector / 8 bytes */

/* Sizes in bytes. */
#define CSPI_SBOX_SIZE 64
/* 32 bytes is 256 bits; the optional startHash argument of the GOST hash slots has the same size. */
#define CSPI_GOST_HASH_SIZE 32
/* A 256-bit key, i.e. eight 32-bit subkeys in the block cipher's key schedule. */
#define CSPI_GOST28147_KEY_SIZE 32
/* The GOST MAC is 32 bits, only half of the cipher's 8-byte block. */
#define CSPI_GOST28147_MAC_SIZE 4
#define CSPI_SEED_SIZE 8
/* Three 8-byte DES keys in the order K1, K2, K3. For the two-key keys that slots 35 and 41
   produce, bytes 16 to 23 repeat bytes 0 to 7. */
#define CSPI_TDEA_KEY_SIZE 24  /* K1 K2 K3; operations 35 and 41 make two-key keys (K3 = K1) */
/* The TDEA tail is at most 7 bytes. Example: 20 bytes of data pad to 24, 20 cipher bytes stay in
   place and 4 go to the tail. */
#define CSPI_TDEA_BLOCK_SIZE 8 /* vector, tail and MAC */
/* Example: 20 bytes of data pad to 32, 20 cipher bytes stay in place and the remaining 12 go to
   the tail, so *tailLengthOut is 12. */
#define CSPI_AES_BLOCK_SIZE 16 /* vector, tail and MAC */
/* This buffer fits the largest key (256 bits). A 128-bit key uses its first 16 bytes and a 192-bit
   key its first 24. */
#define CSPI_AES_MAX_KEY_SIZE 32

/* ---- RSA ---------------------------------------------------------------------------------------------------- */
#define CSPI_RSA_WORDS 150 /* room for 4800 bits; the standard sets go up to 4096 */
/* Key lengths are multiples of 32 up to this value, so keyBits / 32 is the exact word count. For
   example, 3072 bits gives 96 words and 384-byte signatures and cipher texts. */
#define CSPI_RSA_MAX_BITS 4096

/* {key length in bits (1024..4096, a multiple of 32), hash length in bits (160, 224, 256, 384 or 512)}. */
typedef struct CSPIRSAParameters
{
    /* Being a multiple of 32 makes ceil(keyBits/32) equal keyBits / 32 and keeps keyBits / 8
       whole. For example, 2048 gives 64 words per number and 256-byte signatures. */
    uint32_t keyBits;
    /* This selects both the DigestInfo algorithm of signatures and the hash length the caller
       hands in (hashBits / 8 bytes, e.g. 32 for 256). The values are the same as the CSPI_SHA*
       selectors. */
    uint32_t hashBits;
} CSPIRSAParameters;

/* Every number in ceil(keyBits/32) words, most significant word first. */
typedef struct CSPIRSAPublicKey
{
    /* For a 2048-bit key, n fills modulus[0..63] and modulus[64..149] stay zero. */
    uint32_t modulus[CSPI_RSA_WORDS];
    /* The exponent uses the same keyBits / 32 words as the modulus, with leading zero words. For e
       = 65537 in a 2048-bit key, words 0 to 62 are zero, word 63 is 0x00010001 and words 64 to 149
       are zero. */
    uint32_t publicExponent[CSPI_RSA_WORDS];
} CSPIRSAPublicKey;

/* Every field follows the same word rule as the public key: each number, the half-length primes
   included, takes keyBits / 32 words. */
typedef struct CSPIRSAPrivateKey
{
    uint32_t modulus[CSPI_RSA_WORDS];
    uint32_t publicExponent[CSPI_RSA_WORDS];
    /* d is less than n, so it fits the same keyBits / 32 words as the modulus. */
    uint32_t privateExponent[CSPI_RSA_WORDS];
    /* The primes are half the key length but still take keyBits / 32 words. For a 2048-bit key,
       prime1[0..31] are zero and the 1024-bit value sits in prime1[32..63]. */
    uint32_t prime1[CSPI_RSA_WORDS];
    uint32_t prime2[CSPI_RSA_WORDS];
    uint32_t exponent1[CSPI_RSA_WORDS];   /* d mod (p - 1) */
    uint32_t exponent2[CSPI_RSA_WORDS];   /* d mod (q - 1) */
    /* Because this value is q^-1 mod p with p = prime1 and q = prime2, swapping prime1 and prime2
       also means swapping exponent1 and exponent2 and recomputing the coefficient. */
    uint32_t coefficient[CSPI_RSA_WORDS]; /* q^-1 mod p */
} CSPIRSAPrivateKey;

/*
 * RSA signatures (operations 12 and 13) are PKCS #1 v1.5 over a DigestInfo whose algorithm follows hashBits
 * (SHA-1, SHA-224, SHA-256, SHA-384, SHA-512); the hash holds hashBits / 8 bytes. A signature and a cipher text
 * are keyBits / 8 bytes, big-endian (the octet string of PKCS #1). Encryption (operation 14) is PKCS #1 v1.5
 * type 2. Operation 15's option: CSPI_RSA_PKCS1 or CSPI_RSA_OAEP (SHA-1, no label); other values are refused.
 */
#define CSPI_RSA_PKCS1 0u
/* OAEP with SHA-1 and an empty label costs 2 * 20 + 2 = 42 bytes of the block. A 2048-bit key (256
   bytes) therefore carries at most 214 bytes, against 245 with PKCS #1 v1.5 padding (11 bytes of
   overhead). */
#define CSPI_RSA_OAEP 1u

/* ---- DSA and DH --------------------------------------------------------------------------------------------- */
#define CSPI_DSA_WORDS 100

/* p and g in ceil(L/32) words, q in ceil(N/32) words. */
typedef struct CSPIDSAParameters
{
    /* L is the bit length of p, e.g. 2048. The FIPS 186 pairs (L, N) are (1024, 160), (2048, 224),
       (2048, 256) and (3072, 256). */
    uint32_t L;
    /* N is the bit length of q, e.g. 256 gives 8 words for q, x, r and s. It also sets how many
       leftmost hash bits are used. */
    uint32_t N;
    /* With L = 2048, p fills p[0..63] and p[64..99] are zero. */
    uint32_t p[CSPI_DSA_WORDS];
    /* With N = 160, q fills q[0..4] and the other 95 words are zero. */
    uint32_t q[CSPI_DSA_WORDS];
    /* g lies below p, so it takes the same ceil(L/32) words as p. */
    uint32_t g[CSPI_DSA_WORDS];
} CSPIDSAParameters;

/* x in ceil(N/32) words; y in ceil(L/32) words; r and s in ceil(N/32) words. */
typedef struct CSPIDSAPrivateKey
{
    /* x is in the range 1 to q - 1, so it fits in ceil(N/32) words, e.g. 7 words for N = 224. */
    uint32_t x[CSPI_DSA_WORDS];
} CSPIDSAPrivateKey;

typedef struct CSPIDSAPublicKey
{
    /* y = g^x mod p is a number modulo p, so it takes ceil(L/32) words like p, not N's width. */
    uint32_t y[CSPI_DSA_WORDS];
} CSPIDSAPublicKey;

typedef struct CSPIDSASignature
{
    /* r and s are both reduced modulo q, so each takes ceil(N/32) words. For N = 256 that is
       r[0..7] and s[0..7]. */
    uint32_t r[CSPI_DSA_WORDS];
    uint32_t s[CSPI_DSA_WORDS];
} CSPIDSASignature;

/* DSA hashes of any length are used as FIPS 186 says (the leftmost N bits). Diffie-Hellman (operation 34) works
   in the same groups with the same keys; its secret is g^(xy) mod p in ceil(L/8) bytes, big-endian. */
typedef CSPIDSAParameters CSPIDHParameters;

/* ---- ECDSA and ECDH (prime curves of 192 to 521 bits) ------------------------------------------------------- */
#define CSPI_EC_WORDS 19        /* a number field of the library: 19 words */
/* 17 words are 544 bits, the smallest whole number of words that holds 521 bits (ceil(521/32) =
   17). */
#define CSPI_EC_PACKED_WORDS 17 /* p, a and b in the record: 17 words (544 bits) */
/* The largest curve size; with the 17-word rule it also bounds every scalar and coordinate. */
#define CSPI_EC_MAX_BITS 521
/* ceil(521/8) = 66. A 521-bit public key is then 2 * 66 + 1 = 133 bytes and a signature 132 bytes. */
#define CSPI_EC_MAX_NUMBER_BYTES 66 /* a 521-bit number is 66 bytes in every byte string */

/*
 * The curve y^2 = x^3 + ax + b over GF(p) with base point (gx, gy) of order n. Byte positions 0, 2, 4, 212, 288,
 * 516 and 592 are fixed; bytes 364 to 515 are the library's and may be anything.
 */
typedef struct CSPIECDSAParameters
{
    /* For a 256-bit curve, bits is 256: scalars take 8 words and the byte strings use nb = 32,
       giving 65-byte public keys and 64-byte signatures. */
    uint16_t bits;     /* curve size: the bit length of p */
    /* The cofactor is 16 bits at offset 2 and sits next to bits, so both fit in the first 4 bytes
       before p. */
    uint16_t cofactor; /* 1 for every standard curve */
    /* p takes the first ceil(bits/32) words of the packed 17-word field, e.g. 8 words for a
       256-bit curve and all 17 for a 521-bit one. */
    uint32_t p[CSPI_EC_PACKED_WORDS];
    /* a is given modulo p, so it fits in the same word count as p. */
    uint32_t a[CSPI_EC_PACKED_WORDS];
    /* b is laid out exactly as a, again in ceil(bits/32) words of 17. */
    uint32_t b[CSPI_EC_PACKED_WORDS];
    /* These 4 bytes (208 to 211) bring gx to offset 212, where the asserts below require it. */
    uint32_t reserved0;
    /* gx uses a full 19-word field, unlike the packed p, a and b, so the base point coordinates
       have the library's number width. */
    uint32_t gx[CSPI_EC_WORDS];
    /* gy directly follows gx, at 212 + 76 = 288. */
    uint32_t gy[CSPI_EC_WORDS];
    /* These bytes may hold anything, so two records describing the same curve can differ here.
       Comparing curves byte for byte over the whole record can therefore report a difference where
       there is none. */
    uint8_t reserved1[152];
    /* n follows the library area, at 364 + 152 = 516. */
    uint32_t n[CSPI_EC_WORDS]; /* also the second argument of ECDHCalculateSharedSecret */
    /* Right-aligned, the number 1 for a 256-bit curve is z[0..6] = 0 and z[7] = 1, with z[8..18]
       zero. */
    uint32_t z[CSPI_EC_WORDS]; /* third coordinate given with an imported public point: the number 1 */
} CSPIECDSAParameters;

/* A scalar (private key d, or r or s) in its first ceil(bits/32) words; the rest of the 208 bytes is zero. */
typedef struct CSPIECDSAScalar
{
    /* For a 521-bit curve, d fills words[0..16] and words[17] and words[18] stay zero, like the
       rest of the record. */
    uint32_t words[CSPI_EC_WORDS];
    /* The padding brings the scalar to 76 + 132 = 208 bytes, the size the asserts fix. The zero
       rule for the record covers these bytes too. */
    uint8_t reserved[132];
} CSPIECDSAScalar;

/* A private key has exactly the layout of r and s, so such values can be copied between these
   records without conversion. */
typedef CSPIECDSAScalar CSPIECDSAPrivateKey;

/* This holds the affine point only, 2 * 76 = 152 bytes. The third coordinate, where one is needed,
   comes from the parameters' z field. */
typedef struct CSPIECDSAPublicKey
{
    /* x is in ceil(bits/32) words with the rest zero; as a byte string it is the X of 04 || X || Y
       in nb bytes. */
    uint32_t x[CSPI_EC_WORDS];
    uint32_t y[CSPI_EC_WORDS];
} CSPIECDSAPublicKey;

typedef struct CSPIECDSASignature
{
    /* r takes bytes 0 to 207, padding included. */
    CSPIECDSAScalar r;
    /* s starts at byte 208, right after r's full 208 bytes rather than right after r's words. */
    CSPIECDSAScalar s;
} CSPIECDSASignature;
/*
 * Byte strings of operations 28 to 31, with nb = ceil(bits/8) (66 for a 521-bit curve): a private key is d in nb
 * bytes big-endian; a public key is 04 || X || Y (SEC 1 uncompressed), 2 nb + 1 bytes; a signature is r || s,
 * 2 nb bytes. The ECDSA hash is used as FIPS 186 says (the leftmost bits of n's length). ECDH's secret
 * (operation 33) is the x coordinate of the shared point in nb bytes, big-endian.
 */

/* ---- Outside objects ---------------------------------------------------------------------------------------- */

/* Random source: fills the buffer, nonzero when it did. */
typedef struct CSPIRandomSource CSPIRandomSource;

/* The random source's table has one slot; the source is that one function plus whatever state the
   object carries behind self. */
typedef struct CSPIRandomSourceOperations
{
    /* Asked to fill exactly length bytes of out; a zero answer means out was not filled. Length is
       32-bit, so one call asks for at most 4294967295 bytes. */
    int32_t (*Generate)(CSPIRandomSource* self, uint8_t* out, uint32_t length);
} CSPIRandomSourceOperations;

/* Only the table pointer is declared. An implementation can put this struct first in its own
   object and convert self back to reach its state, which C allows because the first member sits at
   the object's own address. */
struct CSPIRandomSource
{
    const CSPIRandomSourceOperations* ops;
};

/* Key module holding a private key; each operation answers nonzero on success. Slot 0 is never called. */
typedef struct CSPIKeyModule CSPIKeyModule;
/* This X-macro lists the key module's 12 slots as X(number, name, (arguments)), expanded only by
   CSPIKeyModuleOperations. That expansion ignores the number, so a slot's position comes from the
   entry's place in the list. The numbers must stay equal to those positions. No enum is made from
   this list and only the total of 12 is asserted, so reordering two entries still compiles and
   swaps their slots. */
#define CSPI_KEY_MODULE_OPERATION_LIST(X)                                                                              \
    X(0, Reserved, (CSPIKeyModule * self))                                                                             \
    X(1, GenerateRSAKey, (CSPIKeyModule * self, const CSPIRSAParameters* params, CSPIRSAPublicKey* publicKeyOut))      \
    X(2, SignRSA, (CSPIKeyModule * self, const uint8_t* hash, const CSPIRSAParameters* params, uint8_t* signatureOut)) \
    X(3, CheckRSAKey, (CSPIKeyModule * self, const CSPIRSAParameters* params, const CSPIRSAPublicKey* publicKey))      \
    X(4,                                                                                                               \
      SignDSA,                                                                                                         \
      (CSPIKeyModule * self,                                                                                           \
       const uint8_t* hash,                                                                                            \
       uint32_t hashLength,                                                                                            \
       const CSPIDSAParameters* params,                                                                                \
       CSPIDSASignature* signatureOut))                                                                                \
    X(5, GenerateDSAKey, (CSPIKeyModule * self, const CSPIDSAParameters* params, CSPIDSAPublicKey* publicKeyOut))      \
    X(6, CheckDSAKey, (CSPIKeyModule * self, const CSPIDSAParameters* params, const CSPIDSAPublicKey* publicKey))      \
    X(7,                                                                                                               \
      SignECDSA,                                                                                                       \
      (CSPIKeyModule * self,                                                                                           \
       const uint8_t* hash,                                                                                            \
       uint32_t hashLength,                                                                                            \
       const CSPIECDSAParameters* params,                                                                              \
       CSPIECDSASignature* signatureOut))                                                                              \
    X(8,                                                                                                               \
      GenerateECDSAKey,                                                                                                \
      (CSPIKeyModule * self, const CSPIECDSAParameters* params, CSPIECDSAPublicKey* publicKeyOut))                     \
    X(9,                                                                                                               \
      CheckECDSAKey,                                                                                                   \
      (CSPIKeyModule * self, const CSPIECDSAParameters* params, const CSPIECDSAPublicKey* publicKey))                  \
    X(10,                                                                                                              \
      ECDHSharedSecret,                                                                                                \
      (CSPIKeyModule * self,                                                                                           \
       const CSPIECDSAParameters* params,                                                                              \
       const CSPIECDSAPublicKey* peerPublicKey,                                                                        \
       uint8_t* secretOut))                                                                                            \
    X(11,                                                                                                              \
      DHSharedSecret,                                                                                                  \
      (CSPIKeyModule * self,                                                                                           \
       const CSPIDHParameters* params,                                                                                 \
       const CSPIDSAPublicKey* peerPublicKey,                                                                          \
       uint8_t* secretOut))

/* This is the key module's table. Each call passes the module as self, e.g.
   module->ops->SignRSA(module, hash, params, signatureOut). */
typedef struct CSPIKeyModuleOperations
{
/* The macro turns one entry into a field: X(2, SignRSA, (CSPIKeyModule * self, ...)) becomes
   int32_t (*SignRSA)(CSPIKeyModule * self, ...);. Every key-module operation therefore answers
   int32_t, nonzero on success. The macro is undefined right after use, so the name stays free. */
#define CSPI_KEY_MODULE_DECLARE_SLOT(number, name, arguments) int32_t(*name) arguments;
    /* Fields come out in list order. Slot n sits at n * sizeof(void*) only because entries 0 to 11
       are listed in ascending order with none left out. */
    CSPI_KEY_MODULE_OPERATION_LIST(CSPI_KEY_MODULE_DECLARE_SLOT)
#undef CSPI_KEY_MODULE_DECLARE_SLOT
} CSPIKeyModuleOperations;

/* This is the same first-member pattern as CSPIRandomSource: an implementation can embed the
   struct at the start of its own object and convert self back. */
struct CSPIKeyModule
{
    /* The table is const, so calls read it but never write it through the module. */
    const CSPIKeyModuleOperations* ops;
};

/*
 * The adapter's table of operations. Argument notes:
 *  - sbox: a 64-byte substitution block, NULL for the default (DSTU 4145-2002) block; startHash: 32 bytes, NULL
 *    meaning 32 zero bytes; data is processed in place; lengths in bytes;
 *  - privateKey NULL (or, for key generation, privateKeyOut NULL) hands the operation to the key module set by
 *    slot 10 (CSPI_E_NOT_SEEDED without one);
 *  - hashLength of DSA and ECDSA: bytes of the hash;
 *  - slots 35, 37, 39 and 41 generate a new random key and vector into the caller's buffers; the cipher texts of
 *    35 and 37 keep `length` bytes in place and hand the rest of the zero-padded last block out as the tail (its
 *    length in *tailLengthOut, 0 when length is a multiple of the block); 36 and 38 take that tail back.
 *  - AES key lengths are 128, 192 or 256 bits (CSPI_E_BAD_ARGUMENT otherwise); the AES MAC is CBC-MAC with the
 *    vector (ivBits / 8 of its 16 bytes, the rest zero) over the data zero-padded to whole blocks; the TDEA MAC is
 *    the same with TDEA and an 8-byte vector.
 */
typedef struct CSPIObject CSPIObject;
/* This X-macro lists the adapter's 46 operations and is expanded twice. CSPIOperations takes name
   and arguments for its fields, in list order. CSPISlot takes name and number for CSPI_SLOT_name.
   The two agree only while entries run 0 to 45 in order without gaps; the asserts check the table
   size and that SHAHashEnd sits at 45. Slot 15 is the only one taking its length by pointer, and
   slot 31 takes its 416-byte signature record by value. */
#define CSPI_OPERATION_LIST(X)                                                                                         \
    X(0, Initialize, (CSPIObject * self))                                                                              \
    X(1, SeedRandom, (CSPIObject * self, const uint8_t* sbox, const uint8_t* seed, const uint8_t* key))                \
    X(2, SetRandomSource, (CSPIObject * self, CSPIRandomSource * source))                                              \
    X(3, GetExternalRandom, (CSPIObject * self, uint8_t * out, uint32_t length))                                       \
    X(4, GenerateRandom, (CSPIObject * self, uint8_t * out, uint32_t length))                                          \
    X(5, GetRandom, (CSPIObject * self, uint8_t * out, uint32_t length))                                               \
    X(6,                                                                                                               \
      GOST28147EncryptWithPassword,                                                                                    \
      (CSPIObject * self,                                                                                              \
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
      (CSPIObject * self,                                                                                              \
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
      (CSPIObject * self,                                                                                              \
       const uint8_t* data,                                                                                            \
       uint32_t length,                                                                                                \
       const uint8_t* sbox,                                                                                            \
       const uint8_t* startHash,                                                                                       \
       uint8_t* hashOut))                                                                                              \
    X(9,                                                                                                               \
      GOST34311VerifyHash,                                                                                             \
      (CSPIObject * self,                                                                                              \
       const uint8_t* data,                                                                                            \
       uint32_t length,                                                                                                \
       const uint8_t* sbox,                                                                                            \
       const uint8_t* startHash,                                                                                       \
       const uint8_t* expected))                                                                                       \
    X(10, SetKeyModule, (CSPIObject * self, CSPIKeyModule * module))                                                   \
    X(11, SHAHash, (CSPIObject * self, const uint8_t* data, uint32_t length, uint32_t selector, uint8_t* hashOut))     \
    X(12,                                                                                                              \
      RSASign,                                                                                                         \
      (CSPIObject * self,                                                                                              \
       const uint8_t* hash,                                                                                            \
       const CSPIRSAParameters* params,                                                                                \
       const CSPIRSAPrivateKey* privateKey,                                                                            \
       uint8_t* signatureOut))                                                                                         \
    X(13,                                                                                                              \
      RSAVerify,                                                                                                       \
      (CSPIObject * self,                                                                                              \
       const uint8_t* hash,                                                                                            \
       const CSPIRSAParameters* params,                                                                                \
       const CSPIRSAPublicKey* publicKey,                                                                              \
       const uint8_t* signature))                                                                                      \
    X(14,                                                                                                              \
      RSAEncrypt,                                                                                                      \
      (CSPIObject * self,                                                                                              \
       const uint8_t* data,                                                                                            \
       uint32_t length,                                                                                                \
       const CSPIRSAParameters* params,                                                                                \
       const CSPIRSAPublicKey* publicKey,                                                                              \
       uint8_t* out))                                                                                                  \
    X(15,                                                                                                              \
      RSADecrypt,                                                                                                      \
      (CSPIObject * self,                                                                                              \
       uint8_t * data,                                                                                                 \
       uint32_t * length,                                                                                              \
       const CSPIRSAParameters* params,                                                                                \
       const CSPIRSAPrivateKey* privateKey,                                                                            \
       uint32_t option))                                                                                               \
    X(16, RSACheckParameters, (CSPIObject * self, const CSPIRSAParameters* params))                                    \
    X(17,                                                                                                              \
      RSAGenerateKey,                                                                                                  \
      (CSPIObject * self,                                                                                              \
       const CSPIRSAParameters* params,                                                                                \
       CSPIRSAPrivateKey* privateKeyOut,                                                                               \
       CSPIRSAPublicKey* publicKeyOut))                                                                                \
    X(18,                                                                                                              \
      RSACheckPrivateKey,                                                                                              \
      (CSPIObject * self,                                                                                              \
       const CSPIRSAParameters* params,                                                                                \
       const CSPIRSAPrivateKey* privateKey,                                                                            \
       const CSPIRSAPublicKey* publicKey))                                                                             \
    X(19,                                                                                                              \
      DSASign,                                                                                                         \
      (CSPIObject * self,                                                                                              \
       const uint8_t* hash,                                                                                            \
       uint32_t hashLength,                                                                                            \
       const CSPIDSAParameters* params,                                                                                \
       const CSPIDSAPrivateKey* privateKey,                                                                            \
       CSPIDSASignature* signatureOut))                                                                                \
    X(20,                                                                                                              \
      DSAVerify,                                                                                                       \
      (CSPIObject * self,                                                                                              \
       const uint8_t* hash,                                                                                            \
       uint32_t hashLength,                                                                                            \
       const CSPIDSAParameters* params,                                                                                \
       const CSPIDSAPublicKey* publicKey,                                                                              \
       const CSPIDSASignature* signature))                                                                             \
    X(21, DSACheckParameters, (CSPIObject * self, const CSPIDSAParameters* params))                                    \
    X(22,                                                                                                              \
      DSAGenerateKey,                                                                                                  \
      (CSPIObject * self,                                                                                              \
       const CSPIDSAParameters* params,                                                                                \
       CSPIDSAPrivateKey* privateKeyOut,                                                                               \
       CSPIDSAPublicKey* publicKeyOut))                                                                                \
    X(23,                                                                                                              \
      DSACheckPrivateKey,                                                                                              \
      (CSPIObject * self,                                                                                              \
       const CSPIDSAParameters* params,                                                                                \
       const CSPIDSAPrivateKey* privateKey,                                                                            \
       const CSPIDSAPublicKey* publicKey))                                                                             \
    X(24,                                                                                                              \
      ECDSASign,                                                                                                       \
      (CSPIObject * self,                                                                                              \
       const uint8_t* hash,                                                                                            \
       uint32_t hashLength,                                                                                            \
       const CSPIECDSAParameters* params,                                                                              \
       const CSPIECDSAPrivateKey* privateKey,                                                                          \
       CSPIECDSASignature* signatureOut))                                                                              \
    X(25,                                                                                                              \
      ECDSAVerify,                                                                                                     \
      (CSPIObject * self,                                                                                              \
       const uint8_t* hash,                                                                                            \
       uint32_t hashLength,                                                                                            \
       const CSPIECDSAParameters* params,                                                                              \
       const CSPIECDSAPublicKey* publicKey,                                                                            \
       const CSPIECDSASignature* signature))                                                                           \
    X(26, ECDSACheckParameters, (CSPIObject * self, const CSPIECDSAParameters* params))                                \
    X(27,                                                                                                              \
      ECDSAGenerateKey,                                                                                                \
      (CSPIObject * self,                                                                                              \
       const CSPIECDSAParameters* params,                                                                              \
       CSPIECDSAPrivateKey* privateKeyOut,                                                                             \
       CSPIECDSAPublicKey* publicKeyOut))                                                                              \
    X(28,                                                                                                              \
      ECDSAUnpackKey,                                                                                                  \
      (CSPIObject * self,                                                                                              \
       const CSPIECDSAParameters* params,                                                                              \
       const uint8_t* privateBytes,                                                                                    \
       uint32_t privateLength,                                                                                         \
       const uint8_t* publicBytes,                                                                                     \
       uint32_t publicLength,                                                                                          \
       CSPIECDSAPrivateKey* privateKeyOut,                                                                             \
       CSPIECDSAPublicKey* publicKeyOut))                                                                              \
    X(29,                                                                                                              \
      ECDSAExportKey,                                                                                                  \
      (CSPIObject * self,                                                                                              \
       const CSPIECDSAParameters* params,                                                                              \
       const CSPIECDSAPrivateKey* privateKey,                                                                          \
       const CSPIECDSAPublicKey* publicKey,                                                                            \
       uint8_t* privateBytesOut,                                                                                       \
       uint32_t* privateLength,                                                                                        \
       uint8_t* publicBytesOut,                                                                                        \
       uint32_t* publicLength))                                                                                        \
    X(30,                                                                                                              \
      ECDSAImportSignature,                                                                                            \
      (CSPIObject * self,                                                                                              \
       const CSPIECDSAParameters* params,                                                                              \
       const uint8_t* signatureBytes,                                                                                  \
       uint32_t signatureLength,                                                                                       \
       CSPIECDSASignature* signatureOut))                                                                              \
    X(31,                                                                                                              \
      ECDSAExportSignature,                                                                                            \
      (CSPIObject * self,                                                                                              \
       const CSPIECDSAParameters* params,                                                                              \
       CSPIECDSASignature signature,                                                                                   \
       uint8_t* signatureBytesOut,                                                                                     \
       uint32_t* signatureLength))                                                                                     \
    X(32,                                                                                                              \
      ECDSACheckPrivateKey,                                                                                            \
      (CSPIObject * self,                                                                                              \
       const CSPIECDSAParameters* params,                                                                              \
       const CSPIECDSAPrivateKey* privateKey,                                                                          \
       const CSPIECDSAPublicKey* publicKey))                                                                           \
    X(33,                                                                                                              \
      ECDHSharedSecret,                                                                                                \
      (CSPIObject * self,                                                                                              \
       const CSPIECDSAParameters* params,                                                                              \
       const CSPIECDSAPrivateKey* privateKey,                                                                          \
       const CSPIECDSAPublicKey* peerPublicKey,                                                                        \
       uint8_t* secretOut))                                                                                            \
    X(34,                                                                                                              \
      DHSharedSecret,                                                                                                  \
      (CSPIObject * self,                                                                                              \
       const CSPIDHParameters* params,                                                                                 \
       const CSPIDSAPrivateKey* privateKey,                                                                            \
       const CSPIDSAPublicKey* peerPublicKey,                                                                          \
       uint8_t* secretOut))                                                                                            \
    X(35,                                                                                                              \
      TDEAEncryptCBC,                                                                                                  \
      (CSPIObject * self,                                                                                              \
       uint8_t * data,                                                                                                 \
       uint32_t length,                                                                                                \
       uint8_t * keyOut,                                                                                               \
       uint8_t * ivOut,                                                                                                \
       uint8_t * tailOut,                                                                                              \
       uint32_t * tailLengthOut))                                                                                      \
    X(36,                                                                                                              \
      TDEADecryptCBC,                                                                                                  \
      (CSPIObject * self,                                                                                              \
       uint8_t * data,                                                                                                 \
       uint32_t length,                                                                                                \
       const uint8_t* key,                                                                                             \
       const uint8_t* iv,                                                                                              \
       const uint8_t* tail,                                                                                            \
       uint32_t tailLength))                                                                                           \
    X(37,                                                                                                              \
      AESEncryptCBC,                                                                                                   \
      (CSPIObject * self,                                                                                              \
       uint8_t * data,                                                                                                 \
       uint32_t length,                                                                                                \
       uint8_t * keyOut,                                                                                               \
       uint32_t keyBits,                                                                                               \
       uint8_t * ivOut,                                                                                                \
       uint8_t * tailOut,                                                                                              \
       uint32_t * tailLengthOut))                                                                                      \
    X(38,                                                                                                              \
      AESDecryptCBC,                                                                                                   \
      (CSPIObject * self,                                                                                              \
       uint8_t * data,                                                                                                 \
       uint32_t length,                                                                                                \
       const uint8_t* key,                                                                                             \
       uint32_t keyBits,                                                                                               \
       const uint8_t* iv,                                                                                              \
       const uint8_t* tail,                                                                                            \
       uint32_t tailLength))                                                                                           \
    X(39,                                                                                                              \
      AESMAC,                                                                                                          \
      (CSPIObject * self,                                                                                              \
       const uint8_t* data,                                                                                            \
       uint32_t length,                                                                                                \
       uint8_t* keyOut,                                                                                                \
       uint32_t keyBits,                                                                                               \
       uint8_t* ivOut,                                                                                                 \
       uint32_t ivBits,                                                                                                \
       uint8_t* macOut))                                                                                               \
    X(40,                                                                                                              \
      AESVerifyMAC,                                                                                                    \
      (CSPIObject * self,                                                                                              \
       const uint8_t* data,                                                                                            \
       uint32_t length,                                                                                                \
       const uint8_t* key,                                                                                             \
       uint32_t keyBits,                                                                                               \
       const uint8_t* iv,                                                                                              \
       uint32_t ivBits,                                                                                                \
       const uint8_t* mac))                                                                                            \
    X(41,                                                                                                              \
      TDEAMAC,                                                                                                         \
      (CSPIObject * self, const uint8_t* data, uint32_t length, uint8_t* keyOut, uint8_t* ivOut, uint8_t* macOut))     \
    X(42,                                                                                                              \
      TDEAVerifyMAC,                                                                                                   \
      (CSPIObject * self,                                                                                              \
       const uint8_t* data,                                                                                            \
       uint32_t length,                                                                                                \
       const uint8_t* key,                                                                                             \
       const uint8_t* iv,                                                                                              \
       const uint8_t* mac))                                                                                            \
    X(43, SHAHashBegin, (CSPIObject * self, uint32_t selector, void** context))                                        \
    X(44, SHAHashUpdate, (CSPIObject * self, const uint8_t* data, uint32_t length, void** context))                    \
    X(45, SHAHashEnd, (CSPIObject * self, uint8_t * hashOut, void** context))

/* This is the adapter's table: 46 function pointers, each getting the adapter object as self. For
   example, obj->ops->SHAHash(obj, data, length, CSPI_SHA256, hashOut) writes 32 bytes into
   hashOut. */
typedef struct CSPIOperations
{
/* Each entry becomes a field answering int32_t, e.g. X(11, SHAHash, (...)) becomes int32_t
   (*SHAHash)(CSPIObject * self, const uint8_t* data, ...);. The number is not used here. */
#define CSPI_DECLARE_SLOT(number, name, arguments) int32_t(*name) arguments;
    /* Field order is list order, so the field for entry k is at k * sizeof(void*) only while the
       list stays sorted and complete. */
    CSPI_OPERATION_LIST(CSPI_DECLARE_SLOT)
#undef CSPI_DECLARE_SLOT
} CSPIOperations;

/* Slot numbers come from the same list, e.g. CSPI_SLOT_SHAHash = 11 and CSPI_SLOT_SHAHashEnd = 45.
   With the layout asserted below, the pointer for CSPI_SLOT_RSASign is the one at 12 *
   sizeof(void*) in the table. */
enum CSPISlot
{

/* Each entry becomes CSPI_SLOT_name = number. These values therefore come from the written
   numbers, while field offsets come from list order. An entry whose number differs from its
   position would give an enum value that names a different field's offset. */
#define CSPI_DECLARE_SLOT_NUMBER(number, name, arguments) CSPI_SLOT_##name = number,
    CSPI_OPERATION_LIST(CSPI_DECLARE_SLOT_NUMBER)
#undef CSPI_DECLARE_SLOT_NUMBER
        CSPI_SLOT_COUNT = 46
};

/* Only the table pointer is declared. The object is always handed back as self, so an adapter may
   keep further state after the pointer. */
struct CSPIObject
{
    /* This must be the first member (asserted below), so the table pointer lies at offset 0 of the
       object. */
    const CSPIOperations* ops;
};

/*
 * The parameter object the adapter owns: the standard RSA, DSA and ECDSA sets and parameter files. Every operation
 * answers 1 on success and 0 on failure (SetCSPI answers nothing meaningful). Outputs that may be NULL are skipped
 * when NULL. File names are narrow-character paths. Names (UTF-8) and OIDs are copied as zero-terminated texts
 * into caller buffers of CSPI_PARAMETERS_TEXT_SIZE bytes. Standard indexes: RSA 0..3, DSA 0..2, ECDSA 0..10.
 */
#define CSPI_PARAMETERS_TEXT_SIZE 128
/* A valid index is below its count: GetRSAStandard takes 0 to 3, and index 4 (equal to the count)
   is already out of range. The same holds for DSA with 3 and ECDSA with 11. */
#define CSPI_RSA_STANDARD_COUNT 4
#define CSPI_DSA_STANDARD_COUNT 3
#define CSPI_ECDSA_STANDARD_COUNT 11
/* File sizes. */
#define CSPI_SEALED_SBOX_FILE_SIZE 80
#define CSPI_HASHED_SBOX_FILE_SIZE 96
/* None of the record-file sizes equals its record's size (RSA 40 against 8, DSA 1240 against 1208,
   ECDSA 548 against 668). A file therefore cannot be read or written as a raw copy of the record. */
#define CSPI_RSA_FILE_SIZE 40
#define CSPI_DSA_FILE_SIZE 1240
#define CSPI_ECDSA_FILE_SIZE 548

typedef struct CSPIParametersObject CSPIParametersObject;
/* This X-macro lists the parameter object's 19 operations. Slot 1 is the only one taking the
   owning adapter; the others take file names, standard indexes and caller buffers. Each Info slot
   writes both a name and an OID, so one call needs two buffers of CSPI_PARAMETERS_TEXT_SIZE bytes.
   As with the adapter's list, the struct follows list order and the enum follows the numbers, so
   both must run 0 to 18 without gaps. */
#define CSPI_PARAMETERS_OPERATION_LIST(X)                                                                              \
    X(0, ReadTextFile, (CSPIParametersObject * self, const char* fileName, uint8_t* sboxOut))                          \
    X(1, SetCSPI, (CSPIParametersObject * self, CSPIObject * owner))                                                   \
    X(2, LoadSBox, (CSPIParametersObject * self, const char* fileName, uint8_t* sboxOut))                              \
    X(3, LoadHashSBox, (CSPIParametersObject * self, const char* fileName, uint8_t* sboxOut))                          \
    X(4, SaveSBox, (CSPIParametersObject * self, const char* fileName, const uint8_t* sbox))                           \
    X(5, SaveHashSBox, (CSPIParametersObject * self, const char* fileName, const uint8_t* sbox))                       \
    X(6, LoadRSAParameters, (CSPIParametersObject * self, const char* fileName, CSPIRSAParameters* out))               \
    X(7, SaveRSAParameters, (CSPIParametersObject * self, const char* fileName, const CSPIRSAParameters* params))      \
    X(8, GetRSAStandard, (CSPIParametersObject * self, uint32_t index, CSPIRSAParameters * out))                       \
    X(9,                                                                                                               \
      GetRSAStandardInfo,                                                                                              \
      (CSPIParametersObject * self,                                                                                    \
       uint32_t index,                                                                                                 \
       uint32_t * keyBitsOut,                                                                                          \
       uint32_t * hashBitsOut,                                                                                         \
       char* nameOut,                                                                                                  \
       char* oidOut))                                                                                                  \
    X(10, LoadDSAParameters, (CSPIParametersObject * self, const char* fileName, CSPIDSAParameters* out))              \
    X(11, SaveDSAParameters, (CSPIParametersObject * self, const char* fileName, const CSPIDSAParameters* params))     \
    X(12,                                                                                                              \
      GetDSAStandard,                                                                                                  \
      (CSPIParametersObject * self, uint32_t index, CSPIDSAParameters * out, uint32_t * hashBitsOut))                  \
    X(13,                                                                                                              \
      GetDSAStandardInfo,                                                                                              \
      (CSPIParametersObject * self,                                                                                    \
       uint32_t index,                                                                                                 \
       uint32_t * lOut,                                                                                                \
       uint32_t * hashBitsOut,                                                                                         \
       char* nameOut,                                                                                                  \
       char* oidOut))                                                                                                  \
    X(14, LoadECDSAParameters, (CSPIParametersObject * self, const char* fileName, CSPIECDSAParameters* out))          \
    X(15, SaveECDSAParameters, (CSPIParametersObject * self, const char* fileName, const CSPIECDSAParameters* params)) \
    X(16,                                                                                                              \
      GetECDSAStandard,                                                                                                \
      (CSPIParametersObject * self, uint32_t index, CSPIECDSAParameters * out, uint32_t * hashBitsOut))                \
    X(17,                                                                                                              \
      GetECDSAStandardInfo,                                                                                            \
      (CSPIParametersObject * self,                                                                                    \
       uint32_t index,                                                                                                 \
       uint32_t * bitsOut,                                                                                             \
       uint32_t * hashBitsOut,                                                                                         \
       char* nameOut,                                                                                                  \
       char* oidOut))                                                                                                  \
    X(18, FindECDSAStandardByOID, (CSPIParametersObject * self, const char* oid, uint32_t* indexOut))

/* Its operations answer 1 or 0 rather than CSPIResult codes. A 0 here means failure, although 0 is
   CSPI_OK in the adapter's table. */
typedef struct CSPIParametersOperations
{
/* Each entry becomes int32_t (*name) arguments;, e.g. int32_t
   (*GetRSAStandard)(CSPIParametersObject * self, uint32_t index, CSPIRSAParameters * out);. */
#define CSPI_PARAMETERS_DECLARE_SLOT(number, name, arguments) int32_t(*name) arguments;
    /* Fields are laid out in list order, so slot n is at n * sizeof(void*) only while entries 0 to
       18 are in order. */
    CSPI_PARAMETERS_OPERATION_LIST(CSPI_PARAMETERS_DECLARE_SLOT)
#undef CSPI_PARAMETERS_DECLARE_SLOT
} CSPIParametersOperations;

/* Slot numbers taken from the list, e.g. CSPI_PARAMETERS_SLOT_GetECDSAStandard = 16 and
   CSPI_PARAMETERS_SLOT_FindECDSAStandardByOID = 18. */
enum CSPIParametersSlot
{

/* Each entry becomes CSPI_PARAMETERS_SLOT_name = number; the hand-written count after it must stay
   one past the last number. */
#define CSPI_PARAMETERS_DECLARE_SLOT_NUMBER(number, name, arguments) CSPI_PARAMETERS_SLOT_##name = number,
    CSPI_PARAMETERS_OPERATION_LIST(CSPI_PARAMETERS_DECLARE_SLOT_NUMBER)
#undef CSPI_PARAMETERS_DECLARE_SLOT_NUMBER
        CSPI_PARAMETERS_SLOT_COUNT = 19
};

/* Only the table pointer is declared; the object is handed back as self to each operation. */
struct CSPIParametersObject
{
    /* As the first member, the table pointer lies at the object's own address. */
    const CSPIParametersOperations* ops;
};

/* Big-endian bytes (length bytes) to `count` words, most significant word first, right-aligned: the number
   occupies the whole of words[0..count). Answers 0 when the value does not fit. */
static inline int CSPI_WordsFromBytes(const uint8_t* bytes, size_t length, uint32_t* words, size_t count)
{
    /* To fill a record field, pass count = ceil(bits/32), e.g. 8 for a 256-bit scalar. The value
       is then right-aligned in the words the record rule gives it. The field's words after count
       are not touched, so the caller must zero them. */
    size_t i;
    /* Zero the whole destination first, since bytes are OR-ed into place below. Without it,
       earlier contents would mix into the result, and short inputs would not get their leading
       zero words. */
    for (i = 0; i < count; ++i) {
        words[i] = 0;
    }
    /* Bytes are taken from most to least significant. fromEnd falls as i rises, so any bytes that
       do not fit come first. A failure therefore returns before any byte has been OR-ed in, and
       words are still all zero. */
    for (i = 0; i < length; ++i) {
        /* fromEnd counts from the least significant end: with length 5, byte 0 has fromEnd 4 and
           byte 4 has fromEnd 0. */
        size_t fromEnd = length - 1 - i; /* byte significance */
        /* The byte belongs to the word fromEnd / 4 counted from the end. Positions at or past
           count lie outside the destination, and leading zero bytes there are accepted: 00 00 00
           00 01 fits count 1. */
        if (fromEnd / 4 >= count) {
            /* A nonzero byte beyond the last word means the value needs more than count words. For
               example, 01 02 03 04 05 with count 1 fails at byte 0. */
            if (bytes[i] != 0) {
                return 0;
            }
            continue;
        }
        /* The byte is widened to 32 unsigned bits before shifting. Shifting the promoted int by 24
           could overflow for bytes of 0x80 and above. */
        uint32_t value = bytes[i];
        /* The word index counts from the end, so the value is right-aligned, and the shift places
           the byte inside its word. Example: 01 02 03 04 05 with count 2 gives words[0] =
           0x00000001 and words[1] = 0x02030405. */
        words[count - 1 - fromEnd / 4] |= value << (8 * (fromEnd % 4));
    }
    /* With length 0 this answers 1 and leaves count zero words. With count 0 it answers 1 only
       when every input byte is zero. */
    return 1;
}

/* `count` words (most significant first) to big-endian bytes, exactly `length` bytes. Answers 0 when the value
   does not fit in length bytes. */
static inline int CSPI_BytesFromWords(const uint32_t* words, size_t count, uint8_t* bytes, size_t length)
{
    /* For a record field, pass count = ceil(bits/32) and length = ceil(bits/8). A 521-bit scalar
       is 17 words (68 bytes) to 66 bytes, so the top two bytes of word 0 must be zero. */
    size_t i;
    /* Zero the output first, so that a value shorter than length gets leading zero bytes. For
       example, count 1 holding 0x01020304 with length 6 gives 00 00 01 02 03 04. */
    for (i = 0; i < length; ++i) {
        bytes[i] = 0;
    }
    /* This walks every byte of the words from least significant upward: i = 0 is the low byte of
       words[count - 1]. */
    for (i = 0; i < count * 4; ++i) {
        size_t fromEnd = i; /* byte significance */
        /* i / 4 picks the word counted from the end, and i % 4 picks the byte inside it. */
        uint32_t word = words[count - 1 - i / 4] >> (8 * (i % 4));
        uint8_t value = word & 0xFFu;
        /* Bytes beyond length must be zero, and the first nonzero one ends the call with 0. By
           then the lower bytes have already been written, so on a 0 answer the buffer holds a
           cut-off value and must not be used. */
        if (fromEnd >= length) {
            if (value != 0) {
                return 0;
            }
            continue;
        }
        /* The result is right-aligned: fromEnd 0 goes to the last byte. Words {0x00000001,
           0x02030405} with length 5 give 01 02 03 04 05. With length 4 the call fails on the 01,
           after 02 03 04 05 have been written. */
        bytes[length - 1 - fromEnd] = value;
    }
    /* With count 0 this always answers 1 and leaves length zero bytes. */
    return 1;
}

/* Layouts: the records keep their byte layouts; each slot sits at its number times the pointer size. */
#ifdef __cplusplus
#define CSPI_STATIC_ASSERT static_assert
#else
/* _Static_assert is the C11 keyword and static_assert its C++11 counterpart. Either way the build
   stops when a record or table layout shifts. */
#define CSPI_STATIC_ASSERT _Static_assert
#endif
/* Two uint32_t fields with no padding make 8 bytes. */
CSPI_STATIC_ASSERT(sizeof(CSPIRSAParameters) == 8, "RSA parameters are 8 bytes");
/* Two fields of 150 words: 2 * 150 * 4 = 1200 bytes. */
CSPI_STATIC_ASSERT(sizeof(CSPIRSAPublicKey) == 1200, "RSA public key");
/* Eight fields of 600 bytes each: 8 * 600 = 4800. */
CSPI_STATIC_ASSERT(sizeof(CSPIRSAPrivateKey) == 4800, "RSA private key");
/* 8 bytes of L and N plus three numbers of 400 bytes: 8 + 1200 = 1208. */
CSPI_STATIC_ASSERT(sizeof(CSPIDSAParameters) == 1208, "DSA parameters are 1208 bytes");
CSPI_STATIC_ASSERT(offsetof(CSPIDSAParameters, p) == 8, "p follows L and N");
/* 8 + 400 = 408. */
CSPI_STATIC_ASSERT(offsetof(CSPIDSAParameters, q) == 408, "q follows p");
/* 408 + 400 = 808. */
CSPI_STATIC_ASSERT(offsetof(CSPIDSAParameters, g) == 808, "g follows q");
/* r and s are 400 bytes each. */
CSPI_STATIC_ASSERT(sizeof(CSPIDSASignature) == 800, "DSA signature");
/* bits and cofactor are two 16-bit fields filling bytes 0 to 3, so p starts at 4. */
CSPI_STATIC_ASSERT(offsetof(CSPIECDSAParameters, p) == 4, "library data at 4");
/* p, a and b are 68 bytes each: 4 + 3 * 68 = 208, plus the 4 bytes of reserved0 gives 212. */
CSPI_STATIC_ASSERT(offsetof(CSPIECDSAParameters, gx) == 212, "number at 212");
/* gx is 76 bytes: 212 + 76 = 288. */
CSPI_STATIC_ASSERT(offsetof(CSPIECDSAParameters, gy) == 288, "number at 288");
/* 288 + 76 = 364. */
CSPI_STATIC_ASSERT(offsetof(CSPIECDSAParameters, reserved1) == 364, "library area at 364");
/* 364 + 152 = 516. */
CSPI_STATIC_ASSERT(offsetof(CSPIECDSAParameters, n) == 516, "ECDH argument at 516");
/* 516 + 76 = 592. */
CSPI_STATIC_ASSERT(offsetof(CSPIECDSAParameters, z) == 592, "third coordinate at 592");
/* z ends the record at 592 + 76 = 668 bytes, with no tail padding. */
CSPI_STATIC_ASSERT(sizeof(CSPIECDSAParameters) == 668, "ECDSA parameters are 668 bytes");
/* 76 bytes of words plus 132 reserved bytes make 208. */
CSPI_STATIC_ASSERT(sizeof(CSPIECDSAScalar) == 208, "ECDSA private key is 208 bytes");
/* x and y are 76 bytes each. */
CSPI_STATIC_ASSERT(sizeof(CSPIECDSAPublicKey) == 152, "ECDSA public key");
/* Two 208-byte scalars make 416. */
CSPI_STATIC_ASSERT(sizeof(CSPIECDSASignature) == 416, "ECDSA signature is 416 bytes");
CSPI_STATIC_ASSERT(offsetof(CSPIECDSASignature, s) == 208, "s in the second half");
/* Each slot is one pointer, so there is no padding and the size fixes the count at 46. Together
   with the next check it also fixes where the last slot sits. */
CSPI_STATIC_ASSERT(sizeof(CSPIOperations) == CSPI_SLOT_COUNT * sizeof(void*), "46 slots");
CSPI_STATIC_ASSERT(offsetof(CSPIOperations, SHAHashEnd) == 45 * sizeof(void*), "last slot is 45");
/* The 12 slots include the never-called slot 0. */
CSPI_STATIC_ASSERT(sizeof(CSPIKeyModuleOperations) == 12 * sizeof(void*), "12 key-module slots");
/* The count of 19 is written by hand in the enum, so this ties it to the struct. */
CSPI_STATIC_ASSERT(sizeof(CSPIParametersOperations) == CSPI_PARAMETERS_SLOT_COUNT * sizeof(void*), "19 slots");
/* Only this record's table pointer is checked for offset 0 here. */
CSPI_STATIC_ASSERT(offsetof(CSPIObject, ops) == 0, "table first");
#undef CSPI_STATIC_ASSERT

#ifdef __cplusplus
}
#endif

#endif
