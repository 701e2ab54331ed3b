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

// Eight words per register, up to three registers for an entry; the last register of an entry loads only the
// words that belong to it. The entry is kept where the running index compares equal, through a mask register,
// never a branch.
constexpr std::size_t kWideWords = 24;

__attribute__((target("avx512f"))) void
scanTableWide(std::uint64_t* out, const std::uint64_t* table, std::size_t count, std::size_t words, std::size_t index)
{
    const std::size_t chunks = (words + 7) / 8;
    __mmask8 part[3];
    for (std::size_t c = 0; c < 3; ++c) {
        const std::size_t n = c < chunks ? (c + 1 < chunks ? 8 : words - 8 * c) : 0;
        part[c] = static_cast<__mmask8>((1u << n) - 1);
    }
    const __m512i wanted = _mm512_set1_epi64(static_cast<long long>(index));
    const __m512i step = _mm512_set1_epi64(1);
    __m512i current = _mm512_setzero_si512();
    __m512i acc[3] = {_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512()};
    for (std::size_t i = 0; i < count; ++i) {
        const __mmask8 hit = _mm512_cmpeq_epi64_mask(current, wanted);
        const std::uint64_t* entry = table + i * words;
        acc[0] = _mm512_mask_mov_epi64(acc[0], hit, _mm512_maskz_loadu_epi64(part[0], entry));
        if (chunks > 1) {
            acc[1] = _mm512_mask_mov_epi64(acc[1], hit, _mm512_maskz_loadu_epi64(part[1], entry + 8));
        }
        if (chunks > 2) {
            acc[2] = _mm512_mask_mov_epi64(acc[2], hit, _mm512_maskz_loadu_epi64(part[2], entry + 16));
        }
        current = _mm512_add_epi64(current, step);
    }
    for (std::size_t c = 0; c < chunks; ++c) {
        _mm512_mask_storeu_epi64(out + 8 * c, part[c], acc[c]);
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
