#pragma once
// A vector whose resize leaves new elements unset (default-initialised):
// for work buffers filled in full at every use, kept from one use to the
// next. A plain vector clears what it grows by, which for buffers of
// changing sizes (tiles at a photo's edge are smaller) costs a pass over
// memory at nearly every use. Standard library only.

#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace logic {

template <class T>
struct UnsetOnResize : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnsetOnResize<U>;
    };

    UnsetOnResize() = default;
    template <class U>
    UnsetOnResize(const UnsetOnResize<U>&) noexcept {}

    template <class U>
    void construct(U* p) noexcept(noexcept(::new (static_cast<void*>(p)) U))
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

template <class T>
using UnsetBuffer = std::vector<T, UnsetOnResize<T>>;

} // namespace logic
