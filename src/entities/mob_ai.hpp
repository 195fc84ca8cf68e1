// The generic behaviour record every mob carries.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "entities/mob.hpp"

namespace morvatel {

class EntityStore;
struct World;
class BlockRegistry;

namespace ai_state {
struct Idle { std::uint32_t left = 0; bool operator==(const Idle&) const = default; };
struct Wander { std::uint32_t left = 0; bool operator==(const Wander&) const = default; };
struct Chase { bool operator==(const Chase&) const = default; };
struct Flee { std::uint32_t left = 0; bool operator==(const Flee&) const = default; };
struct Campfire {
    std::int32_t x = 0, y = 0, z = 0;
    float radius = 0;
    std::uint32_t ticks_at_fire = 0;
    bool operator==(const Campfire&) const = default;
};
struct Guard { std::int32_t x = 0, z = 0; bool operator==(const Guard&) const = default; };
}  // namespace ai_state

// Variant order is the stored index: Idle, Wander, Chase, Flee, Campfire, Guard.
using AiState = std::variant<ai_state::Idle, ai_state::Wander, ai_state::Chase, ai_state::Flee,
                             ai_state::Campfire, ai_state::Guard>;

struct MobAi {
    std::optional<std::uint32_t> last_attack_tick;
    AiState state = ai_state::Idle{40};
    std::uint32_t ticks = 0;  // wrapping; the clock of the mob's timers and draws
    float yaw = 0;            // radians; heading (cos yaw, sin yaw) in (x, z)
    bool operator==(const MobAi&) const = default;
};

// One step of every mob's generic behaviour: idle, wander, chase, flee,
// gather at a campfire, guard. Writes horizontal velocity and heading; physics
// moves. Nothing happens at all while no player is given. Mounts with a rider
// are left frozen.
void tick_mob_ai(EntityStore& store, const World& world, const BlockRegistry& registry,
                 std::span<const std::array<float, 3>> players);

// Whether a body of that size may stand with its feet at `target`; with
// avoid_drops it refuses any spot without ground under a corner, otherwise it
// accepts drops of up to three blocks.
bool can_walk_to(std::array<float, 3> target, const World& world, const BlockRegistry& registry, bool avoid_drops,
                 float width, float height);

// The grazing kinds that salt licks heal and draw.
bool is_grazer(MobType kind);

}  // namespace morvatel
