#pragma once

// The default window icon: icon group 32512 of the program's own file, read as RGBA pixels.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace velkora::platform {

// Pixel bytes in rows from top to bottom, each red, green, blue, alpha.
struct RgbaImage {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

inline constexpr int default_icon_resource = 32512;

// The icon size for a system metric: a metric of 0 or less stands for 32.
inline int icon_size_from_metric(int metric) {
    return metric > 0 ? metric : 32;
}

// The program's icon group at the display's icon size; the error text says why it could not be read.
// The Linux build carries no icon resource and always answers an error.
std::expected<RgbaImage, std::string> read_default_window_icon();

} // namespace velkora::platform
