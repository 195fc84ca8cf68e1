// The world's map pins: set by hand, or left where a player died (five at most).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "world/world_records.hpp"

namespace morvatel::waypoint {

inline constexpr std::array<std::uint8_t, 3> GOLD = {255, 210, 64};
inline constexpr std::size_t MAX_DEATH_MARKERS = 5;

// Appends a waypoint with the next id (one above the highest) and gives the id.
std::uint32_t add(std::vector<Waypoint>& list, std::string name, BlockPos pos, std::array<std::uint8_t, 3> colour,
                  WaypointKind kind);
// Names match ignoring ASCII case; the first match wins.
const Waypoint* find_by_name(const std::vector<Waypoint>& list, std::string_view name);
bool remove_by_name(std::vector<Waypoint>& list, std::string_view name);
// Keeps at most five death markers, dropping the oldest.
std::uint32_t push_death_marker(std::vector<Waypoint>& list, BlockPos pos);
std::size_t manual_count(const std::vector<Waypoint>& list);

}  // namespace morvatel::waypoint
