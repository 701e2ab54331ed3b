#pragma once

// The frame every object of the model shares behind its C table: a mark that tells our objects from stray
// or released pointers, and the reference count.

#include "Library.h"

#include <atomic>

namespace fennix {

template <typename C, uint32_t Magic> struct ObjectFrame : C
{
    using Base = C;
    static constexpr uint32_t kMagic = Magic;
    uint32_t magic = kMagic;
    std::atomic<int32_t> refs{1};
};

// The object behind a table pointer; null, another class's table or a released object is an argument error.
template <typename O, typename C> O& object(C* p)
{
    if (p == nullptr || p->ops != &O::kOps) {
        failWith(FNX_E_ARGUMENT);
    }
    auto* o = static_cast<O*>(p);
    if (o->magic != O::kMagic) {
        failWith(FNX_E_ARGUMENT);
    }
    return *o;
}

// QueryInterface: the object's own interface or the common one, with a new reference.
template <typename O, typename C> int32_t queryInterface(C* p, int32_t iid, void** out)
{
    return guard([&] {
        need(out);
        *out = nullptr;
        O& o = object<O>(p);
        if (iid != O::kIid && iid != FNX_IID_OBJECT) {
            return FNX_E_UNSUPPORTED;
        }
        ++o.refs;
        *out = static_cast<C*>(&o);
        return FNX_OK;
    });
}

} // namespace fennix
