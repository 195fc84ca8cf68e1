// Village treasuries, the split of a defended raid's stake, the defenders'
// leaderboard and the campfires that warn of a coming raid. The tables live
// in the world and are saved with it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "common/geom.hpp"
#include "world/item.hpp"
#include "world/world_lists.hpp"

namespace morvatel {

struct World;

namespace raid {

using Contributions = std::vector<std::pair<std::uint64_t, std::uint32_t>>;  // slot, kills
using Treasuries = std::map<GridCell, std::uint64_t>;
using Leaderboard = std::map<LeaderboardKey, std::uint32_t>;

// Adds to a village's treasury (created at 0), saturating; the new balance.
std::uint64_t credit_treasury(Treasuries& treasuries, std::int32_t grid_x, std::int32_t grid_z, std::uint64_t amount);

struct BountySplit {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> shares;  // slot, sats; by slot
    std::uint64_t remainder = 0;
};
// Shares by kills, rounded down; what rounding leaves goes to the remainder.
BountySplit bounty_shares(const Contributions& table, std::uint64_t pool);

void tally_raid_kills_into_leaderboard(Leaderboard& board, std::int32_t grid_x, std::int32_t grid_z,
                                       const Contributions& table);
// Most kills first, then the lower slot.
std::vector<std::pair<std::uint64_t, std::uint32_t>> top_defenders(const Leaderboard& board, std::int32_t grid_x,
                                                                   std::int32_t grid_z, std::size_t n);

// Turns the warning of the village's campfires on or off; the chunks whose
// look changed (a campfire's and the six cells of smoke above it).
std::set<ChunkKey> set_warning_on_village_campfires(World& world, std::int32_t grid_x, std::int32_t grid_z, bool on);

// The village within 64 blocks of a vendor block that a sale credits.
std::optional<GridCell> village_for_vendor_position(const std::map<GridCell, BlockPos>& anchors, BlockPos vendor);

// Food, swords and arrows offered near a village warned of a raid.
bool should_highlight_as_raid_supplies(const World& world, std::array<float, 3> position, const Item& item);

}  // namespace raid
}  // namespace morvatel
