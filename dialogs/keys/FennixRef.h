#pragma once

// One reference on an object of the PKI object model, released when the holder ends unless taken. Every object of
// the model carries add-reference and release in slots 0 and 1 of its table.

#include "ext/Fennix.h"

#include <utility>

namespace tarvel {

template <typename T> class FennixRef
{
public:
    FennixRef() = default;

    // Takes over a reference the caller holds.
    static FennixRef adopt(T* object)
    {
        FennixRef r;
        r.object_ = object;
        return r;
    }

    // Adds a reference of its own.
    static FennixRef retain(T* object)
    {
        if (object != nullptr) {
            object->ops->AddRef(object);
        }
        return adopt(object);
    }

    ~FennixRef() { reset(); }

    FennixRef(FennixRef&& other) noexcept
        : object_(std::exchange(other.object_, nullptr))
    {}

    FennixRef& operator=(FennixRef&& other) noexcept
    {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }

    FennixRef(const FennixRef&) = delete;
    FennixRef& operator=(const FennixRef&) = delete;

    T* get() const { return object_; }

    // Hands the reference to the caller.
    T* take() { return std::exchange(object_, nullptr); }

    void reset()
    {
        if (T* o = std::exchange(object_, nullptr)) {
            o->ops->Release(o);
        }
    }

private:
    T* object_ = nullptr;
};

} // namespace tarvel
