/*
 * Keeps animals on leads through a Tethered component whose anchor is either a player's owner
 * number or a fence post. use_lead handles the player's input: it adds the component, moves its
 * anchor or takes it off. run_tethers does the per-tick work in two steps, first letting
 * tick_tethers pull animals and list the snapped leads, then removing those components and
 * dropping the items. A lead is thus either an item or a component, and the code that ends one
 * form has to create the other.
 */
#include "sim/creatures/tethers.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "entities/entity.hpp"
#include "entities/pet_care.hpp"
#include "sim/creatures/combat.hpp"
#include "sim/state/effects.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"

namespace morvatel::sim::tether {

namespace {

// Casting a float outside the integer range is undefined in C++, so NaN becomes 0 and large values
// stop at the limits. The constant 2147483647.0f rounds to 2^31, which makes >= the right test.
std::int32_t trunc_i32(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

bool holds_lead(const PlayerRecord& p) {
    if (p.hotbar_slot >= p.inventory.slots.size()) return false;
    const Slot& s = p.inventory.slots[p.hotbar_slot];
    return s && s->item == Item::material(MaterialId::Lead);
}

const ItemStack ONE_LEAD{Item::material(MaterialId::Lead), 1};

}  // namespace

// The range test relies on the wooden posts from birch to rubber having consecutive ids; a post
// with an id outside that run needs its own test.
bool is_fence_post(std::uint16_t id) {
    return id == block::FENCE_POST || (id >= block::BIRCH_FENCE_POST && id <= block::RUBBER_FENCE_POST);
}

// Distances are horizontal, so height neither pulls nor snaps. Snapped leads are collected rather
// than removed, which keeps the store's components unchanged during the walk.
std::vector<Snapped> tick_tethers(EntityStore& store, std::span<const Holder> players) {
    std::vector<Snapped> out;
    store.each<const Position, Velocity, const Tethered>([&](Entity e, const Position& p, Velocity& v,
                                                              const Tethered& t) {
        float ax = 0, az = 0;
        if (const auto* post = std::get_if<tethered::Post>(&t.anchor)) {
            // Half a block is added to aim at the middle of the post rather than its corner.
            ax = static_cast<float>(post->x) + 0.5f;
            az = static_cast<float>(post->z) + 0.5f;
        } else {
            const std::uint64_t owner = std::get<tethered::Player>(t.anchor).owner;
            const auto holder = std::ranges::find(players, owner, &Holder::owner);
            if (holder == players.end()) {
                out.push_back({e, {p.x, p.y, p.z}});
                return;
            }
            ax = holder->at[0];
            az = holder->at[2];
        }
        const float dx = ax - p.x, dz = az - p.z;
        const float d = std::sqrt(dx * dx + dz * dz);
        // Exactly 8 blocks still pulls and exactly 3 does not. The pull replaces the horizontal
        // velocity and leaves v.y alone: with dx 3 and dz 4 the distance is 5, so v.x is 0.12 and
        // v.z is 0.16.
        if (d > BREAK) {
            out.push_back({e, {p.x, p.y, p.z}});
        } else if (d > SLACK) {
            const bool finite = std::isfinite(dx / d) && std::isfinite(dz / d);
            v.x = finite ? dx / d * PULL : 0.0f;
            v.z = finite ? dz / d * PULL : 0.0f;
        }
    });
    return out;
}

Entity drop_lead(EntityStore& store, std::array<float, 3> at) {
    // Unsigned arithmetic lets negative coordinates wrap without overflow. At x 10.7 and z -2.3
    // this is 10 * 31 - 2 * 17 = 276.
    const std::uint32_t h = static_cast<std::uint32_t>(trunc_i32(at[0])) * 31u +
                            static_cast<std::uint32_t>(trunc_i32(at[2])) * 17u;
    // spawn_item lifts the item 0.4 itself: it starts 0.9 above the animal's feet.
    return spawn_item(store, {at[0], at[1] + 0.5f, at[2]}, ONE_LEAD, h);
}

void run_tethers(EntityStore& store, std::span<const Holder> players) {
    for (const Snapped& s : tick_tethers(store, players)) {
        store.remove<Tethered>(s.entity);
        drop_lead(store, s.at);
    }
}

// Scattered comes off only once the insert has succeeded, so a failed insert leaves the animal as
// it was.
void lead_to(EntityStore& store, Entity e, std::uint64_t owner) {
    if (!store.insert(e, Tethered{tethered::Player{owner}})) return;
    store.remove<Scattered>(e);
}

// Tries three things in order: untie, lead, then tie to a post. Anything in the hand other than a
// lead counts as empty for untying, and whose lead it is makes no difference there.
taming::CreatureUse use_lead(SimState& sim, PlayerRecord& p, std::uint64_t owner, std::optional<BlockPos> looked_at) {
    EntityStore& store = sim.entities;
    const bool lead_in_hand = holds_lead(p);
    const auto on_my_lead = [&](Entity e) {
        const Tethered* t = store.get<Tethered>(e);
        return t && std::holds_alternative<tethered::Player>(t->anchor) &&
               std::get<tethered::Player>(t->anchor).owner == owner;
    };
    // An empty hand unties; a lead ties what is not hostile and not already held.
    auto target = combat::find_use_target(store, p, [&](Entity e, MobType kind) {
        if (!lead_in_hand) return store.has<Tethered>(e);
        return !mob_def(kind).hostile && !on_my_lead(e);
    });
    if (target && !lead_in_hand && store.has<Tethered>(target->entity)) {
        const Entity e = target->entity;
        store.remove<Tethered>(e);
        const Position* pos = store.get<Position>(e);
        const std::array<float, 3> at = pos ? std::array<float, 3>{pos->x, pos->y, pos->z} : p.position;
        // Whatever the inventory could not take is dropped at the animal, so a full inventory does
        // not lose the lead.
        if (auto rest = p.inventory.add_item(ONE_LEAD); rest && rest->count > 0) drop_lead(store, at);
        emit_effect(sim.effects, {SimEffect::Kind::BreakNoise, at, 0, 0});
        return {true, false, std::nullopt, LEAD_COOLDOWN};
    }
    if (!lead_in_hand) return {};
    // An animal already on this player's lead is left alone, so a click at a post
    // beside it still ties. A lead moved from elsewhere is the same lead: none is spent.
    const Tethered* was = target ? store.get<Tethered>(target->entity) : nullptr;
    const bool mine = was && std::holds_alternative<tethered::Player>(was->anchor) &&
                      std::get<tethered::Player>(was->anchor).owner == owner;
    if (target && target->kind && !mob_def(*target->kind).hostile && !mine) {
        lead_to(store, target->entity, owner);
        // lead_to has already overwritten the component, so was serves here only as a sign that a
        // lead existed before. A free animal costs one lead; one taken over from a post or another
        // player costs none.
        if (!was) (void)p.inventory.take_one_from_hotbar(p.hotbar_slot);
        emit_effect(sim.effects, {SimEffect::Kind::UseTone, p.position, 0, 0});
        return {true, false, std::nullopt, LEAD_COOLDOWN};
    }
    if (!looked_at || !is_fence_post(sim.world.get_block(looked_at->x, looked_at->y, looked_at->z))) return {};
    const float cx = static_cast<float>(looked_at->x) + 0.5f, cz = static_cast<float>(looked_at->z) + 0.5f;
    std::optional<Entity> nearest;
    float best = 0;
    // Picks the closest animal on this player's lead, measured horizontally from the middle of the
    // post. One at exactly 4 blocks still counts, and of two at equal distance the first found
    // stays.
    store.each<const Position, const Tethered>([&](Entity e, const Position& at, const Tethered& t) {
        const auto* held = std::get_if<tethered::Player>(&t.anchor);
        if (!held || held->owner != owner) return;
        const float dx = at.x - cx, dz = at.z - cz;
        const float d = std::sqrt(dx * dx + dz * dz);
        if (d <= POST_REACH && (!nearest || d < best)) {
            nearest = e;
            best = d;
        }
    });
    if (!nearest) return {};
    // The lead the player held moves to the post; no second one is spent.
    store.insert(*nearest, Tethered{tethered::Post{looked_at->x, looked_at->y, looked_at->z}});
    emit_effect(sim.effects, {SimEffect::Kind::UseTone, p.position, 0, 0});
    return {true, false, std::nullopt, LEAD_COOLDOWN};
}

}  // namespace morvatel::sim::tether
