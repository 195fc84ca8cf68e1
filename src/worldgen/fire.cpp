/*
 * Runs fire as timed cells: the world holds the fire block, while burning holds each cell's age
 * and the tick of its next look. Cells enter through ignite, lava, spreading or
 * register_column_fires, and tick visits those that are due, letting each go out or wait again,
 * perhaps after spreading. Chance comes from fire_hash of position and tick, so equal inputs give
 * equal draws. The replaced list runs beside the returned positions and is cleared by both tick
 * and ignite_from_lava, so it has to be read before the next such call.
 */
#include "worldgen/fire.hpp"

#include "world/block.hpp"
#include "world/block_ids.hpp"

namespace morvatel {

namespace {

constexpr std::array<std::array<std::int32_t, 3>, 6> FIRE_NEIGHBOURS = {{
    {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1},
}};
constexpr std::int32_t KEG_FUSE_FROM_FIRE = 80;

BlockPos beside(BlockPos p, std::array<std::int32_t, 3> d) { return {p.x + d[0], p.y + d[1], p.z + d[2]}; }

std::uint16_t fire_block_at(const World& w, BlockPos p) { return w.get_block(p.x, p.y, p.z); }

// Fire only ever writes inside the world and into columns that exist: a
// cell elsewhere would create a chunk in a column never generated.
bool may_burn_at(const World& w, BlockPos p) { return p.y >= 0 && p.y < 96 && w.is_loaded_at(p.x, p.z); }

// Lies 30 to 39 ticks ahead, so cells lit together need not fall due together: a cell lit at tick
// 100 is first looked at between 130 and 139.
std::uint64_t first_look(BlockPos p, std::uint64_t tick) { return tick + 30 + fire_hash(p, tick) % 10; }

void set_fire(World& w, BlockPos p) {
    w.set_block(p.x, p.y, p.z, block::FIRE);
    w.set_meta(p, 0);
}

}  // namespace

std::uint64_t fire_hash(BlockPos p, std::uint64_t t) {
    // The low 16 bits of x, y and z are packed side by side, and the unsigned casts keep negative
    // coordinates well defined: x -1 goes in as 0xFFFF. Cells 65536 apart along an axis share
    // their values.
    auto x = static_cast<std::uint32_t>(p.x), y = static_cast<std::uint32_t>(p.y);
    auto z = static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.z));
    std::uint32_t low = (y << 16) | (x & 0xFFFFu);
    std::uint64_t key = ((z & 0xFFFFu) << 32) | low;
    std::uint64_t h = key ^ (t * 0x9E3779B97F4A7C15ull);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return h;
}

bool FireSystem::ignite(World& world, BlockPos p, std::uint64_t tick) {
    // Each refusal comes before the first write, so false means the world and the list are
    // unchanged.
    if (burning.size() >= FIRE_CAP || !may_burn_at(world, p)) return false;
    std::uint16_t id = fire_block_at(world, p);
    if (id != block::AIR && !flammable(id)) return false;
    set_fire(world, p);
    // Lighting a cell that is already listed starts its age and clock anew.
    burning.insert_or_assign(p, FireCell{first_look(p, tick), 0});
    return true;
}

std::vector<BlockPos> FireSystem::ignite_from_lava(World& world, std::span<const BlockPos> lava, std::uint64_t tick) {
    std::vector<BlockPos> lit;
    replaced.clear();
    for (BlockPos p : lava) {
        // Positions that no longer hold lava are passed over, and about one lava cell in twelve
        // acts per call.
        if (fire_block_at(world, p) != block::LAVA || fire_hash(p, tick) % 12 != 0) continue;
        for (auto d : FIRE_NEIGHBOURS) {
            BlockPos n = beside(p, d);
            if (fire_block_at(world, n) != block::AIR) continue;
            bool fuel = false;
            for (auto e : FIRE_NEIGHBOURS) fuel = fuel || flammable(fire_block_at(world, beside(n, e)));
            // The air cell must itself touch something flammable. Each lava cell lights at most
            // one fire, the first in neighbour order that succeeds.
            if (fuel && ignite(world, n, tick)) {
                lit.push_back(n);
                replaced.push_back(block::AIR);
                break;
            }
        }
    }
    return lit;
}

std::vector<BlockPos> FireSystem::tick(World& world, std::uint64_t tick, bool raining, bool spread) {
    std::vector<BlockPos> due;
    // Due cells are copied out first, since the work below inserts into and erases from burning.
    // Those beyond FIRE_CELLS_PER_STEP stay due for a later call.
    for (const auto& [p, cell] : burning) {
        if (cell.burn_out_tick > tick) continue;
        due.push_back(p);
        if (due.size() == FIRE_CELLS_PER_STEP) break;
    }
    std::vector<BlockPos> changed;
    replaced.clear();
    auto burn_out = [&](BlockPos p) {
        world.set_block(p.x, p.y, p.z, block::AIR);
        changed.push_back(p);
        replaced.push_back(block::FIRE);
        burning.erase(p);
    };
    for (BlockPos p : due) {
        auto it = burning.find(p);
        if (it == burning.end()) continue;
        // Something else has replaced the fire, so the entry goes without a reported change.
        if (fire_block_at(world, p) != block::FIRE) {
            burning.erase(it);
            continue;
        }
        std::uint8_t age = it->second.age;
        // Rain puts out 40 looks in 100, before the cell can spread or light a keg.
        if (raining && fire_hash(p, tick) % 100 < 40) {
            burn_out(p);
            continue;
        }
        std::vector<BlockPos> fuel;
        for (auto d : FIRE_NEIGHBOURS) {
            BlockPos n = beside(p, d);
            std::uint16_t id = fire_block_at(world, n);
            if (id == block::BLASTING_KEG) {
                auto* keg = world.block_entity_mut<PowerDeviceData>(n);
                // Only a timer at 0 is set, so a fuse already running is not started over.
                if (keg && keg->kind == PowerDeviceKind::BlastingKeg && keg->timer == 0) keg->timer = KEG_FUSE_FROM_FIRE;
            }
            if (flammable(id)) fuel.push_back(n);
        }
        const std::size_t c = fuel.size();
        if (spread && c > 0 && burning.size() <= FIRE_CAP - 1) {
            BlockPos target = fuel[fire_hash(p, tick ^ FIRE_SALT_SPREAD) % c];
            if (may_burn_at(world, target)) {
                // The fuel block itself turns to fire, so its id has to be noted before set_fire.
                replaced.push_back(fire_block_at(world, target));
                set_fire(world, target);
                changed.push_back(target);
                burning.insert_or_assign(target, FireCell{first_look(target, tick), 0});
            }
        }
        // Without fuel, a fire outlives its look at age 0 and goes out at the next; with fuel it
        // goes out at age 12. The count was taken before spreading, so a fire that has just used
        // its last fuel block still counts it.
        if (age > 11 || (c == 0 && age > 0)) {
            burn_out(p);
            continue;
        }
        // Looked up again, since spreading may have inserted into the map after the first find.
        FireCell& cell = burning[p];
        cell.age = static_cast<std::uint8_t>(age + 1);
        cell.burn_out_tick = tick + 30 + fire_hash(p, tick ^ FIRE_SALT_RESCHEDULE) % 10;
    }
    return changed;
}

void FireSystem::register_column_fires(std::int32_t cx, std::int32_t cz, const World& world, std::uint64_t tick) {
    if (world.chunks.empty()) return;
    for (std::int32_t cy = 0; cy < 6; ++cy) {
        const Chunk* chunk = world.get_chunk({cx, cy, cz});
        if (!chunk) continue;
        for (std::size_t i = 0; i < CHUNK_CELLS; ++i) {
            if (chunk->blocks[i] != block::FIRE) continue;
            // Index 565 is 2 * 256 + 3 * 16 + 5, so x 5, z 3 and y 2 within the chunk.
            BlockPos p{cx * 16 + static_cast<std::int32_t>(i & 15), cy * 16 + static_cast<std::int32_t>(i >> 8),
                       cz * 16 + static_cast<std::int32_t>((i >> 4) & 15)};
            // Entries already running are left alone, so a second call for the same column does
            // not restart its fires.
            burning.try_emplace(p, FireCell{tick + 30, 0});
        }
    }
}

}  // namespace morvatel
