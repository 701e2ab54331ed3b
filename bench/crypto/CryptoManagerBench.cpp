// The client's crypto manager over the real provider: 100 reports of 50 KB, each signed with the profile's key
// and enveloped for the gateway, as the send page prepares them.
#include "client/core/Core.h"
#include "client/core/CryptoManagerImpl.h"
#include "tests/crypto/ProviderProfile.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

using qax::IStreamPtr;

constexpr int kReports = 100;
constexpr int kReportSize = 50 * 1024;
// Index of the gateway's certificate within the profile.
constexpr int kGateway = 1;

struct Setup
{
    qaxtest::ProviderProfile profile{2};
    std::shared_ptr<qax::TCryptoManager> manager;
    std::vector<QByteArray> reports;
    IStreamPtr gateway;

    Setup()
    {
        manager = std::make_shared<qax::TCryptoManager>();
        // Setup has no benchmark state to report through, so any failure here ends the process.
        if (!profile.answerEveryCheck()) {
            std::abort();
        }
        qax::TCertOwnerInfo owner;
        if (!manager->ReadPrivateKey(profile.media(0), owner)) {
            std::abort();
        }
        for (int r = 0; r < kReports; ++r) {
            // Byte i of report r is i * 31 + r truncated to char, so reports differ: byte 0 of
            // report 1 is 1.
            QByteArray report(kReportSize, '\0');
            for (int i = 0; i < report.size(); ++i) {
                report[i] = static_cast<char>(i * 31 + r);
            }
            reports.push_back(report);
        }
        // The gateway stream holds the recipient certificate. It is written once and reused by
        // every Encrypt call.
        const std::vector<uint8_t>& cert = profile.certificate(kGateway);
        gateway = qax::Core::NewStream();
        gateway->Write(cert.data(), static_cast<int32_t>(cert.size()));
    }
};

void BM_SignAndEnvelopeHundredReports(benchmark::State& state)
{
    // Static, so it is built on the first run and kept across repetitions.
    static Setup setup;
    for (auto _ : state) {
        for (const QByteArray& report : setup.reports) {
            IStreamPtr data = qax::Core::NewStream();
            data->Write(report.constData(), static_cast<int32_t>(report.size()));
            IStreamPtr signedData;
            setup.manager->Sign(data, signedData);
            IStreamPtr envelope;
            setup.manager->Encrypt(setup.gateway, signedData, envelope);
            // Only the envelope is checked. A failed Sign shows up here only if Encrypt then
            // yields nothing.
            if (!envelope) {
                state.SkipWithError("signing or enveloping failed");
                return;
            }
            benchmark::DoNotOptimize(envelope);
        }
    }
    state.SetItemsProcessed(state.iterations() * kReports);
    // Each iteration covers 100 reports of 51200 bytes, that is 5120000 bytes.
    state.SetBytesProcessed(state.iterations() * kReports * kReportSize);
}

// A minimum of two seconds, since each iteration already signs and envelopes 100 reports.
BENCHMARK(BM_SignAndEnvelopeHundredReports)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
