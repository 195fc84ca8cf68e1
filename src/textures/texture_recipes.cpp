// The recipe of every drawn layer, 0–458, by key index. Layers 459–505 are
// recolourings of earlier layers and are made in texture_gen.cpp.
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

#include "textures/texel.hpp"

namespace morvatel::texture_gen {
namespace {

// ---------------------------------------------------------------- terrain, wood, bed, ores

Texel dirt_colour(int v) { return rgb(134 + v, 96 + 7 * v / 10, 67 + v / 2); }

// Two brightness ranges that meet without overlapping: 91..115 for about one texel in thirteen,
// 116..140 for the others. One hash serves both the choice and the shade. Since 13 and 25 share no
// factor, picking multiples of 13 still leaves all 25 shades reachable.
Layer stone() {
    return paint([](int x, int y) {
        std::uint32_t hs = h(100, x, y);
        return grey(hs % 13 == 0 ? 91 + mod(hs, 25) : 116 + mod(hs, 25));
    });
}

Layer grass_side() {
    return paint([](int x, int y) {
        std::uint32_t hs = h(400, x, y);
        int v = mod(hs, 21) - 10;
        // The fringe depth is 3, 4 or 5, so rows 0 to 2 are always grass and rows from 5 down
        // always dirt. Each texel hashes its own row as well, so the edge is ragged texel by texel
        // and a dirt texel can sit above a grass one. Example: hs % 21 == 8 gives v = -2 and depth
        // 5, so a texel in row 4 is still grass.
        if (y < 3 + mod(hs, 3)) return rgb(85 + v / 3, 140 + v, 43 + v / 4);
        return dirt_colour(v);
    });
}

Layer oak_log_side() {
    return paint([](int x, int y) {
        std::uint32_t hs = h(700, x, y);
        int v = mod(hs, 15) - 7;
        // Columns 0, 4, 8 and 12 are dark throughout; the column to the right of each is dark in
        // about a third of its texels, which roughens the edge of the groove.
        bool dark = x % 4 == 0 || (x % 4 == 1 && hs % 3 == 0);
        Texel base = dark ? rgb(75, 56, 36) : rgb(101, 76, 48);
        // The three channels take the offset at different strengths, and integer division
        // truncates toward zero. With v = -7 on the dark base the result is (75 - 7, 56 - 4, 36 -
        // 3) = (68, 52, 33).
        return rgb(base.r + v, base.g + 2 * v / 3, base.b + v / 2);
    });
}

Layer oak_log_top() {
    return paint([](int x, int y) {
        static constexpr std::array<Texel, 3> RINGS = {rgb(160, 130, 80), rgb(130, 100, 60), rgb(110, 85, 50)};
        // The rings are centred on 7.5, the true middle of an even-sided layer, so the pattern is
        // symmetric on all four sides.
        float dx = static_cast<float>(x) - 7.5f;
        float dy = static_cast<float>(y) - 7.5f;
        // Each ring is two thirds of a texel wide. The distance is never negative, so the
        // remainder is a valid index into RINGS. Example: at (7, 7) the distance is 0.707, times
        // 1.5 is 1.06, so m = 1 and the centre takes the middle colour.
        int m = static_cast<int>(1.5f * std::sqrt(dx * dx + dy * dy)) % 3;
        return plus(RINGS[m], mod(h(800, x, y), 11) - 5);
    });
}

Layer crafting_table_top() {
    return paint([](int x, int y) {
        // Testing the ring before the grid lines lets the ring colour win wherever a line at 5 or
        // 10 runs into it.
        if (on_ring(x, y)) return rgb(90, 60, 30);
        if (x == 5 || x == 10 || y == 5 || y == 10) return rgb(100, 70, 35);
        std::uint32_t hs = hx(555, x, y);
        return rgb(160 + mod(hs, 20), 120 + mod(hs, 15), 70 + mod(hs, 10));
    });
}

Layer bed_top() {
    return paint([](int x, int y) {
        // The tests run in a fixed order and each relies on the ones before it: row 15 is the
        // board, rows 7 to 14 the blanket with a lighter diagonal every fourth texel, and only
        // rows 0 to 6 reach the last two lines. There columns 0 and 15 stay red, rows 0 to 5 are
        // pale and row 6 is the darker edge below them.
        if (y == 15) return rgb(110, 75, 35);
        if (y >= 7) return (x + y) % 4 == 0 ? rgb(220, 60, 60) : rgb(195, 35, 35);
        if (x == 0 || x == 15) return rgb(195, 35, 35);
        return y <= 5 ? rgb(240, 240, 232) : rgb(175, 175, 165);
    });
}

Layer bed_side() {
    return paint([](int x, int y) {
        if (y <= 6) {
            // Red is lowered by the noise while green and blue are raised, so the cloth varies in
            // saturation as well as brightness. The lower part uses seed 921 so that its grain
            // does not continue this one.
            std::uint32_t hs = hx(920, x, y);
            return rgb(195 - mod(hs, 8), 35 + mod(hs, 6), 35 + mod(hs, 5));
        }
        if (y == 7) return rgb(80, 18, 18);
        std::uint32_t hs = hx(921, x, y);
        return rgb(110 + mod(hs, 22), 75 + mod(hs, 15), 35 + mod(hs, 10));
    });
}

// ---------------------------------------------------------------- farm animals

// Flat layers made of a fill and inclusive rectangles drawn in order.
struct Rect {
    // Bounds are given as x0, x1, y0, y1, not as two corner points, and both ends are included.
    // Rect{4, 11, 0, 7, ...} covers columns 4 to 11 and rows 0 to 7, and a single texel repeats
    // its coordinate.
    int x0, x1, y0, y1;
    Texel colour;
};

// The last rectangle that contains a texel wins, so details must be listed after the areas they
// lie on. In layer 16 the texel (6, 13) first takes the muzzle colour from Rect{5, 10, 12, 14} and
// is then overwritten by Rect{6, 6, 13, 13}. N is deduced from the std::array the caller builds.
template <std::size_t N>
Layer flat(Texel fill, const std::array<Rect, N>& rects) {
    return paint([&](int x, int y) {
        Texel t = fill;
        for (const Rect& r : rects)
            if (in_rect(x, y, r.x0, r.x1, r.y0, r.y1)) t = r.colour;
        return t;
    });
}

Layer flat(Texel fill) { return paint([&](int, int) { return fill; }); }

constexpr Texel COW = rgb(139, 90, 43);
constexpr Texel CREAM = rgb(230, 220, 200);
constexpr Texel PIG = rgb(240, 170, 170);
constexpr Texel SHEEP_FACE = rgb(215, 195, 165);

Layer cow_body_side() {
    return paint([](int x, int y) {
        std::uint32_t hs = hx(42, x, y);
        // Two overlapping regions of cream speckle, one in three inside columns 3 to 13 and one in
        // five inside rows 5 to 11. Where both apply, 7 of every 15 hash remainders turn cream (1
        // - 2/3 × 4/5), so the patch is densest in the middle of the flank.
        if ((hs % 3 == 0 && x >= 3 && x <= 13) || (hs % 5 == 0 && y >= 5 && y <= 11)) return CREAM;
        return rgb(139 + mod(hs, 15), 90 + mod(hs, 10), 43);
    });
}

// Uniform noise: base + (h % n) on every channel.
Layer uniform(std::uint32_t seed_id, bool xor_hash, std::uint32_t n, Texel base) {
    // The offset runs from 0 to n - 1 and only brightens, so base is the darkest colour and the
    // channels keep their distances from each other. Layer 5, with n = 17 and red 211, spans red
    // 211..227. The flag selects which hash is used; switching it gives a different grain from the
    // same seed.
    return paint([=](int x, int y) {
        std::uint32_t hs = xor_hash ? hx(seed_id, x, y) : h(seed_id, x, y);
        return plus(base, mod(hs, n));
    });
}

// Uniform noise with a speckle of another colour where hash(speckle_seed) % m == 0.
Layer speckled(std::uint32_t seed_id, std::uint32_t n, Texel base, std::uint32_t speckle_seed, std::uint32_t m,
               Texel speck) {
    // Speckle and ground use separate seeds, so where a speck falls says nothing about the shade
    // around it. A speck replaces the ground completely and carries no noise. m is a divisor and
    // must not be zero.
    return paint([=](int x, int y) {
        if (hx(speckle_seed, x, y) % m == 0) return speck;
        return plus(base, mod(hx(seed_id, x, y), n));
    });
}

Layer pig_head_side() {
    return paint([](int x, int y) {
        const Texel ear = rgb(215, 145, 145);
        // The ear is a small staircase in the top left corner, three texels wide in row 0, two in
        // row 1 and one in row 2. It is tested before the speckle so that it stays one solid
        // colour.
        if ((y == 0 && x <= 2) || (y == 1 && x <= 1) || (y == 2 && x == 0)) return ear;
        if (x == 12 && (y == 6 || y == 7)) return rgb(30, 20, 20);
        if (hx(410, x, y) % 11 == 0) return rgb(230, 160, 160);
        return PIG;
    });
}

Layer sheep_head_top() {
    return paint([](int x, int y) {
        if (in_rect(x, y, 4, 11, 4, 11)) return plus(rgb(235, 235, 227), mod(hx(510, x, y), 20));
        return rgb(200, 180, 150);
    });
}

Layer sheep_body_end() {
    return paint([](int x, int y) { return hx(514, x, y) % 9 == 0 ? rgb(220, 220, 210) : rgb(240, 240, 232); });
}

// ---------------------------------------------------------------- early items

Layer leather() {
    Layer layer = paint([](int x, int y) {
        int c = mod(hx(810, x, y), 18);
        // Blue gets a third of the offset and therefore hardly moves: c = 0 gives 36 and c = 17
        // gives 42, while red and green move by the full 17.
        return rgb(140 + c, 80 + c, (110 + c) / 3);
    });
    // Drawn after the noise so the stitches replace it: every third column from 1 to 13, in row 1.
    for (int x : {1, 4, 7, 10, 13}) put(layer, x, 1, rgb(60, 35, 15));
    return layer;
}

Layer feather() {
    // Vane spans (left x0..x1 and right x0..x1) for rows 2..13.
    static constexpr std::array<std::array<int, 4>, 12> VANE = {{{6, 7, 9, 10},
                                                                  {5, 7, 9, 11},
                                                                  {5, 7, 9, 11},
                                                                  {4, 7, 9, 12},
                                                                  {4, 7, 9, 12},
                                                                  {3, 7, 9, 13},
                                                                  {3, 7, 9, 13},
                                                                  {3, 7, 9, 13},
                                                                  {4, 7, 9, 12},
                                                                  {4, 7, 9, 12},
                                                                  {5, 7, 9, 11},
                                                                  {5, 7, 9, 11}}};
    return paint([](int x, int y) {
        const Texel shaft = rgb(200, 195, 170);
        // The shaft comes first and fills column 8 in every vane row, the gap between the left
        // span, which ends at 7, and the right span, which starts at 9. Column 7 joins it only in
        // rows 1 and 14, making both ends two texels wide.
        if ((x == 8 && y >= 1 && y <= 14) || (x == 7 && (y == 1 || y == 14))) return shaft;
        if (y >= 2 && y <= 13) {
            // The row guard above keeps the index within 0..11. Row 7, for example, reads VANE[5]
            // = {3, 7, 9, 13} and fills columns 3 to 7 and 9 to 13, one of the three widest rows.
            const auto& s = VANE[y - 2];
            if ((x >= s[0] && x <= s[1]) || (x >= s[2] && x <= s[3])) return rgb(230, 230, 220);
        }
        return rgb(240, 240, 235);
    });
}

Layer raw_porkchop() {
    return paint([](int x, int y) {
        // Three fixed streaks that leave a two-texel margin at each side; the rest is noise where
        // red and green share the remainder by 18 and so rise together.
        if (x >= 2 && x <= 13 && (y == 3 || y == 9 || y == 13)) return rgb(245, 230, 220);
        std::uint32_t hs = hx(816, x, y);
        return rgb(235 + mod(hs, 18), 140 + mod(hs, 18), 130 + mod(hs, 12));
    });
}

Layer string_item() {
    return paint([](int x, int y) {
        // Short two-texel dashes on a grid of six: columns 0 and 1 in rows 0, 6 and 12, columns 3
        // and 4 in rows 3, 9 and 15, each counted modulo six. The half-step shift between the two
        // sets gives a woven look.
        bool mark = (y % 6 == 0 && x % 6 <= 1) || (y % 6 == 3 && (x % 6 == 3 || x % 6 == 4));
        return mark ? rgb(175, 170, 160) : rgb(210, 205, 195);
    });
}

Layer grey_powder() {
    return paint([](int x, int y) {
        std::uint32_t hs = hx(820, x, y);
        // A hash divisible by both 19 and 17 becomes a dark grain because this test is first. The
        // ground shade comes from seed 819, so it is independent of where the grains fall.
        if (hs % 19 == 0) return rgb(25, 25, 25);
        if (hs % 17 == 0) return rgb(200, 200, 210);
        int c = mod(hx(819, x, y), 25);
        return rgb(60 + c, 60 + c, 65 + c);
    });
}

// Per-channel noise from one hash: base + (h % n) channel by channel.
Layer per_channel(std::uint32_t seed_id, Texel base, std::array<std::uint32_t, 3> n) {
    // One hash is reduced by a different modulus for each channel, so the hue wanders a little,
    // unlike uniform, where all channels move together. Channels given equal moduli still move in
    // step. No modulus may be zero.
    return paint([=](int x, int y) {
        std::uint32_t hs = hx(seed_id, x, y);
        return rgb(base.r + mod(hs, n[0]), base.g + mod(hs, n[1]), base.b + mod(hs, n[2]));
    });
}

// ---------------------------------------------------------------- minerals, metals, glass

Layer glass() {
    Layer layer = paint([](int x, int y) {
        int c = mod(hx(1210, x, y), 25);
        // The pane is partly transparent, with alpha 200 inside and a denser 240 on the ring. The
        // largest channel value is 220 + 24 = 244, so the noise cannot overflow a byte.
        return Texel{210 + c, 215 + c, 220 + c, on_ring(x, y) ? 240 : 200};
    });
    // The glint at (1, 1), (2, 2) and (3, 3) is put on afterwards, since the painting step would
    // otherwise cover it with noise.
    for (int i = 1; i <= 3; ++i) put(layer, i, i, rgb(255, 255, 255));
    return layer;
}

Layer coal_block() {
    return paint([](int x, int y) {
        if (hx(1311, x, y) % 23 == 0) return rgb(60, 60, 65);
        return grey(18 + mod(hx(1310, x, y), 16));
    });
}

Layer iron_block() {
    Layer layer = paint([](int x, int y) {
        if (on_ring(x, y)) return grey(165);
        return plus(rgb(195, 195, 187), mod(hx(1312, x, y), 30));
    });
    // The four rivets mirror each other, as 2 and 13 add up to 15. The explicit std::pair on the
    // first element fixes the list's type, which lets the others be plain braces.
    for (auto [x, y] : {std::pair{2, 2}, {13, 2}, {2, 13}, {13, 13}}) put(layer, x, y, grey(130));
    return layer;
}

Layer diamond_block() {
    Layer layer = per_channel(1313, rgb(100, 200, 220), {20, 30, 25});
    const Texel pale = rgb(230, 250, 250);
    // The highlight is three centred runs of 3, 7 and 5 texels in rows 5, 6 and 7. It overwrites
    // the noise, so those texels are the same flat colour whatever the seed.
    for (int x = 6; x <= 8; ++x) put(layer, x, 5, pale);
    for (int x = 4; x <= 10; ++x) put(layer, x, 6, pale);
    for (int x = 5; x <= 9; ++x) put(layer, x, 7, pale);
    return layer;
}

// A magenta and dark grey checkerboard of 4×4 squares. Besides being the recipe of layer 104, it
// is what recipe_layer returns for an index that no recipe handles, so it should stay easy to
// spot.
Layer placeholder() {
    return paint([](int x, int y) { return (x / 4 + y / 4) % 2 == 0 ? rgb(255, 0, 255) : grey(40); });
}

// Background shared by pure_deepslate and every deepslate_grade layer. The seed is fixed here, so
// these layers match texel for texel wherever nothing is drawn on top; a change to this line
// changes all of them. Red and green span 55..82, with blue 8 higher.
Texel deep_stone(int x, int y) {
    int c = mod(hx(4101, x, y), 28);
    return rgb(55 + c, 55 + c, 63 + c);
}

Layer pure_deepslate() {
    return paint([](int x, int y) {
        std::uint32_t pit = hx(4102, x, y);
        // The same hash decides that a pit is here and how dark it is. 47 and 12 share no factor,
        // so all twelve shades still occur. The pits span 35..46 in red, below the lowest stone
        // value of 55.
        if (pit % 47 == 0) {
            int d = mod(pit, 12);
            return rgb(35 + d, 35 + d, 41 + d);
        }
        return deep_stone(x, y);
    });
}

// A vein covers about one texel in chance, so a smaller chance means a richer layer. Both chance
// and spread are divisors and must be above zero.
struct Vein {
    std::uint32_t seed_id, chance, spread;
    Texel base;
};

// Deep stone with blue veins, then optional orange specks drawn over them.
Layer deepslate_grade(Vein blue, std::uint32_t orange_seed, std::uint32_t orange_chance, Texel orange) {
    return paint([=](int x, int y) {
        // Orange is tested first, which is what places it over the blue. A chance of 0 turns the
        // specks off, and the comparison in front of the remainder is needed to avoid dividing by
        // zero in that case.
        if (orange_chance != 0 && hx(orange_seed, x, y) % orange_chance == 0) return orange;
        std::uint32_t v = hx(blue.seed_id, x, y);
        // The shade reuses the hash that chose the texel, so the factors shared by chance and
        // spread limit the shades. Chance 30 with spread 20 leaves only offsets 0 and 10, 14 with
        // 20 leaves the ten even ones, and 7 with 30 leaves all thirty.
        if (v % blue.chance == 0) return plus(blue.base, mod(v, blue.spread));
        return deep_stone(x, y);
    });
}

Layer zedaru_block() {
    Layer layer = per_channel(4301, rgb(220, 130, 30), {30, 25, 20});
    // The falling diagonal is two texels wide, and the y <= 14 test keeps its second texel from
    // landing in column 16.
    for (int y = 0; y < 16; ++y) {
        put(layer, y, y, rgb(255, 220, 140));
        if (y <= 14) put(layer, y + 1, y, rgb(255, 230, 160));
    }
    // The rising diagonal is drawn last and therefore wins where the two meet. They share exactly
    // one texel, (8, 7), because 15 - y equals y + 1 only at y = 7.
    for (int y = 0; y < 16; ++y) put(layer, 15 - y, y, rgb(255, 200, 110));
    return layer;
}

Layer rock_salt() {
    return paint([](int x, int y) {
        // Diagonal bands, two texels light and three dark along each row. Each colour has its own
        // seed, so the grain does not run on from one band into the next.
        if ((x + y) % 5 <= 1) {
            int c = mod(h(4001, x, y), 10);
            return rgb(235 + c, 220 + c, 220 + c);
        }
        int c = mod(h(4000, x, y), 11);
        return rgb(190 + c, 180 + c, 175 + c);
    });
}

Layer salt_lick() {
    return paint([](int x, int y) {
        int c = mod(h(4100, x, y), 9);
        // A percentage roll, separate from the shade roll above: 0 to 5 gives the brown grains and
        // 6 to 11 the greenish ones, 6 per cent each, and the remaining 88 per cent are pale salt.
        int v = mod(h(4101, x, y), 100);
        if (v < 6) return rgb(116 + c, 91 + c, 41 + c);
        if (v <= 11) return rgb(91 + c, 96 + c, 61 + c);
        return rgb(221 + c, 214 + c, 196 + c);
    });
}

// ---------------------------------------------------------------- item icons

Layer torch() {
    // Rows 3 to 7 of the layer, columns 6 to 9. An entry of Texel{} has alpha 0 and marks a hole:
    // the loop below skips it, so the dark background shows through at the two right-hand corners
    // instead of a transparent texel.
    static constexpr std::array<std::array<Texel, 4>, 5> FLAME = {{
        {rgb(155, 115, 50), rgb(175, 135, 50), rgb(155, 115, 50), Texel{}},
        {rgb(215, 175, 50), rgb(255, 240, 200), rgb(255, 240, 200), rgb(155, 115, 50)},
        {rgb(235, 195, 50), rgb(255, 220, 150), rgb(255, 220, 150), rgb(175, 135, 50)},
        {rgb(215, 175, 50), rgb(235, 195, 50), rgb(215, 175, 50), rgb(155, 115, 50)},
        {rgb(155, 115, 50), rgb(175, 135, 50), rgb(155, 115, 50), Texel{}},
    }};
    // The stick occupies columns 7 and 8 from row 8 down, directly below the last flame row, 3 + 4
    // = 7, so the two never overlap.
    Layer layer = flat(rgb(18, 14, 10), std::array{Rect{7, 8, 8, 15, rgb(110, 75, 35)}});
    for (int row = 0; row < 5; ++row)
        for (int i = 0; i < 4; ++i)
            if (FLAME[row][i].a != 0) put(layer, 6 + i, 3 + row, FLAME[row][i]);
    return layer;
}

Layer iron_ingot() {
    return paint([](int x, int y) {
        // Everything outside the bar is dismissed first, so the later tests only shape its inside.
        // The highlight in row 4 and the shadow in row 11 stop at columns 4 and 11; the bar's four
        // corner texels therefore take ordinary noise, which softens the outline.
        if (!in_rect(x, y, 3, 12, 4, 11)) return rgb(60, 60, 65);
        if (x >= 4 && x <= 11 && y == 4) return rgb(230, 230, 235);
        if (x >= 4 && x <= 11 && y == 11) return rgb(145, 145, 150);
        return plus(rgb(195, 195, 197), mod(hx(1410, x, y), 25));
    });
}

// The per_channel noise with a flat speck laid over about one texel in m. The speck has its own
// seed, so its position is independent of the colour noise.
Layer cooked_with_speckle(std::uint32_t seed_id, Texel base, std::array<std::uint32_t, 3> n, std::uint32_t speck_seed,
                          std::uint32_t m, Texel speck) {
    return paint([=](int x, int y) {
        if (hx(speck_seed, x, y) % m == 0) return speck;
        std::uint32_t hs = hx(seed_id, x, y);
        return rgb(base.r + mod(hs, n[0]), base.g + mod(hs, n[1]), base.b + mod(hs, n[2]));
    });
}

Layer cooked_porkchop() {
    Layer layer = per_channel(1413, rgb(195, 140, 105), {22, 18, 14});
    const Texel grill = rgb(130, 80, 55);
    // Grill marks mostly in pairs with a one-texel gap. Rows 9 and 12 start one column earlier
    // than row 4 and run to column 13, so the marks are staggered rather than stacked.
    for (int x : {3, 4, 6, 7, 9, 10, 12, 13}) put(layer, x, 4, grill);
    for (int y : {9, 12})
        for (int x : {2, 4, 5, 7, 8, 10, 11, 13}) put(layer, x, y, grill);
    return layer;
}

Layer cooked_mutton() {
    return paint([](int x, int y) {
        if (x == 0 || x == 15) return rgb(215, 200, 175);
        std::uint32_t hs = hx(1416, x, y);
        return rgb(145 + mod(hs, 22), 70 + mod(hs, 18), 55 + mod(hs, 14));
    });
}

Layer raw_mutton() {
    return paint([](int x, int y) {
        // Fat borders three texels wide on both sides, columns 0 to 2 and 13 to 15, leaving ten
        // columns of meat.
        if (x <= 2 || x >= 13) return rgb(235, 220, 200);
        std::uint32_t hs = hx(818, x, y);
        return rgb(215 + mod(hs, 22), 100 + mod(hs, 18), 85 + mod(hs, 12));
    });
}

Layer arrow() {
    Layer layer = flat(rgb(35, 28, 22));
    const Texel shaft = rgb(200, 175, 130);
    // The upper shaft row begins at column 3 and the lower at column 2, exactly where the
    // fletching list below stops in each row, so neither covers the other.
    for (int x = 3; x <= 12; ++x) put(layer, x, 7, shaft);
    for (int x = 2; x <= 12; ++x) put(layer, x, 8, shaft);
    for (auto [x, y] : {std::pair{0, 5}, {0, 6}, {1, 6}, {0, 7}, {1, 7}, {2, 7}, {0, 8}, {1, 8}, {0, 9}})
        put(layer, x, y, rgb(230, 230, 220));
    // The head takes columns 13 to 15, just past the shaft's end at 12, and gets brighter toward
    // the point.
    for (int y : {7, 8}) {
        put(layer, 13, y, rgb(195, 195, 200));
        put(layer, 14, y, rgb(230, 230, 235));
        put(layer, 15, y, rgb(255, 255, 255));
    }
    return layer;
}

Layer zedaru_item() {
    Layer layer = paint([](int x, int y) {
        // A diamond of all texels within six steps of (8, 8), counted along rows and columns, so
        // it spans 2 to 14 both ways. Everything outside is transparent.
        if (std::abs(x - 8) + std::abs(y - 8) > 6) return Texel{};
        // The lit face is a rectangle that the diamond test has already trimmed: row 8 is lit from
        // column 2, but row 6 only from column 4, as two of the six steps are used up vertically.
        if (x <= 8 && y >= 6 && y <= 10) return rgb(255, 200, 130);
        return rgb(235, 140, 40);
    });
    // Dark facets on the four tips of the diamond and on four points at (4, 4) and its mirror
    // positions. Those four are eight steps from the centre, so they stand alone on transparent
    // ground and must be put after the shape is painted.
    for (auto [x, y] : {std::pair{8, 2}, {8, 14}, {2, 8}, {14, 8}, {4, 4}, {12, 4}, {4, 12}, {12, 12}})
        put(layer, x, y, rgb(90, 40, 10));
    for (auto [x, y] : {std::pair{8, 0}, {8, 1}, {8, 15}}) put(layer, x, y, rgb(235, 140, 40));
    return layer;
}

// ---------------------------------------------------------------- crops and plants

Layer tall_grass() {
    Layer layer = flat(rgb(32, 60, 24));
    struct Blade {
        int x, y0;
    };
    // Each blade is two texels wide and runs from its own top row down to row 13. Both columns use
    // the hash of the left one, so the right column is an exact darker copy, lower by 20, 20 and
    // 15, and reads as the shaded side.
    for (Blade blade : {Blade{3, 5}, Blade{7, 2}, Blade{11, 4}}) {
        for (int y = blade.y0; y <= 13; ++y) {
            std::uint32_t hs = hx(1510, blade.x, y);
            put(layer, blade.x, y, rgb(60 + mod(hs, 22), 145 + mod(hs, 30), 40 + mod(hs, 18)));
            put(layer, blade.x + 1, y, rgb(40 + mod(hs, 22), 125 + mod(hs, 30), 25 + mod(hs, 18)));
        }
    }
    for (int x : {6, 7, 10}) put(layer, x, 14, rgb(100, 175, 60));
    return layer;
}

Layer tilled_soil() {
    return paint([](int x, int y) {
        int v = mod(h(2600, x, y), 17) - 8;
        // Bit 2 of y is set in rows 4 to 7 and 12 to 15, which gives two raised and two sunken
        // strips of four rows. The layer holds whole periods, so the furrows continue across
        // neighbouring blocks.
        int ridge = (y & 4) ? 18 : 0;
        return rgb(78 + ridge + v, 46 + ridge + v * 3 / 5, 22 + ridge + v / 2);
    });
}

// One gen_crop_stage call: index is the layer's key index, and the other three are its arguments,
// with the colour packed only when table_layer makes the call.
struct CropRow {
    std::uint32_t index, seed_id;
    Texel colour;
    std::uint32_t stage;
};

// Stages run from 0 to 3 in groups of four, except the last nine rows, which are three groups with
// stages 0 to 2. The order of rows does not matter to the lookup, but an index must not be
// repeated, since only the first match is used.
constexpr CropRow CROP_STAGES[] = {
    {118, 118, rgb(60, 105, 30), 0},     {119, 119, rgb(80, 120, 30), 1},     {120, 120, rgb(160, 145, 50), 2},
    {121, 121, rgb(220, 190, 60), 3},    {122, 122, rgb(50, 100, 30), 0},     {123, 123, rgb(60, 115, 30), 1},
    {124, 124, rgb(80, 135, 35), 2},     {125, 125, rgb(110, 155, 40), 3},    {126, 126, rgb(45, 95, 30), 0},
    {127, 127, rgb(55, 110, 30), 1},     {128, 128, rgb(75, 130, 35), 2},     {129, 129, rgb(95, 145, 40), 3},
    {137, 2800, rgb(70, 130, 35), 0},    {138, 2801, rgb(90, 145, 35), 1},    {139, 2802, rgb(140, 165, 50), 2},
    {140, 2803, rgb(230, 195, 60), 3},   {160, 3000, rgb(80, 130, 45), 0},    {161, 3001, rgb(110, 155, 50), 1},
    {162, 3002, rgb(160, 175, 55), 2},   {163, 3003, rgb(220, 200, 90), 3},   {247, 4350, rgb(232, 232, 222), 0},
    {248, 4351, rgb(232, 232, 222), 1},  {249, 4352, rgb(232, 232, 222), 2},  {250, 4353, rgb(232, 232, 222), 3},
    {251, 4360, rgb(60, 130, 50), 0},    {252, 4361, rgb(60, 130, 50), 1},    {253, 4362, rgb(60, 130, 50), 2},
    {254, 4363, rgb(60, 130, 50), 3},    {279, 4500, rgb(140, 168, 100), 0},  {280, 4501, rgb(105, 131, 164), 1},
    {281, 4502, rgb(87, 111, 199), 2},   {282, 4503, rgb(140, 168, 100), 0},  {283, 4504, rgb(172, 100, 67), 1},
    {284, 4505, rgb(190, 64, 49), 2},    {285, 4506, rgb(140, 168, 100), 0},  {286, 4507, rgb(193, 193, 75), 1},
    {287, 4508, rgb(222, 207, 62), 2},
};

// One gen_farming_item call. The colour is kept as three ints because that generator takes
// separate channels rather than a packed value.
struct FarmItemRow {
    std::uint32_t index, seed_id;
    int r, g, b;
};

// Consulted after CROP_STAGES, and like it before the switch in recipe_layer. An index listed here
// must not also be a switch case, as that case would never be reached.
constexpr FarmItemRow FARM_ITEMS[] = {
    {113, 2613, 217, 192, 115}, {114, 2614, 242, 209, 89},  {115, 2615, 199, 140, 76},  {116, 2616, 242, 140, 46},
    {117, 2617, 217, 191, 140}, {134, 2740, 115, 108, 102}, {135, 2741, 165, 155, 145}, {141, 2810, 220, 200, 80},
    {142, 2811, 235, 195, 60},  {143, 2812, 245, 175, 50},  {144, 2813, 175, 135, 80},  {145, 2814, 215, 110, 35},
    {164, 3010, 140, 175, 80},  {165, 3011, 235, 220, 158}, {225, 4310, 48, 80, 210},   {226, 4311, 212, 46, 40},
    {227, 4312, 246, 210, 56},  {228, 4313, 240, 240, 232}, {229, 4314, 150, 165, 100}, {230, 4315, 180, 145, 85},
    {232, 4320, 210, 210, 220}, {233, 4321, 200, 205, 140}, {234, 4322, 245, 235, 170}, {235, 4323, 252, 244, 220},
    {236, 4324, 140, 140, 150}, {237, 4330, 30, 30, 36},    {238, 4331, 242, 242, 242}, {239, 4332, 230, 128, 38},
    {240, 4333, 76, 158, 56},   {241, 4334, 140, 64, 178},  {242, 4335, 237, 140, 178}, {243, 4336, 140, 216, 76},
    {244, 4337, 114, 178, 235}, {245, 4338, 114, 114, 122}, {246, 4339, 178, 178, 184}, {255, 4370, 205, 208, 150},
    {256, 4371, 150, 165, 95},  {270, 4340, 107, 69, 41},   {271, 4341, 51, 184, 199},  {272, 4342, 209, 64, 158},
    {276, 4400, 184, 148, 92},  {277, 4401, 245, 240, 220}, {278, 4402, 204, 188, 128}, {288, 4510, 142, 168, 199},
    {289, 4511, 199, 142, 108}, {290, 4512, 220, 200, 108},
};

// ---------------------------------------------------------------- campfire, smoke, furnace

Layer campfire_lit_top() {
    return paint([](int x, int y) {
        // An upright ellipse around (8, 8): a step sideways costs twice as much as one up or down.
        // The limit of 36 admits two columns either way (4 × 4 = 16, but 4 × 9 = 36 fails) and
        // four rows (2 × 16 = 32).
        int d = 4 * (x - 8) * (x - 8) + 2 * (y - 8) * (y - 8);
        if (d < 36) {
            std::uint32_t g = h(2701, x, y);
            // Brightness falls off from the centre, with green dropping twice as fast as red so
            // the rim turns redder. The product must come before the division, because d / 36 on
            // its own is 0 for every d here. At d = 34 red loses 23 and green 47.
            return rgb(240 - 25 * d / 36, 165 + mod(g, 30) - 25 * d / 18, 40 + mod(g, 20));
        }
        int v = mod(h(2700, x, y), 11) - 5;
        return rgb(70 + v, 48 + v / 2, 32 + v / 3);
    });
}

Layer campfire_lit_side() {
    return paint([](int x, int y) {
        int n = mod(h(2710, x, y), 13);
        // The ember band uses the raw remainder 0..12, doubled on green so it flickers between red
        // and orange; the wood around it uses the same number centred to -6..6.
        if (y >= 7 && y <= 9) return rgb(214 + n, 68 + 2 * n, 14 + n);
        int v = n - 6;
        return rgb(85 + v, 58 + v / 2, 36 + v / 3);
    });
}

Layer campfire_unlit_top() {
    return paint([](int x, int y) {
        // The ash disc covers the texels less than four units from (8, 8), so it runs from 5 to 11
        // in both directions and sits half a texel off the true middle.
        if ((x - 8) * (x - 8) + (y - 8) * (y - 8) < 16) return plus(rgb(100, 95, 88), mod(h(2721, x, y), 21));
        return plus(rgb(49, 42, 34), mod(h(2720, x, y), 13));
    });
}

Layer campfire_unlit_side() {
    return paint([](int x, int y) {
        int v = mod(h(2730, x, y), 11) - 5;
        return rgb(75 + v, 52 + v / 2, 34 + v / 3);
    });
}

Layer smoke(std::uint32_t seed_id, Texel base) {
    return paint([=](int x, int y) {
        int v = mod(h(seed_id, x, y), 31) - 15;
        int a = std::abs(x - 8);
        // The plume darkens away from column 8 by 4 per column, and v / 2 is subtracted, so a
        // negative v brightens. Alpha falls by 16 per column and by up to 7 for noise. At x = 0
        // and v = 15 the shade is -32 - 7 = -39 and alpha is 190 - 128 - 7 = 55, so even the edge
        // never becomes fully transparent.
        int shade = -4 * a - v / 2;
        return Texel{base.r + shade, base.g + shade, base.b + shade, 190 - 16 * a - std::abs(v) / 2};
    });
}

enum class FurnaceFace { Top, SideUnlit, SideLit };

Layer furnace(FurnaceFace face) {
    // Each face has its own seed, so the top, the cold side and the lit side do not repeat the
    // same grain.
    const std::uint32_t seed_id = face == FurnaceFace::Top ? 3200 : face == FurnaceFace::SideUnlit ? 3201 : 3202;
    return paint([=](int x, int y) {
        int c = mod(h(seed_id, x, y), 11);
        int v = c - 5;
        if (x <= 1 || y <= 1 || x >= 14 || y >= 14) return rgb(70 + v / 2, 72 + v / 2, 78 + v / 2);
        if (face == FurnaceFace::Top && in_rect(x, y, 7, 8, 7, 8)) return rgb(45 + v / 2, 40 + v / 2, 38 + v / 2);
        // The frame, two texels wide, has been handled by now, so only the opening remains to be
        // separated from the stone. On the sides it is the 8×8 area in columns 4 to 11 and rows 5
        // to 12; the top has only a 2×2 mark.
        if (face != FurnaceFace::Top && in_rect(x, y, 4, 11, 5, 12)) {
            if (face == FurnaceFace::SideUnlit) return rgb(28 + v / 2, 24 + v / 2, 22 + v / 2);
            // The glow fades with the step distance from (7, 8). At the centre red reaches at most
            // 244 + 5 = 249, and at the far corner, m = 8, it is 180 plus noise, so it stays
            // within a byte.
            int m = std::abs(x - 7) + std::abs(y - 8);
            return rgb(244 - 8 * m + v, 122 - 4 * m + v, 30 + v / 2);
        }
        return rgb(110 + c, 107 + c, 103 + c);
    });
}

// ---------------------------------------------------------------- villagers

constexpr Texel SKIN = rgb(210, 175, 145);
constexpr Texel EYE = rgb(35, 25, 15);

// The face below the hair or hood, shared by both kinds of villager so that they have identical
// features. Eyes are tested before the nose; the 2×2 eyes mirror each other around the middle, 4
// and 5 against 10 and 11.
Texel face_front(int x, int y) {
    if ((y == 7 || y == 8) && ((x >= 4 && x <= 5) || (x >= 10 && x <= 11))) return EYE;
    if (in_rect(x, y, 7, 8, 8, 12)) return rgb(175, 135, 105);
    if (y == 13 && x >= 6 && x <= 9) return rgb(110, 60, 50);
    return SKIN;
}

Layer villager_head_front(bool wandering) {
    return paint([=](int x, int y) {
        if (!wandering && y <= 2) return rgb(90, 60, 35);
        // The hood reaches one row lower than the hair and also frames the face with two columns
        // on each side, which the plain head does not have.
        if (wandering && (y <= 3 || x <= 1 || x >= 14)) return rgb(80, 50, 115);
        return face_front(x, y);
    });
}

Layer villager_head_side(bool wandering) {
    return paint([=](int x, int y) {
        if (wandering) {
            // The head looks toward high x, so the hood or hair covers the back, columns 0 to 3,
            // further down than the rest. The plain head then shows an ear in rows 7 to 9, below
            // its hair; the hooded head has none because the hood hides that spot.
            if (y <= 3 || (x <= 3 && y <= 7)) return rgb(80, 50, 115);
        } else {
            if (y <= 2 || (x <= 3 && y <= 5)) return rgb(90, 60, 35);
            if (in_rect(x, y, 2, 3, 7, 9)) return rgb(190, 155, 130);
        }
        if (in_rect(x, y, 11, 12, 7, 8)) return EYE;
        return SKIN;
    });
}

// Used for both layer 149 and layer 157, so the two are identical; to make one differ, give this
// function a parameter instead of changing the constants.
Layer villager_leg() {
    return paint([](int x, int y) {
        int v = mod(h(4102, x, y), 17) - 8;
        return rgb(85 + v / 2, 55 + v / 2, 35 + v / 2);
    });
}

// ---------------------------------------------------------------- workstations, storage, banners

Layer drying_rack(bool side) {
    // One function draws the top and the side. The flag changes the seed, the colours and where
    // the bars lie: three pairs of rows on the top, and on the side two posts joined by two rails.
    // The ring is tested first and so frames either pattern.
    return paint([=](int x, int y) {
        int v = mod(h(side ? 2901 : 2900, x, y), 9) - 4;
        if (on_ring(x, y)) return side ? rgb(72 + v / 2, 52 + v / 2, 32 + v / 2) : rgb(75 + v / 2, 55 + v / 2, 35 + v / 2);
        bool wood = side ? (x <= 2 || x >= 13 || y == 4 || y == 5 || y == 11 || y == 12)
                         : (y == 2 || y == 3 || y == 7 || y == 8 || y == 12 || y == 13);
        // Green gets seven tenths of the offset and blue half, which keeps the wood's tint as it
        // varies. 7 * v / 10 multiplies first, since v / 10 would be 0 for every v in -4..4.
        if (wood) return side ? rgb(110 + v, 78 + 7 * v / 10, 46 + v / 2) : rgb(115 + v, 82 + 7 * v / 10, 48 + v / 2);
        return side ? rgb(45 + v, 30 + v, 20 + v) : rgb(50 + v, 35 + v, 22 + v);
    });
}

Layer blueprint_paper_top() {
    return paint([](int x, int y) {
        int c = mod(h(3100, x, y), 7);
        // Grid lines start at 0 and repeat every four texels. As 16 is a multiple of 4, the grid
        // continues unbroken from block to block.
        return (x % 4 == 0 || y % 4 == 0) ? rgb(212 + c, 197 + c, 152 + c) : rgb(232 + c, 217 + c, 167 + c);
    });
}

// Rows y0 to y1, both included, take the band colour and the others rest. Passing 0 and 0 marks
// only the top row, as layer 167 does. One hash covers both parts, so the grain runs across the
// border.
Layer two_bands(std::uint32_t seed_id, std::uint32_t n, int y0, int y1, Texel band, Texel rest) {
    return paint([=](int x, int y) { return plus(y >= y0 && y <= y1 ? band : rest, mod(h(seed_id, x, y), n)); });
}

Layer construction_anchor() {
    return paint([](int x, int y) {
        int c = mod(h(3110, x, y), 7);
        // The pole is column 7 and the flag starts at column 8 in the pole's top row, so they
        // touch without overlapping.
        if (x == 7 && y >= 2 && y <= 14) return plus(rgb(137, 97, 57), c);
        if (in_rect(x, y, 8, 12, 2, 5)) return plus(rgb(217, 57, 57), c);
        return plus(rgb(52, 42, 35), c);
    });
}

Layer architect_plaque_top() {
    return paint([](int x, int y) {
        int c = mod(h(3120, x, y), 7);
        if (on_ring(x, y)) return plus(rgb(97, 67, 37), c);
        // Only the inner 6×6 square is checkered. Texels of the wrong parity fail this test and
        // fall through to the paper colour, so the light squares match the surrounding sheet.
        if (in_rect(x, y, 5, 10, 5, 10) && (x + y) % 2 == 0) return plus(rgb(177, 162, 117), c);
        return plus(rgb(237, 212, 152), c);
    });
}

Layer vendor_block() {
    return paint([](int x, int y) {
        int c = mod(h(3300, x, y), 11);
        int v = c - 5;
        if (on_ring(x, y)) return rgb(75 + v / 2, 55 + v / 2, 35 + v / 2);
        // The dark slot must be tested before the metal plate. Both include row 6, and the plate
        // is one column wider at each end, so the slot appears set into it.
        if (y == 6 && x >= 5 && x <= 10) return rgb(40 + v / 2, 40 + v / 2, 45 + v / 2);
        if ((y == 6 || y == 7) && x >= 4 && x <= 11) return plus(rgb(155, 155, 160), c);
        if (x % 3 == 0) return plus(rgb(125, 95, 58), c);
        return plus(rgb(150, 115, 70), c);
    });
}

Layer drafting_table() {
    return paint([](int x, int y) {
        int c = mod(h(3400, x, y), 9);
        int v = c - 4;
        if (on_ring(x, y)) return rgb(95 + v / 2, 65 + v / 2, 38 + v / 2);
        // Ruled lines at 4, 8 and 12 only. A line at 0 is left out, as the ring test has already
        // dealt with the border.
        auto line = [](int k) { return k == 4 || k == 8 || k == 12; };
        if (line(x) || line(y)) return plus(rgb(191, 186, 151), c);
        return plus(rgb(221, 206, 156), c);
    });
}

Layer hideout_banner() {
    return paint([](int x, int y) {
        std::uint32_t hs = h(3800, x, y);
        if (in_rect(x, y, 3, 12, 4, 11)) {
            // n is 0..17 and u a gentler version of it, -4..4. The strong channels take n and the
            // weak ones u, so the cloth varies in brightness without losing its purple or red.
            // Rows 4 to 7 are purple and 8 to 11 red.
            int n = mod(hs, 18);
            int u = (n - 9) / 2;
            Texel t = y <= 7 ? rgb(101 + n, 40 + u, 101 + n) : rgb(126 + n, 40 + u, 45 + u);
            // About a third of the last cloth row is cut away. The shift matters: 18 is a multiple
            // of 3, so hs % 3 would be fixed by n and the gaps would always fall on the same
            // shades.
            if (y == 11 && (hs >> 4) % 3 == 0) t.a = 0;  // frayed hem keeps its colour
            return t;
        }
        // The pole shows only where the cloth in rows 4 to 11 does not cover it: rows 2 and 3
        // above, and rows 12 to 15 below.
        if ((x == 7 || x == 8) && ((y >= 2 && y <= 3) || y >= 12)) return plus(rgb(71, 41, 18), mod(hs, 9));
        return Texel{};
    });
}

Layer trophy_wall() {
    return paint([](int x, int y) {
        std::uint32_t hs = h(3900, x, y);
        int c = mod(hs, 9);
        int v = c - 4;
        if (on_ring(x, y)) return rgb(72 + v / 2, 48 + v / 2, 30 + v / 2);
        // The pins are the two upper corner texels of the cloth, so they have to be tested before
        // the cloth area that contains them.
        if ((x == 5 || x == 10) && y == 4) return rgb(170, 170, 175);
        if (in_rect(x, y, 5, 10, 4, 11)) {
            int n = mod(hs, 18);
            int u = (n - 9) / 2;
            return y <= 7 ? rgb(106 + n, 45 + u, 106 + n) : rgb(116 + n, 35 + u, 40 + u);
        }
        if (y == 4 || y == 8 || y == 12) return plus(rgb(124, 88, 54), c);
        return plus(rgb(146, 106, 66), c);
    });
}

// ---------------------------------------------------------------- salt and rubber

Layer salt_lamp() {
    return paint([](int x, int y) {
        float d2 = static_cast<float>((x - 8) * (x - 8) + (y - 8) * (y - 8));
        // t is the distance from (8, 8) divided by 8 and capped at 1, so colours fade from the
        // first constant at the centre to the first minus the second at eight texels and beyond:
        // red goes from 245 to 185.
        float t = std::min(std::sqrt(d2) * 0.125f, 1.0f);
        int o = mod(h(4200, x, y), 11) - 5;
        int r = clamp8(static_cast<int>(245.0f - 60.0f * t) + o);
        int g = clamp8(static_cast<int>(175.0f - 65.0f * t) + o);
        int b = clamp8(static_cast<int>(90.0f - 50.0f * t) + o);
        // Bright diagonal facets, limited to the inner glow: t < 0.7 means a squared distance of
        // at most 31. At (8, 8) with o = 5 red is 250 and would become 270, so std::min holds it
        // at 255, while green becomes 195 and blue 105.
        if ((x + y) % 4 == 0 && t < 0.7f) {
            r = std::min(255, r + 20);
            g = std::min(255, g + 15);
            b = std::min(255, b + 10);
        }
        return rgb(r, g, b);
    });
}

Layer salt_path(bool side) {
    return paint([=](int x, int y) {
        int c = mod(h(side ? 4500 : 4400, x, y), 9);
        // On the side, salt covers about a quarter of the top four rows and the rest is plain
        // earth; on the top it covers about 35 per cent everywhere. The cover roll has its own
        // seed, apart from the shade.
        if (side ? (y <= 3 && h(4501, x, y) % 100 < 25) : h(4401, x, y) % 100 < 35)
            return side ? rgb(231 + c, 224 + c, 216 + c) : rgb(236 + c, 228 + c, 221 + c);
        return rgb(121 + c, 91 + c, 56 + c);
    });
}

// Bark texel shared by the plain log, seed 5000, and the tapped one, seed 5300. The end rows use a
// centred, halved offset of -2..2, so they stay smoother than the bark between them, which takes
// 0..10.
Texel rubber_log_texel(std::uint32_t seed_id, int x, int y) {
    int n = mod(h(seed_id, x, y), 11);
    if (y == 0 || y == 15) return plus(rgb(150, 130, 95), (n - 5) / 2);
    return plus(x % 3 == 0 ? rgb(162, 141, 102) : rgb(190, 165, 120), n);
}

Layer rubber_log_tapped() {
    Layer layer = paint([](int x, int y) {
        // The hollow is tested before the bark so that it replaces it. It reuses the bark's seed
        // but shrinks the offset to -1..1, which keeps it nearly flat.
        if (in_rect(x, y, 6, 9, 11, 13)) return plus(rgb(50, 40, 30), (mod(h(5300, x, y), 11) - 5) / 3);
        return rubber_log_texel(5300, x, y);
    });
    // A grey line stepping down from (4, 8) to (8, 10), ending directly above the hollow, which
    // begins at row 11.
    for (auto [x, y] : {std::pair{4, 8}, {5, 8}, {6, 9}, {7, 10}, {8, 10}}) put(layer, x, y, rgb(110, 110, 115));
    return layer;
}

Layer rubber_leaves() {
    return paint([](int x, int y) {
        int c = mod(h(5200, x, y), 13);
        return plus(h(5201, x, y) % 100 < 15 ? rgb(97, 154, 76) : rgb(69, 124, 54), c);
    });
}

// ---------------------------------------------------------------- trade and workshop

Layer bounty_board() {
    Layer layer = paint([](int x, int y) {
        bool note1 = in_rect(x, y, 2, 7, 2, 6);
        bool note2 = in_rect(x, y, 8, 13, 9, 13);
        if (note1 || note2) {
            int p = mod(h(49406, x, y), 16);
            // Writing appears on even rows only. The upper note has rows 2, 4 and 6 and the lower
            // one, which begins on row 9, has rows 10 and 12. Paper and ink share the noise p, so
            // the paper grain shows through the ink.
            bool ink = y % 2 == 0 && (note1 ? (x >= 4 && x <= 6) : (x >= 10 && x <= 12));
            return ink ? rgb(172 + p, 160 + p, 122 + p) : rgb(222 + p, 210 + p, 172 + p);
        }
        return plus(rgb(124, 79, 39), mod(h(45181, x, y), 32));
    });
    // The pins come last because they sit on the top rows of the notes, and the first one replaces
    // a texel of ink.
    put(layer, 4, 2, rgb(200, 30, 30));
    put(layer, 10, 9, rgb(200, 30, 30));
    return layer;
}

Layer tip_jar() {
    Layer layer = paint([](int x, int y) {
        // Leaving out the four corners of the rectangle rounds the shape; those texels take the
        // background colour instead.
        bool corner = (x == 2 || x == 13) && (y == 4 || y == 13);
        if (in_rect(x, y, 2, 13, 4, 13) && !corner) return plus(rgb(224, 212, 172), mod(h(51966, x, y), 16));
        return plus(rgb(104, 66, 32), mod(h(29099, x, y), 32));
    });
    // The gold line spans columns 3 to 12, exactly the part of row 4 left between the cut corners.
    // The dark pair added next lies one row higher, on the background.
    for (int x = 3; x <= 12; ++x) put(layer, x, 4, rgb(220, 175, 30));
    put(layer, 7, 3, rgb(40, 30, 10));
    put(layer, 8, 3, rgb(40, 30, 10));
    return layer;
}

Layer repair_bench() {
    Layer layer = two_bands(24225, 32, 0, 4, rgb(104, 106, 114), rgb(62, 64, 74));
    for (auto [x, y] : {std::pair{2, 7}, {13, 7}, {2, 13}, {13, 13}}) put(layer, x, y, rgb(40, 40, 46));
    return layer;
}

Layer plot_marker() {
    return paint([](int x, int y) {
        int c = mod(h(37127, x, y), 16);
        // Diagonal warning stripes, two texels dark and two yellow, on a post four texels wide.
        // Blue stays at 20 so that the noise changes only the brightness of the yellow.
        if (x >= 6 && x <= 9) return (x + y) % 4 >= 2 ? grey(30) : rgb(212 + c, 172 + c, 20);
        return plus(rgb(64, 92, 46), c);
    });
}

Layer market_bell() {
    return paint([](int x, int y) {
        int c = mod(h(48657, x, y), 16);
        if (x == 8 && y == 13) return rgb(40, 30, 15);
        // The half-width grows by one every two rows: 2 at row 3 and 2 + 9 / 2 = 6 at row 12, so
        // the rim spans columns 2 to 14. The clapper at (8, 13) hangs just below.
        if (y >= 3 && y <= 12 && std::abs(x - 8) <= 2 + (y - 3) / 2) return plus(rgb(202, 152, 47), c);
        return plus(rgb(62, 44, 26), c);
    });
}

Layer auction_block() {
    return paint([](int x, int y) {
        int c = mod(h(44048, x, y), 32);
        if (in_rect(x, y, 5, 8, 6, 8)) return plus(rgb(54, 32, 12), c);
        Texel base = y <= 1 ? rgb(134, 134, 142) : rgb(134, 92, 46);
        // Every fourth column is darkened before the noise is added, in the grey top rows as well
        // as in the wood. The lowest channel is 46 - 30 = 16, so the groove cannot drop below
        // zero.
        if (x % 4 == 0) base = plus(base, -30);
        return plus(base, c);
    });
}

Layer bazaar_block() {
    Layer layer = paint([](int x, int y) {
        int c = mod(h(47658, x, y), 32);
        // Awning stripes two texels wide over rows 0 to 5, alternating and starting with green.
        if (y <= 5) return plus((x / 2) % 2 == 0 ? rgb(29, 124, 104) : rgb(214, 209, 184), c);
        return plus(rgb(124, 84, 42), c);
    });
    put(layer, 11, 10, rgb(230, 190, 50));
    return layer;
}

// ---------------------------------------------------------------- crack overlays

Layer crack(int s) {
    // Neighbouring entries are 45 degrees apart all the way round, including from the last back to
    // the first. The turning step below changes the index by one and depends on this order.
    static constexpr std::array<std::array<int, 2>, 8> DIRS = {
        {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}}};
    // Every byte starts at 0, so whatever the walks do not touch stays fully transparent.
    Layer layer(LAYER_BYTES, 0);
    // Later stages are more opaque as well as denser: alpha is 80 at s = 0 and 80 + 153 = 233 at s
    // = 9. A larger s than 10 would exceed a byte.
    const Texel ink{18, 18, 18, 80 + 17 * s};
    // Stage s draws s + 2 random walks of at most s + 6 texels, each starting in the middle area,
    // 6 to 10 on both axes. The seed mixes stage and walk; 37 * w is at most 370, below the 1000
    // between stages, so no two walks share one. Each stage is therefore drawn anew and does not
    // extend the previous one.
    for (int w = 0; w <= s + 1; ++w) {
        const std::uint32_t n = static_cast<std::uint32_t>(7 + 1000 * s + 37 * w);
        int x = 6 + mod(h(n, w, 0), 5);
        int y = 6 + mod(h(n, 0, w), 5);
        int d = mod(h(n, w, w), 8);
        for (int k = 0; k <= s + 5; ++k) {
            put(layer, x, y, ink);
            // From stage 6 on the lines are two texels thick. The x <= 14 test keeps the second
            // texel from leaving the row.
            if (s >= 6 && x <= 14) put(layer, x + 1, y, ink);
            x += DIRS[d][0];
            y += DIRS[d][1];
            // Leaving the layer ends the walk here, before the next pass could put a texel outside
            // it. The put at the top of the loop thus always has coordinates within 0..15.
            if (x < 0 || y < 0 || x > 15 || y > 15) break;
            // About one step in three turns by 45 degrees, left or right by a second hash. Adding
            // 7 modulo 8 is a step back by one that never makes the index negative.
            if (h(n, k, w) % 3 == 0) d = (h(n, w, k) & 1) ? (d + 7) % 8 : (d + 1) % 8;
        }
    }
    return layer;
}

// ---------------------------------------------------------------- bee, squid, flowers, fibre plants

Layer bee_body() {
    return paint([](int x, int y) {
        int c = mod(h(4200, x, y), 7);
        // Stripes three rows high, beginning with yellow at the top. The sixteenth row starts a
        // sixth stripe, so the layer ends on a single dark row.
        return plus((y / 3) % 2 == 0 ? rgb(240, 193, 37) : rgb(37, 31, 19), c);
    });
}

Layer squid_body() {
    return paint([](int x, int y) {
        int o = mod(h(4202, x, y), 9) - 4;
        // Integer division gives three steps rather than a smooth gradient: 0 for rows 0 to 5, 1
        // for rows 6 to 10 and 2 for rows 11 to 15. Each step is lighter than the one above.
        int g = 3 * y / 16;
        return rgb(40 + 6 * g + o, 78 + 8 * g + o, 165 + 6 * g + o);
    });
}

Layer cotton_plant() {
    Layer layer(LAYER_BYTES, 0);
    for (int y = 4; y <= 15; ++y) {
        put(layer, 7, y, rgb(96, 120, 72));
        put(layer, 8, y, rgb(96, 120, 72));
    }
    // Five tufts of 2×2 texels given by their upper left corners. They are drawn after the stem
    // because the first one covers part of it, at (7, 5) and (7, 6).
    for (auto [bx, by] : {std::pair{6, 5}, {9, 7}, {7, 2}, {10, 4}, {5, 9}})
        for (int y = by; y <= by + 1; ++y)
            for (int x = bx; x <= bx + 1; ++x) put(layer, x, y, plus(rgb(234, 234, 226), mod(h(4303, x, y), 9)));
    return layer;
}

Layer hemp_plant() {
    return paint([](int x, int y) {
        if (y == 0) return Texel{};
        if (x == 7 || x == 8) return rgb(72, 110, 56);
        // Leaves of three texels on both sides of the stem, every third row from 3 to 12. Row 0
        // was made transparent earlier, so the stem starts at row 1.
        bool leaf_row = y == 3 || y == 6 || y == 9 || y == 12;
        if (leaf_row && ((x >= 4 && x <= 6) || (x >= 9 && x <= 11))) return rgb(58, 132, 50);
        return Texel{};
    });
}

Layer magnesium_ore() {
    return paint([](int x, int y) {
        std::uint32_t a = h(4330, x, y);
        // About one texel in seven is ore, shaded by a second seed in steps 0..9. The remaining
        // texels reuse the first hash, modulo 11, for the stone.
        if (a % 7 == 0) {
            int v = mod(h(4331, x, y), 20) / 2;
            return rgb(215 + v, 215 + v, 225 + v);
        }
        int n = mod(a, 11);
        return rgb(123 + n, 123 + n, 127 + n);
    });
}

Layer wallpaper(const WallpaperColour& w, std::uint32_t seed_id) {
    return paint([&](int x, int y) {
        // Ordinary columns vary by -4..4 around the wallpaper colour. Every fourth column is
        // shifted by a further 12, giving -16..-8, which makes a vertical stripe without a second
        // colour.
        int o = mod(h(seed_id, x, y), 9) - (x % 4 == 0 ? 16 : 4);
        return plus(rgb(w.r, w.g, w.b), o);
    });
}

Layer cyanotype_print() {
    return flat(rgb(232, 226, 200), std::array{Rect{2, 13, 2, 13, rgb(40, 82, 158)}});
}

// ---------------------------------------------------------------- decor colour families

constexpr std::array<Texel, 16> DECOR_COLOURS = {
    rgb(238, 238, 238), rgb(40, 40, 48),    rgb(212, 60, 56),   rgb(60, 92, 209),
    rgb(237, 214, 56),  rgb(224, 128, 41),  rgb(82, 158, 61),   rgb(133, 66, 173),
    rgb(234, 148, 184), rgb(143, 214, 82),  rgb(122, 184, 235), rgb(115, 115, 122),
    rgb(184, 184, 190), rgb(115, 75, 45),   rgb(56, 184, 196),  rgb(209, 70, 166)};

// Paler palette used only by the lanterns. It is indexed by the same c as DECOR_COLOURS, and that
// position also fixes the layer's key index, so entries must not be reordered in either table.
constexpr std::array<Texel, 16> LANTERN_COLOURS = {
    rgb(246, 246, 240), rgb(76, 76, 86),    rgb(232, 130, 122), rgb(136, 168, 232),
    rgb(248, 232, 142), rgb(240, 184, 130), rgb(156, 210, 138), rgb(188, 148, 218),
    rgb(248, 200, 218), rgb(200, 232, 148), rgb(188, 222, 246), rgb(168, 168, 174),
    rgb(218, 218, 224), rgb(184, 142, 110), rgb(148, 226, 230), rgb(232, 148, 208)};

Layer bunting(int c) {
    const Texel k = DECOR_COLOURS[c];
    const std::uint32_t seed_id = 4600 + c;
    return paint([&](int x, int y) {
        if (y == 1 || y == 2) return rgb(60, 40, 28);
        if (y < 3 || y > 8) return Texel{};
        // Half-width of a pennant by row: 0 in rows 3 and 4, 1 in rows 5 to 7 and 2 in row 8. At
        // row 8 neighbours four texels apart share a column, such as 4 between centres 2 and 6,
        // and the first match returns, so the row is filled from edge to edge.
        int w = (y - 3 + 1) / 3;
        for (int cx : {2, 6, 10, 14})
            if (std::abs(x - cx) <= w) return plus(k, mod(h(seed_id, x, y), 9) - 4);
        return Texel{};
    });
}

Layer lantern(int c) {
    const Texel k = LANTERN_COLOURS[c];
    const std::uint32_t seed_id = 4700 + c;
    return paint([&](int x, int y) {
        int rib = x % 4 == 0 ? -10 : 0;
        float d = std::sqrt(static_cast<float>((x - 8) * (x - 8) + (y - 8) * (y - 8)));
        // The glow is +26 at (8, 8), 0 at eight texels away and negative beyond that, so the
        // corners are darkened. The corner (0, 0) is 11.3 away: (1 - 1.41) × 26 is about -10.8,
        // which the cast cuts to -10.
        float glow_f = std::max((d * -0.125f + 1.0f) * 26.0f, -18.0f);
        int glow = static_cast<int>(glow_f);
        return plus(k, mod(h(seed_id, x, y), 7) - 3 + rib + glow);
    });
}

Layer kite(int c) {
    const Texel k = DECOR_COLOURS[c];
    const std::uint32_t seed_id = 4800 + c;
    return paint([&](int x, int y) {
        // The tail is three texels that swing between columns 8 and 7 below the body. The spars
        // come next and must precede the cloth, because they lie on top of it.
        if ((x == 8 && y == 13) || (x == 7 && y == 14) || (x == 8 && y == 15)) return rgb(220, 218, 210);
        if ((y == 7 && x >= 2 && x <= 14) || (x == 8 && y >= 2 && y <= 12)) return rgb(70, 48, 26);
        // A diamond reaching six columns sideways (5 × 6 = 30) and five rows up and down (6 × 5 =
        // 30) from (8, 7). These are the lengths of the two spars, so their ends meet the tips of
        // the cloth.
        if (6 * std::abs(y - 7) + 5 * std::abs(x - 8) <= 30) return plus(k, mod(h(seed_id, x, y), 9) - 4);
        return Texel{};
    });
}

Layer banner(int c) {
    const Texel k = DECOR_COLOURS[c];
    const std::uint32_t seed_id = 4900 + c;
    return paint([&](int x, int y) {
        std::uint32_t hs = h(seed_id, x, y);
        // Three parts stacked by row: cloth down to row 10, one dark bar in row 11, and a lower
        // strip with a wooden post in columns 6 to 10 on a green ground.
        if (y <= 10) return plus(k, mod(hs, 9) - 4);
        if (y == 11) return rgb(38, 26, 18);
        return plus(x >= 6 && x <= 10 ? rgb(136, 92, 50) : rgb(116, 136, 86), mod(hs, 9));
    });
}

Layer sail(int c) {
    const Texel k = DECOR_COLOURS[c];
    const std::uint32_t seed_id = 5000 + c;
    return paint([&](int x, int y) {
        // Seams every fourth row and column are 14 darker. Row 8 is a seam too, so it ends up 36
        // darker in total. With noise of -4 the darkest palette channel, 40, lands exactly on 0; a
        // darker palette entry or a deeper seam would go negative.
        int s = (y % 4 == 0 || x % 4 == 0) ? -14 : 0;
        if (y == 8) s -= 22;
        return plus(k, mod(h(seed_id, x, y), 9) - 4 + s);
    });
}

// ---------------------------------------------------------------- camp, track, storage

Layer tent() {
    Layer layer = paint([](int x, int y) {
        if (x == 7 || x == 8) return rgb(104, 84, 52);
        bool seam = y % 4 == 0 || x % 4 == 0;
        return plus(seam ? rgb(184, 164, 116) : rgb(194, 174, 126), mod(h(5100, x, y), 9));
    });
    // Two lines that lean inward from the top corners, moving one column for every two rows,
    // mirrored through 15 - k. They end in row 10 at columns 5 and 10.
    for (int k = 0; k <= 5; ++k) {
        put(layer, k, 2 * k, rgb(60, 50, 38));
        put(layer, 15 - k, 2 * k, rgb(60, 50, 38));
    }
    return layer;
}

Layer ladder() {
    return paint([](int x, int y) {
        // Cuts the openings between the rungs: rows 3 to 5, 9 to 11 and 15, columns 3 to 12. The
        // rungs are three rows thick, and the rails three columns on each side stay whole.
        if (y % 6 >= 3 && x >= 3 && x <= 12) return Texel{};
        return plus(rgb(117, 83, 45), mod(h(5300, x, y), 7));
    });
}

Layer carpet() {
    return paint([](int x, int y) {
        int n = mod(h(5400, x, y), 11);
        return grey(((x / 2 + y / 2) % 2 == 1 ? 207 : 219) + n);
    });
}

Layer track_ew() {
    const Layer north_south = gen_track(5201);
    // Turns the track layer a quarter clockwise: the source's (0, 0) ends up at (15, 0) and its
    // (0, 15) at (0, 0). The source is kept in a local so that it outlives the painting, which
    // reads it by reference.
    return paint([&](int x, int y) { return get(north_south, y, 15 - x); });
}

// ---------------------------------------------------------------- power, mechanisms, utility

int d2_centre(int x, int y) { return (x - 8) * (x - 8) + (y - 8) * (y - 8); }
int half(int v) { return v / 2; }

Layer cable_lit() {
    return paint([](int x, int y) {
        int n = mod(h(4802, x, y), 9);
        // Distance from row 8: the bright core fills rows 7 to 9, the copper glow two rows on
        // either side of it, and the rest is casing. The tests go from the inside out, so each
        // needs only an upper limit.
        int t = std::abs(y - 8);
        if (t <= 1) return plus(rgb(241, 166, 66), n);
        if (t <= 3) return plus(rgb(146, 76, 36), n);
        return plus(rgb(42, 38, 36), n);
    });
}

Layer electric_lamp(bool lit) {
    return paint([=](int x, int y) {
        int d2 = d2_centre(x, y);
        if (!lit) {
            int n = mod(h(4803, x, y), 9);
            if (on_ring(x, y)) return plus(rgb(68, 70, 76), n);
            if (d2 < 31) return plus(rgb(146, 142, 106), n);
            return plus(rgb(104, 106, 112), n);
        }
        int n = mod(h(4804, x, y), 7);
        if (on_ring(x, y)) return plus(rgb(117, 105, 67), n);
        // The lit lamp has a white core and a yellow halo where the unlit one has a single disc.
        // Red is fixed at 255, and green reaches 249 + 6 = 255, so the noise here must not go
        // beyond 0..6.
        if (d2 < 13) return rgb(255, 249 + n, 211 + n);
        if (d2 < 37) return rgb(255, 221 + n, 127 + n);
        return plus(rgb(232, 193, 107), n);
    });
}

Layer lever() {
    return paint([](int x, int y) {
        int n = mod(h(4805, x, y), 9);
        if (in_rect(x, y, 12, 15, 0, 3)) return plus(rgb(146, 36, 32), n);
        // The stick is a band three texels wide along the rising diagonal. Its upper end is hidden
        // by the red knob, which is tested first.
        if (std::abs(x + y - 15) <= 1) return plus(rgb(92, 60, 30), n);
        return plus(rgb(116, 116, 120), n);
    });
}

// A square region over a plain ground, both with the same noise.
Layer inset(std::uint32_t seed_id, int x0, int x1, int y0, int y1, Texel inner, Texel rest) {
    return paint([=](int x, int y) {
        return plus(in_rect(x, y, x0, x1, y0, y1) ? inner : rest, mod(h(seed_id, x, y), 9));
    });
}

Layer pressure_plate() {
    return paint([](int x, int y) {
        bool rim = x < 2 || x >= 14 || y < 2 || y >= 14;
        return plus(rim ? rgb(136, 136, 142) : rgb(100, 100, 106), mod(h(4807, x, y), 9));
    });
}

Layer logic_gate() {
    return paint([](int x, int y) {
        int n = mod(h(4808, x, y), 9);
        if (in_rect(x, y, 6, 9, 6, 9)) return plus(rgb(226, 166, 56), n);
        if (x == 3 || x == 12) return plus(rgb(176, 106, 54), n);
        return plus(rgb(146, 148, 154), n);
    });
}

Layer hand_crank() {
    return paint([](int x, int y) {
        int n = mod(h(4809, x, y), 9);
        int d2 = d2_centre(x, y);
        // A ring between roughly 4.5 and 6.3 texels from (8, 8), joined to a grip that reaches the
        // right edge. Both share one colour and one test, so no seam shows where they meet.
        if ((d2 >= 20 && d2 <= 40) || in_rect(x, y, 12, 15, 8, 10)) return plus(rgb(182, 112, 58), n);
        return plus(y % 4 == 0 ? rgb(120, 86, 50) : rgb(146, 106, 62), n);
    });
}

bool rivet(int x, int y) { return (x == 2 || x == 13) && (y == 2 || y == 13); }

Layer steam_generator(bool lit) {
    return paint([=](int x, int y) {
        int n = mod(h(lit ? 4811 : 4810, x, y), 9);
        if (on_ring(x, y)) return plus(lit ? rgb(64, 66, 72) : rgb(62, 64, 70), half(n - 4));
        if (rivet(x, y)) return plus(lit ? rgb(166, 168, 174) : rgb(164, 166, 172), n);
        if (in_rect(x, y, 5, 10, 6, 11)) {
            if (!lit) return plus(rgb(40, 38, 40), half(n - 4));
            // Heat is highest at (7, 8), k = 9, and falls by one per step to 3 in the far corner
            // of the window. At the centre red can reach 180 + 72 + 8 - 4 = 256, one more than a
            // byte holds, which is why it needs std::min; green peaks at 139.
            int k = 9 - std::abs(y - 8) - std::abs(x - 7);
            return rgb(std::min(255, 180 + 8 * k + n - 4), 90 + 5 * k + n - 4, 26 + n);
        }
        return plus(lit ? rgb(96, 96, 102) : rgb(92, 94, 100), n);
    });
}

Layer battery() {
    return paint([](int x, int y) {
        int n = mod(h(4812, x, y), 9);
        if ((y == 2 && x >= 5 && x <= 10) || (x == 7 && y >= 1 && y <= 4)) return plus(rgb(216, 216, 224), n);
        return plus(y % 3 == 0 ? rgb(116, 70, 36) : rgb(174, 108, 56), n);
    });
}

Layer beam_sensor() {
    return paint([](int x, int y) {
        int n = mod(h(4901, x, y), 9);
        int d2 = d2_centre(x, y);
        if (d2 < 7) return plus(rgb(231, 36, 30), n);
        if (d2 < 17) return plus(rgb(116, 46, 44), n);
        return plus(rgb(66, 62, 68), n);
    });
}

Layer mirror() {
    return paint([](int x, int y) {
        int n = mod(h(4902, x, y), 7);
        if (x < 2 || x >= 14 || y < 2 || y >= 14) return plus(rgb(93, 97, 105), n);
        // The reflection is a three-texel band along the falling diagonal without noise. The frame
        // was tested before it, so the streak stops two texels short of the edge.
        if (std::abs(x - y) <= 1) return rgb(245, 250, 255);
        return plus(rgb(193, 205, 217), n);
    });
}

Layer motion_sensor() {
    return paint([](int x, int y) {
        int n = mod(h(4903, x, y), 9);
        // Inside the disc every fourth row and column is darker, which draws a lens grid. The grid
        // is counted from the layer's edge, not the disc's centre.
        if (d2_centre(x, y) < 25)
            return plus((y % 4 == 0 || x % 4 == 0) ? rgb(126, 156, 161) : rgb(146, 176, 181), n);
        return plus(rgb(60, 68, 78), n);
    });
}

Layer composter() {
    return paint([](int x, int y) {
        int n = mod(h(4902, x, y), 9);
        if (y == 0 || y == 15) return plus(rgb(88, 60, 30), n);
        if (in_rect(x, y, 2, 13, 2, 5)) return plus(rgb(44, 36, 24), n);
        // Every fourth column, starting at 3, is a dark gap between boards three texels wide. The
        // end bands and the dark opening are tested earlier and interrupt the gaps.
        if (x % 4 == 3) return plus(rgb(54, 38, 20), n);
        return plus(rgb(116, 82, 42), n);
    });
}

Layer blasting_keg() {
    return paint([](int x, int y) {
        int n = mod(h(4904, x, y), 9);
        // The fuse fills columns 7 and 8 of rows 0 to 2. It is tested before the hoops since it
        // crosses the one in row 2.
        if (in_rect(x, y, 7, 8, 0, 2)) return plus(rgb(182, 176, 146), n);
        if (y == 2 || y == 7 || y == 12) return plus(rgb(54, 54, 60), n);
        return plus(rgb(120, 80, 40), n - (x % 4 == 0 ? 8 : 0));
    });
}

Layer plunger_detonator() {
    return paint([](int x, int y) {
        int n = mod(h(4905, x, y), 9);
        if (in_rect(x, y, 3, 12, 0, 2)) return plus(rgb(164, 56, 36), n);
        if (in_rect(x, y, 7, 8, 3, 15)) return plus(rgb(146, 146, 154), n);
        // Every row from 6 down that is not the rod returns here, so the dark edge tested next can
        // appear only in rows 0 to 5.
        if (y >= 6) return plus(rgb(70, 48, 36), n);
        if (x == 0 || x == 15 || y == 0) return plus(rgb(38, 30, 26), n);
        return plus(rgb(82, 58, 44), n);
    });
}

// ---------------------------------------------------------------- tree species

struct Species {
    std::uint32_t leaves_seed;
    Texel leaves;
    std::uint32_t side_seed;
    Texel side;
    std::uint32_t top_seed;
    Texel top;
    std::uint32_t planks_seed;
    Texel plank, seam;
};

// A row's position is part of the key index: species_layer computes it from the index, so rows may
// not be reordered, and a new one would need more indices than 421 to 440.
constexpr std::array<Species, 5> SPECIES = {{
    {901, rgb(105, 150, 72), 906, rgb(205, 200, 185), 907, rgb(210, 195, 160), 908, rgb(225, 215, 180),
     rgb(175, 167, 140)},
    {902, rgb(38, 84, 60), 909, rgb(115, 70, 48), 910, rgb(165, 110, 75), 911, rgb(165, 110, 78), rgb(128, 85, 60)},
    {903, rgb(40, 145, 32), 912, rgb(110, 92, 50), 913, rgb(160, 140, 85), 914, rgb(170, 150, 95), rgb(132, 117, 74)},
    {904, rgb(96, 122, 44), 915, rgb(140, 80, 45), 916, rgb(185, 120, 70), 917, rgb(200, 130, 70), rgb(156, 101, 54)},
    {905, rgb(32, 74, 28), 918, rgb(70, 48, 30), 919, rgb(105, 80, 50), 920, rgb(110, 80, 52), rgb(85, 62, 40)},
}};

// Planks: one offset per texel on a plank or seam base; seams every fourth row.
Layer planks(std::uint32_t seed_id, Texel plank, Texel seam) {
    // Plank and seam take the same centred offset of -7..7. Seams fall on rows 0, 4, 8 and 12, so
    // courses line up between blocks stacked on each other.
    return paint([=](int x, int y) { return plus(y % 4 == 0 ? seam : plank, mod(h(seed_id, x, y), 15) - 7); });
}

// Covers 421 to 440: five leaves in a row, then three layers per species in the order side, top,
// planks. Index 430 gives (430 - 426) / 3 = 1 and remainder 1, the log top of the second species.
// Other indices would read outside SPECIES.
Layer species_layer(std::uint32_t index) {
    if (index <= 425) {
        const Species& s = SPECIES[index - 421];
        return gen_species_leaves(s.leaves_seed, s.leaves.r, s.leaves.g, s.leaves.b);
    }
    const Species& s = SPECIES[(index - 426) / 3];
    switch ((index - 426) % 3) {
        case 0: return gen_species_log_side(s.side_seed, s.side.r, s.side.g, s.side.b);
        case 1: return gen_species_log_top(s.top_seed, s.top.r, s.top.g, s.top.b);
        default: return planks(s.planks_seed, s.plank, s.seam);
    }
}

// ---------------------------------------------------------------- guide character

Texel hood(std::uint32_t seed_id, int x, int y) { return plus(rgb(96, 63, 40), half(mod(h(seed_id, x, y), 19) - 9)); }

Layer guide_head_front() {
    return paint([](int x, int y) {
        // A 6-column face in rows 3 to 13, widened by one column on each side in rows 5 to 11,
        // which rounds its corners. All other texels are hood, so the tests that follow apply only
        // within the face.
        bool face = (x >= 5 && x <= 10 && y >= 3 && y <= 13) || ((x == 4 || x == 11) && y >= 5 && y <= 11);
        if (!face) return hood(4150, x, y);
        // The beard takes the lowest rows of the face and is tested before the features; it is the
        // only part of the face with noise.
        if (y >= 11) return plus(rgb(186, 184, 180), half(mod(h(4151, x, y), 23) - 11));
        if ((x == 6 || x == 9) && (y == 6 || y == 7)) return rgb(44, 30, 20);
        if ((x == 7 || x == 8) && (y == 8 || y == 9)) return rgb(184, 144, 112);
        return rgb(212, 178, 148);
    });
}

Layer guide_head_side() {
    return paint([](int x, int y) {
        // The face looks toward high x and fills columns 11 to 15, with the hood behind, above and
        // below it. The eye at column 12 sits in rows 6 and 7, level with the eyes of the front
        // view.
        if (!in_rect(x, y, 11, 15, 4, 12)) return hood(4152, x, y);
        if (y >= 11) return rgb(186, 184, 180);
        if (x == 12 && (y == 6 || y == 7)) return rgb(44, 30, 20);
        return rgb(208, 173, 143);
    });
}

Layer guide_trim() {
    return paint([](int x, int y) { return plus(rgb(212, 228, 246), half(mod(h(4153, x, y), 21) - 10)); });
}

// ---------------------------------------------------------------- particles and late blocks

Layer fire() {
    return paint([](int x, int y) {
        std::uint32_t a = static_cast<std::uint32_t>(17 * y + 31 * x) ^ static_cast<std::uint32_t>(7 + x * y);
        // Keeps a texel when y is at least 6 - a % 5. Rows 0 and 1 are thus always clear, rows
        // from 6 down always burning, and rows 2 to 5 broken up. The pattern is plain arithmetic
        // on the coordinates and needs no seed.
        if (static_cast<int>(a % 5) + 9 < 15 - y) return Texel{};
        if (y <= 8) return rgb(220, 70, 20);
        if (y <= 12) return rgb(255, 150, 40);
        return rgb(255, 220, 90);
    });
}

Layer dispenser_side(Texel opening) {
    return paint([=](int x, int y) {
        int d2 = d2_centre(x, y);
        if (d2 < 10) return opening;
        if (d2 < 17) return rgb(60, 60, 62);
        // A fixed repeating pattern instead of a hash: k is 0..4, so the stone takes five greys
        // from 102 to 118. Both dispenser layers share it and differ only in the opening.
        int k = (13 * y + 7 * x) % 5;
        return rgb(102 + 4 * k, 102 + 4 * k, 106 + 4 * k);
    });
}

Layer sapling() {
    return paint([](int x, int y) {
        if (y >= 1 && y <= 8) {
            // The crown is widest at row 5, columns 4 to 11, and loses a column on each side per
            // row. At row 1 the range would be 8 to 7, which is empty, so it really starts at row
            // 2 with two texels.
            int e = std::abs(y - 5);
            if (x >= 4 + e && x <= 11 - e) {
                int k = (11 * y + 5 * x) % 4;
                return rgb(60 + 6 * k, 150 + 12 * k, 55);
            }
        }
        // Row 8 still belongs to the crown, which covers columns 7 and 8 there and returns first,
        // so the trunk becomes visible from row 9.
        if (y >= 8 && x == 7) return rgb(96, 70, 40);
        if (y >= 8 && x == 8) return rgb(110, 80, 48);
        return Texel{};
    });
}

// Squared distance from the exact middle of the layer, (7.5, 7.5).
float dc2(int x, int y) {
    float dx = static_cast<float>(x) - 7.5f;
    float dy = static_cast<float>(y) - 7.5f;
    return dx * dx + dy * dy;
}

// Limits the value before the cast, since converting a float outside the target range to an
// integer is undefined; the fraction is dropped, not rounded.
int sprite_alpha(float a) { return static_cast<int>(std::clamp(a, 0.0f, 255.0f)); }

Layer particle_soft() {
    return paint([](int x, int y) {
        // 56.25 is 7.5 squared, so alpha reaches 0 at the edge midpoints, where the squared
        // distance is 56.5, and the corners would go negative without the max. The four middle
        // texels, at 0.5, get 252. The colour stays white even where alpha is 0.
        return Texel{255, 255, 255, sprite_alpha(255.0f * std::max(0.0f, 1.0f - dc2(x, y) / 56.25f))};
    });
}

Layer particle_spark() {
    return paint([](int x, int y) {
        // Fades with the distance itself, not its square, and ends at 4.5 texels, which makes a
        // smaller and sharper dot than particle_soft. The middle texels get alpha 214.
        return Texel{255, 255, 240, sprite_alpha(255.0f * std::max(0.0f, 1.0f - std::sqrt(dc2(x, y)) / 4.5f))};
    });
}

Layer particle_streak() {
    return paint([](int x, int y) {
        if (x != 7 && x != 8) return Texel{};
        // Distance to the nearer end, 0 at rows 0 and 15 and 7 at rows 7 and 8. Alpha therefore
        // runs from 0 to 220 × 7 / 7.5, which is 205 after truncation, and both ends fade out
        // equally.
        float edge = static_cast<float>(std::min(y, 15 - y));
        return Texel{255, 255, 255, sprite_alpha(220.0f * std::min(1.0f, edge / 7.5f))};
    });
}

Layer particle_chip() {
    static constexpr std::array<int, 4> P = {235, 205, 215, 225};
    return paint([](int x, int y) {
        if (!in_rect(x, y, 3, 12, 3, 12)) return Texel{};
        // x - y may be negative and C++ keeps the sign in a remainder, so 4 is added and the
        // remainder taken again to get a valid index. At (3, 12), -9 % 4 is -1, which becomes 3
        // and selects 225.
        return grey(P[static_cast<std::size_t>(((x - y) % 4 + 4) % 4)]);
    });
}

Layer pet_bed_top() {
    return paint([](int x, int y) {
        int n = mod(h(5301, x, y), 9);
        if (on_ring(x, y)) return plus(rgb(116, 81, 41), n);
        // The cushion is a disc of radius 6 around the true middle, so it is symmetric, unlike the
        // discs that use d2_centre.
        if (dc2(x, y) <= 36.0f) return plus(rgb(171, 41, 31), n);
        return plus(rgb(136, 96, 51), n);
    });
}

Layer pet_bed_side() {
    return paint([](int x, int y) {
        int n = mod(h(5302, x, y), 11);
        if (y <= 3) return plus(rgb(170, 40, 30), n);
        if (y == 4 || y == 8 || y == 12) return plus(rgb(90, 60, 25), n);
        return plus(rgb(135, 95, 50), n);
    });
}

// ---------------------------------------------------------------- dispatch

// Layers that are single generator calls from a table, or none.
std::optional<Layer> table_layer(std::uint32_t index) {
    // A plain scan in which the first match wins and crops come before items. Crop colours are
    // packed here with red in the low byte, as gen_crop_stage takes them. An empty result tells
    // recipe_layer to go on with its other rules.
    for (const CropRow& row : CROP_STAGES)
        if (row.index == index)
            return gen_crop_stage(row.seed_id, pack_rgb(row.colour.r, row.colour.g, row.colour.b), row.stage);
    for (const FarmItemRow& row : FARM_ITEMS)
        if (row.index == index) return gen_farming_item(row.seed_id, row.r, row.g, row.b);
    return std::nullopt;
}

// These indices still yield a layer, which keeps every later key index in place. recipe_layer asks
// this first, so a recipe added for one of them has no effect until its index is removed here. All
// ranges include both ends.
bool is_retired(std::uint32_t i) {
    return (i >= 23 && i <= 29) || (i >= 48 && i <= 66) || i == 72 || i == 78 || (i >= 89 && i <= 92) ||
           (i >= 150 && i <= 153) || (i >= 201 && i <= 206);
}

// The wallpaper colour number of a wallpaper layer index, or -1.
int wallpaper_number(std::uint32_t i) {
    // The sixteen wallpapers lie in two runs: 257 to 269 are numbers 0 to 12, and 273 to 275 are
    // 13 to 15. The indices between, 270 to 272, are rows of FARM_ITEMS.
    if (i >= 257 && i <= 269) return static_cast<int>(i - 257);
    if (i >= 273 && i <= 275) return static_cast<int>(i - 273 + 13);
    return -1;
}

}  // namespace

// The rules are tried in order: retired slots, the two tables, the computed ranges, then the
// switch for single layers. The first that applies returns, so the index sets must stay apart; an
// overlap would silently hide the later recipe.
Layer recipe_layer(std::uint32_t i) {
    if (is_retired(i)) return gen_retired_layer();
    // Dereferencing the optional gives an lvalue, so without std::move the whole pixel buffer
    // would be copied on return.
    if (auto layer = table_layer(i)) return std::move(*layer);
    // The number selects both the colour and the seed, 4380 + w, so each wallpaper has its own
    // grain.
    if (int w = wallpaper_number(i); w >= 0) return wallpaper(wallpaper_colours()[w], 4380 + w);
    // Ten stages, 0 to 9, which is the range crack's alpha and seed arithmetic is made for.
    if (i >= 207 && i <= 216) return crack(static_cast<int>(i - 207));
    // Five families of sixteen colours, 80 layers in all. The quotient is the family and the
    // remainder the colour: index 330 gives 38, so family 2, the kite, in colour 6.
    if (i >= 292 && i <= 371) {
        int c = static_cast<int>((i - 292) % 16);
        switch ((i - 292) / 16) {
            case 0: return bunting(c);
            case 1: return lantern(c);
            case 2: return kite(c);
            case 3: return banner(c);
            default: return sail(c);
        }
    }
    // Plain versions of the wallpaper colours, without noise or stripes, in the same order as the
    // table.
    if (i >= 405 && i <= 420) {
        const WallpaperColour& w = wallpaper_colours()[i - 405];
        return flat(rgb(w.r, w.g, w.b));
    }
    if (i >= 421 && i <= 440) return species_layer(i);

    switch (i) {
        // Terrain, wood, bed and ores.
        case 0: return stone();
        case 1: return paint([](int x, int y) { return dirt_colour(mod(h(200, x, y), 21) - 10); });
        case 2: return paint([](int x, int y) {
            int v = mod(h(300, x, y), 31) - 15;
            return rgb(85 + v / 3, 148 + v, 43 + v / 4);
        });
        case 3: return grass_side();
        case 4: return paint([](int x, int y) {
            std::uint32_t hs = h(500, x, y);
            // As in stone, one hash gives both choice and shade: about one texel in seven is
            // 65..95, the rest 35..65.
            return grey(hs % 7 == 0 ? 65 + mod(hs, 31) : 35 + mod(hs, 31));
        });
        case 5: return uniform(600, false, 17, rgb(211, 203, 152));
        case 6: return oak_log_side();
        case 7: return oak_log_top();
        case 8: return gen_species_leaves(900, 48, 110, 25);
        case 9: return planks(1000, rgb(185, 148, 96), rgb(145, 115, 75));
        case 10: return paint([](int x, int y) {
            int base = (x % 4 == 0 || y % 4 == 0) ? 80 : 110;
            // Dropping the two low bits makes all 16 texels of a 4×4 cell share one value, so each
            // cobble gets its own brightness of 0..39. The joints in the cell's first row and
            // column shift with it but stay 30 darker.
            int c = mod(h(1150, x >> 2, y >> 2), 40);
            int v = mod(h(1100, x, y), 31) - 15;
            return grey(base + c + v / 2);
        });
        case 11: return uniform(1200, false, 31, rgb(25, 85, 185));
        case 12: return paint([](int x, int y) {
            // Fine noise of 0..20 per texel on top of 0..40 per 4×4 cell, which gives patches of
            // pebbles rather than even grain.
            int n = mod(h(1300, x, y), 21) + mod(h(1350, x >> 2, y >> 2), 41);
            return rgb(110 + n, 105 + n, 100 + n);
        });
        case 13: return planks(1400, rgb(210, 195, 140), rgb(200, 185, 130));
        case 14: return paint([](int x, int y) {
            int c = mod(h(1500, x, y), 11);
            // Blue starts at 250, so its share of the noise is capped at 5 to stop at 255; red and
            // green have room for the full 0..10.
            return rgb(235 + c, 240 + c, 250 + std::min(c, 5));
        });
        case 15: return crafting_table_top();
        case 84: return bed_top();
        case 85: return bed_side();
        case 86: return gen_ore(pack_rgb(25, 25, 25), pack_rgb(60, 60, 60), 1010);
        case 87: return gen_ore(pack_rgb(175, 130, 90), pack_rgb(215, 175, 120), 1011);
        case 88: return gen_ore(pack_rgb(110, 220, 215), pack_rgb(200, 245, 240), 1012);

        // Farm animals.
        case 16:
            return flat(COW, std::array{Rect{4, 11, 0, 7, CREAM}, Rect{4, 5, 8, 9, rgb(30, 20, 10)},
                                        Rect{10, 11, 8, 9, rgb(30, 20, 10)}, Rect{5, 10, 12, 14, rgb(180, 140, 120)},
                                        Rect{6, 6, 13, 13, rgb(60, 40, 30)}, Rect{9, 9, 13, 13, rgb(60, 40, 30)}});
        case 17:
            return flat(COW, std::array{Rect{5, 15, 0, 5, CREAM}, Rect{0, 3, 0, 2, rgb(120, 75, 35)},
                                        Rect{10, 11, 7, 8, rgb(30, 20, 10)}});
        case 18:
            return flat(COW, std::array{Rect{4, 11, 4, 11, CREAM}, Rect{2, 2, 0, 2, rgb(200, 190, 160)},
                                        Rect{13, 13, 0, 2, rgb(200, 190, 160)}});
        case 19: return cow_body_side();
        case 20: return flat(COW, std::array{Rect{5, 10, 0, 15, CREAM}});
        case 21: return flat(COW, std::array{Rect{4, 11, 4, 11, rgb(155, 105, 55)}});
        case 22: return flat(rgb(120, 80, 40), std::array{Rect{0, 15, 12, 15, rgb(80, 55, 30)}});
        case 30:
            return flat(rgb(230, 225, 215),
                        std::array{Rect{5, 10, 0, 0, rgb(200, 30, 30)}, Rect{5, 10, 1, 1, rgb(210, 40, 35)},
                                   Rect{6, 9, 2, 2, rgb(190, 25, 25)}, Rect{4, 4, 7, 7, rgb(15, 10, 10)},
                                   Rect{11, 11, 7, 7, rgb(15, 10, 10)}, Rect{6, 9, 10, 10, rgb(230, 160, 40)},
                                   Rect{6, 9, 11, 11, rgb(220, 150, 30)}, Rect{7, 8, 12, 12, rgb(200, 30, 30)},
                                   Rect{7, 7, 13, 13, rgb(190, 25, 25)}});
        case 31: return uniform(300, true, 25, rgb(215, 215, 205));
        case 32:
            return flat(rgb(220, 160, 40),
                        std::array{Rect{0, 15, 4, 4, rgb(190, 130, 30)}, Rect{0, 15, 10, 10, rgb(190, 130, 30)}});
        case 33: return uniform(333, true, 30, rgb(200, 200, 185));
        case 34:
            return flat(PIG, std::array{Rect{3, 4, 6, 7, rgb(30, 20, 20)}, Rect{11, 12, 6, 7, rgb(30, 20, 20)},
                                        Rect{5, 10, 10, 13, rgb(220, 145, 145)}, Rect{7, 8, 12, 12, rgb(90, 50, 50)}});
        case 35: return pig_head_side();
        case 36:
            return flat(PIG, std::array{Rect{1, 1, 0, 2, rgb(215, 145, 145)}, Rect{14, 14, 0, 2, rgb(215, 145, 145)}});
        case 37: return paint([](int x, int y) {
            std::uint32_t hs = hx(411, x, y);
            return rgb(240 - mod(hs, 12), 170 - mod(hs, 10), 170 - mod(hs, 10));
        });
        case 38: return flat(rgb(235, 165, 165), std::array{Rect{7, 8, 0, 15, rgb(215, 145, 145)}});
        case 39: return flat(PIG, std::array{Rect{7, 8, 5, 7, rgb(220, 150, 150)}});
        case 40: return flat(rgb(230, 160, 160), std::array{Rect{0, 15, 13, 15, rgb(90, 60, 50)}});
        case 41:
            return flat(SHEEP_FACE, std::array{Rect{4, 5, 7, 7, rgb(25, 18, 12)}, Rect{10, 11, 7, 7, rgb(25, 18, 12)},
                                               Rect{6, 9, 11, 12, rgb(60, 45, 35)}});
        case 42:
            return flat(SHEEP_FACE,
                        std::array{Rect{0, 1, 4, 7, rgb(195, 175, 145)}, Rect{12, 12, 7, 7, rgb(25, 18, 12)}});
        case 43: return sheep_head_top();
        case 44: return speckled(511, 22, rgb(230, 230, 222), 512, 13, rgb(210, 210, 200));
        case 45: return uniform(513, true, 18, rgb(235, 235, 227));
        case 46: return sheep_body_end();
        case 47: return flat(rgb(200, 180, 150), std::array{Rect{0, 15, 13, 15, rgb(60, 45, 35)}});

        // Early items.
        case 67: return flat(rgb(90, 70, 40), std::array{Rect{7, 8, 0, 15, rgb(140, 105, 60)}});
        case 68: return leather();
        case 69: return feather();
        case 70: return uniform(811, true, 22, rgb(230, 230, 220));
        case 71:
            return flat(rgb(215, 210, 190),
                        std::array{Rect{3, 12, 0, 15, rgb(240, 235, 215)}, Rect{4, 11, 7, 8, rgb(200, 195, 170)}});
        case 73: return cooked_with_speckle(814, rgb(200, 70, 65), {25, 15, 10}, 815, 9, rgb(150, 35, 35));
        case 74: return raw_porkchop();
        case 75: return per_channel(817, rgb(235, 200, 170), {18, 22, 18});
        case 76: return raw_mutton();
        case 77: return string_item();
        case 79: return grey_powder();
        case 80: return gen_tool_for_tier(pack_rgb(155, 110, 65), pack_rgb(95, 75, 45));
        case 81: return gen_tool_for_tier(pack_rgb(130, 130, 130), pack_rgb(85, 85, 85));
        case 82: return gen_tool_for_tier(pack_rgb(215, 215, 215), pack_rgb(130, 130, 130));
        case 83: return gen_tool_for_tier(pack_rgb(90, 230, 220), pack_rgb(50, 130, 130));

        // Minerals, metals, glass and icons.
        case 93: return glass();
        case 94: return coal_block();
        case 95: return iron_block();
        case 96: return diamond_block();
        case 97: return torch();
        case 98: return iron_ingot();
        case 99: return cooked_with_speckle(1411, rgb(130, 60, 45), {25, 18, 12}, 1412, 11, rgb(60, 30, 22));
        case 100: return cooked_porkchop();
        case 101: return cooked_with_speckle(1414, rgb(200, 165, 105), {25, 20, 18}, 1415, 13, rgb(140, 100, 55));
        case 102: return cooked_mutton();
        case 103: return tall_grass();
        case 104: return placeholder();
        case 105: return arrow();
        case 106: return pure_deepslate();
        case 107: return gen_deepslate_ore(pack_rgb(15, 15, 15), pack_rgb(45, 45, 45), 4201);
        case 108: return gen_deepslate_ore(pack_rgb(175, 130, 90), pack_rgb(215, 175, 120), 4202);
        case 109: return gen_deepslate_ore(pack_rgb(110, 220, 215), pack_rgb(200, 245, 240), 4203);
        case 110: return zedaru_block();
        case 111: return zedaru_item();
        case 112: return tilled_soil();
        // The second zero switches the orange specks off, so the seed and colour passed with it
        // are never used.
        case 174: return deepslate_grade({4150, 30, 20, rgb(30, 40, 95)}, 0, 0, Texel{});
        case 175: return deepslate_grade({4151, 14, 20, rgb(40, 65, 120)}, 4152, 40, rgb(140, 80, 35));
        case 176: return deepslate_grade({4153, 7, 30, rgb(55, 90, 170)}, 4154, 18, rgb(195, 115, 55));
        case 184: return rock_salt();
        case 185: return salt_lick();

        // Campfire, smoke and furnace.
        case 130: return campfire_lit_top();
        case 131: return campfire_lit_side();
        case 132: return campfire_unlit_top();
        case 133: return campfire_unlit_side();
        case 136: return smoke(2820, rgb(175, 175, 175));
        case 179: return smoke(2821, rgb(205, 85, 50));
        case 171: return furnace(FurnaceFace::Top);
        case 172: return furnace(FurnaceFace::SideUnlit);
        case 173: return furnace(FurnaceFace::SideLit);

        // Villagers.
        case 146: return villager_head_front(false);
        case 147: return villager_head_side(false);
        case 148: return gen_villager_body(false);
        case 149: return villager_leg();
        case 154: return villager_head_front(true);
        case 155: return villager_head_side(true);
        case 156: return gen_villager_body(true);
        case 157: return villager_leg();

        // Workstations, storage and banners.
        case 158: return drying_rack(false);
        case 159: return drying_rack(true);
        case 166: return blueprint_paper_top();
        case 167: return two_bands(3101, 9, 0, 0, rgb(226, 211, 161), rgb(66, 44, 26));
        case 168: return construction_anchor();
        case 169: return architect_plaque_top();
        case 170: return two_bands(3121, 9, 6, 9, rgb(226, 204, 146), rgb(91, 61, 34));
        case 177: return vendor_block();
        case 178: return drafting_table();
        case 180: return gen_chest_top_tinted(140, 95, 50);
        case 181: return gen_chest_side_tinted(135, 92, 48);
        case 182: return hideout_banner();
        case 183: return trophy_wall();

        // Salt and rubber.
        case 186: return salt_lamp();
        case 187: return uniform(4300, false, 9, rgb(241, 228, 226));
        case 188: return salt_path(false);
        case 189: return salt_path(true);
        case 190: return paint([](int x, int y) { return rubber_log_texel(5000, x, y); });
        case 191: return paint([](int x, int y) {
            return plus(y % 4 == 0 ? rgb(182, 160, 118) : rgb(214, 186, 136), mod(h(5100, x, y), 9));
        });
        case 192: return rubber_leaves();
        case 193: return rubber_log_tapped();

        // Trade and workshop.
        case 194: return bounty_board();
        case 195: return tip_jar();
        case 196: return repair_bench();
        case 197: return plot_marker();
        case 198: return market_bell();
        case 199: return auction_block();
        case 200: return bazaar_block();

        // Bee, squid, flowers, fibre plants and the magnesium ore.
        case 217: return bee_body();
        case 218: return uniform(4201, false, 6, rgb(43, 37, 27));
        case 219: return squid_body();
        case 220: return gen_flower(4300, pack_rgb(50, 90, 210));
        case 221: return gen_flower(4301, pack_rgb(212, 44, 40));
        case 222: return gen_flower(4302, pack_rgb(250, 212, 50));
        case 223: return cotton_plant();
        case 224: return hemp_plant();
        case 231: return magnesium_ore();
        case 291: return cyanotype_print();

        // Camp, track and storage.
        case 372: return tent();
        // This track and layer 444 are separate gen_track calls with seeds 5200 and 5201, so the
        // turned track is not an exact rotation of this one.
        case 373: return gen_track(5200);
        case 374: return ladder();
        case 375: return carpet();
        case 376: return two_bands(5500, 13, 0, 11, rgb(144, 144, 150), rgb(80, 58, 34));
        case 377: return gen_chest_top_tinted(175, 108, 68);
        case 378: return gen_chest_side_tinted(170, 104, 64);
        case 379: return gen_chest_top_tinted(152, 154, 160);
        case 380: return gen_chest_side_tinted(148, 150, 156);
        case 381: return gen_chest_top_tinted(112, 198, 205);
        case 382: return gen_chest_side_tinted(108, 192, 200);
        case 383: return gen_chest_top_tinted(220, 150, 55);
        case 384: return gen_chest_side_tinted(214, 145, 52);
        case 444: return track_ew();

        // Power, mechanisms and utility.
        case 385: return paint([](int x, int y) {
            return plus(y == 7 || y == 8 ? rgb(172, 104, 54) : rgb(34, 34, 38), mod(h(4801, x, y), 9));
        });
        case 386: return cable_lit();
        case 387: return electric_lamp(false);
        case 388: return electric_lamp(true);
        case 389: return lever();
        case 390: return inset(4806, 5, 10, 5, 10, rgb(146, 146, 152), rgb(108, 108, 112));
        case 391: return pressure_plate();
        case 392: return logic_gate();
        case 393: return hand_crank();
        case 394: return steam_generator(false);
        case 395: return steam_generator(true);
        case 396: return battery();
        case 397: return beam_sensor();
        case 398: return mirror();
        case 399: return motion_sensor();
        case 400: return gen_ore(pack_rgb(170, 160, 30), pack_rgb(220, 210, 70), 4900);
        case 401: return gen_ore(pack_rgb(208, 208, 202), pack_rgb(240, 240, 236), 4901);
        case 402: return composter();
        case 403: return blasting_keg();
        case 404: return plunger_detonator();

        // Guide character.
        case 441: return guide_head_front();
        case 442: return guide_head_side();
        case 443: return guide_trim();

        // Particles and late blocks.
        case 445: return flat(rgb(150, 152, 158));
        case 446: return flat(rgb(176, 110, 66));
        case 447: return flat(rgb(255, 196, 120));
        case 448: return flat(rgb(82, 64, 46));
        case 449: return fire();
        case 450: return dispenser_side(rgb(18, 18, 18));
        case 451: return dispenser_side(rgb(70, 70, 70));
        case 452: return sapling();
        case 453: return particle_soft();
        case 454: return particle_spark();
        case 455: return particle_streak();
        case 456: return particle_chip();
        case 457: return pet_bed_top();
        case 458: return pet_bed_side();
        default: break;
    }
    // Every index below 459 has a recipe above; reaching here is a table fault.
    return placeholder();
}

}  // namespace morvatel::texture_gen
