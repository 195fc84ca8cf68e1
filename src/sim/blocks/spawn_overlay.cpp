/*
 * Searches each column of a square from y 95 downward and lists its first block that is not air,
 * if that block is dry and unlit.
 */
#include "sim/blocks/spawn_overlay.hpp"

#include "world/block_ids.hpp"
#include "world/world.hpp"

namespace morvatel::spawn_overlay {

std::vector<BlockPos> scan_spawnable(const World& world, BlockPos centre, std::int32_t r) {
    std::vector<BlockPos> out;
    if (r < 0 || world.chunks.empty()) return out;
    // Counted in 64 bits so the loop also ends for the largest radius.
    for (std::int64_t dx = -r; dx <= r; ++dx)
        for (std::int64_t dz = -r; dz <= r; ++dz) {
            const auto x = static_cast<std::int32_t>(centre.x + dx), z = static_cast<std::int32_t>(centre.z + dz);
            for (std::int32_t y = 95; y >= 0; --y) {
                if (!world.get_chunk(chunk_key_of(x, y, z))) continue;
                const std::uint16_t b = world.get_block(x, y, z);
                if (b == block::AIR) continue;
                // An absent chunk above reads as dark.
                if (b != block::WATER && world.block_light_at(x, y + 1, z) == 0) out.push_back({x, y, z});
                // Water or a lit block ends the column too, so nothing beneath it is listed.
                break;
            }
        }
    return out;
}

}  // namespace morvatel::spawn_overlay
