// The generated base layers: every block, item, creature and overlay texture is
// computed here from integer hashes, so every machine gets the same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvatel::texture_gen {

// A square RGBA8 image, rows from the top. Generated layers are 16×16.
using Layer = std::vector<std::uint8_t>;

inline constexpr std::uint32_t LAYER_SIDE = 16;
inline constexpr std::uint32_t LAYER_BYTES = LAYER_SIDE * LAYER_SIDE * 4;

inline constexpr std::uint32_t P5 = 374761393u;
inline constexpr std::uint32_t P4 = 668265263u;
inline constexpr std::uint32_t SEED_MUL = 1274126177u;
inline constexpr std::uint32_t LCG_MUL = 1103515245u;

// The two texel hashes; a recipe step names its seed id and which one it uses.
constexpr std::uint32_t texel_hash(std::uint32_t seed_id, std::uint32_t x, std::uint32_t y) {
    std::uint32_t h = seed_id * SEED_MUL + x * P5 + y * P4;
    h ^= h >> 13;
    h *= LCG_MUL;
    h ^= h >> 16;
    return h;
}

constexpr std::uint32_t texel_hash_xor(std::uint32_t seed_id, std::uint32_t x, std::uint32_t y) {
    std::uint32_t h = (seed_id * SEED_MUL) ^ (y * P4) ^ (x * P5);
    h ^= h >> 13;
    h *= SEED_MUL;
    h ^= h >> 16;
    return h;
}

// Packs (r, g, b) the way the generators take a colour: R in the low byte.
constexpr std::uint32_t pack_rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r | (g << 8) | (b << 16); }

// Shared generators: families that differ only in colour or seed.
Layer gen_ore(std::uint32_t ore, std::uint32_t rare, std::uint32_t seed_id);
Layer gen_deepslate_ore(std::uint32_t ore, std::uint32_t rare, std::uint32_t seed_id);
Layer gen_retired_layer();
Layer gen_tool_for_tier(std::uint32_t head, std::uint32_t background);
Layer gen_farming_item(std::uint32_t seed_id, int r, int g, int b);
Layer gen_crop_stage(std::uint32_t seed_id, std::uint32_t colour, std::uint32_t stage);
Layer gen_flower(std::uint32_t seed_id, std::uint32_t colour);
Layer gen_track(std::uint32_t seed_id);
Layer gen_villager_body(bool wandering);
Layer gen_species_leaves(std::uint32_t seed_id, int r, int g, int b);
Layer gen_species_log_side(std::uint32_t seed_id, int r, int g, int b);
Layer gen_species_log_top(std::uint32_t seed_id, int r, int g, int b);
Layer gen_chest_top_tinted(int r, int g, int b);
Layer gen_chest_side_tinted(int r, int g, int b);

// The mob recolouring step: the source's luminance, normalised to a mean of
// 200, times the mob colour; alpha is copied.
Layer mob_recolour(const Layer& source, const std::array<float, 3>& colour);

// The 506 base layers in key order, freshly built on every call.
std::vector<Layer> generate_textures();

// One process-wide copy, built on first use; only wallpaper_rgba reads it.
const std::vector<Layer>& cached_textures();

// The sixteen wallpaper blocks and their fixed colours; paint uses them too.
struct WallpaperColour {
    std::uint16_t block_id;
    std::uint8_t r, g, b;
};
const std::array<WallpaperColour, 16>& wallpaper_colours();

// A block's representative colour for the workshop, 0xAABBGGRR with A = 255.
std::uint32_t wallpaper_rgba(std::uint16_t block_id);

}  // namespace morvatel::texture_gen

namespace morvatel::texture_gen {

// A player's skin: 64×64 RGBA, rows from the top, texel (x, y) at 4·(64y + x).
inline constexpr std::size_t SKIN_BYTES = 64 * 64 * 4;

// The skin of a player who has not chosen one: the base layer only, the
// clothes layer left transparent.
std::vector<std::uint8_t> default_skin_rgba();
// The default skin with every colour scaled by one of eight tints (tint & 7);
// tint 0 is the default skin itself.
std::vector<std::uint8_t> tinted_default_skin_rgba(std::uint8_t tint);

}  // namespace morvatel::texture_gen
