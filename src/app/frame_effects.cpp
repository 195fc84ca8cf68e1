/*
 * Turns simulation state into particles and sounds for the frame. run sets the particle limit and
 * time step, lets splashes, weather and near_player_one add particles, then advances them all and
 * fills fx.instances for drawing. play_sim_effects, which drains the effects queued by the
 * simulation, and footsteps are separate entry points. The particle passes keep no random
 * generator: their seeds mix the tick with a player slot, entity or block position, so the same
 * state gives the same seeds.
 */
#include "app/frame_effects.hpp"

#include <algorithm>
#include <cmath>

#include "app/audio.hpp"
#include "app/game_state.hpp"
#include "entities/entity.hpp"
#include "world/block_ids.hpp"

namespace morvatel::frame_effects {

namespace {

constexpr std::uint64_t GOLDEN = 0x9E3779B97F4A7C15ull;
constexpr std::uint32_t LAYER_STREAK = 455;

// Floors before converting, so -0.2 belongs to cell -1; a plain cast would give 0.
std::int32_t cell(float v) { return static_cast<std::int32_t>(std::floor(v)); }

float dist2(std::array<float, 3> a, std::array<float, 3> b) {
    float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

std::array<float, 3> eye_of(const PlayerSlot& s) { return {s.position[0], s.position[1] + EYE_HEIGHT, s.position[2]}; }

// A splash needs a change from dry to wet while moving down faster than 0.05, so standing in water
// or rising through it makes none. This relies on remembering last time's state for each player
// slot and each entity.
void splashes(GameState& gs, std::uint64_t tick) {
    auto& fx = gs.display.frame_effects;
    fx.slot_was_in_water.resize(gs.players.slots.size(), false);
    for (std::size_t i = 0; i < gs.players.slots.size(); ++i) {
        const PlayerSlot& s = gs.players.slots[i];
        if (s.in_water && !fx.slot_was_in_water[i] && s.velocity[1] < -0.05f) {
            fx.particles.burst_splash({s.position[0], s.position[1] + 0.2f, s.position[2]}, 10,
                                      tick ^ (std::uint64_t{i} << 17));
            if (gs.display.audio) gs.display.audio->click();
        }
        fx.slot_was_in_water[i] = s.in_water;
    }
    // The map is built afresh and replaces the old one, so entities that are gone drop out of it.
    // An entity not seen before counts as dry until now.
    std::unordered_map<std::uint64_t, bool> now;
    now.reserve(fx.entity_in_water.size());
    gs.sim.entities.each<const Position, const Velocity>([&](Entity e, const Position& p, const Velocity& v) {
        bool wet = gs.sim.world.get_block(cell(p.x), cell(p.y), cell(p.z)) == block::WATER;
        auto was = fx.entity_in_water.find(e.to_bits());
        if (wet && !(was != fx.entity_in_water.end() && was->second) && v.y < -0.05f)
            fx.particles.burst_splash({p.x, p.y + 0.1f, p.z}, 6,
                                      ((std::uint64_t{e.generation} << 40) | (std::uint64_t{e.index} << 8)) ^ tick);
        now[e.to_bits()] = wet;
    });
    fx.entity_in_water = std::move(now);
}

void weather(GameState& gs, std::uint64_t tick, float dt, bool reduced) {
    auto& fx = gs.display.frame_effects;
    fx.weather_timer += dt;
    if (fx.weather_timer < 0.15f) return;
    // Set to zero rather than reduced by 0.15, so a slow frame yields one batch and no backlog to
    // catch up on.
    fx.weather_timer = 0;
    auto& ps = fx.particles;
    for (std::size_t i = 0; i < gs.players.slots.size(); ++i) {
        auto eye = eye_of(gs.players.slots[i]);
        if (tick < gs.sim.weather.rain_until) {
            std::uint32_t n = reduced ? 9 : 18;
            for (std::uint64_t k = 0; k < n; ++k) {
                // Shifting the slot number high gives each player different drops in the same
                // tick, and the step of 977 separates the drops of one batch.
                std::uint64_t s = (std::uint64_t{i} << 40) + tick + 977 * k;
                float x = eye[0] + 12 * u(s, 0), y = eye[1] + 10 + 3 * u(s, 2), z = eye[2] + 12 * u(s, 1);
                float floor = ground_floor(gs.sim, x, y, z);
                // Rain is pushed straight into the list, so the limit must be checked here.
                if (ps.particle_list.size() >= ps.max_particles) continue;
                particles::Particle p;
                p.color = {0.62f, 0.72f, 0.92f};
                p.alpha = 0.55f;
                p.position = {x, y, z};
                p.velocity = {0, -22, 0};
                p.life = p.max_life = 3.0f;
                p.size = 0.09f;
                p.tex_layer = LAYER_STREAK;
                p.floor_y = floor;
                ps.particle_list.push_back(p);
            }
        }
        // Snow depends on the biome under the player alone, not on rain_until. Its draws use
        // indices 3 to 5 where rain uses 0 to 2.
        auto biome = gs.sim.biomes.biome_at(cell(eye[0]), cell(eye[2]));
        if (biome == Biome::Mountains || biome == Biome::SnowyTundra) {
            std::uint32_t n = reduced ? 3 : 6;
            for (std::uint64_t k = 0; k < n; ++k) {
                std::uint64_t s = (std::uint64_t{i} << 41) + tick + 1409 * k;
                float x = eye[0] + 12 * u(s, 3), y = eye[1] + 8 + 3 * u(s, 5), z = eye[2] + 12 * u(s, 4);
                ps.snow_flake({x, y, z}, s, ground_floor(gs.sim, x, y, z));
            }
        }
    }
}

// Running dust is made for every player, but bees, campfires and burning blocks are measured from
// the first player's eye only. The caller must make sure that slot 0 exists.
void near_player_one(GameState& gs, std::uint64_t tick, bool reduced) {
    auto& ps = gs.display.frame_effects.particles;
    const auto& world = gs.sim.world;
    for (std::size_t i = 0; i < gs.players.slots.size(); ++i) {
        const PlayerSlot& s = gs.players.slots[i];
        float speed = std::hypot(s.velocity[0], s.velocity[2]);
        if (speed <= 0.12f || !s.on_ground || s.in_water) continue;
        std::uint16_t under = world.get_block(cell(s.position[0]), cell(s.position[1] - 0.1f), cell(s.position[2]));
        if (under == block::AIR) continue;
        auto c = gs.sim.registry.get(under).color;
        ps.burst_chips({s.position[0], s.position[1] + 0.05f, s.position[2]}, {c[0] * 0.85f, c[1] * 0.85f, c[2] * 0.85f},
                       1, (std::uint64_t{i} << 50) ^ (tick ^ 0xD05));
    }
    auto eye = eye_of(gs.players.slots[0]);
    gs.sim.entities.each<const MobKind, const Position>([&](Entity e, const MobKind& k, const Position& p) {
        // Distances are compared squared to save the root: 576 is 24 blocks, and the 784 used for
        // smoke below is 28.
        if (k.kind != MobType::Bee || dist2({p.x, p.y, p.z}, eye) > 576) return;
        ps.bee_mote({p.x, p.y, p.z}, ((std::uint64_t{e.generation} << 44) | (std::uint64_t{e.index} << 12)) ^ tick);
    });
    std::size_t fires = 0, limit = reduced ? 2 : 4;
    for (const auto& [p, data] : world.block_entities) {
        if (fires >= limit) break;
        if (world.get_block(p.x, p.y, p.z) != block::CAMPFIRE) continue;
        std::array<float, 3> at = {p.x + 0.5f, p.y + 0.4f, p.z + 0.5f};
        if (dist2(at, eye) > 576) continue;
        // Counted before the seed test, so a campfire in range uses up the limit even when it
        // throws no ember this time.
        ++fires;
        auto seed = static_cast<std::uint64_t>((std::int64_t{p.x} << 22) ^ std::int64_t{p.z}) ^ tick;
        // The shifted x leaves the lowest bit alone, so only z and the tick decide: at z 3, tick 7
        // gives an even seed and an ember, tick 8 an odd one and none. A campfire thus emits on
        // alternate ticks.
        if (seed % 2 == 0) ps.burst_embers(at, 1, seed);
    }
    std::size_t smokes = 0, smoke_limit = reduced ? 4 : 8;
    // Within this loop the name cell means the map's value and hides the helper function, so the
    // helper cannot be called here.
    for (const auto& [p, cell] : gs.sim.fire.burning) {
        if (smokes >= smoke_limit) break;
        std::array<float, 3> at = {p.x + 0.5f, p.y + 0.6f, p.z + 0.5f};
        if (dist2(at, eye) > 784) continue;
        ++smokes;
        auto seed = static_cast<std::uint64_t>((std::int64_t{p.x} << 20) ^ std::int64_t{p.y} ^ (std::int64_t{p.z} << 4)) ^ tick;
        ps.burst_smoke(at, 1, seed);
        if (seed % 3 == 0) ps.burst_embers(at, 1, seed);
    }
}

}  // namespace

// Draws separate values from one seed: each index k shifts the seed by another multiple of GOLDEN,
// so a caller needing independent values must pass different indices.
float u(std::uint64_t s, std::uint64_t k) { return particles::sr(s + k * GOLDEN); }

// A clock reading before last gives 0, and a long pause is cut to 0.1 s. last moves to now either
// way, so after a 0.5 s stall the other 0.4 s are dropped, not made up later.
float take_dt(std::chrono::steady_clock::time_point& last, std::chrono::steady_clock::time_point now) {
    float dt = now < last ? 0.0f : std::chrono::duration<float>(now - last).count();
    last = now;
    return std::min(dt, 0.1f);
}

// Searches down from the cell of y through 64 more and returns just above the first block that is
// not air, water included: a block at 63 gives 64.05. If there is none, the floor lies 80 below y.
// The 64-bit counter keeps y0 - 64 from overflowing.
float ground_floor(const SimState& sim, float x, float y, float z) {
    std::int32_t cx = cell(x), cz = cell(z), y0 = cell(y);
    for (std::int64_t cy = y0; cy >= std::int64_t{y0} - 64; --cy)
        if (sim.world.get_block(cx, static_cast<std::int32_t>(cy), cz) != block::AIR) return static_cast<float>(cy) + 1.05f;
    return y - 80;
}

// Sounds are skipped when there is no audio, while particles are still made. The list is cleared
// in either case, so each effect plays once and none pile up in silence.
void play_sim_effects(GameState& gs) {
    for (const SimEffect& e : gs.sim.effects) {
        switch (e.kind) {
        case SimEffect::Kind::UseTone:
            if (gs.display.audio) gs.display.audio->click();
            break;
        case SimEffect::Kind::TakeTone:
            if (gs.display.audio) gs.display.audio->pickup_chime();
            break;
        case SimEffect::Kind::BreakNoise:
            if (gs.display.audio) gs.display.audio->thud();
            break;
        case SimEffect::Kind::FirstGemChime:
            if (gs.display.audio) gs.display.audio->play_rivoder_block();
            break;
        case SimEffect::Kind::PoofGreen: gs.display.frame_effects.particles.poof_green(e.at, e.count, e.seed); break;
        case SimEffect::Kind::Smoke: gs.display.frame_effects.particles.burst_smoke(e.at, e.count, e.seed); break;
        case SimEffect::Kind::Blast: {
            auto& ps = gs.display.frame_effects.particles;
            ps.burst_chips(e.at, {0.35f, 0.3f, 0.25f}, e.count, e.seed);
            // Each burst gets its own variation of the seed, so chips, smoke and embers do not
            // start from the same one.
            ps.burst_smoke(e.at, e.count, e.seed ^ 0x5A5A);
            ps.burst_embers(e.at, e.count / 2, e.seed ^ 0xE3B);
            if (gs.display.audio) gs.display.audio->blast();
            break;
        }
        }
    }
    gs.sim.effects.clear();
}

void footsteps(GameState& gs, std::chrono::steady_clock::time_point now) {
    if (!gs.display.audio) return;
    for (const PlayerSlot& s : gs.players.slots)
        if (s.on_ground && std::hypot(s.velocity[0], s.velocity[2]) > 0.01f) gs.display.audio->footstep(now);
}

void run(GameState& gs, std::chrono::steady_clock::time_point now) {
    auto& fx = gs.display.frame_effects;
    auto& ps = fx.particles;
    ps.max_particles = particle_limit(gs.display.settings.particles);
    // A lowered setting takes effect at once by cutting the particles at the end of the list.
    if (ps.particle_list.size() > ps.max_particles) ps.particle_list.resize(ps.max_particles);
    float dt = take_dt(fx.last_update, now);
    // Done before the early return so the flash fades even with particles off. It falls by 3.5 a
    // second, so a flash of 1 is gone in about 0.29 s.
    gs.sim.weather.lightning_flash = std::max(gs.sim.weather.lightning_flash - 3.5f * dt, 0.0f);
    fx.instances.clear();
    if (ps.max_particles == 0) return;
    const std::uint64_t tick = gs.sim.clock.tick_count;
    // The reduced setting is recognised by its limit of exactly 512. If particle_limit returned
    // another number for it, the full counts would be used.
    const bool reduced = ps.max_particles == 512;
    splashes(gs, tick);
    weather(gs, tick, dt, reduced);
    if (!gs.players.slots.empty()) near_player_one(gs, tick, reduced);
    ps.tick(gs.sim.world, gs.sim.registry, dt);
    ps.instances(gs.sim.world, fx.instances);
    if (fx.instances.size() > 2048) fx.instances.resize(2048);
}

}  // namespace morvatel::frame_effects
