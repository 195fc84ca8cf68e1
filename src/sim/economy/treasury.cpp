/*
 * Keeps the village side of raids and trade: treasury balances, bounty shares, defender rankings,
 * campfire warnings and the search for the village a place belongs to. The functions share no
 * state of their own; they work on tables or a world passed in by the caller. Balances and kill
 * counts stop at the top of their type instead of wrapping. Both village searches take the nearest
 * anchor within a limit, and on a tie keep the first in grid cell order.
 */
#include "sim/economy/treasury.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "items/item_info.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"

namespace morvatel::raid {

namespace {

float distance(float ax, float ay, float az, float bx, float by, float bz) {
    const float dx = ax - bx, dy = ay - by, dz = az - bz;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

std::uint64_t credit_treasury(Treasuries& treasuries, std::int32_t grid_x, std::int32_t grid_z, std::uint64_t amount) {
    std::uint64_t& balance = treasuries[GridCell{grid_x, grid_z}];
    // Compares the amount with the room left before adding, because the sum itself could wrap
    // round to a small balance.
    balance = amount > std::numeric_limits<std::uint64_t>::max() - balance ? std::numeric_limits<std::uint64_t>::max()
                                                                           : balance + amount;
    return balance;
}

BountySplit bounty_shares(const Contributions& table, std::uint64_t pool) {
    BountySplit out;
    std::uint32_t total = 0;
    for (const auto& [slot, kills] : table) total += kills;
    out.remainder = pool;
    // With no pool or no kills there is nothing to divide, and the whole pool is the remainder.
    // This also keeps the division below from dividing by zero.
    if (pool == 0 || total == 0) return out;
    Contributions kept;
    for (const auto& entry : table)
        if (entry.second > 0) kept.push_back(entry);
    std::ranges::stable_sort(kept, {}, [](const auto& e) { return e.first; });
    std::uint64_t paid = 0;
    for (const auto& [slot, kills] : kept) {
        // The product of kills and pool can exceed 64 bits, so it is taken in 128. With a pool of
        // 100 and kills of 1 and 2, the shares are 33 and 66 and the remainder is 1.
        const auto amount = static_cast<std::uint64_t>(static_cast<unsigned __int128>(kills) * pool / total);
        // A share that rounds down to 0 is left out of the list and its part stays in the
        // remainder.
        if (amount == 0) continue;
        out.shares.emplace_back(slot, amount);
        paid += amount;
    }
    out.remainder = pool > paid ? pool - paid : 0;
    return out;
}

void tally_raid_kills_into_leaderboard(Leaderboard& board, std::int32_t grid_x, std::int32_t grid_z,
                                       const Contributions& table) {
    for (const auto& [slot, kills] : table) {
        // Skipped before the lookup, since operator[] would otherwise create a leaderboard entry
        // with 0 kills.
        if (kills == 0) continue;
        std::uint32_t& n = board[LeaderboardKey{{grid_x, grid_z}, slot}];
        n = kills > std::numeric_limits<std::uint32_t>::max() - n ? std::numeric_limits<std::uint32_t>::max() : n + kills;
    }
}

std::vector<std::pair<std::uint64_t, std::uint32_t>> top_defenders(const Leaderboard& board, std::int32_t grid_x,
                                                                   std::int32_t grid_z, std::size_t n) {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> out;
    for (const auto& [key, kills] : board)
        if (key.village == GridCell{grid_x, grid_z}) out.emplace_back(key.player, kills);
    std::ranges::sort(out, [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    if (out.size() > n) out.resize(n);
    return out;
}

std::set<ChunkKey> set_warning_on_village_campfires(World& world, std::int32_t grid_x, std::int32_t grid_z, bool on) {
    std::set<ChunkKey> out;
    auto anchor = world.village_anchors.find(GridCell{grid_x, grid_z});
    if (anchor == world.village_anchors.end()) return out;
    const BlockPos& a = anchor->second;
    const float cx = a.x + 0.5f, cy = a.y + 0.5f, cz = a.z + 0.5f;
    std::vector<BlockPos> chosen;
    for (const auto& [p, fire] : world.iter_campfires()) {
        // Measured between cell centres in all three axes, so height counts; a campfire exactly 24
        // away is included.
        if (distance(p.x + 0.5f, p.y + 0.5f, p.z + 0.5f, cx, cy, cz) > 24.0f) continue;
        const std::uint16_t id = world.get_block(p.x, p.y, p.z);
        if (id == block::CAMPFIRE || id == block::CAMPFIRE_UNLIT) chosen.push_back(p);
    }
    // Positions are gathered first and written to afterwards, so no campfire is altered while the
    // campfires are being walked.
    for (const BlockPos& p : chosen) {
        if (CampfireData* fire = world.block_entity_mut<CampfireData>(p)) fire->raid_warning = on;
        // Smoke can reach into the chunk above: a campfire at y 28 covers 28 to 34, which gives
        // chunk rows 1 and 2. The shift rounds down for negative coordinates, so -3 lies in chunk
        // -1. The set drops repeats.
        for (std::int32_t k = 0; k <= 6; ++k) out.insert(ChunkKey{p.x >> 4, (p.y + k) >> 4, p.z >> 4});
    }
    return out;
}

std::optional<GridCell> village_for_vendor_position(const std::map<GridCell, BlockPos>& anchors, BlockPos vendor) {
    std::optional<GridCell> found;
    float best = 0;
    for (const auto& [cell, a] : anchors) {
        const float d = distance(static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(a.z),
                                 static_cast<float>(vendor.x), static_cast<float>(vendor.y), static_cast<float>(vendor.z));
        if (d <= 64.0f && (!found || d < best)) found = cell, best = d;
    }
    return found;
}

bool should_highlight_as_raid_supplies(const World& world, std::array<float, 3> position, const Item& item) {
    const Tool* tool = std::get_if<Tool>(&item.value);
    const MaterialId* material = std::get_if<MaterialId>(&item.value);
    const bool supplies = food_value(item).has_value() || (tool && tool->tool_type == ToolType::Sword) ||
                          (material && *material == MaterialId::Arrow);
    if (!supplies) return false;
    std::optional<GridCell> village;
    float best = 0;
    for (const auto& [cell, a] : world.village_anchors) {
        const float d = distance(a.x + 0.5f, a.y + 0.5f, a.z + 0.5f, position[0], position[1], position[2]);
        // Only the nearest village is kept, so a warned village farther off does not count when a
        // closer one is at peace.
        if (d <= 32.0f && (!village || d < best)) village = cell, best = d;
    }
    if (!village) return false;
    return std::ranges::any_of(world.raids, [&](const Raid& r) {
        return r.village_id == *village && r.status == RaidStatus::Warned;
    });
}

}  // namespace morvatel::raid
