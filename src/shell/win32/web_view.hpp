#pragma once

// The window's WebView2: environment, controller and web view, created one after the other on the
// UI thread; the page served from the page table, the scripts added at document creation, the page's
// messages taken from the program's own page only.

#include "platform/win32/handles.hpp"
#include "shell/app_context.hpp"
#include "shell/win32/event_registration.hpp"
#include "shell/win32/webview2_loader.hpp"

#include <WebView2.h>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::shell::win32 {

struct WebViewSetup {
    const WindowConfig& config;
    const PageTable& pages;
    std::vector<std::string> document_start_scripts;
    std::function<void(std::string_view message)> on_message; // from the own page's top frame only
    std::function<void()> on_loaded;
    std::function<void(std::string error)> on_failed; // something could not be created; UI thread
};

class WebView {
  public:
    // Starts creating the web view in `window`; what fails later is reported through `on_failed`.
    static std::expected<std::unique_ptr<WebView>, std::string> start(HWND window, WebView2Loader loader,
                                                                      WebViewSetup setup);
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    void resize(RECT client) const;
    void focus() const;
    void execute(std::string_view script) const;

  private:
    WebView(HWND window, WebView2Loader loader, WebViewSetup setup)
        : loader_(std::move(loader)), window_(window), setup_(std::move(setup)) {}

    HRESULT environment_created(HRESULT result, ICoreWebView2Environment* environment);
    HRESULT controller_created(HRESULT result, ICoreWebView2Controller* controller);
    HRESULT configure();
    HRESULT apply_settings() const;
    HRESULT add_event_handlers();
    HRESULT add_scripts();
    HRESULT script_added(HRESULT result);
    HRESULT message_received(ICoreWebView2WebMessageReceivedEventArgs* message) const;
    HRESULT fail(std::string_view what, HRESULT result);

    WebView2Loader loader_; // first: the objects below come from its module
    HWND window_;
    WebViewSetup setup_;
    platform::win32::com_ptr<ICoreWebView2Environment> environment_;
    platform::win32::com_ptr<ICoreWebView2Controller> controller_;
    platform::win32::com_ptr<ICoreWebView2> view_;
    EventRegistration<ICoreWebView2, &ICoreWebView2::remove_WebResourceRequested> requests_;
    EventRegistration<ICoreWebView2, &ICoreWebView2::remove_WebMessageReceived> messages_;
    EventRegistration<ICoreWebView2, &ICoreWebView2::remove_NavigationCompleted> navigations_;
    std::size_t scripts_pending_ = 0;
    bool failed_ = false;
};

} // namespace velkora::shell::win32
