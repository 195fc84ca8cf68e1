// The trial content the program carries: the challenge board, each challenge's
// definition, the official experiences and the guide's words. All of it is
// data under data/, embedded at build time and read once by the scenario reader.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scenario/guide_lines.hpp"
#include "scenario/scenario_def.hpp"

namespace morvatel {

struct BoardEntry {
    std::string key;
    std::optional<ScenarioDef> def;  // none when its file does not read
    std::vector<std::string> tasks;
    std::vector<std::string> recipe_hints;
    std::string summary;
    std::string how_to;
};

struct GuideEntry {
    std::string key;
    GuideLines lines;
};

struct BuiltinTrialData {
    std::vector<BoardEntry> board;  // board order, onboarding first
    std::vector<ScenarioDef> experiences;  // the lobby's order
    std::vector<GuideEntry> guide;
    // One line per file or entry that did not read; empty in a sound build.
    std::vector<std::string> errors;
};

// Read, and every error logged, on the first call; main makes it at start.
const BuiltinTrialData& builtin_trial_data();

// The embedded challenge files by key, whether or not the board lists them.
std::vector<std::string> embedded_challenge_keys();
// One embedded file of data/trials/ by its stem.
std::optional<std::string_view> embedded_trial_text(std::string_view stem);

}  // namespace morvatel
