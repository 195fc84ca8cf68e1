/*
 * Keeps one score per village, reads it as a tier, converts the scores to and from their saved
 * form, and finds the village nearest a point. Both adjust and from_saved clamp what they store,
 * so tier works on scores from -100 to 100.
 */
#include "sim/state/reputation.hpp"

#include <algorithm>
#include <cmath>

namespace morvatel {

std::string_view tier_name(ReputationTier t) {
    switch (t) {
        case ReputationTier::Hostile: return "Hostile";
        case ReputationTier::Wary: return "Wary";
        case ReputationTier::Neutral: return "Neutral";
        case ReputationTier::Friendly: return "Friendly";
        case ReputationTier::Beloved: return "Beloved";
    }
    return "Neutral";
}

std::int16_t Reputation::score(GridCell village) const {
    auto it = scores.find(village);
    return it == scores.end() ? 0 : it->second;
}

// The tests run upwards and each relies on those before it: -50 is Hostile, -49 to -10 Wary, -9 to
// 9 Neutral, 10 to 49 Friendly, 50 and up Beloved.
ReputationTier Reputation::tier(GridCell village) const {
    const std::int16_t s = score(village);
    if (s < -49) return ReputationTier::Hostile;
    if (s < -9) return ReputationTier::Wary;
    if (s < 10) return ReputationTier::Neutral;
    if (s < 50) return ReputationTier::Friendly;
    return ReputationTier::Beloved;
}

std::int16_t Reputation::adjust(GridCell village, std::int16_t delta) {
    // Added as int, so two 16-bit values cannot overflow; 98 plus 5 ends at 100.
    const int sum = std::clamp(int{score(village)} + int{delta}, -32768, 32767);
    const auto next = static_cast<std::int16_t>(std::clamp(sum, int{MIN}, int{MAX}));
    scores[village] = next;
    return next;
}

// The order follows the hash map and is not fixed.
std::vector<SavedReputation> Reputation::to_saved() const {
    std::vector<SavedReputation> out;
    out.reserve(scores.size());
    for (const auto& [village, s] : scores) out.push_back({village, s});
    return out;
}

Reputation Reputation::from_saved(const std::vector<SavedReputation>& saved) {
    Reputation r;
    // If a village appears twice, the later entry wins.
    for (const auto& e : saved) r.scores[e.village] = std::clamp(e.reputation, MIN, MAX);
    return r;
}

namespace reputation {

std::optional<GridCell> village_at_position(const std::map<GridCell, BlockPos>& anchors,
                                            const std::array<float, 3>& pos) {
    std::optional<GridCell> best;
    float best_d = 0.0f;
    for (const auto& [key, a] : anchors) {
        const float dx = static_cast<float>(a.x) - pos[0], dy = static_cast<float>(a.y) - pos[1],
                    dz = static_cast<float>(a.z) - pos[2];
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Strictly nearer, so on a tie the earlier key in the map's order stays.
        if (!best || d < best_d) {
            best = key;
            best_d = d;
        }
    }
    return best;
}

}  // namespace reputation

}  // namespace morvatel
