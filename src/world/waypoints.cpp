/*
 * Keeps map pins in a plain list that the caller owns, where position stands for age: add appends
 * at the end, so the first death marker found is the oldest. Name lookups scan from the front
 * without regard to kind.
 */
#include "world/waypoints.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace morvatel::waypoint {

namespace {
// Ids {0, 3} give 4: gaps are not filled, though removing the highest pin frees its id for the
// next one.
std::uint32_t next_id(const std::vector<Waypoint>& list) {
    if (list.empty()) return 0;
    std::uint32_t top = 0;
    for (const Waypoint& w : list) top = std::max(top, w.id);
    return top + 1;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The size check comes first because std::equal here reads as many characters from b as a holds.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}
}  // namespace

std::uint32_t add(std::vector<Waypoint>& list, std::string name, BlockPos pos, std::array<std::uint8_t, 3> colour,
                  WaypointKind kind) {
    std::uint32_t id = next_id(list);
    list.push_back(Waypoint{id, std::move(name), pos, colour, kind});
    return id;
}

// The pointer aims into the list, so adding or removing a pin can invalidate it.
const Waypoint* find_by_name(const std::vector<Waypoint>& list, std::string_view name) {
    for (const Waypoint& w : list)
        if (same_name(w.name, name)) return &w;
    return nullptr;
}

bool remove_by_name(std::vector<Waypoint>& list, std::string_view name) {
    auto it = std::find_if(list.begin(), list.end(), [&](const Waypoint& w) { return same_name(w.name, name); });
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

std::uint32_t push_death_marker(std::vector<Waypoint>& list, BlockPos pos) {
    auto is_death = [](const Waypoint& w) { return w.kind == WaypointKind::DeathMarker; };
    // Dropping one before the append keeps five at five. With the count at the limit, find_if is
    // sure to find a marker, so erase gets a valid iterator.
    if (static_cast<std::size_t>(std::count_if(list.begin(), list.end(), is_death)) >= MAX_DEATH_MARKERS)
        list.erase(std::find_if(list.begin(), list.end(), is_death));
    return add(list, fmt::format("Death ({}, {})", pos.x, pos.z), pos, {220, 60, 60}, WaypointKind::DeathMarker);
}

std::size_t manual_count(const std::vector<Waypoint>& list) {
    return static_cast<std::size_t>(
        std::count_if(list.begin(), list.end(), [](const Waypoint& w) { return w.kind == WaypointKind::Manual; }));
}

}  // namespace morvatel::waypoint
