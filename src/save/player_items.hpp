// What a player record read from outside may hold: items that exist, in
// stacks no larger than the item takes. Every reader of player records runs
// it, so a record from a file or a peer never puts a made-up item in play.
#pragma once

#include <string>

#include "save/world_save.hpp"

namespace morvatel {

// Drops the inventory slots holding items that do not exist, cuts each
// stack to its item's limit and each tool or armour piece to the uses a new
// one has. What it changed, for the caller's warning
// ("2 items that do not exist dropped"); empty when nothing was.
std::string sanitise_player_items(PlayerSaveData& record);

// Drops the items that do not exist from everything else a world record
// keeps items in (chests, furnaces, graves, dispensers, frames, lots, shops,
// composters, burners, carts, pack animals and the blocks construction sites
// hold), and cuts tools and armour to the uses a new one has.
std::string sanitise_stored_items(WorldSave& save);

// Puts the bodies a world record keeps (pets and other creatures, carts) at
// the nearest place inside the world's reach; none is dropped, so no pet and
// no cart's load is lost to a damaged number. What it moved, for the caller's
// warning; empty when nothing was.
std::string place_stored_bodies(WorldSave& save);

}  // namespace morvatel
