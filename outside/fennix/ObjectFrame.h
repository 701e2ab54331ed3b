#pragma once

// The frame every object of the model shares behind its C table: a mark that tells our objects from stray
// or released pointers, the reference count, and the three slots every table starts with (AddRef and Release
// answer the count that remains, QueryInterface the object's own interface or the common one). An object
// releases what it holds in its destructor.
//
// How an object kind is added (one unit named after the kind, e.g. CrlObject.cpp):
// - the object is a struct on ObjectFrame<Object, FnxKind, magic, interface> that declares its table kOps;
// - its slot functions carry the slot names of the C header and live in one namespace named after the kind
//   with "slots" (crlslots::Decode); AddRef, Release and QueryInterface come from FNX_FRAME_SLOTS (or, with
//   the kind's accessor, FNX_OBJECT_SLOTS or FNX_MODEL_SLOTS) and reserved slots from FNX_DEFINE_RESERVED in
//   that namespace;
// - the table is FNX_DEFINE_OPS(Object, FNX_KIND_OPS, kindslots) after the slot namespace, at namespace scope;
// - a constructor row goes into the creation table of Objects.cpp (class id, interface, constructor);
// - the decoding model stays apart from the slots (no model file includes this frame or Objects.h).

#include "Library.h"

#include <atomic>
#include <optional>
#include <type_traits>

namespace fennix {

template <typename O, typename C> O& object(C* p);

// O is the object type (which declares its table kOps), C the C struct, Iid the object's own interface.
template <typename O, typename C, uint32_t Magic, int32_t Iid> struct ObjectFrame : C
{
    using Base = C;
    static constexpr uint32_t kMagic = Magic;
    static constexpr int32_t kIid = Iid;
    uint32_t magic = kMagic;
    std::atomic<int32_t> refs{1};

    ObjectFrame() { this->ops = &O::kOps; }

    // The object behind a table pointer (see object()).
    static O* from(C* p) { return &object<O>(p); }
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

// AddRef: one more reference; answers the count now held.
template <typename O> int32_t addRef(typename O::Base* p)
{
    return guard([&] { return ++object<O>(p).refs; });
}

// Release: one reference less; the last one destroys the object. Answers the count that remains.
template <typename O> int32_t release(typename O::Base* p)
{
    return guard([&] {
        O& o = object<O>(p);
        const int32_t left = --o.refs;
        if (left == 0) {
            o.magic = 0;
            delete &o;
        }
        return left;
    });
}

// Whether an object answers an interface: its own (and, for some, a second name of it) or the common one.
template <typename O> bool answers(int32_t iid)
{
    if constexpr (requires { O::kIidAlso; }) {
        if (iid == O::kIidAlso) {
            return true;
        }
    }
    return iid == O::kIid || iid == FNX_IID_OBJECT;
}

// QueryInterface: the object's own interface or the common one, with a new reference.
template <typename O> int32_t queryInterface(typename O::Base* p, int32_t iid, void** out)
{
    return guard([&] {
        need(out);
        *out = nullptr;
        O& o = object<O>(p);
        if (!answers<O>(iid)) {
            return FNX_E_UNSUPPORTED;
        }
        ++o.refs;
        *out = static_cast<typename O::Base*>(&o);
        return FNX_OK;
    });
}

// The model an object holds once it is decoded or set; FNX_E_STATE while it holds none.
template <typename T> const T& held(const std::optional<T>& model)
{
    if (!model) {
        failWith(FNX_E_STATE);
    }
    return *model;
}

// The number of items into count.
template <typename C> int32_t putCount(const C& items, int32_t* count)
{
    need(count);
    *count = static_cast<int32_t>(items.size());
    return FNX_OK;
}

} // namespace fennix

// A slot a table reserves, defined in the object kind's slot namespace: it answers FNX_E_UNSUPPORTED.
#define FNX_DEFINE_RESERVED(T, n)                                                                                      \
    inline int32_t Reserved##n(T*)                                                                                     \
    {                                                                                                                  \
        return FNX_E_UNSUPPORTED;                                                                                      \
    }

// The three frame slots with the kind's accessor: accessor(p) answers the object behind p (FNX_OBJECT_SLOTS)
// or that object's member (FNX_MODEL_SLOTS), FNX_E_ARGUMENT for anything else.
#define FNX_OBJECT_SLOTS(O, accessor)                                                                                  \
    inline O& accessor(O::Base* p)                                                                                     \
    {                                                                                                                  \
        return object<O>(p);                                                                                           \
    }                                                                                                                  \
    FNX_FRAME_SLOTS(O)
#define FNX_MODEL_SLOTS(O, accessor, member)                                                                           \
    inline auto& accessor(O::Base* p)                                                                                  \
    {                                                                                                                  \
        return object<O>(p).member;                                                                                    \
    }                                                                                                                  \
    FNX_FRAME_SLOTS(O)

// The table of object kind O: every slot that LIST (the C header's slot list) names, taken from the kind's
// slot namespace NS.
#define FNX_SLOT_ADDRESS(slot, name, result, params) &name,
#define FNX_DEFINE_OPS(O, LIST, NS)                                                                                    \
    const decltype(O::kOps) O::kOps = [] {                                                                             \
        using namespace NS;                                                                                            \
        return std::remove_const_t<decltype(O::kOps)>{LIST(FNX_SLOT_ADDRESS)};                                         \
    }()

// The three slots every table starts with, defined in the object kind's slot namespace for object type O.
#define FNX_FRAME_SLOTS(O)                                                                                             \
    inline int32_t AddRef(O::Base* p)                                                                                  \
    {                                                                                                                  \
        return addRef<O>(p);                                                                                           \
    }                                                                                                                  \
    inline int32_t Release(O::Base* p)                                                                                 \
    {                                                                                                                  \
        return release<O>(p);                                                                                          \
    }                                                                                                                  \
    inline int32_t QueryInterface(O::Base* p, int32_t iid, void** out)                                                 \
    {                                                                                                                  \
        return queryInterface<O>(p, iid, out);                                                                         \
    }
