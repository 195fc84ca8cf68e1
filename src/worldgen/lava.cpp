/*
 * Drives lava from two queues: frontier holds cells about to spread, each with its sideways
 * distance, and retract_queue holds removed sources whose flow is to be drawn back. Adding a
 * source feeds the first and removing one the second. The two tick methods work through them in
 * bounded batches and return the changed cells.
 */
#include "worldgen/lava.hpp"

#include "world/block_ids.hpp"
#include "world/chunk.hpp"
#include "world/world.hpp"

namespace morvatel {

using fluid_detail::offset;
using fluid_detail::SIDEWAYS;
using fluid_detail::SIX;

namespace {

bool is_lava(const World& world, BlockPos p) { return world.get_block(p.x, p.y, p.z) == block::LAVA; }

}  // namespace

void LavaSystem::add_source(BlockPos pos) {
    // Only a newly inserted source is queued, so adding the same cell twice does not spread it
    // twice.
    if (sources.insert(pos)) frontier.emplace_back(pos, 0);
}

void LavaSystem::remove_source(BlockPos pos) {
    if (sources.erase(pos) > 0) retract_queue.push_back(pos);
}

void LavaSystem::notify_block_removed(BlockPos pos, const World& world) {
    for (const auto& d : SIX) {
        BlockPos n = offset(pos, d);
        if (!is_lava(world, n)) continue;
        // Flowing lava stores no distance, so a cell that is not a source re-enters at 2. That
        // lets it fill the opened cell at distance 3, where sideways flow ends.
        frontier.emplace_back(n, sources.contains(n) ? 0 : MAX_DISTANCE - 1);
    }
}

void LavaSystem::register_column_sources(std::int32_t cx, std::int32_t cz, const World& world) {
    add_column_sources(column_sources(cx, cz, world));
}

std::vector<BlockPos> LavaSystem::column_sources(std::int32_t cx, std::int32_t cz, const World& world) {
    std::vector<BlockPos> found;
    if (world.chunks.empty()) return found;
    const fluid_detail::ColumnCells cells(world, cx, cz);
    for (std::int32_t lx = 0; lx < 16; ++lx)
        for (std::int32_t lz = 0; lz < 16; ++lz)
            for (std::int32_t y = 0; y < WORLD_HEIGHT; ++y)
                if (cells.at(lx, y, lz) == block::LAVA) found.push_back({cx * 16 + lx, y, cz * 16 + lz});
    return found;
}

bool LavaSystem::touches_water(const World& world, BlockPos pos) {
    for (const auto& d : SIX) {
        BlockPos n = offset(pos, d);
        if (world.get_block(n.x, n.y, n.z) == block::WATER) return true;
    }
    return false;
}

std::vector<BlockPos> LavaSystem::tick_spread(World& world) {
    // The counter runs 1, 2, 0, so two calls out of three return early and leave the frontier
    // untouched.
    step_counter = static_cast<std::uint8_t>((step_counter + 1) % SPREAD_EVERY);
    if (step_counter != 0) return {};

    std::vector<BlockPos> changed;
    // Lava entering a cell beside water sets as obsidian and goes no further.
    auto flow_into = [&](BlockPos n, std::uint8_t distance) {
        bool quenched = touches_water(world, n);
        world.set_block(n.x, n.y, n.z, quenched ? block::OBSIDIAN : block::LAVA);
        changed.push_back(n);
        if (!quenched) frontier.emplace_back(n, distance);
    };

    for (std::size_t taken = 0; taken < SPREAD_BATCH && !frontier.empty(); ++taken) {
        auto [p, d] = frontier.front();
        frontier.pop_front();
        // The cell may have changed since it was queued; such an entry is dropped but still uses
        // up part of the batch.
        if (!is_lava(world, p)) continue;
        if (touches_water(world, p)) {
            world.set_block(p.x, p.y, p.z, block::OBSIDIAN);
            // For a source this also queues the retraction of what it fed; for flowing lava it
            // does nothing.
            remove_source(p);
            changed.push_back(p);
            continue;
        }
        BlockPos below{p.x, p.y - 1, p.z};
        if (fluid_detail::can_flow_into(world, below)) {
            // Falling restarts the distance at 0, and lava that can fall does not spread sideways
            // in this turn.
            flow_into(below, 0);
            continue;
        }
        // This test follows the downward one, so lava three cells from its source can still drop
        // over an edge.
        if (d >= MAX_DISTANCE) continue;
        for (const auto& dir : SIDEWAYS) {
            BlockPos n = offset(p, dir);
            if (fluid_detail::can_flow_into(world, n)) flow_into(n, static_cast<std::uint8_t>(d + 1));
        }
    }
    return changed;
}

std::vector<BlockPos> LavaSystem::tick_retract(World& world) {
    return fluid_detail::retract(world, retract_queue, sources, block::LAVA, RETRACT_BATCH, MAX_DISTANCE - 1, false);
}

}  // namespace morvatel
