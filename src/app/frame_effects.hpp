// What the frame adds to the world beyond the viewports: the sounds and
// particles the rules and hands asked for, footsteps, splashes, rain, snow,
// dust, bee motes, campfire embers and fire smoke, and the flash fading.
#pragma once

#include <chrono>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "render/mesh.hpp"
#include "render/particles.hpp"

namespace morvatel {

struct GameState;
struct SimState;
struct PlayerSlot;

struct FrameEffects {
    particles::ParticleSystem particles;
    float weather_timer = 0;
    std::chrono::steady_clock::time_point last_update = std::chrono::steady_clock::now();
    std::unordered_map<std::uint64_t, bool> entity_in_water;
    std::vector<bool> slot_was_in_water;
    std::vector<mesh::ParticleInstance> instances;
};

namespace frame_effects {

// u(s, k): a hash of s and k in [-1, 1).
float u(std::uint64_t s, std::uint64_t k);

// Frame time since the last update, capped at 0.1 s; 0 when the clock went back.
float take_dt(std::chrono::steady_clock::time_point& last, std::chrono::steady_clock::time_point now);

// Where a raindrop or snowflake at (x, y, z) stops: 1.05 above the first
// block within 64 cells below, else 80 below.
float ground_floor(const SimState& sim, float x, float y, float z);

// Sounds and particles the tick and the hands left in the sim's effects list.
void play_sim_effects(GameState& gs);
// One footstep noise at most every 450 ms for all walking players together.
void footsteps(GameState& gs, std::chrono::steady_clock::time_point now);
// The particle frame: budget, dt, flash decay, emitters, tick, instances.
void run(GameState& gs, std::chrono::steady_clock::time_point now);

}  // namespace frame_effects
}  // namespace morvatel
