// What a player record read from outside may hold: items that exist, in
// stacks no larger than the item takes. Every reader of player records runs
// it, so a record from a file or a peer never puts a made-up item in play.
#pragma once

#include <string>

#include "save/world_save.hpp"

namespace morvatel {

// Drops the inventory slots holding items that do not exist and cuts each
// stack to its item's limit. What it changed, for the caller's warning
// ("2 items that do not exist dropped"); empty when nothing was.
std::string sanitise_player_items(PlayerSaveData& record);

// Drops the items that do not exist from everything else a world record
// keeps items in: chests, furnaces, graves, dispensers, frames, lots, shops,
// composters, burners, carts and pack animals.
std::string sanitise_stored_items(WorldSave& save);

}  // namespace morvatel
