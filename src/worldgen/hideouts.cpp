/*
 * Works out brigand hideouts from the world seed and a coarse grid, and writes the share of each
 * that falls inside one column. A hash settles whether a grid cell is a candidate and where;
 * hideout_for_cell then adds the biome, height and village tests and lays out the huts. Since each
 * column derives the same layout again, a hideout crossing column borders needs no shared plan.
 * The chest and the hideout record are added only where none exists, so placing a column again
 * keeps them.
 */
#include "worldgen/hideouts.hpp"

#include <bit>
#include <cmath>

#include "world/block_ids.hpp"
#include "world/world.hpp"
#include "worldgen/biome.hpp"
#include "worldgen/column_gen.hpp"
#include "worldgen/trig_f32.hpp"
#include "worldgen/villages.hpp"

namespace morvatel::brigand_hideout_gen {

namespace {

// Negative grid coordinates become large unsigned values, whose products wrap in a defined way.
std::uint32_t bits(std::int32_t v) { return static_cast<std::uint32_t>(v); }

Hash mix(std::uint32_t start, std::int32_t gx, std::int32_t gz) {
    std::uint32_t a = std::rotl(start ^ bits(gx) * 0xbb67ae85u, 11) * 0x3c6ef372u;
    std::uint32_t b = std::rotl(a ^ bits(gz) * 0xa54ff53au, 7) * 0x510e527fu;
    // The first value settles whether and where a hideout stands, the second its hut count and
    // berserker.
    return {b ^ (b >> 16), b};
}

// Any village centre within the clearance, from the pure village layouts of
// every village cell the clearance square touches.
bool near_village(std::uint32_t seed, std::int32_t x, std::int32_t z, const BiomeGenerator& gen) {
    // A village at exactly VILLAGE_CLEARANCE is already far enough, so the search stops one block
    // short of it.
    const std::int32_t r = VILLAGE_CLEARANCE - 1;
    auto cell = [](std::int64_t v) {
        // Rounds down for negative values too: -1 belongs to cell -1, where plain division would
        // give 0.
        return static_cast<std::int32_t>(v >= 0 ? v / village_gen::CELL_BLOCKS
                                                : -((-v + village_gen::CELL_BLOCKS - 1) / village_gen::CELL_BLOCKS));
    };
    for (std::int32_t gz = cell(std::int64_t{z} - r); gz <= cell(std::int64_t{z} + r); ++gz)
        for (std::int32_t gx = cell(std::int64_t{x} - r); gx <= cell(std::int64_t{x} + r); ++gx) {
            // The centre comes from the hash alone; only a close one needs the noise.
            auto [h, b] = village_gen::village_hash(seed, gx, gz);
            if (h % 5 == 0) continue;
            // The centre lies 40 to 471 blocks into its cell on each axis; 64-bit sums keep far
            // cells from overflowing.
            std::int64_t vx = std::int64_t{gx} * village_gen::CELL_BLOCKS + h % 432 + 40;
            std::int64_t vz = std::int64_t{gz} * village_gen::CELL_BLOCKS + (h >> 12) % 432 + 40;
            if (std::max(std::abs(x - vx), std::abs(z - vz)) >= VILLAGE_CLEARANCE) continue;
            if (village_gen::layout_for_cell(seed, gx, gz, gen)) return true;
        }
    return false;
}

}  // namespace

Hash hideout_hash(std::uint32_t seed, std::int32_t gx, std::int32_t gz) { return mix(seed * 0x7f4a7c15u, gx, gz); }

std::uint32_t hideout_loot_hash(std::uint32_t seed, std::int32_t gx, std::int32_t gz) {
    // The shifted start value gives the loot its own draw, separate from the one that places the
    // hideout.
    return mix(seed * 0x7f4a7c15u + 0x2ed26d9bu, gx, gz).t;
}

std::optional<HideoutLayout> hideout_for_cell(std::uint32_t seed, std::int32_t gx, std::int32_t gz,
                                              const BiomeGenerator& gen) {
    auto [t, b] = hideout_hash(seed, gx, gz);
    // Remainders 0, 1 and 2 pass, so about three cells in five go on to the terrain tests.
    if (t % 5 > 2) return std::nullopt;
    // The offset is 10 to 1013 blocks. place_hideouts_for_column repeats this formula and the test
    // above for its reach check, so they must change together.
    std::int32_t X = gx * CELL_BLOCKS + static_cast<std::int32_t>(t % 1004) + 10;
    std::int32_t Z = gz * CELL_BLOCKS + static_cast<std::int32_t>((t >> 12) % 1004) + 10;
    Biome biome = gen.biome_at(X, Z);
    if (biome != Biome::Plains && biome != Biome::Forest && biome != Biome::Taiga && biome != Biome::Savanna)
        return std::nullopt;
    std::int32_t h = gen.terrain_height_in(biome, X, Z);
    if (h < 64) return std::nullopt;
    if (near_village(seed, X, Z, gen)) return std::nullopt;

    HideoutLayout l;
    l.centre = {X, h, Z};
    std::uint32_t n = ((b >> 27) & 1) + 3;
    std::uint32_t s = t * 0x9e3779b1u;
    for (std::uint32_t i = 0; i < n; ++i) {
        float radius = static_cast<float>((s >> 27) & 1) + 3.5f;
        // Huts are spread evenly round the centre from 0.5 radians, each turned by up to 0.195
        // more. With four huts, the second starts from about 2.07. The radius is 3.5 or 4.5.
        float angle = static_cast<float>(s % 40) / 200.0f +
                      ((static_cast<float>(i) / static_cast<float>(n)) * 6.2831855f + 0.5f);
        std::int32_t dx = worldgen::round_to_i32(worldgen::cos_f32(angle) * radius);
        std::int32_t dz = worldgen::round_to_i32(worldgen::sin_f32(angle) * radius);
        l.huts.push_back({X + dx, gen.terrain_height(X + dx, Z + dz), Z + dz});
        // 40503 is no multiple of 40, so the next hut gets a different turn.
        s += 40503u;
    }
    std::uint32_t d = (b >> 8) ^ (b >> 24);
    l.has_berserker = d % 5 == 0;
    l.max_brigands = l.has_berserker ? 5 : 4;
    return l;
}

std::vector<ItemStack> seed_hideout_loot(std::uint32_t seed, std::int32_t gx, std::int32_t gz) {
    std::uint32_t u = hideout_loot_hash(seed, gx, gz);
    auto stack = [](MaterialId m, std::uint32_t n) { return ItemStack{Item::material(m), static_cast<std::uint8_t>(n)}; };
    // Gives 2 to 4 wheat and one or two of each other item: u = 17 yields 4 wheat, 2 bread, 1 iron
    // ingot and 1 wool.
    return {stack(MaterialId::Wheat, u % 3 + 2), stack(MaterialId::Bread, ((u >> 4) & 1) + 1),
            stack(MaterialId::IronIngot, ((u >> 8) & 1) + 1), stack(MaterialId::Wool, ((u >> 12) & 1) + 1)};
}

void place_hideouts_for_column(World& world, std::int32_t cx, std::int32_t cz, const BiomeGenerator& gen,
                               std::uint32_t seed) {
    const std::int32_t x0 = cx * 16, z0 = cz * 16, x1 = x0 + 15, z1 = z0 + 15;
    auto inside = [&](std::int32_t x, std::int32_t z) { return x >= x0 && x <= x1 && z >= z0 && z <= z1; };
    auto put = [&](std::int32_t x, std::int32_t y, std::int32_t z, std::uint16_t id) {
        if (inside(x, z)) worldgen::put_generated(world, x, y, z, id);
    };
    // The shift groups 64 columns to a cell and rounds down, so column -1 falls in cell -1.
    for (std::int32_t gz = (cz >> 6) - 1; gz <= (cz >> 6) + 1; ++gz) {
        for (std::int32_t gx = (cx >> 6) - 1; gx <= (cx >> 6) + 1; ++gx) {
            // The reach test needs only the hash; the noise comes after.
            auto [t, b] = hideout_hash(seed, gx, gz);
            if (t % 5 > 2) continue;
            std::int32_t X = gx * CELL_BLOCKS + static_cast<std::int32_t>(t % 1004) + 10;
            std::int32_t Z = gz * CELL_BLOCKS + static_cast<std::int32_t>((t >> 12) % 1004) + 10;
            // REACH has to cover the farthest block written below, such as the banner at Z + 7, or
            // a column holding only that edge would go without it.
            if (Z - REACH > z1 || X + REACH < x0 || X - REACH > x1 || Z + REACH < z0) continue;
            auto layout = hideout_for_cell(seed, gx, gz, gen);
            if (!layout) continue;
            // The palisade and chest use the centre's height throughout, while each hut stands at
            // the terrain height of its own corner.
            const std::int32_t h = layout->centre.y;
            for (std::int32_t dx = -6; dx <= 6; ++dx)
                for (std::int32_t dz = -6; dz <= 6; ++dz) {
                    // Only the outline of the 13 x 13 square gets posts: 48 cells, less two for
                    // the gate.
                    if (std::max(std::abs(dx), std::abs(dz)) != 6) continue;
                    if (dz == 6 && (dx == 0 || dx == 1)) continue;  // the gate
                    for (std::int32_t y = h + 1; y <= h + 3; ++y) put(X + dx, y, Z + dz, block::OAK_LOG);
                }
            put(X + 2, h, Z, block::COBBLESTONE);
            put(X + 2, h + 1, Z, block::CAMPFIRE_UNLIT);
            put(X, h, Z, block::COBBLESTONE);
            put(X, h + 1, Z, block::CHEST);
            const BlockPos chest{X, h + 1, Z};
            // A chest already there keeps what players left in it.
            if (inside(X, Z) && !world.chest_at(chest)) {
                ChestData c = ChestData::for_tier(ChestTier::Basic);
                std::size_t slot = 0;
                for (auto& stack : seed_hideout_loot(seed, gx, gz)) c.slots[slot++] = std::move(stack);
                world.insert_chest(chest, std::move(c));
            }
            for (auto [dx, dz] : {std::pair{-6, -6}, {6, -6}, {-6, 6}, {6, 6}}) put(X + dx, h + 4, Z + dz, block::TORCH);
            put(X, h + 1, Z + 7, block::BRIGAND_HIDEOUT_BANNER);
            for (const BlockPos& hut : layout->huts) {
                for (std::int32_t dx = 0; dx < 3; ++dx)
                    for (std::int32_t dz = 0; dz < 3; ++dz) put(hut.x + dx, hut.y, hut.z + dz, block::OAK_PLANKS);
                for (std::int32_t dx = 0; dx < 3; ++dx) put(hut.x + dx, hut.y + 1, hut.z, block::OAK_LOG);
                put(hut.x + 1, hut.y + 1, hut.z + 1, block::HAY_BALE);
            }
            // A record already there may carry a running state from play or a save.
            world.hideouts.try_emplace({gx, gz}, HideoutData{layout->centre, gx, gz, 0, layout->max_brigands,
                                                             layout->has_berserker, 0, std::nullopt, seed});
        }
    }
}

void hideout_column_step(World& world, std::int32_t cx, std::int32_t cz, const BiomeGenerator& gen) {
    // Taking the seed from the generator keeps the hashes and the terrain noise in step.
    place_hideouts_for_column(world, cx, cz, gen, gen.seed);
}

}  // namespace morvatel::brigand_hideout_gen
