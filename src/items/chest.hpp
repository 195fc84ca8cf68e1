// Slot operations that chests, carts, dispensers and the container panel
// share, and what a chest block leaves behind when it goes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "world/item.hpp"
#include "world/world.hpp"

namespace morvatel::chest {

// The tier a chest block opens as; none for other blocks.
std::optional<ChestTier> tier_of_block(std::uint16_t block_id);
// "Chest", "Copper Chest", ...
const char* tier_title(ChestTier tier);

// Merges into matching stacks first (blocks and materials only), then fills
// empty slots in order. Always hands the stack back with what did not fit
// (count 0 when everything went in).
ItemStack try_insert(std::vector<Slot>& slots, ItemStack stack);
// One item from the first slot holding food; none leaves the chest untouched.
std::optional<Item> take_one_food(ChestData& chest);
bool has_food(const ChestData& chest);

// The record for a chest block opened for the first time, made and stored;
// an existing one is left as it is. Null when the block is not a chest.
ChestData* ensure_chest_record(World& world, BlockPos p);

}  // namespace morvatel::chest

namespace morvatel::cart {

// Offers every source slot to the destination in order; what does not fit
// stays in its source slot.
void transfer_all(std::vector<Slot>& source, std::vector<Slot>& destination);

}  // namespace morvatel::cart
