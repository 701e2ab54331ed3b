#pragma once

// Word arrays of the library's records (32-bit words, most significant first) to and from OpenSSL numbers.

#include <openssl/bn.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quillix {

struct BnDeleter
{
    void operator()(BIGNUM* bn) const noexcept { BN_clear_free(bn); }
};

using Bn = std::unique_ptr<BIGNUM, BnDeleter>;

struct BnCtxDeleter
{
    void operator()(BN_CTX* ctx) const noexcept { BN_CTX_free(ctx); }
};

using BnCtx = std::unique_ptr<BN_CTX, BnCtxDeleter>;

inline std::size_t wordsFor(unsigned bits) noexcept
{
    return (bits + 31) / 32;
}

inline std::size_t bytesFor(unsigned bits) noexcept
{
    return (bits + 7) / 8;
}

// The first `count` words of the array as a number; null when no memory.
Bn bnFromWords(const uint32_t* words, std::size_t count);
// Writes the number into the first `count` words and zeroes the rest of the `field` words; false when it does not
// fit (the words are then all zero).
bool bnToWords(const BIGNUM* bn, uint32_t* words, std::size_t count, std::size_t field);
// True when every word from `count` to `field` is zero.
bool wordsClearAfter(const uint32_t* words, std::size_t count, std::size_t field) noexcept;

Bn bnFromBytes(const uint8_t* bytes, std::size_t length);
// Big-endian in exactly `length` bytes; false when it does not fit.
bool bnToBytes(const BIGNUM* bn, uint8_t* out, std::size_t length);

// A byte buffer wiped on release, for secrets.
class SecureBytes
{
public:
    explicit SecureBytes(std::size_t size = 0)
        : bytes_(size)
    {}

    ~SecureBytes();
    SecureBytes(const SecureBytes&) = delete;
    SecureBytes& operator=(const SecureBytes&) = delete;
    SecureBytes(SecureBytes&&) = default;
    SecureBytes& operator=(SecureBytes&&) = default;

    uint8_t* data() noexcept { return bytes_.data(); }

    const uint8_t* data() const noexcept { return bytes_.data(); }

    std::size_t size() const noexcept { return bytes_.size(); }

    void resize(std::size_t size);

private:
    std::vector<uint8_t> bytes_;
};

} // namespace quillix
