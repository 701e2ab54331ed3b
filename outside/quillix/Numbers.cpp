/*
 * Converts between OpenSSL BIGNUMs and arrays of 32-bit words, most significant word first, by way
 * of big-endian byte buffers. Both word conversions go through bnFromBytes and bnToBytes.
 * SecureBytes holds those intermediate bytes and wipes them when it is released or resized.
 * bnToWords and wordsClearAfter treat an array as `field` words of which only the first `count`
 * carry the number.
 */
#include "outside/quillix/Numbers.h"

#include <openssl/crypto.h>

#include <cstring>

namespace quillix {

Bn bnFromWords(const uint32_t* words, std::size_t count)
{
    // Word i becomes bytes 4i to 4i+3, high byte first; for example 0x01020304 becomes 01 02 03
    // 04.
    SecureBytes bytes(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        bytes.data()[4 * i] = static_cast<uint8_t>(words[i] >> 24);
        bytes.data()[4 * i + 1] = static_cast<uint8_t>(words[i] >> 16);
        bytes.data()[4 * i + 2] = static_cast<uint8_t>(words[i] >> 8);
        bytes.data()[4 * i + 3] = static_cast<uint8_t>(words[i]);
    }
    return bnFromBytes(bytes.data(), bytes.size());
}

bool bnToWords(const BIGNUM* bn, uint32_t* words, std::size_t count, std::size_t field)
{
    // The array is zeroed before any check, so a refused number leaves all `field` words zero.
    std::memset(words, 0, field * sizeof(uint32_t));
    if (count > field) {
        return false;
    }
    SecureBytes bytes(count * 4);
    if (!bnToBytes(bn, bytes.data(), bytes.size())) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* b = bytes.data() + 4 * i;
        words[i] = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
    }
    return true;
}

bool wordsClearAfter(const uint32_t* words, std::size_t count, std::size_t field) noexcept
{
    for (std::size_t i = count; i < field; ++i) {
        if (words[i] != 0) {
            return false;
        }
    }
    return true;
}

Bn bnFromBytes(const uint8_t* bytes, std::size_t length)
{
    return Bn(BN_bin2bn(bytes, static_cast<int>(length), nullptr));
}

bool bnToBytes(const BIGNUM* bn, uint8_t* out, std::size_t length)
{
    if (BN_is_negative(bn)) {
        return false;
    }
    // BN_bn2binpad returns -1 when the number needs more than length bytes, so the equality
    // refuses it; a shorter number gets leading zero bytes.
    return BN_bn2binpad(bn, out, static_cast<int>(length)) == static_cast<int>(length);
}

SecureBytes::~SecureBytes()
{
    if (!bytes_.empty()) {
        OPENSSL_cleanse(bytes_.data(), bytes_.size());
    }
}

void SecureBytes::resize(std::size_t size)
{
    if (size < bytes_.size()) {
        OPENSSL_cleanse(bytes_.data() + size, bytes_.size() - size);
    }
    // Copies into a new vector and wipes the old storage rather than resizing in place, because
    // vector growth would free the old block without wiping it.
    std::vector<uint8_t> grown(size);
    std::memcpy(grown.data(), bytes_.data(), std::min(size, bytes_.size()));
    if (!bytes_.empty()) {
        OPENSSL_cleanse(bytes_.data(), bytes_.size());
    }
    bytes_.swap(grown);
}

} // namespace quillix
