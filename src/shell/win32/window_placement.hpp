#pragma once

// Where the window opens: its outer rectangle against the work area of the monitor it opens on.

#include "platform/win32/windows.hpp"

namespace velkora::shell::win32 {

// The top-left corner of a window of `size` centred in `work`.
POINT centred_in(SIZE size, RECT work);

// `origin` moved as little as needed for a window of `size` to lie inside `work`. A window larger
// than the work area keeps its top-left corner there, so that its title bar can be reached and dragged;
// its size never changes.
POINT fitted_into(POINT origin, SIZE size, RECT work);

// The work area of the monitor nearest to `window`; the primary monitor's when there is none.
RECT work_area_of(HWND window);

// The work area of the primary monitor, where a new window opens.
RECT primary_work_area();

} // namespace velkora::shell::win32
