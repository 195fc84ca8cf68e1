// What a player record from outside becomes once restored: a place inside
// the world and only items that exist, within their limits.
#pragma once

#include "save/world_save.hpp"
#include "sim/state/player_record.hpp"
#include "world/physics.hpp"

namespace morvatel::fuzz {

inline bool within_limits(const Item& item, std::uint8_t count) {
    if (count == 0 || count > item.stack_limit()) return false;
    if (const Tool* t = item.as_tool()) return t->durability <= Tool::max_durability(t->tool_type, t->material);
    if (const ArmourItem* a = item.as_armour()) return a->durability <= armour_max_durability(a->slot, a->material);
    return true;
}

// Restores the record and stops the run when anything of it lies outside.
inline void restore_checked(const PlayerSaveData& saved) {
    PlayerRecord p;
    (void)player_record::restore(p, saved, {0.5f, 80.0f, 0.5f});
    if (!within_world_reach(p.position) || !within_world_reach(p.spawn_point)) __builtin_trap();
    for (const Slot& s : p.inventory.slots)
        if (s && !within_limits(s->item, s->count)) __builtin_trap();
    for (const auto& worn : p.armour)
        if (worn && !within_limits(Item{*worn}, 1)) __builtin_trap();
}

}  // namespace morvatel::fuzz
