/*
 * Encodes a tiny picture as PNG in memory, decodes it through the toolkit's image decoding and
 * compares the pixels, then checks that plain text is refused with an error.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <vector>

#include "facilities/facilities.h"
#include "system/glib_handle.h"

namespace orvel::platform {
namespace {

// A 2 x 1 PNG without an alpha channel: a red pixel, then a blue one.
std::vector<std::uint8_t> two_pixel_png() {
    auto pixbuf = adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 2, 1));
    auto* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
    const std::uint8_t colours[] = {255, 0, 0, 0, 0, 255};
    // Two pixels of three bytes fill the single row, so the padding that may follow a row does not
    // matter.
    std::copy(std::begin(colours), std::end(colours), pixels);
    gchar* buffer = nullptr;
    gsize size = 0;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr));
    const GlibText owned(buffer);
    // Copied by size, as PNG data contains zero bytes and cannot be measured as text.
    return {owned.get(), owned.get() + size};
}

TEST(ImageDecoding, DecodesEncodedBytesIntoOpaqueRgbaPixels) {
    const auto decoded = toolkit_image_decoding().decode_bytes(two_pixel_png());
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_EQ(decoded.value().width, 2U);
    EXPECT_EQ(decoded.value().height, 1U);
    // Each pixel gains an alpha of 255: 255,0,0 becomes 255,0,0,255.
    EXPECT_EQ(decoded.value().rgba, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
}

TEST(ImageDecoding, RefusesBytesThatAreNoImage) {
    const std::vector<std::uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
    const auto decoded = toolkit_image_decoding().decode_bytes(text);
    ASSERT_FALSE(decoded.ok());
    EXPECT_TRUE(decoded.error().message.starts_with("the bytes are not an image"))
        << decoded.error().message;
}

}  // namespace
}  // namespace orvel::platform
