/*
 * Always fails with a fixed message, as the Linux build carries no icon.
 */
#include "platform/window_icon.hpp"

namespace velkora::platform {

std::expected<RgbaImage, std::string> read_default_window_icon() {
    return std::unexpected("the Linux build has no icon resource");
}

} // namespace velkora::platform
