// A texture pack folder as the game reads it at start: its pack.json, one
// block's picture and that picture's animation timing. Packs are shared
// between players as folders of files. The input is up to three messages:
// pack.json, blocks/water.png and blocks/water.png.anim; a missing one is a
// missing file.
#include <algorithm>
#include <cmath>

#include "common/texture_keys.hpp"
#include "render/png_output.hpp"
#include "textures/texture_anim.hpp"
#include "textures/texture_gen.hpp"
#include "textures/texture_registry.hpp"

#include "fuzz_target.hpp"
#include "scratch_folder.hpp"

namespace {

constexpr const char* FILES[] = {"pack.json", "blocks/water.png", "blocks/water.png.anim"};

}  // namespace

MORVATEL_FUZZ_TARGET(texture_pack) {
    namespace tr = morvatel::texture_registry;
    auto dir = morvatel::fuzz::fresh_folder("pack");
    std::filesystem::create_directories(dir / "blocks");
    auto parts = morvatel::fuzz::split_messages(data, size);
    for (std::size_t i = 0; i < parts.size() && i < std::size(FILES); ++i)
        morvatel::fuzz::write_bytes(dir / FILES[i], parts[i].data(), parts[i].size());

    // The layers up to water's: every key after it is read the same way, and
    // scaling all five hundred layers would slow each run fifty times over.
    static const std::vector<tr::Layer> generated = [] {
        auto all = morvatel::texture_gen::generate_textures();
        const auto water = std::find(morvatel::TEXTURE_KEYS.begin(), morvatel::TEXTURE_KEYS.end(), "blocks/water");
        all.resize(static_cast<std::size_t>(water - morvatel::TEXTURE_KEYS.begin()) + 1);
        return all;
    }();
    const std::vector<tr::Layer> layers = tr::apply_pack(dir, generated);
    if (layers.size() != generated.size()) __builtin_trap();
    // The renderer takes the side of the first layer for all of them.
    const auto side = static_cast<std::uint32_t>(std::sqrt(static_cast<double>(layers[0].size() / 4)));
    for (const auto& layer : layers)
        if (layer.size() != std::size_t{side} * side * 4) __builtin_trap();
    for (const auto& anim : tr::collect_pack_animations(dir, side)) {
        for (const auto& frame : anim.frames)
            if (frame.size() != std::size_t{side} * side * 4) __builtin_trap();
        for (std::uint64_t tick : {0ull, 1ull, 7ull, 1000003ull})
            if (morvatel::texture_anim::due_frame(anim.schedule, tick) >= anim.frames.size()) __builtin_trap();
    }
    return 0;
}

// The generated set as the game dumps it for pack authors, a pack at twice
// the side, and water as a four-frame strip written as the game writes its
// pictures, with hand-written timings.
MORVATEL_FUZZ_SEEDS(texture_pack) {
    namespace tr = morvatel::texture_registry;
    using morvatel::fuzz::Bytes;
    using morvatel::fuzz::bytes_of;
    auto dump = morvatel::fuzz::fresh_folder("pack-seed");
    if (!tr::dump_textures(dump)) return {};
    const Bytes manifest = bytes_of(morvatel::fuzz::read_text(dump / "pack.json"));
    const Bytes water = bytes_of(morvatel::fuzz::read_text(dump / "blocks/water.png"));

    tr::PackManifest big;
    big.name = "Big \"water\"";
    big.description = "Twice the side ✓";
    big.version = "1.0";
    big.texture_resolution = 32;
    big.authors = {"ann", "bo"};
    big.license = "CC0";

    const auto water_key = std::find(morvatel::TEXTURE_KEYS.begin(), morvatel::TEXTURE_KEYS.end(), "blocks/water");
    const auto generated = morvatel::texture_gen::generate_textures();
    const auto& still = generated.at(water_key - morvatel::TEXTURE_KEYS.begin());
    std::vector<std::uint8_t> strip;
    for (int f = 0; f < 4; ++f) {
        strip.insert(strip.end(), still.begin(), still.end());
        for (std::size_t i = strip.size() - still.size(); i < strip.size(); i += 4) strip[i] ^= static_cast<std::uint8_t>(40 * f);
    }
    const auto strip_path = dump / "strip.png";
    Bytes strip_png;
    if (morvatel::write_png(strip_path.string(), 16, 64, strip)) strip_png = bytes_of(morvatel::fuzz::read_text(strip_path));

    using morvatel::fuzz::join_messages;
    return {{"dumped", join_messages({manifest, water})},
            {"twice_the_side", join_messages({bytes_of(tr::manifest_json(big)), water})},
            {"animated", join_messages({manifest, strip_png, bytes_of(R"({"frame_time":3,"interpolate":true})")})},
            {"animated_frames",
             join_messages({manifest, strip_png, bytes_of(R"({"frames":[{"index":2,"time":5},{"index":0},{"index":9}]})")})},
            {"manifest_only", join_messages({bytes_of(tr::manifest_json(big))})}};
}
