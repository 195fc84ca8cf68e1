/*
 * Computes biome, ground height, rock and ore from the seed and the position, keeping no results
 * between calls. Continent noise decides ocean and mountains, temperature and moisture decide the
 * other biomes, and the biome then shapes a second set of noise samples into a height. Below that,
 * integer hashes of the cell, each with its own salt, choose the deep zone, rock salt and ores.
 * The column function repeats the ore, depth and rock tests of the single-cell functions to share
 * their hashes, so a changed constant, threshold or test order has to be changed in both places.
 * Hashes use unsigned arithmetic, where overflow wraps by definition.
 */
#include "worldgen/biome.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "common/hash.hpp"
#include "world/block_ids.hpp"

namespace morvatel {

namespace {

// Indexed by the numeric value of Biome, so the names must stay in the enumeration's order.
constexpr std::array<std::string_view, 10> BIOME_NAMES = {
    "Plains", "Forest", "Desert", "Mountains", "Ocean", "BirchForest", "Taiga", "Jungle", "Savanna", "SnowyTundra",
};

// Converts modulo 2^32, so -1 becomes 4294967295 and negative coordinates can be multiplied
// without signed overflow.
constexpr std::uint32_t bits(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// Truncation towards zero that saturates at the i32 range; NaN gives 0.
std::int32_t trunc_sat(double v) {
    // NaN has to be caught first: it fails both range tests below and would reach the cast, which
    // is undefined for it.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Adds in 64 bits so that the sum cannot overflow before it is clamped.
std::int32_t add_sat(std::int32_t base, std::int32_t v) {
    std::int64_t r = std::int64_t{base} + v;
    if (r > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (r < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

// Works in float and truncates towards zero at the end. With base 62 and scale 8, n = 0.5 gives 62
// + 4 = 66, while n = -0.5 gives -4, times four is -16, so 46. Doing the product in double could
// move some heights by a block.
std::int32_t scaled_float_height(std::int32_t base, double n, float scale) {
    float v = static_cast<float>(n) * scale;
    if (v < 0) v *= 4.0f;
    return add_sat(base, trunc_sat(static_cast<double>(v)));
}

// The multiplier is odd, so different seeds keep different salts. Callers add a constant of their
// own to get a separate hash for each purpose.
std::uint32_t salted(std::uint32_t seed) { return seed * 0x85ebca77u; }

// Merely combines the coordinates, the origin giving 0; the spreading of the bits is left to mix32
// in the callers.
std::uint32_t cell_mix(std::int32_t x, std::int32_t y, std::int32_t z) {
    return (bits(x) * 374761393u) ^ (bits(y) * 668265263u) ^ (bits(z) * 1274126177u);
}

}  // namespace

std::string_view biome_name(Biome b) {
    auto i = static_cast<std::size_t>(b);
    return i < BIOME_NAMES.size() ? BIOME_NAMES[i] : "Plains";
}

// The limits are strict, so a value exactly on one belongs to the warmer or wetter side. For
// example, t = 0.2 with m = 0 gives Forest, and t = 0.6 with the same m gives Savanna. Ocean and
// Mountains cannot come out of this table.
Biome biome_from_climate(float t, float m) {
    if (t < -0.4f) return m < -0.2f ? Biome::SnowyTundra : Biome::Taiga;
    if (t < 0.0f) return m < -0.2f ? Biome::Plains : (m < 0.3f ? Biome::Forest : Biome::BirchForest);
    if (t < 0.5f) return m < -0.2f ? Biome::Savanna : (m < 0.3f ? Biome::Forest : Biome::Jungle);
    return m < -0.2f ? Biome::Desert : (m < 0.3f ? Biome::Savanna : Biome::Jungle);
}

// Uses the same continent limits as biome_at, which tests them itself to avoid sampling the
// climate noise; the two must be changed together.
Biome biome_from_noise(double c, double t, double m) {
    if (c < -0.45) return Biome::Ocean;
    if (c > 0.45) return Biome::Mountains;
    return biome_from_climate(static_cast<float>(t), static_cast<float>(m));
}

// The weights add up to 1, so the result stays within the range of the samples. The grouping
// matters too: float addition is not associative, and a changed last bit can shift a truncated
// height.
double height_noise(double a, double r1, double r2) { return r2 * 0.1 + (r1 * 0.3 + a * 0.6); }

// Desert, Mountains and Ocean scale in double without the fourfold dip. At n = -0.5 Mountains give
// 72 - 15 = 57, whereas Jungle gives 67 - 28 = 39.
std::int32_t height_from_noise(Biome b, double n) {
    switch (b) {
        case Biome::Desert: return add_sat(62, trunc_sat(n * 6.0));
        case Biome::Mountains: return add_sat(72, trunc_sat(n * 30.0));
        case Biome::Ocean: return add_sat(54, trunc_sat(n * 5.0));
        case Biome::Plains:
        case Biome::Savanna: return scaled_float_height(62, n, 8.0f);
        case Biome::Forest:
        case Biome::BirchForest: return scaled_float_height(62, n, 10.0f);
        case Biome::Taiga: return scaled_float_height(62, n, 12.0f);
        case Biome::Jungle: return scaled_float_height(67, n, 14.0f);
        case Biome::SnowyTundra: return scaled_float_height(62, n, 6.0f);
    }
    return 62;
}

// Each noise field gets an offset seed so that the fields differ; the sums wrap near the top of
// the range.
BiomeGenerator::BiomeGenerator(std::uint32_t s)
    : seed(s),
      temperature(s),
      moisture(s + 1000u),
      continent(s + 2000u),
      relief(s + 3000u),
      pockets(s + 4000u) {}

// The continent comes first because it settles ocean and mountain columns without the two climate
// samples.
Biome BiomeGenerator::biome_at(std::int32_t x, std::int32_t z) const {
    double fx = x, fz = z;
    double c = continent.eval2(fx * 0.0015, fz * 0.0015);
    if (c < -0.45) return Biome::Ocean;
    if (c > 0.45) return Biome::Mountains;
    double t = temperature.eval2(fx * 0.003, fz * 0.003);
    double m = moisture.eval2(fx * 0.003, fz * 0.003);
    return biome_from_climate(static_cast<float>(t), static_cast<float>(m));
}

// Samples the continent at 0.002, not at the 0.0015 used for the biome, so this value is not the
// one that chose b. The relief field serves twice, at a coarse and a fine scale. b is not checked
// against the column, and another biome gives another height.
std::int32_t BiomeGenerator::terrain_height_in(Biome b, std::int32_t x, std::int32_t z) const {
    double fx = x, fz = z;
    double a = continent.eval2(fx * 0.002, fz * 0.002);
    double r1 = relief.eval2(fx * 0.01, fz * 0.01);
    double r2 = relief.eval2(fx * 0.04, fz * 0.04);
    return height_from_noise(b, height_noise(a, r1, r2));
}

std::int32_t BiomeGenerator::terrain_height(std::int32_t x, std::int32_t z) const {
    return terrain_height_in(biome_at(x, z), x, z);
}

bool BiomeGenerator::is_deep(std::int32_t x, std::int32_t y, std::int32_t z) const {
    if (y <= 21) return true;
    if (y >= 30) return false;
    // Between 22 and 29 the chance grows by 12.5 % per level downwards: 125 in 1000 at y = 29 and
    // 1000 in 1000 at y = 22, which joins the solid zone below without a step.
    std::uint32_t h = mix32((salted(seed) + 0x6011a917u) ^ cell_mix(x, y, z));
    return h % 1000 < static_cast<std::uint32_t>((30 - y) * 125);
}

// Each kind has a triangular weight peaking at 0, 1/3, 2/3 or 1 and reaching zero a third away, so
// neighbours blend in pairs. For g = 0.5 the weights are about 0, 0.5, 0.5 and 0, giving w0 = 0,
// c1 = 0.5, c2 = 1 and total = 1.
DeepRockWeights deep_rock_weights(float g) {
    if (!(g >= 0.0f)) g = 0.0f;  // NaN too
    if (g > 1.0f) g = 1.0f;
    auto weight = [](float d) {
        float w = 1.0f - 3.0f * std::fabs(d);
        if (w < 0.0f) w = 0.0f;
        // Drops rounding residue, so a kind that should be out of reach does not keep a sliver of
        // chance.
        return w < 0.00001f ? 0.0f : w;
    };
    float w0 = weight(g), w1 = weight(g - 1.0f / 3.0f), w2 = weight(g - 2.0f / 3.0f), w3 = weight(g - 1.0f);
    DeepRockWeights out;
    out.w0 = w0;
    out.c1 = w0 + w1;
    out.c2 = out.c1 + w2;
    out.total = out.c2 + w3;
    return out;
}

std::uint16_t BiomeGenerator::deep_rock_at(std::int32_t x, std::int32_t y, std::int32_t z,
                                           const DeepRockWeights& w) const {
    // A default-constructed DeepRockWeights has a total of 0; without this test its cells would
    // fall through to the last kind.
    if (w.total <= 0.0f) return block::PURE_DEEPSLATE;
    std::uint32_t k = (bits(x) * 0x9e3779b1u) ^ (bits(y) * 40503u) ^ (bits(z) * 987654321u) ^ (seed * 514229u);
    k ^= k >> 13;
    k *= 0x85ebca77u;
    k ^= k >> 16;
    // Scales the draw to the total and takes the first cumulative weight above it. With weights
    // for 0.5, a remainder of 2500 gives q = 0.25 and the thin kind, 7500 gives 0.75 and the
    // healthy one. The strict comparison keeps a zero weight from winning at q = 0.
    float q = static_cast<float>(k % 10000) / 10000.0f * w.total;
    if (w.w0 > q) return block::PURE_DEEPSLATE;
    if (w.c1 > q) return block::PURE_DEEPSLATE_THIN;
    if (w.c2 > q) return block::PURE_DEEPSLATE_HEALTHY;
    return block::PURE_DEEPSLATE_FAT;
}

// Rock salt needs a chosen column (5 %) and a chosen cell in it (40 %); the
// column test is a hash, so it runs before any noise is sampled.
bool BiomeGenerator::rock_salt_column(std::int32_t x, std::int32_t z) const {
    std::uint32_t a = mix32((salted(seed) + 0x1d20e7deu) ^ ((bits(x) * 374761393u) ^ (bits(z) * 1274126177u)));
    return a % 100 < 5;
}

// z does not enter the hash, so chosen columns with the same x carry salt at the same heights.
bool BiomeGenerator::rock_salt_cell(std::int32_t x, std::int32_t y) const {
    std::uint32_t b = mix32((salted(seed) + 0xa30cb255u) ^ ((bits(y) * 374761393u) ^ (bits(x) * 668265263u)));
    return b % 100 < 40;
}

// Agrees with base_rock_at as long as b and h are the values biome_at and terrain_height_in give
// for this column.
std::uint16_t BiomeGenerator::base_rock_in_column(std::int32_t x, std::int32_t y, std::int32_t z, Biome b,
                                                  std::int32_t h) const {
    if (is_deep(x, y, z)) return deep_rock_at(x, y, z, deep_rock_weights(deep_rock_mix));
    if (y < 60) return block::STONE;
    if ((b == Biome::Desert || b == Biome::Mountains) && y <= h && rock_salt_column(x, z) && rock_salt_cell(x, y))
        return block::ROCK_SALT;
    return block::STONE;
}

std::uint16_t BiomeGenerator::base_rock_at(std::int32_t x, std::int32_t y, std::int32_t z) const {
    if (is_deep(x, y, z)) return deep_rock_at(x, y, z, deep_rock_weights(deep_rock_mix));
    // Runs the cheap hashes first, then the biome noise, and the height noise last, so most cells
    // never sample noise. The order affects cost, not the result.
    if (y < 60 || !rock_salt_column(x, z) || !rock_salt_cell(x, y)) return block::STONE;
    Biome b = biome_at(x, z);
    if (b != Biome::Desert && b != Biome::Mountains) return block::STONE;
    return y <= terrain_height_in(b, x, z) ? block::ROCK_SALT : block::STONE;
}

// Takes several draws from different decimal digits of one hash, and the first match wins. With h
// = 2301500 the diamond draw is 500 and fails, while the iron draw is 2301 % 100 = 1 and succeeds
// at y <= 49. No test looks at the ground height, so the coal draw also answers for cells above
// it.
std::optional<std::uint16_t> BiomeGenerator::ore_at(std::int32_t x, std::int32_t y, std::int32_t z) const {
    std::uint32_t s = salted(seed);
    std::uint32_t r = cell_mix(x, y, z);
    std::uint32_t h = mix32(s ^ r);
    if (y <= 14 && h % 1000 < 4) return block::DEEPSLATE_DIAMOND_ORE;
    if (y <= 49 && (h / 1000) % 100 <= 2) return is_deep(x, y, z) ? block::DEEPSLATE_IRON_ORE : block::IRON_ORE;
    // The bands starting at 30 lie above the deep zone, which is why their ores need no deepslate
    // variant.
    if (y >= 30 && y <= 47) {
        if ((h / 10000) % 100 < 2) return block::MAGNESIUM_ORE;
        if (mix32((s + 0x552f4dbcu) ^ r) % 1000 < 30) return block::BRIMSTONE;
    }
    // Shares levels 30 to 47 with the two ores above, and there gets just the cells they left.
    if (y >= 30 && y <= 61 && mix32((s + 0xdb1b1833u) ^ r) % 1000 < 28) return block::NITRE_ORE;
    if ((h / 100000) % 100 < 6) return is_deep(x, y, z) ? block::DEEPSLATE_COAL_ORE : block::COAL_ORE;
    return std::nullopt;
}

// The weights are passed in so that a column computes them once. They must come from the current
// deep_rock_mix, or the deep rock will differ from base_rock_at.
std::uint16_t BiomeGenerator::ore_or_rock_in_column(std::int32_t x, std::int32_t y, std::int32_t z, Biome b,
                                                    std::int32_t h, const DeepRockWeights& weights) const {
    std::uint32_t s = salted(seed);
    std::uint32_t r = cell_mix(x, y, z);
    std::uint32_t hash = mix32(s ^ r);
    // Repeats is_deep with the cell mix already at hand; salt and slope must stay equal to those
    // there.
    bool deep = y <= 21 || (y < 30 && mix32((s + 0x6011a917u) ^ r) % 1000 < static_cast<std::uint32_t>((30 - y) * 125));
    if (y <= 14 && hash % 1000 < 4) return block::DEEPSLATE_DIAMOND_ORE;
    if (y <= 49 && (hash / 1000) % 100 <= 2) return deep ? block::DEEPSLATE_IRON_ORE : block::IRON_ORE;
    if (y >= 30 && y <= 47) {
        if ((hash / 10000) % 100 < 2) return block::MAGNESIUM_ORE;
        if (mix32((s + 0x552f4dbcu) ^ r) % 1000 < 30) return block::BRIMSTONE;
    }
    if (y >= 30 && y <= 61 && mix32((s + 0xdb1b1833u) ^ r) % 1000 < 28) return block::NITRE_ORE;
    if ((hash / 100000) % 100 < 6) return deep ? block::DEEPSLATE_COAL_ORE : block::COAL_ORE;
    if (deep) return deep_rock_at(x, y, z, weights);
    if (y < 60) return block::STONE;
    if ((b == Biome::Desert || b == Biome::Mountains) && y <= h && rock_salt_column(x, z) && rock_salt_cell(x, y))
        return block::ROCK_SALT;
    return block::STONE;
}

namespace {

std::uint32_t whittaker_fin(std::uint64_t v) {
    v ^= v >> 27;
    v *= 0xbf58476d1ce4e5b9ull;
    v ^= v >> 31;
    v *= 0x94d049bb133111ebull;
    // Keeps the upper half because multiplication carries bits upwards, which leaves the high bits
    // better mixed.
    return static_cast<std::uint32_t>(v >> 32);
}

float whittaker_unit(std::uint64_t v) {
    // The factor is 2^-32, so the result runs from -1 to 1. The upper end can be reached, since
    // the largest inputs round up to 2^32 as float.
    return static_cast<float>(whittaker_fin(v)) * 2.3283064365386963e-10f * 2.0f - 1.0f;
}

}  // namespace

Biome assign_biome_whittaker(std::int32_t x, std::int32_t z, std::uint32_t seed) {
    constexpr std::uint64_t G = 0x9e3779b97f4a7c15ull;
    auto zs = static_cast<std::uint64_t>(static_cast<std::int64_t>(z));
    // Widens before multiplying, so a large x does not overflow 32 bits.
    auto x100 = static_cast<std::uint64_t>(static_cast<std::int64_t>(x) * 100);
    auto x400 = static_cast<std::uint64_t>(static_cast<std::int64_t>(x) * 400);
    std::uint64_t sd = seed;
    std::uint64_t p = (zs * 73856093ull + sd + x100) * G;
    std::uint64_t q = (zs * 19349663ull + sd * 2654435761ull + x400) * G;
    // Temperature leans on p and so does moisture, with different constants added so that the two
    // readings differ. Each pair of weights adds up to 1, which keeps the values in the range the
    // climate table expects.
    float t = 0.7f * whittaker_unit(p + 0x1c612a617a942df2ull) + 0.3f * whittaker_unit(q + 0xf3526ce0d252526aull);
    float m = 0.3f * whittaker_unit(q + 0x92e265ddea78c82eull) + 0.7f * whittaker_unit(p + 0xd5311dc2a60c9b86ull);
    return biome_from_climate(t, m);
}

}  // namespace morvatel
