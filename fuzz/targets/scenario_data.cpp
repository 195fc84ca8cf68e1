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

// The challenges and experiences the program carries, as it carries them.
MORVATEL_FUZZ_SEEDS(scenario_data) {
    morvatel::fuzz::Seeds seeds;
    for (const auto& [stem, text] : morvatel::embedded_scenario_files())
        seeds.emplace_back(std::string(stem), morvatel::fuzz::bytes_of(text));
    return seeds;
}
