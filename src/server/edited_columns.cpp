#include "server/edited_columns.hpp"

#include "sim/step/streaming.hpp"

#include <algorithm>
#include <cstdlib>

namespace morvatel::edited_columns {

std::vector<ColumnKey> next_to_send(const World& world, ColumnKey around, std::int32_t radius, SentColumns& sent,
                                    std::size_t limit) {
    std::vector<ColumnKey> out;
    // A guest lets go of columns well out of view and makes them from the seed
    // when it comes back: so they are sent again then.
    const std::int64_t keep = std::int64_t{radius} + FORGET_MARGIN;
    std::erase_if(sent, [&](ColumnKey c) {
        return std::max(std::abs(std::int64_t{c.x} - around.x), std::abs(std::int64_t{c.z} - around.z)) > keep;
    });
    if (world.edited_columns.empty() || limit == 0) return out;
    for (ColumnKey c : sim::columns_around(around, radius)) {
        if (out.size() == limit) break;
        if (!world.is_column_edited(c) || !world.is_column_loaded(c.x, c.z) || sent.contains(c)) continue;
        sent.insert(c);
        out.push_back(c);
    }
    return out;
}

std::vector<Message> chunk_messages(const World& world, ColumnKey column) {
    std::vector<Message> out;
    for (std::int32_t y = 0; y < WORLD_HEIGHT / 16; ++y) {
        const Chunk* chunk = world.get_chunk({column.x, y, column.z});
        if (!chunk) continue;
        ChunkDataPacket packet{column.x, y, column.z, protocol::compress_chunk(chunk->as_bytes())};
        out.push_back(serialize_packet(PacketType::ChunkData, packet));
    }
    return out;
}

}  // namespace morvatel::edited_columns
