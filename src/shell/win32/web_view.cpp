#include "shell/win32/web_view.hpp"

#include "platform/win32/wide.hpp"
#include "shell/page_message.hpp"
#include "shell/win32/com_handler.hpp"
#include "shell/win32/own_page.hpp"
#include "shell/win32/page_requests.hpp"

#include <cwchar>

namespace velkora::shell::win32 {

using platform::win32::com_ptr;
using platform::win32::unique_cotaskmem_string;

template <class Interface, const IID& Iid, class... Args>
com_ptr<Interface> WebView::handler(HRESULT (WebView::*method)(Args...)) {
    return make_handler<Interface, Iid>([self = weak_from_this(), method](Args... args) -> HRESULT {
        if (const std::shared_ptr<WebView> alive = self.lock()) {
            return ((*alive).*method)(args...);
        }
        return S_OK;
    });
}

std::expected<std::shared_ptr<WebView>, std::string> WebView::start(HWND window, const WebView2Loader& loader,
                                                                    WebViewSetup setup) {
    std::shared_ptr<WebView> view(new WebView(window, std::move(setup)));
    const auto created = view->handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                       IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        &WebView::environment_created);
    if (const HRESULT started = loader.create_environment(created.get()); FAILED(started)) {
        return std::unexpected("the WebView2 environment could not be created: " + hresult_text(started));
    }
    return view;
}

WebView::~WebView() {
    if (controller_) {
        controller_->Close();
    }
}

HRESULT WebView::environment_created(HRESULT result, ICoreWebView2Environment* environment) {
    if (FAILED(result) || environment == nullptr) {
        return fail("the WebView2 environment could not be created", FAILED(result) ? result : E_POINTER);
    }
    environment_ = com_ptr<ICoreWebView2Environment>::borrow(environment);
    const auto created = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [self = weak_from_this()](HRESULT done, ICoreWebView2Controller* controller) -> HRESULT {
            if (const std::shared_ptr<WebView> alive = self.lock()) {
                return alive->controller_created(done, controller);
            }
            // The window closed while the controller was made: it has nowhere to go.
            if (SUCCEEDED(done) && controller != nullptr) {
                controller->Close();
            }
            return S_OK;
        });
    if (const HRESULT started = create_controller(created.get()); FAILED(started)) {
        return fail("the WebView2 controller could not be created", started);
    }
    return S_OK;
}

// InPrivate: the page's storage, caches and service workers live in memory and end with the run. A
// runtime too old to take controller options makes a plain one; an elevated program empties its data
// folder at each start all the same.
HRESULT WebView::create_controller(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* created) {
    com_ptr<ICoreWebView2Environment10> with_options;
    if (FAILED(environment_->QueryInterface(IID_ICoreWebView2Environment10,
                                            reinterpret_cast<void**>(with_options.put()))) ||
        !with_options) {
        return environment_->CreateCoreWebView2Controller(window_, created);
    }
    com_ptr<ICoreWebView2ControllerOptions> options;
    HRESULT result = with_options->CreateCoreWebView2ControllerOptions(options.put());
    if (SUCCEEDED(result) && !options) {
        result = E_POINTER;
    }
    if (SUCCEEDED(result)) {
        result = options->put_IsInPrivateModeEnabled(TRUE);
    }
    if (SUCCEEDED(result)) {
        result = with_options->CreateCoreWebView2ControllerWithOptions(window_, options.get(), created);
    }
    return result;
}

HRESULT WebView::controller_created(HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || controller == nullptr) {
        return fail("the WebView2 controller could not be created", FAILED(result) ? result : E_POINTER);
    }
    controller_ = com_ptr<ICoreWebView2Controller>::borrow(controller);
    if (const HRESULT got = controller_->get_CoreWebView2(view_.put()); FAILED(got) || !view_) {
        return fail("the web view could not be created", FAILED(got) ? got : E_POINTER);
    }
    if (const HRESULT configured = configure(); FAILED(configured)) {
        return fail("the web view could not be set up", configured);
    }
    // The window took the keyboard focus before the web view existed to pass it on to.
    if (GetFocus() == window_) {
        focus();
    }
    return S_OK;
}

HRESULT WebView::configure() {
    if (const HRESULT applied = apply_settings(); FAILED(applied)) {
        return applied;
    }
    if (const HRESULT refused = refuse_external_drops(); FAILED(refused)) {
        return refused;
    }
    RECT client{};
    GetClientRect(window_, &client);
    if (const HRESULT placed = controller_->put_Bounds(client); FAILED(placed)) {
        return placed;
    }
    if (const HRESULT added = add_event_handlers(); FAILED(added)) {
        return added;
    }
    return add_scripts();
}

HRESULT WebView::apply_settings() const {
    com_ptr<ICoreWebView2Settings> settings;
    HRESULT result = view_->get_Settings(settings.put());
    if (SUCCEEDED(result)) {
        result = settings->put_IsScriptEnabled(setup_.config.javascript_disabled ? FALSE : TRUE);
    }
    if (SUCCEEDED(result)) {
        result = settings->put_IsZoomControlEnabled(setup_.config.zoom_hotkeys_enabled ? TRUE : FALSE);
    }
    if (SUCCEEDED(result)) {
        result = settings->put_AreDevToolsEnabled(FALSE);
    }
    if (SUCCEEDED(result)) {
        // The browser's own menu (back, reload, print, inspect) has no place in the program's window.
        result = settings->put_AreDefaultContextMenusEnabled(FALSE);
    }
    if (FAILED(result)) {
        return result;
    }
    // Nor have its keys (reload, find, print, back): a reload would start the page's calls anew while
    // the old page's answers still run. Editing keys stay. A runtime too old to know the setting keeps
    // them, and the per-document call ids of the bootstrap still keep its answers apart.
    com_ptr<ICoreWebView2Settings3> keys;
    if (SUCCEEDED(
            settings->QueryInterface(IID_ICoreWebView2Settings3, reinterpret_cast<void**>(keys.put()))) &&
        keys) {
        return keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    }
    return S_OK;
}

// A file or link dropped on the window is never opened in it. A runtime too old to know the setting
// lets the drop start a navigation, which the navigation rule then cancels.
HRESULT WebView::refuse_external_drops() const {
    com_ptr<ICoreWebView2Controller4> drops;
    if (SUCCEEDED(controller_->QueryInterface(IID_ICoreWebView2Controller4,
                                              reinterpret_cast<void**>(drops.put()))) &&
        drops) {
        return drops->put_AllowExternalDrop(FALSE);
    }
    return S_OK;
}

HRESULT WebView::add_event_handlers() {
    const std::wstring own_pages = platform::widen(own_origin() + "/*");
    if (HRESULT filtered =
            view_->AddWebResourceRequestedFilter(own_pages.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        FAILED(filtered)) {
        return filtered;
    }
    EventRegistrationToken token{};
    if (HRESULT added = view_->add_WebResourceRequested(
            handler<ICoreWebView2WebResourceRequestedEventHandler,
                    IID_ICoreWebView2WebResourceRequestedEventHandler>(&WebView::page_requested)
                .get(),
            &token);
        FAILED(added)) {
        return added;
    }
    requests_ = {view_, token};
    // The web view's own event carries the top frame's messages only; a sub-frame's go to its frame
    // object, which the host never listens to.
    if (HRESULT added = view_->add_WebMessageReceived(
            handler<ICoreWebView2WebMessageReceivedEventHandler,
                    IID_ICoreWebView2WebMessageReceivedEventHandler>(&WebView::message_received)
                .get(),
            &token);
        FAILED(added)) {
        return added;
    }
    messages_ = {view_, token};
    if (HRESULT added = view_->add_ProcessFailed(
            handler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler>(
                &WebView::process_failed)
                .get(),
            &token);
        FAILED(added)) {
        return added;
    }
    process_failures_ = {view_, token};
    return add_navigation_handlers();
}

HRESULT WebView::add_navigation_handlers() {
    EventRegistrationToken token{};
    if (HRESULT added = view_->add_NavigationStarting(
            handler<ICoreWebView2NavigationStartingEventHandler,
                    IID_ICoreWebView2NavigationStartingEventHandler>(&WebView::navigation_starting)
                .get(),
            &token);
        FAILED(added)) {
        return added;
    }
    navigation_starts_ = {view_, token};
    // Sub-frames follow the top frame's rule.
    if (HRESULT added = view_->add_FrameNavigationStarting(
            handler<ICoreWebView2NavigationStartingEventHandler,
                    IID_ICoreWebView2NavigationStartingEventHandler>(&WebView::navigation_starting)
                .get(),
            &token);
        FAILED(added)) {
        return added;
    }
    frame_navigation_starts_ = {view_, token};
    if (HRESULT added = view_->add_ContentLoading(
            handler<ICoreWebView2ContentLoadingEventHandler, IID_ICoreWebView2ContentLoadingEventHandler>(
                &WebView::content_loading)
                .get(),
            &token);
        FAILED(added)) {
        return added;
    }
    content_loads_ = {view_, token};
    if (HRESULT added = view_->add_NavigationCompleted(
            handler<ICoreWebView2NavigationCompletedEventHandler,
                    IID_ICoreWebView2NavigationCompletedEventHandler>(&WebView::navigation_completed)
                .get(),
            &token);
        FAILED(added)) {
        return added;
    }
    navigations_ = {view_, token};
    if (HRESULT added = view_->add_NewWindowRequested(
            handler<ICoreWebView2NewWindowRequestedEventHandler,
                    IID_ICoreWebView2NewWindowRequestedEventHandler>(&WebView::new_window_requested)
                .get(),
            &token);
        FAILED(added)) {
        return added;
    }
    new_windows_ = {view_, token};
    return S_OK;
}

// The page is loaded once every script is in place, so that none misses the first document.
HRESULT WebView::add_scripts() {
    scripts_pending_ = setup_.document_start_scripts.size();
    if (scripts_pending_ == 0) {
        return script_added(S_OK, nullptr);
    }
    for (const std::string& script : setup_.document_start_scripts) {
        const auto added = handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                                   IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            &WebView::script_added);
        const std::wstring source = platform::widen(guarded_page_script(script));
        if (HRESULT started = view_->AddScriptToExecuteOnDocumentCreated(source.c_str(), added.get());
            FAILED(started)) {
            return started;
        }
    }
    return S_OK;
}

HRESULT WebView::script_added(HRESULT result, LPCWSTR) {
    if (failed_) {
        return S_OK;
    }
    if (FAILED(result)) {
        return fail("the page scripts could not be added", result);
    }
    if (scripts_pending_ > 0 && --scripts_pending_ > 0) {
        return S_OK;
    }
    if (HRESULT navigated = load_page(); FAILED(navigated)) {
        return fail("the page could not be loaded", navigated);
    }
    return S_OK;
}

HRESULT WebView::load_page() const {
    const std::wstring address = platform::widen(own_origin() + "/" + setup_.config.url);
    return view_->Navigate(address.c_str());
}

HRESULT WebView::page_requested(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* request) {
    return answer_page_request(environment_.get(), setup_.pages, request);
}

// A message from any other page is neither passed on nor answered.
HRESULT WebView::message_received(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* message) {
    wchar_t* raw_source = nullptr;
    const HRESULT got_source = message->get_Source(&raw_source);
    const unique_cotaskmem_string source(raw_source);
    if (FAILED(got_source) || !source || !is_own_page(platform::narrow(source.get()))) {
        return S_OK;
    }
    // Only a string is a message (WebView2 refuses to give anything else as one), and one too long for a
    // message is dropped before it is converted: each UTF-16 unit takes at least one byte of UTF-8.
    wchar_t* raw_text = nullptr;
    const HRESULT got_text = message->TryGetWebMessageAsString(&raw_text);
    const unique_cotaskmem_string text(raw_text);
    if (FAILED(got_text) || !text || wcsnlen(text.get(), page_message_limit + 1) > page_message_limit) {
        return S_OK;
    }
    recovery_.renderer_answered();
    setup_.on_message(platform::narrow(text.get()));
    return S_OK;
}

// No frame, the top one or a sub-frame, leaves the program's own origin: anything else (a link, a
// script's location, a dropped file, a redirect, a frame's address) is cancelled before its request is
// sent.
HRESULT WebView::navigation_starting(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* navigation) {
    wchar_t* raw_uri = nullptr;
    const HRESULT got_uri = navigation->get_Uri(&raw_uri);
    const unique_cotaskmem_string uri(raw_uri);
    if (FAILED(got_uri) || !uri || !is_own_page(platform::narrow(uri.get()))) {
        return navigation->put_Cancel(TRUE);
    }
    return S_OK;
}

// Whatever waited for the document before this one would reach the new one: it is dropped.
HRESULT WebView::content_loading(ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
    if (setup_.on_new_document) {
        setup_.on_new_document();
    }
    return S_OK;
}

HRESULT WebView::navigation_completed(ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
    recovery_.renderer_answered();
    if (setup_.on_loaded) {
        setup_.on_loaded();
    }
    return S_OK;
}

// No window is ever opened inside the program: the link script sends the links that ask for one to the
// system's handler, and anything else that asks (window.open) gets none.
HRESULT WebView::new_window_requested(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* request) {
    return request->put_Handled(TRUE);
}

HRESULT WebView::process_failed(ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* failure) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    if (failed_ || FAILED(failure->get_ProcessFailedKind(&kind))) {
        return S_OK;
    }
    switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
        // Every object of this web view has gone with it.
        report_failure("the WebView2 browser process has ended");
        return S_OK;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
        // The page has gone: a fresh one takes its place rather than a blank window.
        return recover(recovery_.renderer_ended(RendererRecovery::Clock::now()));
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
        // Raised again every few seconds while the page hangs; it is replaced once the hang lasts.
        return recover(recovery_.renderer_unresponsive(RendererRecovery::Clock::now()));
    default:
        // A frame's, the GPU's or a helper's process: the page goes on, and the browser starts another.
        return S_OK;
    }
}

HRESULT WebView::recover(RendererRecovery::Step step) {
    switch (step) {
    case RendererRecovery::Step::reload:
        if (HRESULT loaded = load_page(); FAILED(loaded)) {
            return fail("the page could not be loaded again", loaded);
        }
        return S_OK;
    case RendererRecovery::Step::give_up:
        report_failure(std::string(renderer_keeps_failing_text));
        return S_OK;
    case RendererRecovery::Step::wait:
        return S_OK;
    }
    return S_OK;
}

bool WebView::showing_own_page() const {
    wchar_t* raw_source = nullptr;
    const HRESULT got_source = view_->get_Source(&raw_source);
    const unique_cotaskmem_string source(raw_source);
    return SUCCEEDED(got_source) && source && is_own_page(platform::narrow(source.get()));
}

HRESULT WebView::fail(std::string_view what, HRESULT result) {
    report_failure(std::string(what) + ": " + hresult_text(result));
    return S_OK;
}

void WebView::report_failure(std::string error) {
    if (!failed_) {
        failed_ = true;
        setup_.on_failed(std::move(error));
    }
}

void WebView::resize(RECT client) const {
    if (controller_) {
        controller_->put_Bounds(client);
    }
}

// The web view places its pop-ups (a select's list, a tooltip) by where the window was.
void WebView::parent_moved() const {
    if (controller_) {
        controller_->NotifyParentWindowPositionChanged();
    }
}

void WebView::focus() const {
    if (controller_) {
        controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
}

void WebView::execute(std::string_view script) const {
    if (view_ && showing_own_page()) {
        const std::wstring source = platform::widen(script);
        view_->ExecuteScript(source.c_str(), nullptr);
    }
}

} // namespace velkora::shell::win32
