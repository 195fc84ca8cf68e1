/*
 * Rebuilds the saved animals and authored mobs in the entity store. restore_tamed_pets spawns a
 * mob for each entry and inserts the component its saved variant calls for, passing virurare and
 * horse states through cut_stored_until first. Nothing already in the store is removed, so a
 * second call with the same list adds the animals again.
 */
#include "sim/creatures/pets.hpp"

#include <algorithm>

#include "entities/companion.hpp"
#include "entities/entity.hpp"
#include "entities/horse_ai.hpp"
#include "entities/virurare.hpp"
#include "entities/wolf.hpp"

namespace morvatel::sim {

namespace {

// This can shorten a timer but not lengthen it: at tick 10 with a length of 60, a stored 5000
// becomes 70 and a stored 40 stays.
void cut(std::uint64_t& until, std::uint64_t now, std::uint64_t length) { until = std::min(until, now + length); }

}  // namespace

void cut_stored_until(VirurareAiState& s, std::uint64_t now) {
    switch (s.kind) {
        case VirurareAiKind::Flee: cut(s.until, now, VIRURARE_FLEE_TICKS); break;
        case VirurareAiKind::Kick: cut(s.until, now, VIRURARE_KICK_TICKS); break;
        case VirurareAiKind::Charge: cut(s.until, now, VIRURARE_CHARGE_TICKS); break;
        default: break;
    }
}

void cut_stored_until(HorseAiState& s, std::uint64_t now) {
    if (s.kind == HorseAiKind::Flee) cut(s.until, now, HORSE_FLEE_TICKS);
}

std::size_t restore_tamed_pets(EntityStore& store, const std::vector<SavedTamedPet>& saved, std::uint64_t now) {
    for (const SavedTamedPet& pet : saved) {
        const std::array<float, 3> at{pet.x, pet.y, pet.z};
        std::visit(
            [&](const auto& v) {
                using T = std::remove_cvref_t<decltype(v)>;
                using D = SavedTamedPetData;
                if constexpr (std::is_same_v<T, WolfData>) {
                    store.insert(spawn_mob(store, MobType::Wolf, at), v);
                } else if constexpr (std::is_same_v<T, VirurareData>) {
                    // The visitor sees the saved value as const, so the timer is cut on a copy.
                    VirurareData d = v;
                    cut_stored_until(d.state, now);
                    store.insert(spawn_mob(store, MobType::Virurare, at), std::move(d));
                } else if constexpr (std::is_same_v<T, D::Authored>) {
                    store.insert(spawn_mob(store, v.kind, at), Authored{});
                } else if constexpr (std::is_same_v<T, D::Companion>) {
                    // This form carries no state, so the companion starts out following.
                    store.insert(spawn_mob(store, v.kind, at), CompanionData{v.data, CompanionState::Follow});
                } else if constexpr (std::is_same_v<T, D::Companion2>) {
                    store.insert(spawn_mob(store, v.kind, at), CompanionData{v.data, v.state});
                } else {
                    // Every alternative not named above lands here and must offer data and kind;
                    // Steed2 also brings its pack.
                    HorseData d = v.data;
                    cut_stored_until(d.state, now);
                    if constexpr (std::is_same_v<T, D::Steed2>) d.pack = v.pack;
                    store.insert(spawn_mob(store, v.kind, at), std::move(d));
                }
            },
            pet.data.value);
    }
    return saved.size();
}

}  // namespace morvatel::sim
