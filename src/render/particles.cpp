/*
 * Creates particles in bursts, moves them each tick and turns them into instances for drawing.
 * Every effect hands spawn a small function that fills one particle from seeded draws, so the same
 * seed and arguments repeat the same burst as long as the list has room. Afterwards the effects
 * differ by their field values alone: tick and instances apply one set of rules to gravity, drag,
 * floor, growth, life and layer.
 */
#include "render/particles.hpp"

#include <algorithm>
#include <cmath>

#include "world/block.hpp"
#include "world/world.hpp"

namespace morvatel::particles {

namespace {

constexpr std::uint64_t GOLDEN = 0x9e3779b97f4a7c15ull;

// Each step can be undone, so different inputs keep different 64-bit results; 0 stays 0.
constexpr std::uint64_t fmix64(std::uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdull;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ull;
    k ^= k >> 33;
    return k;
}

// The draws of one particle: draw n is a hash of seed + n golden steps.
struct Draws {
    std::uint64_t seed;
    std::uint64_t n = 0;
    // The counter rises first, so draw 1 hashes seed + GOLDEN, not the bare seed. Adding or moving
    // a draw inside an effect shifts the values of those after it.
    float s() { return sr(seed + GOLDEN * ++n); }
    float u() { return ur(seed + GOLDEN * ++n); }
};

// Seeds of successive particles of one burst.
constexpr std::uint64_t next_seed(std::uint64_t s) { return (s + 0x1715609f7c746c69ull) ^ 0x255992d382208bc1ull; }

}  // namespace

// The low 16 bits decide the value: 0 gives -1 and 65535 gives about 0.99997, so 1 is not reached.
float sr(std::uint64_t seed) { return static_cast<float>(fmix64(seed) & 0xFFFF) / 32768.0f - 1.0f; }
float ur(std::uint64_t seed) { return (sr(seed) + 1.0f) / 2.0f; }

namespace {

// Appends up to `count` particles made by `make`, respecting the capacity.
template <typename Make>
void spawn(ParticleSystem& ps, std::uint32_t count, std::uint64_t seed, Make&& make) {
    // A full list drops the rest of the burst; particles already there are not evicted.
    for (std::uint32_t i = 0; i < count && ps.particle_list.size() < ps.max_particles; ++i) {
        Draws d{seed};
        ps.particle_list.push_back(make(d, i));
        seed = next_seed(seed);
    }
}

Particle chip(Vec3 pos, Draws& d) {
    Particle p;
    // Braced lists evaluate left to right, which fixes which draw goes to which axis.
    p.position = {pos[0] + 0.3f * d.s(), pos[1] + 0.4f * d.u(), pos[2] + 0.3f * d.s()};
    p.velocity = {2.5f * d.s(), 2 + 2.5f * d.u(), 2.5f * d.s()};
    p.alpha = 1;
    p.life = 0.4f + 0.4f * d.u();
    // The longest life a chip can draw, not its own: one born with 0.4 starts at half. The fade in
    // instances divides by this, so it must stay above 0 and fit the life range.
    p.max_life = 0.8f;
    p.size = 0.05f + 0.04f * d.u();
    p.gravity = 1.0f;
    p.drag = 0.4f;
    return p;
}

}  // namespace

void ParticleSystem::burst_chips(Vec3 pos, Vec3 colour, std::uint32_t count, std::uint64_t seed) {
    spawn(*this, count, seed, [&](Draws& d, std::uint32_t) {
        Particle p = chip(pos, d);
        p.color = colour;
        p.tex_layer = LAYER_CHIP;
        return p;
    });
}

void ParticleSystem::burst_chips_textured(Vec3 pos, std::uint32_t layer, std::uint32_t count, std::uint64_t seed) {
    spawn(*this, count, seed, [&](Draws& d, std::uint32_t) {
        Particle p = chip(pos, d);
        // White leaves the light level as the sole factor on the instance colour.
        p.color = {1, 1, 1};
        p.tex_layer = layer;
        return p;
    });
}

void ParticleSystem::burst_smoke(Vec3 pos, std::uint32_t count, std::uint64_t seed) {
    spawn(*this, count, seed, [&](Draws& d, std::uint32_t) {
        Particle p;
        p.position = {pos[0] + 0.25f * d.s(), pos[1] + 0.2f * d.u(), pos[2] + 0.25f * d.s()};
        p.velocity = {0.3f * d.s(), 0.8f + 0.6f * d.u(), 0.3f * d.s()};
        p.color = {0.25f, 0.24f, 0.23f};
        p.alpha = 0.55f;
        p.life = 1.5f + d.u();
        p.max_life = 2.5f;
        p.size = 0.1f + 0.06f * d.u();
        p.tex_layer = LAYER_SOFT;
        p.gravity = 0;
        p.drag = 0.15f;
        // Growth compounds: the size gains about 35% of its current value per second.
        p.size_growth = 0.35f;
        return p;
    });
}

void ParticleSystem::burst_embers(Vec3 pos, std::uint32_t count, std::uint64_t seed) {
    spawn(*this, count, seed, [&](Draws& d, std::uint32_t) {
        Particle p;
        p.position = {pos[0] + 0.3f * d.s(), pos[1] + 0.2f, pos[2] + 0.3f * d.s()};
        p.velocity = {1.2f * d.s(), 2.5f + 2 * d.u(), 1.2f * d.s()};
        p.color = {1.0f, 0.62f, 0.18f};
        p.life = 0.5f + 0.5f * d.u();
        p.max_life = 1.0f;
        p.size = 0.03f;
        // This layer also exempts embers from world light in instances, so they glow in the dark.
        p.tex_layer = LAYER_SPARK;
        p.gravity = 0.55f;
        p.drag = 0.2f;
        return p;
    });
}

void ParticleSystem::burst_splash(Vec3 pos, std::uint32_t count, std::uint64_t seed) {
    spawn(*this, count, seed, [&](Draws& d, std::uint32_t) {
        Particle p;
        p.position = {pos[0] + 0.35f * d.s(), pos[1] + 0.05f, pos[2] + 0.35f * d.s()};
        p.velocity = {2 * d.s(), 2.2f + 1.8f * d.u(), 2 * d.s()};
        p.color = {0.75f, 0.85f, 1.0f};
        p.alpha = 0.9f;
        p.life = 0.35f + 0.25f * d.u();
        p.max_life = 0.6f;
        p.size = 0.045f;
        p.tex_layer = LAYER_SOFT;
        p.gravity = 1.0f;
        p.drag = 0.25f;
        // Ends a drop once it falls 0.3 below the splash, even if it has life left.
        p.floor_y = pos[1] - 0.3f;
        return p;
    });
}

void ParticleSystem::puff(Vec3 pos, Vec3 dir, std::uint32_t count, std::uint64_t seed) {
    spawn(*this, count, seed, [&](Draws& d, std::uint32_t) {
        Particle p;
        p.position = pos;
        // Drawn once and shared by the three axes, so the puff keeps its direction. `dir` is not
        // normalised here: a vector of length 2 doubles the speed.
        float speed = 1.5f + d.u();
        p.velocity = {dir[0] * speed + 0.5f * d.s(), dir[1] * speed + 0.5f * d.s(), dir[2] * speed + 0.5f * d.s()};
        p.color = {0.8f, 0.8f, 0.8f};
        p.alpha = 0.6f;
        p.life = 0.25f + 0.15f * d.u();
        p.max_life = 0.4f;
        p.size = 0.06f;
        p.tex_layer = LAYER_SOFT;
        p.drag = 0.6f;
        p.size_growth = 0.4f;
        return p;
    });
}

void ParticleSystem::poof_green(Vec3 pos, std::uint32_t count, std::uint64_t seed) {
    spawn(*this, count, seed, [&](Draws& d, std::uint32_t) {
        Particle p;
        p.position = {pos[0] + 0.4f * d.s(), pos[1] + 0.8f * d.u(), pos[2] + 0.4f * d.s()};
        p.velocity = {0.4f * d.s(), 0.5f + 0.8f * d.u(), 0.6f * d.s()};
        p.color = {0.45f, 0.85f, 0.35f};
        p.alpha = 0.9f;
        p.life = 0.6f + 0.5f * d.u();
        p.max_life = 1.1f;
        p.size = 0.05f;
        p.tex_layer = LAYER_SOFT;
        p.gravity = 0.05f;
        p.drag = 0.3f;
        p.size_growth = 0.1f;
        return p;
    });
}

void ParticleSystem::snow_flake(Vec3 pos, std::uint64_t seed, float floor_y) {
    spawn(*this, 1, seed, [&](Draws& d, std::uint32_t) {
        Particle p;
        p.position = pos;
        p.velocity = {0.4f * d.s(), -1.6f - 0.6f * d.u(), 0.4f * d.s()};
        p.color = {0.95f, 0.96f, 1.0f};
        p.alpha = 0.85f;
        // A long life lets the floor end most falls: with no gravity or drag, a flake sinks 1.6 to
        // 2.2 per second, at least 22.4 in 14 seconds.
        p.life = 14;
        p.max_life = 14;
        p.size = 0.035f;
        p.tex_layer = LAYER_SOFT;
        p.floor_y = floor_y;
        return p;
    });
}

void ParticleSystem::bolt(Vec3 base, std::uint64_t seed, float height) {
    // One still particle per whole unit of height: 5.7 gives five, at offsets 0 to 4. Zero,
    // negative and NaN heights give none. A nearly full list cuts off the top, since the column is
    // built upwards.
    auto count = height > 0 ? static_cast<std::uint32_t>(std::floor(height)) : 0u;
    spawn(*this, count, seed, [&](Draws& d, std::uint32_t i) {
        Particle p;
        p.position = {base[0] + 0.35f * d.s(), base[1] + static_cast<float>(i), base[2] + 0.35f * d.s()};
        p.color = {0.92f, 0.95f, 1.0f};
        p.life = 0.18f + 0.08f * d.u();
        p.max_life = 0.26f;
        p.size = 0.16f;
        p.tex_layer = LAYER_SPARK;
        return p;
    });
}

void ParticleSystem::bee_mote(Vec3 pos, std::uint64_t seed) {
    spawn(*this, 1, seed, [&](Draws& d, std::uint32_t) {
        Particle p;
        p.position = {pos[0] + 0.1f * d.s(), pos[1] + 0.1f * d.s(), pos[2] + 0.1f * d.s()};
        // At this speed a mote sinks at most 0.12 before its life runs out.
        p.velocity = {0, -0.15f, 0};
        p.color = {1.0f, 0.85f, 0.35f};
        p.alpha = 0.8f;
        p.life = 0.5f + 0.3f * d.u();
        p.max_life = 0.8f;
        p.size = 0.025f;
        p.tex_layer = LAYER_SOFT;
        return p;
    });
}

void ParticleSystem::tick(const World& world, const BlockRegistry& registry, float dt) {
    std::size_t j = 0;
    while (j < particle_list.size()) {
        Particle& p = particle_list[j];
        p.life -= dt;
        // Velocity changes before position, so gravity already acts on this step's movement. A
        // gravity of 1 means 18 units per second squared.
        p.velocity[1] += p.gravity * -18.0f * dt;
        // The lower clamp keeps a large dt from turning the velocity around. With drag 0.4 and dt
        // 0.05 the factor is 0.991.
        float damp = std::clamp(1 - 0.45f * p.drag * dt, 0.0f, 1.0f);
        for (auto& v : p.velocity) v *= damp;
        for (int a = 0; a < 3; ++a) p.position[a] += p.velocity[a] * dt;
        if (p.size_growth > 0) p.size += p.size_growth * p.size * dt;
        auto cell = [](float v) { return static_cast<std::int32_t>(std::floor(v)); };
        // The default NO_FLOOR is the lowest finite float, so that test does not end particles
        // without a floor. Entering a solid block removes the particle; nothing bounces.
        bool dead = p.life <= 0 || p.floor_y > p.position[1] ||
                    registry.is_solid(world.get_block(cell(p.position[0]), cell(p.position[1]), cell(p.position[2])));
        if (dead) {
            // The last particle fills the gap, which avoids shifting the list but changes its
            // order. j stays put so that the moved particle still gets its own step this tick.
            p = particle_list.back();
            particle_list.pop_back();
        } else {
            ++j;
        }
    }
}

void ParticleSystem::instances(const World& world, std::vector<mesh::ParticleInstance>& out) const {
    out.clear();
    for (const auto& p : particle_list) {
        float light = 1.0f;
        if (p.tex_layer != LAYER_SPARK) {
            auto cell = [](float v) { return static_cast<std::int32_t>(std::floor(v)); };
            std::int32_t x = cell(p.position[0]), y = cell(p.position[1]), z = cell(p.position[2]);
            int sky = world.sky_light_at(x, y, z);
            // Sky light counts four levels less than block light: sky 15 with no block light gives
            // 11 / 15, about 0.73. The 0.25 minimum keeps particles visible in darkness.
            float lum = static_cast<float>(std::max<int>(world.block_light_at(x, y, z), std::max(sky - 4, 0))) / 15.0f;
            light = std::max(lum, 0.25f);
        }
        // Full opacity holds until 40% of max_life remains, then fades linearly: life 0.16 of 0.8
        // is a ratio of 0.2 and gives f = 0.5.
        float f = std::min(std::clamp(p.life / p.max_life, 0.0f, 1.0f) / 0.4f, 1.0f);
        mesh::ParticleInstance inst;
        inst.pos_size = {p.position[0], p.position[1], p.position[2], p.size};
        inst.color = {p.color[0] * light, p.color[1] * light, p.color[2] * light, p.alpha * f};
        inst.tex_layer = p.tex_layer;
        out.push_back(inst);
    }
}

}  // namespace morvatel::particles
