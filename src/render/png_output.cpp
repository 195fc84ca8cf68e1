/*
 * Checks the path and pixel count, encodes the picture to PNG in memory, then hands the finished
 * bytes to the file writer, so a failed encoding never touches the path.
 */
#include "render/png_output.hpp"

#include <filesystem>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "common/files.hpp"

namespace morvatel {

Status write_png(const std::string& path, std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
    // The match is exact: "a.PNG" is refused.
    if (std::filesystem::path(path).extension() != ".png")
        return std::unexpected(fail("write " + path, "only .png pictures can be written"));
    // Widening before multiplying keeps large dimensions from wrapping in 32 bits and matching a
    // short buffer by accident.
    if (width == 0 || height == 0 || std::uint64_t{width} * height * 4 != rgba.size())
        return std::unexpected(fail("write " + path, "picture size does not match its pixels"));
    std::vector<std::uint8_t> encoded;
    int ok = stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            // The encoder may deliver its output in pieces, so append instead of assigning.
            auto* out = static_cast<std::vector<std::uint8_t>*>(ctx);
            auto* p = static_cast<const std::uint8_t*>(data);
            out->insert(out->end(), p, p + size);
        },
        &encoded, static_cast<int>(width), static_cast<int>(height), 4, rgba.data(), static_cast<int>(width * 4));
    if (!ok) return std::unexpected(fail("write " + path, "PNG encoding failed"));
    return write_file_atomic(path, encoded, false);
}

}  // namespace morvatel
