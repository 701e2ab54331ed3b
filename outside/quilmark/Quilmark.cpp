/*
 * Tests a bit sequence for randomness and also wraps the system random generator and a CRC.
 * testSequence scans the bits once for ones, runs and the longest run. It then scores monobit,
 * runs, longest-run and, from 320 bits on, poker tests, setting one bit of failedTests for each
 * failure. BSTestSequence may hand out a heap copy that BSReleaseStatistic frees.
 */
#include "outside/quilmark/Quilmark.h"

#include <sys/random.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

namespace quilmark {

namespace {

// Thresholds sit near a one-in-a-million false alarm, so sound random input passes and a stuck or
// biased source does not.
constexpr double kMaxZ = 4.9;
constexpr double kMaxPokerChi2 = 55.0; // 15 degrees of freedom
constexpr uint32_t kPokerMinBits = 320;

inline int bitAt(const uint8_t* data, uint32_t i) noexcept
{
    // Bits are read least significant first within each byte, so the caller must supply at least
    // (bits + 7) / 8 bytes.
    return (data[i / 8] >> (i % 8)) & 1;
}

} // namespace

QuilmarkStatistic testSequence(const uint8_t* data, uint32_t bits) noexcept
{
    QuilmarkStatistic st{};
    st.bits = bits;
    if (bits == 0 || !data) {
        // All four failure bits mark an empty or missing sequence.
        st.failedTests = 0xf;
        return st;
    }
    uint32_t run = 1;
    st.runs = 1;
    st.longestRun = 1;
    int previous = bitAt(data, 0);
    st.ones = static_cast<uint32_t>(previous);
    for (uint32_t i = 1; i < bits; ++i) {
        const int b = bitAt(data, i);
        st.ones += static_cast<uint32_t>(b);
        if (b == previous) {
            ++run;
        } else {
            ++st.runs;
            run = 1;
            previous = b;
        }
        if (run > st.longestRun) {
            st.longestRun = run;
        }
    }
    const double n = bits;
    // With n = 100 and 60 ones, z = (120 - 100) / 10 = 2.0, which passes.
    st.monobitZ = (2.0 * st.ones - n) / std::sqrt(n);
    if (std::fabs(st.monobitZ) > kMaxZ) {
        st.failedTests |= 1;
    }
    const double pi = st.ones / n;
    const double spread = 2.0 * std::sqrt(n) * pi * (1.0 - pi);
    // Expected runs are 2n*pi*(1-pi); for n = 100 and pi = 0.5 that is 50 with a spread of 5. An
    // all-equal sequence makes the spread zero, and 1e9 then forces a failure.
    st.runsZ = spread > 0 ? (st.runs - 2.0 * n * pi * (1.0 - pi)) / spread : 1e9;
    if (std::fabs(st.runsZ) > kMaxZ) {
        st.failedTests |= 2;
    }
    // For 1024 bits, a run longer than 30 fails.
    if (st.longestRun > std::log2(n) + 20.0) {
        st.failedTests |= 4;
    }
    if (bits >= kPokerMinBits) {
        uint32_t counts[16] = {};
        const uint32_t k = bits / 4;
        for (uint32_t i = 0; i < k; ++i) {
            const uint32_t bit = 4 * i;
            ++counts[(data[bit / 8] >> (bit % 8)) & 0xf];
        }
        double sum = 0;
        for (uint32_t c : counts) {
            sum += static_cast<double>(c) * c;
        }
        // Even counts give zero: 320 bits give k = 80 and five of each value, so 16/80 * 400 - 80
        // = 0. One repeated nibble gives 1200 and fails.
        st.pokerChi2 = 16.0 / k * sum - k;
        if (st.pokerChi2 > kMaxPokerChi2) {
            st.failedTests |= 8;
        }
    }
    return st;
}

int32_t TSCGIsEnable()
{
#ifdef QUILMARK_FIXTURE_GENERATOR_OFF
    return 0;
#else
    uint8_t probe;
    ssize_t n;
    do {
        // A one-byte non-blocking probe fails while the kernel cannot yet supply random bytes;
        // interrupted calls are retried.
        n = getrandom(&probe, 1, GRND_NONBLOCK);
    } while (n < 0 && errno == EINTR);
    return n == 1 ? 1 : 0;
#endif
}

int32_t TSCGGenerateSequence(uint8_t* out, uint32_t length)
{
#ifdef QUILMARK_FIXTURE_GENERATOR_OFF
    (void)out;
    (void)length;
    return 0;
#else
    if (!out && length) {
        return 0;
    }
    uint32_t done = 0;
    // Blocking reads continue after short or interrupted reads. On any other error the buffer may
    // be partly filled, and 0 is returned.
    while (done < length) {
        const ssize_t n = getrandom(out + done, length - done, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 0;
        }
        done += static_cast<uint32_t>(n);
    }
    return 1;
#endif
}

int32_t BSTestSequence(void** statistic, const uint8_t* data, uint32_t bits)
{
    const QuilmarkStatistic st = testSequence(data, bits);
    // If the copy cannot be allocated, *statistic becomes null, but the pass or fail result is
    // still returned.
    if (statistic) {
        *statistic = new (std::nothrow) QuilmarkStatistic(st);
    }
    return st.failedTests == 0 ? 1 : 0;
}

void BSReleaseStatistic(void* statistic)
{
    delete static_cast<QuilmarkStatistic*>(statistic);
}

uint32_t CRC32Count(const uint8_t* data, uint32_t length)
{
    uint32_t crc = 0xffffffffu;
    for (uint32_t i = 0; i < length && data; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) {
            // Computes the reflected CRC-32 one bit at a time, with the start value and the result
            // inverted; "123456789" gives 0xCBF43926.
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

} // namespace quilmark
