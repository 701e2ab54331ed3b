#pragma once

// The slots of a store table: each runs a member function of the store behind the object pointer under the
// slot guard, so no exception leaves it. A bad object pointer or a failure that throws (memory) gives the
// slot's own failure value.

#include "qax/Boundary.h"

namespace nostrel::stores {

template <typename Store, typename Object, auto Method, auto OnThrow> struct Slot;

template <typename Store, typename Object, typename R, typename... A, R (Store::*Method)(A...), auto OnThrow>
struct Slot<Store, Object, Method, OnThrow>
{
    static R call(Object* self, A... args) noexcept
    {
        if constexpr (std::is_void_v<R>) {
            qax::slotGuardVoid([&] { (Store::from(self).*Method)(args...); });
        } else {
            return qax::slotGuard(static_cast<R>(OnThrow), [&] { return (Store::from(self).*Method)(args...); });
        }
    }
};

} // namespace nostrel::stores
