#pragma once

// One owner per operating-system handle. Each kind of handle gets a traits type that names its
// "no handle" value and how it is closed; nothing in the seam closes a handle by hand.

#include <utility>

namespace velkora::platform {

template <class Traits> class unique_handle {
  public:
    using pointer = typename Traits::pointer;

    unique_handle() noexcept = default;
    explicit unique_handle(pointer handle) noexcept : handle_(handle) {}
    unique_handle(unique_handle&& other) noexcept : handle_(other.release()) {}
    unique_handle& operator=(unique_handle&& other) noexcept {
        reset(other.release());
        return *this;
    }
    unique_handle(const unique_handle&) = delete;
    unique_handle& operator=(const unique_handle&) = delete;
    ~unique_handle() { reset(); }

    pointer get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != Traits::invalid(); }

    pointer release() noexcept { return std::exchange(handle_, Traits::invalid()); }
    void reset(pointer handle = Traits::invalid()) noexcept {
        const pointer old = std::exchange(handle_, handle);
        if (old != Traits::invalid()) {
            Traits::close(old);
        }
    }

  private:
    pointer handle_ = Traits::invalid();
};

} // namespace velkora::platform
