#pragma once

#include "platform/win32/windows.hpp"
#include "platform/window_icon.hpp"

namespace velkora::platform {

// Loads an icon group of the module at the given size (LoadImageW, default colour handling).
std::expected<HICON, std::string> load_icon(HMODULE module, int resource, int width, int height);

// An icon's colour pixels as RGBA; alpha comes from the mask when every colour alpha byte is 0.
std::expected<RgbaImage, std::string> icon_pixels(HICON icon, int width, int height);

} // namespace velkora::platform
