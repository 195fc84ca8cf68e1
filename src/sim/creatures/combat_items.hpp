// What the use action does with food, a bow, a slingshot or a fishing rod in
// hand. Each answers whether it took the press; a press it leaves goes on to
// the block looked at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "items/inventory.hpp"

namespace morvatel {

struct SimState;
struct PlayerRecord;

namespace combat_items {

struct ItemUse {
    bool taken = false;
    std::uint32_t cooldown = 0;
    std::optional<std::pair<std::string, double>> notice;
    std::optional<ToolWear> wear;
    bool tone = false;
};

ItemUse eat(PlayerRecord& p);
// A bow shoots arrows, a slingshot rubber balls, the first found in slot order.
ItemUse shoot(SimState& sim, PlayerRecord& p, std::size_t slot);
// Casting and reeling in; a catch that does not fit is dropped at the player.
ItemUse fish(SimState& sim, PlayerRecord& p, std::size_t slot);
// The bite of a waiting line, once its tick has come; true when it bit now.
bool fishing_bite(PlayerRecord& p, std::uint64_t tick);

// Food, then the weapons, then the rod, as the held item decides.
ItemUse use_held(SimState& sim, PlayerRecord& p, std::size_t slot);

}  // namespace combat_items

}  // namespace morvatel
