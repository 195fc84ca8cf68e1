// Game events the rules report for challenges. The rules only note what
// happened and who did it; the desktop counts its own players' notes after
// each tick and interaction, and every host empties the list so no world
// keeps a backlog.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "scenario/scenario_def.hpp"

namespace morvatel {

struct SimState;

struct ChallengeNote {
    std::size_t slot = 0;
    ChallengeEvent event;
    // Counted with the step message ("Step done!") where a step can advance.
    bool with_step_message = false;
    // A broken block's work award; present only for a survival break.
    std::optional<std::uint64_t> work;
};

namespace sim {

void note_challenge(SimState& sim, std::size_t slot, ChallengeEvent event, bool with_step_message = false);
inline void note_challenge(SimState& sim, std::size_t slot, ChallengeEvent::Kind kind, bool with_step_message) {
    note_challenge(sim, slot, ChallengeEvent::of(kind), with_step_message);
}

}  // namespace sim
}  // namespace morvatel
