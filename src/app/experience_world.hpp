// A scenario chosen in the lobby plays in a world of its own ("exp-..."):
// choosing and preparing that folder, and installing the scenario with its
// arena on the world's first play tick.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "scenario/scenario_def.hpp"

namespace morvatel {

struct GameState;

namespace experience_world {

// Lower-cased, ASCII letters and digits kept, every other run one "-",
// behind "exp-"; "exp-x" when nothing is left.
std::string slug(std::string_view display_name);

enum class Launch : std::uint8_t { Fresh, FreshWipe, Resume };

struct Plan {
    std::string folder;
    bool exists = false;
    Launch launch = Launch::Fresh;
    std::uint32_t seed = 0;
};

// The folder for the definition: a world marked for this scenario is wiped
// or resumed as its arena mode says; a folder without the mark is never
// touched and the next free "-2", "-3", ... is taken instead.
Plan plan(const ScenarioDef& def, std::uint32_t random_seed);
// Wipes and writes fresh metadata as the plan says; nothing is written when
// the old world cannot be cleared.
Status prepare(const ScenarioDef& def, const Plan& plan);
// The lobby's start: prepares the world, sets the pending scenario and
// enters it; a failure stays in the lobby with its status line.
void start_from_lobby(GameState& gs, const ScenarioDef& def, bool pad_confirm);
// On the first play tick of the world: the pending scenario starts (unless
// one was resumed), its arena is placed around player 1.
void install_pending(GameState& gs);

}  // namespace experience_world
}  // namespace morvatel
