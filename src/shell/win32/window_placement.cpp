/*
 * Places a window against a monitor's work area, either centring it or moving an origin just far
 * enough to fit. The work area comes from the monitor's info or, when that cannot be had, from the
 * system's work area.
 */
#include "shell/win32/window_placement.hpp"

#include <algorithm>

namespace velkora::shell::win32 {
namespace {

LONG fitted(LONG start, LONG length, LONG low, LONG high) {
    // For example, start 1800, length 400 and work 0..1920 give min(1800, 1520) = 1520. When
    // length exceeds the range, high - length falls below low, and max keeps low.
    return std::max(low, std::min(start, high - length));
}

RECT work_area_of_monitor(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (monitor != nullptr && GetMonitorInfoW(monitor, &info) != FALSE) {
        return info.rcWork;
    }
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

} // namespace

POINT centred_in(SIZE size, RECT work) {
    return POINT{work.left + (work.right - work.left - size.cx) / 2,
                 work.top + (work.bottom - work.top - size.cy) / 2};
}

POINT fitted_into(POINT origin, SIZE size, RECT work) {
    return POINT{fitted(origin.x, size.cx, work.left, work.right),
                 fitted(origin.y, size.cy, work.top, work.bottom)};
}

RECT work_area_of(HWND window) {
    return work_area_of_monitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
}

RECT primary_work_area() {
    return work_area_of_monitor(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

} // namespace velkora::shell::win32
