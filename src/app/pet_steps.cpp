/*
 * Hands the players' state to the shared parrot, tether and pet bed rules and shows their texts as
 * notices. tethers settles hits itself before any lead is run.
 */
#include "app/pet_steps.hpp"

#include "app/game_state.hpp"
#include "sim/parrots.hpp"
#include "sim/pet_beds.hpp"
#include "sim/tethers.hpp"

namespace morvatel::pet_steps {

void answer_hits(GameState& gs) {
    for (PlayerSlot& s : gs.slots) sim::parrots::answer_hits(gs.sim, s, s.owner_key());
}

void tethers(GameState& gs) {
    answer_hits(gs);
    // Rebuilt on each call, so leads are run against the players' present positions.
    std::vector<sim::tether::Holder> players;
    players.reserve(gs.slots.size());
    for (const PlayerSlot& s : gs.slots) players.push_back({s.owner_number(), s.position});
    sim::tether::run_tethers(gs.sim.entities, players);
}

void parrot_alarms(GameState& gs) {
    if (sim::parrots::run_parrot_alarms(gs.sim)) gs.play.show(sim::parrots::ALARM_TEXT, 3.0);
}

void rescue_to_beds(GameState& gs) {
    for (const std::string& text : sim::pet_bed::rescue_dying_pets(gs.sim)) gs.play.show(text, 3.0);
}

}  // namespace morvatel::pet_steps
