/*
 * Carries out a blast in the world and works out the damage it does at a point. resolve_blast
 * first lists the cells its power beats and then edits them, so the scan sees the world as it was
 * before the blast. The second pass reads each cell again, because removing one door half also
 * removes the other. blast_damage changes nothing but reads the blocks as they stand, so calling
 * it after resolve_blast finds less shielding than before.
 */
#include "worldgen/blast.hpp"

#include <algorithm>
#include <cmath>

#include "common/geom.hpp"
#include "world/block_ids.hpp"
#include "world/block_shape.hpp"

namespace morvatel {

namespace {

constexpr std::uint16_t KEG = 296;
constexpr std::int32_t FUSE_FROM_BLAST = 10;

bool chunk_loaded(const World& w, BlockPos p) {
    // The height test comes before the chunk lookup, so cells below or above the world count as
    // not loaded.
    return p.y >= 0 && p.y < WORLD_HEIGHT && w.get_chunk(chunk_key_of(p.x, p.y, p.z)) != nullptr;
}

}  // namespace

// The caller compares strictly: a power of 10 takes blocks of threshold 1 and 6 but leaves those
// of 18 and 30.
float blast_threshold(std::uint16_t id) {
    switch (id) {
    case 4: case 29: return -1.0f;
    case 1: case 10: case 12: case 16: case 17: case 18: case 70: case 136: case 293: case 294: return 6.0f;
    case 20: case 21: case 22: return 18.0f;
    case 25: case 26: case 27: case 28: case 61: case 62: case 63: return 30.0f;
    default: return 1.0f;
    }
}

BlastResult resolve_blast(World& world, BlockPos centre, float radius, float power) {
    BlastResult out;
    // Rounds up so that the cube encloses a fractional radius: 2.5 scans from -3 to 3, and the
    // distance test then cuts the corners.
    const auto r = static_cast<std::int32_t>(std::ceil(radius));
    std::vector<BlockPos> candidates;
    for (std::int32_t dx = -r; dx <= r; ++dx)
        for (std::int32_t dy = -r; dy <= r; ++dy)
            for (std::int32_t dz = -r; dz <= r; ++dz) {
                if (static_cast<float>(dx * dx + dy * dy + dz * dz) > radius * radius) continue;
                BlockPos p{centre.x + dx, centre.y + dy, centre.z + dz};
                if (!chunk_loaded(world, p)) continue;
                std::uint16_t id = world.get_block(p.x, p.y, p.z);
                if (id == 0) continue;
                float t = blast_threshold(id);
                if (t >= 0.0f && power > t) candidates.push_back(p);
            }
    // Takes the block id as an argument because the cell is already cleared when it is recorded.
    // The block entity is moved into the result before its entry is erased, otherwise its contents
    // would be lost.
    auto take = [&](BlockPos p, std::uint16_t b) {
        world.set_block(p.x, p.y, p.z, 0);
        world.set_meta(p, 0);
        if (auto it = world.block_entities.find(p); it != world.block_entities.end()) {
            out.removed_records.emplace_back(p, std::move(it->second));
            world.block_entities.erase(it);
        }
        out.destroyed.push_back({p, b});
    };
    for (BlockPos p : candidates) {
        std::uint16_t b = world.get_block(p.x, p.y, p.z);
        if (b == 0) continue;  // the other half of a door taken earlier
        // The keg at the centre is the exception and is removed like other blocks.
        if (b == KEG && p != centre) {
            auto* d = world.block_entity_mut<PowerDeviceData>(p);
            // A keg already burning keeps its own countdown, and one without a record gets one
            // first, since the fuse is stored there.
            if (!d || d->timer == 0) {
                if (!d) {
                    world.insert_power_device(p, PowerDeviceData{.kind = PowerDeviceKind::BlastingKeg, .facing = Facing::Up});
                    d = world.block_entity_mut<PowerDeviceData>(p);
                }
                d->timer = FUSE_FROM_BLAST;
            }
            out.ignited.push_back(p);
            continue;
        }
        // Read before take, which zeroes it; the door step needs it to know which half stood here.
        const std::uint8_t meta = world.meta_at(p);
        take(p, b);
        // Half a door cannot stand: the other half goes too, even beyond the sphere.
        if (b == block::OAK_DOOR) {
            const BlockPos other{p.x, p.y + ((meta & META_UPPER) ? -1 : 1), p.z};
            if (chunk_loaded(world, other) && world.get_block(other.x, other.y, other.z) == block::OAK_DOOR)
                take(other, block::OAK_DOOR);
        }
    }
    return out;
}

float blast_damage(const World& world, const BlockRegistry& registry, std::array<float, 3> c,
                   std::array<float, 3> p, float radius, float max_damage) {
    std::array<float, 3> d{p[0] - c[0], p[1] - c[1], p[2] - c[2]};
    int solid = 0;
    // Samples at 1/8 to 7/8 of the way, leaving out both end points. One block can count several
    // times when the distance is short.
    for (int k = 1; k <= 7; ++k) {
        float f = static_cast<float>(k) / 8.0f;
        std::int32_t x = floor_to_i32(c[0] + d[0] * f), y = floor_to_i32(c[1] + d[1] * f),
                     z = floor_to_i32(c[2] + d[2] * f);
        if (registry.is_solid(world.get_block(x, y, z))) ++solid;
    }
    float dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Returning here also keeps a radius of 0 from reaching the division below.
    if (dist >= radius) return 0.0f;
    // Full cover still lets 30 % through. At distance 2, radius 4 and maximum 12, open ground
    // gives 6 and seven solid samples give 1.8.
    float factor = std::clamp(1.0f - 0.7f * static_cast<float>(solid) / 7.0f, 0.3f, 1.0f);
    return std::max(0.0f, (1.0f - dist / radius) * max_damage * factor);
}

}  // namespace morvatel
