// Throughput of SHA-256 and AES-256-CBC and the rate of RSA-2048 and P-256 signatures through the adapter's
// table, against libQuillix.so in the program's folder.

#include "provider/core/algorithms/Cspi.h"
#include "provider/core/algorithms/CspiParameters.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// One adapter serves every benchmark. Initialization and seeding run once in the static
// initializer, and the result is kept even if either step failed.
nostrel::CSPI& adapter()
{
    static nostrel::CSPI instance;
    // Both steps must return CSPI_OK. The && makes SeedRandom run only after Initialize succeeds.
    static bool ready = instance.object()->ops->Initialize(instance.object()) == CSPI_OK
                        && instance.object()->ops->SeedRandom(instance.object(), nullptr, nullptr, nullptr) == CSPI_OK;
    // Checked on every call, so after a failed load each benchmark that reaches here throws.
    if (!ready) {
        throw std::runtime_error("libQuillix.so did not load");
    }
    return instance;
}

void BM_Sha256(benchmark::State& state)
{
    CSPIObject* self = adapter().object();
    std::vector<uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5A);
    uint8_t hash[32];
    for (auto _ : state) {
        self->ops->SHAHash(self, data.data(), static_cast<uint32_t>(data.size()), CSPI_SHA256, hash);
        benchmark::DoNotOptimize(hash);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// At 64 bytes the per-call overhead dominates, while 1 MiB shows the sustained rate.
BENCHMARK(BM_Sha256)->Arg(64)->Arg(1 << 20);

void BM_Aes256CbcEncrypt(benchmark::State& state)
{
    CSPIObject* self = adapter().object();
    std::vector<uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5A);
    uint8_t key[32], iv[16], tail[16];
    uint32_t tailLength = 0;
    for (auto _ : state) {
        self->ops->AESEncryptCBC(
            self, data.data(), static_cast<uint32_t>(data.size()), key, 256, iv, tail, &tailLength);
    }
    // Bytes processed are the input length only, per call.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Aes256CbcEncrypt)->Arg(1 << 20);

void BM_Rsa2048Sign(benchmark::State& state)
{
    CSPIObject* self = adapter().object();
    CSPIRSAParameters params{2048, 256};
    auto privateKey = std::make_unique<CSPIRSAPrivateKey>();
    auto publicKey = std::make_unique<CSPIRSAPublicKey>();
    // The key pair is generated once before the loop, so only signing is timed.
    self->ops->RSAGenerateKey(self, &params, privateKey.get(), publicKey.get());
    // The hash has its first byte set to 1 and the rest zero. The signature buffer is 256 bytes,
    // the modulus size of a 2048-bit key.
    uint8_t hash[32] = {1}, signature[256];
    for (auto _ : state) {
        self->ops->RSASign(self, hash, &params, privateKey.get(), signature);
    }
}

BENCHMARK(BM_Rsa2048Sign);

void BM_P256SignVerify(benchmark::State& state)
{
    CSPIObject* self = adapter().object();
    CSPIParametersObject* parameters = adapter().parameters().object();
    CSPIECDSAParameters params{};
    parameters->ops->GetECDSAStandard(parameters, 4, &params, nullptr);
    CSPIECDSAPrivateKey d{};
    CSPIECDSAPublicKey q{};
    // The key pair is generated once, so each pass times a sign followed by a verify.
    self->ops->ECDSAGenerateKey(self, &params, &d, &q);
    uint8_t hash[32] = {1};
    CSPIECDSASignature signature{};
    for (auto _ : state) {
        self->ops->ECDSASign(self, hash, 32, &params, &d, &signature);
        // The verification result is only kept from being optimized away, not checked.
        benchmark::DoNotOptimize(self->ops->ECDSAVerify(self, hash, 32, &params, &q, &signature));
    }
}

BENCHMARK(BM_P256SignVerify);

} // namespace
