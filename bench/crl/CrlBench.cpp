// Decoding a large revocation list and looking serials up in it, and lists whose extensions grow.
#include "outside/fennix/Crl.h"
#include "tests/support/ManyExtensions.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using fennix::Bytes;

struct LargeList
{
    // The DER of the whole signed list.
    Bytes encoded;
    // Every serial in insertion order, reused as lookup probes.
    std::vector<Bytes> serials;
};

const LargeList& largeList()
{
    // Built once on first use and shared by both large-list benchmarks. The fixed seed 11 yields
    // the same serials on every run.
    static const LargeList list = [] {
        LargeList out;
        std::mt19937 rng(11);
        fennix::Crl crl;
        crl.setIssuer(fennix::der::sequence({fennix::der::set(
            {fennix::der::sequence({fennix::der::oid("2.5.4.3"), fennix::der::utf8String(u"Bench CA")})})}));
        crl.setTimes(fennix::makeTime(2025, 1, 1, 0, 0, 0), fennix::makeTime(2025, 1, 2, 0, 0, 0));
        for (int i = 0; i < 100000; ++i) {
            Bytes serial(20);
            for (auto& b : serial) {
                b = static_cast<uint8_t>(rng());
            }
            // Clears the top bit so the 20-byte serial encodes as a positive DER INTEGER.
            serial[0] &= 0x7F;
            out.serials.push_back(serial);
            // The third field cycles through 0 to 5 across the entries.
            crl.addEntry({serial, fennix::makeTime(2024, 6, 1, 0, 0, 0), i % 6, std::nullopt});
        }
        crl.setExtension({fennix::oids::kCrlNumber, false, fennix::der::integer(1)});
        const fennix::AlgorithmIdentifier alg{fennix::oids::kDstu4145Le, {}};
        const Bytes tbs = crl.encodeToBeSigned(alg);
        // The signature value is 64 fixed bytes, not derived from tbs, and only decoding is
        // benchmarked.
        crl.setSignature(alg, tbs, fennix::der::octetString(Bytes(64, 0x5A)));
        out.encoded = crl.encoded();
        return out;
    }();
    return list;
}

void DecodeLargeList(benchmark::State& state)
{
    const LargeList& list = largeList();
    for (auto _ : state) {
        fennix::Crl crl = fennix::Crl::decode(list.encoded);
        benchmark::DoNotOptimize(crl.entries().size());
    }
    state.counters["entries"] = static_cast<double>(list.serials.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(list.encoded.size()));
}

BENCHMARK(DecodeLargeList)->Unit(benchmark::kMillisecond);

void FindInLargeList(benchmark::State& state)
{
    const LargeList& list = largeList();
    // Decoded once outside the loop, so only find is timed.
    const fennix::Crl crl = fennix::Crl::decode(list.encoded);
    size_t i = 0;
    for (auto _ : state) {
        // A stride of 7919 modulo 100000 visits 0, 7919, 15838 and so on. Because 7919 shares no
        // factor with 100000, every serial is probed before any repeats.
        const Bytes& probe = list.serials[(i++ * 7919) % list.serials.size()];
        benchmark::DoNotOptimize(crl.find(probe));
    }
}

BENCHMARK(FindInLargeList);

// Like the certificate benchmark, items are extensions, so per-item time shows whether cost grows
// with list length.
void DecodeListWithExtensions(benchmark::State& state)
{
    const auto count = static_cast<size_t>(state.range(0));
    const Bytes der = pki_test::crlWithExtensions(count);
    for (auto _ : state) {
        const fennix::Crl crl = fennix::Crl::decode(der);
        benchmark::DoNotOptimize(crl.extensions().size());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(der.size()));
}

BENCHMARK(DecodeListWithExtensions)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
