#pragma once

// The window's WebView2: environment, controller and web view, created one after the other on the
// UI thread; the page served from the page table, the scripts added at document creation, the page's
// messages taken from the program's own page only, and every frame kept on the program's own origin.
//
// Every handler the web view is given holds the web view weakly: a completion or event that comes back
// after the web view has gone (the window closed during start-up) finds nothing and does nothing.

#include "platform/win32/handles.hpp"
#include "shell/app_context.hpp"
#include "shell/renderer_recovery.hpp"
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
    std::function<void()> on_new_document;            // a new top document begins; the earlier one has gone
    std::function<void(std::string error)> on_failed; // something could not be created or has died
};

class WebView : public std::enable_shared_from_this<WebView> {
  public:
    // Starts creating the web view in `window`; what fails later is reported through `on_failed`.
    // `loader` must outlive the web view and every handler it hands out.
    static std::expected<std::shared_ptr<WebView>, std::string>
    start(HWND window, const WebView2Loader& loader, WebViewSetup setup);
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    void resize(RECT client) const;
    void parent_moved() const;
    void focus() const;
    // Runs `script` in the top document when it is one of the program's own; otherwise drops it.
    void execute(std::string_view script) const;

  private:
    WebView(HWND window, WebViewSetup setup) : window_(window), setup_(std::move(setup)) {}

    template <class Interface, const IID& Iid, class... Args>
    platform::win32::com_ptr<Interface> handler(HRESULT (WebView::*method)(Args...));

    HRESULT environment_created(HRESULT result, ICoreWebView2Environment* environment);
    HRESULT controller_created(HRESULT result, ICoreWebView2Controller* controller);
    HRESULT configure();
    HRESULT apply_settings() const;
    HRESULT refuse_external_drops() const;
    HRESULT add_event_handlers();
    HRESULT add_navigation_handlers();
    HRESULT add_scripts();
    HRESULT script_added(HRESULT result, LPCWSTR id);
    HRESULT load_page() const;
    HRESULT page_requested(ICoreWebView2* view, ICoreWebView2WebResourceRequestedEventArgs* request);
    HRESULT message_received(ICoreWebView2* view, ICoreWebView2WebMessageReceivedEventArgs* message);
    HRESULT navigation_starting(ICoreWebView2* view, ICoreWebView2NavigationStartingEventArgs* navigation);
    HRESULT content_loading(ICoreWebView2* view, ICoreWebView2ContentLoadingEventArgs* loading);
    HRESULT navigation_completed(ICoreWebView2* view, ICoreWebView2NavigationCompletedEventArgs* completed);
    HRESULT new_window_requested(ICoreWebView2* view, ICoreWebView2NewWindowRequestedEventArgs* request);
    HRESULT process_failed(ICoreWebView2* view, ICoreWebView2ProcessFailedEventArgs* failure);
    HRESULT create_controller(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* created);
    HRESULT recover(RendererRecovery::Step step);
    bool showing_own_page() const;
    HRESULT fail(std::string_view what, HRESULT result);
    void report_failure(std::string error);

    HWND window_;
    WebViewSetup setup_;
    platform::win32::com_ptr<ICoreWebView2Environment> environment_;
    platform::win32::com_ptr<ICoreWebView2Controller> controller_;
    platform::win32::com_ptr<ICoreWebView2> view_;
    EventRegistration<ICoreWebView2, &ICoreWebView2::remove_WebResourceRequested> requests_;
    EventRegistration<ICoreWebView2, &ICoreWebView2::remove_WebMessageReceived> messages_;
    EventRegistration<ICoreWebView2, &ICoreWebView2::remove_NavigationStarting> navigation_starts_;
    EventRegistration<ICoreWebView2, &ICoreWebView2::remove_FrameNavigationStarting> frame_navigation_starts_;
    EventRegistration<ICoreWebView2, &ICoreWebView2::remove_ContentLoading> content_loads_;
    EventRegistration<ICoreWebView2, &ICoreWebView2::remove_NavigationCompleted> navigations_;
    EventRegistration<ICoreWebView2, &ICoreWebView2::remove_NewWindowRequested> new_windows_;
    EventRegistration<ICoreWebView2, &ICoreWebView2::remove_ProcessFailed> process_failures_;
    RendererRecovery recovery_;
    std::size_t scripts_pending_ = 0;
    bool failed_ = false;
};

} // namespace velkora::shell::win32
