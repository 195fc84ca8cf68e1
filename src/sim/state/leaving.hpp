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
using PlayerList = std::vector<PlayerRecord*>;

namespace leaving {

struct LeaveOutcome {
    std::vector<BlockChange> changes;  // the grave, if one was made
    std::string notice;                // for the players who stay
};

// The player in `slot` of `players` leaves; `also_carried` is what they held
// outside the inventory (a crafting grid that did not fit back). Their bag,
// armour, `also_carried` and what a builder still walking for them held go
// into a grave at their feet (dropped there when no cell is free), his fee
// comes back out of the treasury, and their sats with that fee are shared
// evenly by the others, the first ones taking what does not divide. Their
// record is left empty; the host removes it, and a sole player never leaves.
LeaveOutcome hand_over(SimState& sim, const PlayerList& players, std::size_t slot,
                       std::vector<ItemStack> also_carried = {});

}  // namespace leaving
}  // namespace morvatel
