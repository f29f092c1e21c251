#pragma once

// A WebView2 completion or event handler made from a function: the COM object the SDK calls back,
// counted by its references and deleted with the last one.

#include "platform/win32/handles.hpp"

#include <atomic>
#include <functional>
#include <utility>

namespace velkora::shell::win32 {

template <class Method> struct InvokeSignature;
template <class Interface, class... Args>
struct InvokeSignature<HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> {
    using type = HRESULT(Args...);
};

template <class Interface, const IID& Iid, class Signature> class CallbackHandler;

// COM interfaces have no virtual destructor: the object deletes itself in Release, never through the
// interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <class Interface, const IID& Iid, class... Args>
class CallbackHandler<Interface, Iid, HRESULT(Args...)> final : public Interface {
  public:
    explicit CallbackHandler(std::function<HRESULT(Args...)> call) : call_(std::move(call)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(asked, IID_IUnknown) || IsEqualIID(asked, Iid)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return call_(args...); }

  private:
    ~CallbackHandler() = default;
    std::atomic<ULONG> references_{1};
    std::function<HRESULT(Args...)> call_;
};
#pragma GCC diagnostic pop

// The handler for interface `Interface` (whose IID is `Iid`) that calls `call` with Invoke's arguments.
template <class Interface, const IID& Iid, class Call>
platform::win32::com_ptr<Interface> make_handler(Call call) {
    using Signature = typename InvokeSignature<decltype(&Interface::Invoke)>::type;
    return platform::win32::com_ptr<Interface>::adopt(
        new CallbackHandler<Interface, Iid, Signature>(std::move(call)));
}

} // namespace velkora::shell::win32
