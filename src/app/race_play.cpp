#include "app/race_play.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/game_state.hpp"
#include "app/run_start.hpp"
#include "scenario/guide_lines.hpp"
#include "scenario/trials.hpp"
#include "sim/step/streaming.hpp"
#include "world/block_ids.hpp"
#include "world/block.hpp"
#include "worldgen/leaf_decay.hpp"

namespace morvatel::race_play {

namespace {

constexpr double TOAST_SECONDS = 5.0;
constexpr auto BRIEF_SECONDS = std::chrono::seconds(12);
constexpr std::array<float, 4> BEST_COLOUR{0.45f, 0.85f, 1.0f, 0.8f};
constexpr std::array<float, 4> RIVAL_COLOUR{1.0f, 0.65f, 0.24f, 0.8f};
// Above the tallest tree the generator grows.
constexpr std::int32_t CLEAR_HEIGHT = 14;
// Where the beacon's pillar starts while its ground is not made yet.
constexpr float UNKNOWN_GROUND = 64.0f;

bool is_tree(std::uint16_t id) { return is_any_log_block(id) || leaf_decay::is_leaf(id); }

// Trees and plants within `radius` of (x, z), from the ground up, give way:
// a runner in foliage sees neither the line nor the beacon.
void clear_around(GameState& gs, std::int32_t x, std::int32_t z, std::int32_t ground, std::int32_t radius) {
    World& w = gs.sim.world;
    for (std::int32_t dx = -radius; dx <= radius; ++dx)
        for (std::int32_t dz = -radius; dz <= radius; ++dz)
            for (std::int32_t y = ground + 1; y <= ground + CLEAR_HEIGHT; ++y) {
                const std::uint16_t b = w.get_block(x + dx, y, z + dz);
                if (b == block::AIR || b == block::WATER || b == BEACON_BLOCK) continue;
                if (!is_tree(b) && gs.sim.registry.is_solid(b)) continue;
                w.set_block(x + dx, y, z + dz, block::AIR);
                gs.rebuild_chunk_at({x + dx, y, z + dz});
            }
}

void build_beacon(GameState& gs, std::int32_t x, std::int32_t z) {
    const std::int32_t ground = ground_at(gs.sim.world, gs.sim.registry, x, z);
    if (gs.sim.world.get_block(x, ground + 1, z) == BEACON_BLOCK) return;
    clear_around(gs, x, z, ground, 1);
    for (std::int32_t dy = 1; dy <= 3; ++dy) {
        gs.sim.world.set_block(x, ground + dy, z, BEACON_BLOCK);
        gs.rebuild_chunk_at({x, ground + dy, z});
    }
    if (gs.trial.active) gs.trial.active->finish[1] = static_cast<float>(ground) + 1.0f;
}

bool start_ground_in_play(const GameState& gs, const trials::TrialDef& def) {
    const ColumnKey c{def.start_x >> 4, def.start_z >> 4};
    for (std::int32_t dx = -1; dx <= 1; ++dx)
        for (std::int32_t dz = -1; dz <= 1; ++dz)
            if (!gs.sim.world.is_column_loaded(c.x + dx, c.z + dz)) return false;
    return true;
}

std::uint32_t rounded_u32(double v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return UINT32_MAX;
    return static_cast<std::uint32_t>(std::round(v));
}

}  // namespace

std::int32_t surface_at(const World& world, std::int32_t x, std::int32_t z) {
    for (std::int32_t y = 95; y >= 1; --y) {
        const auto b = world.get_block(x, y, z);
        if (b != block::AIR && b != block::WATER) return y;
    }
    return 62;
}

std::int32_t ground_at(const World& world, const BlockRegistry& registry, std::int32_t x, std::int32_t z) {
    for (std::int32_t y = 95; y >= 1; --y) {
        const auto b = world.get_block(x, y, z);
        if (b == block::AIR || b == block::WATER || b == BEACON_BLOCK || is_tree(b) || !registry.is_solid(b)) continue;
        return y;
    }
    return 62;
}

void start_trial(GameState& gs, std::string_view id) {
    const trials::TrialDef* def = trials::find_def(id);
    if (!def || gs.players.slots.empty()) return;
    // The start columns not in play yet are made on the workers; streaming
    // takes them in around the runner, who waits on the start column.
    const ColumnKey start_col{def->start_x >> 4, def->start_z >> 4};
    for (std::int32_t dx = -1; dx <= 1; ++dx)
        for (std::int32_t dz = -1; dz <= 1; ++dz)
            (void)sim::request_column(gs.sim, {start_col.x + dx, start_col.z + dz}, start_col);
    PlayerSlot& p = gs.players.slots[0];
    p.position[0] = static_cast<float>(def->start_x) + 0.5f;
    p.position[2] = static_cast<float>(def->start_z) + 0.5f;
    p.velocity = {};

    ActiveTrial t;
    t.id = std::string(def->id);
    t.name = std::string(def->name);
    std::string best_text;
    if (const TrialBest* best = gs.trial.bests.best(def->id)) {
        t.best_ghost = best->ghost.frames;
        best_text = trials::time_text(best->ticks);
    }
    if (auto it = gs.trial.bests.rivals.find(t.id); it != gs.trial.bests.rivals.end()) t.rival = it->second;
    const bool finish_loaded = gs.finish_column_loaded(def->finish_x, def->finish_z);
    const float finish_y = finish_loaded
                               ? static_cast<float>(ground_at(gs.sim.world, gs.sim.registry, def->finish_x, def->finish_z))
                               : UNKNOWN_GROUND - 1.0f;
    t.finish = {static_cast<float>(def->finish_x) + 0.5f, finish_y + 1.0f, static_cast<float>(def->finish_z) + 0.5f};
    t.finish_radius = def->finish_radius;
    t.on_line = false;
    gs.trial.active = std::move(t);
    if (finish_loaded) build_beacon(gs, def->finish_x, def->finish_z);
    gs.scenario.objectives_open = true;
    gs.hud.play.show(fmt::format("\u26a1 {} \u2014 go! Reach the yellow beacon.{} (H for help)", def->name,
                             best_text.empty() ? std::string(" Set the first time!")
                                               : fmt::format(" Beat your best: {}.", best_text)),
                 TOAST_SECONDS);
    gs.scenario.guide_brief.reset();
    GuideLines lines = trial_tavrik(def->id);
    if (!lines.briefing.empty())
        gs.scenario.guide_brief = GuideBrief{std::string(def->name), lines.briefing, InputClock::now() + BRIEF_SECONDS};
    (void)take_line(gs);
    run_start::hold(gs);
}

bool take_line(GameState& gs) {
    if (!gs.trial.active || gs.players.slots.empty()) return false;
    ActiveTrial& t = *gs.trial.active;
    if (t.on_line) return true;
    const trials::TrialDef* def = trials::find_def(t.id);
    if (!def) return false;
    if (!start_ground_in_play(gs, *def)) return false;
    const std::int32_t ground = ground_at(gs.sim.world, gs.sim.registry, def->start_x, def->start_z);
    clear_around(gs, def->start_x, def->start_z, ground, 2);
    PlayerSlot& p = gs.players.slots[0];
    p.position = {static_cast<float>(def->start_x) + 0.5f, static_cast<float>(ground) + 1.0f,
                  static_cast<float>(def->start_z) + 0.5f};
    p.velocity = {};
    // Forward is (-sin yaw, -cos yaw): face the finish, eyes level.
    const double dx = def->finish_x - def->start_x, dz = def->finish_z - def->start_z;
    p.yaw = p.camera.yaw = static_cast<float>(std::atan2(-dx, -dz));
    p.pitch = p.camera.pitch = 0.0f;
    t.on_line = true;
    return true;
}

std::optional<std::array<float, 3>> beacon_at(const GameState& gs) {
    if (!gs.trial.active) return std::nullopt;
    const ActiveTrial& t = *gs.trial.active;
    return std::array<float, 3>{t.finish[0], t.finish[1], t.finish[2]};
}

std::pair<std::uint32_t, std::uint32_t> race_distance(const GameState& gs) {
    if (!gs.trial.active || gs.players.slots.empty()) return {0, 0};
    const ActiveTrial& t = *gs.trial.active;
    const auto& p = gs.players.slots[0].position;
    const double dx = static_cast<double>(p[0]) - t.finish[0], dz = static_cast<double>(p[2]) - t.finish[2];
    const double d = std::sqrt(dx * dx + dz * dz);
    const trials::TrialDef* def = trials::find_def(t.id);
    const double length = def ? def->length() : std::max(d, 1.0);
    const double covered = std::min(std::max(length - d, 0.0), length);
    return {rounded_u32(covered), rounded_u32(length)};
}

void tick(GameState& gs) {
    if (!gs.trial.active || gs.players.slots.empty()) return;
    ActiveTrial& t = *gs.trial.active;
    // A finish column that loads late still gets its beacon.
    const std::int32_t fx = floor_to_i32(t.finish[0]), fz = floor_to_i32(t.finish[2]);
    if (gs.finish_column_loaded(fx, fz)) build_beacon(gs, fx, fz);
    // Nothing counts before the runner can see and move.
    if (!t.on_line || run_start::held(gs.trial)) return;
    const PlayerSlot& p = gs.players.slots[0];
    if (t.running && !t.finished) {
        if (t.frames.size() < MAX_GHOST_FRAMES) t.frames.push_back(GhostFrame{p.position, p.yaw, p.pitch});
        if (t.elapsed != UINT32_MAX) ++t.elapsed;
    }
    const double dx = static_cast<double>(p.position[0]) - t.finish[0];
    const double dz = static_cast<double>(p.position[2]) - t.finish[2];
    const double r = t.finish_radius;
    if (dx * dx + dz * dz > r * r) return;
    ActiveTrial done = std::move(t);
    gs.trial.active.reset();
    if (!done.running || done.finished) return;
    const bool first_time = gs.trial.bests.best(done.id) == nullptr;
    const bool new_best = gs.trial.bests.submit(done.id, done.elapsed, GhostRecording{done.frames});
    (void)gs.trial.bests.save(gs.trial.profile_dir);
    const std::string time = trials::time_text(done.elapsed);
    std::string text;
    if (new_best && first_time) text = fmt::format("{}   \u2b50 first time!", time);
    else if (new_best) text = fmt::format("{}   \u2b50 new best!", time);
    else {
        const TrialBest* best = gs.trial.bests.best(done.id);
        text = fmt::format("{}   (your best {})", time, best ? trials::time_text(best->ticks) : std::string());
    }
    if (done.rival) text += "\n" + trials::rival_outcome_line(*done.rival, done.elapsed);
    gs.trial.result = TrialOutcome{done.id, done.name, std::move(text), new_best};
    gs.release_cursor();
}

std::array<float, 2> lane_step(const ActiveTrial& t) {
    double dx = 0, dz = -1;
    if (const trials::TrialDef* def = trials::find_def(t.id)) {
        dx = def->finish_x - def->start_x;
        dz = def->finish_z - def->start_z;
    }
    const double n = std::hypot(dx, dz);
    if (!(n > 0)) return {GHOST_LANE, 0};
    // Right of the course: forward × up.
    return {static_cast<float>(-dz / n * GHOST_LANE), static_cast<float>(dx / n * GHOST_LANE)};
}

std::vector<GhostBox> ghost_boxes(const TrialSession& trial) {
    std::vector<GhostBox> boxes;
    if (!trial.active) return boxes;
    const ActiveTrial& t = *trial.active;
    const std::array<float, 2> lane = lane_step(t);
    // The best run's ghost keeps to the right, a rival's to the left.
    auto add = [&](const std::vector<GhostFrame>& frames, const std::array<float, 4>& colour, float side) {
        if (frames.empty()) return;
        const GhostFrame& f = frames[std::min<std::size_t>(t.elapsed, frames.size() - 1)];
        const float x = f.pos[0] + side * lane[0], y = f.pos[1], z = f.pos[2] + side * lane[1];
        boxes.emplace_back(std::array<float, 3>{x - 0.3f, y, z - 0.3f}, std::array<float, 3>{0.6f, 1.5f, 0.6f}, colour);
        boxes.emplace_back(std::array<float, 3>{x - 0.25f, y + 1.5f, z - 0.25f},
                           std::array<float, 3>{0.5f, 0.45f, 0.5f}, colour);
    };
    if (t.best_ghost) add(*t.best_ghost, BEST_COLOUR, 1.0f);
    if (t.rival) add(t.rival->ghost.frames, RIVAL_COLOUR, -1.0f);
    return boxes;
}

bool stop(TrialSession& trial) {
    if (!trial.active) return false;
    trial.active.reset();
    return true;
}

void restart(GameState& gs) {
    std::string id = gs.trial.active ? gs.trial.active->id : gs.trial.result ? gs.trial.result->id : std::string();
    gs.trial.result.reset();
    if (!id.empty()) start_trial(gs, id);
}

}  // namespace morvatel::race_play
