// The cells of a chunk that hold a piston, sticky piston or hopper, read
// again only after a block of the chunk was written.
#pragma once

#include <cstdint>
#include <span>

#include "world/chunk.hpp"

namespace morvatel {

constexpr bool is_machine_block(std::uint16_t id) { return id == 298 || id == 300 || id == 303; }

// Cell indices in y, z, x order (cell_index order).
inline std::span<const std::uint16_t> machine_cells(const Chunk& c) {
    if (c.machines_stale) {
        c.machine_cells.clear();
        for (std::size_t i = 0; i < CHUNK_CELLS; ++i)
            if (is_machine_block(c.blocks[i])) c.machine_cells.push_back(static_cast<std::uint16_t>(i));
        c.machines_stale = false;
    }
    return c.machine_cells;
}

}  // namespace morvatel
