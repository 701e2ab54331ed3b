// Decoding certificates as their extension lists grow: the cost per extension stays flat.
#include "tests/support/ManyExtensions.h"

#include <benchmark/benchmark.h>

namespace {

// Decodes one certificate whose extension count is the benchmark argument. Items are counted as
// extensions, so the time per item shows whether decoding stays linear as the list grows.
void DecodeCertificateWithExtensions(benchmark::State& state)
{
    const auto count = static_cast<size_t>(state.range(0));
    // Built once outside the timed loop, so only decoding is measured.
    const fennix::Bytes der = pki_test::certificateWithExtensions(count);
    for (auto _ : state) {
        const fennix::X509Certificate cert = fennix::X509Certificate::decode(der);
        // Reading the extension count keeps the decode from being optimized away.
        benchmark::DoNotOptimize(cert.extensions().size());
    }
    // For example, at Arg(10000) with 5 iterations, 50000 items are reported.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(der.size()));
}

BENCHMARK(DecodeCertificateWithExtensions)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
