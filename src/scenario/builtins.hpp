// The scenarios the program carries: the onboarding challenge, 38 feature
// challenges, three experiences (all read from data/) and a test set-up, found
// by key or display name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scenario/guide_lines.hpp"
#include "scenario/scenario_def.hpp"
#include "scenario/scenario_state.hpp"

namespace morvatel {

struct ChallengeRow {
    std::string key;
    std::string display_name;
};

// By key or alias, exact case; none for anything else (races are not scenarios).
std::optional<ScenarioDef> named_builtin_def(std::string_view name);
ScenarioDef test_scenario_def();
// The challenge board's rows: onboarding first.
const std::vector<ChallengeRow>& challenge_listing();
std::vector<std::string> trial_task_labels(std::string_view key);
std::optional<TaskList> trial_tasks_for_display(std::string_view display_name);
GuideLines trial_tavrik_for_display(std::string_view display_name);
std::vector<std::string> trial_recipe_hints_for_display(std::string_view display_name);
// Vuze Vore, Zedaru Rush and The Gallery, in the lobby's order.
const std::vector<ScenarioDef>& official_experiences();

}  // namespace morvatel
