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

template <std::size_t Chunks>
__attribute__((target("avx512f"))) void
scanTableChunks(std::uint64_t* out, const std::uint64_t* table, std::size_t count, std::size_t words, std::size_t index)
{
    __mmask8 part[Chunks];
    for (std::size_t c = 0; c < Chunks; ++c) {
        const std::size_t n = c + 1 < Chunks ? 8 : words - 8 * c;
        part[c] = static_cast<__mmask8>((1u << n) - 1);
    }
    const __m512i wanted = _mm512_set1_epi64(static_cast<long long>(index));
    const __m512i step = _mm512_set1_epi64(1);
    __m512i current = _mm512_setzero_si512();
    __m512i acc[Chunks];
    for (std::size_t c = 0; c < Chunks; ++c) {
        acc[c] = _mm512_setzero_si512();
    }
#pragma GCC unroll 4
    for (std::size_t i = 0; i < count; ++i) {
        const __mmask8 hit = _mm512_cmpeq_epi64_mask(current, wanted);
        const std::uint64_t* entry = table + i * words;
#pragma GCC unroll 3
        for (std::size_t c = 0; c < Chunks; ++c) {
            acc[c] = _mm512_mask_mov_epi64(acc[c], hit, _mm512_maskz_loadu_epi64(part[c], entry + 8 * c));
        }
        current = _mm512_add_epi64(current, step);
    }
    for (std::size_t c = 0; c < Chunks; ++c) {
        _mm512_mask_storeu_epi64(out + 8 * c, part[c], acc[c]);
    }
}

// Eight words per register, up to three registers for an entry; the last register of an entry loads only the
// words that belong to it. The entry is kept where the running index compares equal, through a mask register,
// never a branch.
constexpr std::size_t kWideWords = 24;

void scanTableWide(
    std::uint64_t* out, const std::uint64_t* table, std::size_t count, std::size_t words, std::size_t index)
{
    switch ((words + 7) / 8) {
    case 1:
        scanTableChunks<1>(out, table, count, words, index);
        break;
    case 2:
        scanTableChunks<2>(out, table, count, words, index);
        break;
    default:
        scanTableChunks<3>(out, table, count, words, index);
        break;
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
    if (hardwareClmulInUse() && words <= kWideWords && wideLoadsPresent()) {
        scanTableWide(out, table, count, words, index);
    } else {
        scanTablePortable(out, table, count, words, index);
    }
}

} // namespace dstu4145::detail
