#include "sim/step/phases.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "entities/danger_species.hpp"
#include "entities/projectile.hpp"
#include "entities/species_ai.hpp"
#include "items/chest.hpp"
#include "items/item_info.hpp"
#include "sim/creatures/animal_products.hpp"
#include "sim/economy/auctions.hpp"
#include "sim/plans/builder.hpp"
#include "sim/plans/latent_print.hpp"
#include "sim/economy/bounties.hpp"
#include "sim/blocks/block_steps.hpp"
#include "sim/creatures/brigands.hpp"
#include "sim/blocks/carts.hpp"
#include "sim/state/challenge_notes.hpp"
#include "sim/blocks/chest_autocollect.hpp"
#include "sim/blocks/circuits.hpp"
#include "sim/creatures/combat.hpp"
#include "sim/creatures/combat_items.hpp"
#include "sim/creatures/creatures.hpp"
#include "sim/villages/deaths.hpp"
#include "sim/economy/economy.hpp"
#include "sim/edits/edits.hpp"
#include "sim/blocks/lightning.hpp"
#include "sim/blocks/living.hpp"
#include "sim/blocks/machines.hpp"
#include "sim/creatures/parrots.hpp"
#include "sim/creatures/pet_beds.hpp"
#include "sim/creatures/pets.hpp"
#include "sim/plans/plan_build.hpp"
#include "sim/villages/professions.hpp"
#include "sim/villages/raids.hpp"
#include "sim/creatures/taming.hpp"
#include "sim/creatures/tethers.hpp"
#include "sim/villages/tavrik.hpp"
#include "sim/villages/village_life.hpp"
#include "sim/creatures/vow.hpp"
#include "entities/entity.hpp"
#include "sim/state/player_record.hpp"
#include "sim/creatures/pet_owners.hpp"
#include "world/block_ids.hpp"
#include "world/lighting.hpp"
#include "worldgen/fluids.hpp"

namespace morvatel::sim {

namespace {

std::uint64_t fnv(std::uint64_t h, const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

}  // namespace

void advance_world_age(SimState& sim) {
    if (sim.world.age_ticks != UINT64_MAX) ++sim.world.age_ticks;
}

void spawn_pending_drops(SimState& sim) {
    auto drops = std::move(sim.world.pending_drops);
    sim.world.pending_drops.clear();
    for (auto& [p, stack] : drops) {
        auto seed = static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(p.x)) ^
                                               std::abs(static_cast<std::int64_t>(p.y)) ^
                                               std::abs(static_cast<std::int64_t>(p.z)));
        spawn_item(sim.entities,
                   {static_cast<float>(p.x) + 0.5f, static_cast<float>(p.y) + 1.0f, static_cast<float>(p.z) + 0.5f},
                   stack, seed);
    }
}

void advance_time_of_day(SimState& sim) {
    sim.clock.time_of_day = (sim.clock.time_of_day + sim.clock.time_step) % 24000;
}

std::optional<Strike> roll_weather(SimState& sim, std::optional<std::array<float, 3>> player1) {
    const std::uint64_t t = sim.clock.tick_count;
    Weather& w = sim.weather;
    if (t != 0 && t >= w.rain_until && t % RAIN_ROLL_EVERY == 0) {
        std::uint64_t h = (t * 0x9E3779B97F4A7C15ull) >> 33;
        if (h % 100 < 22) {
            std::uint64_t end = t + RAIN_SHORTEST + (h % 4) * RAIN_LENGTH_STEP;
            w.rain_until = end;
            if (h % 3 == 0) w.thunder_until = end;
        }
    }
    if (!(t < w.thunder_until && t != 0 && t % STRIKE_EVERY == 0 && player1)) return std::nullopt;
    std::uint64_t g = t * 0xC4CEB9FE1A85EC53ull;
    std::uint64_t r = g >> 31;
    if (r % 100 >= 55) return std::nullopt;
    Strike s;
    s.seed = r;
    s.x = floor_to_i32(static_cast<double>((*player1)[0]) + static_cast<double>((g >> 39) % 49) - 24.0);
    s.z = floor_to_i32(static_cast<double>((*player1)[2]) + static_cast<double>((g >> 47) % 49) - 24.0);
    for (std::int32_t y = 95; y >= 0; --y)
        if (sim.world.get_block(s.x, y, s.z) != block::AIR) {
            s.top = y;
            break;
        }
    w.lightning_flash = 1.0f;
    return s;
}

bool server_is_raining(std::uint64_t tick_count) {
    std::uint64_t r = (tick_count / 1200) * 0x9E3779B97F4A7C15ull;
    return (r >> 33) % 100 < 22;
}

std::vector<BlockPos> run_fluids(SimState& sim, std::vector<BlockPos>* lava_spread) {
    NaturalChanges natural(sim.world);
    auto step = fluids::tick(sim.water, sim.lava, sim.world);
    // The systems report cells, not what was there: each list knows its old
    // block. Only a change of glow is relit (lava coming, going or frozen);
    // water moving is re-meshed as it is, which keeps the step cheap.
    auto relight = [&](const std::vector<BlockPos>& cells, std::uint16_t old_guess) {
        for (const BlockPos& p : cells) {
            std::uint16_t now = sim.world.get_block(p.x, p.y, p.z);
            std::uint16_t old = now == block::OBSIDIAN ? block::LAVA : old_guess;
            if (old != now && lighting::emission(old) != lighting::emission(now))
                lighting::update_for_block_change(sim.world, p, old, now, sim.registry);
        }
    };
    relight(step.water_spread, block::AIR);
    relight(step.water_retract, block::WATER);
    relight(step.lava_spread, block::AIR);
    relight(step.lava_retract, block::LAVA);
    if (lava_spread) *lava_spread = step.lava_spread;
    return step.all();
}

void run_entities(SimState& sim) {
    tick_entities(sim.entities, sim.world, sim.registry);
    tick_item_lifetimes(sim.entities, sim.world);
}

std::vector<std::pair<std::size_t, ItemStack>> run_pickups(SimState& sim, std::vector<PickupCandidate> players) {
    if (players.empty()) return {};
    std::vector<PickupPlayer> candidates;
    candidates.reserve(players.size());
    for (const auto& p : players) candidates.push_back(PickupPlayer{p.slot, p.position, p.inventory});
    return tick_item_pickups(sim.entities, candidates);
}

void push_players(SimState& sim, const PlayerList& players) {
    for (PlayerRecord* p : players)
        if (!p->riding) push_player_from_entities(sim.entities, p->position, p->velocity);
}

std::uint64_t world_digest(const SimState& sim, std::span<const ColumnKey> columns) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (ColumnKey c : columns) {
        for (std::int32_t y = 0; y < 6; ++y) {
            ChunkKey k{c.x, y, c.z};
            h = fnv(h, &k, sizeof k);
            if (const Chunk* chunk = sim.world.get_chunk(k))
                h = fnv(h, chunk->blocks.data(), chunk->blocks.size() * sizeof(chunk->blocks[0]));
        }
    }
    std::vector<std::pair<BlockPos, std::uint8_t>> meta;
    for (const auto& [p, m] : sim.world.meta_bytes)
        if (std::any_of(columns.begin(), columns.end(), [&](ColumnKey c) { return (p.x >> 4) == c.x && (p.z >> 4) == c.z; }))
            meta.emplace_back(p, m);
    std::sort(meta.begin(), meta.end(), [](const auto& a, const auto& b) {
        return std::tuple(a.first.x, a.first.y, a.first.z) < std::tuple(b.first.x, b.first.y, b.first.z);
    });
    for (const auto& [p, m] : meta) {
        h = fnv(h, &p, sizeof p);
        h = fnv(h, &m, 1);
    }
    return h;
}

}  // namespace morvatel::sim

// ---- the phases of the step

namespace morvatel::sim {

namespace step_phases {

std::string owner_key(const PlayerRecord& p) { return pet_owners::owner_key_of(p).value_or("local-player-0"); }

std::vector<std::array<float, 3>> positions(const PlayerList& players) { return player_positions(players); }

// Everything a rule step changed goes to the outbox; the host draws it.
void post(TickContext& ctx, RuleChanges&& done, bool at_once) {
    Redraw r;
    r.from = ctx.sim.changes.size();
    r.at_once = at_once;
    ctx.sim.changes.insert(ctx.sim.changes.end(), done.changes.begin(), done.changes.end());
    r.relit = std::move(done.relit);
    if (r.from != ctx.sim.changes.size() || !r.relit.empty()) ctx.host.redraw(r);
}

void post_graves(TickContext& ctx, std::vector<BlockChange> graves) {
    RuleChanges done;
    for (const BlockChange& c : graves) done.relit.push_back({c.x, c.y, c.z});
    done.changes = std::move(graves);
    post(ctx, std::move(done), true);
}

void host_step(TickContext& ctx, HostStep step) { ctx.host.own_step(step, ctx); }

// A player that was hurt so far this tick loses the parrots perched on them.
void answer_hits(TickContext& ctx) {
    for (PlayerRecord* p : ctx.players) parrots::answer_hits(ctx.sim, *p, owner_key(*p));
}

// A horizontal push away from a point.
void push_away(PlayerRecord& s, std::array<float, 3> origin, float strength, float lift = 0.0f) {
    float dx = s.position[0] - origin[0], dz = s.position[2] - origin[2];
    const float len = std::sqrt(dx * dx + dz * dz);
    if (len > 0.0f && std::isfinite(len)) {
        dx /= len;
        dz /= len;
    } else {
        dx = dz = 0.0f;
    }
    s.velocity[0] += dx * strength;
    s.velocity[1] += lift;
    s.velocity[2] += dz * strength;
}

// ---- the clock, drops and the weather

void one_shot_requests(TickContext& ctx) { host_step(ctx, HostStep::Requests); }
void count_tick(TickContext& ctx) { ++ctx.sim.clock.tick_count; }
void race(TickContext& ctx) { host_step(ctx, HostStep::Race); }
void world_age_and_drops(TickContext& ctx) {
    advance_world_age(ctx.sim);
    spawn_pending_drops(ctx.sim);
}
void vow_countdown(TickContext& ctx) {
    virurare_vow::count_down(ctx.sim, ctx.players, ctx.sim.clock.tick_count);
}
void animal_laying(TickContext& ctx) { animal_products::run_laying(ctx.sim); }
void time_of_day(TickContext& ctx) { advance_time_of_day(ctx.sim); }

void weather_and_lightning(TickContext& ctx) {
    std::optional<std::array<float, 3>> p1;
    if (!ctx.players.empty()) p1 = ctx.players[0]->position;
    auto strike = roll_weather(ctx.sim, p1);
    if (!strike) return;
    auto hit = apply_strike(ctx.sim, *strike);
    ctx.host.lightning(hit.bolt_base, strike->seed);
    if (!hit.fire) return;
    Redraw r;
    r.from = ctx.sim.changes.size();
    r.at_once = false;
    r.chunks = hit.remesh;
    ctx.sim.changes.push_back(*hit.fire);
    ctx.host.redraw(r);
}

void autosave(TickContext& ctx) { host_step(ctx, HostStep::Autosave); }
void design_wardrobe(TickContext& ctx) { host_step(ctx, HostStep::DesignWardrobe); }

// ---- spawning and the slow schedulers

void natural_spawning(TickContext& ctx) { spawn_at_night(ctx.sim, positions(ctx.world_players)); }

void initial_villagers(TickContext& ctx) { village_life::run_initial_villagers(ctx.sim); }
void knights_and_wanderers(TickContext& ctx) { village_life::run_knights_and_wanderers(ctx.sim); }
void hideouts(TickContext& ctx) { village_life::run_hideouts(ctx.sim); }

// The guide's hut and the guide himself, looked after with the villages.
void guide_spawn(TickContext& ctx) {
    if (ctx.sim.clock.tick_count % tavrik::SPAWN_CHECK_EVERY == 0) post(ctx, tavrik::tick_spawn(ctx.sim), true);
}

// A summoned guide walks towards player 1 with the other creatures.
void guide_summon(TickContext& ctx) {
    if (!ctx.players.empty()) tavrik::tick_summon(ctx.sim.world, ctx.sim.entities, ctx.players[0]->position);
}

// The server's brigands keep their hideouts filled on every tick.
void brigand_hideouts(TickContext& ctx) {
    (void)village_life::tick_hideout_spawning(ctx.sim.world, ctx.sim.entities, ctx.sim.clock.tick_count);
}

void brigands(TickContext& ctx) {
    brigand::tick_brigand_overrides(ctx.sim.entities, positions(ctx.world_players),
                                    effective_world_time(ctx.sim.world.time_lock, ctx.sim.clock.time_of_day));
}

// A snowfall touches many columns at once: its chunks are queued, not meshed here.
void snowfall_and_tapped_logs(TickContext& ctx) { post(ctx, run_snow_and_taps(ctx.sim), false); }

void salt_licks(TickContext& ctx) { run_salt_licks(ctx.sim); }

void knights(TickContext& ctx) { (void)brigand::tick_knight_strikes(ctx.sim.entities); }

// Village discovery, reputation decay, then raids from scheduling to payout.
void villages_and_raids(TickContext& ctx) {
    host_step(ctx, HostStep::VillageDiscovery);
    const std::uint64_t tick = ctx.sim.clock.tick_count;
    if (tick != 0 && tick % raid::REPUTATION_DECAY_EVERY == 0) raid::decay_reputation(ctx.players);
    (void)raid::credit_fallen_raiders(ctx.sim, ctx.players);
    auto done = raid::run_raid_step(ctx.sim, ctx.players);
    if (done.remesh.empty()) return;
    Redraw r;
    r.from = ctx.sim.changes.size();
    r.chunks.assign(done.remesh.begin(), done.remesh.end());
    ctx.host.redraw(r);
}

// The day's bounties are posted and auctions end on the tick their window
// closes, on every host that owns the world. Bounty days follow the world's
// age, which a load restores, so a restart keeps the day's bounties.
void trade_blocks(TickContext& ctx) {
    // Sats kept for an owner who was away reach them once they are back; a
    // guest is told by its own game.
    edits::pay_kept_sats(ctx.sim, ctx.world_players, ctx.players.size());
    (void)bounty::tick_bounty_refresh(ctx.sim.world, ctx.sim.world.age_ticks, ctx.sim.biomes.seed);
    (void)auction::tick_auctions(ctx.sim, ctx.players);
}

// Prints lying out in daylight develop; a developed sheet looks different at once.
void latent_prints(TickContext& ctx) {
    const std::uint32_t time = effective_world_time(ctx.sim.world.time_lock, ctx.sim.clock.time_of_day);
    auto developed = latent_print::tick_develop(ctx.sim.world, time);
    if (developed.empty()) return;
    Redraw r;
    r.from = ctx.sim.changes.size();
    for (BlockPos p : developed) r.chunks.push_back(chunk_key_of(p));
    ctx.host.redraw(r);
}

// ---- the players

void move_players(TickContext& ctx) { host_step(ctx, HostStep::MovePlayers); }
void stream_columns(TickContext& ctx) { host_step(ctx, HostStep::StreamColumns); }

// ---- the block group, every 4th tick; its chunks are meshed once at its end

namespace {

// A build's unused blocks go in their grave within the step that freed them,
// so no save comes between.
void lay_pending_graves(SimState& sim, RuleChanges& done) {
    for (auto& [at, stacks] : std::exchange(sim.world.pending_graves, {})) {
        const std::array<float, 3> spot{static_cast<float>(at.x) + 0.5f, static_cast<float>(at.y), static_cast<float>(at.z) + 0.5f};
        if (auto g = deaths::lay_grave(sim, spot, std::move(stacks), static_cast<std::uint32_t>(sim.clock.tick_count))) {
            done.changes.push_back(*g);
            done.relit.push_back({g->x, g->y, g->z});
        }
    }
}

}  // namespace

// Plans being built place their next cells every tick, so a building rises
// at an even pace; each cell is meshed at once. A finished one gets its plaque.
void plans_under_construction(TickContext& ctx) {
    if (ctx.sim.world.construction_anchors.empty()) return;
    RuleChanges done;
    auto finished = plan::run_building_phase(ctx.sim.world, done.changes);
    for (const BlockChange& c : done.changes) done.relit.push_back({c.x, c.y, c.z});
    for (const auto& f : finished)
        if (f.plaque) tell_everyone(ctx.sim, fmt::format("📜 «{}» built — plaque placed", f.plan_name), 4.0);
    lay_pending_graves(ctx.sim, done);
    post(ctx, std::move(done), true);
}

// Hired builders walk, build while their patron is here, and give back what
// a failed job took. Every placed cell is meshed at once.
void builder_commissions(TickContext& ctx) {
    auto present = [&](std::string_view key) {
        auto slot = builder::patron_slot(key);
        return slot && *slot < ctx.players.size();
    };
    auto outcomes = builder::process_builder_commissions(ctx.sim.entities, ctx.sim.world, ctx.sim.registry,
                                                         ctx.sim.clock.tick_count, present);
    RuleChanges done;
    for (auto& o : outcomes) {
        for (const BlockChange& c : o.placed) {
            done.changes.push_back(c);
            done.relit.push_back({c.x, c.y, c.z});
        }
        if (o.plaque) tell_everyone(ctx.sim, "Your commission is complete — a Plaque was placed.", 5.0);
        if (o.action == builder::TickAction::ReturnedToTable)
            tell_everyone(ctx.sim, "The Builder returned to their workstation.", 3.0);
        if (o.refund) {
            auto slot = builder::patron_slot(o.refund->patron);
            if (!slot || *slot >= ctx.players.size()) continue;
            builder::GivenRefund given = builder::give_refund(ctx.sim, *ctx.players[*slot], *o.refund);
            tell(ctx.sim, *slot, std::move(given.text), 5.0);
            for (const BlockChange& c : given.changes) {
                done.changes.push_back(c);
                done.relit.push_back({c.x, c.y, c.z});
            }
        }
    }
    lay_pending_graves(ctx.sim, done);
    post(ctx, std::move(done), true);
}

void block_simulation(TickContext& ctx) {
    SimState& sim = ctx.sim;
    if (++sim.clock.block_step % BLOCK_STEP_EVERY != 0) return;
    RuleChanges done = run_falling_blocks(sim, positions(ctx.players));
    std::vector<BlockPos> lava_spread;
    for (const BlockPos& p : run_fluids(sim, &lava_spread)) {
        done.changes.push_back(BlockChange{p.x, p.y, p.z, sim.world.get_block(p.x, p.y, p.z), sim.world.meta_at(p)});
        done.relit.push_back(p);
    }
    fill_hives(sim);
    done.append(run_fire(sim, lava_spread, sim.clock.tick_count < sim.weather.rain_until));
    done.append(run_leaf_decay(sim));
    spawn_sapling_drops(sim);
    done.append(run_growth(sim));
    done.append(run_dispensers(sim));
    done.append(run_pistons(sim));
    villager::run_villager_steps(sim);
    done.append(run_campfires(sim));
    FurnaceChanges smelts = run_furnaces(sim);
    for (BlockPos furnace : smelts.smelted)
        (void)economy::pay_smelt_trickle(sim.economy_rates, ctx.players, furnace, sim.clock.tick_count);
    done.append(std::move(smelts));
    run_composters(sim);
    KegBlasts blasts = run_keg_fuses(sim, ctx.players);
    done.append(std::move(blasts.done));
    if (run_drying_racks(sim)) tell_everyone(sim, RACK_READY_NOTICE, 4.0);
    post(ctx, std::move(done), true);
}

// The server's block systems: falling blocks, fluids, fire and leaves. Its
// weather is a window of 1200 ticks; saplings from its leaves are not kept.
void block_systems(TickContext& ctx) {
    SimState& sim = ctx.sim;
    if (++sim.clock.block_step % BLOCK_STEP_EVERY != 0) return;
    RuleChanges done = run_falling_blocks(sim, positions(ctx.players));
    std::vector<BlockPos> lava_spread;
    for (const BlockPos& p : run_fluids(sim, &lava_spread))
        done.changes.push_back(BlockChange{p.x, p.y, p.z, sim.world.get_block(p.x, p.y, p.z), sim.world.meta_at(p)});
    done.append(run_fire(sim, lava_spread, server_is_raining(sim.clock.tick_count)));
    done.append(run_leaf_decay(sim));
    discard_sapling_drops(sim);
    post(ctx, std::move(done), true);
}

// ---- creatures

void mob_behaviour_and_breeding(TickContext& ctx) {
    run_mob_ai(ctx.sim, positions(ctx.world_players));
    for (const auto& birth : breeding::tick_breeding(ctx.sim.entities, ctx.sim.clock.tick_count)) {
        tell_everyone(ctx.sim, fmt::format("A baby {} was born!", mob_def(birth.kind).name), 3.0);
        // Breeding has no one player behind it; the first local player is credited.
        note_challenge(ctx.sim, 0, ChallengeEvent{.kind = ChallengeEvent::Kind::BreedAnimals, .offspring = birth.kind},
                       true);
    }
}

// The generic behaviour alone, as the server runs it.
void mob_behaviour(TickContext& ctx) { run_mob_ai(ctx.sim, positions(ctx.world_players)); }

void hoppers(TickContext& ctx) { (void)run_hoppers(ctx.sim); }

void fishing_bites(TickContext& ctx) {
    for (std::size_t i = 0; i < ctx.players.size(); ++i) {
        PlayerRecord& s = *ctx.players[i];
        if (!combat_items::fishing_bite(s, ctx.sim.clock.tick_count)) continue;
        // The tone is player 1's: the others' screens share its speakers.
        if (i == 0) emit_effect(ctx.sim.effects, {SimEffect::Kind::UseTone, s.position, 0, 0});
        tell(ctx.sim, i, "A bite! Right-click to reel it in.", 3.0);
    }
}

void tamed_wolves(TickContext& ctx) {
    std::vector<wolves::Owner> owners;
    for (const PlayerRecord* p : ctx.players) owners.push_back({owner_key(*p), p->position});
    wolves::run_tamed_wolves(ctx.sim.entities, owners, ctx.sim.clock.tick_count);
}

// The species in their fixed order, each one's effects on the players applied
// before the next runs; a player index past the list is no one.
void species_and_tethers(TickContext& ctx) {
    SimState& sim = ctx.sim;
    const PlayerList& bodies = ctx.world_players;
    const auto players = positions(bodies);
    const std::uint64_t tick = sim.clock.tick_count;
    species_ai::dispatch_rabbits(sim.entities, players, tick);
    for (const BeeSting& sting : species_ai::dispatch_bees(sim.entities, players, tick)) {
        if (sting.target < bodies.size())
            (void)bodies[sting.target]->take_damage_with_armour(1.0f, combat::killed_by(MobType::Bee));
        sim.entities.despawn(sting.bee);  // a bee stings once
    }
    for (const GoatImpact& ram : species_ai::dispatch_goats(sim.entities, players, tick)) {
        if (ram.target >= bodies.size()) continue;
        PlayerRecord& s = *bodies[ram.target];
        // The knock-back lands whether or not the hit did.
        (void)s.take_damage_with_armour(1.0f, combat::killed_by(MobType::Goat));
        push_away(s, ram.origin, 0.48f, 0.3f);
    }
    answer_hits(ctx);
    species_ai::dispatch_horses(sim.entities, tick);
    std::vector<species_ai::LocalOwner> pet_keepers;
    for (const PlayerRecord* p : ctx.players)
        pet_keepers.push_back({pet_owners::owner_number_of(*p).value_or(0), p->position, p->yaw});
    species_ai::dispatch_companions(sim.entities, pet_keepers);
    species_ai::dispatch_virurarees(sim.entities, pet_keepers, tick);
    if (parrots::run_parrot_alarms(sim)) tell_everyone(sim, parrots::ALARM_TEXT, 3.0);
    species_ai::dispatch_squids(sim.entities, sim.world, tick);
    species_ai::dispatch_hyenas(sim.entities, players, sim.clock.time_of_day);
    for (const SharkBite& bite : species_ai::dispatch_sharks(sim.entities, sim.world, players, tick)) {
        if (bite.target >= bodies.size()) continue;
        PlayerRecord& s = *bodies[bite.target];
        (void)s.take_damage_with_armour(6.0f, combat::killed_by(MobType::Shark));
        push_away(s, bite.origin, 0.4f);
    }
    RuleChanges trampled;
    for (const BearWorldEffect& raid : species_ai::dispatch_bears(sim.entities, sim.world, players, tick)) {
        if (const auto* food = std::get_if<bear_effect::TakeFood>(&raid)) {
            if (ChestData* c = sim.world.block_entity_mut<ChestData>({food->x, food->y, food->z}))
                (void)chest::take_one_food(*c);
        } else {
            const auto& field = std::get<bear_effect::EatCrop>(raid);
            const BlockPos p{field.x, field.y, field.z};
            sim.world.set_block(p.x, p.y, p.z, block::TILLED_SOIL);
            trampled.changes.push_back({p.x, p.y, p.z, block::TILLED_SOIL, sim.world.meta_at(p)});
        }
    }
    post(ctx, std::move(trampled), true);
    answer_hits(ctx);
    std::vector<tether::Holder> holders;
    holders.reserve(ctx.players.size());
    for (const PlayerRecord* p : ctx.players) {
        const auto* n = std::get_if<std::uint64_t>(&p->owner.value);
        holders.push_back({n ? *n : 0, p->position});
    }
    tether::run_tethers(sim.entities, holders);
}

void entity_physics(TickContext& ctx) { tick_entities(ctx.sim.entities, ctx.sim.world, ctx.sim.registry); }

// Every tick; lamps and generators are relit inside, and what switched is
// seen in the tick it changed.
void power_network(TickContext& ctx) {
    post(ctx, run_power(ctx.sim, power_bodies(ctx.sim, positions(ctx.players))), true);
}

void rail_carts(TickContext& ctx) { run_carts(ctx.sim); }

void riding(TickContext& ctx) {
    carry_riders(ctx.sim, ctx.players);
    host_step(ctx, HostStep::RiderCameras);
}

// Pushed out of entities, the vitals counted down, and every 10th tick lava
// and fire outside Creative and Spectator.
void players_against_entities(TickContext& ctx) {
    push_players(ctx.sim, ctx.players);
    combat::tick_players(ctx.sim, ctx.world_players);
}

void hurt_timers(TickContext& ctx) { combat::tick_mob_hit_counters(ctx.sim.entities); }

void mob_attacks(TickContext& ctx) {
    combat::run_mob_attacks(ctx.sim, ctx.world_players, ctx.peaceful);
    answer_hits(ctx);
}

void deaths_and_rescues(TickContext& ctx) {
    for (std::string& text : pet_bed::rescue_dying_pets(ctx.sim)) tell_everyone(ctx.sim, std::move(text), 3.0);
    post_graves(ctx, deaths::run_mob_deaths(ctx.sim, ctx.players, true));
}

void projectiles(TickContext& ctx) {
    const auto spared = [&ctx](std::uint64_t shooter, Entity target) {
        if (shooter >= ctx.players.size()) return false;
        return combat::spares_own_pet(ctx.sim.entities, *ctx.players[shooter], ctx.host.sneaking(shooter), target);
    };
    (void)projectile::tick_projectiles(ctx.sim.entities, ctx.sim.world, ctx.sim.registry, spared);
}

// Living players take what lies at their feet; the guests' takings are handed over by the host.
void item_lifetimes_and_pickups(TickContext& ctx) {
    tick_item_lifetimes(ctx.sim.entities, ctx.sim.world);
    std::vector<PickupCandidate> takers;
    for (std::size_t i = 0; i < ctx.players.size(); ++i)
        if (!ctx.players[i]->dead) takers.push_back({i, ctx.players[i]->position, &ctx.players[i]->inventory});
    (void)run_pickups(ctx.sim, std::move(takers));
    host_step(ctx, HostStep::GuestPickups);
}

void chest_autocollect(TickContext& ctx) {
    if (ctx.sim.clock.tick_count % chest::AUTOCOLLECT_EVERY == 0)
        (void)chest::tick_chest_autocollect(ctx.sim.world, ctx.sim.entities);
}

void markers(TickContext& ctx) { host_step(ctx, HostStep::Markers); }
void narration(TickContext& ctx) { host_step(ctx, HostStep::Narration); }
void player_deaths(TickContext& ctx) { host_step(ctx, HostStep::PlayerDeaths); }
void respawn(TickContext& ctx) { host_step(ctx, HostStep::Respawn); }

// ---- what only a joined game or the server runs

// A joined game's items and bodies: the server runs the creatures.
void joined_entities(TickContext& ctx) {
    run_entities(ctx.sim);
    std::vector<PickupCandidate> takers;
    for (std::size_t i = 0; i < ctx.players.size(); ++i)
        if (!ctx.players[i]->dead) takers.push_back({i, ctx.players[i]->position, &ctx.players[i]->inventory});
    (void)run_pickups(ctx.sim, std::move(takers));
    push_players(ctx.sim, ctx.players);
}

// A joined game's own players: its server hurts them; here the countdowns run.
void player_hurt_timers(TickContext& ctx) {
    for (PlayerRecord* s : ctx.players) {
        if (s->hurt_flash > 0) --s->hurt_flash;
        if (s->invulnerable_ticks > 0) --s->invulnerable_ticks;
        combat::keep_whole_in_creative(ctx.sim.play_mode, *s);
    }
}

void server_entities_and_item_lifetimes(TickContext& ctx) { run_entities(ctx.sim); }

// Only the guests are offered pickups: a local player's game keeps its own items.
void guest_pickups(TickContext& ctx) { host_step(ctx, HostStep::GuestPickups); }

// A guest eats in its own game, which the wire does not report: its record
// here stays fed, so that it heals as its game shows and never starves.
void guests_food(TickContext& ctx) {
    for (const Guest& g : ctx.guests) g.record->hunger = g.record->max_food;
}

// Pushed out of entities and their vitals counted down; nobody is hurt by the world here.
void server_players_against_entities(TickContext& ctx) {
    // A guest's game draws the server's creatures and is not pushed by them:
    // shoved here, the guest would drift off where its game shows it standing.
    PlayerList pushed;
    for (PlayerRecord* p : ctx.players)
        if (std::ranges::none_of(ctx.guests, [&](const Guest& g) { return g.record == p; })) pushed.push_back(p);
    push_players(ctx.sim, pushed);
    for (PlayerRecord* p : ctx.players) {
        p->tick();
        combat::keep_whole_in_creative(ctx.sim.play_mode, *p);
    }
    guests_food(ctx);
}

// Dead mobs drop their loot for the clients to see; kill credit is the desktop's.
void server_deaths(TickContext& ctx) { post_graves(ctx, deaths::run_mob_deaths(ctx.sim, {}, false)); }

}  // namespace step_phases

namespace {

using namespace step_phases;

// The desktop's step; each phase keeps its own inner cadence.
constexpr Phase DESKTOP[] = {
    {"one-shot requests", one_shot_requests},
    {"tick count", count_tick},
    {"race", race},
    {"world age and pending drops", world_age_and_drops},
    {"vow countdown", vow_countdown},
    {"animal products", animal_laying},
    {"time of day", time_of_day},
    {"weather and lightning", weather_and_lightning},
    {"autosave", autosave},
    {"design wardrobe", design_wardrobe},
    {"natural spawning", natural_spawning},
    {"initial villagers", initial_villagers},
    {"guide spawn", guide_spawn},
    {"knights and wanderers", knights_and_wanderers},
    {"hideouts", hideouts},
    {"brigands", brigands},
    {"snowfall and tapped logs", snowfall_and_tapped_logs},
    {"salt licks", salt_licks},
    {"trade blocks", trade_blocks},
    {"latent prints", latent_prints},
    {"knights", knights},
    {"villages and raids", villages_and_raids},
    {"player steps", move_players},
    {"block simulation", block_simulation},
    {"plans under construction", plans_under_construction},
    {"mob behaviour and breeding", mob_behaviour_and_breeding},
    {"hoppers", hoppers},
    {"fishing bites", fishing_bites},
    {"tamed wolves", tamed_wolves},
    {"species and tethers", species_and_tethers},
    {"builder commissions", builder_commissions},
    {"entity physics", entity_physics},
    {"guide summon", guide_summon},
    {"power network", power_network},
    {"rail carts", rail_carts},
    {"riding", riding},
    {"players against entities", players_against_entities},
    {"hurt timers", hurt_timers},
    {"mob attacks", mob_attacks},
    {"deaths", deaths_and_rescues},
    {"projectiles", projectiles},
    {"item lifetimes and pickups", item_lifetimes_and_pickups},
    {"chest autocollect", chest_autocollect},
    {"markers", markers},
    {"narration", narration},
    {"death and respawn", player_deaths},
};

constexpr Phase JOINED[] = {
    {"tick count", count_tick},
    {"player steps", move_players},
    {"entities and pickups", joined_entities},
    {"player hurt timers", player_hurt_timers},
    {"respawn", respawn},
};

constexpr Phase SERVER[] = {
    {"world age and pending drops", world_age_and_drops},
    {"time of day", time_of_day},
    {"tick count", count_tick},
    {"natural spawning", natural_spawning},
    {"block systems", block_systems},
    {"player steps", move_players},
    {"columns near players", stream_columns},
    {"brigands", brigands},
    {"mob behaviour", mob_behaviour},
    {"brigand hideouts", brigand_hideouts},
    {"snowfall and tapped logs", snowfall_and_tapped_logs},
    {"salt licks", salt_licks},
    {"trade blocks", trade_blocks},
    {"entity physics and item lifetimes", server_entities_and_item_lifetimes},
    {"pickups", guest_pickups},
    {"power network", power_network},
    {"rail carts", rail_carts},
    {"players against entities", server_players_against_entities},
    {"hurt timers", hurt_timers},
    {"deaths", server_deaths},
};

// The hosting game's tick streams, spawns, hurts and hands out pickups over
// the guests too; only moving them from their inputs is the server's.
constexpr Phase SHARED_WORLD[] = {
    {"player steps", move_players},
    {"guests' food", guests_food},
};

}  // namespace

std::span<const Phase> desktop_phases() { return DESKTOP; }
std::span<const Phase> joined_phases() { return JOINED; }
std::span<const Phase> server_phases() { return SERVER; }
std::span<const Phase> shared_world_phases() { return SHARED_WORLD; }

void run_phases(std::span<const Phase> phases, TickContext& ctx, std::vector<std::string_view>* trace) {
    for (const Phase& phase : phases) {
        if (trace) trace->push_back(phase.name);
        phase.run(ctx);
    }
}

std::vector<std::pair<std::size_t, ItemStack>> run_guest_pickups(SimState& sim, const GuestList& guests) {
    std::vector<PickupCandidate> takers;
    takers.reserve(guests.size());
    for (const Guest& g : guests)
        if (g.record) takers.push_back({g.player, g.record->position, &g.record->inventory});
    return run_pickups(sim, std::move(takers));
}

}  // namespace morvatel::sim
