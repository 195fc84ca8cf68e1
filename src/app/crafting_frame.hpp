// The crafting panel, recipe book and explorer in the frame: gamepad control
// before the panels, drawing per viewport, and the clicks carried out after.
#pragma once

#include "sim/state/challenge_notes.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "items/crafting_ui.hpp"
#include "items/recipe_book.hpp"
#include "scenario/scenario_state.hpp"
#include "ui/item_explorer_ui.hpp"
#include "ui/hud_ui.hpp"
#include "world/block.hpp"

namespace morvatel {
struct GameState;
struct PlayState;
struct PlayerSlot;
}

namespace morvatel::crafting_frame {

// What the panels of one frame asked for, in queue order.
struct Requests {
    std::vector<std::pair<std::size_t, ClickTarget>> clicks;
    std::vector<std::pair<std::size_t, recipe_book_ui::RecipeBookAction>> book;
    std::vector<std::pair<std::size_t, inventory_explorer::ExplorerResult>> explorer;
};

// The first hint naming an item that has a recipe card: that card.
std::optional<std::uint32_t> first_hinted_card(const std::vector<std::string>& hints);
// A grid just opened empty while a scenario runs shows the placement of the
// scenario's first craftable hint, so a new player sees where to start.
void show_scenario_hint(CraftingUi& ui, const std::optional<ScenarioState>& scenario);

// The explorer key (B): opens the explorer, or closes it.
void toggle_explorer(PlayerSlot& slot);

// Gamepad control of every open panel; its clicks go first in the queue.
void pad_control(GameState& gs, Requests& out);
// Draws the book or the crafting window for one player, with the explorer
// over it when that is open too; true when crafting is open.
bool draw(GameState& gs, const hud_ui::Viewport& vp, std::size_t player, Requests& out);
// The explorer on its own; true when it is open.
bool draw_explorer(GameState& gs, const hud_ui::Viewport& vp, std::size_t player, Requests& out);
// Carries out the clicks, then the book actions.
// Each crafted result taken is noted for challenges when notes is given.
void apply(std::vector<PlayerSlot>& slots, PlayState& play, const BlockRegistry& blocks, const Requests& requests,
           std::vector<ChallengeNote>* notes = nullptr);

// The line for a panel closed over a full bag: where what it could not take went.
std::string kept_in_grid_line(std::uint32_t items);
// Closes a player's crafting panel, telling them where what the bag could not take went.
void close_panel(GameState& gs, std::size_t player);

// Escape for the first player: the explorer, the book, then the panel. False when neither
// was open, so Escape goes on to pause.
bool escape(GameState& gs);

}  // namespace morvatel::crafting_frame
