#include "shell/win32/web_view.hpp"

#include "platform/win32/wide.hpp"
#include "shell/win32/com_handler.hpp"
#include "shell/win32/own_page.hpp"
#include "shell/win32/page_requests.hpp"

namespace velkora::shell::win32 {

using platform::win32::com_ptr;
using platform::win32::unique_cotaskmem_string;

std::expected<std::unique_ptr<WebView>, std::string> WebView::start(HWND window, WebView2Loader loader,
                                                                    WebViewSetup setup) {
    std::unique_ptr<WebView> view(new WebView(window, std::move(loader), std::move(setup)));
    const auto created = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [owner = view.get()](HRESULT result, ICoreWebView2Environment* environment) {
            return owner->environment_created(result, environment);
        });
    if (const HRESULT started = view->loader_.create_environment(created.get()); FAILED(started)) {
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
        [this](HRESULT done, ICoreWebView2Controller* controller) {
            return controller_created(done, controller);
        });
    if (const HRESULT started = environment_->CreateCoreWebView2Controller(window_, created.get());
        FAILED(started)) {
        return fail("the WebView2 controller could not be created", started);
    }
    return S_OK;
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
    return S_OK;
}

HRESULT WebView::configure() {
    if (const HRESULT applied = apply_settings(); FAILED(applied)) {
        return applied;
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
    return result;
}

HRESULT WebView::add_event_handlers() {
    const std::wstring own_pages = platform::widen(own_origin() + "/*");
    if (HRESULT filtered =
            view_->AddWebResourceRequestedFilter(own_pages.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        FAILED(filtered)) {
        return filtered;
    }
    EventRegistrationToken token{};
    const auto requested = make_handler<ICoreWebView2WebResourceRequestedEventHandler,
                                        IID_ICoreWebView2WebResourceRequestedEventHandler>(
        [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* request) {
            return answer_page_request(environment_.get(), setup_.pages, request);
        });
    if (HRESULT added = view_->add_WebResourceRequested(requested.get(), &token); FAILED(added)) {
        return added;
    }
    requests_ = {view_, token};
    // The web view's own event carries the top frame's messages only; a sub-frame's go to its frame
    // object, which the host never listens to.
    const auto received = make_handler<ICoreWebView2WebMessageReceivedEventHandler,
                                       IID_ICoreWebView2WebMessageReceivedEventHandler>(
        [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* message) {
            return message_received(message);
        });
    if (HRESULT added = view_->add_WebMessageReceived(received.get(), &token); FAILED(added)) {
        return added;
    }
    messages_ = {view_, token};
    const auto navigated = make_handler<ICoreWebView2NavigationCompletedEventHandler,
                                        IID_ICoreWebView2NavigationCompletedEventHandler>(
        [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
            if (setup_.on_loaded) {
                setup_.on_loaded();
            }
            return S_OK;
        });
    if (HRESULT added = view_->add_NavigationCompleted(navigated.get(), &token); FAILED(added)) {
        return added;
    }
    navigations_ = {view_, token};
    return S_OK;
}

// The page is loaded once every script is in place, so that none misses the first document.
HRESULT WebView::add_scripts() {
    scripts_pending_ = setup_.document_start_scripts.size();
    if (scripts_pending_ == 0) {
        return script_added(S_OK);
    }
    for (const std::string& script : setup_.document_start_scripts) {
        const auto added = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                                        IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            [this](HRESULT result, LPCWSTR) { return script_added(result); });
        const std::wstring source = platform::widen(guarded_page_script(script));
        if (HRESULT started = view_->AddScriptToExecuteOnDocumentCreated(source.c_str(), added.get());
            FAILED(started)) {
            return started;
        }
    }
    return S_OK;
}

HRESULT WebView::script_added(HRESULT result) {
    if (failed_) {
        return S_OK;
    }
    if (FAILED(result)) {
        return fail("the page scripts could not be added", result);
    }
    if (scripts_pending_ > 0 && --scripts_pending_ > 0) {
        return S_OK;
    }
    const std::wstring address = platform::widen(own_origin() + "/" + setup_.config.url);
    if (HRESULT navigated = view_->Navigate(address.c_str()); FAILED(navigated)) {
        return fail("the page could not be loaded", navigated);
    }
    return S_OK;
}

// A message from any other page is neither passed on nor answered.
HRESULT WebView::message_received(ICoreWebView2WebMessageReceivedEventArgs* message) const {
    wchar_t* raw_source = nullptr;
    const HRESULT got_source = message->get_Source(&raw_source);
    const unique_cotaskmem_string source(raw_source);
    if (FAILED(got_source) || !source || !is_own_page(platform::narrow(source.get()))) {
        return S_OK;
    }
    wchar_t* raw_text = nullptr;
    const HRESULT got_text = message->TryGetWebMessageAsString(&raw_text);
    const unique_cotaskmem_string text(raw_text);
    if (FAILED(got_text) || !text) {
        return S_OK;
    }
    setup_.on_message(platform::narrow(text.get()));
    return S_OK;
}

HRESULT WebView::fail(std::string_view what, HRESULT result) {
    if (!failed_) {
        failed_ = true;
        setup_.on_failed(std::string(what) + ": " + hresult_text(result));
    }
    return S_OK;
}

void WebView::resize(RECT client) const {
    if (controller_) {
        controller_->put_Bounds(client);
    }
}

void WebView::focus() const {
    if (controller_) {
        controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
}

void WebView::execute(std::string_view script) const {
    if (view_) {
        const std::wstring source = platform::widen(script);
        view_->ExecuteScript(source.c_str(), nullptr);
    }
}

} // namespace velkora::shell::win32
