/*
 * Answers lookups by key, alias or display name from the built-in data. Display-name lookups first
 * turn the name into a key through challenge_listing and then use the key. Nothing is parsed here:
 * the first call triggers the shared load, and the listing is built from it once.
 */
#include "scenario/builtins.hpp"

#include "scenario/builtin_data.hpp"

namespace morvatel {
namespace {

// The pointer leads into data that lives for the whole run and does not change, so callers need
// not copy the row. Null means the board has no such key.
const BoardEntry* board_entry(std::string_view key) {
    for (const auto& row : builtin_trial_data().board)
        if (row.key == key) return &row;
    return nullptr;
}

std::optional<ScenarioDef> challenge_by_key(std::string_view key) {
    const BoardEntry* row = board_entry(key);
    if (!row) return std::nullopt;
    return row->def;
}

// Stored texts may carry the dash as an escape or as the character; both
// decode to the same bytes, so a display name compares byte for byte.
std::optional<std::string_view> key_for_display(std::string_view name) {
    // The first row with the name wins. The returned view points into the static listing, so it
    // outlives the call.
    for (const auto& row : challenge_listing())
        if (row.display_name == name) return row.key;
    return std::nullopt;
}

std::optional<ScenarioDef> official_of_kind(ScenarioKind kind) {
    for (const auto& d : official_experiences())
        if (d.kind == kind) return d;
    return std::nullopt;
}

}  // namespace

ScenarioDef test_scenario_def() {
    ScenarioDef d;
    d.kind = ScenarioKind::Test;
    d.display_name = "Test Scenario";
    d.kit = {{"wooden_pickaxe", 1}, {"stone", 4}};
    d.objective.kind = Objective::Kind::Timed;
    d.objective.ticks = 100;
    d.scoring = Scoring::Work;
    return d;
}

const std::vector<ScenarioDef>& official_experiences() { return builtin_trial_data().experiences; }

// The fixed names are tried before the board, so a board key spelled "test" or "gallery" would not
// be reached. An unknown key and a board row whose definition did not read both give none.
std::optional<ScenarioDef> named_builtin_def(std::string_view name) {
    if (name == "test") return test_scenario_def();
    if (name == "gallery" || name == "the-gallery") return official_of_kind(ScenarioKind::Gallery);
    if (name == "vuzevore" || name == "vuze-vore") return official_of_kind(ScenarioKind::VuzeVore);
    if (name == "zedarurush" || name == "zedaru-rush") return official_of_kind(ScenarioKind::ZedaruRush);
    if (name == "getting-started") return challenge_by_key("onboarding");
    return challenge_by_key(name);
}

const std::vector<ChallengeRow>& challenge_listing() {
    static const std::vector<ChallengeRow> rows = [] {
        std::vector<ChallengeRow> out;
        for (const auto& row : builtin_trial_data().board) {
            if (row.def) out.push_back({row.key, row.def->display_name});
            else if (row.key == "onboarding") out.push_back({"onboarding", "Onboarding"});
        }
        return out;
    }();
    return rows;
}

// An unknown key and a row without tasks look the same to the caller: an empty list.
std::vector<std::string> trial_task_labels(std::string_view key) {
    const BoardEntry* row = board_entry(key);
    return row ? row->tasks : std::vector<std::string>{};
}

std::optional<TaskList> trial_tasks_for_display(std::string_view display_name) {
    auto key = key_for_display(display_name);
    if (!key) return std::nullopt;
    auto def = named_builtin_def(*key);
    if (!def) return std::nullopt;
    return objective_tasks(*def, trial_task_labels(*key));
}

GuideLines trial_tavrik_for_display(std::string_view display_name) {
    auto key = key_for_display(display_name);
    if (!key) return {};
    return trial_tavrik(*key);
}

std::vector<std::string> trial_recipe_hints_for_display(std::string_view display_name) {
    auto key = key_for_display(display_name);
    if (!key) return {};
    const BoardEntry* row = board_entry(*key);
    return row ? row->recipe_hints : std::vector<std::string>{};
}

}  // namespace morvatel
