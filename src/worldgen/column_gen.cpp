/*
 * Gives one world column its first blocks, choosing by the world's kind between a workshop floor,
 * a flat slab, a gallery, nothing at all, or noise terrain. generate_column marks the column
 * loaded and hands over to one generator; the normal one takes the column's surface once, asks
 * block_at for each cell and then runs the later steps. Its terrain fill leaves chunks that hold
 * blocks as they are, so a second call does not undo changes in them. column_surface keeps recent
 * surfaces per thread, and put_generated is the direct write for generated blocks.
 */
#include "worldgen/column_gen.hpp"

#include <array>
#include <memory>
#include <string_view>

#include "world/block_ids.hpp"
#include "world/world.hpp"
#include "worldgen/gallery_layout.hpp"
#include "worldgen/hideouts.hpp"
#include "worldgen/mineshafts.hpp"
#include "worldgen/ravines.hpp"
#include "worldgen/scatter.hpp"
#include "worldgen/villages.hpp"

namespace morvatel::worldgen {

namespace {

constexpr std::int32_t CHUNK_LEVELS = WORLD_HEIGHT / 16;

// weights: set when h and biome are this column's own, so the rock-salt test
// may use them instead of sampling the noise again.
std::uint16_t block_at(std::int32_t y, std::int32_t h, Biome biome, const BiomeGenerator& gen, std::int32_t x,
                       std::int32_t z, const DeepRockWeights* weights) {
    // The order of the tests matters: bedrock comes first, then fluid pockets, then the biome's
    // top layers, and deep rock or ore takes what is left.
    if (y == 0) return block::BEDROCK;
    // 64-bit so that any height a caller passes compares without overflow.
    const std::int64_t ground = h;
    // y 1 is left out, so a pocket never lies straight on bedrock, and the ground cell and the one
    // under it stay closed: with h 40 the highest pocket cell is y 38.
    if (y >= 2 && y <= 54 && y < ground - 1) {
        double v = gen.pockets.eval3(x * 0.05, y * 0.05, z * 0.05);
        if (v > -0.08 && v < 0.08) return y < 11 ? block::LAVA : block::WATER;
    }
    auto rock = [&] { return weights ? gen.base_rock_in_column(x, y, z, biome, h) : gen.base_rock_at(x, y, z); };
    auto ore_or_rock = [&] {
        if (weights) return gen.ore_or_rock_in_column(x, y, z, biome, h, *weights);
        if (auto ore = gen.ore_at(x, y, z)) return *ore;
        return gen.base_rock_at(x, y, z);
    };
    // Covers three cells under the ground cell, the ground itself and all above it. With h 58 in
    // the default biome, y 55 to 57 are dirt, 58 is grass, 59 to 62 water and 63 upward air.
    if (y >= ground - 3) {
        std::uint16_t sea = y <= SEA_LEVEL ? block::WATER : block::AIR;
        switch (biome) {
            case Biome::Desert:
                // With h 70, sandstone fills y 67 and 68, and sand y 69 and 70.
                if (y < ground - 1) return block::SANDSTONE;
                if (y <= h) return block::SAND;
                return sea;
            case Biome::Mountains:
                // With h 82, y 79 and 80 are dirt, 81 is ore or rock and 82 plain rock, as a snow
                // top needs a ground height of at least 86.
                if (y < h) return y <= 80 ? block::DIRT : ore_or_rock();
                if (y == h) return y > 85 ? block::SNOW : rock();
                // Unlike the other biomes, a mountain column with its ground below sea level gets
                // air above it, not water.
                return block::AIR;
            case Biome::Ocean:
                if (y < h) return rock();
                if (y == h) return block::GRAVEL;
                return sea;
            case Biome::SnowyTundra:
                if (y < h) return block::DIRT;
                if (y == h) return block::SNOW;
                return sea;
            default:
                if (y < h) return block::DIRT;
                if (y == h) return block::GRASS;
                return sea;
        }
    }
    return ore_or_rock();
}

bool has_blocks(const Chunk& c) {
    for (auto id : c.blocks)
        if (id != block::AIR) return true;
    return false;
}

Chunk fresh_chunk() {
    Chunk c;
    c.dirty = true;
    return c;
}

// y is the world's y, and the caller must pass the chunk whose level covers it: 78 belongs to
// level 4, which spans y 64 to 79.
void fill_layer(Chunk& c, std::int32_t y, std::uint16_t id) {
    for (std::int32_t z = 0; z < 16; ++z)
        for (std::int32_t x = 0; x < 16; ++x) c.blocks[cell_index(x, y, z)] = id;
}

void generate_workshop_floor(World& world, std::int32_t cx, std::int32_t cz) {
    // Both layers lie in level 4, so the presence of that one chunk tells that the floor is
    // already there.
    ChunkKey key{cx, 4, cz};
    if (world.get_chunk(key)) return;
    Chunk c = fresh_chunk();
    fill_layer(c, 78, block::BEDROCK);
    fill_layer(c, 79, block::SAND);
    world.chunks.emplace(key, std::move(c));
}

void generate_flat(World& world, std::int32_t cx, std::int32_t cz) {
    ChunkKey key{cx, 4, cz};
    if (world.get_chunk(key)) return;
    Chunk c = fresh_chunk();
    std::string_view ground = world.ground;
    if (ground == "none") {
        fill_layer(c, 79, block::BEDROCK);
    } else if (ground == "water") {
        // Holding the depth to 1..8 keeps the whole basin inside level 4: depth 3 puts bedrock at
        // y 75, sand at 76 and water at 77 to 79, and depth 8 puts bedrock at 70.
        std::int32_t d = world.water_depth == 0 ? 1 : (world.water_depth > 8 ? 8 : world.water_depth);
        fill_layer(c, 78 - d, block::BEDROCK);
        fill_layer(c, 79 - d, block::SAND);
        for (std::int32_t y = 80 - d; y <= 79; ++y) fill_layer(c, y, block::WATER);
    } else {
        // A ground name that matches none of the cases falls back to grass.
        std::uint16_t top = block::GRASS;
        if (ground == "stone") top = block::STONE;
        else if (ground == "sand") top = block::SAND;
        else if (ground == "dirt") top = block::DIRT;
        else if (ground == "snow") top = block::SNOW;
        fill_layer(c, 78, block::BEDROCK);
        fill_layer(c, 79, top);
    }
    world.chunks.emplace(key, std::move(c));
}

void generate_gallery(World& world, std::int32_t cx, std::int32_t cz) {
    ChunkKey floor_key{cx, 4, cz};
    // The floor chunk stands for the whole column: once it exists, the walls are not laid again
    // either.
    if (world.get_chunk(floor_key)) return;
    Chunk floor = fresh_chunk();
    fill_layer(floor, 78, block::BEDROCK);
    fill_layer(floor, 79, block::STONE);
    world.chunks.emplace(floor_key, std::move(floor));

    const auto& grid = gallery::layout().grid;
    constexpr auto N = static_cast<std::int64_t>(gallery::LAYOUT_SIDE);
    for (std::int32_t lz = 0; lz < 16; ++lz) {
        for (std::int32_t lx = 0; lx < 16; ++lx) {
            // The grid is shifted by one cell, so world x -1 is grid index 0 and x 0 is index 1.
            // The 64-bit sums keep far columns from overflowing before the range test.
            std::int64_t gx = std::int64_t{cx} * 16 + lx + 1;
            std::int64_t gz = std::int64_t{cz} * 16 + lz + 1;
            if (gx < 0 || gz < 0 || gx >= N || gz >= N || grid[static_cast<std::size_t>(gx * N + gz)] != 1) continue;
            // The level 5 chunk is asked for only when a wall cell turns up, so a column without
            // walls does not gain an empty chunk.
            Chunk& walls = world.chunk_or_create({cx, 5, cz});
            walls.dirty = true;
            for (std::int32_t y = 80; y <= 82; ++y) walls.blocks[cell_index(lx, y, lz)] = block::SANDSTONE;
        }
    }
}

void generate_normal(World& world, std::int32_t cx, std::int32_t cz, const BiomeGenerator& gen,
                     const ColumnSteps& steps) {
    std::array<bool, CHUNK_LEVELS> wanted{};
    bool any = false;
    for (std::int32_t cy = 0; cy < CHUNK_LEVELS; ++cy) {
        const Chunk* existing = world.get_chunk({cx, cy, cz});
        // Decided per level: a level with even one block is kept whole, while a missing or all-air
        // one is built.
        wanted[static_cast<std::size_t>(cy)] = !existing || !has_blocks(*existing);
        any = any || wanted[static_cast<std::size_t>(cy)];
    }

    if (any) {
        // Heights and biomes are pure per (x, z), so one evaluation serves all
        // six levels; the chunks are filled locally and stored whole.
        // 77 KB: kept off the stack of whichever thread generates.
        auto built_store = std::make_unique<std::array<Chunk, CHUNK_LEVELS>>();
        auto& built = *built_store;
        DeepRockWeights weights = deep_rock_weights(gen.deep_rock_mix);
        std::int32_t bx0 = cx * 16, bz0 = cz * 16;
        const ColumnSurface surface = column_surface(gen, cx, cz);
        for (std::int32_t lz = 0; lz < 16; ++lz) {
            for (std::int32_t lx = 0; lx < 16; ++lx) {
                std::int32_t x = bx0 + lx, z = bz0 + lz;
                Biome b = surface.biome[static_cast<std::size_t>(lz * 16 + lx)];
                std::int32_t h = surface.height[static_cast<std::size_t>(lz * 16 + lx)];
                for (std::int32_t cy = 0; cy < CHUNK_LEVELS; ++cy) {
                    if (!wanted[static_cast<std::size_t>(cy)]) continue;
                    Chunk& c = built[static_cast<std::size_t>(cy)];
                    for (std::int32_t y = cy * 16; y < cy * 16 + 16; ++y)
                        c.blocks[cell_index(lx, y, lz)] = block_at(y, h, b, gen, x, z, &weights);
                }
            }
        }
        for (std::int32_t cy = 0; cy < CHUNK_LEVELS; ++cy) {
            auto i = static_cast<std::size_t>(cy);
            if (!wanted[i] || !has_blocks(built[i])) continue;
            built[i].dirty = true;
            world.chunks.insert_or_assign(ChunkKey{cx, cy, cz}, std::move(built[i]));
        }
    }

    // The order is fixed here, so a later step meets the blocks that earlier ones wrote. Calling
    // an unset std::function would throw, hence the test.
    for (const ColumnStep* step :
         {&steps.surface_scatter, &steps.villages, &steps.hideouts, &steps.ravines, &steps.mineshafts})
        if (*step) (*step)(world, cx, cz, gen);
}

struct SurfaceSlot {
    // Tells a filled slot from a fresh one, which would otherwise match seed 0 at column (0, 0)
    // and hand out zero heights.
    bool valid = false;
    std::uint32_t seed = 0;
    std::int32_t cx = 0, cz = 0;
    ColumnSurface surface;
};

}  // namespace

const ColumnSteps& loader_steps() {
    // Built once, on the first call, even when several threads arrive together. The lambdas only
    // add the generator's seed as the extra argument those two stages take.
    static const ColumnSteps steps{
        .surface_scatter = scatter::scatter_column,
        .villages = village_gen::village_column_step,
        .hideouts = brigand_hideout_gen::hideout_column_step,
        .ravines = [](World& w, std::int32_t cx, std::int32_t cz,
                      const BiomeGenerator& g) { ravine_gen::place_ravines_for_column(w, cx, cz, g, g.seed); },
        .mineshafts = [](World& w, std::int32_t cx, std::int32_t cz,
                         const BiomeGenerator& g) { mineshaft_gen::place_mineshafts_for_column(w, cx, cz, g, g.seed); },
    };
    return steps;
}

ColumnSurface column_surface(const BiomeGenerator& gen, std::int32_t cx, std::int32_t cz) {
    // Heights depend on the seed alone, so the seed names the generator.
    thread_local std::array<SurfaceSlot, 4> cache;
    // Slots are refilled in turn, so a fifth column replaces the one filled longest ago, even if
    // that one was just read. Each thread has its own slots and index, so no lock is needed.
    thread_local std::size_t next = 0;
    for (const auto& s : cache)
        if (s.valid && s.seed == gen.seed && s.cx == cx && s.cz == cz) return s.surface;
    SurfaceSlot& slot = cache[next];
    next = (next + 1) % cache.size();
    slot.valid = true;
    slot.seed = gen.seed;
    slot.cx = cx;
    slot.cz = cz;
    for (std::int32_t lz = 0; lz < 16; ++lz) {
        for (std::int32_t lx = 0; lx < 16; ++lx) {
            std::int32_t x = cx * 16 + lx, z = cz * 16 + lz;
            auto i = static_cast<std::size_t>(lz * 16 + lx);
            // The biome comes first because the height is computed from it.
            slot.surface.biome[i] = gen.biome_at(x, z);
            slot.surface.height[i] = gen.terrain_height_in(slot.surface.biome[i], x, z);
        }
    }
    // The caller gets a copy, so refilling the slot later does not change a surface already handed
    // out.
    return slot.surface;
}

void put_generated(World& world, std::int32_t x, std::int32_t y, std::int32_t z, std::uint16_t id) {
    if (y < 0 || y >= WORLD_HEIGHT) return;
    Chunk& c = world.chunk_or_create(chunk_key_of(x, y, z));
    c.blocks[cell_index(x, y, z)] = id;
    c.dirty = true;
    // This write goes straight into the chunk, so the lists derived from its blocks must be marked
    // out of date here. Without falls_stale, for one, tick_falling_blocks would go on using the
    // old fall_cells.
    c.machines_stale = true;
    c.plants_stale = true;
    c.falls_stale = true;
}

std::uint16_t biome_block_at(std::int32_t y, std::int32_t h, Biome biome, const BiomeGenerator& gen, std::int32_t x,
                             std::int32_t z) {
    // No weights are passed: h and biome may differ from what the generator has at (x, z), so rock
    // and ore are looked up from the position alone.
    return block_at(y, h, biome, gen, x, z, nullptr);
}

bool ground_from_seed(const World& world) {
    // Has to stay in step with generate_column: true exactly for the worlds that reach
    // generate_normal there.
    return !world.is_workshop && world.world_type != "flat" && world.world_type != "gallery" &&
           world.world_type != SENT_WORLD_TYPE;
}

void generate_column(World& world, std::int32_t cx, std::int32_t cz, const BiomeGenerator& gen,
                     const ColumnSteps& steps) {
    world.mark_column_loaded(cx, cz);
    // The workshop flag wins over world_type. A column of a sent world is marked loaded but gets
    // no blocks here.
    if (world.is_workshop) generate_workshop_floor(world, cx, cz);
    else if (world.world_type == "flat") generate_flat(world, cx, cz);
    else if (world.world_type == "gallery") generate_gallery(world, cx, cz);
    else if (world.world_type == SENT_WORLD_TYPE) return;
    else generate_normal(world, cx, cz, gen, steps);
}

}  // namespace morvatel::worldgen
