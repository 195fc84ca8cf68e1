/*
 * Finds leaves cut off from logs and removes them gradually. on_log_broken fills check_queue; each
 * tick first examines some of those leaves, giving unsupported ones a due step in vanish_list, and
 * then removes leaves whose step has come. check_set and vanish_set mirror the queue and the list
 * to keep out duplicates, so each pair must change together. sapling_drops keeps growing until its
 * owner empties it.
 */
#include "worldgen/leaf_decay.hpp"

#include <array>
#include <deque>

#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"

namespace morvatel {

namespace leaf_decay {

namespace {

constexpr std::array<std::array<std::int32_t, 3>, 6> NEIGHBOURS = {{
    {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1},
}};
constexpr std::int32_t REACH = 4;
// Offsets run from -4 to 4 on each axis, which makes 9 cells.
constexpr std::int32_t SPAN = 2 * REACH + 1;

// Depends only on position and step, so the same run gives the same drops. About one leaf in
// twenty passes: at (0, 0, 0), step 40 gives 1240, which divides by 20, while step 41 gives 1271,
// which does not.
bool sapling_drops_at(BlockPos p, std::uint64_t step) {
    std::uint64_t s = static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.x) & 0xFFFFu) * 0x9E3779B97F4A7C15ull +
                      static_cast<std::uint64_t>(static_cast<std::int64_t>(p.y)) +
                      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.z) & 0xFFFFu) << 24);
    return (s ^ (step * 31)) % 20 == 0;
}

}  // namespace

bool is_leaf(std::uint16_t id) {
    switch (id) {
    case block::OAK_LEAVES: case block::BIRCH_LEAVES: case block::SPRUCE_LEAVES: case block::JUNGLE_LEAVES:
    case block::ACACIA_LEAVES: case block::DARK_OAK_LEAVES: case block::RUBBER_LEAVES:
        return true;
    default: return false;
    }
}

MaterialId sapling_of(std::uint16_t leaf) {
    switch (leaf) {
    case block::BIRCH_LEAVES: return MaterialId::BirchSapling;
    case block::SPRUCE_LEAVES: return MaterialId::SpruceSapling;
    case block::JUNGLE_LEAVES: return MaterialId::JungleSapling;
    case block::ACACIA_LEAVES: return MaterialId::AcaciaSapling;
    case block::DARK_OAK_LEAVES: return MaterialId::DarkOakSapling;
    case block::RUBBER_LEAVES: return MaterialId::RubberSapling;
    default: return MaterialId::OakSapling;
    }
}

std::uint32_t vanish_delay(BlockPos p) {
    auto arith = [](std::uint32_t v, int shift) {
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(v) >> shift);
    };
    std::uint32_t h = (static_cast<std::uint32_t>(p.x) * 0x165667B1u) ^ (static_cast<std::uint32_t>(p.y) * 0x27D4EB2Fu) ^
                      (static_cast<std::uint32_t>(p.z) * 0x4BF19F61u);
    h ^= arith(h, 13);
    h *= 0x4BF19F61u;
    h ^= arith(h, 16);
    // The negation is done unsigned because the lowest signed value has no positive counterpart.
    // The remainder 0 to 81 plus 27 gives the range; a hash of 0 waits 27 steps.
    std::uint32_t a = static_cast<std::int32_t>(h) < 0 ? 0u - h : h;
    return a % 82 + 27;
}

// Breadth-first search through face neighbours, so a log touching only diagonally gives no
// support. Marking cells as they are first seen lets each enter the queue at most once, which is
// why a fixed array of the cube's size is enough.
bool is_supported(const World& world, BlockPos s) {
    // Every cell the search can reach lies within four steps of the leaf.
    std::array<bool, SPAN * SPAN * SPAN> visited{};
    auto mark = [&](BlockPos c) {
        // Maps the offset from the leaf to 0..728: the leaf itself is 364, the corner at +4 on
        // each axis 728.
        auto i = static_cast<std::size_t>(((c.y - s.y + REACH) * SPAN + (c.z - s.z + REACH)) * SPAN + (c.x - s.x + REACH));
        bool was = visited[i];
        visited[i] = true;
        return !was;
    };
    mark(s);
    std::array<std::pair<BlockPos, std::int32_t>, SPAN * SPAN * SPAN> queue;
    std::size_t head = 0, tail = 0;
    queue[tail++] = {s, 0};
    while (head < tail) {
        auto [c, d] = queue[head++];
        for (const auto& o : NEIGHBOURS) {
            BlockPos n{c.x + o[0], c.y + o[1], c.z + o[2]};
            if (!mark(n)) continue;
            std::uint16_t id = world.get_block(n.x, n.y, n.z);
            if (is_any_log_block(id)) return true;
            // A leaf three steps away is still expanded, one four steps away is not. So leaf,
            // three leaves, log counts as supported, but with four leaves between them the log is
            // out of reach. This limit also keeps the index inside the cube.
            if (d + 1 < REACH && is_leaf(id)) queue[tail++] = {n, d + 1};
        }
    }
    return false;
}

}  // namespace leaf_decay

void LeafDecaySystem::on_log_broken(BlockPos pos, const World& world) {
    if (world.chunks.empty()) return;
    // Support reaches four steps, so a cube of five around the log takes in every leaf it could
    // have held.
    for (std::int32_t dx = -5; dx <= 5; ++dx)
        for (std::int32_t dy = -5; dy <= 5; ++dy)
            for (std::int32_t dz = -5; dz <= 5; ++dz) {
                BlockPos c{pos.x + dx, pos.y + dy, pos.z + dz};
                if (!world.get_chunk(chunk_key_of(c))) continue;
                if (!leaf_decay::is_leaf(world.get_block(c.x, c.y, c.z))) continue;
                if (check_queue.size() >= MAX_QUEUED || check_set.contains(c)) continue;
                check_set.insert(c);
                check_queue.push_back(c);
            }
}

std::vector<BlockPos> LeafDecaySystem::tick(World& world) {
    ++step_count;
    for (std::size_t n = 0; n < CHECKS_PER_STEP && !check_queue.empty(); ++n) {
        BlockPos p = check_queue.front();
        // The last entry fills the gap instead of shifting the whole vector, so the order is not
        // first in, first out: after a is taken from a, b, c, d, the next is d.
        check_queue.front() = check_queue.back();
        check_queue.pop_back();
        // Erased before the tests, so a later broken log can queue this leaf again.
        check_set.erase(p);
        if (!leaf_decay::is_leaf(world.get_block(p.x, p.y, p.z))) continue;
        if (leaf_decay::is_supported(world, p) || vanish_set.contains(p)) continue;
        vanish_set.insert(p);
        vanish_list.emplace_back(p, step_count + leaf_decay::vanish_delay(p));
    }

    std::vector<BlockPos> vanished;
    std::size_t j = 0;
    while (j < vanish_list.size() && vanished.size() < VANISH_PER_STEP) {
        if (step_count < vanish_list[j].second) {
            ++j;
            continue;
        }
        BlockPos p = vanish_list[j].first;
        // The last entry moves into place j, so j stays put and that entry is looked at next.
        vanish_list[j] = vanish_list.back();
        vanish_list.pop_back();
        vanish_set.erase(p);
        std::uint16_t id = world.get_block(p.x, p.y, p.z);
        // A leaf already gone or replaced leaves the list without counting towards this step's
        // limit.
        if (!leaf_decay::is_leaf(id)) continue;
        world.set_block(p.x, p.y, p.z, block::AIR);
        (void)world.remove_face_attachments_at(p);
        if (leaf_decay::sapling_drops_at(p, step_count)) sapling_drops.emplace_back(p, leaf_decay::sapling_of(id));
        vanished.push_back(p);
    }
    return vanished;
}

}  // namespace morvatel
