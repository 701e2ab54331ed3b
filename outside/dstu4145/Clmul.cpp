/*
 * Detects once at load whether the processor has the carry-less multiply extensions the 128-bit
 * and 512-bit paths need, keeping fixed flags for what the hardware offers and atomic switches
 * that selectKernel sets and the multiplications read.
 */
#include "outside/dstu4145/Clmul.h"

#include "outside/dstu4145/Dstu4145.h"

namespace dstu4145 {
namespace detail {
namespace {

bool detectClmul()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

// Every extension the 512-bit product's target names.
bool detectWideClmul()
{
    __builtin_cpu_init();
    return detectClmul() && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f")
           && __builtin_cpu_supports("vpclmulqdq");
}

const bool kClmulPresent = detectClmul();
const bool kWideClmulPresent = detectWideClmul();

} // namespace

// Starts on the widest path the processor offers, as Kernel::Auto would select.
std::atomic<bool> gHardwareClmul{detectClmul()};
std::atomic<bool> gWideClmul{detectWideClmul()};
std::atomic<bool> gWideClmulForced{false};

} // namespace detail

bool hardwareCarrylessAvailable()
{
    return detail::kClmulPresent;
}

bool kernelAvailable(Kernel kernel)
{
    switch (kernel) {
    case Kernel::Auto:
    case Kernel::Portable:
        return true;
    case Kernel::Clmul:
        return detail::kClmulPresent;
    case Kernel::WideClmul:
        return detail::kWideClmulPresent;
    }
    return false;
}

void selectKernel(Kernel kernel)
{
    // Portable switches both paths off, Clmul keeps only the 128-bit one, and WideClmul also
    // forces the 512-bit path onto narrow widths; a path the processor lacks stays off.
    const bool any = kernel != Kernel::Portable && detail::detectClmul();
    const bool wide = (kernel == Kernel::Auto || kernel == Kernel::WideClmul) && detail::detectWideClmul();
    detail::gHardwareClmul.store(any, std::memory_order_relaxed);
    detail::gWideClmul.store(wide, std::memory_order_relaxed);
    detail::gWideClmulForced.store(kernel == Kernel::WideClmul, std::memory_order_relaxed);
}

} // namespace dstu4145
