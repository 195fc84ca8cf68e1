/*
 * Turns a player's use input on an animal into taming, orders, recall or breeding. use_on_creature
 * finds the aimed animal, derives a seed from the tick and the entity index, and hands both to the
 * helper for that kind. The helper either spends held food on an attempt to tame or, with an empty
 * hand, changes the AI state for the owner. Ownership is a key string kept in the animal's own
 * component, so orders work with the same key that tamed it. Results travel back as a CreatureUse,
 * and an empty one means the input was not used here.
 */
#include "sim/creatures/taming.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "entities/entity.hpp"
#include "entities/horse_ai.hpp"
#include "entities/mob.hpp"
#include "sim/creatures/combat.hpp"
#include "sim/creatures/pet_owners.hpp"
#include "world/block.hpp"
#include "world/world.hpp"

namespace morvatel::sim::taming {

namespace {

using Notice = std::pair<std::string, double>;

// The order of the tests matters: an owned animal is reported before the key or the roll is looked
// at, and an empty key is refused without rolling. Taming needs a roll strictly below the chance,
// so at 0.33 a roll of 0.32 tames and 0.34 is refused. The AI state is left to the caller.
TameOutcome rolled(OwnershipData& o, const std::string& key, std::uint64_t seed, float chance) {
    if (o.is_owned()) return TameOutcome::AlreadyOwned;
    if (key.empty() || roll(seed) >= chance) return TameOutcome::Refused;
    o.owner_pubkey = key;
    return TameOutcome::Tamed;
}

// A slot index past the end of the inventory counts as holding nothing here and as an empty hand
// in empty_hand, so callers need no range check of their own.
bool holds(const PlayerRecord& p, MaterialId m) {
    if (p.hotbar_slot >= p.inventory.slots.size()) return false;
    const Slot& s = p.inventory.slots[p.hotbar_slot];
    return s && s->item == Item::material(m);
}

bool empty_hand(const PlayerRecord& p) {
    return p.hotbar_slot >= p.inventory.slots.size() || !p.inventory.slots[p.hotbar_slot];
}

// The 8 is the cooldown handed to the caller. first_tame stays false, which is why refusals,
// orders and recalls end here while a fresh taming goes through tamed.
CreatureUse done(std::string text, double seconds) { return {true, false, Notice{std::move(text), seconds}, 8}; }

// A tamed animal stays with its owner instead of leaving with its column.
CreatureUse tamed(EntityStore& store, Entity e, std::string short_text, double seconds) {
    store.remove<Scattered>(e);
    return {true, true, Notice{std::move(short_text), seconds}, 8};
}

// A tamed wolf or virurare starts out held by its tamer.
CreatureUse on_lead(CreatureUse used, Entity e) {
    used.leash = e;
    return used;
}

// Each outcome of the bone branch returns, so the sit order is reached only without a bone in
// hand. A wolf that already has an owner costs no bone; a refusal and a success take one each.
CreatureUse use_on_wolf(SimState& sim, PlayerRecord& p, Entity e, WolfData& wolf, const std::string& key,
                        std::uint64_t seed) {
    if (holds(p, MaterialId::Bone)) {
        switch (attempt_tame(wolf, key, seed)) {
            case TameOutcome::AlreadyOwned:
                return done(wolf.ownership.owner_pubkey == key ? "This wolf is already yours."
                                                               : "This wolf already has an owner.",
                            2.0);
            case TameOutcome::Refused:
                (void)p.inventory.take_one_from_hotbar(p.hotbar_slot);
                return done("The wolf takes the bone, eyes wary…", 2.0);
            case TameOutcome::Tamed:
                (void)p.inventory.take_one_from_hotbar(p.hotbar_slot);
                return on_lead(tamed(sim.entities, e, "Tamed! The wolf is yours.", 4.0), e);
        }
    }
    if (empty_hand(p))
        if (auto now = try_toggle_sit(wolf, key))
            return done(now->kind == WolfAiKind::Sit ? "Sit. The wolf settles." : "Follow. The wolf rises.", 2.0);
    return {};
}

CreatureUse use_on_virurare(SimState& sim, PlayerRecord& p, Entity e, VirurareData& v, const std::string& key,
                            std::uint64_t seed) {
    if (holds(p, MaterialId::Berries)) {
        switch (attempt_tame_with_berry(v, key, seed)) {
            case TameOutcome::AlreadyOwned: return done("This Virurare is already tame.", 2.0);
            case TameOutcome::Refused:
                (void)p.inventory.take_one_from_hotbar(p.hotbar_slot);
                return done("The Virurare eyes you carefully…", 2.0);
            case TameOutcome::Tamed:
                (void)p.inventory.take_one_from_hotbar(p.hotbar_slot);
                return on_lead(tamed(sim.entities, e, "Tamed! The Virurare is yours.", 4.0), e);
        }
    }
    // Without the test for an empty key, a player with no key would match an owner_pubkey that is
    // itself empty.
    if (empty_hand(p) && !key.empty() && v.ownership.owner_pubkey == key) {
        // Read before the state is replaced, because it picks both the new state and the text that
        // reports it.
        bool sitting = v.state.kind == VirurareAiKind::Sit;
        v.state = VirurareAiState{sitting ? VirurareAiKind::Follow : VirurareAiKind::Sit};
        return done(sitting ? "Follow. The Virurare rises." : "Sit. The Virurare settles.", 2.0);
    }
    return {};
}

// One step of the owner's cycle. From Follow a cat or fox goes to Stay, Wander and back to Follow;
// a parrot has Perch between Wander and Follow.
CompanionState next_state(MobType kind, CompanionState s) {
    switch (s) {
        case CompanionState::Follow: return CompanionState::Stay;
        case CompanionState::Stay: return CompanionState::Wander;
        case CompanionState::Wander: return kind == MobType::Parrot ? CompanionState::Perch : CompanionState::Follow;
        case CompanionState::Perch: return CompanionState::Follow;
    }
    return CompanionState::Follow;
}

std::string_view state_label(CompanionState s) {
    switch (s) {
        case CompanionState::Follow: return "Follow";
        case CompanionState::Stay: return "Stay";
        case CompanionState::Wander: return "Wander";
        case CompanionState::Perch: return "Perch (hops to your shoulder)";
    }
    return "";
}

CreatureUse use_on_companion(SimState& sim, PlayerRecord& p, Entity e, MobType kind, CompanionData& c,
                             const std::string& key, std::uint64_t seed) {
    struct Food {
        MobType kind;
        MaterialId food;
        bool guaranteed;
    };
    // A cat has two rows, but a hand holds one kind of item, so at most one row matches. The
    // guaranteed row skips the roll; the others succeed at FOOD_TAME_CHANCE.
    static constexpr Food FOODS[] = {{MobType::Cat, MaterialId::CatTreat, true},
                                     {MobType::Cat, MaterialId::RawFish, false},
                                     {MobType::Parrot, MaterialId::WheatSeeds, false},
                                     {MobType::Fox, MaterialId::Berries, false}};
    for (const Food& f : FOODS) {
        if (f.kind != kind || !holds(p, f.food)) continue;
        switch (attempt_tame_with_food(c, key, seed, f.guaranteed)) {
            // An owned companion leaves the food in the hand and the use untaken, where an owned
            // wolf or virurare answers with a notice.
            case TameOutcome::AlreadyOwned: return {};
            case TameOutcome::Refused:
                (void)p.inventory.take_one_from_hotbar(p.hotbar_slot);
                return done("It sniffs the food, still wary…", 2.0);
            case TameOutcome::Tamed:
                (void)p.inventory.take_one_from_hotbar(p.hotbar_slot);
                return tamed(sim.entities, e, "Tamed! It's your companion now.", 3.0);
        }
    }
    if (!empty_hand(p) || key.empty() || c.ownership.owner_pubkey != key) return {};
    c.state = next_state(kind, c.state);
    // The label is read after the state has moved on, so the notice names the new order: a
    // companion on Follow reports "Stay".
    return done(fmt::format("{}: {}", mob_def(kind).name, state_label(c.state)), 2.0);
}

}  // namespace

// The multiplications and shifts spread the seed's bits over the whole word. Shifting by 40 keeps
// the top 24 bits, which a float holds exactly, and scaling by 2^-24 gives at most
// 16777215/16777216, so 1 is never reached. A seed of 0 stays 0 through each step and rolls 0.
float roll(std::uint64_t seed) {
    std::uint64_t x = seed * 0x9e3779b97f4a7c15ULL;
    x ^= x >> 32;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return static_cast<float>(x >> 40) * 0x1p-24f;
}

// Two attempts on one animal in the same tick get the same seed and so the same roll; a new
// attempt needs a new tick. The index is widened before multiplying so that the product is not cut
// to 32 bits.
std::uint64_t seed_for(std::uint64_t tick, std::uint32_t entity_index) {
    return tick * 0x165667b1ULL + std::uint64_t{entity_index} * 0x27d4eb2fULL;
}

// Success replaces the whole AI state, so whatever the wolf was doing ends and it follows. The
// other outcomes leave the state alone.
TameOutcome attempt_tame(WolfData& wolf, const std::string& key, std::uint64_t seed) {
    TameOutcome out = rolled(wolf.ownership, key, seed, WOLF_TAME_CHANCE);
    if (out == TameOutcome::Tamed) wolf.state = WolfAiState{WolfAiKind::Follow};
    return out;
}

TameOutcome attempt_tame_with_berry(VirurareData& v, const std::string& key, std::uint64_t seed) {
    TameOutcome out = rolled(v.ownership, key, seed, FOOD_TAME_CHANCE);
    if (out == TameOutcome::Tamed) v.state = VirurareAiState{VirurareAiKind::Follow};
    return out;
}

// Ownership is tested here as well as in rolled because the guaranteed path returns without going
// there. Guaranteed food with an empty key falls through to rolled, which refuses it. Unlike a
// wolf or virurare, a tamed companion keeps the state it had.
TameOutcome attempt_tame_with_food(CompanionData& c, const std::string& key, std::uint64_t seed, bool guaranteed) {
    if (c.ownership.is_owned()) return TameOutcome::AlreadyOwned;
    if (guaranteed && !key.empty()) {
        c.ownership.owner_pubkey = key;
        return TameOutcome::Tamed;
    }
    return rolled(c.ownership, key, seed, FOOD_TAME_CHANCE);
}

// An unowned wolf and one with another owner both give none and keep their state, so the caller
// reports the use as not taken. Any state but Sit turns into Sit.
std::optional<WolfAiState> try_toggle_sit(WolfData& wolf, const std::string& key) {
    if (!wolf.ownership.is_owned() || wolf.ownership.owner_pubkey != key) return std::nullopt;
    wolf.state = WolfAiState{wolf.state.kind == WolfAiKind::Sit ? WolfAiKind::Follow : WolfAiKind::Sit};
    return wolf.state;
}

CreatureUse use_on_creature(SimState& sim, PlayerRecord& p, const std::string& key) {
    const EntityStore& store = sim.entities;
    auto target = combat::find_use_target(sim.entities, p, [&](Entity e, MobType) {
        return store.has<WolfData>(e) || store.has<VirurareData>(e) || store.has<CompanionData>(e);
    });
    if (!target || !target->kind) return {};
    Entity e = target->entity;
    const std::uint64_t seed = seed_for(sim.clock.tick_count, e.index);
    // The kind picks the helper, and the component is fetched again because the search accepts any
    // of the three. If the matching one is absent, the use is not taken.
    switch (*target->kind) {
        case MobType::Wolf:
            if (auto* w = sim.entities.get<WolfData>(e)) return use_on_wolf(sim, p, e, *w, key, seed);
            break;
        case MobType::Virurare:
            if (auto* v = sim.entities.get<VirurareData>(e)) return use_on_virurare(sim, p, e, *v, key, seed);
            break;
        case MobType::Cat:
        case MobType::Parrot:
        case MobType::Fox:
            if (auto* c = sim.entities.get<CompanionData>(e))
                return use_on_companion(sim, p, e, *target->kind, *c, key, seed);
            break;
        default: break;
    }
    return {};
}

CreatureUse recall_pets(SimState& sim, const PlayerRecord& p, const std::string& key, std::uint64_t owner_number,
                        const std::vector<Entity>& ridden) {
    auto pets = pet_owners::exclude_ridden(pet_owners::owned_pet_entities(sim.entities, key, owner_number), ridden);
    const auto& feet = p.position;
    // Pets go on a ring 1.5 blocks around the feet, 0.7 radians apart. With feet at (10, 64, 10)
    // the first lands at (11.5, 64, 10) and the second near (11.15, 64, 10.97). Nine steps make
    // 6.3 radians, just over a full turn, so the tenth lands almost on the first.
    for (std::size_t k = 0; k < pets.size(); ++k) {
        const float angle = 0.7f * static_cast<float>(k);
        std::array<float, 3> at{feet[0] + 1.5f * std::cos(angle), feet[1], feet[2] + 1.5f * std::sin(angle)};
        // floor is needed for negative coordinates: -0.5 lies in block -1, while a plain cast
        // would give 0.
        auto id = sim.world.get_block(static_cast<std::int32_t>(std::floor(at[0])),
                                      static_cast<std::int32_t>(std::floor(at[1])),
                                      static_cast<std::int32_t>(std::floor(at[2])));
        // A pet whose spot is inside a solid block goes to the player's own position instead.
        if (sim.registry.is_solid(id)) at = feet;
        if (auto* pos = sim.entities.get<Position>(pets[k])) *pos = Position{at[0], at[1], at[2]};
    }
    if (pets.empty()) return done("No pets to recall", 2.0);
    if (pets.size() == 1) return done("Recalled 1 pet", 2.0);
    return done(fmt::format("Recalled {} pets", pets.size()), 2.0);
}

}  // namespace morvatel::sim::taming

#include "sim/creatures/pets.hpp"

namespace morvatel::sim::taming {

CreatureUse feed_for_breeding(SimState& sim, PlayerRecord& p, bool sneaking) {
    auto target = combat::find_use_target(sim.entities, p, [&](Entity, MobType kind) {
        const auto food = breeding::breeding_food(kind);
        return food && holds(p, *food);
    });
    if (!target || !target->kind) return {};
    const MobType kind = *target->kind;
    auto food = breeding::breeding_food(kind);
    if (!food || !holds(p, *food)) return {};
    // Left untaken without sneaking, so the same input on a horse or donkey can still serve
    // another purpose.
    if ((kind == MobType::Horse || kind == MobType::Donkey) && !sneaking) return {};
    const Entity e = target->entity;
    // These animals cost no food, and a running InLove is not prolonged by feeding again.
    if (sim.entities.has<Baby>(e) || sim.entities.has<BreedCooldown>(e) || sim.entities.has<InLove>(e)) return {};
    // Stores a tick on the simulation clock rather than a countdown, so nothing has to lower it as
    // time passes.
    sim.entities.insert(e, InLove{sim.clock.tick_count + breeding::IN_LOVE_TICKS});
    (void)p.inventory.take_one_from_hotbar(p.hotbar_slot);
    return done("Fed! Bring another to breed.", 2.0);
}

}  // namespace morvatel::sim::taming
