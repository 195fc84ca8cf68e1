// One local player: body, view, items, health and what the crosshair is on.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "app/input.hpp"
#include "commands/command.hpp"
#include "common/geom.hpp"
#include "common/player_intent.hpp"
#include "items/crafting_ui.hpp"
#include "items/inventory.hpp"
#include "items/item_explorer.hpp"
#include "sim/plans/plan_capture.hpp"
#include "sim/plans/plan_placement.hpp"
#include "ui/commission_dialog.hpp"
#include "sim/state/player_record.hpp"

namespace morvatel {

// The local side of one player: input, camera, aim, panels. The game side
// (body, items, vitals) is the shared player record the world rules act on.
struct PlayerSlot : PlayerRecord {
    std::uint32_t index = 0;
    InputState input;
    CraftingUi crafting;
    // The item explorer, while open.
    std::optional<inventory_explorer::ExplorerState> explorer;
    Camera camera;
    // The gamepad this player plays with, kept for as long as the player stays
    // (for the first player: the pad merged with the keyboard and mouse).
    std::optional<std::size_t> pad;
    // Presses of the frames since the last tick, each taken by exactly one tick.
    PlayerIntent tick_presses;
    // The villages this player has come within 24 blocks of.
    std::set<GridCell> visited_villages;
    // The world-edit corners and clipboard of the chat commands.
    commands::WorldEditSlot world_edit;

    // Aim and mining.
    std::optional<BlockPos> pick_target;
    std::array<std::int32_t, 3> pick_normal{};
    std::optional<BlockPos> mining_target;
    std::uint32_t mining_progress = 0;
    bool break_latch = false;
    std::uint32_t use_cooldown = 0;
    // A held use does not repeat a notice it already gave during this press,
    // nor a held attack its sign.
    std::string use_told;
    bool attack_told = false;
    // The death screen: how the player died and what became of their things.
    // The player stays on it until they ask to respawn.
    std::string death_cause, death_loss;
    bool respawn_asked = false;
    std::uint32_t creative_break_cooldown = 0;
    float scroll_accumulator = 0.0f;
    std::uint64_t next_scroll_tick = 0;
    // What the renderer draws for this slot: the highlighted cell (thin for
    // track and cables) and the crack stage on the mining target.
    std::optional<BlockPos> highlight;
    bool highlight_thin = false;
    std::optional<std::pair<BlockPos, std::uint8_t>> crack;

    // Block panels open on a cell.
    std::optional<BlockPos> chest_panel, furnace_panel, vendor_panel, sign_panel, tip_jar_panel,
        auction_panel, market_panel, bounty_panel, repair_panel, bazaar_panel, plaque_panel, bell_panel;
    // A stamped plan waiting in the capture dialog for its name and licence.
    std::optional<plan::PendingCapture> pending_capture;
    // The inventory slot of the plan shown in the inspect dialog.
    std::optional<std::size_t> inspect_plan;
    // A plan being aimed at a site, and a site chosen waiting for how to build it.
    std::optional<plan::Placement> plan_placement;
    std::optional<plan::PendingBuild> pending_build;
    // The Builder being hired and the dialog's choices; while picking_site
    // the placement's confirmed site goes to the form, not to the build choice.
    std::optional<Entity> commission_villager;
    std::optional<commission_ui::CommissionForm> commission_form;
    bool picking_site = false;
    // The placement's ghost this frame; `ghost_shown` remembers one is drawn.
    std::vector<BlockPos> ghost;
    std::array<float, 3> ghost_colour{};
    bool ghost_shown = false;
    // A click held when a placement starts or ends does nothing until released.
    bool hold_until_release = false;
    // Conversations: the guide, or a villager with the offer read when it
    // opened (an accept takes that offer, not whatever the tick draws now).
    std::optional<Entity> talking_to_tavrik, talking_to_villager;
    std::optional<Quest> villager_offer;

    static PlayerSlot create(std::uint32_t index, std::array<float, 3> position, float aspect);

    // The number this player owns things under: given at its join, never
    // another player's while the game runs, whatever the slot's position.
    std::uint64_t owner_number() const;
    // The owner text of pets and other creature records.
    std::string owner_key() const;

    // Whether a panel of this slot takes the keyboard and mouse.
    bool modal_panel_open() const;
};

}  // namespace morvatel
