/*
 * Resets the world-wide lists, finds or removes plots and hubs by position, and rebuilds two block
 * indexes from chunk contents. Both rebuilds empty their index first and share one scan, which
 * turns cell numbers back into world positions.
 */
#include "world/world_lists.hpp"

#include "world/block_ids.hpp"
#include "world/chunk.hpp"

namespace morvatel {
namespace {

// fn must not add or remove chunks, as the map is being walked while it runs.
template <class Fn>
void scan_cells(const std::unordered_map<ChunkKey, Chunk, ChunkKeyHash>& chunks, std::uint16_t id, Fn&& fn) {
    std::vector<BlockPos> found;
    for (const auto& [key, chunk] : chunks) {
        found.clear();
        for (std::size_t i = 0; i < CHUNK_CELLS; ++i) {
            if (chunk.blocks[i] != id) continue;
            auto c = static_cast<std::int32_t>(i);
            // A cell number holds x in its low four bits, then z, then y: cell 677 in chunk (1, 0,
            // -1) is x 5, z 10, y 2, which gives (21, 2, -6).
            found.push_back({key.x * 16 + (c & 15), key.y * 16 + (c >> 8), key.z * 16 + ((c >> 4) & 15)});
        }
        for (const BlockPos& p : found) fn(p);
    }
}

}  // namespace

void WorldLists::clear_world_lists() {
    drying_racks.clear();
    raids.clear();
    raid_scheduler = RaidScheduler{};
    raid_leaderboard.clear();
    bounties.clear();
    bounty_refresh_tick = 0;
    // Numbering can restart because the bounties holding older ids were cleared above.
    next_bounty_id = 0;
    tavrik = TavrikState{};
    village_bells.clear();
    plots.clear();
    market_hubs.clear();
    village_anchors.clear();
    populated_villages.clear();
    village_treasuries.clear();
    construction_anchors.clear();
    architect_plaques.clear();
    procgen_plaques.clear();
    hideouts.clear();
    kept_sats.clear();
}

// Bounds are inclusive on both sides. The pointer aims into plots and may dangle once that list
// changes.
const PlotData* WorldLists::plot_at_column(std::int32_t x, std::int32_t z) const {
    for (const PlotData& p : plots)
        if (p.min_x <= x && x <= p.max_x && p.min_z <= z && z <= p.max_z) return &p;
    return nullptr;
}

void WorldLists::release_plot(BlockPos p) {
    std::erase_if(plots, [&](const PlotData& plot) { return plot.marker == p; });
}

void WorldLists::release_market_hub(BlockPos p) {
    std::erase_if(market_hubs, [&](const MarketHubData& hub) { return hub.bell == p; });
}

void WorldLists::rebuild_salt_lick_index(const std::unordered_map<ChunkKey, Chunk, ChunkKeyHash>& chunks) {
    salt_licks.clear();
    scan_cells(chunks, block::SALT_LICK, [&](BlockPos p) { salt_licks.insert(p); });
}

void WorldLists::rebuild_tapped_rubber_logs_index(const std::unordered_map<ChunkKey, Chunk, ChunkKeyHash>& chunks,
                                                  std::uint64_t tick) {
    tapped_rubber_logs.clear();
    // The scan yields positions without a tapping time, so every log found is given the same tick.
    scan_cells(chunks, block::RUBBER_LOG_TAPPED, [&](BlockPos p) { tapped_rubber_logs[p] = tick; });
}

}  // namespace morvatel
