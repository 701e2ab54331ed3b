// DSTU 4145 signing, verification and agreement on the recommended curves, one thread.
#include "outside/dstu4145/BinaryField.h"
#include "outside/dstu4145/Dstu4145.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using dstu4145::Basis;
using dstu4145::Curve;

struct Fixture
{
    std::shared_ptr<const Curve> curve;
    std::vector<std::uint8_t> priv, pub, hash, sig;
    // State of a 64-bit linear congruential generator with a fixed seed, so keys and signatures
    // repeat across runs.
    std::uint64_t state = 0x1234567;

    // The returned function captures this, so it must not outlive the Fixture. It fills each byte
    // with the top 8 bits of the next state and always reports success.
    dstu4145::RandomSource random()
    {
        return [this](std::span<std::uint8_t> out) {
            for (auto& b : out) {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                b = static_cast<std::uint8_t>(state >> 56);
            }
            return true;
        };
    }

    // Buffers are sized from the curve: the private key by the order, the public key by the field
    // and the signature by the curve's signature size. The hash is 32 bytes of 0xA5.
    Fixture(Basis basis, unsigned index)
        : curve(Curve::standard(basis, index))
        , priv(curve->orderBytes())
        , pub(curve->fieldBytes())
        , hash(32, 0xA5)
        , sig(curve->signatureBytes())
    {
        curve->generateKey(random(), priv, pub);
        // One signature is made up front so that BM_Verify has a valid one to check.
        curve->sign(hash, priv, random(), sig);
    }
};

// Third argument: 0 the widest kernel, 1 the portable one, 2 the 128-bit carry-less instruction.
void selectPath(const benchmark::State& state)
{
    // The order must match the third value in curveArgs: 0 Auto, 1 Portable, 2 Clmul.
    constexpr dstu4145::Kernel kKernels[] = {
        dstu4145::Kernel::Auto, dstu4145::Kernel::Portable, dstu4145::Kernel::Clmul};
    dstu4145::selectKernel(kKernels[state.range(2)]);
}

Basis basisOf(const benchmark::State& state)
{
    // Any nonzero first argument picks the polynomial basis.
    return state.range(0) != 0 ? Basis::Polynomial : Basis::OptimalNormal;
}

void BM_Sign(benchmark::State& state)
{
    selectPath(state);
    Fixture f(basisOf(state), static_cast<unsigned>(state.range(1)));
    const auto random = f.random();
    for (auto _ : state) {
        // Changes the hash on every pass so that no two signatures are over the same input.
        f.hash[0]++;
        benchmark::DoNotOptimize(f.curve->sign(f.hash, f.priv, random, f.sig));
    }
    state.counters["per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Puts the automatic kernel back so that later benchmarks do not inherit the one chosen here.
    dstu4145::selectKernel(dstu4145::Kernel::Auto);
}

void BM_Verify(benchmark::State& state)
{
    selectPath(state);
    Fixture f(basisOf(state), static_cast<unsigned>(state.range(1)));
    for (auto _ : state) {
        if (f.curve->verify(f.hash, f.pub, f.sig) != dstu4145::Status::Ok) {
            state.SkipWithError("signature not accepted");
            break;
        }
    }
    state.counters["per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    dstu4145::selectKernel(dstu4145::Kernel::Auto);
}

void BM_SharedSecret(benchmark::State& state)
{
    selectPath(state);
    Fixture f(basisOf(state), static_cast<unsigned>(state.range(1)));
    std::vector<std::uint8_t> out(f.curve->fieldBytes());
    for (auto _ : state) {
        // Combines the fixture's own private and public key, which is enough to time the
        // agreement.
        benchmark::DoNotOptimize(f.curve->sharedSecret(f.priv, f.pub, out));
    }
    dstu4145::selectKernel(dstu4145::Kernel::Auto);
}

// One field product or square after another, each on the last result, on the fields of the two most used
// curves. Argument: the kernel as for the curves (0 the widest, 1 portable, 2 the 128-bit instruction).
template <class F, bool Square> void BM_Field(benchmark::State& state)
{
    constexpr dstu4145::Kernel kKernels[] = {
        dstu4145::Kernel::Auto, dstu4145::Kernel::Portable, dstu4145::Kernel::Clmul};
    dstu4145::selectKernel(kKernels[state.range(0)]);
    const F field;
    typename F::Elem a{}, b{};
    for (int i = 0; i < F::kLimbs; ++i) {
        a[static_cast<std::size_t>(i)] = 0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(i + 1);
        b[static_cast<std::size_t>(i)] = 0xC2B2AE3D27D4EB4Full * static_cast<std::uint64_t>(i + 3);
    }
    // Keeps only bit 0 of the top limb. With 5 limbs that is bit 256, the highest bit of a 257-bit
    // element. With 7 limbs it is bit 384, below 431.
    a[F::kLimbs - 1] &= 1;
    b[F::kLimbs - 1] &= 1;
    for (auto _ : state) {
        if constexpr (Square) {
            // Works in place, so each pass depends on the previous result and passes cannot
            // overlap.
            field.sqr(a, a);
        } else {
            field.mul(a, a, b);
        }
        benchmark::DoNotOptimize(a);
    }
    dstu4145::selectKernel(dstu4145::Kernel::Auto);
}

using Field257 = dstu4145::detail::FixedPbField<5, 257, 12, 0, 0>;
using Field431 = dstu4145::detail::FixedPbField<7, 431, 5, 3, 1>;
// DenseRange(0, 2) runs the kernels 0, 1 and 2.
BENCHMARK(BM_Field<Field257, false>)->ArgName("kernel")->DenseRange(0, 2);
BENCHMARK(BM_Field<Field257, true>)->ArgName("kernel")->DenseRange(0, 2);
BENCHMARK(BM_Field<Field431, false>)->ArgName("kernel")->DenseRange(0, 2);
BENCHMARK(BM_Field<Field431, true>)->ArgName("kernel")->DenseRange(0, 2);

// Arguments: polynomial basis (1) or normal basis (0), curve index, portable path (1) or not (0).
void curveArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"pb", "index", "kernel"});
    // The third value indexes kKernels in selectPath, so 0 here is the automatic kernel.
    b->Args({1, 6, 0}); // m = 257
    b->Args({1, 9, 0}); // m = 431
    b->Args({1, 0, 0}); // m = 163
    b->Args({0, 4, 0}); // m = 431, normal basis
    // The same m = 257 curve on the portable kernel.
    b->Args({1, 6, 1});
    // And on the carry-less instruction, which the m = 431 row below also uses.
    b->Args({1, 6, 2});
    b->Args({1, 9, 2});
}

BENCHMARK(BM_Sign)->Apply(curveArgs);
BENCHMARK(BM_Verify)->Apply(curveArgs);
BENCHMARK(BM_SharedSecret)->Apply(curveArgs);

} // namespace
