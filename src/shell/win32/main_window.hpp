#pragma once

// The program's one top-level window: the configured client size, centred and kept inside the work
// area of its monitor, with its size limits, the icon group's icon, and the events that the web view
// follows.

#include "platform/win32/handles.hpp"
#include "shell/app_context.hpp"

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace velkora::shell::win32 {

struct WindowEvents {
    std::function<void(RECT client)> resized;
    std::function<void()> moved;
    std::function<void()> focused;
    std::function<void()> woken; // by a WakeTarget's post(), from any thread
    std::function<void()> destroyed;
};

// Where other threads' wakes go: the window's handle from its creation until its destruction begins,
// then none, so that a late wake never goes to a handle the system may since have given another window.
class WakeTarget {
  public:
    // Has `woken` called on the window's UI thread; any thread. False when there is no window or the
    // message could not be posted.
    bool post() const;

  private:
    friend class MainWindow;
    std::atomic<HWND> window_{nullptr};
};

class MainWindow {
  public:
    // Registers the window class; once per process.
    static std::expected<void, std::string> register_class();
    // `wake`, when given, must outlive the window.
    static std::expected<std::unique_ptr<MainWindow>, std::string>
    create(const WindowConfig& config, WindowEvents events, WakeTarget* wake = nullptr);
    // Destroys the window while its event table still stands: DestroyWindow sends WM_DESTROY.
    ~MainWindow() { window_.reset(); }
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    HWND handle() const { return window_.get(); }
    RECT client_area() const;
    void show(const WindowConfig& config) const;

  private:
    MainWindow(WindowEvents events, WakeTarget* wake, SIZE min_outer, SIZE max_outer)
        : events_(std::move(events)), wake_(wake), min_outer_(min_outer), max_outer_(max_outer) {}
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);

    void fit_into_work_area() const;

    platform::win32::unique_window window_;
    HWND handle_ = nullptr; // for the messages that come while the window is destroyed
    WindowEvents events_;
    WakeTarget* wake_;
    SIZE min_outer_;
    SIZE max_outer_;
};

} // namespace velkora::shell::win32
