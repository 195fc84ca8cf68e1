// The lobby's Trials column: every race and challenge as a row that opens to
// its description, progress and buttons.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

#include "scenario/trial_bests.hpp"
#include "ui/menu.hpp"

namespace morvatel::menu {

struct TrialRowView {
    std::string id;  // "ch:{}" or "race:{}"
    std::string key;
    std::uint8_t group = 0;
    bool challenge = true;
    std::string title;
    std::string description;
    bool done = false;
    std::string mark;
};

// The rows in table order with their marks; challenges the listing lacks
// have no row.
std::vector<TrialRowView> trial_rows(const TrialBests& bests);
// The records of s.profile_dir, read again only when the file's size or
// time changed since the last read.
const TrialBests& column_trial_bests(MenuState& s);
// A picked ghost file becomes the rival of its race in the records of
// `profile`; the answer is the line the lobby shows.
struct GhostImport {
    std::string text;
    double seconds = 5;
};
GhostImport import_ghost_file(const std::filesystem::path& profile, std::span<const std::uint8_t> bytes);
// The file offered for a race's best run; none without a best.
std::optional<std::pair<std::string, std::string>> ghost_export(const TrialBests& bests, std::string_view race);

// The column's contents in the current window; an action replaces `action`.
void draw_trials_column(MenuState& s, MenuAction& action);

}  // namespace morvatel::menu
