// The desktop's side of loading and streaming: the loading stages and the
// meshes of columns the shared streaming brings into play or takes out.
#include "app/chunk_stream.hpp"
#include "app/world_entry.hpp"
#include "save/world_meta.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "app/chunk_meshes.hpp"
#include "app/game_state.hpp"
#include "app/host.hpp"
#include "app/menu_flow.hpp"
#include "app/remote_play.hpp"
#include "app/spawn_choice.hpp"
#include "app/workshop_frame.hpp"
#include "common/log.hpp"
#include "sim/step/saving.hpp"
#include "sim/step/streaming.hpp"
#include "sim/villages/tavrik.hpp"
#include "save/save.hpp"
#include "server/edited_columns.hpp"
#include "world/block_ids.hpp"
#include "world/lighting.hpp"
#include "worldgen/column_gen.hpp"

namespace morvatel {

namespace {

auto stream_log() { return log::get("morvatel_engine::chunk_stream"); }

constexpr std::size_t MAX_LOCAL_PLAYERS = 4;

bool column_has_chunk(const World& w, ColumnKey c) {
    for (std::int32_t y = 0; y < 6; ++y)
        if (w.get_chunk({c.x, y, c.z})) return true;
    return false;
}

// A world that cannot be read is never played: a fresh one in its place could
// never be saved, and what the failed reader left must not leak into the next.
void leave_unreadable_world(GameState& gs, const std::string& reason) {
    const std::string folder = gs.world_session.name;
    stream_log()->warn("Failed to load world: {}. Back to the lobby.", reason);
    gs.reset_for_new_world(folder);
    gs.world_session.in_play = false;
    gs.world_session.save_blocked = true;
    refuse_world(gs, folder, reason);
}

}  // namespace

namespace chunk_stream {

ColumnKey column_of(float x, float z) { return sim::column_of(x, z); }

std::array<std::int32_t, 3> find_surface_spawn(const World& world, const BiomeGenerator& biomes, std::int32_t x0,
                                               std::int32_t z0) {
    return sim::find_surface_spawn(world, biomes, x0, z0);
}

}  // namespace chunk_stream

PlayerList GameState::player_list() {
    PlayerList list;
    for (PlayerSlot& s : players.slots) list.push_back(&s);
    return list;
}

void GameState::mesh_column(ColumnKey c) {
    const World& world = sim.world;
    for (std::int32_t y = 0; y < 6; ++y)
        if (world.get_chunk({c.x, y, c.z})) mesh_and_upload({c.x, y, c.z});
    const ColumnKey around[4] = {{c.x - 1, c.z}, {c.x + 1, c.z}, {c.x, c.z - 1}, {c.x, c.z + 1}};
    // The neighbours' faces along the shared edge change: they wait their turn.
    for (ColumnKey n : around) {
        if (!world.is_column_loaded(n.x, n.z)) continue;
        for (std::int32_t y = 0; y < 6; ++y)
            if (world.get_chunk({n.x, y, n.z})) streaming.remesh_chunks.insert({n.x, y, n.z});
    }
}

bool GameState::finish_column_loaded(std::int32_t x, std::int32_t z) const {
    return column_has_chunk(sim.world, {x >> 4, z >> 4});
}

Result<bool> GameState::restore_saved_world() {
    bool autosave = save::has_autosave(world_session.name);
    if (!autosave && !save::world_exists(world_session.name)) return false;
    if (autosave) stream_log()->info("Autosave found for '{}' — recovering from crash...", world_session.name);
    else stream_log()->info("Loading saved world '{}'...", world_session.name);
    auto loaded = sim::load_world(sim, world_session.name, true);
    if (!loaded) return fail(loaded.error());
    std::size_t wanted = loaded->players.size();
    if (wanted > MAX_LOCAL_PLAYERS)
        stream_log()->warn("The save holds {} players; only {} can play on one screen", wanted, MAX_LOCAL_PLAYERS);
    for (std::size_t i = players.slots.size(); i < std::min(wanted, MAX_LOCAL_PLAYERS); ++i) {
        const auto& p = loaded->players[i];
        std::array<float, 3> at = {p.x, p.y, p.z};
        if (!std::all_of(at.begin(), at.end(), [](float v) { return std::isfinite(v); })) at = {0.5f, 80.0f, 0.5f};
        players.slots.push_back(PlayerSlot::create(static_cast<std::uint32_t>(i), at, 0.5f));
    }
    sim::restore_players(player_list(), *loaded, {0.5f, 80.0f, 0.5f});
    world_entry::restore_local_owners(*this);
    world_entry::apply_world_switches(*this, save::load_world_meta(world_session.name));
    stream_log()->info("Restored saved world '{}' ({} entities). Queuing chunk build.", world_session.name, sim.entities.size());
    return true;
}

void GameState::begin_load() {
    std::int32_t r = render_distance();
    if (players.slots.empty()) players.slots.push_back(PlayerSlot::create(0, {0.5f, 80.0f, 0.5f}, 16.0f / 9.0f));
    const Result<bool> restored = world_session.in_play ? restore_saved_world() : Result<bool>(false);
    if (!restored) {
        leave_unreadable_world(*this, restored.error());
        return;
    }
    if (!*restored) start_fresh_world();
    apply_pending_spawn(*this);

    ColumnKey c0 = sim::column_of(players.slots[0].position[0], players.slots[0].position[2]);
    std::vector<ColumnKey> cols = sim::columns_around(c0, r);
    std::unordered_set<ColumnKey, ColumnKeyHash> seen(cols.begin(), cols.end());
    // Columns the save brought come too, wherever they are.
    for (ColumnKey c : sim.world.loaded_columns)
        if (seen.insert(c).second) cols.push_back(c);
    auto d2 = [&](ColumnKey a) {
        std::int64_t dx = std::int64_t(a.x) - c0.x, dz = std::int64_t(a.z) - c0.z;
        return dx * dx + dz * dz;
    };
    std::stable_sort(cols.begin(), cols.end(), [&](ColumnKey a, ColumnKey b) { return d2(a) < d2(b); });
    streaming.load_queue.assign(cols.begin(), cols.end());
    streaming.load_waiting = std::unordered_set<ColumnKey, ColumnKeyHash>(cols.begin(), cols.end());
    streaming.load_unmeshed.clear();
}

void GameState::start_fresh_world() {
    // A new world of our own has its folder from the start, so a gem found
    // before the first save is still recorded there.
    if (world_session.in_play && !world_session.save_blocked && !remote_play::joined(net)) sim.save_folder = world_session.name;
    // Fresh world: the 3x3 columns around the origin, then a place to stand.
    // Made side by side on the workers, merged in this order.
    std::vector<ColumnKey> first;
    for (std::int32_t cx = -1; cx <= 1; ++cx)
        for (std::int32_t cz = -1; cz <= 1; ++cz) first.push_back({cx, cz});
    sim::load_columns(sim, first);
    std::array<std::int32_t, 3> spawn{8, 80, 8};
    if (!sim.world.is_workshop && sim.world.world_type != "flat")
        spawn = sim::find_surface_spawn(sim.world, sim.biomes, 0, 0);
    PlayerSlot& p0 = players.slots[0];
    p0.position = {static_cast<float>(spawn[0]) + 0.5f, static_cast<float>(spawn[1]), static_cast<float>(spawn[2]) + 0.5f};
    p0.spawn_point = p0.position;
    p0.velocity = {};
    stream_log()->info("Fresh world spawn at ({}, {}, {}).", spawn[0], spawn[1], spawn[2]);
    // A fresh Creative Workshop hands its first player the Bellows; the notice
    // lasts long enough to outlive the loading screen.
    if (sim.world.is_workshop && sim.play_mode == PlayMode::Creative && !workshop_frame::give_bellows(p0.inventory))
        hud.play.show("No room for the Bellows — make a gap in your bag and /give bellows.", 12.0);
    if (sim.world.world_type == "testlab") tavrik::give_test_lab_kit(p0.inventory);
    for (auto& s : players.slots) s.camera.mode = display.settings.default_camera_mode;
}

std::size_t GameState::step_load(std::size_t max) {
    // The columns further along the queue are made on the workers meanwhile;
    // each is still merged in queue order.
    constexpr std::size_t LOOK_AHEAD = 64;
    std::size_t asked = 0;
    for (ColumnKey c : streaming.load_queue) {
        if (asked++ == LOOK_AHEAD) break;
        (void)sim::request_column(sim, c, streaming.load_queue.front());
    }
    // A column is meshed once, when none of the eight around it is still to
    // come: meshed earlier, its edges would be meshed again as each arrived.
    auto mesh_once = [&](ColumnKey c) {
        if (!streaming.load_unmeshed.contains(c)) return;
        for (std::int32_t dx = -1; dx <= 1; ++dx)
            for (std::int32_t dz = -1; dz <= 1; ++dz)
                if (streaming.load_waiting.contains({c.x + dx, c.z + dz})) return;
        streaming.load_unmeshed.erase(c);
        for (std::int32_t y = 0; y < 6; ++y)
            if (sim.world.get_chunk({c.x, y, c.z})) mesh_and_upload({c.x, y, c.z});
    };
    for (std::size_t n = 0; n < max && !streaming.load_queue.empty(); ++n) {
        ColumnKey c = streaming.load_queue.front();
        streaming.load_queue.pop_front();
        streaming.load_waiting.erase(c);
        sim::load_column(sim, c);
        streaming.load_unmeshed.insert(c);
        for (std::int32_t dx = -1; dx <= 1; ++dx)
            for (std::int32_t dz = -1; dz <= 1; ++dz) mesh_once({c.x + dx, c.z + dz});
    }
    if (streaming.load_queue.empty()) {
        // Whatever a cleared queue left waiting.
        streaming.load_waiting.clear();
        std::vector<ColumnKey> rest(streaming.load_unmeshed.begin(), streaming.load_unmeshed.end());
        std::ranges::sort(rest, {}, [](ColumnKey c) { return std::pair{c.x, c.z}; });
        for (ColumnKey c : rest) mesh_once(c);
    }
    return streaming.load_queue.size();
}

void GameState::repair_void_columns() {
    if (players.slots.empty()) return;
    ColumnKey c0 = sim::column_of(players.slots[0].position[0], players.slots[0].position[2]);
    // They are meshed when the next streaming step brings them into play.
    (void)sim::repair_void_columns(sim, c0, render_distance());
}

void GameState::stream_chunks() {
    if (players.slots.empty()) return;
    // Nothing in play and nothing coming is a world not loaded yet; a player who
    // jumped far away has left nothing behind but has columns on the way.
    if (sim.world.loaded_columns.empty() && sim.builds.in_flight.empty()) {
        begin_load();
        step_load(std::numeric_limits<std::size_t>::max());
        return;
    }
    std::vector<sim::StreamCentre> centres;
    for (const auto& s : players.slots) centres.push_back({sim::column_of(s.position[0], s.position[2]), render_distance()});
    // A hosted world stays in play around its guests too.
    for (const sim::StreamCentre& c : host::guest_centres(*this)) centres.push_back(c);
    const std::size_t budget = chunk_meshes::frame_budget(4, clocks.frame_dt);
    auto step = streaming.stream_waits ? sim::stream(sim, centres, budget) : sim::stream_unwaiting(sim, centres, budget);
    for (ColumnKey c : step.loaded) mesh_column(c);
    for (ColumnKey c : step.dropped)
        for (std::int32_t y = 0; y < 6; ++y) remove_chunk_meshes({c.x, y, c.z});
    // A joined game is never saved: what the server sent is kept while the
    // server still counts it as sent, and no longer.
    if (remote_play::joined(net) && !step.dropped.empty()) {
        std::vector<ColumnKey> at;
        for (const auto& s : players.slots) at.push_back(sim::column_of(s.position[0], s.position[2]));
        (void)sim::let_go_of_parked(sim, at, std::max(render_distance() + 2, edited_columns::GUEST_KEEPS_COLUMNS));
    }
}

void GameState::take_ground_from_server() {
    for (ColumnKey c : sim::take_ground_from_server(sim)) {
        for (std::int32_t y = 0; y < WORLD_HEIGHT / 16; ++y) remove_chunk_meshes({c.x, y, c.z});
        streaming.load_unmeshed.erase(c);
        hud.screens_ui.minimap.forget(c);
    }
    hud.screens_ui.map.needs_redraw = true;
}

void GameState::reset_for_new_world(const std::string& name) {
    sim::reset(sim, sim.biomes.seed, DESKTOP_START_TIME);
    streaming.load_queue.clear();
    streaming.load_waiting.clear();
    streaming.load_unmeshed.clear();
    streaming.remesh_chunks.clear();
    drop_all_chunk_meshes();
    exhibit_pictures::reset(*this);
    world_session.name = name;
    world_session.autosave_counter = 0;
    sim.changes.clear();
    // A scenario belongs to the world it was started in.
    scenario.state.reset();
    scenario.pending.reset();
    trial.active.reset();
    trial.result.reset();
    trial.start_hold = {};
    replay.recorder.reset();
    scenario.challenge_board_open = false;
    workshop.wardrobe_open = false;
    workshop.painter.close();
    rig_studio.open = false;
    workshop.wardrobe_rename.buffer.reset();
    scenario.guide_brief.reset();
    scenario.test_board.reset();
    // A build guide belongs to the world it was laid in.
    plans.build_guide.reset();
    for (auto& s : players.slots) {
        s.position = {0.5f, 80.0f, 0.5f};
        s.velocity = {};
    }
}

}  // namespace morvatel
