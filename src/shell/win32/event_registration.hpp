/*
 * Holds a WebView2 event token with the source it came from and calls the source's Remove method
 * with it once, when the holder is destroyed or assigned over.
 */
#pragma once

// One event handler added to a WebView2 object, removed again by its owner's end.

#include "platform/win32/handles.hpp"

#include <WebView2.h>
#include <utility>

namespace velkora::shell::win32 {

template <class Source, HRESULT (STDMETHODCALLTYPE Source::*Remove)(EventRegistrationToken)>
class EventRegistration {
  public:
    EventRegistration() = default;
    EventRegistration(platform::win32::com_ptr<Source> source, EventRegistrationToken token)
        : source_(std::move(source)), token_(token) {}
    // The moved-from holder is left with no source, so its destructor removes nothing and the
    // handler is removed only once.
    EventRegistration(EventRegistration&& other) noexcept
        : source_(std::exchange(other.source_, {})), token_(other.token_) {}
    EventRegistration& operator=(EventRegistration&& other) noexcept {
        // The handler this holder had is removed before it takes over the other's.
        remove();
        source_ = std::exchange(other.source_, {});
        token_ = other.token_;
        return *this;
    }
    EventRegistration(const EventRegistration&) = delete;
    EventRegistration& operator=(const EventRegistration&) = delete;
    ~EventRegistration() { remove(); }

  private:
    void remove() {
        if (source_) {
            (source_.get()->*Remove)(token_);
            source_.reset();
        }
    }

    platform::win32::com_ptr<Source> source_;
    EventRegistrationToken token_{};
};

} // namespace velkora::shell::win32
