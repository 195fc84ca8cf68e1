// A scenario or challenge definition, as a world that carries one is entered.
#include "scenario/builtin_data.hpp"
#include "scenario/scenario_def.hpp"

#include "fuzz_target.hpp"

MORVATEL_FUZZ_TARGET(scenario_data) {
    auto def = morvatel::load_scenario_def(morvatel::fuzz::as_text(data, size));
    if (!def) return 0;
    // The world keeps the definition it was made with and reads it again.
    auto text = def->to_json();
    if (text && !morvatel::load_scenario_def(*text)) __builtin_trap();
    return 0;
}

// The challenges and experiences the program carries, as the game writes a
// definition into the worlds made for them.
MORVATEL_FUZZ_SEEDS(scenario_data) {
    morvatel::fuzz::Seeds seeds;
    const auto& carried = morvatel::builtin_trial_data();
    for (const auto& row : carried.board)
        if (row.def) seeds.emplace_back(row.key, morvatel::fuzz::bytes_of(row.def->to_json().value_or("")));
    for (const auto& def : carried.experiences) {
        std::string name;
        for (char c : def.display_name)
            name += (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? c : c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : '_';
        seeds.emplace_back("experience_" + name, morvatel::fuzz::bytes_of(def.to_json().value_or("")));
    }
    return seeds;
}
