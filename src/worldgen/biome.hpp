// Biomes, ground heights, rock and ore of every cell, as pure functions of the
// world seed and the position, so that any column can be generated alone, in
// any order, on any machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "worldgen/noise.hpp"

namespace morvatel {

enum class Biome : std::uint8_t {
    Plains = 0,
    Forest = 1,
    Desert = 2,
    Mountains = 3,
    Ocean = 4,
    BirchForest = 5,
    Taiga = 6,
    Jungle = 7,
    Savanna = 8,
    SnowyTundra = 9,
};
constexpr std::uint32_t variant_count(Biome) { return 10; }

std::string_view biome_name(Biome b);

// The decision tables, apart from the noise that feeds them.
// continent is compared in double precision, temperature and moisture after
// rounding to float.
Biome biome_from_noise(double continent, double temperature, double moisture);
Biome biome_from_climate(float temperature, float moisture);
// The height noise n from the continent sample and the two relief octaves.
double height_noise(double continent, double relief_low, double relief_high);
// Ground height for a biome and height noise n; lowlands dip four times deeper
// than hills rise in the float-precision biomes.
std::int32_t height_from_noise(Biome b, double n);

// Cumulative weights of the four deep rock kinds for one deep_rock_mix value.
struct DeepRockWeights {
    float w0 = 0, c1 = 0, c2 = 0, total = 0;
};
DeepRockWeights deep_rock_weights(float deep_rock_mix);

struct BiomeGenerator {
    explicit BiomeGenerator(std::uint32_t seed);

    std::uint32_t seed;
    // Weight of the deep rock kinds, clamped to 0..1 when read; the owner may
    // change it at any time.
    float deep_rock_mix = 0.5f;
    OpenSimplexNoise temperature;
    OpenSimplexNoise moisture;
    OpenSimplexNoise continent;
    OpenSimplexNoise relief;
    OpenSimplexNoise pockets;

    Biome biome_at(std::int32_t x, std::int32_t z) const;
    // The y of the column's top ground cell; may exceed the world's top.
    std::int32_t terrain_height(std::int32_t x, std::int32_t z) const;
    // The same height when the column's biome is already known.
    std::int32_t terrain_height_in(Biome b, std::int32_t x, std::int32_t z) const;
    std::uint16_t base_rock_at(std::int32_t x, std::int32_t y, std::int32_t z) const;
    // base_rock_at for a cell whose column biome and ground height are known.
    std::uint16_t base_rock_in_column(std::int32_t x, std::int32_t y, std::int32_t z, Biome b, std::int32_t h) const;
    std::optional<std::uint16_t> ore_at(std::int32_t x, std::int32_t y, std::int32_t z) const;
    // ore_at, else base_rock_at, for a cell of a column whose biome and ground
    // height are known, with the weights of the current deep_rock_mix; the
    // cell hashes are shared. Column generation calls this for every cell.
    std::uint16_t ore_or_rock_in_column(std::int32_t x, std::int32_t y, std::int32_t z, Biome b, std::int32_t h,
                                        const DeepRockWeights& weights) const;
    // Whether the cell lies in the deepslate zone, with its dithered border.
    bool is_deep(std::int32_t x, std::int32_t y, std::int32_t z) const;

private:
    std::uint16_t deep_rock_at(std::int32_t x, std::int32_t y, std::int32_t z, const DeepRockWeights& w) const;
    bool rock_salt_column(std::int32_t x, std::int32_t z) const;
    bool rock_salt_cell(std::int32_t x, std::int32_t y) const;
};

// A cheap hash-only biome reading for the biome command; need not agree with
// biome_at, and never gives Ocean or Mountains.
Biome assign_biome_whittaker(std::int32_t x, std::int32_t z, std::uint32_t seed);

}  // namespace morvatel
