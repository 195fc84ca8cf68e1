// What the HUD, the objectives panel and the end screen say about a running
// scenario, as plain text so it reads the same on every screen.
#pragma once

#include <optional>
#include <string>

#include "scenario/scenario_state.hpp"

namespace morvatel {

// The one-line status, or none where the scenario shows no line.
std::optional<std::string> scenario_hud_text(const ScenarioState& s);

struct PanelText {
    std::string title, body, footer;
};
// The objectives panel for a running scenario, or the free-play controls.
PanelText objective_panel_text(const ScenarioState* s);
// "{body}\n\nTavrik's tip: {tip}" for a non-empty tip.
std::string join_tip(std::string body, const std::string& tip);
// The numbered or bulleted task lines with their marks.
std::string task_lines(const TaskList& tasks, const ScenarioState& s);

// The guide's briefing as shown when a challenge starts: the display name up
// to its first " — ", the briefing line.
std::string brief_title(const std::string& display_name);

struct EndScreenText {
    std::string heading;
    std::string detail;
};
// Whether the end screen is up for this state: a finished timed run or challenge.
bool end_screen_up(const ScenarioState& s);
EndScreenText end_screen_text(const ScenarioState& s);

}  // namespace morvatel
