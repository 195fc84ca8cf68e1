// The briefing the lobby shows over its cards for a trial key ("race:sprint").
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/menu.hpp"
#include "ui/ui_kit.hpp"

namespace morvatel {

namespace trials {

// One timed race: a straight course on the ground plane, in blocks.
struct RaceCourse {
    std::string_view id;     // the part after "race:"
    std::string_view title;
    std::array<std::int32_t, 2> start;   // (x, z)
    std::array<std::int32_t, 2> finish;  // (x, z)
};

const std::vector<RaceCourse>& race_courses();
// The race a "race:" key names; none for any other key.
const RaceCourse* race_for_key(std::string_view key);
// Kind byte of a trial key; 255 for a key in no row.
std::uint8_t type_for_key(std::string_view key);

}  // namespace trials

namespace menu {

struct TrialBriefing {
    std::string key;
    std::string title;
    std::uint8_t kind = 255;
    std::optional<ui::Rgb> accent;
    std::vector<std::string> task_lines;
    std::vector<std::string> recipe_cards;
};

// The accent of a kind byte; none past the five kinds.
std::optional<ui::Rgb> trial_accent(std::uint8_t kind);
// What the briefing shows for a key; none when the key names no trial the
// lobby can brief, and the caller then drops the key.
std::optional<TrialBriefing> trial_briefing(std::string_view key);
// The modal over the lobby. back is raised when the player closes it.
std::optional<MenuAction> draw_trial_info_modal(const TrialBriefing& briefing, bool& back);
// Last in a lobby frame without a dialog: shows the open item's briefing, or
// clears a key that names nothing.
void run_trial_briefing(MenuState& s, MenuAction& action);

}  // namespace menu

}  // namespace morvatel
