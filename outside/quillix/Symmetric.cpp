// SHA, TDEA and AES on OpenSSL's EVP interface.

#include "outside/quillix/Api.h"
#include "outside/quillix/Numbers.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>

namespace quillix {
namespace {

struct MdCtxDeleter
{
    // Frees a digest context through its unique_ptr owner.
    void operator()(EVP_MD_CTX* ctx) const noexcept { EVP_MD_CTX_free(ctx); }
};

struct CipherCtxDeleter
{
    // Frees a cipher context; used both for one-shot passes and for the kept AES stream context.
    void operator()(EVP_CIPHER_CTX* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
};

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// Maps the library's selector constants to digests. Unknown selectors give null, which
// SHASetStateParameters refuses.
const EVP_MD* shaBySelector(uint32_t selector) noexcept
{
    switch (selector) {
    case CSPI_SHA1:
        return EVP_sha1();
    case CSPI_SHA224:
        return EVP_sha224();
    case CSPI_SHA256:
        return EVP_sha256();
    case CSPI_SHA384:
        return EVP_sha384();
    case CSPI_SHA512:
        return EVP_sha512();
    default:
        return nullptr;
    }
}

// Setting a selector starts or restarts a digest, SHAHashData feeds it, and SHAFinalizeHash writes
// value and sets finished. After that only reads are allowed until a selector is set again.
struct ShaState : Tagged
{
    static constexpr Tag kTag = Tag::Sha;

    ShaState()
        : Tagged(kTag)
    {}

    // Null if allocation fails, in which case SHAAcquireState returns null instead of a state.
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx{EVP_MD_CTX_new()};
    uint32_t selector = 0;
    // Big enough for SHA-512. valueLength records how many bytes the chosen digest wrote, for
    // example 20 for SHA-1 or 32 for SHA-256.
    uint8_t value[64]{};
    unsigned valueLength = 0;
    bool started = false;
    bool finished = false;
};

// Runs one pass of a cipher over whole blocks in place, without padding; the vector is updated to chain calls.
bool cipherPass(const EVP_CIPHER* type,
                const uint8_t* key,
                uint8_t* iv,
                std::size_t ivLength,
                bool encrypt,
                uint8_t* data,
                std::size_t length)
{
    // A fresh context is made for every call, so nothing carries over between calls except what is
    // written back to iv.
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    // An ivLength of 0, as in ECB, passes no vector to the cipher.
    if (!ctx || EVP_CipherInit_ex2(ctx.get(), type, key, ivLength ? iv : nullptr, encrypt ? 1 : 0, nullptr) != 1) {
        return false;
    }
    // With padding off, the length must be a whole number of blocks, otherwise EVP_CipherFinal_ex
    // fails. The callers check this before calling.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    int written = 0;
    // Works in place, with input and output in the same buffer. A zero length skips the update but
    // still finalises, which succeeds with nothing written.
    if (length > 0 && EVP_CipherUpdate(ctx.get(), data, &written, data, static_cast<int>(length)) != 1) {
        return false;
    }
    int tail = 0;
    // The bytes written by update and final together must equal the input length, so a pass that
    // held any bytes back counts as failure.
    if (EVP_CipherFinal_ex(ctx.get(), data + written, &tail) != 1
        || static_cast<std::size_t>(written + tail) != length) {
        return false;
    }
    // Writes the chained vector (the last ciphertext block in CBC) back into iv so the next call
    // continues the chain. Two CBC encryptions of 16 bytes each therefore give the same output as
    // one of 32 bytes.
    if (ivLength && EVP_CIPHER_CTX_get_updated_iv(ctx.get(), iv, ivLength) != 1) {
        return false;
    }
    return true;
}

// CBC-MAC: the last block of the CBC encryption of the data, zero-padded to whole blocks (at least one).
bool cbcMac(const EVP_CIPHER* type,
            const uint8_t* key,
            const uint8_t* iv,
            std::size_t block,
            const uint8_t* data,
            std::size_t length,
            uint8_t* mac)
{
    // For example, with a 16-byte block, 20 bytes pad to (20+15)/16*16 = 32, 32 bytes stay 32, and
    // empty data still gets one zero block of 16.
    std::size_t padded = length == 0 ? block : (length + block - 1) / block * block;
    SecureBytes buffer(padded);
    if (length) {
        std::memcpy(buffer.data(), data, length);
    }
    // 16 bytes is room for both the 8-byte TDEA block and the 16-byte AES block; only block bytes
    // are used. Working on this copy leaves the caller's vector unchanged.
    uint8_t chain[16];
    std::memcpy(chain, iv, block);
    if (!cipherPass(type, key, chain, block, true, buffer.data(), padded)) {
        return false;
    }
    // The MAC is the last ciphertext block; the earlier blocks only feed the chain.
    std::memcpy(mac, buffer.data() + padded - block, block);
    return true;
}

// State for three-key TDEA: a 24-byte key and an 8-byte vector, each usable only after it has been
// set. Every CBC call moves the vector on.
struct TdeaState : Tagged
{
    static constexpr Tag kTag = Tag::Tdea;

    TdeaState()
        : Tagged(kTag)
    {}

    // Wipes the key when the state is released.
    ~TdeaState() { OPENSSL_cleanse(key, sizeof key); }

    TdeaState(const TdeaState&) = delete;
    TdeaState& operator=(const TdeaState&) = delete;

    uint8_t key[24]{};
    uint8_t iv[8]{};
    bool keySet = false;
    bool ivSet = false;
};

// keyBits 0 means no key has been set; a key set with kind 128, 192 or 256 records its size here.
// mac holds the CBC-MAC setting, whose vector is kept apart from iv.
struct AesState : Tagged
{
    static constexpr Tag kTag = Tag::Aes;

    AesState()
        : Tagged(kTag)
    {}

    // Wipes the key when the state is released.
    ~AesState() { OPENSSL_cleanse(key, sizeof key); }

    AesState(const AesState&) = delete;
    AesState& operator=(const AesState&) = delete;

    uint8_t key[32]{};
    uint32_t keyBits = 0;
    uint8_t iv[16]{};
    bool ivSet = false;
    QuillixAESMACSetting mac{};
    bool macSet = false;
    // Stream modes keep their context between calls so a stream may be cut anywhere.
    CipherCtx stream;
    // Records the cipher and direction the kept stream context was opened for. A call that differs
    // in either opens a new context from iv; -1 matches neither direction.
    const EVP_CIPHER* streamType = nullptr;
    int streamEncrypt = -1;
};

// The letters select the mode: E ECB, C CBC, 1 CFB1, 8 CFB8, F CFB128, O OFB and T CTR. Any
// keyBits other than 128 or 192 selects the 256-bit cipher, so callers check that a key is set
// first.
const EVP_CIPHER* aesCipher(uint32_t keyBits, char mode) noexcept
{
    switch (mode) {
    case 'E':
        return keyBits == 128 ? EVP_aes_128_ecb() : keyBits == 192 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    case 'C':
        return keyBits == 128 ? EVP_aes_128_cbc() : keyBits == 192 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
    case '1':
        return keyBits == 128 ? EVP_aes_128_cfb1() : keyBits == 192 ? EVP_aes_192_cfb1() : EVP_aes_256_cfb1();
    case '8':
        return keyBits == 128 ? EVP_aes_128_cfb8() : keyBits == 192 ? EVP_aes_192_cfb8() : EVP_aes_256_cfb8();
    case 'F':
        return keyBits == 128 ? EVP_aes_128_cfb128() : keyBits == 192 ? EVP_aes_192_cfb128() : EVP_aes_256_cfb128();
    case 'O':
        return keyBits == 128 ? EVP_aes_128_ofb() : keyBits == 192 ? EVP_aes_192_ofb() : EVP_aes_256_ofb();
    case 'T':
        return keyBits == 128 ? EVP_aes_128_ctr() : keyBits == 192 ? EVP_aes_192_ctr() : EVP_aes_256_ctr();
    default:
        return nullptr;
    }
}

// Runs ECB or CBC in place over whole 16-byte blocks. Only CBC passes ivLength 16, which reads and
// advances the vector; ECB passes 0, so iv is neither read nor changed. A length of 20 is refused
// because 20 % 16 = 4.
int32_t aesBlockMode(void* handle, uint8_t* data, uint32_t length, char mode, bool encrypt)
{
    auto* state = stateOf<AesState>(handle);
    if (!state || !state->keyBits || length % 16 || (!data && length) || (mode == 'C' && !state->ivSet)) {
        return 0;
    }
    return cipherPass(
               aesCipher(state->keyBits, mode), state->key, state->iv, mode == 'C' ? 16 : 0, encrypt, data, length)
               ? 1
               : 0;
}

// Runs CFB, OFB or CTR on a context kept in the state, so a stream can be processed in pieces of
// any size. For example, 5 bytes and then 11 bytes give the same output as 16 bytes at once. iv is
// read only when a new context starts and is never written back here; the kept context carries the
// position.
int32_t aesStreamMode(void* handle, uint8_t* data, uint32_t length, char mode, bool encrypt)
{
    auto* state = stateOf<AesState>(handle);
    if (!state || !state->keyBits || !state->ivSet || (!data && length)) {
        return 0;
    }
    const EVP_CIPHER* type = aesCipher(state->keyBits, mode);
    // A new context starts when there is none, or when the mode or direction differs from the open
    // one. Every accepted AESSetStateParameters call also clears the context.
    if (!state->stream || state->streamType != type || state->streamEncrypt != (encrypt ? 1 : 0)) {
        state->stream.reset(EVP_CIPHER_CTX_new());
        if (!state->stream
            || EVP_CipherInit_ex2(state->stream.get(), type, state->key, state->iv, encrypt ? 1 : 0, nullptr) != 1) {
            // After a failed start no context is kept, so the next call tries again from the
            // beginning.
            state->stream.reset();
            return 0;
        }
        state->streamType = type;
        state->streamEncrypt = encrypt ? 1 : 0;
    }
    int written = 0;
    // Stream modes put out as many bytes as they take in, so a short output counts as failure. A
    // zero length succeeds without touching the context.
    if (length
        && (EVP_CipherUpdate(state->stream.get(), data, &written, data, static_cast<int>(length)) != 1
            || static_cast<uint32_t>(written) != length)) {
        return 0;
    }
    return 1;
}

// Runs three-key TDEA in ECB or CBC in place over whole 8-byte blocks. As with AES, only CBC reads
// the vector and moves it on.
int32_t tdeaMode(void* handle, uint8_t* data, uint32_t length, bool cbc, bool encrypt)
{
    auto* state = stateOf<TdeaState>(handle);
    if (!state || !state->keySet || length % 8 || (!data && length) || (cbc && !state->ivSet)) {
        return 0;
    }
    return cipherPass(
               cbc ? EVP_des_ede3_cbc() : EVP_des_ede3_ecb(), state->key, state->iv, cbc ? 8 : 0, encrypt, data, length)
               ? 1
               : 0;
}

} // namespace
} // namespace quillix

using namespace quillix;

// ---- SHA ---------------------------------------------------------------------------------------------------------

QX_API void* SHAAcquireState()
{
    // Returns null when the digest context could not be allocated. The handle is the state's
    // Tagged base pointer converted to void*.
    return slotGuard<void*>(nullptr, []() -> void* {
        auto state = std::make_unique<ShaState>();
        if (!state->ctx) {
            return nullptr;
        }
        return static_cast<Tagged*>(state.release());
    });
}

QX_API void SHAReleaseState(void* state)
{
    delete stateOf<ShaState>(state);
}

QX_API int32_t SHASetStateParameters(void* handle, const void* data, int32_t kind)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<ShaState>(handle);
        // Only QX_SHA_SELECTOR is accepted. Setting it reinitialises the digest and discards any
        // data hashed so far and any finished value, so it also serves as a reset.
        if (!state || !data || kind != QX_SHA_SELECTOR) {
            return 0;
        }
        uint32_t selector;
        // memcpy is used because data need not be aligned for uint32_t.
        std::memcpy(&selector, data, sizeof selector);
        const EVP_MD* md = shaBySelector(selector);
        if (!md || EVP_DigestInit_ex2(state->ctx.get(), md, nullptr) != 1) {
            return 0;
        }
        state->selector = selector;
        state->started = true;
        state->finished = false;
        return 1;
    });
}

QX_API int32_t SHAGetStateParameters(void* handle, void* out, int32_t kind)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<ShaState>(handle);
        // Both kinds can be read only after SHAFinalizeHash. QX_SHA_HASH copies valueLength bytes
        // (32 for SHA-256), so out must be sized for the chosen digest.
        if (!state || !out || !state->finished) {
            return 0;
        }
        if (kind == QX_SHA_HASH) {
            std::memcpy(out, state->value, state->valueLength);
        } else if (kind == QX_SHA_SELECTOR) {
            std::memcpy(out, &state->selector, sizeof state->selector);
        } else {
            return 0;
        }
        return 1;
    });
}

QX_API int32_t SHAHashData(const uint8_t* data, uint32_t length, void* handle)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<ShaState>(handle);
        // Data is accepted only between setting a selector and finalising; null data is allowed
        // only with zero length.
        if (!state || !state->started || state->finished || (!data && length)) {
            return 0;
        }
        return EVP_DigestUpdate(state->ctx.get(), data, length) == 1 ? 1 : 0;
    });
}

QX_API int32_t SHAFinalizeHash(void* handle)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<ShaState>(handle);
        // A second finalise is refused rather than producing the digest again.
        if (!state || !state->started || state->finished
            || EVP_DigestFinal_ex(state->ctx.get(), state->value, &state->valueLength) != 1) {
            return 0;
        }
        state->finished = true;
        return 1;
    });
}

QX_API int32_t SHASelfTest()
{
    return slotGuard(0, [] {
        // FIPS 180 example: SHA-256("abc").
        static const uint8_t expected[32] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                             0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                             0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
        uint8_t out[32];
        unsigned length = 0;
        // Both the length and the bytes are compared. The one-shot digest uses no handle state.
        return EVP_Digest("abc", 3, out, &length, EVP_sha256(), nullptr) == 1 && length == 32
                       && std::memcmp(out, expected, 32) == 0
                   ? 1
                   : 0;
    });
}

// ---- TDEA --------------------------------------------------------------------------------------------------------

QX_API void* TDEAAcquireState()
{
    return newState<TdeaState>();
}

QX_API void TDEAReleaseState(void* state)
{
    delete stateOf<TdeaState>(state);
}

QX_API int32_t TDEASetStateParameters(void* handle, const void* data, int32_t kind)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<TdeaState>(handle);
        // QX_TDEA_KEY copies 24 bytes and QX_TDEA_IV copies 8, so data must hold that many.
        // Setting the vector restarts the CBC chain from it.
        if (!state || !data) {
            return 0;
        }
        if (kind == QX_TDEA_KEY) {
            std::memcpy(state->key, data, 24);
            state->keySet = true;
        } else if (kind == QX_TDEA_IV) {
            std::memcpy(state->iv, data, 8);
            state->ivSet = true;
        } else {
            return 0;
        }
        return 1;
    });
}

QX_API int32_t TDEAGetStateParameters(void* handle, void* out, int32_t kind)
{
    return slotGuard(0, [&] {
        // Only the vector can be read back (it moves on with every CBC call); the key stays inside.
        auto* state = stateOf<TdeaState>(handle);
        if (!state || !out || kind != QX_TDEA_IV || !state->ivSet) {
            return 0;
        }
        std::memcpy(out, state->iv, 8);
        return 1;
    });
}

QX_API int32_t TDEAEncryptDataSSMode(uint8_t* data, uint32_t length, void* handle)
{
    // Calls tdeaMode without a vector, which means ECB over whole 8-byte blocks.
    return slotGuard(0, [&] { return tdeaMode(handle, data, length, false, true); });
}

QX_API int32_t TDEADecryptDataSSMode(uint8_t* data, uint32_t length, void* handle)
{
    return slotGuard(0, [&] { return tdeaMode(handle, data, length, false, false); });
}

QX_API int32_t TDEAEncryptDataCBCMode(uint8_t* data, uint32_t length, void* handle)
{
    // CBC needs the vector to be set, and leaves it at the last ciphertext block for the next call
    // in either direction.
    return slotGuard(0, [&] { return tdeaMode(handle, data, length, true, true); });
}

QX_API int32_t TDEADecryptDataCBCMode(uint8_t* data, uint32_t length, void* handle)
{
    return slotGuard(0, [&] { return tdeaMode(handle, data, length, true, false); });
}

QX_API int32_t TDEAGetDataMAC(const uint8_t* data, const uint8_t* iv, uint32_t length, void* handle, uint8_t* macOut)
{
    return slotGuard(0, [&] {
        // The vector comes from the caller, not the state, so the state's CBC chain is left alone.
        // The MAC is 8 bytes: for example, 13 bytes of data are zero-padded to 16, and the second
        // encrypted block is the result.
        auto* state = stateOf<TdeaState>(handle);
        if (!state || !state->keySet || !iv || !macOut || (!data && length)) {
            return 0;
        }
        return cbcMac(EVP_des_ede3_cbc(), state->key, iv, 8, data, length, macOut) ? 1 : 0;
    });
}

QX_API int32_t TDEASelfTest()
{
    return slotGuard(0, [] {
        // SP 800-67 example, first block of "The qufck brown fox jump" (the standard's own spelling) under three keys.
        static const uint8_t key[24] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x23, 0x45, 0x67, 0x89,
                                        0xAB, 0xCD, 0xEF, 0x01, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23};
        static const uint8_t expected[8] = {0xA8, 0x26, 0xFD, 0x8C, 0xE5, 0x3B, 0x85, 0x5F};
        uint8_t block[8];
        std::memcpy(block, "The qufc", 8);
        // Has no effect in ECB, since with ivLength 0 cipherPass neither reads nor writes it.
        uint8_t iv[8]{};
        return cipherPass(EVP_des_ede3_ecb(), key, iv, 0, true, block, 8) && std::memcmp(block, expected, 8) == 0 ? 1
                                                                                                                  : 0;
    });
}

// ---- AES ---------------------------------------------------------------------------------------------------------

QX_API void* AESAcquireState()
{
    return newState<AesState>();
}

QX_API void AESReleaseState(void* state)
{
    delete stateOf<AesState>(state);
}

QX_API int32_t AESSetStateParameters(void* handle, const void* data, int32_t kind)
{
    return slotGuard(0, [&] {
        // kind is either a key size in bits or one of the QX_AES_ constants. A key is stored
        // zero-filled to 32 bytes, so kind 192 copies 24 bytes and clears the other 8. Every
        // accepted set discards the stream context, so stream modes restart from the current key
        // and iv.
        auto* state = stateOf<AesState>(handle);
        if (!state || !data) {
            return 0;
        }
        switch (kind) {
        case 128:
        case 192:
        case 256:
            std::memset(state->key, 0, sizeof state->key);
            std::memcpy(state->key, data, static_cast<std::size_t>(kind) / 8);
            state->keyBits = static_cast<uint32_t>(kind);
            break;
        case QX_AES_IV:
            std::memcpy(state->iv, data, 16);
            state->ivSet = true;
            break;
        case QX_AES_MAC_SETTING: {
            QuillixAESMACSetting setting;
            std::memcpy(&setting, data, sizeof setting);
            // Only mode 1 is accepted, and ivBits must be a whole number of bytes within one
            // block. For example, ivBits 64 keeps 8 bytes of the vector and zeroes the other 8.
            if (setting.mode != 1 || setting.ivBits > 128 || setting.ivBits % 8) {
                return 0;
            }
            // Only the given bits of the vector count; the rest of the block is zero.
            std::memset(setting.iv + setting.ivBits / 8, 0, 16 - setting.ivBits / 8);
            state->mac = setting;
            state->macSet = true;
            break;
        }
        default:
            return 0;
        }
        state->stream.reset();
        return 1;
    });
}

QX_API int32_t AESEncryptDataECBMode(uint8_t* data, uint32_t length, void* state)
{
    // ECB encryption over whole 16-byte blocks in place; the vector plays no part.
    return slotGuard(0, [&] { return aesBlockMode(state, data, length, 'E', true); });
}

QX_API int32_t AESDecryptDataECBMode(uint8_t* data, uint32_t length, void* state)
{
    return slotGuard(0, [&] { return aesBlockMode(state, data, length, 'E', false); });
}

QX_API int32_t AESEncryptDataCBCMode(uint8_t* data, uint32_t length, void* state)
{
    // CBC needs the vector to be set, and leaves it at the last ciphertext block so the next call
    // continues the chain.
    return slotGuard(0, [&] { return aesBlockMode(state, data, length, 'C', true); });
}

QX_API int32_t AESDecryptDataCBCMode(uint8_t* data, uint32_t length, void* state)
{
    return slotGuard(0, [&] { return aesBlockMode(state, data, length, 'C', false); });
}

QX_API int32_t AESEncryptDataCFB1Mode(uint8_t* data, uint32_t length, void* state)
{
    // CFB1 on the kept stream context; in OpenSSL's EVP interface the length counts bytes.
    return slotGuard(0, [&] { return aesStreamMode(state, data, length, '1', true); });
}

QX_API int32_t AESDecryptDataCFB1Mode(uint8_t* data, uint32_t length, void* state)
{
    return slotGuard(0, [&] { return aesStreamMode(state, data, length, '1', false); });
}

QX_API int32_t AESEncryptDataCFB8Mode(uint8_t* data, uint32_t length, void* state)
{
    return slotGuard(0, [&] { return aesStreamMode(state, data, length, '8', true); });
}

QX_API int32_t AESDecryptDataCFB8Mode(uint8_t* data, uint32_t length, void* state)
{
    return slotGuard(0, [&] { return aesStreamMode(state, data, length, '8', false); });
}

QX_API int32_t AESEncryptDataCFB128Mode(uint8_t* data, uint32_t length, void* state)
{
    return slotGuard(0, [&] { return aesStreamMode(state, data, length, 'F', true); });
}

QX_API int32_t AESDecryptDataCFB128Mode(uint8_t* data, uint32_t length, void* state)
{
    return slotGuard(0, [&] { return aesStreamMode(state, data, length, 'F', false); });
}

QX_API int32_t AESEnDecryptDataOFBMode(uint8_t* data, uint32_t length, void* state)
{
    // OFB turns the same keystream into output in both directions, so one entry point serves
    // encryption and decryption, always passing the encrypt flag.
    return slotGuard(0, [&] { return aesStreamMode(state, data, length, 'O', true); });
}

QX_API int32_t AESEnDecryptDataCTRMode(uint8_t* data, uint32_t length, void* state)
{
    // CTR, like OFB, is the same operation both ways, so it always passes the encrypt flag.
    return slotGuard(0, [&] { return aesStreamMode(state, data, length, 'T', true); });
}

QX_API int32_t AESGetDataMAC(const uint8_t* data, uint32_t length, uint8_t* macOut, uint32_t macBits, void* handle)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<AesState>(handle);
        // macBits must be a whole number of bytes from 8 to 128.
        if (!state || !state->keyBits || !state->macSet || !macOut || macBits == 0 || macBits > 128 || macBits % 8
            || (!data && length)) {
            return 0;
        }
        uint8_t mac[16];
        // CBC-MAC with the setting's vector, then the first macBits/8 bytes of the 16-byte result;
        // macBits 64 gives 8 bytes. Neither iv nor the stream context is touched.
        if (!cbcMac(aesCipher(state->keyBits, 'C'), state->key, state->mac.iv, 16, data, length, mac)) {
            return 0;
        }
        std::memcpy(macOut, mac, macBits / 8);
        return 1;
    });
}

QX_API int32_t AESExpandKey(void* handle)
{
    return slotGuard(0, [&] {
        // OpenSSL expands the key inside each cipher call; this only confirms a key is there to expand.
        auto* state = stateOf<AesState>(handle);
        return state && state->keyBits ? 1 : 0;
    });
}

QX_API int32_t AESCipher(void* handle, const uint8_t* in, uint8_t* out)
{
    return slotGuard(0, [&] {
        if (!in || !out) {
            return 0;
        }
        // The input is copied into out and encrypted there as one ECB block; memmove lets in and
        // out overlap or be the same buffer.
        std::memmove(out, in, 16);
        return aesBlockMode(handle, out, 16, 'E', true);
    });
}

QX_API int32_t AESInverseCipher(void* handle, const uint8_t* in, uint8_t* out)
{
    return slotGuard(0, [&] {
        if (!in || !out) {
            return 0;
        }
        // The input is copied into out and decrypted there as one ECB block, with the same overlap
        // rule as AESCipher.
        std::memmove(out, in, 16);
        return aesBlockMode(handle, out, 16, 'E', false);
    });
}

QX_API int32_t AESSelfTest()
{
    return slotGuard(0, [] {
        // FIPS 197 appendix C.1.
        uint8_t key[16], block[16];
        // The key bytes run 00 to 0f and the plaintext bytes 00, 11, 22 up to ff, as k*0x11 gives.
        for (int k = 0; k < 16; ++k) {
            key[k] = static_cast<uint8_t>(k);
            block[k] = static_cast<uint8_t>(k * 0x11);
        }
        static const uint8_t expected[16] = {
            0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30, 0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
        uint8_t iv[16]{};
        return cipherPass(EVP_aes_128_ecb(), key, iv, 0, true, block, 16) && std::memcmp(block, expected, 16) == 0 ? 1
                                                                                                                   : 0;
    });
}
