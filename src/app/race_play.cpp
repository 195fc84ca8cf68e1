#include "app/race_play.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/game_state.hpp"
#include "app/run_start.hpp"
#include "app/scenario_play.hpp"
#include "scenario/guide_lines.hpp"
#include "scenario/trials.hpp"
#include "sim/blocks/living.hpp"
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

// The first block from y 95 down that `see_through` does not pass; 62 for none.
template <class SeeThrough>
std::int32_t top_block(const World& world, std::int32_t x, std::int32_t z, SeeThrough see_through) {
    for (std::int32_t y = 95; y >= 1; --y)
        if (!see_through(world.get_block(x, y, z), y)) return y;
    return 62;
}

// The race's own blocks are drawn, with the light they move, and sent to guests.
void take_changes(GameState& gs, const sim::RuleChanges& out) {
    for (const BlockChange& c : out.changes) {
        gs.sim.changes.push_back(c);
        gs.rebuild_chunk_at({c.x, c.y, c.z});
    }
    for (BlockPos p : out.relit) gs.rebuild_chunks_for_lighting(p);
}

// A world made for this race (its metadata's mark) may lose the trees it grew;
// any other world is the player's.
bool own_course(const GameState& gs, std::string_view id) {
    const trials::TrialDef* def = trials::find_def(id);
    return def && scenario_play::in_own_world(gs, def->name);
}

// What the world grew and no one placed: trees and plants, not fluids or
// anything holding a record.
bool grown(const GameState& gs, BlockPos p) {
    const World& w = gs.sim.world;
    const std::uint16_t b = w.get_block(p.x, p.y, p.z);
    if (b == block::AIR || b == block::WATER || b == block::LAVA || b == BEACON_BLOCK) return false;
    if (!is_tree(b) && gs.sim.registry.is_solid(b)) return false;
    return !w.is_placed(p.x, p.y, p.z) && !w.block_entities.contains(p);
}

// Trees and plants within `radius` of (x, z), from the ground up, give way:
// a runner in foliage sees neither the line nor the beacon.
void clear_around(GameState& gs, std::int32_t x, std::int32_t z, std::int32_t ground, std::int32_t radius) {
    World& w = gs.sim.world;
    sim::RuleChanges out;
    for (std::int32_t dx = -radius; dx <= radius; ++dx)
        for (std::int32_t dz = -radius; dz <= radius; ++dz)
            for (std::int32_t y = ground + 1; y <= ground + CLEAR_HEIGHT; ++y) {
                const BlockPos p{x + dx, y, z + dz};
                if (!grown(gs, p)) continue;
                const std::uint16_t was = w.get_block(p.x, p.y, p.z);
                {
                    NaturalChanges natural(w);
                    w.set_meta(p, 0);
                }
                sim::set_natural_block(gs.sim, out, p, block::AIR);
                if (is_any_log_block(was)) gs.sim.leaf_decay.on_log_broken(p, w);
            }
    take_changes(gs, out);
}

// Where a runner or a beacon stands: on the ground the race cleared in its own
// world, on top of whatever is there in any other.
std::int32_t standing_at(GameState& gs, std::int32_t x, std::int32_t z, std::int32_t radius) {
    const ActiveTrial& t = *gs.trial.active;
    const World& w = gs.sim.world;
    if (!own_course(gs, t.id))
        // Looking through a beacon of this race that came back with its column.
        return top_block(w, x, z, [&](std::uint16_t b, std::int32_t y) {
            return b == block::AIR || b == block::WATER || (b == BEACON_BLOCK && !w.is_placed(x, y, z));
        });
    const std::int32_t ground = ground_at(w, gs.sim.registry, x, z);
    clear_around(gs, x, z, ground, radius);
    return ground;
}

// The lanterns go only into air, so nothing is ever built over.
void build_beacon(GameState& gs, std::int32_t x, std::int32_t z) {
    ActiveTrial& t = *gs.trial.active;
    if (t.beacon_built) return;
    const std::int32_t ground = standing_at(gs, x, z, 1);
    sim::RuleChanges out;
    for (std::int32_t dy = 1; dy <= 3; ++dy) {
        const BlockPos p{x, ground + dy, z};
        const std::uint16_t b = gs.sim.world.get_block(p.x, p.y, p.z);
        if (b == BEACON_BLOCK && !gs.sim.world.is_placed(p.x, p.y, p.z)) {
            t.beacon.push_back(p);  // this race's own, back with its column
            continue;
        }
        if (b != block::AIR) continue;
        sim::set_natural_block(gs.sim, out, p, BEACON_BLOCK);
        t.beacon.push_back(p);
    }
    take_changes(gs, out);
    t.beacon_built = true;
    t.finish[1] = static_cast<float>(ground) + 1.0f;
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
    return top_block(world, x, z, [](std::uint16_t b, std::int32_t) { return b == block::AIR || b == block::WATER; });
}

std::int32_t ground_at(const World& world, const BlockRegistry& registry, std::int32_t x, std::int32_t z) {
    return top_block(world, x, z, [&](std::uint16_t b, std::int32_t) {
        return b == block::AIR || b == block::WATER || b == BEACON_BLOCK || is_tree(b) || !registry.is_solid(b);
    });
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
    // The beacon sets the finish's height as it goes up.
    t.finish = {static_cast<float>(def->finish_x) + 0.5f, UNKNOWN_GROUND, static_cast<float>(def->finish_z) + 0.5f};
    t.finish_radius = def->finish_radius;
    t.on_line = false;
    take_down_beacon(gs);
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
    const std::int32_t ground = standing_at(gs, def->start_x, def->start_z, 2);
    PlayerSlot& p = gs.players.slots[0];
    p.position = {static_cast<float>(def->start_x) + 0.5f, static_cast<float>(ground) + 1.0f,
                  static_cast<float>(def->start_z) + 0.5f};
    p.velocity = {};
    // Forward is (-sin yaw, -cos yaw): face the finish, eyes level.
    const double dx = def->finish_x - def->start_x, dz = def->finish_z - def->start_z;
    p.yaw = p.camera.yaw = static_cast<float>(std::atan2(-dx, -dz));
    p.pitch = p.camera.pitch = 0.0f;
    t.on_line = true;
    t.line = p.position;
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

void put_up_beacon(GameState& gs) {
    if (!gs.trial.active) return;
    ActiveTrial& t = *gs.trial.active;
    // A finish column that loads late, or again after it left play with
    // its lanterns, gets its beacon.
    const std::int32_t fx = floor_to_i32(t.finish[0]), fz = floor_to_i32(t.finish[2]);
    if (gs.finish_column_loaded(fx, fz)) {
        build_beacon(gs, fx, fz);
    } else {
        t.beacon.clear();
        t.beacon_built = false;
    }
}

void tick(GameState& gs) {
    if (!gs.trial.active || gs.players.slots.empty()) return;
    ActiveTrial& t = *gs.trial.active;
    put_up_beacon(gs);
    // Nothing counts before the runner can see and move.
    if (!t.on_line || run_start::held(gs.trial)) return;
    const PlayerSlot& p = gs.players.slots[0];
    if (!t.clock_started) {
        // Measured from the spot on the line, so the time and the ghost are
        // the run's alone, not how long the first frames took to come.
        const trials::TrialDef* def = trials::find_def(t.id);
        const bool moved = std::hypot(p.position[0] - t.line[0], p.position[2] - t.line[2]) > 1e-3f;
        if (def && def->clock_starts_on_move && !moved) return;
        t.clock_started = true;
    }
    if (t.running && !t.finished) {
        if (t.frames.size() < MAX_GHOST_FRAMES) t.frames.push_back(GhostFrame{p.position, p.yaw, p.pitch});
        if (t.elapsed != UINT32_MAX) ++t.elapsed;
    }
    const double dx = static_cast<double>(p.position[0]) - t.finish[0];
    const double dz = static_cast<double>(p.position[2]) - t.finish[2];
    const double r = t.finish_radius;
    if (dx * dx + dz * dz > r * r) return;
    take_down_beacon(gs);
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

bool stop(GameState& gs) {
    if (!gs.trial.active) return false;
    take_down_beacon(gs);
    gs.trial.active.reset();
    return true;
}

void take_down_beacon(GameState& gs) {
    if (!gs.trial.active) return;
    ActiveTrial& t = *gs.trial.active;
    sim::RuleChanges out;
    // A lantern the player broke meanwhile is theirs to have taken.
    for (BlockPos p : t.beacon)
        if (gs.sim.world.is_loaded_at(p.x, p.z) && gs.sim.world.get_block(p.x, p.y, p.z) == BEACON_BLOCK)
            sim::set_natural_block(gs.sim, out, p, block::AIR);
    take_changes(gs, out);
    t.beacon.clear();
    t.beacon_built = false;
}

void restart(GameState& gs) {
    std::string id = gs.trial.active ? gs.trial.active->id : gs.trial.result ? gs.trial.result->id : std::string();
    gs.trial.result.reset();
    if (!id.empty()) start_trial(gs, id);
}

}  // namespace morvatel::race_play
