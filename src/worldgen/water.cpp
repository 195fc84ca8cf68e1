/*
 * Spreads, drains and freezes water in batches, driven by two queues and a set of source cells.
 * Edits only fill the queues: a new source or an opened gap goes to frontier, a removed source to
 * retract_queue. tick_spread works through frontier and queues cells it fills, while tick_retract
 * drains what removed sources leave unfed; both return the cells they changed. A source must leave
 * the set before its drain runs, because the set decides what counts as fed. Column registration
 * adds to the set without queueing.
 */
#include "worldgen/water.hpp"

#include "world/block_ids.hpp"
#include "world/chunk.hpp"
#include "world/world.hpp"

namespace morvatel {

using fluid_detail::offset;
using fluid_detail::SIDEWAYS;
using fluid_detail::SIX;

namespace fluid_detail {

bool can_flow_into(const World& world, BlockPos p) {
    if (p.y < 0 || p.y >= WORLD_HEIGHT) return false;
    if (!world.is_loaded_at(p.x, p.z)) return false;
    return world.get_block(p.x, p.y, p.z) == block::AIR;
}

ColumnCells::ColumnCells(const World& world, std::int32_t cx, std::int32_t cz) {
    for (std::size_t i = 0; i < chunks_.size(); ++i) chunks_[i] = world.get_chunk({cx, static_cast<std::int32_t>(i), cz});
}

std::uint16_t ColumnCells::at(std::int32_t lx, std::int32_t y, std::int32_t lz) const {
    const Chunk* c = chunks_[static_cast<std::size_t>(y >> 4)];
    return c ? c->blocks[cell_index(lx, y, lz)] : block::AIR;
}

namespace {

bool is_fluid(const World& world, BlockPos p, std::uint16_t fluid) { return world.get_block(p.x, p.y, p.z) == fluid; }

// Whether a source is reachable from c through at most max_depth + 1 fluid steps.
bool is_fed(const World& world, BlockPos c, const CellSet& sources, std::uint16_t fluid, int max_depth) {
    if (sources.empty()) return false;
    BlockPosSet seen{c};
    std::deque<std::pair<BlockPos, int>> queue{{c, 0}};
    while (!queue.empty()) {
        auto [p, e] = queue.front();
        queue.pop_front();
        // Tested before the depth limit, so with max_depth 6 a source 7 steps away still counts
        // and one 8 steps away doesn't.
        if (sources.contains(p)) return true;
        if (e > max_depth) continue;
        for (const auto& d : SIX) {
            BlockPos n = offset(p, d);
            if (is_fluid(world, n, fluid) && seen.insert(n).second) queue.emplace_back(n, e + 1);
        }
    }
    return false;
}

}  // namespace

std::vector<BlockPos> retract(World& world, std::deque<BlockPos>& queue, const CellSet& sources,
                              std::uint16_t fluid, std::size_t batch, int max_depth, bool clear_meta) {
    std::vector<BlockPos> removed;
    std::size_t n_batch = std::min(batch, queue.size());
    std::vector<BlockPos> work_list(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(n_batch));
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(n_batch));

    for (BlockPos r : work_list) {
        BlockPosSet seen;
        std::deque<std::pair<BlockPos, int>> work;
        std::vector<BlockPos> drain;
        for (const auto& d : SIX) {
            BlockPos n = offset(r, d);
            if (is_fluid(world, n, fluid) && !sources.contains(n) && seen.insert(n).second) work.emplace_back(n, 0);
        }
        while (!work.empty()) {
            auto [c, k] = work.front();
            work.pop_front();
            // A fed cell is kept and the walk doesn't go on from it, so the drain stops at water
            // another source still holds up.
            if (is_fed(world, c, sources, fluid, max_depth)) continue;
            drain.push_back(c);
            // The cell is already listed for draining; only the walk beyond it ends. With
            // max_depth 6, cells up to k = 7 can drain, 8 steps from r.
            if (k > max_depth) continue;
            for (const auto& d : SIX) {
                BlockPos n = offset(c, d);
                if (is_fluid(world, n, fluid) && !sources.contains(n) && seen.insert(n).second)
                    work.emplace_back(n, k + 1);
            }
        }
        // Emptying waits until the walk is over: is_fed searches through fluid cells, so clearing
        // one early could cut off a neighbour that is still fed. The next removed source in the
        // batch sees the emptied cells.
        for (BlockPos c : drain) {
            world.set_block(c.x, c.y, c.z, block::AIR);
            if (clear_meta) world.set_meta(c, 0);
            removed.push_back(c);
        }
    }
    return removed;
}

}  // namespace fluid_detail

namespace {

bool is_water(const World& world, BlockPos p) { return world.get_block(p.x, p.y, p.z) == block::WATER; }

}  // namespace

void WaterSystem::add_source(BlockPos pos) {
    if (sources.insert(pos)) frontier.emplace_back(pos, 0);
}

void WaterSystem::remove_source(BlockPos pos) {
    // Flowing water isn't in the set, so taking it away queues no drain.
    if (sources.erase(pos) > 0) retract_queue.push_back(pos);
}

void WaterSystem::notify_block_removed(BlockPos pos, const World& world) {
    for (const auto& d : SIX) {
        BlockPos n = offset(pos, d);
        if (!is_water(world, n)) continue;
        // Flowing water gets one more sideways step into the gap, no further.
        frontier.emplace_back(n, sources.contains(n) ? 0 : MAX_DISTANCE - 1);
    }
}

void WaterSystem::register_column_sources(std::int32_t cx, std::int32_t cz, const World& world) {
    add_column_sources(column_sources(cx, cz, world));
}

CellSet::Sections WaterSystem::column_sources(std::int32_t cx, std::int32_t cz, const World& world) {
    CellSet::Sections found;
    if (world.chunks.empty()) return found;
    const fluid_detail::ColumnCells cells(world, cx, cz);
    for (std::int32_t lx = 0; lx < 16; ++lx) {
        for (std::int32_t lz = 0; lz < 16; ++lz) {
            for (std::int32_t y = 0; y < WORLD_HEIGHT; ++y) {
                if (cells.at(lx, y, lz) != block::WATER) continue;
                // Flowing and falling water were fed by a source; making them
                // sources would let every reload flood further.
                if (y + 1 < WORLD_HEIGHT && cells.at(lx, y + 1, lz) == block::WATER) continue;
                BlockPos p{cx * 16 + lx, y, cz * 16 + lz};
                // Sideways flow carries at least 32 here. Falling water carries 0, so only the
                // check of the cell above rejects it; in a still pool that check leaves just the
                // top layer as sources.
                if (world.meta_at(p) != 0) continue;
                const std::size_t bit = CellSet::bit_of(p);
                // Each section is a bit set in 64-bit words: bit 130 is bit 2 of word 2.
                found[chunk_key_of(p)][bit >> 6] |= std::uint64_t{1} << (bit & 63);
            }
        }
    }
    return found;
}

std::vector<BlockPos> WaterSystem::tick_spread(World& world) {
    std::vector<BlockPos> changed;
    for (std::size_t taken = 0; taken < SPREAD_BATCH && !frontier.empty(); ++taken) {
        auto [p, d] = frontier.front();
        frontier.pop_front();
        if (!is_water(world, p)) continue;

        BlockPos below{p.x, p.y - 1, p.z};
        // Falling comes first and ends this entry's turn, so water over an open drop doesn't also
        // spread sideways. The distance restarts at 0, giving it a full 7 steps where it lands.
        if (fluid_detail::can_flow_into(world, below)) {
            world.set_block(below.x, below.y, below.z, block::WATER);
            world.set_meta(below, 0);
            changed.push_back(below);
            freeze_adjacent_lava(world, below, changed);
            frontier.emplace_back(below, 0);
            continue;
        }
        if (d >= MAX_DISTANCE) continue;
        for (const auto& dir : SIDEWAYS) {
            BlockPos n = offset(p, dir);
            if (!fluid_detail::can_flow_into(world, n)) continue;
            world.set_block(n.x, n.y, n.z, block::WATER);
            changed.push_back(n);
            freeze_adjacent_lava(world, n, changed);
            // Two or more sources beside n turn it into a source with a fresh distance of 0, so a
            // gap between two sources doesn't stay flowing water.
            int source_neighbours = 0;
            for (const auto& s : SIDEWAYS) source_neighbours += sources.contains(offset(n, s)) ? 1 : 0;
            if (source_neighbours < 2) {
                auto next = static_cast<std::uint8_t>(d + 1);
                // Distances 1 to 7 become 32 to 224; 8 would give 256 and wrap to 0 in a byte,
                // which reads as still water.
                world.set_meta(n, static_cast<std::uint8_t>(next * 32));
                frontier.emplace_back(n, next);
            } else {
                world.set_meta(n, 0);
                if (sources.insert(n)) frontier.emplace_back(n, 0);
            }
        }
    }
    return changed;
}

std::vector<BlockPos> WaterSystem::tick_retract(World& world) {
    return fluid_detail::retract(world, retract_queue, sources, block::WATER, RETRACT_BATCH, MAX_DISTANCE - 1, true);
}

// tick_spread calls this for each cell it fills, so there contact is checked around new water
// only, and the obsidian is listed after the water that made it.
void WaterSystem::freeze_adjacent_lava(World& world, BlockPos pos, std::vector<BlockPos>& changed) {
    for (const auto& d : SIX) {
        BlockPos n = offset(pos, d);
        if (world.get_block(n.x, n.y, n.z) != block::LAVA) continue;
        world.set_block(n.x, n.y, n.z, block::OBSIDIAN);
        changed.push_back(n);
    }
}

}  // namespace morvatel
