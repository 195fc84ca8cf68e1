// Blasts: which cells a blast removes, which kegs it lights, and how much of
// it reaches a body behind blocks.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/geom.hpp"
#include "world/block.hpp"
#include "world/world.hpp"

namespace morvatel {

inline constexpr float KEG_BLAST_RADIUS = 4.0f;
inline constexpr float KEG_BLAST_POWER = 10.0f;
inline constexpr float KEG_BLAST_DAMAGE = 12.0f;

struct DestroyedCell {
    BlockPos pos;
    std::uint16_t block = 0;
    bool operator==(const DestroyedCell&) const = default;
};

struct BlastResult {
    std::vector<DestroyedCell> destroyed;  // in visiting order
    std::vector<BlockPos> ignited;         // other kegs lit (or already burning)
    // Block entities taken with their cells; the caller drops their contents.
    std::vector<std::pair<BlockPos, BlockEntityData>> removed_records;
};

// The power a block needs to be exceeded before a blast takes it; a
// negative value never goes.
float blast_threshold(std::uint16_t id);

// Removes what the blast's power beats within the sphere (loaded chunks
// only) and lights the other kegs with a fuse of 10.
BlastResult resolve_blast(World& world, BlockPos centre, float radius, float power);

// Damage at a target point, falling with distance and shielded by solid
// blocks on the seven samples between: 0 when out of reach.
float blast_damage(const World& world, const BlockRegistry& registry, std::array<float, 3> centre,
                   std::array<float, 3> target, float radius, float max_damage);

}  // namespace morvatel
