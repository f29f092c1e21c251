// The Windows host: a Win32 window holding a WebView2 web view.
#include "platform/win32/wide.hpp"
#include "shell/host.hpp"
#include "shell/win32/main_window.hpp"
#include "shell/win32/script_queue.hpp"
#include "shell/win32/web_view.hpp"

#include <atomic>

namespace velkora::shell {
namespace {

// The UI thread's single-threaded COM apartment, which WebView2 requires; left with its owner.
class ComApartment {
  public:
    ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment() {
        if (SUCCEEDED(result_)) {
            CoUninitialize();
        }
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    HRESULT result() const { return result_; }

  private:
    HRESULT result_;
};

} // namespace

struct Host::Impl {
    ComApartment apartment;
    // Outlives the web view and every handler given to it: a completion that comes back after the window
    // has closed still runs in loaded code.
    std::optional<win32::WebView2Loader> loader;
    std::optional<HostWindow> host_window;
    std::unique_ptr<win32::MainWindow> window;
    win32::WakeTarget wake; // for the wakes of other threads
    std::shared_ptr<win32::WebView> web_view;
    std::function<void()> on_loaded;
    std::string failure;
    // Before the window exists nothing waits for the wake: the loop takes the scripts after a message.
    win32::ScriptQueue scripts{[this] { return wake.post(); }};

    // The window goes first, while all it reports to still stands.
    ~Impl() {
        window.reset();
        web_view.reset();
    }

    std::expected<void, std::string> open_window();
    win32::WindowEvents window_events();
    win32::WebViewSetup web_view_setup();
    void run_waiting_scripts();
    void loop();
};

win32::WindowEvents Host::Impl::window_events() {
    return win32::WindowEvents{
        [this](RECT client) {
            if (web_view) {
                web_view->resize(client);
            }
        },
        [this] {
            if (web_view) {
                web_view->parent_moved();
            }
        },
        [this] {
            if (web_view) {
                web_view->focus();
            }
        },
        [this] { run_waiting_scripts(); },
        [this] { web_view.reset(); },
    };
}

win32::WebViewSetup Host::Impl::web_view_setup() {
    return win32::WebViewSetup{
        host_window->config,
        host_window->pages,
        host_window->document_start_scripts,
        [this](std::string_view message) { host_window->on_message(message, true, {}); },
        [this] {
            if (on_loaded) {
                on_loaded();
            }
        },
        [this] { scripts.drop_waiting(); },
        // The window closes, which ends the loop; run() then reports the failure.
        [this](std::string error) {
            failure = std::move(error);
            PostMessageW(window->handle(), WM_CLOSE, 0, 0);
        },
    };
}

std::expected<void, std::string> Host::Impl::open_window() {
    // The loader first: without it no window is worth showing.
    auto loaded = win32::WebView2Loader::load(host_window->identifier);
    if (!loaded) {
        return std::unexpected(loaded.error());
    }
    loader.emplace(std::move(*loaded));
    auto created = win32::MainWindow::create(host_window->config, window_events(), &wake);
    if (!created) {
        return std::unexpected(created.error());
    }
    window = std::move(*created);
    window->show(host_window->config);
    auto view = win32::WebView::start(window->handle(), *loader, web_view_setup());
    if (!view) {
        window.reset();
        return std::unexpected(view.error());
    }
    web_view = std::move(*view);
    return {};
}

void Host::Impl::run_waiting_scripts() {
    for (const std::string& script : scripts.take()) {
        if (web_view) {
            web_view->execute(script);
        }
    }
}

void Host::Impl::loop() {
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
        // The wake could not be posted (the queue was full): the scripts run after this message instead.
        if (scripts.wake_lost()) {
            run_waiting_scripts();
        }
    }
}

Host::Host() : impl_(std::make_unique<Impl>()) {}
Host::~Host() = default;

std::expected<std::unique_ptr<Host>, std::string> Host::create() {
    std::unique_ptr<Host> host(new Host());
    if (FAILED(host->impl_->apartment.result())) {
        return std::unexpected("COM could not be initialised: " +
                               win32::hresult_text(host->impl_->apartment.result()));
    }
    if (auto registered = win32::MainWindow::register_class(); !registered) {
        return std::unexpected(registered.error());
    }
    return host;
}

std::expected<void, std::string> Host::run(HostWindow window) {
    impl_->host_window.emplace(std::move(window));
    if (auto opened = impl_->open_window(); !opened) {
        return opened;
    }
    impl_->loop();
    if (!impl_->failure.empty()) {
        return std::unexpected(impl_->failure);
    }
    return {};
}

void Host::evaluate(std::string script) {
    impl_->scripts.push(std::move(script));
}

std::string Host::window_title() const {
    if (!impl_->window) {
        return "";
    }
    std::wstring title(static_cast<std::size_t>(GetWindowTextLengthW(impl_->window->handle())) + 1, L'\0');
    title.resize(static_cast<std::size_t>(
        GetWindowTextW(impl_->window->handle(), title.data(), static_cast<int>(title.size()))));
    return platform::narrow(title);
}

bool Host::window_is_maximized() const {
    return impl_->window && IsZoomed(impl_->window->handle()) != FALSE;
}

void Host::on_page_loaded(std::function<void()> on_loaded) {
    impl_->on_loaded = std::move(on_loaded);
}

void Host::call_page_function(std::string,
                              std::function<void(std::expected<std::string, std::string>)> done) {
    // WebView2's ExecuteScript does not wait for a promise; the window test runs on the GTK host.
    done(std::unexpected("page functions are not supported by the WebView2 host"));
}

void Host::close_window() {
    if (impl_->window) {
        PostMessageW(impl_->window->handle(), WM_CLOSE, 0, 0);
    }
}

} // namespace velkora::shell
