/*
 * Paints the gallery's pictures and their name plaques in code, without image files. An artwork's
 * place in the table decides everything about its picture: it seeds the random numbers and selects
 * one of four styles, and each style is a function from a point in the unit square to a colour.
 * Pixels go through one writer that clamps and rounds, so the styles may overshoot the colour
 * range a little. Plaques use the same writer with a small built-in font.
 */
#include "textures/gallery_art.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace morvatel::gallery_art {

namespace {

// The order matters: moving an entry changes its seed and possibly its style, and so repaints it.
// Keys are what image references are matched against.
constexpr std::array<Artwork, ARTWORK_COUNT> TABLE = {{
    {"dawn-over-the-quarry", "Dawn over the Quarry", "Ilse Varnholt", 880, 560},
    {"three-kilns", "Three Kilns", "Tomas Reyk", 640, 800},
    {"the-long-tunnel", "The Long Tunnel", "Mara Oduya", 720, 720},
    {"lantern-field", "Lantern Field", "Pell Anders", 860, 520},
    {"blue-ore-study", "Blue Ore Study", "Kestrel Moy", 600, 780},
    {"harbour-at-noon", "Harbour at Noon", "Aune Loska", 820, 600},
    {"orchard-grid", "Orchard Grid", "Bram Tellis", 700, 700},
    {"tide-rings", "Tide Rings", "Sefa Huld", 760, 560},
    {"the-red-stair", "The Red Stair", "Joren Vass", 540, 860},
    {"moss-and-slate", "Moss and Slate", "Inka Rhee", 880, 620},
    {"copper-evening", "Copper Evening", "Dace Morrow", 660, 840},
    {"sheepfold", "Sheepfold", "Lio Brandt", 800, 540},
    {"deep-water", "Deep Water", "Nuala Fenn", 720, 880},
    {"beacon-hill", "Beacon Hill", "Oskar Lune", 880, 600},
    {"glass-garden", "Glass Garden", "Rhea Santo", 620, 620},
    {"the-miller", "The Miller", "Ansel Drey", 560, 800},
    {"winter-furrows", "Winter Furrows", "Tove Kallan", 860, 560},
    {"signal-fires", "Signal Fires", "Emeka Rost", 700, 760},
    {"river-bend", "River Bend", "Yara Belin", 820, 640},
    {"clay-and-reed", "Clay and Reed", "Hugo Stam", 600, 600},
    {"night-market", "Night Market", "Maren Oake", 760, 520},
    {"the-quiet-mine", "The Quiet Mine", "Ciro Valde", 495, 780},
    {"amber-rows", "Amber Rows", "Freya Holm", 880, 495},
    {"stone-circle", "Stone Circle", "Iker Sallow", 740, 740},
    {"the-last-bridge", "The Last Bridge", "Odile Farr", 860, 580},
    {"morning-loom", "Morning Loom", "Pavel Strand", 640, 860},
}};

// The splitmix64 generator: the state moves by a fixed step, and the result is a scrambled copy of
// it. Unsigned wrap-around is part of the method.
struct Rng {
    std::uint64_t s;
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Keeps the top 24 bits, which a float holds exactly, so the result is at least 0 and always
    // below 1.
    float unit() { return static_cast<float>(next() >> 40) / static_cast<float>(1ull << 24); }
    // Gives 0 to n - 1; n must be above zero.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
};

using Rgb = std::array<float, 3>;

// `t` is not clamped, so values outside 0 to 1 run past the two colours.
Rgb mix(const Rgb& a, const Rgb& b, float t) {
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

// Five colours around one hue, from dark to light.
std::array<Rgb, 5> palette(Rng& rng) {
    const float hue = rng.unit() * 6.2831853f;
    std::array<Rgb, 5> out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        // The hue offset grows with i, so the first colour sits on the base hue and later ones
        // tend to stray further from it.
        const float h = hue + static_cast<float>(i) * (0.6f + rng.unit() * 0.9f);
        const float light = 0.18f + 0.17f * static_cast<float>(i);
        // The channels are a third of a turn apart on the cosine. Lightness runs from 0.18 to
        // 0.86, so swings of 0.3 can leave the range and are clamped below.
        out[i] = {light + 0.3f * std::cos(h), light + 0.3f * std::cos(h - 2.094f), light + 0.3f * std::cos(h + 2.094f)};
        for (float& c : out[i]) c = std::clamp(c, 0.0f, 1.0f);
    }
    return out;
}

// The caller must keep x and y inside the picture, whose buffer must already have its full size.
void put(Picture& p, std::uint32_t x, std::uint32_t y, const Rgb& c) {
    const std::size_t at = (std::size_t{y} * p.width + x) * 4;
    // Adding 0.5 rounds to nearest: 0.5 becomes 128.
    for (std::size_t k = 0; k < 3; ++k) p.rgba[at + k] = static_cast<std::uint8_t>(std::clamp(c[k], 0.0f, 1.0f) * 255.0f + 0.5f);
    p.rgba[at + 3] = 255;
}

// Layered hills under a graded sky.
Rgb landscape(float u, float v, const std::array<Rgb, 5>& pal, const std::array<float, 8>& k) {
    // v grows downwards and layer 3 has the lowest ridge, around 0.74 against 0.35 for layer 0.
    // Testing it first lets near hills cover far ones. The nearest hill takes the darkest colour.
    for (int layer = 3; layer >= 0; --layer) {
        const float f = static_cast<float>(layer);
        const float ridge = 0.35f + 0.13f * f + 0.06f * std::sin(u * (3 + f * k[0]) + k[1] * f) +
                            0.03f * std::sin(u * (11 + f * 2) + k[2]);
        if (v > ridge) return mix(pal[static_cast<std::size_t>(3 - layer)], pal[0], (v - ridge) * 0.6f);
    }
    // The highest hill line can dip to 0.44, so the factor may slightly exceed 1 just above it;
    // the pixel writer clamps the result.
    return mix(pal[4], pal[3], v / 0.4f);
}

// Rings about an off-centre point, broken by a slow wobble.
Rgb rings(float u, float v, const std::array<Rgb, 5>& pal, const std::array<float, 8>& k) {
    const float dx = u - k[3], dy = v - k[4];
    // Distance times 8 to 18 sets how many rings fit, and the sine bends each into five lobes.
    const float r = std::sqrt(dx * dx + dy * dy) * (8 + k[5] * 10) + 0.4f * std::sin(std::atan2(dy, dx) * 5);
    // The wobble takes r below zero right at the centre; bands count on from there.
    const int band = (static_cast<int>(std::floor(r)) % 5 + 5) % 5;
    // The outer 15 percent of a band is a half-blend with the next colour. At r = 6.9 the band is
    // 1 and the pixel lies midway between colours 1 and 2.
    return mix(pal[static_cast<std::size_t>(band)], pal[static_cast<std::size_t>((band + 1) % 5)], r - std::floor(r) > 0.85f ? 0.5f : 0.0f);
}

// Interfering waves, their height mapped through the palette.
Rgb waves(float u, float v, const std::array<Rgb, 5>& pal, const std::array<float, 8>& k) {
    const float h = std::sin(u * (6 + k[0] * 8) + v * 3) + std::sin(v * (7 + k[2] * 6) - u * 2 + k[1]) +
                    std::sin((u + v) * (5 + k[5] * 5));
    // Maps the sum from -3..3 to 0..3.996. Staying below 4 keeps both i and i + 1 inside the five
    // colours. A height of 0 gives exactly colour 2.
    const float t = std::clamp((h + 3) / 6, 0.0f, 0.999f) * 4;
    const auto i = static_cast<std::size_t>(t);
    return mix(pal[i], pal[i + 1], t - static_cast<float>(i));
}

// Rectangles split again and again, bounded by dark lines.
struct Blocks {
    struct Box {
        float x0, y0, x1, y1;
        std::size_t colour;
    };
    std::vector<Box> boxes;
    // Works through a stack of boxes, starting from the whole unit square. Each box is either kept
    // with a random colour or cut in two, so the kept boxes tile the square without gaps.
    Blocks(Rng& rng) {
        std::vector<Box> todo = {{0, 0, 1, 1, 0}};
        while (!todo.empty()) {
            Box b = todo.back();
            todo.pop_back();
            const float w = b.x1 - b.x0, h = b.y1 - b.y0;
            // Small boxes are always kept. Others are kept by a coin toss, but only once more than
            // ten other boxes exist. The toss draws a random number only in that case.
            if ((w < 0.18f && h < 0.18f) || (boxes.size() + todo.size() > 10 && rng.unit() < 0.5f)) {
                b.colour = static_cast<std::size_t>(rng.below(5));
                boxes.push_back(b);
                continue;
            }
            // Each part gets 30 to 70 percent of the side, so boxes keep shrinking and the loop
            // ends.
            const float cut = 0.3f + rng.unit() * 0.4f;
            // Cutting the longer side keeps boxes from turning into slivers.
            if (w > h) {
                const float x = b.x0 + w * cut;
                todo.push_back({b.x0, b.y0, x, b.y1, 0});
                todo.push_back({x, b.y0, b.x1, b.y1, 0});
            } else {
                const float y = b.y0 + h * cut;
                todo.push_back({b.x0, b.y0, b.x1, y, 0});
                todo.push_back({b.x0, y, b.x1, b.y1, 0});
            }
        }
    }
    Rgb at(float u, float v, const std::array<Rgb, 5>& pal) const {
        for (const Box& b : boxes)
            if (u >= b.x0 && u <= b.x1 && v >= b.y0 && v <= b.y1) {
                // Distance to the nearest side, as a fraction of the picture. Both neighbours
                // darken their own rim, so an inner line is about 0.016 wide, some 11 pixels on a
                // 720-pixel picture.
                const float edge = std::min({u - b.x0, b.x1 - u, v - b.y0, b.y1 - v});
                return edge < 0.008f ? Rgb{0.08f, 0.08f, 0.09f} : pal[b.colour];
            }
        return pal[0];
    }
};

// 5 × 7 capitals, digits and a little punctuation; a row's low five bits, left bit first.
struct Glyph {
    char c;
    std::array<std::uint8_t, 7> rows;
};
constexpr Glyph FONT[] = {
    {'A', {14, 17, 17, 31, 17, 17, 17}}, {'B', {30, 17, 17, 30, 17, 17, 30}}, {'C', {14, 17, 16, 16, 16, 17, 14}},
    {'D', {30, 17, 17, 17, 17, 17, 30}}, {'E', {31, 16, 16, 30, 16, 16, 31}}, {'F', {31, 16, 16, 30, 16, 16, 16}},
    {'G', {14, 17, 16, 23, 17, 17, 15}}, {'H', {17, 17, 17, 31, 17, 17, 17}}, {'I', {14, 4, 4, 4, 4, 4, 14}},
    {'J', {7, 2, 2, 2, 2, 18, 12}},      {'K', {17, 18, 20, 24, 20, 18, 17}}, {'L', {16, 16, 16, 16, 16, 16, 31}},
    {'M', {17, 27, 21, 21, 17, 17, 17}}, {'N', {17, 17, 25, 21, 19, 17, 17}}, {'O', {14, 17, 17, 17, 17, 17, 14}},
    {'P', {30, 17, 17, 30, 16, 16, 16}}, {'Q', {14, 17, 17, 17, 21, 18, 13}}, {'R', {30, 17, 17, 30, 20, 18, 17}},
    {'S', {15, 16, 16, 14, 1, 1, 30}},   {'T', {31, 4, 4, 4, 4, 4, 4}},       {'U', {17, 17, 17, 17, 17, 17, 14}},
    {'V', {17, 17, 17, 17, 17, 10, 4}},  {'W', {17, 17, 17, 21, 21, 21, 10}}, {'X', {17, 17, 10, 4, 10, 17, 17}},
    {'Y', {17, 17, 10, 4, 4, 4, 4}},     {'Z', {31, 1, 2, 4, 8, 16, 31}},     {'0', {14, 17, 19, 21, 25, 17, 14}},
    {'1', {4, 12, 4, 4, 4, 4, 14}},      {'2', {14, 17, 1, 2, 4, 8, 31}},     {'3', {30, 1, 1, 14, 1, 1, 30}},
    {'4', {2, 6, 10, 18, 31, 2, 2}},     {'5', {31, 16, 30, 1, 1, 17, 14}},   {'6', {6, 8, 16, 30, 17, 17, 14}},
    {'7', {31, 1, 2, 4, 8, 8, 8}},       {'8', {14, 17, 17, 14, 17, 17, 14}}, {'9', {14, 17, 17, 15, 1, 2, 12}},
    {'-', {0, 0, 0, 31, 0, 0, 0}},       {'.', {0, 0, 0, 0, 0, 12, 12}},      {'\'', {4, 4, 8, 0, 0, 0, 0}},
    {',', {0, 0, 0, 0, 12, 4, 8}},
};

// Lower case is folded to capitals. Characters not in the font, such as the space, give null.
const Glyph* glyph(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const Glyph& g : FONT)
        if (g.c == c) return &g;
    return nullptr;
}

// Centred on one line at `scale` pixels per font dot; what does not fit is cut.
void write_line(Picture& p, std::string_view text, std::uint32_t top, std::uint32_t scale, const Rgb& ink) {
    const std::uint32_t advance = 6 * scale;
    // Leaves 16 pixels of margin in all. The picture must be at least that wide, since the
    // subtraction is unsigned.
    const std::size_t fits = (p.width - 16) / advance;
    if (text.size() > fits) text = text.substr(0, fits);
    // The gap after the last letter is not drawn, so one `scale` is added back: ten letters at
    // scale 4 cover 236 pixels, not 240.
    std::uint32_t x = (p.width - static_cast<std::uint32_t>(text.size()) * advance + scale) / 2;
    for (char c : text) {
        if (const Glyph* g = glyph(c))
            for (std::uint32_t row = 0; row < 7; ++row)
                for (std::uint32_t col = 0; col < 5; ++col)
                    if (g->rows[row] & (16u >> col))
                        for (std::uint32_t dy = 0; dy < scale; ++dy)
                            for (std::uint32_t dx = 0; dx < scale; ++dx)
                                put(p, x + col * scale + dx, top + row * scale + dy, ink);
        // Also moves on for characters without a glyph, which is how spaces get their width.
        x += advance;
    }
}

}  // namespace

const std::array<Artwork, ARTWORK_COUNT>& artworks() { return TABLE; }

std::optional<std::size_t> artwork_by_ref(std::string_view image_ref) {
    // The extension is optional: "tide-rings" and "tide-rings.png" both give index 7. The rest
    // must match a key exactly, including case.
    if (image_ref.ends_with(".png")) image_ref.remove_suffix(4);
    for (std::size_t i = 0; i < TABLE.size(); ++i)
        if (TABLE[i].key == image_ref) return i;
    return std::nullopt;
}

// The same index always gives the same picture, as nothing but the index feeds the generator. An
// index outside the table gives an empty picture.
Picture paint_artwork(std::size_t index) {
    if (index >= TABLE.size()) return {};
    const Artwork& a = TABLE[index];
    Picture p{a.width, a.height, std::vector<std::uint8_t>(std::size_t{a.width} * a.height * 4)};
    Rng rng{0x6A11E27ull * (index + 1)};
    // Palette, style factors and blocks draw from one generator in this order; swapping them would
    // change the pictures.
    const auto pal = palette(rng);
    std::array<float, 8> k{};
    for (float& v : k) v = rng.unit();
    // Built for all four styles though only one uses it. It draws last, so the other styles are
    // not affected.
    const Blocks blocks(rng);
    // A fortieth of the shorter side, at least 6 pixels: 880 by 560 gets a frame of 14.
    const std::uint32_t frame = std::max<std::uint32_t>(6, std::min(a.width, a.height) / 40);
    const Rgb frame_colour{0.16f, 0.11f, 0.07f};
    for (std::uint32_t y = 0; y < a.height; ++y)
        for (std::uint32_t x = 0; x < a.width; ++x) {
            if (x < frame || y < frame || x >= a.width - frame || y >= a.height - frame) {
                put(p, x, y, frame_colour);
                continue;
            }
            // Both axes are scaled to the unit square on their own, so rings look oval in a
            // picture that is not square.
            const float u = static_cast<float>(x) / static_cast<float>(a.width);
            const float v = static_cast<float>(y) / static_cast<float>(a.height);
            Rgb c;
            // Neighbouring entries get different styles: index 4 is a landscape, 5 rings, 6
            // blocks, 7 waves.
            switch (index % 4) {
            case 0: c = landscape(u, v, pal, k); break;
            case 1: c = rings(u, v, pal, k); break;
            case 2: c = blocks.at(u, v, pal); break;
            default: c = waves(u, v, pal, k); break;
            }
            put(p, x, y, c);
        }
    return p;
}

Picture paint_plaque(std::size_t index) {
    if (index >= TABLE.size()) return {};
    Picture p{PLAQUE_WIDTH, PLAQUE_HEIGHT, std::vector<std::uint8_t>(std::size_t{PLAQUE_WIDTH} * PLAQUE_HEIGHT * 4)};
    const Rgb card{0.93f, 0.89f, 0.80f}, edge{0.45f, 0.36f, 0.22f}, ink{0.12f, 0.10f, 0.08f}, quiet{0.38f, 0.33f, 0.28f};
    // The card has to be painted first, as the lettering sets only its own dots.
    for (std::uint32_t y = 0; y < PLAQUE_HEIGHT; ++y)
        for (std::uint32_t x = 0; x < PLAQUE_WIDTH; ++x)
            put(p, x, y, (x < 5 || y < 5 || x >= PLAQUE_WIDTH - 5 || y >= PLAQUE_HEIGHT - 5) ? edge : card);
    // At scale 4 the title covers rows 28 to 55, and the artist at scale 3 rows 80 to 100, so the
    // lines stay apart.
    write_line(p, TABLE[index].title, 28, 4, ink);
    write_line(p, TABLE[index].artist, 80, 3, quiet);
    return p;
}

}  // namespace morvatel::gallery_art
