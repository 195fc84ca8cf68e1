/*
 * Holds the parts of the wire protocol that need code of their own. An incoming message first
 * meets classify_incoming, which looks at its type byte and the reading side and decides whether
 * the body is decoded at all. The mapping functions turn game values into wire numbers, and
 * PlayerEventPacket has a hand-written encoding because its fields depend on the event.
 * compress_chunk and decompress_chunk are the two ends of one format, a size prefix and an LZ4
 * block, and must change together.
 */
#include "net/protocol.hpp"

#include <algorithm>
#include <cstring>

#include <lz4.h>

namespace morvatel {

// A new PacketType must be added to this list as well as to classify_incoming, or its messages are
// ignored. The check comes before the cast, so no value without an enumerator gets through.
std::optional<PacketType> packet_type_of(std::uint8_t byte) {
    switch (byte) {
        case 1: case 2: case 3: case 10: case 11: case 12: case 20: case 21:
        case 30: case 31: case 40: case 50: case 51: case 52: case 53: case 54: case 55:
            return static_cast<PacketType>(byte);
        default:
            return std::nullopt;
    }
}

Intake classify_incoming(std::span<const std::uint8_t> message, Side side) {
    // Must stay ahead of the read of message[0].
    if (message.empty()) return Intake::Ignore;
    auto type = packet_type_of(message[0]);
    if (!type) return Intake::Ignore;
    // Answered for both sides, before the types are split by reader.
    if (*type == PacketType::Ping) return Intake::AnswerPing;
    switch (*type) {
        case PacketType::Input:
        case PacketType::JoinRequest:
        case PacketType::Leave:
            return side == Side::Server ? Intake::Decode : Intake::Ignore;
        case PacketType::StateUpdate:
        case PacketType::ChunkData:
        case PacketType::JoinAccept:
        case PacketType::JoinReject:
        case PacketType::PlayerEvent:
        case PacketType::Challenge:
        case PacketType::OperatorSnapshot:
        case PacketType::ResourcePackSuggest:
        case PacketType::InventoryGrant:
        case PacketType::EditsSettled:
        case PacketType::ServerRun:
            return side == Side::Client ? Intake::Decode : Intake::Ignore;
        // Pong and ServerAnnounce end here: known types that neither side decodes by this route.
        default:
            return Intake::Ignore;
    }
}

// The side is the one that reads: a server takes up to 65,536 bytes, a client up to 4,194,304.
std::size_t body_limit(Side side) {
    return side == Side::Server ? SERVER_MESSAGE_BODY_LIMIT : CLIENT_MESSAGE_BODY_LIMIT;
}

// The table is indexed by the enum's position, so its order must follow EntityKind: Villager, at
// index 4, gives 9. An index past the end gives 0, which no kind uses.
std::uint8_t entity_kind_value(EntityKind kind) {
    static constexpr std::uint8_t VALUES[32] = {1,  2,  3,  4,  9,  11, 12, 13, 14, 15, 16, 17, 19, 20, 21, 22,
                                                23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38};
    auto i = static_cast<std::uint32_t>(kind);
    return i < 32 ? VALUES[i] : 0;
}

std::optional<EntityKind> entity_kind_from_mob_index(std::uint32_t mob_index) {
    // Cart sits between Knight and Fish on the wire, so later mobs shift by one.
    if (mob_index < 19) return static_cast<EntityKind>(mob_index);
    // Index 18 stays Knight, 19 becomes 20 (Fish) and 29 becomes 30 (Crab). Cart and Item
    // therefore never come out of this function.
    if (mob_index < 30) return static_cast<EntityKind>(mob_index + 1);
    return std::nullopt;
}

// ---- gameplay ---------------------------------------------------------------

std::optional<WireItem> wire_item(const Item& item) {
    if (auto b = item.block_id()) return WireItem{WIRE_ITEM_BLOCK, *b};
    // The material is all that is sent of a tool; its other properties do not reach the peer.
    if (const Tool* t = item.as_tool()) return WireItem{WIRE_ITEM_TOOL, static_cast<std::uint16_t>(t->material)};
    if (auto m = item.material_id()) return WireItem{WIRE_ITEM_MATERIAL, static_cast<std::uint16_t>(*m)};
    return std::nullopt;
}

// ---- join and session ---------------------------------------------------------

void PlayerEventPacket::encode(Writer& w) const {
    // decode reads the fields in this same order. The two strings are on the wire for Joined
    // alone, so a Left event ends after its kind.
    w.u32(player_index);
    w.variant(static_cast<std::uint32_t>(event));
    if (event == Kind::Joined) {
        w.str(name);
        w.str(npub);
    }
}

PlayerEventPacket PlayerEventPacket::decode(Reader& r) {
    PlayerEventPacket p;
    p.player_index = r.u32();
    // The 2 is the number of Kind values and has to grow with that enum.
    p.event = static_cast<Kind>(r.variant(2));
    if (p.event == Kind::Joined) {
        p.name = read_utf8_text(r);
        p.npub = read_utf8_text(r);
    }
    return p;
}

// ---- chunk payloads ---------------------------------------------------------------

namespace protocol {

Result<std::vector<std::uint8_t>> decompress_chunk(std::span<const std::uint8_t> data) {
    if (data.size() < 4) return fail("LZ4 decompress", "input is too short to hold the size prefix");
    // The prefix is little-endian: bytes 00 10 00 00 claim 4096.
    std::uint32_t claimed = static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
                            static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
    // The claim comes from the sender, so it is tested before any memory is set aside for it.
    if (claimed > CHUNK_DECOMPRESS_LIMIT)
        return fail(fmt::format("LZ4 decompression bomb: claimed {} > {}", claimed, CHUNK_DECOMPRESS_LIMIT));
    auto block = data.subspan(4);
    if (block.empty()) return fail("LZ4 decompress", "missing compressed block");
    std::vector<std::uint8_t> out(claimed, 0);
    // LZ4 gets the claimed size as the output's capacity and does not write past it; a block that
    // needs more is an error.
    int n = LZ4_decompress_safe(reinterpret_cast<const char*>(block.data()), reinterpret_cast<char*>(out.data()),
                                static_cast<int>(block.size()), static_cast<int>(out.size()));
    // LZ4 reports a bad block as minus the offset minus one, so -8 means offset 7.
    if (n < 0) return fail("LZ4 decompress", fmt::format("malformed block at input offset {}", -n - 1));
    // The block may yield less than was claimed; the result is then cut to what was written.
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// The size of raw is not compared with CHUNK_DECOMPRESS_LIMIT here, but decompress_chunk refuses a
// claim above 16384, so callers must stay within that.
std::vector<std::uint8_t> compress_chunk(std::span<const std::uint8_t> raw) {
    int bound = LZ4_compressBound(static_cast<int>(raw.size()));
    std::vector<std::uint8_t> out(4 + static_cast<std::size_t>(bound));
    auto size = static_cast<std::uint32_t>(raw.size());
    // Lowest byte first, as decompress_chunk reads it: 4096 is stored as 00 10 00 00.
    for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
    int n = LZ4_compress_default(reinterpret_cast<const char*>(raw.data()), reinterpret_cast<char*>(out.data() + 4),
                                 static_cast<int>(raw.size()), bound);
    // The buffer was sized for the worst case and is cut to the bytes used. If LZ4 reports
    // failure, the bare prefix remains, which decompress_chunk rejects as a missing block.
    out.resize(4 + static_cast<std::size_t>(n > 0 ? n : 0));
    return out;
}

}  // namespace protocol
}  // namespace morvatel
