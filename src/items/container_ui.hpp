// The container panel's rules (chests, dispensers, droppers, packs): moving
// stacks between a container's slots and a player's inventory. The panel
// works on a copy of the container's slots; the caller writes it back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "items/inventory.hpp"

namespace morvatel::chest_ui {

// One item, or the whole stack when `whole` is set or only one is there.
// What the inventory cannot take goes back to the slot. True when anything moved.
bool withdraw_chest_slot(std::vector<Slot>& slots, std::size_t i, Inventory& inv, bool whole);
// The same from inventory slot i into the container; locks do not stop it.
bool deposit_to_chest(std::array<Slot, INVENTORY_SLOTS>& inv_slots, std::size_t i, std::vector<Slot>& slots,
                      bool whole);
bool sort_container(std::vector<Slot>& slots);
// Unlocked inventory stacks of a block or material the container already holds.
bool dump_matching(Inventory& inv, std::vector<Slot>& slots);
// Container stacks of a block or material the inventory already holds.
bool restock(std::vector<Slot>& slots, Inventory& inv);
bool take_all(std::vector<Slot>& slots, Inventory& inv);

// One frame's click on the panel.
struct Action {
    enum class Kind : std::uint8_t { Nothing, Withdraw, Deposit, Sort, DumpMatching, Restock, TakeAll, Close, RemovePack };
    Kind kind = Kind::Nothing;
    std::uint32_t index = 0;
    bool whole = false;
};
// A pack comes off only once nothing is left in it.
bool may_remove_pack(const std::vector<Slot>& slots);
inline constexpr const char* REMOVE_PACK_LABEL = "Remove pack";
inline constexpr const char* REMOVE_PACK_REFUSAL = "Empty the pack first.";

// Carries out one action; true when the contents changed. Close and the
// pack's removal belong to the caller.
bool apply(const Action& action, std::vector<Slot>& slots, Inventory& inv);

}  // namespace morvatel::chest_ui
