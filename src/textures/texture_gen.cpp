/*
 * Paints 16×16 RGBA layers and assembles them into the list the game indexes. The generators work
 * out texels from their coordinates, mostly with a seeded hash, so the same arguments give the
 * same picture. generate_textures puts the recipe layers first and then mob recolours made from
 * them; a layer's position is its index, so the order must hold. cached_textures keeps one built
 * list, and wallpaper_rgba averages a layer from it for blocks without a fixed colour.
 */
#include "textures/texture_gen.hpp"

#include <array>
#include <cmath>
#include <mutex>

#include "common/texture_keys.hpp"
#include "entities/mob.hpp"
#include "textures/texel.hpp"
#include "world/block.hpp"

namespace morvatel::texture_gen {

// ---------------------------------------------------------------- generators

Layer gen_ore(std::uint32_t ore, std::uint32_t rare, std::uint32_t seed_id) {
    // The flecks follow seed_id while the stone uses the fixed seed 1, so different ores share the
    // same stone. Ore is tested before rare: a hash of 138 divides by both 6 and 23 and gives ore.
    return paint([&](int x, int y) {
        std::uint32_t hs = hx(seed_id, x, y);
        if (hs % 6 == 0) return unpack(ore);
        if (hs % 23 == 0) return unpack(rare);
        int c = mod(hx(1, x, y), 30);
        return rgb(110 + c, 110 + c, 115 + c);
    });
}

Layer gen_deepslate_ore(std::uint32_t ore, std::uint32_t rare, std::uint32_t seed_id) {
    // Works like gen_ore over darker stone with its own fixed seed: red and green run from 55 to
    // 82, blue from 63 to 90.
    return paint([&](int x, int y) {
        std::uint32_t hs = hx(seed_id, x, y);
        if (hs % 6 == 0) return unpack(ore);
        if (hs % 23 == 0) return unpack(rare);
        int c = mod(hx(4101, x, y), 28);
        return rgb(55 + c, 55 + c, 63 + c);
    });
}

Layer gen_retired_layer() {
    return paint([](int, int) { return grey(128); });
}

Layer gen_tool_for_tier(std::uint32_t head, std::uint32_t background) {
    Layer layer = paint([&](int, int) { return unpack(background); });
    // The handle climbs from (1, 14) to (15, 1), two texels wide, with the darker one on the
    // right.
    for (int k = 0; k <= 13; ++k) {
        put(layer, 1 + k, 14 - k, rgb(110, 75, 35));
        put(layer, 2 + k, 14 - k, rgb(90, 60, 25));
    }
    // Here x + y is 14 + 2k, so the head fills alternate diagonals like a checkerboard. It is
    // drawn after the handle because its k = 1 diagonal replaces handle texels.
    for (int k = 0; k <= 3; ++k)
        for (int j = 0; j <= 4; ++j) put(layer, 8 + k + j, 6 + k - j, unpack(head));
    return layer;
}

Layer gen_farming_item(std::uint32_t seed_id, int r, int g, int b) {
    return paint([&](int x, int y) {
        int d2 = (x - 8) * (x - 8) + (y - 8) * (y - 8);
        // Outside radius 8 around (8, 8) the texel is transparent. From a squared distance of 37
        // outwards the disc gets a rim 60 darker.
        if (d2 > 64) return Texel{};
        // Maps the remainder 0–30 to an offset from -5 to 5; the division truncates towards zero.
        int m = (mod(h(seed_id, x, y), 31) * 86 - 1290) / 256;
        int t = d2 < 37 ? 0 : 60;
        auto ch = [&](int base) { return std::max(0, clamp8(base + m) - t); };
        return rgb(ch(r), ch(g), ch(b));
    });
}

Layer gen_crop_stage(std::uint32_t seed_id, std::uint32_t colour, std::uint32_t stage) {
    static constexpr std::array<std::uint32_t, 4> DENSITY = {30, 45, 60, 80};
    // Stage 0 fills rows 12–15 and stage 3 all sixteen. A higher stage also fills the tile, at the
    // last density.
    const int top = 12 - 4 * static_cast<int>(stage);
    const std::uint32_t p = DENSITY[std::min<std::uint32_t>(stage, 3)];
    return paint([&](int x, int y) {
        if (y < top) return Texel{};
        std::uint32_t hs = h(seed_id, x, y);
        if (hs % 100 >= p) return Texel{};
        // The shade uses higher hash bits than the density test above, so it is not tied to which
        // texels survive. It runs from -3 to 3.
        int l = (mod(hs >> 8, 31) - 15) / 4;
        return plus(unpack(colour), l);
    });
}

Layer gen_flower(std::uint32_t seed_id, std::uint32_t colour) {
    // Blossom span per row 0..6 as (first x, last x).
    static constexpr std::array<std::array<int, 2>, 7> BLOSSOM = {
        {{7, 7}, {5, 9}, {5, 9}, {4, 10}, {5, 9}, {5, 9}, {7, 7}}};
    Layer layer(LAYER_BYTES, 0);
    for (int y = 0; y < 7; ++y)
        for (int x = BLOSSOM[y][0]; x <= BLOSSOM[y][1]; ++x)
            put(layer, x, y, plus(unpack(colour), mod(h(seed_id, x, y), 7) - 3));
    // The centre is put after the blossom because it overwrites two of its texels.
    put(layer, 7, 3, rgb(250, 220, 90));
    put(layer, 8, 3, rgb(250, 220, 90));
    const Texel stem = rgb(60, 110, 48);
    put(layer, 8, 6, stem);
    for (int y = 7; y <= 15; ++y) {
        put(layer, 7, y, stem);
        put(layer, 8, y, stem);
    }
    put(layer, 6, 10, stem);
    put(layer, 9, 12, stem);
    return layer;
}

Layer gen_track(std::uint32_t seed_id) {
    return paint([&](int x, int y) {
        if (x == 4 || x == 5 || x == 10 || x == 11) {
            // The hash takes x as 0, so all four rail columns share one shade per row.
            int b = mod(h(seed_id + 1, 0, y), 5);
            return rgb(148 + b, 150 + b, 156 + b);
        }
        int c = mod(h(seed_id, x, y), 7);
        return y % 5 == 0 ? rgb(93 + c, 69 + c, 45 + c) : rgb(71 + c, 53 + c, 35 + c);
    });
}

Layer gen_villager_body(bool wandering) {
    const std::uint32_t seed_id = wandering ? 4101 : 4100;
    const Texel base = wandering ? rgb(95, 55, 130) : rgb(120, 75, 45);
    return paint([&](int x, int y) {
        if (y == 8 || y == 9) return rgb(60, 40, 25);
        // Gives -5 to 5; the top and bottom rows are lifted by 25 on top of that.
        int noise = (mod(h(seed_id, x, y), 21) - 10) / 2;
        return plus(base, (y == 0 || y == 15) ? 25 + noise : noise);
    });
}

Layer gen_species_leaves(std::uint32_t seed_id, int r, int g, int b) {
    return paint([&](int x, int y) {
        int v = mod(h(seed_id, x, y), 31) - 15;
        // Holes keep their colour, so a renderer that ignores alpha still shows leaves.
        int a = h(seed_id + 7855, x, y) % 100 >= 20 ? 255 : 0;
        // Green takes the full swing of 15 either way, red a third and blue a quarter, so the
        // leaves vary mainly in green.
        return Texel{r + v / 3, g + v, b + v / 4, a};
    });
}

Layer gen_species_log_side(std::uint32_t seed_id, int r, int g, int b) {
    return paint([&](int x, int y) {
        std::uint32_t hs = h(seed_id, x, y);
        int v = mod(hs, 15) - 7;
        // Every fourth column is a dark groove, and about a third of the texels in the column
        // beside it join in, which roughens the edge.
        bool dark = x % 4 == 0 || (x % 4 == 1 && hs % 3 == 0);
        Texel base = dark ? rgb(74 * r / 100, 74 * g / 100, 75 * b / 100) : rgb(r, g, b);
        return rgb(base.r + v, base.g + 2 * v / 3, base.b + v / 2);
    });
}

// Ring class 0..2 of a log end, from the distance to the exact middle.
static int ring_class(int x, int y) {
    // The middle lies between texels 7 and 8, hence 7.5. The factor 1.5 repeats the three classes
    // every 2 texels: (10, 7) is about 2.55 away, which gives 3 and so class 0.
    float dx = static_cast<float>(x) - 7.5f;
    float dy = static_cast<float>(y) - 7.5f;
    float d = std::sqrt(dx * dx + dy * dy);
    return static_cast<int>(1.5f * d) % 3;
}

Layer gen_species_log_top(std::uint32_t seed_id, int r, int g, int b) {
    return paint([&](int x, int y) {
        int o = mod(h(seed_id, x, y), 11) - 5;
        Texel base;
        switch (ring_class(x, y)) {
            case 0: base = rgb(r, g, b); break;
            case 1: base = rgb(81 * r / 100, 77 * g / 100, 75 * b / 100); break;
            default: base = rgb(69 * r / 100, 65 * g / 100, 62 * b / 100); break;
        }
        return plus(base, o);
    });
}

namespace {

// d runs from 0 to 10 for metal and boards; i is the same noise halved, -2 to 2, for the darker
// parts.
struct ChestNoise {
    int d, i;
};

ChestNoise chest_noise(std::uint32_t seed_id, int x, int y) {
    int d = mod(h(seed_id, x, y), 11);
    return {d, (d - 5) / 2};
}

// Clamped at once so that seam_darken subtracts from the colour as it would be shown.
Texel chest_boards(int r, int g, int b, int d) { return rgb(clamp8(r + d - 5), clamp8(g + d - 5), clamp8(b + d - 5)); }

Texel seam_darken(Texel t) { return rgb(std::max(0, t.r - 22), std::max(0, t.g - 18), std::max(0, t.b - 10)); }

}  // namespace

Layer gen_chest_side_tinted(int r, int g, int b) {
    return paint([&](int x, int y) {
        auto [d, i] = chest_noise(3600, x, y);
        Texel half = rgb(r / 2 + i, g / 2 + i, b / 2 + i);
        // The order of the tests settles overlaps: the metal band comes before the edges, so (0,
        // 6) is metal, and the dark lock comes before the boards.
        if (y == 6 || y == 7) return rgb(155 + d, 155 + d, 160 + d);
        if (x == 0 || x == 15) return half;
        if ((y == 8 || y == 9) && (x == 7 || x == 8)) return rgb(35 + i, 28 + i, 20 + i);
        if (y == 0 || y == 15) return half;
        Texel t = chest_boards(r, g, b, d);
        return (x == 4 || x == 8 || x == 12) ? seam_darken(t) : t;
    });
}

Layer gen_chest_top_tinted(int r, int g, int b) {
    return paint([&](int x, int y) {
        auto [d, i] = chest_noise(3500, x, y);
        Texel half = rgb(r / 2 + i, g / 2 + i, b / 2 + i);
        Texel fifths = rgb(2 * r / 5 + i, 2 * g / 5 + i, 2 * b / 5 + i);
        bool seam = y == 7 || y == 8;
        // The edge test comes first but still honours the seam, so rows 7 and 8 run dark across
        // the full width.
        if (x == 0 || x == 15) return seam ? fifths : half;
        if ((y == 6 || y == 9) && x >= 6 && x <= 9) return rgb(160 + d, 160 + d, 165 + d);
        if (seam) return fifths;
        if (y == 0 || y == 15) return half;
        Texel t = chest_boards(r, g, b, d);
        return (y == 4 || y == 12) ? seam_darken(t) : t;
    });
}

// ---------------------------------------------------------------- the layer list

namespace {

struct Recolour {
    MobType mob;
    std::vector<std::uint32_t> sources;
};

// Sources are indices of recipe layers, and their order fixes where the copies land. The table
// adds 47 layers, 459–505, with Fox at 459–464. A new row in the middle shifts all that follow.
const std::array<Recolour, 9>& mob_recolours() {
    static const std::array<Recolour, 9> table = {{
        {MobType::Fox, {46, 44, 45, 41, 42, 43}},
        {MobType::Cat, {46, 44, 45, 41, 42, 43}},
        {MobType::Crab, {46, 44, 45, 41, 42, 43}},
        {MobType::PolarBear, {21, 19, 20, 16, 17, 18}},
        {MobType::Reindeer, {21, 19, 20, 16, 17, 18}},
        {MobType::Donkey, {21, 19, 20, 16, 17, 18}},
        {MobType::Mule, {21, 19, 20, 16, 17, 18}},
        {MobType::Parrot, {31, 30, 32, 33}},
        {MobType::GlowSquid, {219}},
    }};
    return table;
}

std::uint8_t round_channel(float v) {
    // std::round rounds halves away from zero; clamp before the byte cast.
    return clamp8(static_cast<int>(std::clamp(std::round(v), -1.0f, 256.0f)));
}

}  // namespace

// Keeps the source's light and dark pattern and takes the hue from colour. Brightness is scaled to
// a mean of 200: with a mean of 100, a texel of 120 becomes 240, and a colour channel of 0.5 makes
// it 120.
Layer mob_recolour(const Layer& source, const std::array<float, 3>& colour) {
    std::array<float, 256> lum{};
    float sum = 0.0f;
    for (std::size_t t = 0; t < 256; ++t) {
        const std::uint8_t* p = source.data() + 4 * t;
        lum[t] = 0.299f * static_cast<float>(p[0]) + 0.587f * static_cast<float>(p[1]) +
                 0.114f * static_cast<float>(p[2]);
        sum += lum[t];
    }
    // The floor of 1 avoids dividing by zero for a black source.
    float mean = std::max(sum / 256.0f, 1.0f);
    float scale = 200.0f / mean;
    // Starting from a copy carries the alpha over, since the loop writes just the three colours.
    Layer out = source;
    for (std::size_t t = 0; t < 256; ++t) {
        float l = lum[t] * scale;
        out[4 * t + 0] = round_channel(l * colour[0]);
        out[4 * t + 1] = round_channel(l * colour[1]);
        out[4 * t + 2] = round_channel(l * colour[2]);
    }
    return out;
}

std::vector<Layer> generate_textures() {
    std::vector<Layer> layers;
    layers.reserve(TEXTURE_KEY_COUNT);
    for (std::uint32_t i = 0; i < 459; ++i) layers.push_back(recipe_layer(i));
    for (const Recolour& entry : mob_recolours()) {
        // The colour is the mob definition's own; a missing definition stops the program.
        const std::array<float, 3> colour = mob_def(entry.mob).color;
        // mob_recolour returns a finished layer before push_back runs, so its reference into
        // layers is no longer in use if the list moves.
        for (std::uint32_t src : entry.sources) layers.push_back(mob_recolour(layers.at(src), colour));
    }
    return layers;
}

const std::vector<Layer>& cached_textures() {
    // Built on the first call, once even when several threads ask together; the reference stays
    // valid afterwards.
    static const std::vector<Layer> cache = generate_textures();
    return cache;
}

// ---------------------------------------------------------------- wallpaper colours

const std::array<WallpaperColour, 16>& wallpaper_colours() {
    // Block 158 has no row, so wallpaper_rgba averages its texture instead.
    static constexpr std::array<WallpaperColour, 16> table = {{
        {145, 238, 238, 238}, {146, 34, 34, 40},    {147, 199, 46, 41},   {148, 62, 92, 209},
        {149, 237, 214, 56},  {150, 224, 128, 41},  {151, 82, 158, 61},   {152, 133, 66, 173},
        {153, 234, 148, 184}, {154, 143, 214, 82},  {155, 122, 184, 235}, {156, 115, 115, 122},
        {157, 184, 184, 190}, {159, 115, 75, 45},   {160, 56, 184, 196},  {161, 209, 70, 166},
    }};
    return table;
}

std::uint32_t wallpaper_rgba(std::uint16_t block_id) {
    // Red sits in the lowest byte, as unpack expects: block 146 with 34, 34, 40 packs to
    // 0xFF282222.
    auto pack = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) { return 0xFF000000u | (b << 16) | (g << 8) | r; };
    for (const WallpaperColour& w : wallpaper_colours())
        if (w.block_id == block_id) return pack(w.r, w.g, w.b);

    static const BlockRegistry registry;
    const std::uint32_t layer_index = registry.tex_side(block_id);
    const std::vector<Layer>& layers = cached_textures();
    // An index outside the list gives an opaque mid grey, 120 in each channel.
    if (layer_index >= layers.size()) return 0xFF787878u;
    const Layer& layer = layers[layer_index];
    std::uint64_t sum[3] = {0, 0, 0};
    std::uint64_t count = 0;
    for (std::size_t t = 0; t + 3 < layer.size(); t += 4) {
        // Fully transparent texels are left out so that holes do not pull the average towards
        // their hidden colour.
        if (layer[t + 3] == 0) continue;
        for (int c = 0; c < 3; ++c) sum[c] += layer[t + c];
        ++count;
    }
    // A layer with nothing visible has no average; returning here also avoids a division by zero.
    if (count == 0) return 0xFF787878u;
    return pack(static_cast<std::uint32_t>(sum[0] / count), static_cast<std::uint32_t>(sum[1] / count),
                static_cast<std::uint32_t>(sum[2] / count));
}

}  // namespace morvatel::texture_gen
