/*
 * Writes to mobs in two ways: steering replaces the state and yaw in their MobAi, and knights take
 * points straight off Health. Both tick functions first gather copies in a query, then loop over
 * those copies, look each component up again by entity and skip an entity that lacks it. The light
 * curve tells the steering whether it is dark. The flash and invulnerability counters that a
 * knight's blow sets are run down by tick_mob_hit_counters in combat.cpp.
 */
#include "sim/creatures/brigands.hpp"

#include <cmath>
#include <numbers>
#include <optional>

#include "entities/brigand_home.hpp"
#include "entities/health.hpp"
#include "entities/entity.hpp"
#include "entities/mob.hpp"
#include "entities/mob_ai.hpp"

namespace morvatel {

namespace brigand {

namespace {

float aggro_range(MobType kind) {
    switch (kind) {
        case MobType::Marauder: return 24.0f;
        case MobType::Berserker: return 32.0f;
        default: return 16.0f;
    }
}

// Other kinds leave the steering query at once, so aggro_range's default of 16 serves only the
// plain Brigand there.
bool is_band(MobType kind) {
    return kind == MobType::Brigand || kind == MobType::Marauder || kind == MobType::Berserker;
}

float distance(const std::array<float, 3>& a, const std::array<float, 3>& b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

float light_level(std::uint32_t time_of_day) {
    // The sine is lowest at time 0 and highest at 12000: time 0 gives 0, clamped to 0.05, 6000
    // gives 0.15 and 12000 gives 1.0. The 0.3 night limit is crossed near 6680 and again near
    // 17320.
    const double a = std::sin(time_of_day / 24000.0 * 2.0 * std::numbers::pi - std::numbers::pi / 2.0);
    const double light = a > 0 ? 0.85 * a + 0.15 : std::max(a, -1.0) * 0.15 + 0.15;
    return static_cast<float>(std::clamp(light, 0.05, 1.0));
}

void tick_brigand_overrides(EntityStore& store, std::span<const std::array<float, 3>> players, std::uint32_t time_of_day) {
    if (players.empty()) return;
    const bool dark = light_level(time_of_day) < 0.3f;
    struct Steer {
        Entity e;
        AiState state;
        float yaw;
    };
    std::vector<Steer> steers;
    store.each<const MobKind, const Position, const MobAi, const Health, Opt<const HomeHideout>>(
        [&](Entity e, const MobKind& k, const Position& p, const MobAi& ai, const Health& h, const HomeHideout* home) {
            if (!is_band(k.kind)) return;
            const std::array<float, 3> at{p.x, p.y, p.z};
            const std::array<float, 3>* nearest = nullptr;
            float best = 0;
            for (const auto& pl : players) {
                const float d = distance(pl, at);
                // The null test lets the first player in whatever `best` holds; after that only a
                // strictly nearer one replaces it. As the list is not empty, `nearest` is set by
                // the end of the loop.
                if (!nearest || d < best) nearest = &pl, best = d;
            }
            // Comes before the chase and ignores the current state, so a hurt brigand breaks off
            // even a running chase. With a maximum of 20, health 4 (0.2) sends it home and 5
            // (0.25) does not. A zero maximum is kept out of the division.
            if (k.kind == MobType::Brigand && h.max > 0 && h.current / h.max < 0.25f && home) {
                const float yaw = std::atan2(home->centre.z + 0.5f - p.z, home->centre.x + 0.5f - p.x);
                steers.push_back({e, ai_state::Wander{80}, yaw});
                return;
            }
            const bool calm_state = std::holds_alternative<ai_state::Idle>(ai.state) ||
                                    std::holds_alternative<ai_state::Wander>(ai.state);
            // Only idle or wandering mobs are sent charging, so a chase or any other state already
            // under way is not restarted each tick.
            if ((dark || k.kind == MobType::Berserker) && best < aggro_range(k.kind) && calm_state)
                steers.push_back({e, ai_state::Chase{}, std::atan2((*nearest)[2] - p.z, (*nearest)[0] - p.x)});
        });
    for (const Steer& s : steers)
        if (MobAi* ai = store.get<MobAi>(s.e)) {
            ai->state = s.state;
            ai->yaw = s.yaw;
        }
}

std::uint32_t tick_knight_strikes(EntityStore& store) {
    struct Body {
        Entity e;
        std::array<float, 3> at;
    };
    std::vector<Body> knights, hostiles;
    store.each<const Position, const MobKind>([&](Entity e, const Position& p, const MobKind& k) {
        if (k.kind == MobType::Knight) knights.push_back({e, {p.x, p.y, p.z}});
        else if (mob_def(k.kind).hostile) hostiles.push_back({e, {p.x, p.y, p.z}});
    });
    if (knights.empty() || hostiles.empty()) return 0;
    std::uint32_t struck = 0;
    for (const Body& knight : knights) {
        MobAi* ai = store.get<MobAi>(knight.e);
        if (!ai) continue;
        // A knight that struck at its tick 100 is held back through 119 and may strike again at
        // 120.
        if (ai->last_attack_tick && static_cast<std::uint32_t>(ai->ticks - *ai->last_attack_tick) <= 19) continue;
        const Body* target = nullptr;
        float best = 0;
        for (const Body& h : hostiles) {
            const float d = distance(knight.at, h.at);
            if (d <= 20.0f && (!target || d < best)) target = &h, best = d;
        }
        // The nearest hostile decides alone: if it stands beyond 1.8, so do all the others.
        if (!target || best > 1.8f) continue;
        Health* health = store.get<Health>(target->e);
        if (!health) continue;
        // Two knights on one mob in the same tick do not add up: from 20 health the first blow
        // leaves 12 and sets the counter, the second takes nothing but still starts that knight's
        // rest.
        if (health->invulnerable_ticks == 0) {
            health->current = std::max(0.0f, health->current - 8.0f);
            health->hurt_flash_ticks = 6;
            health->invulnerable_ticks = 10;
        }
        // The knight keeps its state: a strike must not pull it off guard.
        ai->last_attack_tick = ai->ticks;
        ++struck;
    }
    return struck;
}

}  // namespace brigand

namespace hostile_acts {

// Appends without looking for duplicates, so the ledger keeps the order of the calls.
void record(std::vector<HostileAct>& ledger, BlockPos where, std::uint64_t tick) {
    ledger.push_back(HostileAct{HostileActKind::CartRobbery, where.x, where.y, where.z, tick});
}

}  // namespace hostile_acts

}  // namespace morvatel
