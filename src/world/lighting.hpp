// Sky light and block light: the initial pass over a freshly generated or read
// column, and the patch after one block change. Light is never saved.
//
// Light stays inside y 0..95 and inside the world's loaded columns: it never
// writes to a column that was not generated or loaded, so such a column is
// never given a stray chunk. Where light meets a column that is loaded later,
// that column's own pass pulls the light in across the border.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/geom.hpp"

namespace morvatel {

struct World;
class BlockRegistry;

namespace lighting {

enum class Channel : std::uint8_t { Block, Sky };

struct LightNode {
    std::int32_t x = 0, y = 0, z = 0;
    std::uint8_t level = 0;
};

// First in, first out; entries are only appended during one spread.
struct LightQueue {
    std::vector<LightNode> nodes;
    std::size_t head = 0;

    bool empty() const { return head == nodes.size(); }
    void push(LightNode n) { nodes.push_back(n); }
    LightNode pop() { return nodes[head++]; }
};

// Light given off by a block id, 0 for none.
std::uint8_t emission(std::uint16_t id);
// Stops sky light: neither air nor water, and not transparent.
bool is_opaque(std::uint16_t id, const BlockRegistry& registry);

// Spreads the queued levels over one channel until the queue is empty; never
// lowers a level.
void bfs_propagate(World& world, LightQueue& queue, const BlockRegistry& registry, Channel channel);

// The sky light of one column from the top down, spread sideways and into the
// neighbouring columns, plus the sky light those columns already carry across
// the border.
void initial_sky_light_for_column(World& world, std::int32_t cx, std::int32_t cz, const BlockRegistry& registry);

// Sky and block light of a column that holds no light yet. Lighting a column
// counts it as loaded.
void run_initial_pass_for_column(World& world, std::int32_t cx, std::int32_t cz, const BlockRegistry& registry);

// Joins a column lit on its own (as if nothing were loaded around it) to its
// loaded neighbours: light crosses the border both ways, never lowered.
void light_column_borders(World& world, std::int32_t cx, std::int32_t cz, const BlockRegistry& registry);

// Patches light after the block at pos changed from old_id to new_id. Block
// light moves only when an emitter comes or goes. A change of opacity (or a
// block in a chunk the store just created) recomputes the column's sky, after
// taking back what the column had passed to its neighbours.
void update_for_block_change(World& world, BlockPos pos, std::uint16_t old_id, std::uint16_t new_id,
                             const BlockRegistry& registry);

struct BlockEdit {
    BlockPos pos;
    std::uint16_t old_id = 0, new_id = 0;
};
// The same patch after many changes already made at once (a structure set
// down in one go): emitters are taken back and spread once, and each column
// whose opacity changed has its sky worked out once rather than per block.
void update_for_block_changes(World& world, std::span<const BlockEdit> edits, const BlockRegistry& registry);

}  // namespace lighting
}  // namespace morvatel
