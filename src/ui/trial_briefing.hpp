// The briefing the lobby shows over its cards for a trial id ("race:sprint",
// "ch:eat"): what to do, the recipes it needs, and Play.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scenario/scenario_def.hpp"
#include "scenario/trials.hpp"
#include "ui/menu.hpp"
#include "ui/ui_kit.hpp"

namespace morvatel::menu {

struct TrialGroupLook {
    std::string_view icon;
    std::string_view label;
    ui::Rgb colour;
};
// The icon, label and colour of a group; none past the five groups.
std::optional<TrialGroupLook> trial_group(std::uint8_t group);
std::optional<ui::Rgb> trial_accent(std::uint8_t group);

struct TrialBriefing {
    std::string key;
    std::string title;
    std::uint8_t kind = 255;
    std::optional<ui::Rgb> accent;
    std::vector<std::string> task_lines;
    bool numbered = false;
    // A challenge's paragraph on how to go about it; empty for a race.
    std::string how_to;
    std::vector<std::string> recipe_cards;
    ScenarioDef scenario;
};

// The recipe card titles of the named items, in order; names that are no
// item or have no card are left out.
std::vector<std::string> trial_recipe_card_names(const std::vector<std::string>& items);
// What the briefing shows for an id; none when the id names no trial the
// lobby can brief, and the caller then drops the id.
std::optional<TrialBriefing> trial_briefing(std::string_view key);
// The modal over the lobby. close is raised by Cancel, Play, Escape or a
// click outside; Play also hands back the start.
std::optional<MenuAction> draw_trial_info_modal(const TrialBriefing& briefing, bool& close);
// Last in a lobby frame without a dialog: shows the open item's briefing, or
// clears an id that names nothing.
void run_trial_briefing(MenuState& s, MenuAction& action);

}  // namespace morvatel::menu
