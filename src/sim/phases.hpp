// The phases of the world step, as free functions over the simulation. The
// desktop game and the game server each run them from their own phase table
// (app/game_loop.cpp, server/server.cpp); a phase is written once, here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/geom.hpp"
#include "items/inventory.hpp"
#include "sim/sim_state.hpp"

namespace morvatel::sim {

// The world's own age, saturating.
void advance_world_age(SimState& sim);
// What world code wanted dropped becomes items on the ground.
void spawn_pending_drops(SimState& sim);
void advance_time_of_day(SimState& sim);

// The desktop's weather: a rain roll every 1200 ticks outside rain, and a
// strike every 160 ticks of thunder near player 1 (its column and top).
struct Strike {
    std::int32_t x = 0, z = 0, top = 0;
    std::uint64_t seed = 0;
};
std::optional<Strike> roll_weather(SimState& sim, std::optional<std::array<float, 3>> player1);
// The server's weather: windows of 1200 ticks, about 22 % of them rainy.
bool server_is_raining(std::uint64_t tick_count);

// The fluid step with every changed cell relit (a frozen lava flow stops
// glowing). Returns the changed cells in step order, repeats kept.
// lava_spread, when given, receives the cells lava flowed into (fire may
// light beside them).
std::vector<BlockPos> run_fluids(SimState& sim, std::vector<BlockPos>* lava_spread = nullptr);

// Entity physics and item lifetimes.
void run_entities(SimState& sim);
// Players walking over items take them into their inventory; the grants are
// returned in slot order (a server tells each remote game of its own).
struct PickupCandidate {
    std::size_t slot = 0;
    std::array<float, 3> position{};
    Inventory* inventory = nullptr;
};
std::vector<std::pair<std::size_t, ItemStack>> run_pickups(SimState& sim, std::vector<PickupCandidate> players);
// Keeps every player's body out of entity boxes, except riders.
void push_players(SimState& sim, const PlayerList& players);

// A digest of what the world holds in the given columns (blocks and meta):
// equal digests mean two simulations agree there.
std::uint64_t world_digest(const SimState& sim, std::span<const ColumnKey> columns);

}  // namespace morvatel::sim
