/*
 * Entry points of the random-sequence library (libQuilmark.so), in the order the adapters bind them.
 * No entry point raises; buffers are the caller's. A statistics handle from BSTestSequence is the library's
 * until BSReleaseStatistic.
 */
#ifndef QAX_EXT_QUILMARK_H
#define QAX_EXT_QUILMARK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Summary of the statistical tests of one sequence, behind the statistics handle. */
typedef struct QuilmarkStatistic
{
    uint32_t bits;        /* length tested */
    uint32_t ones;        /* monobit count */
    uint32_t runs;        /* number of runs */
    uint32_t longestRun;  /* longest run of equal bits */
    double monobitZ;      /* normalised deviation of the ones count */
    double runsZ;         /* normalised deviation of the run count */
    double pokerChi2;     /* chi-square of the 4-bit pattern counts (0 when fewer than 80 bits) */
    uint32_t failedTests; /* bit 0 monobit, 1 runs, 2 longest run, 3 poker */
} QuilmarkStatistic;

#define QUILMARK_ENTRY_POINT_LIST(X)                                                                                   \
    X(int32_t, TSCGIsEnable, (void), ())                                                                               \
    X(int32_t, TSCGGenerateSequence, (uint8_t * out, uint32_t length), (out, length))                                  \
    X(int32_t, BSTestSequence, (void** statistic, const uint8_t* data, uint32_t bits), (statistic, data, bits))        \
    X(void, BSReleaseStatistic, (void* statistic), (statistic))                                                        \
    X(uint32_t, CRC32Count, (const uint8_t* data, uint32_t length), (data, length))

#define QUILMARK_DECLARE_ENTRY_POINT(result, name, parameters, arguments)                                              \
    typedef result(*QuilmarkFn_##name) parameters;                                                                     \
    result name parameters;
QUILMARK_ENTRY_POINT_LIST(QUILMARK_DECLARE_ENTRY_POINT)
#undef QUILMARK_DECLARE_ENTRY_POINT

#ifdef __cplusplus
}
#endif

#endif
