// The Windows host: creates the configured window, then stops, because the web view needs the
// WebView2 SDK, which this build does not have.
#include "base/utf.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/windows.hpp"
#include "shell/host.hpp"

namespace velkora::shell {
namespace {

constexpr wchar_t window_class[] = L"VelkoraWindow";

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// The outer size that gives the configured client size, centred on the primary screen when asked.
RECT window_rect(const WindowConfig& config, DWORD style) {
    RECT rect{0, 0, config.width, config.height};
    AdjustWindowRect(&rect, style, FALSE);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    if (config.center) {
        x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
        y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    }
    return RECT{x, y, x == CW_USEDEFAULT ? width : x + width, y == CW_USEDEFAULT ? height : y + height};
}

} // namespace

struct Host::Impl {
    HWND window = nullptr;
};

Host::Host() : impl_(std::make_unique<Impl>()) {}
Host::~Host() = default;

std::expected<std::unique_ptr<Host>, std::string> Host::create() {
    WNDCLASSEXW description{};
    description.cbSize = sizeof(description);
    description.lpfnWndProc = window_procedure;
    description.hInstance = GetModuleHandleW(nullptr);
    description.hIcon = LoadIconW(description.hInstance, MAKEINTRESOURCEW(platform::default_icon_resource));
    description.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    description.lpszClassName = window_class;
    if (RegisterClassExW(&description) == 0) {
        return std::unexpected("RegisterClassExW failed (os error " + std::to_string(GetLastError()) + ")");
    }
    return std::unique_ptr<Host>(new Host());
}

std::expected<void, std::string> Host::run(HostWindow host_window) {
    const WindowConfig& config = host_window.config;
    const DWORD style = WS_OVERLAPPEDWINDOW;
    const RECT rect = window_rect(config, style);
    const std::wstring title = platform::to_wide(utf8_to_utf16(config.title).value_or(u""));
    impl_->window =
        CreateWindowExW(0, window_class, title.c_str(), style, rect.left, rect.top, rect.right - rect.left,
                        rect.bottom - rect.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (impl_->window == nullptr) {
        return std::unexpected("CreateWindowExW failed (os error " + std::to_string(GetLastError()) + ")");
    }
    DestroyWindow(impl_->window);
    impl_->window = nullptr;
    return std::unexpected("the WebView2 web view is not available in this build (its SDK is missing)");
}

void Host::evaluate(std::string) {}

std::string Host::window_title() const {
    return "";
}

bool Host::window_is_maximized() const {
    return false;
}

void Host::on_page_loaded(std::function<void()>) {}

void Host::call_page_function(std::string,
                              std::function<void(std::expected<std::string, std::string>)> done) {
    done(std::unexpected("no web view in this build"));
}

void Host::close_window() {}

} // namespace velkora::shell
