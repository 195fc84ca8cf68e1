// The scenario's screens: the status line, the objectives panel, the guide's
// brief, the challenge board and the end screen. They draw what they are
// given and hand back only a click.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/hud_ui.hpp"

namespace morvatel {
class GuiIntegration;
}

namespace morvatel::hud_ui {

// The places one view's HUD has taken this frame, in points. A piece keeps
// its own spot unless it would meet one of them; then it goes down below it.
// A piece that would run past the view's bottom that way is left out for
// the frame (the brief goes in 12 s and makes room).
struct HudStack {
    Viewport view;
    std::vector<Rect> taken;
    // While a clock runs: the strip down the view's middle that the runner
    // looks along, the crosshair and the way to the goal. Pieces meant for
    // the middle stand beside it where there is room.
    std::optional<Rect> lane;
    static constexpr float GAP = 6;
    enum class Side : std::uint8_t { Left, Right };

    // The top for a piece of that spot and size; none when it does not fit.
    std::optional<float> place(float x, float y, float w, float h) const;
    // How far down a piece w wide may reach from y before it meets another
    // or the view's bottom.
    float room_below(float x, float y, float w) const;
    // A piece's left edge and width, moved left or narrowed so it keeps
    // clear of what stands against the view's sides (the minimap).
    std::pair<float, float> fit(float x, float w) const;
    // Adds the place of an area drawn this frame (or, drawn later, last frame).
    void take_window(const std::string& id);
    // A piece's left edge and width moved against that side of the lane and
    // narrowed to the room there; as given with no lane or less room than `least`.
    std::pair<float, float> beside_lane(float x, float w, float least, Side side) const;
};

// The view's middle strip from its top to a little under the crosshair; none
// in a view too narrow for the pieces to stand beside it (they keep their spots).
std::optional<Rect> clock_lane(const Viewport& vp);

// Pieces given a stack are placed by it and take their place in it.
void draw_scenario_hud(GuiIntegration& gui, const Viewport& vp, std::size_t slot, const std::string& line,
                       HudStack* stack = nullptr);
void draw_objective_panel(GuiIntegration& gui, const Viewport& vp, const std::string& title, const std::string& body,
                          const std::string& footer, HudStack* stack = nullptr);
// The test lab's line naming the feature to try.
void draw_mission_banner(GuiIntegration& gui, const Viewport& vp, const std::string& text, HudStack* stack = nullptr);
void draw_tavrik_brief(GuiIntegration& gui, const Viewport& vp, const std::string& title, const std::string& body,
                       HudStack* stack = nullptr);
// The key hint under a pending plan placement preview.
void draw_ghost_controls(GuiIntegration& gui, const Viewport& vp, std::size_t slot);

// The race clock at the top of the first player's view. A course length of 0
// draws no bar.
void draw_trial_clock(GuiIntegration& gui, const Viewport& vp, const std::string& name, const std::string& time,
                      std::optional<std::string> best, std::uint32_t covered, std::uint32_t length,
                      HudStack* stack = nullptr);
// The end of a race: 0 nothing, 1 back to the trials, 2 try again.
std::uint8_t draw_trial_complete(GuiIntegration& gui, const Viewport& vp, const std::string& name,
                                 const std::string& result, bool new_best);

// 0 nothing, 1 back to the menu, 2 back to the trials, 3 try again.
std::uint8_t draw_scenario_end_screen(GuiIntegration& gui, const Viewport& vp, std::size_t slot,
                                      const std::string& display_name, const std::string& heading,
                                      const std::string& detail, bool challenge);

}  // namespace morvatel::hud_ui

namespace morvatel::challenge_board_ui {

struct ChallengeRow {
    std::string name;
    std::string key;
};

struct BoardProgress {
    std::string name;
    std::uint32_t done = 0, total = 0, seconds = 0;
};

struct ChallengeBoardResult {
    std::optional<std::string> start;
    bool close = false;
};

// start_refusal: when set, Start is disabled and the text shows on hover.
ChallengeBoardResult show_challenge_board(GuiIntegration& gui, const std::vector<ChallengeRow>& rows,
                                          const std::optional<BoardProgress>& active,
                                          const std::optional<std::string>& start_refusal = std::nullopt);

}  // namespace morvatel::challenge_board_ui
