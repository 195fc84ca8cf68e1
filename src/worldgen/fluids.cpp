/*
 * Turns block edits into calls on the water and lava systems and runs their spread and retract
 * passes in one fixed order. The old and new ids of an edit choose between adding a source,
 * removing one and reporting an opened cell. Columns are registered either straight from the world
 * or from sources gathered earlier. Nothing is stored here; the state lives in the two systems and
 * the world passed in.
 */
#include "worldgen/fluids.hpp"

#include "world/block_ids.hpp"
#include "world/world.hpp"

namespace morvatel::fluids {

void notify_block_edit(WaterSystem& water, LavaSystem& lava, const World& world, BlockPos pos,
                       std::uint16_t old_block, std::uint16_t new_block) {
    if (new_block == block::WATER) {
        water.add_source(pos);
    } else if (new_block == block::LAVA) {
        lava.add_source(pos);
    } else if (new_block == block::AIR) {
        // An emptied cell concerns both systems: the one whose fluid stood there drops its source,
        // the other learns that the cell has opened. Digging out stone tells both.
        if (old_block == block::WATER) {
            water.remove_source(pos);
            lava.notify_block_removed(pos, world);
        } else if (old_block == block::LAVA) {
            water.notify_block_removed(pos, world);
            lava.remove_source(pos);
        } else {
            water.notify_block_removed(pos, world);
            lava.notify_block_removed(pos, world);
        }
    } else if (old_block == block::WATER) {
        // The new block is neither fluid nor air here, so no cell opened and only the displaced
        // fluid is told.
        water.remove_source(pos);
    } else if (old_block == block::LAVA) {
        lava.remove_source(pos);
    }
}

void register_column(WaterSystem& water, LavaSystem& lava, std::int32_t cx, std::int32_t cz, const World& world) {
    water.register_column_sources(cx, cz, world);
    lava.register_column_sources(cx, cz, world);
}

ColumnSources find_column_sources(std::int32_t cx, std::int32_t cz, const World& world) {
    // Both lookups are static, so no live system is touched before the result is registered.
    return {WaterSystem::column_sources(cx, cz, world), LavaSystem::column_sources(cx, cz, world)};
}

void register_column(WaterSystem& water, LavaSystem& lava, const ColumnSources& found) {
    water.add_column_sources(found.water);
    lava.add_column_sources(found.lava);
}

std::vector<BlockPos> FluidStepResult::all() const {
    std::vector<BlockPos> out;
    out.reserve(water_spread.size() + water_retract.size() + lava_spread.size() + lava_retract.size());
    for (const auto* list : {&water_spread, &water_retract, &lava_spread, &lava_retract})
        out.insert(out.end(), list->begin(), list->end());
    return out;
}

FluidStepResult tick(WaterSystem& water, LavaSystem& lava, World& world) {
    FluidStepResult r;
    r.water_spread = water.tick_spread(world);
    // Lava the water froze must leave the lava set before the lava steps run.
    for (BlockPos p : r.water_spread)
        if (world.get_block(p.x, p.y, p.z) == block::OBSIDIAN) lava.remove_source(p);
    r.water_retract = water.tick_retract(world);
    r.lava_spread = lava.tick_spread(world);
    r.lava_retract = lava.tick_retract(world);
    return r;
}

}  // namespace morvatel::fluids
