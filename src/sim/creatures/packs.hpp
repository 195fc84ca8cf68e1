// Pack animals: a chest strapped onto a kept donkey or mule, opened by a
// sneaking player with an empty hand and taken off again once it is empty.
// Only the desktop frame runs these; the game server has no packs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "common/geom.hpp"
#include "entities/ecs.hpp"
#include "entities/mob.hpp"
#include "sim/state/player_record.hpp"
#include "sim/state/sim_state.hpp"

namespace morvatel::sim::packs {

inline constexpr std::uint32_t USE_COOLDOWN = 8;
inline constexpr const char* EQUIPPED_TEXT = "Pack equipped.";
inline constexpr const char* REMOVED_TEXT = "Pack removed.";
inline constexpr const char* PANEL_TITLE = "Pack";

bool carries_packs(MobType kind);

struct PackUse {
    bool taken = false;  // false: the click goes on to the frame's other uses
    std::optional<std::pair<std::string, double>> notice;
    std::uint32_t cooldown = 0;
    std::optional<OpenPack> opened;
};

// The use input on the donkey or mule the player aims at: a chest in hand
// straps a pack on, sneaking with an empty hand opens it. A rider does neither.
PackUse use_on_pack_animal(SimState& sim, PlayerRecord& p, bool sneaking);

enum class Unequip : std::uint8_t { Removed = 0, NotEmpty = 1, NoPack = 2 };
// Takes the pack off a kept animal only when every slot of it is empty.
Unequip try_unequip_pack(EntityStore& store, Entity animal);

// The panel's remove request: the pack comes off when empty and its chest
// goes to the inventory, or to the ground beside the animal when it is full
// (at the player's eyes when the animal has no position). The notice when removed.
std::optional<std::pair<std::string, double>> remove_pack(SimState& sim, PlayerRecord& p, Entity animal);

// The pack's slots for the panel; none when the animal, its record or its
// pack is gone, and the panel closes.
ChestData* open_pack_of(EntityStore& store, Entity animal);

}  // namespace morvatel::sim::packs
