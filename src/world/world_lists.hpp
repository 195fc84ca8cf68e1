// The world-wide lists and maps that belong to the world as a whole (plans,
// raids, waypoints, exhibits, plots, villages, hideouts...). They live in the
// world so that they are saved and reset with it; the subsystems that own them
// in meaning read and change them directly.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/geom.hpp"
#include "world/drying_rack.hpp"
#include "world/hideout_record.hpp"
#include "world/item.hpp"
#include "world/plan_registry.hpp"
#include "world/rig_display.hpp"
#include "world/world_records.hpp"

namespace morvatel {

struct Chunk;

// Key of the raid leaderboard: village cell and defending player index.
struct LeaderboardKey {
    GridCell village;
    std::uint64_t player = 0;
    friend constexpr bool operator==(const LeaderboardKey&, const LeaderboardKey&) = default;
    friend constexpr auto operator<=>(const LeaderboardKey&, const LeaderboardKey&) = default;
};

struct WorldLists {
    PlanRegistry plans;  // kept by clear
    // A column made apart from the world reads the plans of the world it is
    // made for, shared by every column asked for at once.
    std::shared_ptr<const PlanRegistry> plans_from;
    const PlanRegistry& generation_plans() const { return plans_from ? *plans_from : plans; }
    std::vector<Raid> raids;
    RaidScheduler raid_scheduler;
    std::map<LeaderboardKey, std::uint32_t> raid_leaderboard;
    std::vector<HostileAct> hostile_acts;
    std::vector<Waypoint> waypoints;
    std::vector<RigDisplay> rig_displays;
    std::vector<PlotData> plots;              // claim order
    std::vector<MarketHubData> market_hubs;  // creation order
    std::vector<ActiveBounty> bounties;
    std::uint64_t bounty_refresh_tick = 0;
    std::uint32_t next_bounty_id = 0;
    TavrikState tavrik;
    std::vector<BlockPos> village_bells;  // placing order
    // Items the next tick drops into the world, then empties.
    std::vector<std::pair<BlockPos, ItemStack>> pending_drops;
    // Stacks that must wait for an owner who may be away longer than a drop
    // lasts (a build's unused blocks); the step that made them lays a grave.
    std::vector<std::pair<BlockPos, std::vector<ItemStack>>> pending_graves;
    std::optional<std::string> pending_publish_name;
    std::uint64_t mining_work = 0;  // saturating
    std::uint64_t age_ticks = 0;    // saturating

    std::map<GridCell, BlockPos> village_anchors;
    std::set<GridCell> populated_villages;
    std::map<GridCell, std::uint64_t> village_treasuries;  // sats
    std::map<std::string, std::uint64_t> architect_tips;   // in-game sats tipped to each architect key
    // Sats a removed shop, jar or auction held for an owner who was away,
    // paid to them when they are next in the world; one entry per owner.
    std::vector<std::pair<TradeOwner, std::uint64_t>> kept_sats;
    std::map<BlockPos, ArchitectPlaqueData> architect_plaques;
    std::map<BlockPos, ConstructionAnchorData> construction_anchors;  // by origin
    std::unordered_set<BlockPos, BlockPosHash> procgen_plaques;  // the plaques village generation placed
    std::map<GridCell, HideoutData> hideouts;  // by hideout cell
    std::unordered_set<BlockPos, BlockPosHash> salt_licks;
    std::unordered_map<BlockPos, std::uint64_t, BlockPosHash> tapped_rubber_logs;  // tick tapped
    std::unordered_map<BlockPos, bool, BlockPosHash> powered_cables;
    std::unordered_set<BlockPos, BlockPosHash> blow_up_origins;
    std::unordered_map<BlockPos, DryingRackData, BlockPosHash> drying_racks;

    // Replaces the registry, imports included, with the built-in plans.
    void load_bundled_plans() { plans = PlanRegistry::load_bundled(); }

    // Resets what World::clear resets; the rest is kept.
    void clear_world_lists();

    // The first plot, in list order, whose columns hold (x, z).
    const PlotData* plot_at_column(std::int32_t x, std::int32_t z) const;
    // Remove every plot or hub anchored at p, keeping the order of the rest.
    void release_plot(BlockPos p);
    void release_market_hub(BlockPos p);

    // Both scan every cell of the given chunks; the loader calls them after a
    // saved world is applied, since neither index is stored.
    void rebuild_salt_lick_index(const std::unordered_map<ChunkKey, Chunk, ChunkKeyHash>& chunks);
    void rebuild_tapped_rubber_logs_index(const std::unordered_map<ChunkKey, Chunk, ChunkKeyHash>& chunks,
                                          std::uint64_t tick);
};

}  // namespace morvatel
