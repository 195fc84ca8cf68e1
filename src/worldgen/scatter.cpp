/*
 * Puts trees, hives and small plants on one generated column. Trees come first: the walk covers
 * bases in the column and in a border around it, each base decides from its position and the seed
 * alone, and only cells inside the column are written, so each neighbour adds its own share of a
 * tree that crosses the edge. Plants follow and read the world as the trees left it. Both passes
 * work from the generator's surface heights and biomes.
 */
#include "worldgen/scatter.hpp"

#include <algorithm>
#include <optional>

#include "world/block_ids.hpp"
#include "world/world.hpp"
#include "worldgen/biome.hpp"
#include "worldgen/column_gen.hpp"
#include "worldgen/trees.hpp"

namespace morvatel::scatter {

namespace {

using tree_shapes::TreeSpecies;

// No tree shape reaches further than this from its base column (the widest
// spruce layer); hives hang one cell out.
constexpr std::int32_t TREE_REACH = 5;

// A base grows a tree when its roll divides evenly by rarity and the generator's top block equals
// surface. The second species counts only when two is set.
struct TreeRule {
    std::uint32_t rarity = 0;  // 0: no trees
    TreeSpecies first = TreeSpecies::Oak, second = TreeSpecies::Oak;
    bool two = false;
    std::uint16_t surface = block::GRASS;
};

// Biomes not listed get the default rule with rarity 0. A new rarity must stay a multiple of 5,
// because the walk drops other rolls first: 12 would come out as one in 60.
TreeRule tree_rule(Biome b) {
    switch (b) {
        case Biome::SnowyTundra: return {80, TreeSpecies::Spruce, TreeSpecies::Spruce, false, block::SNOW};
        case Biome::Taiga: return {15, TreeSpecies::Spruce, TreeSpecies::Spruce, false, block::GRASS};
        case Biome::Plains: return {50, TreeSpecies::Oak, TreeSpecies::Oak, false, block::GRASS};
        case Biome::Forest: return {20, TreeSpecies::Oak, TreeSpecies::Birch, true, block::GRASS};
        case Biome::BirchForest: return {20, TreeSpecies::Birch, TreeSpecies::Birch, false, block::GRASS};
        case Biome::Jungle: return {10, TreeSpecies::Jungle, TreeSpecies::Rubber, true, block::GRASS};
        case Biome::Savanna: return {80, TreeSpecies::Acacia, TreeSpecies::Acacia, false, block::GRASS};
        default: return {};
    }
}

// Unsigned arithmetic lets negative coordinates wrap in the hashes below, where signed products
// could overflow.
std::uint32_t u32(std::int32_t v) { return static_cast<std::uint32_t>(v); }
// A right shift that copies the sign bit: 0x80000000 shifted by 13 gives 0xfffc0000. A plain
// unsigned shift would change the tree rolls.
std::uint32_t sar(std::uint32_t v, int n) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(v) >> n); }

// Depends on position and seed only, so two columns looking at the same base get the same roll.
std::uint32_t tree_roll(std::int32_t bx, std::int32_t bz, std::uint32_t seed) {
    std::uint32_t r = (u32(bx) * 374761393u) ^ ((u32(bz) * 668265263u) ^ (seed * 0x9e3779b9u));
    r ^= sar(r, 13);
    r *= 1274126177u;
    r ^= sar(r, 16);
    return r & 0x7fffffffu;
}

bool second_species(std::int32_t bx, std::int32_t bz, std::uint32_t seed) {
    std::uint32_t p = (u32(bx) * 0xcafebabeu) ^ ((u32(bz) * 0xdeadbeefu) ^ (seed * 0x9e3779b9u));
    p ^= p >> 16;
    p *= 0x85ebca6bu;
    p ^= p >> 13;
    return (p & 1) != 0;
}

// Swaps the two coordinate multipliers of the tree roll and mixes differently, so plants do not
// follow the tree pattern.
std::uint32_t plant_roll(std::int32_t bx, std::int32_t bz, std::uint32_t seed) {
    std::uint32_t r = (u32(bx) * 668265263u) ^ ((u32(bz) * 374761393u) ^ (seed * 0x9e3779b9u));
    r ^= r >> 15;
    r *= 0x85ebca6bu;
    r ^= r >> 13;
    return r;
}

struct Column {
    std::int32_t bx0, bz0;
    bool contains(std::int32_t x, std::int32_t z) const {
        return x >= bx0 && x <= bx0 + 15 && z >= bz0 && z <= bz0 + 15;
    }
};

}  // namespace

void place_trees_for_column(World& world, std::int32_t cx, std::int32_t cz, const BiomeGenerator& gen) {
    const std::uint32_t seed = gen.seed;
    const Column own{cx * 16, cz * 16};
    const worldgen::ColumnSurface surface = worldgen::column_surface(gen, cx, cz);
    // Bases are visited in one fixed order, by chunk and then by cell, whichever column is being
    // filled. Trees write only into air, so the earlier base wins an overlap, and both sides of a
    // column edge settle it alike.
    for (std::int32_t ncz = cz - 1; ncz <= cz + 1; ++ncz) {
        for (std::int32_t ncx = cx - 1; ncx <= cx + 1; ++ncx) {
            // Only bases within reach of this column can write into it; the
            // rest are skipped in the same order the full walk would visit.
            const std::int32_t z_lo = std::max(ncz * 16, own.bz0 - TREE_REACH);
            const std::int32_t z_hi = std::min(ncz * 16 + 15, own.bz0 + 15 + TREE_REACH);
            const std::int32_t x_lo = std::max(ncx * 16, own.bx0 - TREE_REACH);
            const std::int32_t x_hi = std::min(ncx * 16 + 15, own.bx0 + 15 + TREE_REACH);
            for (std::int32_t bz = z_lo; bz <= z_hi; ++bz) {
                for (std::int32_t bx = x_lo; bx <= x_hi; ++bx) {
                    std::uint32_t r = tree_roll(bx, bz, seed);
                    // Every rarity is a multiple of 5: most columns end here
                    // before any noise is read.
                    if (r % 5 != 0) continue;
                    Biome biome;
                    std::int32_t h;
                    const bool inside = own.contains(bx, bz);
                    // A real index only when the base is inside; both reads of it below depend on
                    // that flag.
                    const auto i = static_cast<std::size_t>((bz - own.bz0) * 16 + (bx - own.bx0));
                    if (inside) {
                        biome = surface.biome[i];
                        if (biome == Biome::Ocean || biome == Biome::Mountains) continue;
                    } else {
                        // Outside bases have no precomputed surface, so the biome comes from
                        // noise. It has to agree with what the base's own column computes, or a
                        // tree would be cut off at the edge. The continent test comes first and
                        // saves the other two reads.
                        double c = gen.continent.eval2(bx * 0.0015, bz * 0.0015);
                        if (c < -0.45 || c > 0.45) continue;
                        double t = gen.temperature.eval2(bx * 0.003, bz * 0.003);
                        double m = gen.moisture.eval2(bx * 0.003, bz * 0.003);
                        biome = biome_from_climate(static_cast<float>(t), static_cast<float>(m));
                    }
                    TreeRule rule = tree_rule(biome);
                    // A roll of 150 passes for plains (150 % 50 = 0) but not for savanna (150 % 80
                    // = 70).
                    if (rule.rarity == 0 || r % rule.rarity != 0) continue;
                    // Left until the roll has passed, since an outside base needs a fresh height
                    // calculation.
                    h = inside ? surface.height[i] : gen.terrain_height_in(biome, bx, bz);
                    if (h < 62) continue;
                    // Asks the generator for the top block and not the world, because the base may
                    // lie in another column.
                    if (worldgen::biome_block_at(h, h, biome, gen, bx, bz) != rule.surface) continue;
                    TreeSpecies species = rule.two && second_species(bx, bz, seed) ? rule.second : rule.first;
                    for (const auto& tb : tree_shapes::place_tree(species, bx, bz, seed)) {
                        std::int32_t x = bx + tb.dx, y = h + 1 + tb.dy, z = bz + tb.dz;
                        if (!own.contains(x, z) || y < 0 || y >= WORLD_HEIGHT) continue;
                        // Trees never replace ground or an earlier tree.
                        if (world.get_block(x, y, z) != block::AIR) continue;
                        worldgen::put_generated(world, x, y, z, tb.block);
                    }
                    std::uint32_t q = (u32(bx) * 0x9e3779b9u + u32(bz) * 0x85ebca6bu) ^ seed;
                    std::int32_t hy = h + 3;
                    // About one tree in twelve gets a hive, placed by the column that owns the
                    // hive's cell and not the base: for a base at x = 15 the hive at 16 is left to
                    // the next column. The block and its record are added together.
                    if (q % 12 == 0 && own.contains(bx + 1, bz) && hy >= 0 && hy < WORLD_HEIGHT &&
                        world.get_block(bx + 1, hy, bz) == block::AIR) {
                        worldgen::put_generated(world, bx + 1, hy, bz, block::BEE_HIVE);
                        world.insert_hive({bx + 1, hy, bz}, 1, 2);
                    }
                }
            }
        }
    }
}

void place_plants_for_column(World& world, std::int32_t cx, std::int32_t cz, const BiomeGenerator& gen) {
    const std::uint32_t seed = gen.seed;
    const worldgen::ColumnSurface surface = worldgen::column_surface(gen, cx, cz);
    for (std::int32_t lz = 0; lz < 16; ++lz) {
        for (std::int32_t lx = 0; lx < 16; ++lx) {
            const std::int32_t bx = cx * 16 + lx, bz = cz * 16 + lz;
            const auto i = static_cast<std::size_t>(lz * 16 + lx);
            const std::int32_t h = surface.height[i];
            if (h < 63 || h + 1 >= WORLD_HEIGHT) continue;
            if (world.get_block(bx, h + 1, bz) != block::AIR) continue;
            // Read from the world and not from the surface data, so ground that has been carved
            // away since carries no plant.
            const std::uint16_t g = world.get_block(bx, h, bz);
            const std::uint32_t r = plant_roll(bx, bz, seed);
            if (h == 63) {
                bool water = world.get_block(bx + 1, 62, bz) == block::WATER ||
                             world.get_block(bx - 1, 62, bz) == block::WATER ||
                             world.get_block(bx, 62, bz + 1) == block::WATER ||
                             world.get_block(bx, 62, bz - 1) == block::WATER;
                if (water) {
                    if ((g == block::DIRT || g == block::GRASS || g == block::SAND) && r % 100 < 35)
                        worldgen::put_generated(world, bx, h + 1, bz, block::PAPYRUS_STAGE_3);
                    // A shore cell ends here with papyrus or with nothing; the plants below are
                    // never tried on it.
                    continue;
                }
            }
            if (g != block::GRASS) continue;
            const Biome b = surface.biome[i];
            std::optional<std::uint16_t> plant;
            // The first match wins, and the divisions draw fresh digits from one roll. For r =
            // 5204 in plains, 204 and 43 miss, 5204 / 13 = 400 gives 0 and picks a flower, and 306
            // % 3 = 0 makes it a cornflower. In savanna the same roll gives cotton, since 4 is
            // below 6.
            if (r % 1000 < 10) plant = block::BERRY_BUSH_3;
            else if ((b == Biome::Plains || b == Biome::Forest) && (r / 7) % 100 < 5) plant = block::HEMP_PLANT;
            else if (b == Biome::Savanna && r % 100 < 6) plant = block::COTTON_PLANT;
            else if ((r / 13) % 100 < 2) {
                constexpr std::uint16_t FLOWERS[] = {block::CORNFLOWER, block::FIELD_POPPY, block::BUTTERCUP};
                plant = FLOWERS[(r / 17) % 3];
            } else if (r % 100 < 6) plant = block::TALL_GRASS;
            if (plant) worldgen::put_generated(world, bx, h + 1, bz, *plant);
        }
    }
}

void scatter_column(World& world, std::int32_t cx, std::int32_t cz, const BiomeGenerator& gen) {
    // Trees must run first: a plant already standing above the ground would block the trunk cell
    // there, as trees fill only air.
    place_trees_for_column(world, cx, cz, gen);
    place_plants_for_column(world, cx, cz, gen);
}

}  // namespace morvatel::scatter
