// Scenarios in play on the desktop: starting one with its kit, counting the
// local players' game events, the clock, the J board, the H panel, the
// guide's brief and the end screen. The rules themselves live in src/scenario.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "app/input.hpp"
#include "save/world_meta.hpp"
#include "scenario/builtins.hpp"
#include "scenario/scenario_state.hpp"
#include "scenario/test_board.hpp"
#include "scenario/trial_bests.hpp"
#include "ui/hud_ui.hpp"

namespace morvatel {

struct GameState;
struct ScenarioSession;

struct GuideBrief {
    std::string title;
    std::string body;
    InputClock::time_point until;
};

namespace scenario_play {

// The kit to every local player, through the give command's names; what
// does not fit lies at that player's feet. empty_pockets first clears the 36
// slots (only in a world made for the scenario).
void provision_all_players(GameState& gs, const ScenarioDef& def, bool empty_pockets);
// The world in play is the one made for the scenario of that display name.
bool in_own_world(const GameState& gs, std::string_view display_name);
void start_scenario(GameState& gs, ScenarioDef def);
// Counts an event with the step message for a sequence or checklist step.
void fire_challenge(GameState& gs, const ChallengeEvent& e);
// Counts the notes of local players (a break's work first) and drops the rest.
void take_notes(GameState& gs);
// Once per fixed step after the world tick: variety, elapsed time, the timed end.
void fixed_step(GameState& gs);
// J toggles the board, H the objectives panel; both read from player 1's keys.
void handle_keys(GameState& gs);
// Escape on an open board closes it; true when it did.
bool close_board(GameState& gs);
void toggle_board(GameState& gs);
// A finished timed run or challenge holds every slot on the end screen.
bool end_screen_up(const ScenarioSession& scenario);
// The board, drawn over the play screens while it is open.
void run_board(GameState& gs);
// Why the board's Start buttons are off, shown on hover; none when they work.
std::optional<std::string> board_start_refusal(const GameState& gs);
// The HUD pieces of one slot: the line everywhere, panel and brief on slot 0.
void draw_slot(GameState& gs, std::size_t slot, const hud_ui::Viewport& vp);
// A report from a test-board window of a slot: worked and broken are kept in
// the profile before the thanks; the board fills on first use.
void answer_test_board(GameState& gs, std::size_t slot, test_board::Answer choice, const std::string& note);
// A finished challenge is recorded in the trial records, saved when new.
void record_end(GameState& gs);
// The end screen of one slot; carries out a choice made in any slot.
void run_end_screen(GameState& gs, std::size_t slot, const hud_ui::Viewport& vp);
// A world that keeps a scenario's definition resumes it with the world's
// own clock and first-gem record; a text that does not read leaves none.
void resume_from(GameState& gs, const WorldMeta& meta);
// Leaving a scenario saves the world first, as Save & Quit does; false keeps
// the player in the world with the error shown.
bool leave_to_lobby(GameState& gs);
// The end of a race on the first player's view: back to the trials (saving
// first) or another run.
void run_trial_complete(GameState& gs, const hud_ui::Viewport& vp);
// Starts a copy of the running definition again.
void try_again(GameState& gs);

}  // namespace scenario_play
}  // namespace morvatel
