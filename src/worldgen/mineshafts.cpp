/*
 * Derives mineshafts from the seed, the region cell and the terrain height at the hub, then carves
 * them one chunk column at a time. Each column works out the same shafts for itself and writes
 * only the blocks inside its own bounds, so the pieces fit whatever order columns are made in.
 * Chest contents come from hashes of the hub, corridor and chest position. No state is kept
 * between calls except what lies in the world.
 */
#include "worldgen/mineshafts.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include "common/geom.hpp"
#include "common/hash.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"
#include "worldgen/biome.hpp"
#include "worldgen/column_gen.hpp"

namespace morvatel::mineshaft_gen {

namespace {

// Both ends of the range are included. Row k of LOOT belongs to item k in loot_for_chest, so the
// two tables must be kept in the same order.
struct LootRow {
    std::uint8_t least, most;
};
constexpr std::array<LootRow, 10> LOOT = {{
    {4, 16}, {2, 8}, {1, 4}, {1, 3}, {1, 4}, {1, 3}, {2, 6}, {4, 12}, {1, 5}, {1, 1},
}};

std::uint32_t low32(std::uint64_t v) { return static_cast<std::uint32_t>(v); }

}  // namespace

// Division rounded down, where plain division would round towards zero: chunk -1 gives quotient 0
// with remainder -1, hence cell -1, while -24 divides evenly and stays -1.
std::int32_t cell_of(std::int32_t chunk) {
    std::int32_t q = chunk / CELL_CHUNKS;
    return (chunk % CELL_CHUNKS < 0) ? q - 1 : q;
}

std::optional<Mineshaft> mineshaft_of_cell(std::int32_t gx, std::int32_t gz, const BiomeGenerator& gen,
                                           std::uint32_t seed) {
    const std::uint64_t key = cell_key(gx, gz, seed);
    // Remainders 0 to 39 pass, so 40 cells in 100 go on to the height test.
    if (cell_hash(key, 1) % 100 > 39) return std::nullopt;
    Mineshaft m;
    // A cell is 24 * 16 = 384 blocks wide and the hub lies 96 to 287 blocks into it. Corridors are
    // at most 38 long, so they stay inside their own cell.
    m.sx = static_cast<std::int32_t>(std::int64_t{gx} * 384 + 96 + cell_hash(key, 2) % 192);
    m.sz = static_cast<std::int32_t>(std::int64_t{gz} * 384 + 96 + cell_hash(key, 3) % 192);
    const std::int32_t h = gen.terrain_height(m.sx, m.sz);
    if (h < 28) return std::nullopt;
    // The height test above keeps this at least 1, so the remainder below never divides by zero:
    // height 28 gives min(16, 40) - 15 = 1, and from 52 upwards it is 25. The floor, 15 above the
    // level, then lies between 15 and 39 and at least 13 below the surface at the hub.
    const std::uint32_t levels = static_cast<std::uint32_t>(std::min(h - 12, 40) - 15);
    m.level = static_cast<std::int32_t>(cell_hash(key, 4) % levels);
    // Two to four corridors, each 18 to 38 blocks long. The hash numbers from 10 on keep their
    // lengths apart from the draws above.
    const std::uint32_t n = cell_hash(key, 5) % 3 + 2;
    for (std::uint32_t i = 0; i < n; ++i)
        m.lengths.push_back(static_cast<std::int32_t>(cell_hash(key, 10 + i) % 21 + 18));
    return m;
}

ItemStack loot_for_chest(std::size_t k, std::uint8_t count) {
    static const std::array<Item, 10> items = {
        Item::block(block::OAK_PLANKS),         Item::material(MaterialId::Coal),
        Item::material(MaterialId::RawIron),    Item::material(MaterialId::IronIngot),
        Item::material(MaterialId::Bone),       Item::material(MaterialId::Bread),
        Item::material(MaterialId::Stick),      Item::material(MaterialId::Arrow),
        Item::material(MaterialId::Wheat),      Item::material(MaterialId::Diamond),
    };
    return ItemStack{items[k % items.size()], count};
}

// The same arguments give the same stacks each time, so changing any constant or draw number here
// changes the loot of chests yet to be made.
std::vector<ItemStack> chest_loot(std::int32_t hub_x, std::uint32_t corridor, std::int32_t px, std::int32_t pz) {
    const auto spx = static_cast<std::uint64_t>(static_cast<std::int64_t>(px));
    const auto spz = static_cast<std::uint64_t>(static_cast<std::int64_t>(pz));
    const std::uint64_t hub = static_cast<std::uint32_t>(hub_x) ^ 0x5151u;
    const std::uint64_t j = (spx * 0xbf58476d1ce4e5b9ull) ^ (hub * 0x9e3779b97f4a7c15ull) ^ corridor ^
                            (std::rotl(spz, 32) * 0x94d049bb133111ebull);
    const std::uint64_t i = std::uint64_t{low32(mix64(j))} * 0x9e3779b97f4a7c15ull;
    // Three to five stacks.
    const std::uint32_t rolls = low32(mix64_tail((i ^ (i >> 30)) ^ 100)) % 3 + 3;
    auto draw = [&](std::uint64_t m) { return low32(mix64(i ^ m)); };
    std::vector<ItemStack> out;
    for (std::uint32_t c = 0; c < rolls; ++c) {
        std::uint32_t k = draw(c + 200) % 10;
        // Row 9, the diamond, is kept only one time in six; otherwise the roll is drawn again
        // among the other nine rows. That leaves about one chance in sixty per roll.
        if (k == 9 && draw(c + 300) % 6 != 0) k = draw(c + 400) % 9;
        const LootRow& row = LOOT[k];
        // The added 1 makes the upper end reachable: row 0 yields 4 plus 0 to 12, so 4 to 16.
        auto count = static_cast<std::uint8_t>(row.least + draw(c + 500) % (row.most - row.least + 1u));
        out.push_back(loot_for_chest(k, count));
    }
    return out;
}

void place_mineshafts_for_column(World& world, std::int32_t cx, std::int32_t cz, const BiomeGenerator& gen,
                                 std::uint32_t seed) {
    const std::int32_t bx0 = cx * 16, bz0 = cz * 16;
    const std::int32_t gx0 = cell_of(cx), gz0 = cell_of(cz);
    auto inside = [&](std::int32_t x, std::int32_t z) {
        return x >= bx0 && x <= bx0 + 15 && z >= bz0 && z <= bz0 + 15;
    };
    for (std::int32_t gz = gz0 - 1; gz <= gz0 + 1; ++gz) {
        for (std::int32_t gx = gx0 - 1; gx <= gx0 + 1; ++gx) {
            auto found = mineshaft_of_cell(gx, gz, gen, seed);
            if (!found) continue;
            const Mineshaft& ms = *found;
            const std::int32_t far = *std::max_element(ms.lengths.begin(), ms.lengths.end()) + 2;
            // Cheap rejection by a square around the hub, sized by the longest corridor plus 2 to
            // cover the side cells.
            if (ms.sx + far < bx0 || ms.sx - far > bx0 + 15 || ms.sz + far < bz0 || ms.sz - far > bz0 + 15) continue;
            const std::int32_t floor_y = ms.level + 15;
            for (std::size_t ci = 0; ci < ms.lengths.size(); ++ci) {
                const auto [dx, dz] = DIR4[ci];
                const std::int32_t len = ms.lengths[ci];
                for (std::int32_t s = 0; s <= len; ++s) {
                    const std::int32_t mx = ms.sx + s * dx, mz = ms.sz + s * dz;
                    const bool support = s > 0 && s % 5 == 0;
                    for (std::int32_t j = -1; j <= 1; ++j) {
                        // Swapping dx and dz turns the step sideways: a corridor along x widens
                        // along z, and the other way round.
                        const std::int32_t x = mx + j * dz, z = mz + j * dx;
                        if (!inside(x, z)) continue;
                        worldgen::put_generated(world, x, floor_y, z, block::OAK_PLANKS);
                        worldgen::put_generated(world, x, floor_y + 1, z, block::AIR);
                        worldgen::put_generated(world, x, floor_y + 2, z, block::AIR);
                        if (!support) continue;
                        // The posts replace the air just written, so they must come after it. The
                        // middle cell stays open for passage, and the beam above spans all three
                        // cells.
                        if (j != 0) {
                            worldgen::put_generated(world, x, floor_y + 1, z, block::FENCE_POST);
                            worldgen::put_generated(world, x, floor_y + 2, z, block::FENCE_POST);
                        }
                        worldgen::put_generated(world, x, floor_y + 3, z, block::OAK_PLANKS);
                    }
                }
                // Three fifths of the way along, rounded down: length 18 puts the chest at step
                // 10. It stands in the middle cell, which is free even at a prop.
                const std::int32_t q = (3 * len) / 5;
                const BlockPos p{ms.sx + dx * q, floor_y + 1, ms.sz + dz * q};
                // Only the column containing the chest writes it; the others go on to the next
                // corridor.
                if (!inside(p.x, p.z)) continue;
                // A chest made before keeps what players left in it; only its
                // block, cut away again by the corridor above, comes back.
                worldgen::put_generated(world, p.x, p.y, p.z, block::CHEST);
                if (world.chest_at(p)) continue;
                ChestData chest = ChestData::for_tier(ChestTier::Basic);
                std::size_t slot = 0;
                for (auto& stack : chest_loot(ms.sx, static_cast<std::uint32_t>(ci), p.x, p.z))
                    chest.slots[slot++] = std::move(stack);
                world.insert_chest(p, std::move(chest));
            }
        }
    }
}

}  // namespace morvatel::mineshaft_gen
