// The panels a block opens for one local player (containers, furnace, sign,
// repair bench, bazaar): which slot field holds them, and the working copy each
// container window edits and writes back right after that player's panel,
// so two players on one chest in one frame never duplicate or lose items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "app/player_slot.hpp"
#include "items/container_ui.hpp"
#include "sim/economy/container_uses.hpp"
#include "ui/economy_panels.hpp"
#include "ui/hud_ui.hpp"

namespace morvatel {
struct GameState;
}

namespace morvatel::block_panels {

// Opens the panel a block use named on the cell.
void open(PlayerSlot& s, edits::BlockPanel panel, BlockPos cell);
// Closes every block panel of the slot.
void close_all(PlayerSlot& s);
// Escape from the first player closes an open block panel; true when it did,
// so the same press does not pause the game too.
bool escape(GameState& gs);

// "Chest" ... "Zedaru Chest", "Dispenser", "Dropper"; none when no container is there.
std::optional<std::string> container_title(const World& world, BlockPos cell);

// One frame's action on a player's container window: a copy of the slots is
// changed and written back at once. A container gone since the panel opened
// closes it and nothing is written. True when something moved.
bool apply_container_action(GameState& gs, std::size_t slot, const chest_ui::Action& action);

// A click on a furnace slot, on a copy written back at once.
void apply_furnace_click(GameState& gs, std::size_t slot, std::size_t furnace_slot, bool whole);
// The bench repairs the held tool, charging the tally while sats are on.
bool repair_held(GameState& gs, std::size_t slot);
// What the bazaar panel shows this player, and its action carried out.
economy_panels::BazaarView bazaar_view(const GameState& gs, const PlayerSlot& s);
void apply_bazaar(GameState& gs, std::size_t slot, economy_panels::BazaarAction action);
// A vendor action of this player's panel carried out, with its toast.
void apply_vendor(GameState& gs, std::size_t slot, const vendor::VendorAction& action);
// An auction action of this player's panel carried out, with its toast.
void apply_auction(GameState& gs, std::size_t slot, const auction::AuctionAction& action);
// A tip jar action of this player's panel carried out, with its toast.
void apply_tip_jar(GameState& gs, std::size_t slot, const tip_jar::TipJarAction& action);
// A bounty board action of this player's panel carried out, with its notice.
void apply_bounty(GameState& gs, std::size_t slot, const economy_panels::BountyAction& action);
// The label of the campfire a player looks at, while no panel is open.
void draw_campfire_label(GameState& gs, std::size_t slot, const hud_ui::Viewport& vp);

// Turns the slot's stamped capture into a plan item; false (the dialog stays)
// when there is nothing to confirm or no room for the plan.
bool confirm_capture(GameState& gs, std::size_t slot);

// The panels a slot may have open, each drawn by its own row of the play
// screen's panel chain.
enum class Row : std::uint8_t {
    Vendor, Furnace, Dispenser, Pack, Chest, Sign, Bounty, TipJar, Repair, Market, Auction, Bazaar, Bell, Capture,
};
// Draws that panel when the slot has it open and carries out its click.
// False when it is not open (or its block went away and it closed).
bool draw(GameState& gs, std::size_t slot, const hud_ui::Viewport& vp, Row row);

}  // namespace morvatel::block_panels
