// A report as the client sends it, through the formats facade: signed with the sender's DSTU 4145 key (the
// content inside the signed data), then enveloped for one authority. Time per size, and the peak resident
// memory of the process against the size of the report (PeakMiB, PeakPerReportByte).
#include "tests/support/SenderAndAuthority.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>

namespace {

using namespace pki_test;

// The test PKI, the international adapter and the facade, made once.
using Setting = SenderAndAuthority;

Setting& setting()
{
    static Setting* once = new Setting();
    return *once;
}

double peakMiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_SignAndEnvelopeReport(benchmark::State& state)
{
    Setting& w = setting();
    SFennixObject* s = w.s;
    const auto size = static_cast<size_t>(state.range(0));
    Bytes report(size);
    for (size_t i = 0; i < size; ++i) {
        report[i] = static_cast<uint8_t>(i * 31 + i / 4096);
    }
    const double before = peakMiB();
    for (auto _ : state) {
        TestPrivateKey key(w.sender.get(), w.sender.get());
        DataBlob content{static_cast<int32_t>(report.size()), report.data()};
        FnxSignedData* sd = nullptr;
        if (s->ops->MakeDataSignedData(s, &content, 0, w.signingKey, w.senderCert, &sd, nullptr) != 1) {
            state.SkipWithError("signing failed");
            break;
        }
        DataBlob signedReport{0, nullptr};
        const int32_t signedOk = s->ops->SignSignedDataToBlob(s, sd, w.signingKey, w.senderCert, &signedReport);
        sd->ops->Release(sd);
        if (signedOk != 1) {
            state.SkipWithError("encoding the signed data failed");
            break;
        }
        FnxEnvelopedData* env = nullptr;
        DataBlob sealed{0, nullptr};
        const bool enveloped = s->ops->MakeEnvelopedData(s, &signedReport, 1, key.get(), w.senderCert, &env) == 1
                               && s->ops->AddEnvelopeRecipient(s, env, w.authorityCert) == 1
                               && s->ops->EncodeEnvelopedData(s, env, &sealed) == 1;
        benchmark::DoNotOptimize(sealed.data);
        if (env != nullptr) {
            env->ops->Release(env);
        }
        s->ops->FreeBlob(s, &sealed);
        s->ops->FreeBlob(s, &signedReport);
        if (!enveloped) {
            state.SkipWithError("enveloping failed");
            break;
        }
    }
    const double peak = peakMiB();
    state.counters["PeakMiB"] = peak;
    state.counters["GrowthMiB"] = peak - before;
    state.counters["PeakPerReportByte"] = peak * 1024.0 * 1024.0 / static_cast<double>(size);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

// Peak memory only grows, so the sizes run from small to large and each row shows what its size added.
BENCHMARK(BM_SignAndEnvelopeReport)
    ->Arg(1 << 20)
    ->Arg(10 << 20)
    ->Arg(100 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
