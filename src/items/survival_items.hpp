// Which items a survival player can come to hold: every material, and the
// blocks that a break, a harvest or a recipe gives. Blocks only the world
// makes (fire, a lit furnace, a piston's head, ores, tilled soil) are none.
#pragma once

#include <cstdint>

#include "world/item.hpp"

namespace morvatel::survival_items {

bool holds_block(std::uint16_t id);
// Tools, armour and plans are whatever their record says; a block by the table above.
bool holds(const Item& item);

}  // namespace morvatel::survival_items
