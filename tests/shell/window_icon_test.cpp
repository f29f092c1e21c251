// The default window icon reader, run under Wine against the real icon group and icons made here.
#include "platform/win32/icon_pixels.hpp"

#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace velkora::platform {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

// Pixels are packed four bytes per pixel, row after row, with no padding: in a 4-wide image, (1,
// 1) starts at byte (1 * 4 + 1) * 4 = 20.
Rgba pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 4;
    return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
}

struct IconDeleter {
    // Lets unique_icon free the handle with DestroyIcon when it goes out of scope, including when
    // an assertion returns early.
    void operator()(HICON icon) const { DestroyIcon(icon); }
};
using unique_icon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;
struct BitmapDeleter {
    void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};
using unique_bitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;

// A 4x2 icon whose colour pixels are all blue-ish with alpha 0; its mask marks the left half transparent.
unique_icon icon_without_alpha() {
    // Each value's top byte is alpha, so every colour alpha is 0; the reader should then take
    // alpha from the mask, and the test expects the colour back as 0x10, 0x20, 0x30.
    const std::array<std::uint32_t, 8> colour{0x00102030, 0x00102030, 0x00102030, 0x00102030,
                                              0x00102030, 0x00102030, 0x00102030, 0x00102030};
    const unique_bitmap colour_bitmap(CreateBitmap(4, 2, 1, 32, colour.data()));
    // 1-bit rows padded to 16 bits: 1100 0000 = left two pixels transparent.
    const std::array<std::uint8_t, 4> mask{0xC0, 0x00, 0xC0, 0x00};
    const unique_bitmap mask_bitmap(CreateBitmap(4, 2, 1, 1, mask.data()));
    // CreateIconIndirect copies both bitmaps, so the unique_bitmap owners can delete theirs when
    // this function returns.
    ICONINFO parts{TRUE, 0, 0, mask_bitmap.get(), colour_bitmap.get()};
    return unique_icon(CreateIconIndirect(&parts));
}

// A monochrome icon: no colour bitmap, a mask of double height (AND then XOR).
unique_icon monochrome_icon() {
    // Four rows of two bytes each: the top two rows are the AND mask and the bottom two, all zero,
    // the XOR mask, giving an icon 4 wide and 2 high.
    const std::array<std::uint8_t, 8> mask{0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
    const unique_bitmap mask_bitmap(CreateBitmap(4, 4, 1, 1, mask.data()));
    // The null colour bitmap is what makes this icon monochrome.
    ICONINFO parts{TRUE, 0, 0, mask_bitmap.get(), nullptr};
    return unique_icon(CreateIconIndirect(&parts));
}

TEST(WindowIcon, ReadsTheIconGroupAtTheDisplaysIconSize) {
    const auto icon = read_default_window_icon();
    ASSERT_TRUE(icon.has_value()) << icon.error();
    const auto size = static_cast<std::uint32_t>(icon_size_from_metric(GetSystemMetrics(SM_CXICON)));
    EXPECT_EQ(icon->width, size);
    EXPECT_EQ(icon->height, static_cast<std::uint32_t>(icon_size_from_metric(GetSystemMetrics(SM_CYICON))));
    // Asserted before any pixel() read, so those reads stay inside the buffer; at size 32 this is
    // 32 * 32 * 4 = 4096 bytes.
    ASSERT_EQ(icon->pixels.size(), std::size_t{icon->width} * icon->height * 4);
    EXPECT_EQ(pixel(*icon, 0, 0)[3], 0) << "the rounded corner is transparent";
    // At size 32 this samples (4, 16), left of centre.
    EXPECT_EQ(pixel(*icon, size / 8, size / 2), (Rgba{0xA8, 0x55, 0xF7, 0xFF}))
        << "violet, in red-green-blue order";
    EXPECT_EQ(pixel(*icon, size / 2, size / 2), (Rgba{0xFF, 0xFF, 0xFF, 0xFF})) << "the white bolt";
}

TEST(WindowIcon, TakesAMetricOfZeroOrLessAs32) {
    struct Case {
        int metric;
        int size;
    } cases[] = {{0, 32}, {-1, 32}, {16, 16}, {48, 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.metric);
        EXPECT_EQ(icon_size_from_metric(c.metric), c.size);
    }
}

TEST(WindowIcon, LoadsTheIconGroupAtAnyOfItsSizes) {
    for (const int size : {16, 24, 32, 48, 64, 256}) {
        SCOPED_TRACE(size);
        // Loads from the test executable's own module, which must carry the default icon group in
        // every listed size.
        auto icon = load_icon(GetModuleHandleW(nullptr), default_icon_resource, size, size);
        ASSERT_TRUE(icon.has_value()) << icon.error();
        // Owning the handle here destroys it on every loop pass, even when the next assertion
        // fails.
        const unique_icon owned(*icon);
        const auto image = icon_pixels(owned.get(), size, size);
        ASSERT_TRUE(image.has_value()) << image.error();
        EXPECT_EQ(pixel(*image, static_cast<std::uint32_t>(size / 2), static_cast<std::uint32_t>(size / 2)),
                  (Rgba{0xFF, 0xFF, 0xFF, 0xFF}));
    }
}

TEST(WindowIcon, TakesAlphaFromTheMaskWhenEveryColourAlphaIsZero) {
    const unique_icon icon = icon_without_alpha();
    ASSERT_TRUE(icon);
    const auto image = icon_pixels(icon.get(), 4, 2);
    ASSERT_TRUE(image.has_value()) << image.error();
    for (std::uint32_t y = 0; y < 2; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            // Mask bits set in the two left columns mean transparent, so alpha 0 there and 255 in
            // the right columns.
            const std::uint8_t alpha = x < 2 ? 0 : 255;
            EXPECT_EQ(pixel(*image, x, y), (Rgba{0x10, 0x20, 0x30, alpha}));
        }
    }
}

TEST(WindowIcon, RefusesAMonochromeIcon) {
    const unique_icon icon = monochrome_icon();
    ASSERT_TRUE(icon);
    // The requested size is 4 by 2, half the mask's height, which matches the icon's real size.
    const auto image = icon_pixels(icon.get(), 4, 2);
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error(), "monochrome icons are not supported");
}

TEST(WindowIcon, FailsForAnIconGroupTheProgramDoesNotHave) {
    EXPECT_FALSE(load_icon(GetModuleHandleW(nullptr), 4242, 32, 32).has_value());
}

} // namespace
} // namespace velkora::platform
