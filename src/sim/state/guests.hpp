// Remote players of a world that a game runs while it hosts it. Their
// records stay with the serving session (which hands their pickups over to
// their own games); the hosting game's tick runs the world's rules over them
// beside its own players, once.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "items/inventory.hpp"
#include "sim/state/sim_state.hpp"

namespace morvatel::sim {

// A remote player as the rules see it: its player index on the wire and the
// record the session keeps for it.
struct Guest {
    std::size_t player = 0;
    PlayerRecord* record = nullptr;
};
using GuestList = std::vector<Guest>;

// The players as the world's rules index them: the local ones first, then
// the guests. An index at or past `locals.size()` is a guest.
PlayerList with_guests(PlayerList locals, const GuestList& guests);

// Where a newcomer stands, in rings around `at` (nearest first, always in
// the same order): `at` itself, or the nearest spot no other player's body
// takes, preferring one whose feet and head cells are open where the world
// is in memory. Another player counts when they stand within a block
// across, at any height.
std::array<float, 3> spot_beside_others(const World& world, const BlockRegistry& blocks, std::array<float, 3> at,
                                        std::span<const std::array<float, 3>> others);

}  // namespace morvatel::sim
