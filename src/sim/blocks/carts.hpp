// Carts in the running world: the tick step, riding, and what a player does
// to them by hand (placing, sending off, boarding, breaking open). Both hosts
// call these; the cart rules themselves are in entities/cart.hpp.
#pragma once

#include <cstdint>
#include <optional>

#include "entities/cart.hpp"
#include "sim/edits/edits.hpp"

namespace morvatel::sim {

// Every cart moves one tick.
void run_carts(SimState& sim);
// Riders follow their carts; a cart that stopped or vanished sets its rider down.
void carry_riders(SimState& sim, const PlayerList& players);
// Puts the player's feet on the first solid block at or below them (9 at most).
void set_down(const SimState& sim, PlayerRecord& player);
// The player leaves the mount where it is.
void leave_mount(SimState& sim, PlayerRecord& player);

// A riding player's turn before any other interaction: jump leaves the cart.
// True while the player still rides (the turn does nothing else).
bool ride_turn(SimState& sim, PlayerRecord& player, bool jump);

// Right-click on a track cell: sends off a resting cart (and boards it with an
// empty hand), or puts a cart from the hand on an empty track. Not taken
// for other blocks, in spectator play, or when nothing applies.
edits::UseResult use_track(EditContext& ctx, std::size_t slot, BlockPos cell);

// Mining a track cell that a cart stands on works on the cart instead.
struct TrackBreach {
    bool cart_here = false;  // the mining chain ends here
    bool broke = false;
    bool robbed = false;     // it was moving: a hostile act
};
// `target` is the slot's breach target. Each swing, once the player's swing
// cooldown has run out, breaches by the damage of what the player holds.
TrackBreach breach_track_cart(SimState& sim, PlayerRecord& player, BlockPos cell, std::optional<BlockPos>& target);
// Ends an interrupted series of hits: the cart on the old target starts over.
void reset_breach(SimState& sim, const std::optional<BlockPos>& target);

inline constexpr const char* CART_ROBBED_TEXT = "Cart robbed in transit — recorded as a hostile act.";

}  // namespace morvatel::sim
