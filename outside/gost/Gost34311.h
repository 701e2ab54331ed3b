#pragma once

// GOST 34.311-95 hashing (the 256-bit step function over GOST 28147-89) with a chosen substitution table and
// starting hash value. The hash value is the 32 bytes of H in memory order.

#include "outside/gost/Gost28147.h"

#include <cstddef>
#include <cstdint>

namespace gost {

inline constexpr std::size_t kHashSize = 32;

class Gost34311
{
public:
    Gost34311() noexcept; // default DSTU table, zero starting value
    explicit Gost34311(const SBox& sbox, const uint8_t* start = nullptr) noexcept;
    ~Gost34311();
    Gost34311(const Gost34311&) = default;
    Gost34311& operator=(const Gost34311&) = default;

    void setSBox(const SBox& sbox) noexcept;
    // Starts over with the given starting value (null: 32 zero bytes).
    void reset(const uint8_t* start = nullptr) noexcept;
    void update(const uint8_t* data, std::size_t length) noexcept;
    // Writes the hash value; the object must be reset before it hashes again.
    void finish(uint8_t* out) noexcept;

    static void hash(const SBox& sbox, const uint8_t* data, std::size_t length, uint8_t* out) noexcept;

private:
    Gost28147 cipher_;
    uint64_t h_[4];     // the hash value, least significant word first
    uint64_t sigma_[4]; // the sum of the blocks, least significant word first
    uint8_t buffer_[32];
    uint64_t bits_ = 0;
    std::size_t buffered_ = 0;
};

} // namespace gost
