// Leads: a player leads a peaceful animal, ties it to a fence post or unties
// it; every tick the lead pulls a straying animal back and snaps when it is
// stretched too far, leaving the lead on the ground.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/geom.hpp"
#include "entities/ecs.hpp"
#include "sim/creatures/taming.hpp"

namespace morvatel::sim::tether {

inline constexpr float SLACK = 3.0f;       // no pull within
inline constexpr float PULL = 0.2f;        // blocks per tick toward the anchor
inline constexpr float BREAK = 8.0f;       // snaps beyond
inline constexpr float POST_REACH = 4.0f;  // a led animal this close to a post is tied to it
inline constexpr std::uint32_t LEAD_COOLDOWN = 8;

bool is_fence_post(std::uint16_t id);

// A player who can hold leads, by owner number, and where they stand.
struct Holder {
    std::uint64_t owner = 0;
    std::array<float, 3> at{};
};

struct Snapped {
    Entity entity;
    std::array<float, 3> at{};
};
// One step of every lead: pulls, and lists the leads that snapped (beyond 8
// blocks, or held by a player who is no longer here). Leaves the components.
std::vector<Snapped> tick_tethers(EntityStore& store, std::span<const Holder> players);
// A lead on the ground at an animal, its spread seeded by where the animal stands.
Entity drop_lead(EntityStore& store, std::array<float, 3> animal);
// The tick's part: snapped leads come off and drop.
void run_tethers(EntityStore& store, std::span<const Holder> players);

// Puts an animal on a lead held by the player with this owner number; it
// stays when its column goes.
void lead_to(EntityStore& store, Entity e, std::uint64_t owner);

// The use input with a lead in hand, or on an animal on a lead: untie, lead,
// or tie to the post the player looks at. Not taken: the use goes on.
taming::CreatureUse use_lead(SimState& sim, PlayerRecord& p, std::uint64_t owner, std::optional<BlockPos> looked_at);

}  // namespace morvatel::sim::tether
