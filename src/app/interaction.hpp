// One local player's frame of interaction: look, hotbar, the ray pick with its
// highlight and crack, mining and breaking, the use action and placing.
#pragma once

#include <cstdint>
#include <optional>

#include "app/play_state.hpp"

namespace morvatel::interaction {

// Crack stage 0..9 shown for a progress; none when nothing is drawn.
std::optional<std::uint8_t> crack_stage(std::uint32_t progress, std::uint32_t break_ticks);

// The whole per-slot sequence for one frame.
void run_slot(PlayWorld& pw, std::size_t slot, PlayerIntent intent, float look_sensitivity);

// Ray pick from the slot's eye; writes the pick, highlight and crack.
void pick(PlayWorld& pw, PlayerSlot& slot);
// The attack input held on the picked block: guards, progress, break.
void mine(PlayWorld& pw, std::size_t slot);
// The survival break at full progress, with drops, wear and fluids.
void complete_break(PlayWorld& pw, std::size_t slot, BlockPos cell);
void creative_break(PlayWorld& pw, std::size_t slot, BlockPos cell);
// The use input on the picked block: handlers, then placing.
void use_block(PlayWorld& pw, std::size_t slot);
void place_block(PlayWorld& pw, std::size_t slot);
// A held plan used on the ground or a ceiling opens its inspect dialog.
bool open_held_plan(PlayWorld& pw, std::size_t slot);
// Opens the commission dialog for a Builder working at `table`.
void open_commission(PlayerSlot& s, Entity builder, BlockPos table);
// One frame of aiming a plan: ghost, turning, refusals, and the confirmed site.
void place_plan(PlayWorld& pw, std::size_t slot, const PlayerIntent& intent);
// Taming, pet orders and the recall whistle; true when the use went to them.
bool use_on_pets(PlayWorld& pw, std::size_t slot);
// The one-time hint of the first taming in a run.
inline constexpr std::uint8_t HINT_FIRST_TAME = 28;

// Horizontal facing of a look direction, a tie going to the z axis.
std::uint8_t horizontal_look_facing(float yaw, float pitch);
std::uint8_t full_look_facing(float yaw, float pitch);

// The notice for one use of the held tool: broken, or just worn below a tenth.
void handle_tool_use(PlayState& play, std::size_t slot, const std::optional<ToolWear>& wear);

// Adds to the inventory; what does not fit lies at the point as an item.
void give_or_drop(PlayWorld& pw, Inventory& inv, ItemStack stack, std::array<float, 3> at, std::uint32_t salt);

}  // namespace morvatel::interaction
