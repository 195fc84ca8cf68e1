/*
 * Builds a tree as a list of block offsets and, for a live world, writes that list cell by cell.
 * place_tree hashes the base column and the seed, then hands a Builder to the function of the
 * species, which derives trunk height and crown from the hash. The same column, seed and species
 * therefore give the same tree each time. grow_tree replays the list in order and fills only air,
 * so of two blocks at one offset the earlier wins.
 */
#include "worldgen/trees.hpp"

#include <array>
#include <cstdlib>
#include <utility>

#include "common/hash.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"

namespace morvatel::tree_shapes {

namespace {

struct SpeciesBlocks {
    std::uint16_t log, leaves;
};
// Indexed by the number of the TreeSpecies, so the rows must keep the enum's order.
constexpr std::array<SpeciesBlocks, 7> BLOCKS = {{
    {block::OAK_LOG, block::OAK_LEAVES},
    {block::BIRCH_LOG, block::BIRCH_LEAVES},
    {block::SPRUCE_LOG, block::SPRUCE_LEAVES},
    {block::JUNGLE_LOG, block::JUNGLE_LEAVES},
    {block::ACACIA_LOG, block::ACACIA_LEAVES},
    {block::DARK_OAK_LOG, block::DARK_OAK_LEAVES},
    {block::RUBBER_LOG, block::RUBBER_LEAVES},
}};

// One hash per base column fixes every size of the tree.
struct TreeHash {
    std::uint32_t h;
    // Yields 0 to n - 1 for a positive n. The hash is read as signed, so the remainder can be
    // negative: 0xFFFFFFFF is -1, and -1 % 4 = -1 becomes 3.
    std::int32_t rem(std::int32_t n) const {
        std::int32_t v = static_cast<std::int32_t>(h) % n;
        return v < 0 ? v + n : v;
    }
};

// Negative coordinates are made unsigned first, so the products wrap instead of overflowing.
// Changing a constant changes the size of trees everywhere.
TreeHash tree_hash(std::int32_t x, std::int32_t z, std::uint32_t seed) {
    std::uint32_t ux = static_cast<std::uint32_t>(x), uz = static_cast<std::uint32_t>(z);
    return {mix32((ux * 374761393u) ^ (uz * 668265263u) ^ (seed * 0x85ebca77u))};
}

// Collects blocks in the order they are added and does not look for duplicates; the shapes leave
// out the centre of a leaf layer where a log stands.
struct Builder {
    std::vector<TreeBlock> out;
    std::uint16_t log, leaves;

    void add(std::int32_t dx, std::int32_t dy, std::int32_t dz, std::uint16_t b) { out.push_back({dx, dy, dz, b}); }
    void trunk(std::int32_t height) {
        for (std::int32_t dy = 0; dy < height; ++dy) add(0, dy, 0, log);
    }
    // Leaves over [lo, hi]^2 at dy, where keep(dx, dz) holds; dx outer, dz inner.
    template <class Keep>
    void layer(std::int32_t dy, std::int32_t lo_x, std::int32_t hi_x, std::int32_t lo_z, std::int32_t hi_z,
               Keep keep) {
        for (std::int32_t dx = lo_x; dx <= hi_x; ++dx)
            for (std::int32_t dz = lo_z; dz <= hi_z; ++dz)
                if (keep(dx, dz)) add(dx, dy, dz, leaves);
    }
    template <class Keep>
    void layer(std::int32_t dy, std::int32_t r, Keep keep) {
        layer(dy, -r, r, -r, r, keep);
    }
};

bool not_centre(std::int32_t dx, std::int32_t dz) { return dx != 0 || dz != 0; }
bool any_cell(std::int32_t, std::int32_t) { return true; }

// t is 4 to 7. For t = 4 the logs fill 0 to 4, the last one added at the end inside the layer that
// skipped its centre, and the leaves cover 2 to 5.
void oak(Builder& b, TreeHash h) {
    std::int32_t t = 4 + h.rem(4);
    b.trunk(t);
    auto diamond = [](std::int32_t dx, std::int32_t dz) {
        return not_centre(dx, dz) && std::abs(dx) + std::abs(dz) <= 2;
    };
    b.layer(t - 2, 2, diamond);
    b.layer(t - 1, 2, diamond);
    b.layer(t, 1, not_centre);
    b.layer(t + 1, 1, [](std::int32_t dx, std::int32_t dz) { return std::abs(dx) + std::abs(dz) <= 1; });
    b.add(0, t, 0, b.log);
}

// t is 6 to 9. For t = 6 the logs fill 0 to 5 and the leaves 4 to 7, ending in a single leaf.
void birch(Builder& b, TreeHash h) {
    std::int32_t t = 6 + h.rem(4);
    b.trunk(t);
    b.layer(t - 2, 1, not_centre);
    b.layer(t - 1, 1, not_centre);
    b.layer(t, 1, any_cell);
    b.add(0, t + 1, 0, b.leaves);
}

// A cone that narrows every second layer. For t = 7, base is 2 and n is 7, so layers 2 to 8 get
// radii 3, 3, 2, 2, 1, 1, 0. From dy = t up there is no trunk, so the centre becomes a leaf as
// well.
void spruce(Builder& b, TreeHash h) {
    std::int32_t t = 7 + h.rem(7);
    b.trunk(t);
    std::int32_t base = t / 3;
    std::int32_t n = t - base + 2;
    for (std::int32_t m = 0; m < n; ++m) {
        std::int32_t dy = base + m;
        std::int32_t r = (n - m) / 2;
        b.layer(dy, r, [&](std::int32_t dx, std::int32_t dz) {
            return dx * dx + dz * dz <= r * r + 1 && (dy >= t || not_centre(dx, dz));
        });
    }
}

// t is 8 to 16. Single leaves sit beside the trunk at each multiple of 3 up to r + 4: only at 3
// for r = 0, at 3, 6, 9 and 12 for r = 8. Their sides come from a generator seeded with x and the
// seed, stepped once per leaf.
void jungle(Builder& b, TreeHash h, std::int32_t x, std::uint32_t seed) {
    std::int32_t r = h.rem(9);
    std::int32_t t = 8 + r;
    b.trunk(t);
    std::uint32_t s = seed + static_cast<std::uint32_t>(x);
    for (std::int32_t dy = 3; dy <= r + 4; ++dy) {
        if (dy % 3 != 0) continue;
        s = s * 1664525u + 1013904223u;
        const auto& d = DIR4[s % 4];
        b.add(d[0], dy, d[1], b.leaves);
    }
    b.layer(t, 2, [](std::int32_t dx, std::int32_t dz) {
        return not_centre(dx, dz) && (std::abs(dx) != 2 || std::abs(dz) != 2);
    });
    b.layer(t + 1, 1, any_cell);
    b.add(0, t, 0, b.log);
}

// The trunk bends: for r = 0 there are logs at 0 to 2, one more a step aside at 3, and the crown
// at 4, centred two steps aside. With d = (1, 0) that crown spans dx 0 to 4 and dz -2 to 2,
// without its corners.
void acacia(Builder& b, TreeHash h, std::int32_t x, std::uint32_t seed) {
    std::int32_t r = h.rem(3);
    b.trunk(r + 2);
    b.add(0, r + 2, 0, b.log);
    const auto& d = DIR4[(static_cast<std::uint32_t>(x) ^ seed) & 3];
    std::int32_t l = d[0], k = d[1];
    b.add(l, r + 3, k, b.log);
    std::int32_t cxl = 2 * l, czk = 2 * k;
    b.layer(r + 4, cxl - 2, cxl + 2, czk - 2, czk + 2, [&](std::int32_t dx, std::int32_t dz) {
        return std::abs(dx - cxl) != 2 || std::abs(dz - czk) != 2;
    });
}

// The trunk is 2 x 2 with the base column at its low corner, so the crown runs from -2 to 3 to
// reach two cells past it on each side.
void dark_oak(Builder& b, TreeHash h) {
    std::int32_t t = 6 + h.rem(4);
    for (std::int32_t dy = 0; dy < t; ++dy)
        for (auto [dx, dz] : {std::pair{0, 0}, {0, 1}, {1, 0}, {1, 1}}) b.add(dx, dy, dz, b.log);
    auto corner = [](std::int32_t dx, std::int32_t dz) { return (dx == -2 || dx == 3) && (dz == -2 || dz == 3); };
    b.layer(t + 1, -2, 3, -2, 3, [&](std::int32_t dx, std::int32_t dz) { return !corner(dx, dz); });
    b.layer(t, -2, 3, -2, 3, [](std::int32_t dx, std::int32_t dz) {
        return !(dx >= 0 && dx <= 1 && dz >= 0 && dz <= 1);
    });
}

// t is 10 to 14. For t = 10 the discs lie at 6 to 8, a cross of four leaves at 9 and one leaf at
// 10.
void rubber(Builder& b, TreeHash h) {
    std::int32_t t = 10 + h.rem(5);
    b.trunk(t);
    auto disc = [](std::int32_t dx, std::int32_t dz) { return not_centre(dx, dz) && dx * dx + dz * dz <= 4; };
    for (std::int32_t dy = t - 4; dy <= t - 2; ++dy) b.layer(dy, 2, disc);
    b.layer(t - 1, 1, [](std::int32_t dx, std::int32_t dz) { return std::abs(dx) + std::abs(dz) == 1; });
    b.add(0, t, 0, b.leaves);
}

}  // namespace

// The modulo keeps any value inside the table; 7 would read as Oak.
std::uint16_t log_of(TreeSpecies s) { return BLOCKS[static_cast<std::size_t>(s) % BLOCKS.size()].log; }
std::uint16_t leaves_of(TreeSpecies s) { return BLOCKS[static_cast<std::size_t>(s) % BLOCKS.size()].leaves; }

// Relies on the sapling ids being consecutive and in the order of TreeSpecies.
std::optional<TreeSpecies> species_of_sapling(std::uint16_t block_id) {
    if (block_id < block::SAPLING_OAK || block_id > block::SAPLING_RUBBER) return std::nullopt;
    return static_cast<TreeSpecies>(block_id - block::SAPLING_OAK);
}

std::vector<TreeBlock> place_tree(TreeSpecies species, std::int32_t x, std::int32_t z, std::uint32_t seed) {
    Builder b{{}, log_of(species), leaves_of(species)};
    b.out.reserve(64);
    TreeHash h = tree_hash(x, z, seed);
    switch (species) {
        case TreeSpecies::Oak: oak(b, h); break;
        case TreeSpecies::Birch: birch(b, h); break;
        case TreeSpecies::Spruce: spruce(b, h); break;
        case TreeSpecies::Jungle: jungle(b, h, x, seed); break;
        case TreeSpecies::Acacia: acacia(b, h, x, seed); break;
        case TreeSpecies::DarkOak: dark_oak(b, h); break;
        case TreeSpecies::Rubber: rubber(b, h); break;
    }
    // b.out is a member, which a plain return would copy.
    return std::move(b.out);
}

std::vector<BlockPos> grow_tree(World& world, TreeSpecies species, BlockPos base, std::uint32_t seed) {
    std::vector<BlockPos> written;
    for (const TreeBlock& tb : place_tree(species, base.x, base.z, seed)) {
        BlockPos p{base.x + tb.dx, base.y + tb.dy, base.z + tb.dz};
        if (p.y < 0 || p.y >= WORLD_HEIGHT || !world.is_loaded_at(p.x, p.z)) continue;
        // The base cell follows the same rule: a sapling still standing there is not air and would
        // keep its place, so it has to be cleared before the call.
        if (world.get_block(p.x, p.y, p.z) != block::AIR) continue;
        world.set_block(p.x, p.y, p.z, tb.block);
        written.push_back(p);
    }
    return written;
}

}  // namespace morvatel::tree_shapes
