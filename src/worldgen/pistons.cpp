/*
 * Settles each piston in the loaded columns by comparing its power with the head in front: powered
 * without a head pushes, a head without power retracts, and agreement does nothing. Positions are
 * gathered before the first change, then handled in turn, so a piston sees what earlier ones
 * moved. Changes go through one Mover, which records them in order.
 */
#include "worldgen/pistons.hpp"

#include <algorithm>
#include <array>

#include "worldgen/machine_cells.hpp"
#include "worldgen/power.hpp"

namespace morvatel::piston {

// Piston and head ids lie outside these ranges, so either one stops a push.
bool is_movable(std::uint16_t id) {
    return (id >= 1 && id <= 3) || id == 5 || (id >= 7 && id <= 12) || (id >= 19 && id <= 22) ||
           (id >= 66 && id <= 69) || (id >= 71 && id <= 88) || (id >= 120 && id <= 122);
}

BlockPos facing_step(std::uint8_t meta) {
    std::uint8_t f = meta & 7;
    if (f > 5) f = 0;
    const auto& d = FACING_DIRS[f];
    return {d[0], d[1], d[2]};
}

namespace {

BlockPos step_by(BlockPos p, BlockPos s) { return {p.x + s.x, p.y + s.y, p.z + s.z}; }

// A cell a block may be written to: inside the world's height and in a
// column that was generated or loaded. Anything else stops a push, so a
// push never creates a chunk in a column that was never made.
bool writable(const World& w, BlockPos p) { return p.y >= 0 && p.y < WORLD_HEIGHT && w.is_loaded_at(p.x, p.z); }

// The lists that out and replaced refer to grow together, so entry i of one belongs to entry i of
// the other; a null replaced is skipped.
struct Mover {
    World& w;
    std::vector<BlockPos>& out;
    std::vector<std::uint16_t>* replaced;

    void report(BlockPos p, std::uint16_t old) {
        out.push_back(p);
        if (replaced) replaced->push_back(old);
    }
    // to takes from's block, meta and placed bit; from becomes air.
    void carry(BlockPos from, BlockPos to) {
        std::uint16_t old_to = w.get_block(to.x, to.y, to.z);
        std::uint16_t moved = w.get_block(from.x, from.y, from.z);
        w.set_block(to.x, to.y, to.z, moved);
        w.set_meta(to, w.meta_at(from));
        w.set_placed(to.x, to.y, to.z, w.is_placed(from.x, from.y, from.z));
        w.set_block(from.x, from.y, from.z, 0);
        w.set_placed(from.x, from.y, from.z, false);
        report(to, old_to);
        report(from, moved);
    }
};

// Scans first and writes later, so an obstacle leaves the world unchanged.
void extend(Mover& m, BlockPos front, BlockPos s, std::uint8_t meta) {
    std::array<BlockPos, PUSH_LIMIT> line{};
    std::size_t n = 0;
    for (BlockPos q = front;; q = step_by(q, s)) {
        if (!writable(m.w, q)) return;
        std::uint16_t id = m.w.get_block(q.x, q.y, q.z);
        if (id == 0) break;
        // The limit is tested before storing: twelve blocks fit, and a thirteenth stops the push
        // before line overflows.
        if (!is_movable(id) || m.w.block_entities.contains(q) || n == PUSH_LIMIT) return;
        line[n++] = q;
    }
    // The far end moves first, into the air that ended the scan, and frees its cell for the next
    // block; the other way round would overwrite blocks.
    for (std::size_t i = n; i-- > 0;) m.carry(line[i], step_by(line[i], s));
    std::uint16_t old = m.w.get_block(front.x, front.y, front.z);
    m.w.set_block(front.x, front.y, front.z, PISTON_HEAD);
    m.w.set_meta(front, meta);
    m.w.set_placed(front.x, front.y, front.z, false);
    m.report(front, old);
}

void retract(Mover& m, bool sticky, BlockPos front, BlockPos s) {
    BlockPos beyond = step_by(front, s);
    std::uint16_t b = m.w.get_block(beyond.x, beyond.y, beyond.z);
    if (sticky && writable(m.w, beyond) && is_movable(b) && !m.w.block_entities.contains(beyond)) {
        // The pulled block overwrites the head, so no separate removal is needed.
        m.carry(beyond, front);
        return;
    }
    m.w.set_block(front.x, front.y, front.z, 0);
    m.w.set_meta(front, 0);
    m.w.set_placed(front.x, front.y, front.z, false);
    m.report(front, PISTON_HEAD);
}

}  // namespace

std::vector<BlockPos> tick_pistons(World& world, std::vector<std::uint16_t>* replaced) {
    std::vector<BlockPos> found;
    for (const auto& [key, chunk] : world.chunks) {
        if (!world.is_column_loaded(key.x, key.z)) continue;
        // The index packs x in bits 0 to 3, z in bits 4 to 7 and y above: 675 gives x 3, z 10, y
        // 2.
        for (std::int32_t i : machine_cells(chunk))
            if (is_piston(chunk.blocks[static_cast<std::size_t>(i)]))
                found.push_back({key.x * 16 + (i & 15), key.y * 16 + (i >> 8), key.z * 16 + ((i >> 4) & 15)});
    }
    std::vector<BlockPos> out;
    if (replaced) replaced->clear();
    Mover m{world, out, replaced};
    for (BlockPos p : found) {
        std::uint8_t meta = world.meta_at(p);
        BlockPos s = facing_step(meta);
        BlockPos front = step_by(p, s);
        bool head = world.get_block(front.x, front.y, front.z) == PISTON_HEAD;
        bool powered = power::consumer_powered(world, p);
        if (powered && !head) extend(m, front, s, meta);
        else if (!powered && head) retract(m, world.get_block(p.x, p.y, p.z) == STICKY_PISTON, front, s);
    }
    return out;
}

}  // namespace morvatel::piston
