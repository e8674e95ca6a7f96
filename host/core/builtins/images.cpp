/*
 * Lets a page make images from raw pixels, encoded bytes or a file, and read their pixels and size
 * back by resource id. The three creating operations end in keep, which stores the pixels in the
 * resource table under the caller's web view label and answers with the new id. The two reading
 * operations start with find_image, which looks the id up under the calling web view's label. No
 * operation here changes an image once it is stored.
 */
#include <memory>
#include <string>
#include <vector>

#include "builtins/builtins.h"

namespace orvel::builtins {
namespace {

using command_bridge::Affinity;
using command_bridge::field;

struct NewImageArguments {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    static constexpr auto fields() {
        return std::tuple{field("rgba", &NewImageArguments::rgba),
                          field("width", &NewImageArguments::width),
                          field("height", &NewImageArguments::height)};
    }
};

struct BytesArguments {
    std::vector<std::uint8_t> bytes;
    static constexpr auto fields() { return std::tuple{field("bytes", &BytesArguments::bytes)}; }
};

struct ImagePathArguments {
    std::string path;
    static constexpr auto fields() { return std::tuple{field("path", &ImagePathArguments::path)}; }
};

struct ImageIdArguments {
    std::uint32_t rid = 0;
    static constexpr auto fields() { return std::tuple{field("rid", &ImageIdArguments::rid)}; }
};

// Takes the whole Result, so a decoder's failure can be handed straight in: its error is returned
// before anything is added to the table.
Result<Json> keep(command_bridge::ResourceTable& resources, const Caller& caller,
                  Result<ImagePixels> pixels) {
    auto decoded = ORVEL_TRY(std::move(pixels));
    // The pixel buffer is moved into the Image, not copied, which matters because it holds four
    // bytes for each pixel.
    return Json(resources.add(caller.web_view_label, std::make_shared<Image>(std::move(decoded))));
}

// Turns a null lookup into an error, so callers can use the pointer without testing it. The shared
// pointer also keeps the pixels alive while a caller reads them, even if the table drops its entry
// meanwhile.
Result<std::shared_ptr<Image>> find_image(const command_bridge::ResourceTable& resources,
                                          const Caller& caller, std::uint32_t id) {
    auto image = resources.get<Image>(caller.web_view_label, id);
    if (!image) {
        return make_error("Resource " + std::to_string(id) + " is not an image");
    }
    return image;
}

}  // namespace

// The table and the scope are captured by reference and must outlive the registered operations.
// The decoder functions are copied into their lambdas, so the ImageDecoding object may go away
// after this call.
void register_image_operations(command_bridge::Router& router,
                               command_bridge::ResourceTable& resources,
                               const permissions::FileSystemScope& scope,
                               const ImageDecoding& decoding) {
    router.add_operation(
        "image.new",
        command_bridge::make_operation<NewImageArguments>(
            Affinity::worker, "image.new",
            [&resources](const NewImageArguments& arguments, const Caller& caller) -> Result<Json> {
                // Four bytes per pixel: a 2x3 image needs 2 * 3 * 4 = 24 bytes, and a buffer of 23
                // or 25 is refused.
                const auto expected =
                    static_cast<std::uint64_t>(arguments.width) * arguments.height * 4U;
                if (arguments.rgba.size() != expected) {
                    return make_error("an image of " + std::to_string(arguments.width) + "x" +
                                      std::to_string(arguments.height) + " pixels needs " +
                                      std::to_string(expected) + " RGBA bytes, not " +
                                      std::to_string(arguments.rgba.size()));
                }
                return keep(resources, caller,
                            ImagePixels{.width = arguments.width,
                                        .height = arguments.height,
                                        .rgba = arguments.rgba});
            }));
    router.add_operation("image.from_bytes",
                         command_bridge::make_operation<BytesArguments>(
                             Affinity::worker, "image.from_bytes",
                             [&resources, decode = decoding.decode_bytes](
                                 const BytesArguments& arguments, const Caller& caller) {
                                 return keep(resources, caller, decode(arguments.bytes));
                             }));
    // Reading an image is reading a file: the file-system scope applies, or
    // the page could read any file's bytes back through `image.rgba`.
    router.add_operation(
        "image.from_path",
        command_bridge::make_operation<ImagePathArguments>(
            Affinity::worker, "image.from_path",
            [&resources, &scope, decode = decoding.decode_file](
                const ImagePathArguments& arguments, const Caller& caller) -> Result<Json> {
                // This must stay ahead of decode: a refused path returns here, before the decoder
                // gets to open the file.
                ORVEL_TRY(scope.check(arguments.path));
                return keep(resources, caller, decode(arguments.path));
            }));
    router.add_operation(
        "image.rgba",
        command_bridge::make_operation<ImageIdArguments>(
            Affinity::worker, "image.rgba",
            [&resources](const ImageIdArguments& arguments, const Caller& caller) -> Result<Json> {
                auto image = ORVEL_TRY(find_image(resources, caller, arguments.rid));
                // The pixels go out as one flat array, 24 numbers for a 2x3 image. The page needs
                // image.size as well to know where a row ends.
                return Json(image->pixels.rgba);
            }));
    router.add_operation(
        "image.size",
        command_bridge::make_operation<ImageIdArguments>(
            Affinity::worker, "image.size",
            [&resources](const ImageIdArguments& arguments, const Caller& caller) -> Result<Json> {
                auto image = ORVEL_TRY(find_image(resources, caller, arguments.rid));
                const auto& pixels = image->pixels;
                return Json{{"width", pixels.width}, {"height", pixels.height}};
            }));
}

}  // namespace orvel::builtins
