/*
 * Answers who owns a creature and which creatures a player owns. Wolves, companions and virurares
 * carry their owner as a text key, horses as a number. pet_owner_of and owner_key_of both write a
 * number in the same "local-player-" form, and that form has to stay alike in the two for keys to
 * match.
 */
#include "sim/creatures/pet_owners.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "entities/entity.hpp"
#include "entities/horse_ai.hpp"
#include "entities/mob.hpp"

namespace morvatel::sim::pet_owners {

std::optional<std::string> pet_owner_of(const EntityStore& store, Entity e) {
    // Having the component is not enough; one without an owner falls through to the next check.
    if (const auto* w = store.get<WolfData>(e); w && w->ownership.is_owned()) return w->ownership.owner_pubkey;
    if (const auto* c = store.get<CompanionData>(e); c && c->ownership.is_owned()) return c->ownership.owner_pubkey;
    if (const auto* v = store.get<VirurareData>(e); v && v->ownership.is_owned()) return v->ownership.owner_pubkey;
    if (const auto* h = store.get<HorseData>(e); h && h->kept_by) return fmt::format("local-player-{}", *h->kept_by);
    return std::nullopt;
}

std::optional<std::uint64_t> owner_number_of(const PlayerRecord& p) {
    const auto* n = std::get_if<std::uint64_t>(&p.owner.value);
    if (!n) return std::nullopt;
    return *n;
}

std::optional<std::string> owner_key_of(const PlayerRecord& p) {
    const auto n = owner_number_of(p);
    if (!n) return std::nullopt;
    return fmt::format("local-player-{}", *n);
}

bool is_players_own_pet(const EntityStore& store, Entity e, const std::string& key, std::uint64_t owner_number) {
    // HorseData settles the answer by number alone, so a horse kept by someone else is refused
    // without a look at the key.
    if (const auto* h = store.get<HorseData>(e)) return h->kept_by && *h->kept_by == owner_number;
    const auto owner = pet_owner_of(store, e);
    return owner && !key.empty() && *owner == key;
}

std::vector<Entity> owned_pet_entities(EntityStore& store, const std::string& key, std::uint64_t owner_number) {
    std::vector<Entity> out;
    // An empty key skips these three searches, while the horses below go by number and are still
    // found.
    if (!key.empty()) {
        store.each<const WolfData>([&](Entity e, const WolfData& w) {
            if (w.ownership.owner_pubkey == key) out.push_back(e);
        });
        store.each<const CompanionData>([&](Entity e, const CompanionData& c) {
            if (c.ownership.owner_pubkey == key && c.state != CompanionState::Perch) out.push_back(e);
        });
        store.each<const VirurareData>([&](Entity e, const VirurareData& v) {
            if (v.ownership.owner_pubkey == key) out.push_back(e);
        });
    }
    store.each<const MobKind, const HorseData>([&](Entity e, const MobKind& k, const HorseData& h) {
        // Stricter than pet_owner_of, which accepts HorseData on a mob of whatever kind.
        bool steed = k.kind == MobType::Horse || k.kind == MobType::Donkey || k.kind == MobType::Mule;
        if (steed && h.kept_by && *h.kept_by == owner_number) out.push_back(e);
    });
    return out;
}

// Works on its own copy of the list and keeps the remaining pets in their order.
std::vector<Entity> exclude_ridden(std::vector<Entity> pets, const std::vector<Entity>& ridden) {
    std::erase_if(pets, [&](Entity e) { return std::ranges::find(ridden, e) != ridden.end(); });
    return pets;
}

}  // namespace morvatel::sim::pet_owners
