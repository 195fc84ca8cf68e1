// Small geometric types every subsystem shares.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <tuple>

namespace morvatel {

struct BlockPos {
    std::int32_t x = 0, y = 0, z = 0;
    friend constexpr bool operator==(const BlockPos&, const BlockPos&) = default;
    friend constexpr auto operator<=>(const BlockPos&, const BlockPos&) = default;
    static constexpr auto FIELDS = std::tuple{&BlockPos::x, &BlockPos::y, &BlockPos::z};
};

struct ChunkKey {
    std::int32_t x = 0, y = 0, z = 0;
    friend constexpr bool operator==(const ChunkKey&, const ChunkKey&) = default;
    friend constexpr auto operator<=>(const ChunkKey&, const ChunkKey&) = default;
};

// The block coordinate holding a position: floor, saturating at the i32 range, so a
// position from a damaged save or a peer can never overflow; not-a-number gives 0.
// Floats convert to double exactly, so one overload serves both.
inline std::int32_t floor_to_i32(double v) {
    if (std::isnan(v)) return 0;
    double f = std::floor(v);
    if (f <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    if (f >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(f);
}

constexpr ChunkKey chunk_key_of(std::int32_t x, std::int32_t y, std::int32_t z) { return {x >> 4, y >> 4, z >> 4}; }
constexpr ChunkKey chunk_key_of(BlockPos p) { return chunk_key_of(p.x, p.y, p.z); }

// Hash of three i32, good enough for open hashing of positions and keys.
constexpr std::size_t hash3(std::int32_t x, std::int32_t y, std::int32_t z) {
    std::uint64_t h = static_cast<std::uint32_t>(x) * 0x9e3779b97f4a7c15ull;
    h ^= (static_cast<std::uint64_t>(static_cast<std::uint32_t>(y)) + 0x632be59bd9b4e019ull) * 0xc2b2ae3d27d4eb4full;
    h ^= (static_cast<std::uint64_t>(static_cast<std::uint32_t>(z)) + 0x165667b19e3779f9ull) * 0xff51afd7ed558ccdull;
    h ^= h >> 29;
    return static_cast<std::size_t>(h);
}

struct BlockPosHash {
    std::size_t operator()(const BlockPos& p) const { return hash3(p.x, p.y, p.z); }
};
struct ChunkKeyHash {
    std::size_t operator()(const ChunkKey& k) const { return hash3(k.x, k.y, k.z); }
};

// The six facings of a block, written in records as their index 0..5.
enum class Facing : std::uint8_t { Down = 0, Up = 1, North = 2, South = 3, West = 4, East = 5 };
constexpr std::uint32_t variant_count(Facing) { return 6; }

constexpr std::array<std::array<std::int32_t, 3>, 6> FACING_DIRS = {{
    {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0},
}};

constexpr std::array<std::int32_t, 3> facing_dir(Facing f) { return FACING_DIRS[static_cast<std::size_t>(f)]; }

// Facing from the code in bits 0..2 of a meta byte; codes 6 and 7 read as 0.
constexpr Facing facing_from_code(std::uint8_t code) {
    code &= 7;
    return code >= 6 ? Facing::Down : static_cast<Facing>(code);
}

constexpr Facing opposite(Facing f) {
    return static_cast<Facing>(static_cast<std::uint8_t>(f) ^ 1);
}

// The four horizontal directions as (dx, dz), in the order generation walks them.
constexpr std::array<std::array<std::int32_t, 2>, 4> DIR4 = {{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};

// Axis-aligned box: minimum x, y, z then maximum x, y, z.
struct Aabb {
    float min_x = 0, min_y = 0, min_z = 0;
    float max_x = 0, max_y = 0, max_z = 0;
    friend constexpr bool operator==(const Aabb&, const Aabb&) = default;

    constexpr bool intersects(const Aabb& o) const {
        return min_x < o.max_x && max_x > o.min_x && min_y < o.max_y && max_y > o.min_y && min_z < o.max_z &&
               max_z > o.min_z;
    }
    constexpr Aabb offset(float dx, float dy, float dz) const {
        return {min_x + dx, min_y + dy, min_z + dz, max_x + dx, max_y + dy, max_z + dz};
    }
};

// Game time.
inline constexpr std::uint32_t TICKS_PER_SECOND = 20;
inline constexpr std::uint32_t TICK_MILLIS = 50;
inline constexpr std::uint32_t TICKS_PER_DAY = 24000;

}  // namespace morvatel
