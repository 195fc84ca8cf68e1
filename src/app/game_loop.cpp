// GameState::tick: the desktop's fixed 50 ms world step. The phases and their
// order are the shared simulation's (sim/phases); here is only what is the
// desktop's own: its players' intents and cameras, what it draws, tells and
// saves, and the meshing of the chunks the step changed.
#include <array>
#include <set>
#include <span>
#include <unordered_set>

#include "app/design_actions.hpp"
#include "app/combat_steps.hpp"
#include "app/creature_steps.hpp"
#include "app/experience_world.hpp"
#include "app/game_state.hpp"
#include "app/host.hpp"
#include "app/player_steps.hpp"
#include "app/remote_play.hpp"
#include "common/log.hpp"
#include "render/renderer.hpp"
#include "sim/step/phases.hpp"
#include "sim/villages/raids.hpp"
#include "sim/step/saving.hpp"
#include "sim/step/streaming.hpp"
#include "ui/hud_ui.hpp"
#include "world/lighting.hpp"
#include "worldgen/power.hpp"

namespace morvatel {

namespace {

auto loop_log() { return log::get("morvatel_engine::game_loop"); }

void workshop_reset(GameState& gs) {
    if (!gs.workshop.reset_pending) return;
    gs.workshop.reset_pending = false;
    if (!gs.sim.world.is_workshop) return;
    gs.sim.world.clear();
    gs.streaming.load_queue.clear();
    gs.streaming.remesh_chunks.clear();
    gs.drop_all_chunk_meshes();
    // The room comes back as fresh void floor around the players, never from
    // the stored room: streaming only restores a save when nothing is loaded.
    for (const PlayerSlot& s : gs.players.slots) {
        ColumnKey c = sim::column_of(s.position[0], s.position[2]);
        for (std::int32_t dx = -1; dx <= 1; ++dx)
            for (std::int32_t dz = -1; dz <= 1; ++dz) sim::load_column(gs.sim, {c.x + dx, c.z + dz});
    }
    for (ColumnKey c : std::vector<ColumnKey>(gs.sim.world.loaded_columns.begin(), gs.sim.world.loaded_columns.end()))
        gs.mesh_column(c);
    gs.world_session.autosave_counter = 6000;
    loop_log()->info("Workshop room reset to the void floor (skin catalogue kept).");
}

void autosave(GameState& gs) {
    // The writer reports on its own thread's schedule; a failure is told once.
    if (gs.world_session.save_writer) {
        if (auto written = gs.world_session.save_writer->poll(); written && !*written)
            loop_log()->error("Autosave failed: {}", written->error());
        else if (written && gs.world_session.save_writer->idle())
            sim::save_written(gs.sim, gs.world_session.autosave_number, save::SaveKind::Autosave);
    }
    if (++gs.world_session.autosave_counter > 5999) {
        gs.world_session.autosave_counter = 0;
        // No save holds a race's lanterns: down while the save is gathered, then straight back up.
        race_play::take_down_beacon(gs);
        auto saved = gs.autosave_current_world();
        race_play::put_up_beacon(gs);
        if (!saved) loop_log()->error("Autosave failed: {}", saved.error());
    }
}

// The held hotbar slot, spoken once per change while narration is on; it
// reaches the player as a caption in the notice line.
void narration(GameState& gs) {
    if (!gs.display.settings.narration_enabled || gs.players.slots.empty()) return;
    const PlayerSlot& s = gs.players.slots[0];
    std::size_t n = s.hotbar_slot;
    const Slot* held = n < HOTBAR_SLOTS ? &s.inventory.slots[n] : nullptr;
    std::string line = held && *held ? fmt::format("Slot {}: {}", n + 1, hud_ui::item_name((*held)->item, gs.sim.registry))
                                     : fmt::format("Slot {}: empty", n + 1);
    if (auto spoken = gs.display.narrator.next(line)) gs.hud.play.show(*spoken, 2.0);
}

// Village discovery every 20 ticks: which villages each player has seen is the desktop's.
void discover_villages(GameState& gs) {
    if (gs.sim.clock.tick_count % 20 != 0) return;
    std::vector<std::set<GridCell>*> visited;
    for (PlayerSlot& s : gs.players.slots) visited.push_back(&s.visited_villages);
    if (auto found = raid::discover_villages(gs.sim.world, gs.player_list(), visited)) gs.hud.play.show(*found, 3.0);
}


// Twice a second is enough for markers; a finished guide goes at once.
void build_guide_markers(GameState& gs) {
    std::vector<build_guide::Marker> markers;
    if (gs.plans.build_guide) {
        if (gs.sim.clock.tick_count % 10 != 0) return;
        auto refreshed = build_guide::refresh(*gs.plans.build_guide, gs.sim.world);
        if (refreshed.finished) {
            gs.plans.build_guide.reset();
            gs.hud.play.show(build_guide::FINISHED_TEXT, 4.0);
        }
        markers = std::move(refreshed.markers);
    }
    if (gs.renderer)
        for (std::size_t slot = 0; slot < gs.players.slots.size(); ++slot) gs.renderer->set_build_guide_markers(slot, markers);
}

// Spawn markers, the build guide's, then the beam lines every 4th tick.
void markers(GameState& gs) {
    creature_steps::spawn_markers(gs);
    build_guide_markers(gs);
    if (!gs.renderer || gs.sim.clock.tick_count % 4 != 0) return;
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
    for (std::size_t slot = 0; slot < gs.players.slots.size(); ++slot) gs.renderer->set_beam_lines(slot, lines);
}

void fill_players(GameState& gs, sim::TickContext& ctx) {
    ctx.players = gs.player_list();
    ctx.world_players = host::world_players(gs);
    ctx.guests = host::guests(gs);
}

struct DesktopTickHost final : sim::TickHost {
    GameState& gs;
    explicit DesktopTickHost(GameState& state) : gs(state) {}

    void own_step(sim::HostStep step, sim::TickContext& ctx) override {
        using sim::HostStep;
        // What the rules told so far shows before anything the host's own part tells.
        gs.hud.play.show_notices(gs.sim.notices);
        switch (step) {
            case HostStep::Requests:
                workshop_reset(gs);
                experience_world::install_pending(gs);
                design_actions::adopt_pending(gs);
                break;
            case HostStep::Race:
                race_play::tick(gs);
                if (gs.renderer) {
                    gs.renderer->set_trial_ghost(0, race_play::ghost_boxes(gs.trial));
                    gs.renderer->set_trial_beacon(0, race_play::beacon_at(gs));
                }
                break;
            case HostStep::Autosave: autosave(gs); break;
            case HostStep::DesignWardrobe: design_actions::tick(gs); break;
            case HostStep::VillageDiscovery: discover_villages(gs); break;
            case HostStep::MovePlayers:
                player_steps::run(gs, gs.hud.play);
                fill_players(gs, ctx);
                break;
            case HostStep::StreamColumns: break;  // the frame streams the desktop's columns
            case HostStep::RiderCameras: player_steps::rider_cameras(gs); break;
            case HostStep::GuestPickups: host::guest_pickups(gs); break;
            case HostStep::Markers: markers(gs); break;
            case HostStep::Narration: narration(gs); break;
            case HostStep::PlayerDeaths: combat_steps::player_deaths(gs); break;
            case HostStep::Respawn: combat_steps::respawn_when_asked(gs); break;
        }
    }

    void redraw(const sim::Redraw& changed) override {
        std::unordered_set<ChunkKey, ChunkKeyHash> keys(changed.chunks.begin(), changed.chunks.end());
        const auto& outbox = gs.sim.changes;
        for (std::size_t i = changed.from; i < outbox.size(); ++i)
            keys.insert(chunk_key_of(outbox[i].x, outbox[i].y, outbox[i].z));
        for (const BlockPos& p : changed.relit) gs.rebuild_chunks_for_lighting(p);
        for (ChunkKey k : keys) {
            if (!changed.at_once) {
                gs.streaming.remesh_chunks.insert(k);
                continue;
            }
            gs.streaming.remesh_chunks.erase(k);
            if (gs.sim.world.get_chunk(k)) gs.mesh_and_upload(k);
        }
    }

    void lightning(BlockPos base, std::uint64_t seed) override {
        gs.display.frame_effects.particles.bolt({base.x + 0.5f, static_cast<float>(base.y), base.z + 0.5f}, seed, 40.0f);
        if (gs.display.audio) gs.display.audio->thunder();
    }

    bool sneaking(std::size_t slot) const override {
        const auto it = gs.hud.play.sneaking.find(slot);
        return it != gs.hud.play.sneaking.end() && it->second;
    }
};

}  // namespace

void GameState::tick() {
    DesktopTickHost host(*this);
    sim::TickContext ctx{sim, host, {}, {}, {}, hud.ui.difficulty == "peaceful"};
    fill_players(*this, ctx);
    sim::run_phases(remote_play::joined(net) ? sim::joined_phases() : sim::desktop_phases(), ctx, clocks.phase_trace);
    hud.play.show_notices(sim.notices);
}

}  // namespace morvatel
