// The C++ run-time raises every exception through __cxa_throw. This definition in the program comes
// before the run-time library's, notes the stack of the throw and hands over to the library's own.
#include <dlfcn.h>

#include <cstdlib>
#include <typeinfo>

namespace qax::detail {
void recordThrow(const void* exceptionObject) noexcept;
void notifyThrow(void* exceptionObject, const std::type_info* type) noexcept;
} // namespace qax::detail

namespace {

using ThrowFunction = void (*)(void*, std::type_info*, void (*)(void*));

ThrowFunction nextThrow() noexcept
{
    static ThrowFunction next = reinterpret_cast<ThrowFunction>(dlsym(RTLD_NEXT, "__cxa_throw"));
    return next;
}

} // namespace

extern "C" [[noreturn]] void __cxa_throw(void* thrownException, std::type_info* type, void (*destructor)(void*))
{
    qax::detail::recordThrow(thrownException);
    qax::detail::notifyThrow(thrownException, type);
    ThrowFunction next = nextThrow();
    if (next == nullptr) {
        std::abort();
    }
    next(thrownException, type, destructor);
    std::abort();
}
