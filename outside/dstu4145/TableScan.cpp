#include "outside/dstu4145/TableScan.h"

#include "outside/dstu4145/Clmul.h"

#include <immintrin.h>

namespace dstu4145::detail {

namespace {

bool wideLoadsPresent()
{
    static const bool present = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0;
    }();
    return present;
}

// Eight words per register; the last register of an entry loads only the words that belong to it. The entry is
// kept where the index compares equal, through a mask register, never a branch.
__attribute__((target("avx512f"))) void
scanTableWide(std::uint64_t* out, const std::uint64_t* table, std::size_t count, std::size_t words, std::size_t index)
{
    const __m512i wanted = _mm512_set1_epi64(static_cast<long long>(index));
    for (std::size_t w = 0; w < words; w += 8) {
        const std::size_t n = words - w < 8 ? words - w : 8;
        const __mmask8 part = static_cast<__mmask8>((1u << n) - 1);
        __m512i acc = _mm512_setzero_si512();
        for (std::size_t i = 0; i < count; ++i) {
            const __mmask8 hit = _mm512_cmpeq_epi64_mask(_mm512_set1_epi64(static_cast<long long>(i)), wanted);
            acc = _mm512_mask_mov_epi64(acc, hit, _mm512_maskz_loadu_epi64(part, table + i * words + w));
        }
        _mm512_mask_storeu_epi64(out + w, part, acc);
    }
}

} // namespace

void scanTablePortable(
    std::uint64_t* out, const std::uint64_t* table, std::size_t count, std::size_t words, std::size_t index)
{
    for (std::size_t w = 0; w < words; ++w) {
        out[w] = 0;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t sel = std::uint64_t{0} - static_cast<std::uint64_t>(i == index);
        for (std::size_t w = 0; w < words; ++w) {
            out[w] |= table[i * words + w] & sel;
        }
    }
}

void scanTable(std::uint64_t* out, const std::uint64_t* table, std::size_t count, std::size_t words, std::size_t index)
{
    // Forcing the portable kernel switches this off too, so that one switch covers every processor path.
    if (hardwareClmulInUse() && wideLoadsPresent()) {
        scanTableWide(out, table, count, words, index);
    } else {
        scanTablePortable(out, table, count, words, index);
    }
}

} // namespace dstu4145::detail
