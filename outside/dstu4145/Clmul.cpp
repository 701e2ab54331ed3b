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

const bool kClmulPresent = detectClmul();

} // namespace

std::atomic<bool> gHardwareClmul{detectClmul()};

} // namespace detail

bool hardwareCarrylessAvailable()
{
    return detail::kClmulPresent;
}

void selectKernel(Kernel kernel)
{
    detail::gHardwareClmul.store(kernel == Kernel::Auto && detail::detectClmul(), std::memory_order_relaxed);
}

} // namespace dstu4145
