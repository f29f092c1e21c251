#pragma once

// The program's one top-level window: the configured client size, centred, with its size limits,
// the icon group's icon, and the events that the web view follows.

#include "platform/win32/handles.hpp"
#include "shell/app_context.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace velkora::shell::win32 {

struct WindowEvents {
    std::function<void(RECT client)> resized;
    std::function<void()> focused;
    std::function<void()> woken; // by wake(), from any thread
    std::function<void()> destroyed;
};

class MainWindow {
  public:
    // Registers the window class; once per process.
    static std::expected<void, std::string> register_class();
    static std::expected<std::unique_ptr<MainWindow>, std::string> create(const WindowConfig& config,
                                                                          WindowEvents events);
    ~MainWindow() = default;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    HWND handle() const { return window_.get(); }
    RECT client_area() const;
    void show(const WindowConfig& config) const;
    // Has `woken` called on the UI thread; callable from any thread.
    void wake() const;

  private:
    MainWindow(WindowEvents events, SIZE min_outer, SIZE max_outer)
        : events_(std::move(events)), min_outer_(min_outer), max_outer_(max_outer) {}
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);

    platform::win32::unique_window window_;
    HWND handle_ = nullptr; // kept for wake(), which may race with the window's end
    WindowEvents events_;
    SIZE min_outer_;
    SIZE max_outer_;
};

} // namespace velkora::shell::win32
