/*
 * Runs the power network, fire and keg blasts, and carries the block changes they make into light,
 * fluids and the lists returned to the host. The network and fire rules change the world first;
 * the code here then works out each cell's old id, because relighting needs both old and new.
 * Bodies from power_bodies feed run_power, and run_keg_fuses hands each spent fuse to
 * set_off_blast, which adds to one shared result.
 */
#include "sim/blocks/circuits.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "entities/health.hpp"
#include "entities/entity.hpp"
#include "sim/edits/edits.hpp"
#include "sim/state/player_record.hpp"
#include "world/block_ids.hpp"
#include "worldgen/blast.hpp"
#include "world/lighting.hpp"
#include "worldgen/fluids.hpp"
#include "worldgen/power.hpp"

namespace morvatel::sim {

std::vector<std::array<float, 3>> power_bodies(SimState& sim, std::span<const std::array<float, 3>> players) {
    std::vector<std::array<float, 3>> out(players.begin(), players.end());
    sim.entities.each<const Position>([&](Entity, const Position& p) {
        out.push_back({p.x, p.y, p.z});
    });
    return out;
}

RuleChanges run_power(SimState& sim, std::span<const std::array<float, 3>> bodies) {
    // Made before the first write and kept until the function returns, so the whole tick falls
    // within its lifetime.
    NaturalChanges natural(sim.world);
    RuleChanges done;
    done.changes = power::power_tick(sim.world, sim.clock.tick_count, bodies);
    bool lamp_lit = false;
    for (const BlockChange& c : done.changes) {
        lamp_lit |= c.new_block == power::LAMP_LIT;
        std::uint16_t old = 0;
        // A change carries only the new id, so the old one is taken from its pair: LAMP_LIT must
        // have been LAMP. Other ids go on to the next change without relighting, but stay in the
        // returned list.
        switch (c.new_block) {
        case power::LAMP: old = power::LAMP_LIT; break;
        case power::LAMP_LIT: old = power::LAMP; break;
        case power::GENERATOR: old = power::GENERATOR_LIT; break;
        case power::GENERATOR_LIT: old = power::GENERATOR; break;
        default: continue;
        }
        BlockPos p{c.x, c.y, c.z};
        lighting::update_for_block_change(sim.world, p, old, c.new_block, sim.registry);
        done.relit.push_back(p);
    }
    // Noted once per tick for slot 0, however many lamps came on.
    if (lamp_lit) sim::note_challenge(sim, 0, ChallengeEvent::Kind::PowerDevice, true);
    return done;
}

RuleChanges run_fire(SimState& sim, std::span<const BlockPos> lava_spread, bool raining) {
    NaturalChanges natural(sim.world);
    RuleChanges done;
    World& w = sim.world;
    // Matches cells by index with sim.fire.replaced, which belongs to the fire call just made.
    // Each result therefore has to be taken before the next fire call, and the two calls below
    // must not be merged.
    auto take = [&](const std::vector<BlockPos>& cells) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            BlockPos p = cells[i];
            std::uint16_t old = i < sim.fire.replaced.size() ? sim.fire.replaced[i] : 0;
            std::uint16_t now = w.get_block(p.x, p.y, p.z);
            // A cell that ended with the id it began with needs no light, fluid or change entry.
            if (old == now) continue;
            lighting::update_for_block_change(w, p, old, now, sim.registry);
            fluids::notify_block_edit(sim.water, sim.lava, w, p, old, now);
            done.relit.push_back(p);
            done.changes.push_back(BlockChange{p.x, p.y, p.z, now, w.meta_at(p)});
        }
    };
    take(sim.fire.ignite_from_lava(w, lava_spread, sim.clock.tick_count));
    take(sim.fire.tick(w, sim.clock.tick_count, raining, sim.fire_spread));
    return done;
}

void set_off_blast(SimState& sim, const PlayerList& players, BlockPos keg, KegBlasts& out) {
    World& w = sim.world;
    BlastResult r = resolve_blast(w, keg, KEG_BLAST_RADIUS, KEG_BLAST_POWER);
    // Serves both the blasted cells and the smoke that goes with a destroyed campfire, so each is
    // relit from its own old id and listed as emptied.
    auto cleared = [&](BlockPos p, std::uint16_t old) {
        lighting::update_for_block_change(w, p, old, 0, sim.registry);
        out.done.relit.push_back(p);
        out.done.changes.push_back(BlockChange{p.x, p.y, p.z, 0, 0});
    };
    // Nothing a blast takes is lost: every record spills the way a break does,
    // and its sats go to the owner (kept for one who is away).
    for (const auto& [pos, record] : r.removed_records) {
        edits::spill_record(sim, pos, record, nullptr);
        const edits::ReturnedSats back = edits::return_record_sats(w, players, record, nullptr);
        const char* text = edits::returned_sats_text(record, back);
        // The message needs a slot number, so the paid player's place in the list is looked up.
        // With no text, nobody paid or a player not in the list, nothing is said.
        if (const auto it = std::ranges::find(players, back.paid); text && back.paid && it != players.end())
            sim::tell(sim, static_cast<std::size_t>(it - players.begin()), fmt::format(fmt::runtime(text), back.sats),
                      3.0);
    }
    for (const DestroyedCell& d : r.destroyed) {
        // A blasted water source must stop being one.
        fluids::notify_block_edit(sim.water, sim.lava, w, d.pos, d.block, 0);
        w.update_scheduler.enqueue_neighbours(d.pos);
        cleared(d.pos, d.block);
        for (BlockPos smoke : edits::clear_cell_records(sim, d.pos, d.block, nullptr))
            cleared(smoke, block::CAMPFIRE_SMOKE);
    }
    for (BlockPos p : r.ignited) w.mark_dirty(p);

    const std::array<float, 3> c{keg.x + 0.5f, keg.y + 0.5f, keg.z + 0.5f};
    for (PlayerRecord* p : players) {
        if (p->dead) continue;
        float dmg = blast_damage(w, sim.registry, c, p->position, KEG_BLAST_RADIUS, KEG_BLAST_DAMAGE);
        if (dmg > 0.0f) p->take_damage_with_armour(dmg, KEG_BLAST_DEATH_TEXT);
    }
    // Creatures take the damage without armour, and health stops at 0: 3 health and 5 damage leave
    // 0, not -2. The ticks set here make a second keg in the same step pass over a creature
    // already hit. Removing the dead is not done here.
    sim.entities.each<const Position, Health>([&](Entity, const Position& pos, Health& h) {
        float dmg = blast_damage(w, sim.registry, c, {pos.x, pos.y, pos.z}, KEG_BLAST_RADIUS, KEG_BLAST_DAMAGE);
        if (dmg <= 0.0f || h.invulnerable_ticks != 0) return;
        h.current = std::max(h.current - dmg, 0.0f);
        h.hurt_flash_ticks = 6;
        h.invulnerable_ticks = 10;
    });
    emit_effect(sim.effects, {SimEffect::Kind::Blast, c, sim.clock.tick_count, 24});
}

KegBlasts run_keg_fuses(SimState& sim, const PlayerList& players) {
    KegBlasts out;
    out.fuses_out = power::tick_keg_fuses(sim.world);
    // Every fuse that ran out counts, blast or not (a world may forbid them).
    for (std::size_t i = 0; i < out.fuses_out.size(); ++i)
        sim::note_challenge(sim, 0, ChallengeEvent::Kind::Detonate, true);
    const bool allowed =
        sim.explosives_enabled && (sim.play_mode == PlayMode::Survival || sim.play_mode == PlayMode::Creative);
    // Where blasts are not allowed the spent fuses are still returned, with no block changes.
    if (!allowed) return out;
    // set_off_blast may add to out.done but must not touch out.fuses_out, as this loop is walking
    // it.
    for (BlockPos keg : out.fuses_out) set_off_blast(sim, players, keg, out);
    return out;
}

void reseed_power(SimState& sim) { power::reseed_on_load(sim.world); }

}  // namespace morvatel::sim
