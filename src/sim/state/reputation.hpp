// A player's standing with each village.
// Scores live in the player's record and travel with it through the save.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/geom.hpp"
#include "save/world_save.hpp"
#include "sim/state/payout.hpp"
#include "world/world_records.hpp"

namespace morvatel {

enum class ReputationTier : std::uint8_t { Hostile, Wary, Neutral, Friendly, Beloved };

std::string_view tier_name(ReputationTier t);

struct Reputation {
    static constexpr std::int16_t MIN = -100, MAX = 100;

    // A village never met has no entry and counts as 0.
    std::unordered_map<GridCell, std::int16_t, GridCellHash> scores;

    std::int16_t score(GridCell village) const;
    ReputationTier tier(GridCell village) const;
    // Saturating add, then clamped to MIN..MAX; the entry is stored even at 0.
    std::int16_t adjust(GridCell village, std::int16_t delta);

    std::vector<SavedReputation> to_saved() const;
    // Out-of-range saved scores are clamped rather than refused.
    static Reputation from_saved(const std::vector<SavedReputation>& saved);
};

namespace reputation {

// The village whose anchor is nearest, at any distance; none without villages.
std::optional<GridCell> village_at_position(const std::map<GridCell, BlockPos>& anchors,
                                            const std::array<float, 3>& position);

}  // namespace reputation


}  // namespace morvatel
