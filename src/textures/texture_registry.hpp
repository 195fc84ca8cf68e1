// Texture packs on disk: which pack is in force, how its images replace the
// generated layers, its animations, and the dump of the generated set as a pack.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "textures/texture_anim.hpp"
#include "textures/texture_gen.hpp"

namespace morvatel::texture_registry {

using texture_gen::Layer;

// Pack images are outside input: anything bigger is refused before decoding.
inline constexpr std::uint32_t MAX_PACK_IMAGE_SIDE = 4096;
inline constexpr std::uint64_t MAX_PACK_IMAGE_BYTES = 64ull << 20;
inline constexpr std::size_t MAX_ANIMATED_LAYERS = 32;
// Every frame is scaled up to the pack side, so a thin, tall strip would
// otherwise turn a small file into gigabytes of frames.
inline constexpr std::uint32_t MAX_ANIMATION_FRAMES = 256;

struct PackManifest {
    std::string name;
    std::string description;
    std::string version;
    std::uint32_t texture_resolution = 16;
    std::vector<std::string> authors;
    std::string license;
};

// The manifest of "pack.json"; the error is the reader's text.
Result<PackManifest> parse_manifest(std::string_view text);
// Used when "pack.json" cannot be read or parsed.
PackManifest default_manifest(const std::filesystem::path& pack_dir);
// The manifest as the pack author sees it: indented, members in field order.
std::string manifest_json(const PackManifest& manifest);

struct AnimatedTexture {
    std::uint32_t layer = 0;
    std::vector<Layer> frames;  // already at the target side
    texture_anim::Schedule schedule;
};

// "texturepacks" beside the worlds folder.
std::filesystem::path texturepacks_root();
// Sorted names of the subfolders that hold a "pack.json".
std::vector<std::string> discover_packs(const std::filesystem::path& root);
// The folder of a named pack, when it is one; "" and "Default" mean no pack.
std::optional<std::filesystem::path> resolve_pack_dir_in(const std::filesystem::path& root, std::string_view name);

// The caller (the game state) owns the chosen pack folder and hands it in.

// Makes the named pack `active` and remembers it in "active.txt". The pack is
// chosen for this run even when remembering it fails; the error says why.
Status select_pack(std::string_view name, std::optional<std::filesystem::path>& active);
// The remembered name from "active.txt", trimmed; none for blank or "Default".
std::optional<std::string> load_active_pack_name();
// The folder of the remembered pack, when it still is one.
std::optional<std::filesystem::path> load_active_pack();
// MORVATEL_TEXTURE_PACK when it names a folder, else the chosen `active` pack.
std::optional<std::filesystem::path> pack_in_force(const std::optional<std::filesystem::path>& active);

// The base layer set: generated layers with `pack` (the pack in force) laid over them.
std::vector<Layer> base_textures(const std::optional<std::filesystem::path>& pack);
// The same for an explicit pack folder over already generated 16×16 layers.
std::vector<Layer> apply_pack(const std::filesystem::path& pack_dir, std::vector<Layer> generated);

// Square RGBA resampling from side a to side b: nearest when enlarging, a
// tent filter when shrinking. A bad input comes back unchanged with a warning.
Layer scale_layer(std::span<const std::uint8_t> pixels, std::uint32_t a, std::uint32_t b);

// Animated layers of a pack, in key order, at most MAX_ANIMATED_LAYERS.
std::vector<AnimatedTexture> collect_pack_animations(const std::filesystem::path& pack_dir, std::uint32_t side);
// The animations of `pack` (the pack in force), or none without a pack.
std::vector<AnimatedTexture> load_active_animations(std::uint32_t side, const std::optional<std::filesystem::path>& pack);

// What a pack gives the block textures, decoded together off the frame: the
// base layer set and its animated layers at the set's side.
struct PackPictures {
    std::optional<std::filesystem::path> pack;
    std::vector<Layer> layers;
    std::vector<AnimatedTexture> animations;
};
PackPictures load_pack_pictures(const std::optional<std::filesystem::path>& pack);

// Writes the generated layers as a pack under `folder`; returns the file count.
Result<std::uint32_t> dump_textures(const std::filesystem::path& folder);
// A fresh private folder for a dump when none is named.
Result<std::filesystem::path> make_default_dump_folder();
// The "--dump-textures [folder]" run mode: `args` are the words after the
// program name. Returns the process exit code.
int run_dump_textures(const std::vector<std::string>& args);

}  // namespace morvatel::texture_registry
