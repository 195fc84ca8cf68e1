// One 16x16x16 cube of the world and its stored bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace morvatel {

inline constexpr std::size_t CHUNK_CELLS = 4096;
inline constexpr std::size_t CHUNK_BYTES = 8704;         // ids then placed words
inline constexpr std::size_t CHUNK_BYTES_LEGACY = 8192;  // ids only
inline constexpr std::int32_t WORLD_HEIGHT = 96;

// x runs fastest, then z, then y.
constexpr std::size_t cell_index(std::int32_t x, std::int32_t y, std::int32_t z) {
    return static_cast<std::size_t>((y & 15) * 256 + (z & 15) * 16 + (x & 15));
}

struct Chunk {
    std::array<std::uint16_t, CHUNK_CELLS> blocks{};
    std::array<std::uint8_t, CHUNK_CELLS> light{};  // sky light high nibble, block light low
    std::array<std::uint64_t, 64> placed{};
    bool dirty = false;
    // Machine cells (pistons, hoppers) of this chunk in y, z, x order, kept by
    // the machine steps so they need not read all 4096 cells each step.
    // Every block write sets machines_stale; a new or loaded chunk starts so.
    mutable std::vector<std::uint16_t> machine_cells;
    mutable bool machines_stale = true;
    // Growing crops and saplings, in cell order, kept alike for the growth
    // passes; every block write sets plants_stale.
    mutable std::vector<std::uint16_t> plant_cells;
    mutable bool plants_stale = true;
    // Cells whose block may fall, in cell order, kept alike for the falling
    // blocks: a falling block over open ground in this chunk, or on its bottom
    // layer, where the chunk below decides. Every block write sets falls_stale.
    mutable std::vector<std::uint16_t> fall_cells;
    mutable bool falls_stale = true;

    bool is_placed(std::size_t i) const { return (placed[i >> 6] >> (i & 63)) & 1; }
    void set_placed(std::size_t i, bool on) {
        if (on) placed[i >> 6] |= std::uint64_t{1} << (i & 63);
        else placed[i >> 6] &= ~(std::uint64_t{1} << (i & 63));
    }
    std::uint8_t sky_light(std::size_t i) const { return light[i] >> 4; }
    std::uint8_t block_light(std::size_t i) const { return light[i] & 15; }

    // Exactly CHUNK_BYTES bytes.
    std::vector<std::uint8_t> as_bytes() const;
    void write_bytes(std::span<std::uint8_t, CHUNK_BYTES> out) const;
    // Accepts the 8,704-byte form and the older 8,192-byte form; none otherwise.
    static std::optional<Chunk> from_bytes(std::span<const std::uint8_t> bytes);
};

}  // namespace morvatel
