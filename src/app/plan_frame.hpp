// A held plan's screens for one local player: the inspect dialog that starts
// placing it, the question of how to build a chosen site, the hint while a
// plan is held and the build guide's panel.
#pragma once

#include <cstddef>

#include "ui/hud_ui.hpp"

namespace morvatel {
struct GameState;
}

namespace morvatel::plan_frame {

// The plan dialogs a slot may have open, each a row of the panel chain.
enum class Dialog : unsigned char { Commission, Plaque, BuildChoice, Inspect };
// Draws that dialog when it is open and carries out its answer; false when not.
bool draw_dialog(GameState& gs, std::size_t slot, const hud_ui::Viewport& vp, Dialog dialog);
// The plan hint and, for the first player, the build guide panel.
void draw_hud(GameState& gs, std::size_t slot, const hud_ui::Viewport& vp);

// The build choice carried out: true when something was started or laid.
enum class Choice : unsigned char { Automatic, Guided, Cancel };
bool carry_out_choice(GameState& gs, std::size_t slot, Choice choice);
// "Place in world": the inspected plan starts being aimed.
void start_placing(GameState& gs, std::size_t slot);

// "Got it" on the licence introduction: remembered for this run, in the
// settings and in the world's own metadata (only when that file reads cleanly,
// so a damaged one is never overwritten with stand-in values).
void acknowledge_license_onboarding(GameState& gs);

// Confirm in the slot's commission dialog, as the button does: true when the
// builder took the job.
bool confirm_commission(GameState& gs, std::size_t slot);

}  // namespace morvatel::plan_frame
