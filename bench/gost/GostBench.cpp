/*
 * Measures GOST 28147 encryption in ECB, counter and CFB modes, and GOST 34.311 hashing over fixed
 * buffers, with the kernel chosen by the second benchmark argument. Each benchmark first calls
 * selectKernel, which skips the run when the processor lacks that kernel and otherwise switches
 * the library to it. The choice applies to the whole process and is not reset afterwards, so each
 * run depends on its own selection. The key and IV are fixed, and buffers are processed in place,
 * so each pass works on the previous pass's output.
 */
#include "outside/gost/Gost28147.h"
#include "outside/gost/Gost34311.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// A 32-byte key, plus an 8-byte IV that is exactly one block.
const uint8_t kKey[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                          17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const uint8_t kIv[8] = {1, 2, 3, 4, 5, 6, 7, 8};

// Second argument: 0 the default kernel, 1 the portable byte tables, 2 the vector kernel, 3 the wide tables.
bool selectKernel(benchmark::State& state)
{
    // The argument is cast straight to the enum, so its order must match the list in the comment
    // above.
    const auto kernel = static_cast<gost::Kernel>(state.range(1));
    if (!gost::kernelAvailable(kernel)) {
        state.SkipWithError("kernel not available on this processor");
        return false;
    }
    gost::selectKernel(kernel);
    return true;
}

void Gost28147Ecb(benchmark::State& state)
{
    if (!selectKernel(state)) {
        return;
    }
    gost::Gost28147 c;
    c.setKey(kKey);
    std::vector<uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5a);
    for (auto _ : state) {
        // The block count is bytes / 8, so a trailing partial block would be left untouched. 65536
        // bytes is exactly 8192 blocks.
        c.encryptEcb(data.data(), data.size() / 8);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void Gost28147Counter(benchmark::State& state)
{
    if (!selectKernel(state)) {
        return;
    }
    gost::Gost28147 c;
    c.setKey(kKey);
    std::vector<uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5a);
    gost::Gost28147Stream s;
    // The stream is started once, so each pass continues the counter rather than restarting it.
    c.counterStart(s, kIv);
    for (auto _ : state) {
        c.counterApply(s, data.data(), data.size());
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void Gost28147Cfb(benchmark::State& state)
{
    if (!selectKernel(state)) {
        return;
    }
    gost::Gost28147 c;
    c.setKey(kKey);
    std::vector<uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5a);
    gost::Gost28147Stream s;
    // Static and keyless: it only sets the IV in the stream state.
    gost::Gost28147::cfbStart(s, kIv);
    for (auto _ : state) {
        // The CFB state carries over between passes, so each pass continues the same chain.
        c.cfbEncrypt(s, data.data(), data.size());
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void Gost28147CfbDecrypt(benchmark::State& state)
{
    if (!selectKernel(state)) {
        return;
    }
    gost::Gost28147 c;
    c.setKey(kKey);
    std::vector<uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5a);
    gost::Gost28147Stream s;
    gost::Gost28147::cfbStart(s, kIv);
    for (auto _ : state) {
        c.cfbDecrypt(s, data.data(), data.size());
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// Second argument: 0 the default forms, 1 the portable ones (Table also keeps the step's mixing on plain words).
void Gost34311Hash(benchmark::State& state)
{
    if (!selectKernel(state)) {
        return;
    }
    std::vector<uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5a);
    uint8_t out[32];
    for (auto _ : state) {
        // Hashes the same input with the default S-box each pass; out is overwritten each time.
        gost::Gost34311::hash(gost::SBox::dstuDefault(), data.data(), data.size(), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void kernelArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"bytes", "kernel"});
    for (int kernel = 0; kernel < 4; ++kernel) {
        // Every kernel, 0 through 3, on 65536 bytes.
        b->Args({1 << 16, kernel});
    }
}

BENCHMARK(Gost28147Ecb)->Apply(kernelArgs);
BENCHMARK(Gost28147Counter)->Apply(kernelArgs);
// CFB encryption runs on kernels 0, 1 and 3 only, leaving out the vector kernel 2.
BENCHMARK(Gost28147Cfb)->ArgNames({"bytes", "kernel"})->ArgsProduct({{1 << 16}, {0, 1, 3}});
BENCHMARK(Gost28147CfbDecrypt)->Apply(kernelArgs);
// Hashing at 64 bytes and at 1 MiB, each on kernels 0, 1 and 3, so both the fixed per-call cost
// and the streaming rate show.
BENCHMARK(Gost34311Hash)->ArgNames({"bytes", "kernel"})->ArgsProduct({{64, 1 << 20}, {0, 1, 3}});

} // namespace
