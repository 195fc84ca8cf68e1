// Box operations behind the world-edit command: fill, replace, walls, copy,
// paste, stack, and the chunks a box covers. Corners come in any order; the
// box holds both and everything between.
//
// Every operation refuses, writing nothing, a box of more than MAX_CELLS
// cells (for stack: the box times the repeat count) and a box reaching a
// column the world has neither generated nor loaded: a write there would make
// a chunk that stops the column from ever being generated.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/error.hpp"
#include "common/geom.hpp"

namespace morvatel {

struct World;

namespace worldedit {

inline constexpr std::uint64_t MAX_CELLS = 2'000'000;
inline constexpr std::int32_t MAX_STACK = 256;

struct Clipboard {
    std::vector<std::uint16_t> blocks;  // x fastest, then y, then z
    std::array<std::int64_t, 3> size{};
    bool operator==(const Clipboard&) const = default;
};

struct StackResult {
    std::uint64_t count = 0;
    BlockPos min, max;  // the box grown over its copies
};

// Counts are cells written; writes the world ignores (rows outside 0..95) are not counted.
Result<std::uint64_t> region_set(World& world, BlockPos a, BlockPos b, std::uint16_t block);
Result<std::uint64_t> region_replace(World& world, BlockPos a, BlockPos b, std::uint16_t from, std::uint16_t to);
Result<std::uint64_t> region_walls(World& world, BlockPos a, BlockPos b, std::uint16_t block);
Result<Clipboard> region_copy(const World& world, BlockPos a, BlockPos b);
Result<std::uint64_t> clipboard_paste(World& world, const Clipboard& clip, BlockPos origin);
// axis 0 x, 1 y, anything else z; n < 1 changes nothing, n > 256 is refused.
Result<StackResult> region_stack(World& world, BlockPos a, BlockPos b, int axis, std::int32_t n);

// Chunk keys from min to max (x outermost, z innermost), rows outside the
// world included; empty when max lies below min on an axis.
std::vector<ChunkKey> affected_chunks(BlockPos min, BlockPos max);

}  // namespace worldedit
}  // namespace morvatel
