#include "server/edited_columns.hpp"

#include "sim/step/streaming.hpp"
#include "worldgen/column_gen.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <tuple>

namespace morvatel::edited_columns {

namespace {

// A view square's offsets, nearest first, ties by x then z: the order every
// guest's view is sent in, made once per radius rather than sorted each tick.
const std::vector<ColumnKey>& offsets_nearest_first(std::int32_t radius) {
    static thread_local std::map<std::int32_t, std::vector<ColumnKey>> made;
    auto& offsets = made[radius];
    if (offsets.empty()) offsets = sim::columns_around({0, 0}, radius);
    return offsets;
}

}  // namespace

std::vector<ColumnKey> next_to_send(const World& world, ColumnKey around, std::int32_t radius, SentColumns& sent,
                                    std::size_t limit) {
    std::vector<ColumnKey> out;
    // A guest lets go of columns well out of view and makes them from the seed
    // when it comes back: so they are sent again then.
    const std::int64_t keep = std::int64_t{radius} + FORGET_MARGIN;
    std::erase_if(sent, [&](ColumnKey c) {
        return std::max(std::abs(std::int64_t{c.x} - around.x), std::abs(std::int64_t{c.z} - around.z)) > keep;
    });
    // Ground the seed does not make is sent wherever the guest goes.
    const bool every_column = !worldgen::ground_from_seed(world);
    if ((world.edited_columns.empty() && !every_column) || limit == 0) return out;
    auto due = [&](ColumnKey c) { return world.is_column_loaded(c.x, c.z) && !sent.contains(c); };
    const std::int64_t side = 2 * std::int64_t{radius} + 1;
    if (!every_column && radius >= 0 && static_cast<std::int64_t>(world.edited_columns.size()) < side * side) {
        // Fewer edited columns than columns in view: look through those, in
        // the order the view gives (nearest first, then by x, then by z).
        struct Near {
            std::int64_t d2, dx, dz;
            ColumnKey column;
        };
        std::vector<Near> near;
        for (ColumnKey c : world.edited_columns) {
            const std::int64_t dx = std::int64_t{c.x} - around.x, dz = std::int64_t{c.z} - around.z;
            if (std::abs(dx) > radius || std::abs(dz) > radius || !due(c)) continue;
            near.push_back({dx * dx + dz * dz, dx, dz, c});
        }
        const auto first = near.begin() + static_cast<std::ptrdiff_t>(std::min(limit, near.size()));
        std::partial_sort(near.begin(), first, near.end(), [](const Near& a, const Near& b) {
            return std::tie(a.d2, a.dx, a.dz) < std::tie(b.d2, b.dx, b.dz);
        });
        for (auto it = near.begin(); it != first; ++it) {
            sent.insert(it->column);
            out.push_back(it->column);
        }
        return out;
    }
    for (ColumnKey offset : offsets_nearest_first(radius)) {
        if (out.size() == limit) break;
        const ColumnKey c{around.x + offset.x, around.z + offset.z};
        if ((!every_column && !world.is_column_edited(c)) || !due(c)) continue;
        sent.insert(c);
        out.push_back(c);
    }
    return out;
}

std::vector<Message> chunk_messages(const World& world, ColumnKey column) {
    std::vector<Message> out;
    // Where the guest's own generation is wrong, a layer of air must replace
    // what it made there too.
    const bool whole = !worldgen::ground_from_seed(world);
    static const std::vector<std::uint8_t> air = protocol::compress_chunk(Chunk{}.as_bytes());
    for (std::int32_t y = 0; y < WORLD_HEIGHT / 16; ++y) {
        const Chunk* chunk = world.get_chunk({column.x, y, column.z});
        if (!chunk && !whole) continue;
        ChunkDataPacket packet{column.x, y, column.z, chunk ? protocol::compress_chunk(chunk->as_bytes()) : air};
        out.push_back(serialize_packet(PacketType::ChunkData, packet));
    }
    return out;
}

}  // namespace morvatel::edited_columns
