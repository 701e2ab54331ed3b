// The exported entry points of libQuillon.so: each one guards its logic so that nothing is raised across
// the C boundary. Built once for the library and again, with a definition, for the test fixtures.

#include "outside/quillon/Quillon.h"

#include "qax/Boundary.h"

#include <string_view>
#include <type_traits>
#include <utility>

#define QUILLON_EXPORT __attribute__((visibility("default")))

namespace {

template <typename Result> Result failure() noexcept
{
    if constexpr (!std::is_void_v<Result>) {
        return Result{};
    }
}

template <typename Result, typename F> Result guarded(F&& f) noexcept
{
    if constexpr (std::is_void_v<Result>) {
        qax::slotGuardVoid(std::forward<F>(f));
    } else {
        return qax::slotGuard(Result{}, std::forward<F>(f));
    }
}

#ifdef QUILLON_FIXTURE_FAILING_SELF_TEST
// The last self-test the adapter runs reports a failure.
constexpr std::string_view kFailingTest = "ECDHUASelfTest";
#else
constexpr std::string_view kFailingTest = "";
#endif

} // namespace

#define QUILLON_DEFINE_EXPORT(result, name, parameters, arguments)                                                     \
    extern "C" QUILLON_EXPORT result name parameters                                                                   \
    {                                                                                                                  \
        if constexpr (std::string_view(#name) == kFailingTest) {                                                       \
            return failure<result>();                                                                                  \
        } else {                                                                                                       \
            return guarded<result>([&]() -> result { return quillon::name arguments; });                               \
        }                                                                                                              \
    }
QUILLON_ENTRY_POINT_LIST(QUILLON_DEFINE_EXPORT)
#undef QUILLON_DEFINE_EXPORT
