// DSTU 4145 through the national library's entry points: the cost the adapter's callers see, generator
// and state set-up included.

#include "outside/dstu4145/Dstu4145.h"
#include "outside/quillon/Quillon.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// Holds one curve's blocks, a key pair made once in the constructor, a fixed hash and the latest
// signature. Each sign or verify builds a fresh library state from these buffers and releases it,
// so the timed cost includes that state set-up.
struct Signer
{
    // Filled from the chosen curve with exactly sizeof bytes, so the library's block must be at
    // least this long; the same holds for params.
    uint8_t curve[100];
    uint8_t params[156];
    uint8_t privateKey[76] = {};
    uint8_t publicKey[76] = {};
    uint8_t hash[32];
    // Starts zeroed, so a verify before any successful sign checks an all-zero signature;
    // QuillonVerify signs once before timing.
    uint8_t signature[152] = {};
    // Owned by this Signer and deinitialised in its destructor; copying is deleted so that happens
    // once.
    void* generator = nullptr;

    // The generator must exist before state(0), because every state is handed the generator.
    explicit Signer(unsigned index)
    {
        const auto* info = dstu4145::standardCurve(dstu4145::Basis::Polynomial, index);
        std::memcpy(curve, info->curveBlock.data(), sizeof curve);
        std::memcpy(params, info->paramBlock.data(), sizeof params);
        // Fixed seed, key and hash make the key pair and the hash the same in every run. For
        // example, key[3] = 21 and hash[3] = 39.
        const uint8_t seed[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        uint8_t key[32];
        for (int i = 0; i < 32; ++i) {
            key[i] = static_cast<uint8_t>(i * 7);
            hash[i] = static_cast<uint8_t>(i * 13);
        }
        generator = quillon::DSTU4145PseudoRNGInitialize(seed, seed, key, nullptr);
        // The key pair is made in a throw-away state, read out into the two key buffers, and the
        // state is released.
        void* s = state(0);
        quillon::DSTU4145GenerateParameters(s, QUILLON_DSTU_KEY_PAIR);
        quillon::DSTU4145GetStateParameters(s, privateKey, QUILLON_DSTU_PRIVATE_KEY);
        quillon::DSTU4145GetStateParameters(s, publicKey, QUILLON_DSTU_PUBLIC_KEY);
        quillon::DSTU4145ReleaseState(s);
    }

    ~Signer() { quillon::DSTU4145PseudoRNGDeinitialize(generator); }

    Signer(const Signer&) = delete;
    Signer& operator=(const Signer&) = delete;

    // Every state gets the curve, the parameters and the shared generator, in that order; the
    // results of these three calls are not checked.
    void* state(int32_t mode)
    {
        void* s = quillon::DSTU4145AcquireState(mode, 0);
        quillon::DSTU4145SetStateParameters(s, curve, QUILLON_DSTU_CURVE);
        quillon::DSTU4145SetStateParameters(s, params, QUILLON_DSTU_PARAMETERS);
        quillon::DSTU4145SetStateParameters(s, generator, QUILLON_DSTU_GENERATOR);
        return s;
    }

    bool sign()
    {
        void* s = state(0);
        // The && chain stops at the first call that fails, and the state is released either way;
        // signature is overwritten only when every step before the read succeeded.
        const bool ok = quillon::DSTU4145SetStateParameters(s, privateKey, QUILLON_DSTU_PRIVATE_KEY)
                        && quillon::DSTU4145SetStateParameters(s, hash, QUILLON_DSTU_HASH)
                        && quillon::DSTU4145SignHash(s)
                        && quillon::DSTU4145GetStateParameters(s, signature, QUILLON_DSTU_SIGNATURE);
        quillon::DSTU4145ReleaseState(s);
        return ok;
    }

    bool verify()
    {
        void* s = state(0);
        // Public key, signature and hash go in before VerifySignature reads them.
        const bool ok = quillon::DSTU4145SetStateParameters(s, publicKey, QUILLON_DSTU_PUBLIC_KEY)
                        && quillon::DSTU4145SetStateParameters(s, signature, QUILLON_DSTU_SIGNATURE)
                        && quillon::DSTU4145SetStateParameters(s, hash, QUILLON_DSTU_HASH)
                        && quillon::DSTU4145VerifySignature(s);
        quillon::DSTU4145ReleaseState(s);
        return ok;
    }
};

void QuillonSign(benchmark::State& state)
{
    // range(0) is the curve index. Building the Signer outside the loop keeps key generation out
    // of the timing.
    Signer signer(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(signer.sign());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void QuillonVerify(benchmark::State& state)
{
    Signer signer(static_cast<unsigned>(state.range(0)));
    // Stores a signature made with this Signer's own key, so each timed verify checks a real
    // signature.
    signer.sign();
    for (auto _ : state) {
        benchmark::DoNotOptimize(signer.verify());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Argument: 0 the default kernel, 1 the byte tables, 2 the vector kernel, 3 the wide tables.
void QuillonGenerator(benchmark::State& state)
{
    const auto kernel = static_cast<quillon::GeneratorKernel>(state.range(0));
    // An unavailable kernel ends this run with an error rather than timing a fallback.
    if (!quillon::generatorKernelAvailable(kernel)) {
        state.SkipWithError("kernel not available on this processor");
        return;
    }
    // The selection is global, so the Signer's untimed key generation below also uses this kernel.
    quillon::selectGeneratorKernel(kernel);
    Signer signer(0);
    uint8_t out[32];
    for (auto _ : state) {
        // Each iteration draws 32 bytes from the Signer's generator, which matches the 32 used in
        // the byte count.
        quillon::DSTU4145PseudoRNGGenerateSequence(out, sizeof out, signer.generator);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 32);
    // Restores automatic selection so later benchmarks do not inherit this kernel.
    quillon::selectGeneratorKernel(quillon::GeneratorKernel::Auto);
}

// Curve indices: 6 is m = 257, 9 is m = 431.
BENCHMARK(QuillonSign)->Arg(6)->Arg(9);
BENCHMARK(QuillonVerify)->Arg(6)->Arg(9);
BENCHMARK(QuillonGenerator)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

} // namespace
