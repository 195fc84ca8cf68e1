// GameState::tick: the desktop's fixed 50 ms world step as a table of phases
// over the shared simulation.
//
// The game server runs the same phase functions from its own table
// (server/server.cpp). Where the two differ, each keeps its own steps:
// - the desktop's clock adds `time_step` after `tick_count`; the server
//   counts time first, and its worlds start at 6000 instead of 7500;
// - weather: the desktop rolls rain and thunder every 1200 ticks and strikes
//   near player 1; the server only asks whether a 1200-tick window is rainy;
// - the desktop autosaves every 6000 ticks from here; the server's loop saves;
// - fluid changes are re-meshed here and broadcast there;
// - every local player picks items up; on the server only remote players do
//   (a local player's game keeps its own items). A world hosted from here has
//   its guests pick up, hunted and hurt in this tick; its server only moves
//   them and hands their pickups over.
#include <array>
#include <set>
#include <span>
#include <unordered_set>

#include "app/pet_steps.hpp"
#include "app/combat_steps.hpp"
#include "app/creature_steps.hpp"
#include "app/game_state.hpp"
#include "app/host.hpp"
#include "app/player_steps.hpp"
#include "app/remote_play.hpp"
#include "common/log.hpp"
#include "sim/animal_products.hpp"
#include "sim/block_steps.hpp"
#include "sim/carts.hpp"
#include "sim/chest_autocollect.hpp"
#include "sim/circuits.hpp"
#include "sim/economy.hpp"
#include "sim/lightning.hpp"
#include "sim/machines.hpp"
#include "ui/hud_ui.hpp"
#include "sim/living.hpp"
#include "sim/phases.hpp"
#include "sim/brigands.hpp"
#include "sim/plan_build.hpp"
#include "sim/professions.hpp"
#include "sim/raids.hpp"
#include "sim/saving.hpp"
#include "sim/streaming.hpp"
#include "sim/village_life.hpp"
#include "world/lighting.hpp"
#include "worldgen/power.hpp"

namespace morvatel {

namespace {

auto loop_log() { return log::get("morvatel_engine::game_loop"); }

void workshop_reset(GameState& gs) {
    if (!gs.workshop_reset_pending) return;
    gs.workshop_reset_pending = false;
    if (!gs.sim.world.is_workshop) return;
    gs.sim.world.clear();
    gs.load_queue.clear();
    gs.remesh_chunks.clear();
    gs.drop_all_chunk_meshes();
    // The room comes back as fresh void floor around the players, never from
    // the stored room: streaming only restores a save when nothing is loaded.
    for (const PlayerSlot& s : gs.slots) {
        ColumnKey c = sim::column_of(s.position[0], s.position[2]);
        for (std::int32_t dx = -1; dx <= 1; ++dx)
            for (std::int32_t dz = -1; dz <= 1; ++dz) sim::load_column(gs.sim, {c.x + dx, c.z + dz});
    }
    for (ColumnKey c : std::vector<ColumnKey>(gs.sim.world.loaded_columns.begin(), gs.sim.world.loaded_columns.end()))
        gs.mesh_column(c);
    gs.autosave_counter = 6000;
    loop_log()->info("Workshop room reset to the void floor (skin catalogue kept).");
}

void count_tick(GameState& gs) { ++gs.sim.clock.tick_count; }

void world_age_and_drops(GameState& gs) {
    sim::advance_world_age(gs.sim);
    sim::spawn_pending_drops(gs.sim);
}

// Virurare eggs and feathers, then the chickens' eggs.
void animal_products(GameState& gs) { sim::animal_products::run_laying(gs.sim); }

void time_of_day(GameState& gs) { sim::advance_time_of_day(gs.sim); }

void villages_and_hideouts(GameState& gs) { village_life::run_desktop_village_steps(gs.sim); }

void weather(GameState& gs) {
    std::optional<std::array<float, 3>> p1;
    if (!gs.slots.empty()) p1 = gs.slots[0].position;
    auto strike = sim::roll_weather(gs.sim, p1);
    if (!strike) return;
    auto hit = sim::apply_strike(gs.sim, *strike);
    gs.frame_effects.particles.bolt({hit.bolt_base.x + 0.5f, static_cast<float>(hit.bolt_base.y), hit.bolt_base.z + 0.5f},
                                    strike->seed, 40.0f);
    if (gs.audio) gs.audio->thunder();
    if (!hit.fire) return;
    for (ChunkKey k : hit.remesh) gs.remesh_chunks.insert(k);
    gs.outgoing_block_edits.push_back(*hit.fire);
}

void autosave(GameState& gs) {
    // The writer reports on its own thread's schedule; a failure is told once.
    if (gs.save_writer) {
        if (auto written = gs.save_writer->poll(); written && !*written)
            loop_log()->error("Autosave failed: {}", written->error());
        else if (written && gs.save_writer->idle())
            sim::save_written(gs.sim, gs.autosave_number, save::SaveKind::Autosave);
    }
    if (++gs.autosave_counter > 5999) {
        gs.autosave_counter = 0;
        if (auto saved = gs.autosave_current_world(); !saved) loop_log()->error("Autosave failed: {}", saved.error());
    }
}

// Brigands are steered ahead of the generic behaviour; knights strike what
// stands beside them.
void brigands_and_knights(GameState& gs) {
    brigand::tick_brigand_overrides(gs.sim.entities, host::world_positions(gs),
                                    effective_world_time(gs.sim.world.time_lock, gs.sim.clock.time_of_day));
    (void)brigand::tick_knight_strikes(gs.sim.entities);
}

// Village discovery, reputation decay, then raids from scheduling to payout.
void villages_and_raids(GameState& gs) {
    const std::uint64_t tick = gs.sim.clock.tick_count;
    const PlayerList players = gs.player_list();
    if (tick % 20 == 0) {
        std::vector<std::set<GridCell>*> visited;
        for (PlayerSlot& s : gs.slots) visited.push_back(&s.visited_villages);
        if (auto found = raid::discover_villages(gs.sim.world, players, visited)) gs.play.show(*found, 3.0);
    }
    if (tick != 0 && tick % 6000 == 0) raid::decay_reputation(players);
    (void)raid::credit_fallen_raiders(gs.sim, players);
    auto done = raid::run_raid_step(gs.sim, players);
    for (auto& [text, seconds] : done.toasts) gs.play.show(std::move(text), seconds);
    for (ChunkKey k : done.remesh) {
        gs.remesh_chunks.erase(k);
        if (gs.sim.world.get_chunk(k)) gs.mesh_and_upload(k);
    }
}

void villager_work(GameState& gs) { villager::run_villager_steps(gs.sim); }

void player_steps_phase(GameState& gs) { player_steps::run(gs, gs.play); }

// Snow and tapped logs run every tick. A snowfall touches many columns at
// once, so their chunks join the frame's re-mesh queue instead of being
// meshed here.
void snow_and_taps(GameState& gs) {
    auto done = sim::run_snow_and_taps(gs.sim);
    for (const BlockPos& p : done.relit) gs.rebuild_chunks_for_lighting(p);
    for (const BlockChange& c : done.changes) gs.remesh_chunks.insert(chunk_key_of(c.x, c.y, c.z));
}

// Chunks the block group touched, meshed once at its end however many
// changes each saw.
struct BlockGroupMeshes {
    std::unordered_set<ChunkKey, ChunkKeyHash> keys;

    void take(GameState& gs, const sim::RuleChanges& done) {
        for (const BlockChange& c : done.changes) keys.insert(chunk_key_of(c.x, c.y, c.z));
        for (const BlockPos& p : done.relit) gs.rebuild_chunks_for_lighting(p);
    }
    void mesh(GameState& gs) {
        for (ChunkKey k : keys) {
            gs.remesh_chunks.erase(k);
            if (gs.sim.world.get_chunk(k)) gs.mesh_and_upload(k);
        }
    }
};

void block_group(GameState& gs) {
    if (++gs.sim.clock.block_step % 4 != 0) return;
    BlockGroupMeshes meshes;
    std::vector<std::array<float, 3>> players;
    for (const PlayerSlot& s : gs.slots) players.push_back(s.position);
    meshes.take(gs, sim::run_falling_blocks(gs.sim, players));
    std::vector<BlockPos> lava_spread;
    for (const BlockPos& p : sim::run_fluids(gs.sim, &lava_spread)) gs.queue_light_remesh(p);
    auto burnt = sim::run_fire(gs.sim, lava_spread, gs.sim.clock.tick_count < gs.sim.weather.rain_until);
    meshes.take(gs, burnt);
    gs.outgoing_block_edits.insert(gs.outgoing_block_edits.end(), burnt.changes.begin(), burnt.changes.end());
    sim::fill_hives(gs.sim);
    meshes.take(gs, sim::run_leaf_decay(gs.sim));
    sim::spawn_sapling_drops(gs.sim);
    auto grown = sim::run_growth(gs.sim);
    meshes.take(gs, grown);
    gs.outgoing_block_edits.insert(gs.outgoing_block_edits.end(), grown.changes.begin(), grown.changes.end());
    auto fired = sim::run_dispensers(gs.sim);
    meshes.take(gs, fired);
    gs.outgoing_block_edits.insert(gs.outgoing_block_edits.end(), fired.changes.begin(), fired.changes.end());
    auto pushed = sim::run_pistons(gs.sim);
    meshes.take(gs, pushed);
    gs.outgoing_block_edits.insert(gs.outgoing_block_edits.end(), pushed.changes.begin(), pushed.changes.end());
    auto fires = sim::run_campfires(gs.sim);
    meshes.take(gs, fires);
    gs.outgoing_block_edits.insert(gs.outgoing_block_edits.end(), fires.changes.begin(), fires.changes.end());
    auto smelts = sim::run_furnaces(gs.sim);
    meshes.take(gs, smelts);
    gs.outgoing_block_edits.insert(gs.outgoing_block_edits.end(), smelts.changes.begin(), smelts.changes.end());
    for (BlockPos furnace : smelts.smelted)
        (void)economy::pay_smelt_trickle(gs.sim.economy_rates, gs.player_list(), furnace, gs.sim.clock.tick_count);
    sim::run_composters(gs.sim);
    auto blasts = sim::run_keg_fuses(gs.sim, gs.player_list());
    meshes.take(gs, blasts.done);
    gs.outgoing_block_edits.insert(gs.outgoing_block_edits.end(), blasts.done.changes.begin(),
                                   blasts.done.changes.end());
    if (sim::run_drying_racks(gs.sim)) gs.play.show(sim::RACK_READY_NOTICE, 4.0);
    meshes.mesh(gs);
}

void hoppers(GameState& gs) { sim::run_hoppers(gs.sim); }

// Twice a second is enough for markers; a finished guide goes at once.
void build_guide_markers(GameState& gs) {
    std::vector<build_guide::Marker> markers;
    if (gs.build_guide) {
        if (gs.sim.clock.tick_count % 10 != 0) return;
        auto refreshed = build_guide::refresh(*gs.build_guide, gs.sim.world);
        if (refreshed.finished) {
            gs.build_guide.reset();
            gs.play.show(build_guide::FINISHED_TEXT, 4.0);
        }
        markers = std::move(refreshed.markers);
    }
    if (gs.renderer)
        for (std::size_t slot = 0; slot < gs.slots.size(); ++slot) gs.renderer->set_build_guide_markers(slot, markers);
}

// Every tick: the pace of a build (and a builder's) rests on it.
void plans_under_construction(GameState& gs) {
    if (gs.sim.world.construction_anchors.empty()) return;
    std::vector<BlockChange> edits;
    auto finished = plan::run_building_phase(gs.sim.world, edits);
    for (const BlockChange& c : edits) gs.rebuild_chunk_at({c.x, c.y, c.z});
    gs.outgoing_block_edits.insert(gs.outgoing_block_edits.end(), edits.begin(), edits.end());
    for (const auto& f : finished)
        if (f.plaque) gs.play.show(fmt::format("📜 «{}» built — plaque placed", f.plan_name), 4.0);
}

void creatures_and_items(GameState& gs) {
    sim::run_entities(gs.sim);
    std::vector<sim::PickupCandidate> takers;
    for (std::size_t i = 0; i < gs.slots.size(); ++i)
        if (!gs.slots[i].dead) takers.push_back({i, gs.slots[i].position, &gs.slots[i].inventory});
    (void)sim::run_pickups(gs.sim, std::move(takers));
    host::guest_pickups(gs);
    sim::push_players(gs.sim, gs.player_list());
}

// Carts move, then their riders follow them with the camera.
void rail_carts(GameState& gs) {
    sim::run_carts(gs.sim);
    sim::carry_riders(gs.sim, gs.player_list());
    for (PlayerSlot& s : gs.slots)
        if (s.mount) camera_follow_body(s.camera, s.body(), gs.sim.world, gs.sim.registry);
}

// The held hotbar slot, spoken once per change while narration is on; it
// reaches the player as a caption in the notice line.
void narration(GameState& gs) {
    if (!gs.settings.narration_enabled || gs.slots.empty()) return;
    const PlayerSlot& s = gs.slots[0];
    std::size_t n = s.hotbar_slot;
    const Slot* held = n < HOTBAR_SLOTS ? &s.inventory.slots[n] : nullptr;
    std::string line = held && *held ? fmt::format("Slot {}: {}", n + 1, hud_ui::item_name((*held)->item, gs.sim.registry))
                                     : fmt::format("Slot {}: empty", n + 1);
    if (auto spoken = gs.narrator.next(line)) gs.play.show(*spoken, 2.0);
}

// Every tick. Switched lamps and generators are relit (their chunks meshed
// with the new light); switched cables and tracks are re-meshed at once so a
// circuit is seen in the tick it changes. Beam lines are redrawn every 4th tick.
void power_network(GameState& gs) {
    std::vector<std::array<float, 3>> players;
    for (const PlayerSlot& s : gs.slots) players.push_back(s.position);
    auto done = sim::run_power(gs.sim, sim::power_bodies(gs.sim, players));
    std::unordered_set<ChunkKey, ChunkKeyHash> keys;
    for (const BlockPos& p : done.relit) gs.rebuild_chunks_for_lighting(p);
    for (const BlockChange& c : done.changes) keys.insert(chunk_key_of(c.x, c.y, c.z));
    for (ChunkKey k : keys) {
        gs.remesh_chunks.erase(k);
        if (gs.sim.world.get_chunk(k)) gs.mesh_and_upload(k);
    }
    gs.outgoing_block_edits.insert(gs.outgoing_block_edits.end(), done.changes.begin(), done.changes.end());
    if (gs.renderer && gs.sim.clock.tick_count % 4 == 0) {
        std::vector<std::pair<std::array<float, 3>, std::array<float, 3>>> lines;
        auto centre = [](BlockPos p) {
            return std::array<float, 3>{p.x + 0.5f, p.y + 0.5f, p.z + 0.5f};
        };
        for (const auto& [pos, d] : gs.sim.world.iter_power_devices()) {
            if (d.kind != PowerDeviceKind::BeamSensor) continue;
            auto from = centre(pos);
            for (BlockPos c : power::trace_beam(gs.sim.world, pos, static_cast<std::uint8_t>(d.facing)).cells) {
                lines.emplace_back(from, centre(c));
                from = centre(c);
            }
        }
        for (std::size_t slot = 0; slot < gs.slots.size(); ++slot) gs.renderer->set_beam_lines(slot, lines);
    }
}

void chest_autocollect(GameState& gs) {
    if (gs.sim.clock.tick_count % chest::AUTOCOLLECT_EVERY == 0) chest::tick_chest_autocollect(gs.sim.world, gs.sim.entities);
}

struct Phase {
    std::string_view name;
    void (*run)(GameState&);
};

// In order; each phase keeps its own inner cadence.
constexpr Phase DESKTOP_PHASES[] = {
    {"workshop reset", workshop_reset},
    {"tick count", count_tick},
    {"world age and pending drops", world_age_and_drops},
    {"animal products", animal_products},
    {"villages and hideouts", villages_and_hideouts},
    {"time of day", time_of_day},
    {"weather and lightning", weather},
    {"autosave", autosave},
    {"snowfall and tapped logs", snow_and_taps},
    {"brigands and knights", brigands_and_knights},
    {"villages and raids", villages_and_raids},
    {"player steps", player_steps_phase},
    {"block simulation", block_group},
    {"plans under construction", plans_under_construction},
    {"build guide", build_guide_markers},
    {"villager work and gossip", villager_work},
    {"creature behaviour", creature_steps::behaviour},
    {"tethers", pet_steps::tethers},
    {"hoppers", hoppers},
    {"combat and deaths", combat_steps::combat_and_deaths},
    {"creatures and items", creatures_and_items},
    {"power network", power_network},
    {"rail carts and riding", rail_carts},
    {"chest autocollect", chest_autocollect},
    {"spawn markers", creature_steps::spawn_markers},
    {"narration", narration},
    {"player deaths and respawn", combat_steps::player_deaths},
};

// A joined world's rules run on its server; here only the local player moves
// (ahead of the server's word) and items the player was handed settle.
constexpr Phase JOINED_PHASES[] = {
    {"tick count", count_tick},
    {"player steps", player_steps_phase},
    {"creatures and items", creatures_and_items},
    {"player hurt timers", creature_steps::players_after_combat},
    {"respawn", combat_steps::respawn_when_asked},
};

}  // namespace

void GameState::tick() {
    const std::span<const Phase> phases = remote_play::joined(*this) ? std::span<const Phase>(JOINED_PHASES)
                                                                    : std::span<const Phase>(DESKTOP_PHASES);
    for (const Phase& phase : phases) {
        if (phase_trace) phase_trace->push_back(phase.name);
        phase.run(*this);
    }
}

}  // namespace morvatel
