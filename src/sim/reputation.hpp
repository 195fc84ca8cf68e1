// A player's standing with each village, and the stand-in for paying sats.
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

// Sats payouts. No account can receive sats yet, so every payout is refused;
// callers handle the refusal as they would on a server with sats turned off.
enum class PayoutSource : std::uint8_t {
    QuestReward,
    VendorSale,
    RaidBounty,
    ProofOfPlay,
    PlaqueTip,
    BuilderCommission,
    BountyClaim,
    Tip,
    RepairTax,
    BazaarSale,
    Payout,
};

struct PayoutSplit {
    std::uint64_t credited = 0;
    std::uint64_t server_skim = 0;
    std::uint64_t reserve_drain = 0;
    bool blocked = false;
};

namespace economy {

PayoutSplit apply_sats_payout(std::uint64_t amount, PayoutSource source, bool payee_enabled);

}  // namespace economy

}  // namespace morvatel
