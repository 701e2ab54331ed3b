// Picks one entry of a table by a secret index while reading every entry in full, so the memory traffic does
// not depend on the index.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dstu4145::detail {

// out (words words) = entry `index` of the `count` entries of `words` 64-bit words each at table. Uses wide
// masked loads where the processor has them and the portable path is not forced.
void scanTable(std::uint64_t* out, const std::uint64_t* table, std::size_t count, std::size_t words, std::size_t index);

// The same with plain word masks, whatever the processor.
void scanTablePortable(
    std::uint64_t* out, const std::uint64_t* table, std::size_t count, std::size_t words, std::size_t index);

} // namespace dstu4145::detail
