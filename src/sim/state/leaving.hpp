// A local player leaving a shared screen. Nothing they hold leaves with them:
// what they carry goes into a grave where they stand, and their sats pass
// to the players who stay.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "world/block_change.hpp"
#include "world/item.hpp"

namespace morvatel {

struct SimState;
struct PlayerRecord;
struct TradeOwner;
using PlayerList = std::vector<PlayerRecord*>;

namespace leaving {

// What passed from one owner to another.
struct PassedOn {
    std::uint64_t sats = 0;        // taken out of shops, jars, auctions and kept sats
    std::size_t trade_blocks = 0;  // shops, tip jars and auction blocks
    std::size_t plots = 0;         // plots and market bells
    std::size_t pets = 0;
};

// Everything the world keeps under `from` becomes `to`'s: shops with their
// stock, tip jars, auction blocks with their lots, plots, market bells and
// animals. The sats those hold (escrow, jars, proceeds, sats kept while away)
// are taken out for the caller to hand on, and `from`'s auction bids lapse:
// a lot they led is led by the best bid left, or by none.
PassedOn pass_owned(SimState& sim, const TradeOwner& from, const TradeOwner& to);

struct LeaveOutcome {
    std::vector<BlockChange> changes;  // the grave, if one was made
    std::string notice;                // for the players who stay
};

// The player in `slot` of `players` leaves; `also_carried` is what they held
// outside the inventory (a crafting grid that did not fit back). Their bag,
// armour, `also_carried` and what a builder still walking for them held go
// into a grave (deaths::grave_cell: dropped there only when their column has
// no open cell), his fee comes back whole, an animal they rode is free again,
// what the world keeps for their owner
// passes to the first player who stays, and their sats with that fee and the
// sats their blocks held are shared evenly by the others, the first ones
// taking what does not divide. Their
// record is left empty; the host removes it, and a sole player never leaves.
LeaveOutcome hand_over(SimState& sim, const PlayerList& players, std::size_t slot,
                       std::vector<ItemStack> also_carried = {});

}  // namespace leaving
}  // namespace morvatel
