// Buckets and beds by hand. A bucket never works on a cell outside the
// world's height: the fluid systems would register a source there and the
// filled bucket would be lost.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "entities/entity.hpp"
#include "sim/edits/edits.hpp"
#include "world/block_ids.hpp"
#include "world/lighting.hpp"
#include "world/physics.hpp"

namespace morvatel::edits {

namespace {

constexpr std::uint32_t HAND_USE_COOLDOWN = 8;

bool inside_world(BlockPos p) { return p.y >= 0 && p.y < WORLD_HEIGHT; }

// Gives a value for materials alone: an empty slot, an index past the hotbar and an item of
// another kind all give nullopt.
std::optional<MaterialId> held(const PlayerRecord& p) {
    if (p.hotbar_slot >= HOTBAR_SLOTS) return std::nullopt;
    const Slot& s = p.inventory.slots[p.hotbar_slot];
    if (!s) return std::nullopt;
    if (const auto* m = std::get_if<MaterialId>(&s->item.value)) return *m;
    return std::nullopt;
}

// Call it once the world is final for the cell: the new block and meta are read back from the
// world, so the recorded change matches what it holds. The caller passes the id from before the
// edit, which can no longer be looked up.
void finish(EditContext& ctx, BlockPos p, std::uint16_t old_id) {
    World& w = ctx.sim.world;
    const std::uint16_t now = w.get_block(p.x, p.y, p.z);
    if (old_id != now) {
        lighting::update_for_block_change(w, p, old_id, now, ctx.sim.registry);
        // A relight is asked for only when the two blocks shine differently.
        if (lighting::emission(old_id) != lighting::emission(now))
            ctx.relight(p);
    }
    ctx.changes.push_back(BlockChange{p.x, p.y, p.z, now, w.meta_at(p)});
    ctx.redraw(p);
    emit_effect(ctx.sim.effects, {SimEffect::Kind::UseTone, {p.x + 0.5f, p.y + 0.5f, p.z + 0.5f}, 0, 0});
}

// The casts to unsigned make a negative x and the overflowing products wrap in a defined way.
std::uint32_t drop_seed(BlockPos p, std::uint64_t tick) {
    return static_cast<std::uint32_t>(p.x) * 0x165667b1u ^ static_cast<std::uint32_t>(tick) * 0x27d4eb2fu;
}

}  // namespace

// The sine is shifted a quarter turn so that it is lowest at time 0. There s is -1 and the sum 0,
// which the clamp lifts to 0.05; at 6000 s is 0 and the result 0.15; at 12000 s is 1 and the
// result 1.
float sky_brightness(std::uint32_t time_of_day) {
    float angle = static_cast<float>(time_of_day) / 24000.0f * 2.0f * std::numbers::pi_v<float>;
    float s = std::sin(angle - std::numbers::pi_v<float> / 2);
    return std::clamp(0.15f + (s > 0 ? 0.85f * s : 0.15f * s), 0.05f, 1.0f);
}

UseResult use_bucket(EditContext& ctx, std::size_t slot, BlockPos cell, std::array<std::int32_t, 3> normal) {
    SimState& sim = ctx.sim;
    World& w = sim.world;
    PlayerRecord& p = *ctx.players[slot];
    const auto material = held(p);
    if (!material || !may_build_in_mode(sim.play_mode)) return {};
    const std::uint16_t id = w.get_block(cell.x, cell.y, cell.z);
    const std::uint64_t tick = sim.clock.tick_count;

    if (*material == MaterialId::Bucket && (id == block::WATER || id == block::LAVA)) {
        const bool water = id == block::WATER;
        // Fluid that is not a registered source cannot be scooped: the press is taken and the
        // bucket stays empty.
        if (!(water ? sim.water.sources : sim.lava.sources).contains(cell)) return {true, 0};
        (void)p.inventory.take_one_from_hotbar(p.hotbar_slot);
        // The empty bucket is gone from the hand by now, so a stack of one leaves room for the
        // filled one. The cell turns to air before the fluid system is notified of the removal.
        w.set_block(cell.x, cell.y, cell.z, block::AIR);
        if (water) {
            sim.water.remove_source(cell);
            sim.water.notify_block_removed(cell, w);
        } else {
            sim.lava.remove_source(cell);
            sim.lava.notify_block_removed(cell, w);
        }
        give_or_drop(sim, p.inventory, {Item::material(water ? MaterialId::WaterBucket : MaterialId::LavaBucket), 1},
                     {cell.x + 0.5f, cell.y + 0.5f, cell.z + 0.5f}, drop_seed(cell, tick));
        finish(ctx, cell, id);
        sim::note_challenge(sim, slot, ChallengeEvent::Kind::UseBucket, true);
        return {true, HAND_USE_COOLDOWN};
    }
    if (*material == MaterialId::WaterBucket || *material == MaterialId::LavaBucket) {
        const BlockPos t{cell.x + normal[0], cell.y + normal[1], cell.z + normal[2]};
        // Checked before the bucket is spent, so a refused pour leaves it full. Pouring on the top
        // face of a block at WORLD_HEIGHT - 1 aims at WORLD_HEIGHT and ends here.
        if (!inside_world(t) || !w.is_loaded_at(t.x, t.z) || w.get_block(t.x, t.y, t.z) != block::AIR) return {true, 0};
        const bool water = *material == MaterialId::WaterBucket;
        (void)p.inventory.take_one_from_hotbar(p.hotbar_slot);
        w.set_block(t.x, t.y, t.z, water ? block::WATER : block::LAVA);
        if (water) sim.water.add_source(t);
        else sim.lava.add_source(t);
        give_or_drop(sim, p.inventory, {Item::material(MaterialId::Bucket), 1}, {t.x + 0.5f, t.y + 0.5f, t.z + 0.5f},
                     drop_seed(t, tick));
        finish(ctx, t, block::AIR);
        sim::note_challenge(sim, slot, ChallengeEvent::Kind::UseBucket, true);
        return {true, HAND_USE_COOLDOWN};
    }
    return {};
}

UseResult use_bed(EditContext& ctx, std::size_t slot, BlockPos cell) {
    SimState& sim = ctx.sim;
    if (sim.world.get_block(cell.x, cell.y, cell.z) != block::BED) return {};
    PlayerRecord& p = *ctx.players[slot];
    float light = sky_brightness(effective_world_time(sim.world.time_lock, sim.clock.time_of_day));
    // By sky_brightness, 0.3 is passed shortly after time 6600 and again shortly before 17400;
    // between those the bed refuses.
    if (light >= 0.3f) {
        ctx.tell(slot, "You can only sleep at night.", 2.0);
        return {true, 4};
    }
    // Brightness at 7000 is about 0.37, above the limit for sleeping, so with no time lock a
    // second use is refused.
    sim.clock.time_of_day = 7000;
    // A bed past the world's reach sets the spawn at its edge, where a restore keeps it.
    p.spawn_point = nearest_within_reach({cell.x + 0.5f, cell.y + 1.0f, cell.z + 0.5f});
    // A dead player is not brought back by the bed, and a record without a positive maximum keeps
    // its health.
    if (p.max_health > 0.0f && !p.dead) p.health = p.max_health;
    const World& w = sim.world;
    ctx.changes.push_back(BlockChange{cell.x, cell.y, cell.z, block::BED, w.meta_at(cell)});
    ctx.tell(slot, "Good morning! Your spawn point is set to this bed.", 3.0);
    return {true, 16};
}

}  // namespace morvatel::edits
