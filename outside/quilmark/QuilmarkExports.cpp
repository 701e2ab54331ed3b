// The exported entry points of libQuilmark.so, each guarded so that nothing is raised across the C boundary.

#include "outside/quilmark/Quilmark.h"

#include "qax/Boundary.h"

#include <type_traits>
#include <utility>

#define QUILMARK_EXPORT __attribute__((visibility("default")))

namespace {

template <typename Result> Result failure() noexcept
{
    if constexpr (!std::is_void_v<Result>) {
        return Result{};
    }
}

// Dispatches on the result type: void entry points go through qax::slotGuardVoid, the others
// through qax::slotGuard, with Result{} (zero for integer results) passed alongside f.
template <typename Result, typename F> Result guarded(F&& f) noexcept
{
    if constexpr (std::is_void_v<Result>) {
        qax::slotGuardVoid(std::forward<F>(f));
    } else {
        return qax::slotGuard(Result{}, std::forward<F>(f));
    }
}

} // namespace

// Defines one extern "C" function per entry in QUILMARK_ENTRY_POINT_LIST, forwarding its arguments
// to the quilmark function of the same name. The lambda captures by reference, which is enough
// because it runs inside the call.
#define QUILMARK_DEFINE_EXPORT(result, name, parameters, arguments)                                                    \
    extern "C" QUILMARK_EXPORT result name parameters                                                                  \
    {                                                                                                                  \
        return guarded<result>([&]() -> result { return quilmark::name arguments; });                                  \
    }
QUILMARK_ENTRY_POINT_LIST(QUILMARK_DEFINE_EXPORT)
#undef QUILMARK_DEFINE_EXPORT
