#include "world/lighting.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"

namespace morvatel::lighting {

namespace {

constexpr std::int32_t LEVELS = WORLD_HEIGHT / 16;

// Cost of entering a cell, by block id: 0 blocks the spread.
struct Passability {
    std::vector<std::uint8_t> cost;

    explicit Passability(const BlockRegistry& registry) : cost(registry.size(), 0) {
        for (std::size_t id = 0; id < registry.size(); ++id)
            cost[id] = registry.is_transparent(static_cast<std::uint16_t>(id)) ? 1 : 0;
        if (!cost.empty()) cost[block::AIR] = 1;
        if (cost.size() > block::WATER) cost[block::WATER] = 2;
    }
    std::uint8_t operator()(std::uint16_t id) const { return id < cost.size() ? cost[id] : 1; }
};

// Chunk lookups around one column, cached: a spread starting in a column
// stays within a few columns of it, and the world's map is slow per cell.
class Cells {
public:
    struct Column {
        bool filled = false;
        bool loaded = false;
        std::array<Chunk*, LEVELS> chunks{};
    };

    Cells(World& world, std::int32_t cx, std::int32_t cz) : world_(world), ocx_(cx), ocz_(cz) {}

    Column& column(std::int32_t cx, std::int32_t cz) {
        std::int32_t dx = cx - ocx_ + RADIUS, dz = cz - ocz_ + RADIUS;
        bool inside = dx >= 0 && dx < SIDE && dz >= 0 && dz < SIDE;
        Column& col = inside ? window_[static_cast<std::size_t>(dz * SIDE + dx)] : far_;
        if (!inside || !col.filled) {
            col.filled = true;
            col.loaded = world_.is_column_loaded(cx, cz);
            for (std::int32_t cy = 0; cy < LEVELS; ++cy)
                col.chunks[static_cast<std::size_t>(cy)] = col.loaded ? world_.get_chunk_mut({cx, cy, cz}) : nullptr;
        }
        return col;
    }

    // The chunk of an in-height cell of a loaded column, created on demand.
    // A created chunk is all air, so it starts with the full sky it read
    // before it existed.
    Chunk& create(Column& col, std::int32_t x, std::int32_t y, std::int32_t z) {
        Chunk*& slot = col.chunks[static_cast<std::size_t>(y >> 4)];
        if (!slot) {
            slot = &world_.chunk_or_create(chunk_key_of(x, y, z));
            slot->light.fill(0xF0);
        }
        return *slot;
    }

private:
    static constexpr std::int32_t RADIUS = 2;
    static constexpr std::int32_t SIDE = 2 * RADIUS + 1;
    World& world_;
    std::int32_t ocx_, ocz_;
    std::array<Column, SIDE * SIDE> window_{};
    Column far_{};
};

constexpr bool in_height(std::int32_t y) { return y >= 0 && y < WORLD_HEIGHT; }

std::uint8_t read_level(const Chunk* c, std::size_t i, Channel ch) {
    if (!c) return ch == Channel::Sky ? 15 : 0;
    return ch == Channel::Sky ? c->sky_light(i) : c->block_light(i);
}

void write_level(Chunk& c, std::size_t i, Channel ch, std::uint8_t level) {
    std::uint8_t& b = c.light[i];
    b = ch == Channel::Sky ? static_cast<std::uint8_t>((b & 0x0F) | (level << 4))
                           : static_cast<std::uint8_t>((b & 0xF0) | level);
}

constexpr std::array<std::array<std::int32_t, 3>, 6> SPREAD_ORDER = {{
    {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1},
}};

// Raises cell (x, y, z) to the level that entering it from `from` gives, and
// queues it when it rose.
// A neighbour beyond the last representable coordinate is no cell at all.
inline bool neighbour(const LightNode& n, const std::array<std::int32_t, 3>& d, std::int32_t& x, std::int32_t& y,
                      std::int32_t& z) {
    return !__builtin_add_overflow(n.x, d[0], &x) && !__builtin_add_overflow(n.z, d[2], &z) &&
           !__builtin_add_overflow(n.y, d[1], &y);
}

inline void offer(Cells& cells, const Passability& pass, LightQueue& queue, Channel ch, std::int32_t x, std::int32_t y,
                  std::int32_t z, std::uint8_t from) {
    if (!in_height(y)) return;
    auto& col = cells.column(x >> 4, z >> 4);
    if (!col.loaded) return;
    Chunk* c = col.chunks[static_cast<std::size_t>(y >> 4)];
    std::size_t i = cell_index(x, y, z);
    std::uint8_t cost = pass(c ? c->blocks[i] : block::AIR);
    if (cost == 0 || from < cost + 1) return;
    auto candidate = static_cast<std::uint8_t>(from - cost);
    if (read_level(c, i, ch) >= candidate) return;
    write_level(c ? *c : cells.create(col, x, y, z), i, ch, candidate);
    queue.push({x, y, z, candidate});
}

void spread(Cells& cells, const Passability& pass, LightQueue& queue, Channel ch) {
    while (!queue.empty()) {
        LightNode n = queue.pop();
        if (n.level < 2) continue;
        for (const auto& d : SPREAD_ORDER) {
            std::int32_t x, y, z;
            if (neighbour(n, d, x, y, z)) offer(cells, pass, queue, ch, x, y, z, n.level);
        }
    }
}

bool opaque(std::uint16_t id, const Passability& pass) { return id != block::AIR && id != block::WATER && pass(id) == 0; }

// Seeds the column's open sky from the top down. Absent chunks already read
// full sky and are not created. Only open cells beside a darker cell are
// queued: a cell whose neighbours are all open sky has nothing to give them.
void seed_sky_column(Cells& cells, const Passability& pass, LightQueue& queue, std::int32_t cx, std::int32_t cz) {
    auto& col = cells.column(cx, cz);
    // Per (x, z): the lowest y of the open run from the top.
    std::array<std::array<std::int32_t, 16>, 16> open_from{};
    for (std::int32_t lz = 0; lz < 16; ++lz) {
        for (std::int32_t lx = 0; lx < 16; ++lx) {
            std::int32_t y = WORLD_HEIGHT - 1;
            for (; y >= 0; --y) {
                Chunk* c = col.chunks[static_cast<std::size_t>(y >> 4)];
                if (!c) continue;
                std::size_t i = cell_index(lx, y, lz);
                if (opaque(c->blocks[i], pass)) break;
                write_level(*c, i, Channel::Sky, 15);
            }
            open_from[static_cast<std::size_t>(lz)][static_cast<std::size_t>(lx)] = y + 1;
        }
    }
    for (std::int32_t lz = 0; lz < 16; ++lz) {
        for (std::int32_t lx = 0; lx < 16; ++lx) {
            std::int32_t bottom = open_from[static_cast<std::size_t>(lz)][static_cast<std::size_t>(lx)];
            bool edge = lx == 0 || lx == 15 || lz == 0 || lz == 15;
            // Cells at or above every neighbour's open run give nothing sideways.
            std::int32_t top = WORLD_HEIGHT;
            if (!edge) {
                top = 0;
                for (const auto& [dx, dz] : DIR4)
                    top = std::max(top, open_from[static_cast<std::size_t>(lz + dz)][static_cast<std::size_t>(lx + dx)]);
            }
            for (std::int32_t y = std::min(top, WORLD_HEIGHT) - 1; y >= bottom; --y)
                queue.push({cx * 16 + lx, y, cz * 16 + lz, 15});
        }
    }
}

// Brings in the light that the four neighbouring columns carry up to the
// border, as their own spread would have done had this column been there.
void pull_from_neighbours(Cells& cells, const Passability& pass, LightQueue& queue, Channel ch, std::int32_t cx,
                          std::int32_t cz) {
    for (const auto& [dx, dz] : DIR4) {
        auto& outside = cells.column(cx + dx, cz + dz);
        if (!outside.loaded) continue;
        for (std::int32_t k = 0; k < 16; ++k) {
            // Inside cell on the border and its neighbour across it.
            std::int32_t ix = cx * 16 + (dx == 1 ? 15 : dx == -1 ? 0 : k);
            std::int32_t iz = cz * 16 + (dz == 1 ? 15 : dz == -1 ? 0 : k);
            std::int32_t ox = ix + dx, oz = iz + dz;
            for (std::int32_t y = 0; y < WORLD_HEIGHT; ++y) {
                const Chunk* oc = outside.chunks[static_cast<std::size_t>(y >> 4)];
                std::uint8_t level = read_level(oc, cell_index(ox, y, oz), ch);
                if (level >= 2) offer(cells, pass, queue, ch, ix, y, iz, level);
            }
        }
    }
}

void relight_sky_column(Cells& cells, const Passability& pass, std::int32_t cx, std::int32_t cz,
                        const std::vector<BlockPos>& also = {}) {
    LightQueue queue;
    queue.nodes.reserve(4096);
    seed_sky_column(cells, pass, queue, cx, cz);
    for (const BlockPos& q : also) {
        const Chunk* c = cells.column(q.x >> 4, q.z >> 4).chunks[static_cast<std::size_t>(q.y >> 4)];
        std::uint8_t v = read_level(c, cell_index(q.x, q.y, q.z), Channel::Sky);
        if (v > 0) queue.push({q.x, q.y, q.z, v});
    }
    pull_from_neighbours(cells, pass, queue, Channel::Sky, cx, cz);
    spread(cells, pass, queue, Channel::Sky);
}

// Every cell of the column's edge that faces a loaded neighbour, with the
// direction towards it.
template <class F>
void for_each_border_cell(Cells& cells, std::int32_t cx, std::int32_t cz, F&& visit) {
    for (const auto& [dx, dz] : DIR4) {
        if (!cells.column(cx + dx, cz + dz).loaded) continue;
        for (std::int32_t k = 0; k < 16; ++k) {
            std::int32_t ix = cx * 16 + (dx == 1 ? 15 : dx == -1 ? 0 : k);
            std::int32_t iz = cz * 16 + (dz == 1 ? 15 : dz == -1 ? 0 : k);
            for (std::int32_t y = 0; y < WORLD_HEIGHT; ++y) visit(ix, y, iz, dx, dz);
        }
    }
}

// Recomputes a column's sky after an opacity change. Sky light the column
// used to pass into its neighbours is taken back first: otherwise the
// neighbours would keep it for good and hand it back across the border.
void recompute_sky_column(Cells& cells, const Passability& pass, std::int32_t cx, std::int32_t cz) {
    auto inside = [&](std::int32_t x, std::int32_t z) { return (x >> 4) == cx && (z >> 4) == cz; };
    auto& home = cells.column(cx, cz);

    LightQueue removal;
    for_each_border_cell(cells, cx, cz, [&](std::int32_t ix, std::int32_t y, std::int32_t iz, std::int32_t, std::int32_t) {
        // Absent chunks keep reading full sky; nothing to take back.
        const Chunk* c = home.chunks[static_cast<std::size_t>(y >> 4)];
        if (!c) return;
        std::uint8_t v = c->sky_light(cell_index(ix, y, iz));
        if (v > 0) removal.push({ix, y, iz, v});
    });
    for (Chunk* c : home.chunks)
        if (c)
            for (auto& b : c->light) b &= 0x0F;

    std::vector<BlockPos> relight;
    while (!removal.empty()) {
        LightNode n = removal.pop();
        for (const auto& d : SPREAD_ORDER) {
            std::int32_t x, y, z;
            if (!neighbour(n, d, x, y, z) || !in_height(y) || inside(x, z)) continue;
            auto& col = cells.column(x >> 4, z >> 4);
            if (!col.loaded) continue;
            Chunk* c = col.chunks[static_cast<std::size_t>(y >> 4)];
            std::size_t i = cell_index(x, y, z);
            std::uint8_t v = read_level(c, i, Channel::Sky);
            if (v == 0) continue;
            if (c && v < n.level) {
                write_level(*c, i, Channel::Sky, 0);
                removal.push({x, y, z, v});
            } else {
                relight.push_back({x, y, z});
            }
        }
    }
    relight_sky_column(cells, pass, cx, cz, relight);
}

}  // namespace

namespace {

constexpr auto EMISSION = [] {
    std::array<std::uint8_t, BLOCK_COUNT> t{};
    t[block::LAVA] = t[block::FIRE] = 15;
    t[block::TORCH] = t[block::CAMPFIRE] = t[block::SALT_LAMP] = t[block::LAMP_LIT] = 14;
    t[block::FURNACE_LIT] = 13;
    for (std::uint16_t id = block::PAPER_LANTERN_WHITE; id <= block::PAPER_LANTERN_MAGENTA; ++id) t[id] = 12;
    t[block::STEAM_GENERATOR_LIT] = 11;
    return t;
}();

}  // namespace

std::uint8_t emission(std::uint16_t id) { return id < EMISSION.size() ? EMISSION[id] : 0; }

bool is_opaque(std::uint16_t id, const BlockRegistry& registry) {
    return id != block::AIR && id != block::WATER && !registry.is_transparent(id);
}

void bfs_propagate(World& world, LightQueue& queue, const BlockRegistry& registry, Channel channel) {
    if (queue.empty()) return;
    const LightNode& first = queue.nodes[queue.head];
    Cells cells(world, first.x >> 4, first.z >> 4);
    Passability pass(registry);
    spread(cells, pass, queue, channel);
}

void initial_sky_light_for_column(World& world, std::int32_t cx, std::int32_t cz, const BlockRegistry& registry) {
    Cells cells(world, cx, cz);
    relight_sky_column(cells, Passability(registry), cx, cz);
}

void run_initial_pass_for_column(World& world, std::int32_t cx, std::int32_t cz, const BlockRegistry& registry) {
    world.mark_column_loaded(cx, cz);
    Cells cells(world, cx, cz);
    Passability pass(registry);
    relight_sky_column(cells, pass, cx, cz);

    LightQueue queue;
    auto& col = cells.column(cx, cz);
    for (std::int32_t lz = 0; lz < 16; ++lz) {
        for (std::int32_t lx = 0; lx < 16; ++lx) {
            for (std::int32_t cy = 0; cy < LEVELS; ++cy) {
                Chunk* c = col.chunks[static_cast<std::size_t>(cy)];
                if (!c) continue;
                for (std::int32_t ly = 0; ly < 16; ++ly) {
                    std::size_t i = cell_index(lx, ly, lz);
                    std::uint8_t e = emission(c->blocks[i]);
                    if (e == 0 || c->block_light(i) >= e) continue;
                    write_level(*c, i, Channel::Block, e);
                    queue.push({cx * 16 + lx, cy * 16 + ly, cz * 16 + lz, e});
                }
            }
        }
    }
    pull_from_neighbours(cells, pass, queue, Channel::Block, cx, cz);
    spread(cells, pass, queue, Channel::Block);
}

void light_column_borders(World& world, std::int32_t cx, std::int32_t cz, const BlockRegistry& registry) {
    Cells cells(world, cx, cz);
    if (!cells.column(cx, cz).loaded) return;
    Passability pass(registry);
    for (Channel ch : {Channel::Sky, Channel::Block}) {
        LightQueue queue;
        auto& home = cells.column(cx, cz);
        for_each_border_cell(cells, cx, cz, [&](std::int32_t ix, std::int32_t y, std::int32_t iz, std::int32_t dx, std::int32_t dz) {
            std::uint8_t level = read_level(home.chunks[static_cast<std::size_t>(y >> 4)], cell_index(ix, y, iz), ch);
            if (level >= 2) offer(cells, pass, queue, ch, ix + dx, y, iz + dz, level);
        });
        pull_from_neighbours(cells, pass, queue, ch, cx, cz);
        spread(cells, pass, queue, ch);
    }
}

namespace {

// Takes back the block light of an emitter that left p: everything dimmer
// than the way out from it goes dark, then brighter cells, lit from
// elsewhere, refill the hole.
void take_back_emitter(Cells& cells, const Passability& pass, BlockPos p, std::uint8_t e) {
    auto& home = cells.column(p.x >> 4, p.z >> 4);
    if (Chunk* c = home.chunks[static_cast<std::size_t>(p.y >> 4)]) write_level(*c, cell_index(p.x, p.y, p.z), Channel::Block, 0);
    LightQueue removal;
    removal.push({p.x, p.y, p.z, e});
    std::vector<BlockPos> relight;
    while (!removal.empty()) {
        LightNode n = removal.pop();
        for (const auto& d : SPREAD_ORDER) {
            std::int32_t x, y, z;
            if (!neighbour(n, d, x, y, z) || !in_height(y)) continue;
            auto& col = cells.column(x >> 4, z >> 4);
            if (!col.loaded) continue;
            Chunk* c = col.chunks[static_cast<std::size_t>(y >> 4)];
            if (!c) continue;
            std::size_t i = cell_index(x, y, z);
            std::uint8_t v = c->block_light(i);
            if (v == 0) continue;
            if (v < n.level) {
                write_level(*c, i, Channel::Block, 0);
                removal.push({x, y, z, v});
            } else {
                relight.push_back({x, y, z});
            }
        }
    }
    LightQueue queue;
    for (const BlockPos& q : relight) {
        Chunk* c = cells.column(q.x >> 4, q.z >> 4).chunks[static_cast<std::size_t>(q.y >> 4)];
        std::uint8_t v = c->block_light(cell_index(q.x, q.y, q.z));
        if (v > 0) queue.push({q.x, q.y, q.z, v});
    }
    spread(cells, pass, queue, Channel::Block);
}

// Lights a new emitter at p with what its block now gives; queued, spread by the caller.
void seed_emitter(World& world, Cells& cells, LightQueue& queue, BlockPos p) {
    auto& home = cells.column(p.x >> 4, p.z >> 4);
    const std::size_t pi = cell_index(p.x, p.y, p.z);
    std::uint8_t e = emission(world.get_block(p.x, p.y, p.z));
    Chunk* c = home.chunks[static_cast<std::size_t>(p.y >> 4)];
    if (e == 0 || read_level(c, pi, Channel::Block) >= e) return;
    write_level(c ? *c : cells.create(home, p.x, p.y, p.z), pi, Channel::Block, e);
    queue.push({p.x, p.y, p.z, e});
}

}  // namespace

void update_for_block_change(World& world, BlockPos p, std::uint16_t old_id, std::uint16_t new_id,
                             const BlockRegistry& registry) {
    if (!in_height(p.y)) return;
    std::int32_t cx = p.x >> 4, cz = p.z >> 4;
    Cells cells(world, cx, cz);
    auto& home = cells.column(cx, cz);
    if (!home.loaded) return;
    Passability pass(registry);
    std::size_t pi = cell_index(p.x, p.y, p.z);
    // The world store creates a missing chunk for a new block with no light at
    // all, which would leave a dark cube in open air; such a chunk (unlit, and
    // empty but for this block) gets its sky like any opacity change.
    const Chunk* here = home.chunks[static_cast<std::size_t>(p.y >> 4)];
    auto just_created = [&] {
        for (std::size_t i = 0; i < CHUNK_CELLS; ++i)
            if (here->light[i] != 0 || (here->blocks[i] != block::AIR && i != pi)) return false;
        return true;
    };
    bool unlit_chunk = here && just_created();

    if (std::uint8_t e = emission(old_id); e > 0) take_back_emitter(cells, pass, p, e);
    if (emission(new_id) > 0) {
        LightQueue queue;
        seed_emitter(world, cells, queue, p);
        spread(cells, pass, queue, Channel::Block);
    }

    if (opaque(old_id, pass) == opaque(new_id, pass) && !unlit_chunk) return;
    recompute_sky_column(cells, pass, cx, cz);
}

void update_for_block_changes(World& world, std::span<const BlockEdit> edits, const BlockRegistry& registry) {
    Passability pass(registry);
    auto counts = [&](BlockPos p) { return in_height(p.y) && world.is_column_loaded(p.x >> 4, p.z >> 4); };
    std::vector<ColumnKey> columns;  // whose sky is worked out again, each once
    auto note_column = [&](BlockPos p) {
        if (std::ranges::find(columns, ColumnKey{p.x >> 4, p.z >> 4}) == columns.end()) columns.push_back({p.x >> 4, p.z >> 4});
    };
    // A chunk the store created for these edits holds no light at all yet;
    // its column's sky is worked out afresh as for an opacity change. Looked
    // at before any light moves into it.
    std::vector<ChunkKey> seen;
    for (const BlockEdit& e : edits) {
        const ChunkKey key = chunk_key_of(e.pos);
        if (!counts(e.pos) || std::ranges::find(seen, key) != seen.end()) continue;
        seen.push_back(key);
        const Chunk* c = world.get_chunk(key);
        if (c && std::ranges::all_of(c->light, [](std::uint8_t b) { return b == 0; })) note_column(e.pos);
    }
    LightQueue lit;
    std::optional<Cells> cells;
    for (const BlockEdit& e : edits) {
        if (!counts(e.pos)) continue;
        if (!cells) cells.emplace(world, e.pos.x >> 4, e.pos.z >> 4);
        if (std::uint8_t gone = emission(e.old_id); gone > 0) take_back_emitter(*cells, pass, e.pos, gone);
        if (emission(e.new_id) > 0) seed_emitter(world, *cells, lit, e.pos);
        if (opaque(e.old_id, pass) != opaque(e.new_id, pass)) note_column(e.pos);
    }
    if (cells) spread(*cells, pass, lit, Channel::Block);
    for (const ColumnKey& col : columns) {
        Cells around(world, col.x, col.z);
        recompute_sky_column(around, pass, col.x, col.z);
    }
}

}  // namespace morvatel::lighting
