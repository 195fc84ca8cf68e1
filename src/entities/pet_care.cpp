/*
 * Scans the entity store for pets and hostiles: where they stand, which parrots raise an alarm and
 * which perched pets come down when their owner is hurt. Positions are copied out, so a returned
 * list does not follow later movement. Only the dismount changes a component.
 */
#include "entities/pet_care.hpp"

#include "entities/companion.hpp"
#include "entities/entity.hpp"
#include "entities/mob.hpp"

namespace morvatel::companion {

std::vector<std::array<float, 3>> hostile_positions(EntityStore& store) {
    std::vector<std::array<float, 3>> out;
    store.each<const Position, const MobKind>([&](Entity, const Position& p, const MobKind& k) {
        if (mob_def(k.kind).hostile) out.push_back({p.x, p.y, p.z});
    });
    return out;
}

std::vector<std::array<float, 3>> tamed_cat_positions(EntityStore& store) {
    std::vector<std::array<float, 3>> out;
    store.each<const Position, const MobKind, const CompanionData>(
        [&](Entity, const Position& p, const MobKind& k, const CompanionData& c) {
            if (k.kind == MobType::Cat && c.ownership.is_owned()) out.push_back({p.x, p.y, p.z});
        });
    return out;
}

std::vector<Spot> parrot_alarms(EntityStore& store, std::uint64_t tick) {
    std::vector<Spot> out;
    const auto hostiles = hostile_positions(store);
    if (hostiles.empty()) return out;
    store.each<const Position, const MobKind, const CompanionData, Opt<const AlarmCooldown>>(
        [&](Entity e, const Position& p, const MobKind& k, const CompanionData& c, const AlarmCooldown* quiet) {
            if (k.kind != MobType::Parrot || !c.ownership.is_owned()) return;
            // The parrot may call again on the very tick stored in its cooldown. No cooldown is
            // started here; that is left to the caller.
            if (quiet && quiet->until > tick) return;
            for (const auto& h : hostiles) {
                const float dx = h[0] - p.x, dy = h[1] - p.y, dz = h[2] - p.z;
                if (dx * dx + dy * dy + dz * dz < ALARM_RADIUS * ALARM_RADIUS) {
                    out.push_back({e, {p.x, p.y, p.z}});
                    // One hostile in range is enough, so a parrot is listed at most once.
                    return;
                }
            }
        });
    return out;
}

std::vector<Spot> dismount_perched_pets_on_damage(EntityStore& store, const std::string& owner_key) {
    std::vector<Spot> out;
    // Without this, an empty key would match perched pets whose own owner key is empty.
    if (owner_key.empty()) return out;
    store.each<const Position, CompanionData>([&](Entity e, const Position& p, CompanionData& c) {
        if (c.state != CompanionState::Perch || c.ownership.owner_pubkey != owner_key) return;
        c.state = CompanionState::Follow;
        out.push_back({e, {p.x, p.y, p.z}});
    });
    return out;
}

}  // namespace morvatel::companion
