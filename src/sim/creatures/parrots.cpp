/*
 * Turns parrot alarms and injuries of an owner into smoke puffs. The companion rules pick the
 * birds; the code here starts the alarm cooldown and emits the effects, while hits arrive through
 * the player's hit_pending flag.
 */
#include "sim/creatures/parrots.hpp"

#include "entities/pet_care.hpp"
#include "sim/state/effects.hpp"
#include "sim/state/player_record.hpp"

namespace morvatel::sim::parrots {

namespace {
constexpr std::uint32_t PUFF = 6;
}

bool run_parrot_alarms(SimState& sim) {
    const std::uint64_t tick = sim.clock.tick_count;
    const auto alarms = companion::parrot_alarms(sim.entities, tick);
    for (const auto& [parrot, at] : alarms) {
        sim.entities.insert(parrot, AlarmCooldown{tick + companion::ALARM_COOLDOWN_TICKS});
        // The parrot's index is mixed in so that birds squawking on the same tick do not share one
        // value.
        emit_effect(sim.effects, {SimEffect::Kind::Smoke, at, tick ^ parrot.index, PUFF});
    }
    return !alarms.empty();
}

void dismount_parrots_on_owner_damage(SimState& sim, const std::string& owner_key) {
    for (const auto& [parrot, at] : companion::dismount_perched_pets_on_damage(sim.entities, owner_key))
        emit_effect(sim.effects, {SimEffect::Kind::Smoke, at, sim.clock.tick_count ^ parrot.index, PUFF});
}

void answer_hits(SimState& sim, PlayerRecord& p, const std::string& owner_key) {
    if (!p.hit_pending) return;
    // Several hits between two calls collapse into this one flag and are answered once.
    p.hit_pending = false;
    dismount_parrots_on_owner_damage(sim, owner_key);
}

}  // namespace morvatel::sim::parrots
