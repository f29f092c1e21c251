/*
 * Loads the program's default icon resource at the display's icon size and converts it to RGBA
 * pixels. read_default_window_icon takes the size from system metrics, load_icon loads the
 * resource, and icon_pixels splits the icon into its colour and mask bitmaps, reading each through
 * read_bitmap. When the colour bitmap carries no alpha, transparency is taken from the mask, then
 * blue and red are swapped. The deleters release the icon, bitmaps and device context on every
 * return path.
 */
#include "platform/win32/icon_pixels.hpp"

#include <memory>
#include <utility>

namespace velkora::platform {
namespace {

struct IconDeleter {
    void operator()(HICON icon) const { DestroyIcon(icon); }
};
struct BitmapDeleter {
    void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};
struct DcDeleter {
    void operator()(HDC dc) const { DeleteDC(dc); }
};
using unique_icon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;
using unique_bitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;
using unique_dc = std::unique_ptr<std::remove_pointer_t<HDC>, DcDeleter>;

// The bitmap as 32-bit top-down pixels in the system's blue-green-red-alpha order.
std::expected<std::vector<std::uint8_t>, std::string> read_bitmap(HBITMAP bitmap, int width, int height) {
    unique_dc dc(CreateCompatibleDC(nullptr));
    if (!dc) {
        return std::unexpected("CreateCompatibleDC failed");
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height asks GetDIBits for a top-down image, first row first.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // At 32 bits a pixel is 4 bytes and rows need no padding, so a 32 by 32 icon takes 4096 bytes.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    const int lines =
        GetDIBits(dc.get(), bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
    // GetDIBits answers the lines it copied, 0 on failure; anything short of the full height is an
    // error.
    if (lines < height) {
        return std::unexpected("GetDIBits read " + std::to_string(lines) + " of " + std::to_string(height) +
                               " lines");
    }
    return pixels;
}

} // namespace

std::expected<HICON, std::string> load_icon(HMODULE module, int resource, int width, int height) {
    HANDLE image = LoadImageW(module, MAKEINTRESOURCEW(resource), IMAGE_ICON, width, height, 0);
    if (image == nullptr || image == INVALID_HANDLE_VALUE) {
        return std::unexpected("LoadImageW failed (os error " + std::to_string(GetLastError()) + ")");
    }
    return static_cast<HICON>(image);
}

std::expected<RgbaImage, std::string> icon_pixels(HICON icon, int width, int height) {
    ICONINFO parts{};
    if (!GetIconInfo(icon, &parts)) {
        return std::unexpected("GetIconInfo failed (os error " + std::to_string(GetLastError()) + ")");
    }
    // GetIconInfo creates both bitmaps for the caller, which must delete them; both are owned
    // here.
    const unique_bitmap colour(parts.hbmColor);
    const unique_bitmap mask(parts.hbmMask);
    // A monochrome icon has no colour bitmap, only the mask.
    if (!colour) {
        return std::unexpected("monochrome icons are not supported");
    }
    auto pixels = read_bitmap(colour.get(), width, height);
    if (!pixels) {
        return std::unexpected(pixels.error());
    }
    bool has_alpha = false;
    // Alpha is every fourth byte; one non-zero value shows the icon carries its own transparency,
    // and the scan stops there.
    for (std::size_t at = 3; at < pixels->size() && !has_alpha; at += 4) {
        has_alpha = (*pixels)[at] != 0;
    }
    // With every alpha byte 0, transparency comes from the mask read at the same size: a mask byte
    // of 0 gives alpha 255 (opaque), any other gives 0.
    if (!has_alpha) {
        auto mask_pixels = read_bitmap(mask.get(), width, height);
        if (!mask_pixels) {
            return std::unexpected(mask_pixels.error());
        }
        for (std::size_t at = 0; at < pixels->size(); at += 4) {
            (*pixels)[at + 3] = (*mask_pixels)[at] == 0 ? 255 : 0;
        }
    }
    // Swapping bytes 0 and 2 of each pixel turns blue-green-red-alpha into red-green-blue-alpha.
    for (std::size_t at = 0; at < pixels->size(); at += 4) {
        std::swap((*pixels)[at], (*pixels)[at + 2]);
    }
    return RgbaImage{std::move(*pixels), static_cast<std::uint32_t>(width),
                     static_cast<std::uint32_t>(height)};
}

std::expected<RgbaImage, std::string> read_default_window_icon() {
    // A metric of 0 or less falls back to 32.
    const int width = icon_size_from_metric(GetSystemMetrics(SM_CXICON));
    const int height = icon_size_from_metric(GetSystemMetrics(SM_CYICON));
    auto icon = load_icon(GetModuleHandleW(nullptr), default_icon_resource, width, height);
    if (!icon) {
        return std::unexpected(icon.error());
    }
    // The icon is destroyed when this owner leaves scope, after its pixels have been read.
    const unique_icon owned(*icon);
    return icon_pixels(owned.get(), width, height);
}

} // namespace velkora::platform
