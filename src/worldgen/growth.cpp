/*
 * Advances crops through their stage ids, turns saplings into trees and answers what planting,
 * bone meal and breaking do. Each chunk caches the cells of its growing plants; find_plants
 * gathers them over the loaded columns, and the growth passes read each cell again before changing
 * it. A pass can scan for itself or take a list found earlier, and both forms apply the same tick
 * test. The outcomes of bone meal and breaking depend only on their arguments, so the same seed
 * gives the same result.
 */
#include "worldgen/growth.hpp"

#include <array>

#include "world/block_ids.hpp"
#include "world/world.hpp"
#include "worldgen/trees.hpp"

namespace morvatel {

namespace growth {

namespace {

constexpr std::uint16_t MIN_LIGHT = 9;

ItemStack mat(MaterialId m, std::uint32_t n) { return {Item::material(m), static_cast<std::uint8_t>(n)}; }

// Ids of the crop range that belong to a chain.
constexpr bool crop_id(std::uint16_t id) {
    return (id >= 31 && id <= 42) || (id >= 46 && id <= 49) || (id >= 52 && id <= 55) || (id >= 131 && id <= 133) ||
           (id >= 137 && id <= 144) || (id >= 162 && id <= 170);
}

// A crop with a stage still to come; ripe ones never change, so they are
// not even collected.
constexpr bool growing_id(std::uint16_t id) {
    // next_stage ends its chains at the same ids, and the two lists must agree: an id wrongly
    // added here would no longer be collected for growth, and one left out would be collected for
    // nothing.
    switch (id) {
    case 34: case 38: case 42: case 49: case 55: case 140: case 144: case 131: case 132: case 133: return false;
    default: return crop_id(id);
    }
}

constexpr bool sapling_id(std::uint16_t id) { return id >= block::SAPLING_OAK && id <= block::SAPLING_RUBBER; }

// Per chunk, one pass over its ids with range tests the compiler can
// vectorise, shaped so that the rock, ores and wild plants of plain terrain
// (limestone to copper ore, grown flowers, wild cotton and hemp, magnesium
// ore) pass none of them; only chunks that pass are walked cell by cell.
struct ChunkHolds {
    bool crops = false, saplings = false;
};
ChunkHolds scan_chunk(const Chunk& c) {
    std::uint16_t crops = 0, saplings = 0;
    for (std::uint16_t id : c.blocks) {
        // The subtraction wraps in 16 bits, so id 30 becomes 65535 and one comparison checks both
        // ends of a range, here 31 to 55 and 137 to 170. Gap ids such as 43 pass as well, which
        // costs only a cell walk, since growing_id decides exactly. Ids 131 to 133 are left out
        // because they are ripe. A new growing id must fall inside these ranges, or its chunk may
        // never be walked.
        crops |= static_cast<std::uint16_t>((static_cast<std::uint16_t>(id - 31) <= 24) |
                                            (static_cast<std::uint16_t>(id - 137) <= 33));
        saplings |= static_cast<std::uint16_t>(static_cast<std::uint16_t>(id - block::SAPLING_OAK) <=
                                               block::SAPLING_RUBBER - block::SAPLING_OAK);
    }
    return {crops != 0, saplings != 0};
}

BlockPos cell_pos(ChunkKey key, std::size_t i) {
    auto l = static_cast<std::int32_t>(i);
    // The index holds x in its low four bits, z in the next four and y above them: 291 is 0x123,
    // so x = 3, z = 2, y = 1.
    return {key.x * 16 + (l & 15), key.y * 16 + (l >> 8), key.z * 16 + ((l >> 4) & 15)};
}

// Reads blocks through the last chunk looked up: the water search walks
// neighbouring cells, mostly inside one chunk.
class CachedReader {
public:
    explicit CachedReader(const World& w) : world_(w) {}
    std::uint16_t get(std::int32_t x, std::int32_t y, std::int32_t z) {
        if (y < 0 || y >= WORLD_HEIGHT) return block::AIR;
        ChunkKey k = chunk_key_of(x, y, z);
        // looked_ is needed because the default key can equal a real chunk's. A missing chunk is
        // remembered as null, so its other cells read as air without another lookup.
        if (!looked_ || !(k == key_)) {
            key_ = k;
            chunk_ = world_.get_chunk(k);
            looked_ = true;
        }
        return chunk_ ? chunk_->blocks[cell_index(x, y, z)] : block::AIR;
    }

private:
    const World& world_;
    ChunkKey key_{};
    const Chunk* chunk_ = nullptr;
    bool looked_ = false;
};

// Checks up to 80 columns on two levels and stops at the first water. Each level has its own
// reader because the two can lie in different chunks: for a crop at y = 16 the lower level is y =
// 15, and a single reader would switch chunks on every call.
bool watered(CachedReader& level, CachedReader& below, BlockPos p) {
    for (std::int32_t dz = -4; dz <= 4; ++dz)
        for (std::int32_t dx = -4; dx <= 4; ++dx) {
            if (dx == 0 && dz == 0) continue;
            if (level.get(p.x + dx, p.y, p.z + dz) == block::WATER ||
                below.get(p.x + dx, p.y - 1, p.z + dz) == block::WATER)
                return true;
        }
    return false;
}

}  // namespace

bool is_crop(std::uint16_t id) { return crop_id(id); }

std::optional<std::uint16_t> next_stage(std::uint16_t id) {
    if (!crop_id(id)) return std::nullopt;
    switch (id) {
    case 34: case 38: case 42: case 49: case 55: case 140: case 144: case 131: case 132: case 133:
        return std::nullopt;
    // The last growing flower stages jump back to the ripe flower ids. With the plain id + 1, 164
    // would become 165, the stage crop_of_seed gives for field poppy seeds.
    case 164: return block::CORNFLOWER;
    case 167: return block::FIELD_POPPY;
    case 170: return block::BUTTERCUP;
    default: return static_cast<std::uint16_t>(id + 1);
    }
}

std::optional<std::uint16_t> bonemeal_advance(std::uint16_t id, std::uint64_t seed) {
    auto one = next_stage(id);
    if (!one) return std::nullopt;
    // The product wraps modulo 2^64, and remainders 0 and 1 try for a second stage. Seed 0
    // therefore takes id 31 to 33, but id 33 only to 34, where the chain ends.
    if ((seed * 0x9E3779B97F4A7C15ull) % 5 < 2)
        if (auto two = next_stage(*one)) return two;
    return one;
}

std::optional<CropBreakResult> crop_break(std::uint16_t id, std::uint64_t seed, bool on_tilled_soil) {
    if (!crop_id(id)) return std::nullopt;
    // c2 is 1 or 2, c3 is 1 to 3 and c4 is 1 to 4. Seed 6 gives c2 = 2 and c4 = 2; seed 0 wraps in
    // seed - 1 and gives c4 = 4.
    const auto c2 = static_cast<std::uint32_t>(2 - (seed & 1));
    const auto c3 = static_cast<std::uint32_t>((seed * 0x5851F42D4C957F2Dull + 0x14057B7EF767814Full) % 3 + 1);
    const auto c4 = static_cast<std::uint32_t>(((seed - 1) & 3) + 1);
    const std::uint16_t soil = block::TILLED_SOIL;
    const std::uint16_t flower_bed = on_tilled_soil ? soil : block::AIR;
    switch (id) {
    case 34: return CropBreakResult{{mat(MaterialId::Wheat, 1), mat(MaterialId::WheatSeeds, c3)}, soil};
    case 38: return CropBreakResult{{mat(MaterialId::Carrot, c4)}, soil};
    case 42: return CropBreakResult{{mat(MaterialId::Potato, c4)}, soil};
    case 49: return CropBreakResult{{mat(MaterialId::Corn, 1), mat(MaterialId::CornSeeds, c3)}, soil};
    // Harvested papyrus returns to its first stage and grows again without replanting.
    case 55: return CropBreakResult{{mat(MaterialId::PapyrusReed, c2)}, block::PAPYRUS_STAGE_0};
    case 131:
        return CropBreakResult{{{Item::block(id), 1}, mat(MaterialId::CornflowerSeeds, c2)}, flower_bed};
    case 132:
        return CropBreakResult{{{Item::block(id), 1}, mat(MaterialId::FieldPoppySeeds, c2)}, flower_bed};
    case 133:
        return CropBreakResult{{{Item::block(id), 1}, mat(MaterialId::ButtercupSeeds, c2)}, flower_bed};
    case 140: return CropBreakResult{{mat(MaterialId::Cotton, 1), mat(MaterialId::CottonSeeds, c2)}, soil};
    case 144: return CropBreakResult{{mat(MaterialId::HempFibre, 1), mat(MaterialId::HempSeeds, c2)}, soil};
    // Crops broken before their last stage drop nothing, not even the seed, and leave air.
    default: return CropBreakResult{{}, block::AIR};
    }
}

std::optional<std::uint16_t> crop_of_seed(MaterialId seed) {
    switch (seed) {
    case MaterialId::WheatSeeds: return block::WHEAT_STAGE_0;
    case MaterialId::Carrot: return block::CARROT_STAGE_0;
    case MaterialId::Potato: return block::POTATO_STAGE_0;
    case MaterialId::CornSeeds: return block::CORN_STAGE_0;
    case MaterialId::CottonSeeds: return block::COTTON_STAGE_0;
    case MaterialId::HempSeeds: return block::HEMP_STAGE_0;
    case MaterialId::CornflowerSeeds: return block::CORNFLOWER_STAGE_0;
    case MaterialId::FieldPoppySeeds: return static_cast<std::uint16_t>(165);
    case MaterialId::ButtercupSeeds: return static_cast<std::uint16_t>(168);
    default: return std::nullopt;
    }
}

std::span<const std::uint16_t> plant_cells(const Chunk& c) {
    // The cache is refilled through a const chunk, so a caller that only reads can still write
    // here. The returned span points into that cache and must not be kept across a later refill.
    if (c.plants_stale) {
        c.plant_cells.clear();
        const ChunkHolds holds = scan_chunk(c);
        if (holds.crops || holds.saplings)
            for (std::size_t i = 0; i < CHUNK_CELLS; ++i)
                if (growing_id(c.blocks[i]) || sapling_id(c.blocks[i]))
                    c.plant_cells.push_back(static_cast<std::uint16_t>(i));
        c.plants_stale = false;
    }
    return c.plant_cells;
}

PlantCells find_plants(const World& world, bool saplings_too) {
    PlantCells found;
    for (const auto& [key, chunk] : world.chunks) {
        if (!world.is_column_loaded(key.x, key.z)) continue;
        for (std::uint16_t i : plant_cells(chunk)) {
            const std::uint16_t id = chunk.blocks[i];
            if (growing_id(id)) found.crops.push_back(cell_pos(key, i));
            else if (saplings_too && sapling_id(id)) found.saplings.push_back(cell_pos(key, i));
        }
    }
    return found;
}

std::vector<BlockChange> grow_crops(World& world, std::uint64_t tick, bool raining) {
    // Testing the tick before the scan spares the other 99 ticks the search. The overload tests
    // again because it can be called directly.
    if (tick == 0 || tick % 100 != 0) return {};
    return grow_crops(world, tick, raining, find_plants(world, false).crops);
}

std::vector<BlockChange> grow_crops(World& world, std::uint64_t tick, bool raining,
                                    const std::vector<BlockPos>& crops) {
    std::vector<BlockChange> grown;
    if (tick == 0 || tick % 100 != 0) return grown;
    // At tick 300 a dry crop without rain is passed over; at tick 400 it grows like the watered
    // ones.
    const bool dry_turn = tick % 200 == 0;
    CachedReader level(world), below(world);
    for (BlockPos p : crops) {
        // The list may be older than the world, so the block is read afresh; a cell that no longer
        // holds a growing crop has no next stage and is skipped.
        auto next = next_stage(world.get_block(p.x, p.y, p.z));
        if (!next || world.effective_light_at(p.x, p.y, p.z) < MIN_LIGHT) continue;
        // The water search comes last because it can take 160 block reads.
        if (!raining && !dry_turn && !watered(level, below, p)) continue;
        world.set_block(p.x, p.y, p.z, *next);
        grown.push_back({p.x, p.y, p.z, *next, world.meta_at(p)});  // the meta stays with the plant
    }
    return grown;
}

bool sapling_grows(BlockPos p, std::uint64_t tick) {
    // Only the low 16 bits of x and z count, so cells 65536 apart on either axis share their
    // draws. The world seed plays no part.
    std::uint64_t h = static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.x) & 0xFFFFu) * 0x9E3779B97F4A7C15ull +
                      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.z) & 0xFFFFu) << 20) +
                      static_cast<std::uint64_t>(static_cast<std::int64_t>(p.y));
    h ^= tick * 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    // With one pass every 200 ticks, a lit sapling waits about 30 passes, or 6000 ticks, on
    // average.
    return h % 30 == 0;
}

std::vector<BlockPos> grow_saplings(World& world, std::uint64_t tick, std::uint32_t seed) {
    if (tick == 0 || tick % 200 != 0) return {};
    return grow_saplings(world, tick, seed, find_plants(world, true).saplings);
}

std::vector<BlockPos> grow_saplings(World& world, std::uint64_t tick, std::uint32_t seed,
                                    const std::vector<BlockPos>& saplings) {
    std::vector<BlockPos> written;
    if (tick == 0 || tick % 200 != 0) return written;
    for (BlockPos p : saplings) {
        auto species = tree_shapes::species_of_sapling(world.get_block(p.x, p.y, p.z));
        if (!species || world.effective_light_at(p.x, p.y, p.z) < MIN_LIGHT || !sapling_grows(p, tick)) continue;
        // The sapling has to go before grow_tree runs, because the tree's parts fill only cells
        // that read air.
        world.set_block(p.x, p.y, p.z, block::AIR);
        world.set_placed(p.x, p.y, p.z, false);
        written.push_back(p);
        auto tree = tree_shapes::grow_tree(world, *species, p, seed);
        written.insert(written.end(), tree.begin(), tree.end());
    }
    return written;
}

}  // namespace growth

bool sapling::can_plant_sapling_at(BlockPos p, const World& world) {
    if (world.get_block(p.x, p.y, p.z) != block::AIR) return false;
    std::uint16_t below = world.get_block(p.x, p.y - 1, p.z);
    return below == block::DIRT || below == block::GRASS;
}

// Here b is the ground block and the plant would stand at b.y + 1, whereas can_plant_sapling_at
// takes the plant's own cell.
bool papyrus::is_valid_planting_base(const World& world, BlockPos b) {
    std::uint16_t id = world.get_block(b.x, b.y, b.z);
    if (id != block::DIRT && id != block::GRASS && id != block::SAND) return false;
    if (world.get_block(b.x, b.y + 1, b.z) != block::AIR) return false;
    for (auto [dx, dy, dz] : {std::array{-1, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 0, 1}, {0, -1, 0}})
        if (world.get_block(b.x + dx, b.y + dy, b.z + dz) == block::WATER) return true;
    return false;
}

}  // namespace morvatel
