// The standing badge shown near a village: which village, and the player's
// tier and score there.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "ui/hud_ui.hpp"
#include "world/world_records.hpp"

namespace morvatel::hud_ui {

inline constexpr float VILLAGE_BADGE_RANGE = 40.0f;

struct VillageBadge {
    GridCell village;
    std::string title;  // "Village (x, z)"
    std::string line;   // "Friendly  (+10)"
    std::array<std::uint8_t, 3> colour{};
};
using VillageScores = std::unordered_map<GridCell, std::int16_t, GridCellHash>;

// The nearest village within 40 blocks of the position, none beyond.
std::optional<VillageBadge> village_badge(const std::array<float, 3>& position,
                                          const std::map<GridCell, BlockPos>& villages, const VillageScores& scores);
// The badge's upper edge in points when it shows in this viewport.
std::optional<float> village_badge_top(const Viewport& vp, const std::array<float, 3>& position,
                                       const std::map<GridCell, BlockPos>& villages, const VillageScores& scores);
void draw_village_reputation(GuiIntegration& gui, const Viewport& vp, std::uint64_t salt,
                             const std::array<float, 3>& position, const std::map<GridCell, BlockPos>& villages,
                             const VillageScores& scores);

}  // namespace morvatel::hud_ui
