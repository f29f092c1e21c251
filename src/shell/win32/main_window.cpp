/*
 * Creates and runs the program's top-level window. register_class must succeed once before create.
 * create builds the MainWindow first and hands it to CreateWindowExW, so the procedure can bind
 * the handle to its owner on WM_NCCREATE. Each later message finds that owner through the window's
 * user data, and handle_message turns it into a WindowEvents callback. The shared WakeTarget holds
 * the handle only while the window lives, which lets another thread's post() become a wake on the
 * UI thread.
 */
#include "shell/win32/main_window.hpp"

#include "platform/win32/wide.hpp"
#include "platform/window_icon.hpp"
#include "shell/win32/window_placement.hpp"

#include <cstdlib>

namespace velkora::shell::win32 {
namespace {

constexpr wchar_t window_class[] = L"VelkoraWindow";
constexpr UINT wake_message = WM_APP + 1;

// WS_CLIPCHILDREN keeps the frame from painting over its child windows. A window that cannot be
// resized also loses its maximize box, because maximizing would resize it.
DWORD window_style(const WindowConfig& config) {
    DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    if (!config.resizable) {
        style &= ~static_cast<DWORD>(WS_THICKFRAME);
    }
    if (!config.resizable || !config.maximizable) {
        style &= ~static_cast<DWORD>(WS_MAXIMIZEBOX);
    }
    if (!config.minimizable) {
        style &= ~static_cast<DWORD>(WS_MINIMIZEBOX);
    }
    return style;
}

// The outer size of a window of this style whose client area is width × height.
SIZE outer_size(int width, int height, DWORD style) {
    // The rectangle starts at the origin, so once AdjustWindowRectEx adds the frame and caption
    // (FALSE: no menu), its width and height are the outer size.
    RECT rect{0, 0, width, height};
    AdjustWindowRectEx(&rect, style, FALSE, 0);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

std::string os_failure_text(const char* call) {
    // GetLastError is read here, so each caller builds this text right after the call that failed,
    // before any other call can change the error.
    return std::string(call) + " failed (os error " + std::to_string(GetLastError()) + ")";
}

} // namespace

std::expected<void, std::string> MainWindow::register_class() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const auto icon_of_size = [&](int metric) {
        const int size = platform::icon_size_from_metric(GetSystemMetrics(metric));
        // Shared icons belong to the system, which frees them.
        return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(platform::default_icon_resource),
                                             IMAGE_ICON, size, size, LR_SHARED));
    };
    WNDCLASSEXW description{};
    description.cbSize = sizeof(description);
    description.lpfnWndProc = procedure;
    description.hInstance = instance;
    description.hIcon = icon_of_size(SM_CXICON);
    description.hIconSm = icon_of_size(SM_CXSMICON);
    description.hCursor = static_cast<HCURSOR>(
        LoadImageW(nullptr, MAKEINTRESOURCEW(32512), IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
    description.lpszClassName = window_class;
    // A second registration in the same process fails here too, which is why it runs once.
    if (RegisterClassExW(&description) == 0) {
        return std::unexpected(os_failure_text("RegisterClassExW"));
    }
    return {};
}

std::expected<std::unique_ptr<MainWindow>, std::string>
MainWindow::create(const WindowConfig& config, WindowEvents events, WakeTarget* wake) {
    const DWORD style = window_style(config);
    const SIZE outer = outer_size(config.width, config.height, style);
    // An unset limit still yields the frame's own nonzero size from value_or(0). So the
    // constructor below passes 0 for an unset side, and handle_message reads 0 as "no limit".
    const SIZE min_outer = outer_size(config.min_width.value_or(0), config.min_height.value_or(0), style);
    const SIZE max_outer = outer_size(config.max_width.value_or(0), config.max_height.value_or(0), style);
    std::unique_ptr<MainWindow> window(
        new MainWindow(std::move(events), wake,
                       SIZE{config.min_width ? min_outer.cx : 0, config.min_height ? min_outer.cy : 0},
                       SIZE{config.max_width ? max_outer.cx : 0, config.max_height ? max_outer.cy : 0}));
    // Without centring, the system chooses the position.
    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    if (config.center) {
        const POINT centre = centred_in(outer, primary_work_area());
        x = centre.x;
        y = centre.y;
    }
    const std::wstring title = platform::widen(config.title);
    // The procedure files the window's handle into its owner on WM_NCCREATE.
    CreateWindowExW(0, window_class, title.c_str(), style, x, y, outer.cx, outer.cy, nullptr, nullptr,
                    GetModuleHandleW(nullptr), window.get());
    // window_ is only filled by the procedure on WM_NCCREATE. If creation fails after that,
    // WM_NCDESTROY releases it again, so a null handle here covers both cases.
    if (!window->window_) {
        return std::unexpected(os_failure_text("CreateWindowExW"));
    }
    window->fit_into_work_area();
    return window;
}

// Before the window is shown: at 150 % on a 1080p screen, or on 1366 × 768, the centred window would
// start above the screen with its title bar out of reach.
void MainWindow::fit_into_work_area() const {
    RECT outer{};
    GetWindowRect(window_.get(), &outer);
    const POINT origin{outer.left, outer.top};
    const POINT fitted = fitted_into(origin, SIZE{outer.right - outer.left, outer.bottom - outer.top},
                                     work_area_of(window_.get()));
    // Only an actual shift moves the window. SWP_NOSIZE keeps the outer size that create computed.
    if (fitted.x != origin.x || fitted.y != origin.y) {
        SetWindowPos(window_.get(), nullptr, fitted.x, fitted.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

RECT MainWindow::client_area() const {
    RECT client{};
    GetClientRect(window_.get(), &client);
    return client;
}

void MainWindow::show(const WindowConfig& config) const {
    if (!config.visible) {
        return;
    }
    // A window configured as invisible is never shown here. UpdateWindow paints it at once instead
    // of waiting for the message loop.
    ShowWindow(window_.get(), config.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    UpdateWindow(window_.get());
}

bool WakeTarget::post() const {
    // A null handle means the window is not yet created or its destruction has begun; post() then
    // returns false, and the ScriptQueue records the wake as lost.
    const HWND window = window_.load();
    return window != nullptr && PostMessageW(window, wake_message, 0, 0) != FALSE;
}

LRESULT CALLBACK MainWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* owner = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        owner->window_.reset(window);
        owner->handle_ = window;
        if (owner->wake_ != nullptr) {
            owner->wake_->window_.store(window);
        }
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
    }
    auto* owner = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages that arrive before WM_NCCREATE, and after WM_NCDESTROY has cleared the user data,
    // get default handling.
    if (owner == nullptr) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    // WM_NCDESTROY is the last message. Releasing window_ keeps unique_window from destroying the
    // handle a second time, and handle_ stays for the default handling below.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        owner->window_.release(); // the system has destroyed it
    }
    return owner->handle_message(message, wparam, lparam);
}

LRESULT MainWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_GETMINMAXINFO: {
        auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
        // Each limit applies only when set. With only a maximum width, the height keeps the
        // system's own maximum.
        if (min_outer_.cx > 0 || min_outer_.cy > 0) {
            limits->ptMinTrackSize = POINT{min_outer_.cx, min_outer_.cy};
        }
        if (max_outer_.cx > 0 || max_outer_.cy > 0) {
            limits->ptMaxTrackSize = POINT{max_outer_.cx > 0 ? max_outer_.cx : limits->ptMaxTrackSize.x,
                                           max_outer_.cy > 0 ? max_outer_.cy : limits->ptMaxTrackSize.y};
        }
        return 0;
    }
    case WM_SIZE:
        // A minimized window has an empty client area, so the web view keeps its bounds.
        if (wparam != SIZE_MINIMIZED && events_.resized) {
            events_.resized(client_area());
        }
        return 0;
    case WM_MOVE:
    case WM_MOVING:
        if (events_.moved) {
            events_.moved();
        }
        return message == WM_MOVING ? TRUE : 0;
    case WM_SETFOCUS:
        if (events_.focused) {
            events_.focused();
        }
        return 0;
    case wake_message:
        if (events_.woken) {
            events_.woken();
        }
        return 0;
    case WM_ENDSESSION:
        if (wparam != FALSE) {
            // Sign-out or shut-down: the process ends at once, without waiting for running commands.
            std::_Exit(0);
        }
        return 0;
    // The wake target is cleared before anything else, so later posts fail rather than reach a
    // dying handle. PostQuitMessage then ends the GetMessageW loop.
    case WM_DESTROY:
        if (wake_ != nullptr) {
            wake_->window_.store(nullptr);
        }
        if (events_.destroyed) {
            events_.destroyed();
        }
        PostQuitMessage(0);
        return 0;
    default:
        // handle_ and not window_, since window_ is already released once WM_NCDESTROY arrives.
        return DefWindowProcW(handle_, message, wparam, lparam);
    }
}

} // namespace velkora::shell::win32
