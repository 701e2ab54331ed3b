// Opening a folder of 1,000 certificate files, opening a store with one 100,000-entry CRL, and asking that store
// whether a serial is revoked.
#include "outside/fennix/Library.h"
#include "provider/core/stores/FSCRLs.h"
#include "provider/core/stores/FSCertificates.h"
#include "provider/formats/SFennix.h"
#include "tests/support/TestPkiStores.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;
using store_test::Bytes;

// One SFennix for the whole process, made on first use over the library's interface. Every store
// here and the CRL set-up share it.
nostrel::SFennix& facade()
{
    static nostrel::SFennix f{nullptr, nullptr, fennix::Library::instance().interface()};
    return f;
}

void write(const fs::path& path, const Bytes& bytes)
{
    // Opens in binary mode and writes every byte, replacing any file already at that path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A scratch folder removed when the program ends.
struct Scratch
{
    // The process id in the name keeps concurrent runs apart. remove_all first clears anything
    // left under the same name.
    explicit Scratch(const std::string& name)
        : path(fs::temp_directory_path() / ("qax-bench-" + name + "-" + std::to_string(::getpid())))
    {
        fs::remove_all(path);
        fs::create_directories(path);
    }

    ~Scratch() { fs::remove_all(path); }

    fs::path path;
};

const fs::path& certificateFolder()
{
    // Built once, on the first call. Each benchmark calls this before its timing loop, so the
    // 1,000 files are never timed.
    static const Scratch folder = [] {
        Scratch s("certificates");
        for (int i = 0; i < 1000; ++i) {
            store_test::CertPlan plan;
            // Serials are {0x01, i >> 8, i & 0xFF}; for example i = 300 gives {0x01, 0x01, 0x2C}.
            // They are distinct for every i below 1000.
            plan.serial = {0x01, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
            // Truncated to eight bits, so i = 256 reuses seed 0.
            plan.keySeed = static_cast<uint8_t>(i);
            // The name's letter cycles with i % 26; for example i = 27 gives 'B'.
            plan.commonName = u"Subscriber " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26));
            plan.edrpou = std::to_string(10000000 + i);
            write(s.path / ("CA-" + std::to_string(i) + ".cer"), store_test::makeCertificate(plan));
        }
        return s;
    }();
    return folder.path;
}

struct LargeCrl
{
    Scratch folder{"crl"};
    std::vector<Bytes> serials;
    std::string issuer;
};

const LargeCrl& largeCrl()
{
    // Made once, on first use, and kept through a pointer for the rest of the process.
    static const LargeCrl* made = [] {
        auto* out = new LargeCrl;
        // A fixed seed gives the same 100,000 serials in every run.
        std::mt19937 rng(7);
        store_test::CrlPlan plan;
        plan.entries.reserve(100000);
        for (int i = 0; i < 100000; ++i) {
            Bytes serial(20);
            for (auto& b : serial) {
                b = static_cast<uint8_t>(rng());
            }
            // Clears the top bit and sets the lowest bit of the first byte; for example 0xF0
            // becomes 0x71 and 0x00 becomes 0x01. Every serial then keeps all 20 bytes as a
            // positive DER integer.
            serial[0] = static_cast<uint8_t>((serial[0] & 0x7F) | 0x01);
            // Every entry has the same revocation time, and the reason cycles through 0 to 5 by i
            // % 6.
            plan.entries.push_back({serial, {2024, 6, 1, 0, 0, 0, 0}, i % 6});
            out->serials.push_back(serial);
        }
        write(out->folder.path / "large.crl", store_test::makeCrl(plan));
        // The issuer name is read from a certificate made with a default plan. If decoding fails,
        // text stays empty and so does issuer.
        const Bytes cert = store_test::makeCertificate({});
        DataBlob in{static_cast<int32_t>(cert.size()), const_cast<uint8_t*>(cert.data())};
        FnxCertificate* c = nullptr;
        SFennixObject* s = &facade();
        char text[SFNX_NAME_TEXT_SIZE] = {};
        if (s->ops->DecodeCertificate(s, &in, &c)) {
            s->ops->GetCertificateIssuerAndSerial(s, c, text, nullptr, nullptr);
            c->ops->Release(c);
        }
        out->issuer = text;
        return out;
    }();
    return *made;
}

void OpenThousandCertificateFiles(benchmark::State& state)
{
    const std::string folder = certificateFolder().string();
    for (auto _ : state) {
        // A new store is opened in every iteration, so each timing covers reading all 1,000 files.
        nostrel::FSCertificates store(&facade());
        if (store.ops->Open(&store, folder.c_str(), 0, 0) != 0) {
            state.SkipWithError("open failed");
            break;
        }
        int32_t n = 0;
        store.ops->Count(&store, &n, 0, 0, 0);
        benchmark::DoNotOptimize(n);
    }
}

BENCHMARK(OpenThousandCertificateFiles)->Unit(benchmark::kMillisecond);

void OpenStoreWithLargeCrl(benchmark::State& state)
{
    const std::string folder = largeCrl().folder.path.string();
    for (auto _ : state) {
        nostrel::FSCRLs store(&facade());
        if (store.ops->Open(&store, folder.c_str(), 0, 0) != 0) {
            state.SkipWithError("open failed");
            break;
        }
    }
    state.counters["entries"] = 100000;
}

BENCHMARK(OpenStoreWithLargeCrl)->Unit(benchmark::kMillisecond);

void CheckRevocationInLargeCrl(benchmark::State& state)
{
    const LargeCrl& crl = largeCrl();
    // The store is opened once, outside the loop, so only the lookups are timed.
    nostrel::FSCRLs store(&facade());
    if (store.ops->Open(&store, crl.folder.path.string().c_str(), 0, 0) != 0) {
        state.SkipWithError("open failed");
        return;
    }
    // A fixed query time keeps the results from depending on the clock.
    const SYSTEMTIME at{2025, 1, 3, 1, 0, 0, 0, 0};
    size_t i = 0;
    int32_t revokedCount = 0;
    for (auto _ : state) {
        // The stride 7919 shares no factor with 100,000, so it visits every serial before
        // repeating. For example, i = 13 picks index 102947 % 100000 = 2947.
        const Bytes& serial = crl.serials[(i++ * 7919) % crl.serials.size()];
        int32_t revoked = 0, reason = 0;
        store.ops->CheckRevocationAt(&store, crl.issuer.c_str(), nullptr, 0, serial.data(), &revoked, &at, &reason);
        revokedCount += revoked;
    }
    benchmark::DoNotOptimize(revokedCount);
    // The fraction of lookups that reported revoked: 1.0 when every one did.
    state.counters["revoked"] = static_cast<double>(revokedCount) / static_cast<double>(state.iterations());
}

BENCHMARK(CheckRevocationInLargeCrl)->Unit(benchmark::kMicrosecond);

} // namespace
