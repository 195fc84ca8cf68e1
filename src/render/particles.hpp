// Short-lived visual effects: chips, smoke, embers, splashes, puffs, poofs,
// snow, lightning and bee motes. CPU only; the renderer draws the instances.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "render/mesh.hpp"

namespace morvatel {
struct World;
class BlockRegistry;
}  // namespace morvatel

namespace morvatel::particles {

inline constexpr float NO_FLOOR = -3.4028235e38f;
inline constexpr std::uint32_t LAYER_SOFT = 453, LAYER_SPARK = 454, LAYER_CHIP = 456;

struct Particle {
    std::array<float, 3> color{};
    float alpha = 1;
    std::array<float, 3> position{};
    std::array<float, 3> velocity{};
    float life = 0;
    float max_life = 1;
    float size = 0;
    std::uint32_t tex_layer = 0;
    float gravity = 0;
    float drag = 0;
    float floor_y = NO_FLOOR;
    float size_growth = 0;
};
static_assert(sizeof(Particle) == 18 * 4);

// Random draws: stateless hashes of a seed. sr is in [-1, 1), ur in [0, 1).
float sr(std::uint64_t seed);
float ur(std::uint64_t seed);

using Vec3 = std::array<float, 3>;

struct ParticleSystem {
    std::vector<Particle> particle_list;
    std::size_t max_particles = 2048;

    void burst_chips(Vec3 pos, Vec3 colour, std::uint32_t count, std::uint64_t seed);
    void burst_chips_textured(Vec3 pos, std::uint32_t layer, std::uint32_t count, std::uint64_t seed);
    void burst_smoke(Vec3 pos, std::uint32_t count, std::uint64_t seed);
    void burst_embers(Vec3 pos, std::uint32_t count, std::uint64_t seed);
    void burst_splash(Vec3 pos, std::uint32_t count, std::uint64_t seed);
    void puff(Vec3 pos, Vec3 direction, std::uint32_t count, std::uint64_t seed);
    void poof_green(Vec3 pos, std::uint32_t count, std::uint64_t seed);
    void snow_flake(Vec3 pos, std::uint64_t seed, float floor_y);
    void bolt(Vec3 base, std::uint64_t seed, float height);
    void bee_mote(Vec3 pos, std::uint64_t seed);

    // Advances every particle by dt seconds and removes the dead ones.
    void tick(const World& world, const BlockRegistry& registry, float dt);
    // One instance per live particle, in list order.
    void instances(const World& world, std::vector<mesh::ParticleInstance>& out) const;
};

}  // namespace morvatel::particles
