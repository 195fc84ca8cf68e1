// An exhibit's picture file, as a world imported from someone else carries it
// in its exhibits folder: any bytes, of which PNG and JPEG are decoded.
#include <algorithm>

#include <stb_image_write.h>

#include "app/exhibit_pictures.hpp"
#include "render/png_output.hpp"
#include "textures/gallery_art.hpp"

#include "fuzz_target.hpp"
#include "scratch_folder.hpp"

MORVATEL_FUZZ_TARGET(exhibit_pictures) {
    namespace ep = morvatel::exhibit_pictures;
    auto picture = ep::decode_picture({data, size}, "fuzz.png", ep::EXHIBIT_KEY_BASE);
    if (!picture) return 0;
    // The frame uploads width × height texels from what was decoded.
    if (picture->width == 0 || picture->height == 0 || picture->width > ep::MAX_PICTURE_SIDE ||
        picture->height > ep::MAX_PICTURE_SIDE ||
        picture->rgba.size() != std::size_t{picture->width} * picture->height * 4)
        __builtin_trap();
    return 0;
}

// A gallery painting written as the game writes its screenshots, whole and a
// small corner of it (small pictures let the fuzzer try more), and the corner
// as a JPEG, which nothing of ours writes.
MORVATEL_FUZZ_SEEDS(exhibit_pictures) {
    morvatel::fuzz::Seeds seeds;
    const auto painting = morvatel::gallery_art::paint_artwork(0);
    constexpr std::uint32_t SIDE = 12;
    std::vector<std::uint8_t> corner;
    for (std::uint32_t y = 0; y < SIDE && y < painting.height; ++y) {
        const auto row = painting.rgba.begin() + std::ptrdiff_t{4} * y * painting.width;
        corner.insert(corner.end(), row, row + 4 * std::min(SIDE, painting.width));
    }
    const auto dir = morvatel::fuzz::fresh_folder("exhibit-seed");
    if (morvatel::write_png((dir / "painting.png").string(), painting.width, painting.height, painting.rgba))
        seeds.emplace_back("painting", morvatel::fuzz::bytes_of(morvatel::fuzz::read_text(dir / "painting.png")));
    if (morvatel::write_png((dir / "corner.png").string(), SIDE, SIDE, corner))
        seeds.emplace_back("corner", morvatel::fuzz::bytes_of(morvatel::fuzz::read_text(dir / "corner.png")));
    morvatel::fuzz::Bytes jpeg;
    auto sink = [](void* to, void* data, int size) {
        auto* out = static_cast<morvatel::fuzz::Bytes*>(to);
        out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
    };
    if (stbi_write_jpg_to_func(sink, &jpeg, SIDE, SIDE, 4, corner.data(), 80))
        seeds.emplace_back("corner_jpeg", std::move(jpeg));
    return seeds;
}
