// What a client takes from a server: a run of messages into a joining client,
// then what the game does next with what it kept (chunk payloads, the
// operator's snapshot). A join accept early in the run lets the rest count.
#include "fuzz_target.hpp"
#include "net/protocol.hpp"
#include "net/remote_client.hpp"
#include "net/transport.hpp"
#include "server/console_snapshot.hpp"
#include "world/chunk.hpp"

namespace {

using namespace morvatel;

}  // namespace

MORVATEL_FUZZ_TARGET(client_messages) {
    // The pair's client end moves into the RemoteClient, while the server end stays here to play
    // the server.
    auto pair = make_channel_pair();
    auto client = RemoteClient::from_transport(std::make_unique<ChannelClientTransport>(std::move(pair.client)),
                                               remote_client::build_join_request_guest("Ann"), std::nullopt);
    // Each message sits behind a two-byte length, low byte first: 3, 0 means the next three bytes.
    // All are sent before the one poll, so the client meets them as a backlog.
    for (auto message : fuzz::split_messages(data, size)) pair.server->send_to_client(message);
    client->poll();
    // Chunk payloads are still compressed in the client's list and are opened here. One that fails
    // to decompress is passed over, so Chunk::from_bytes sees only what the decompressor produced.
    for (const ChunkDataPacket& chunk : client->chunks)
        if (auto raw = protocol::decompress_chunk(chunk.data)) (void)Chunk::from_bytes(*raw);
    // The snapshot, if one arrived, is held as JSON text and parsed at this point.
    if (client->operator_snapshot) (void)console_snapshot::from_json(*client->operator_snapshot);
    return 0;
}

MORVATEL_FUZZ_SEEDS(client_messages) {
    using fuzz::Bytes;
    // The state update below names the same player index, 1, so it includes the joining player's
    // own position and health.
    JoinAcceptPacket accept;
    accept.player_index = 1;
    accept.seed = 5;
    accept.difficulty = "normal";
    accept.exhibits.push_back({.image_ref = "a.png", .width = 1, .height = 1, .label = "x"});
    StateUpdatePacket update;
    update.tick = 9;
    update.players.push_back({.player_index = 1, .x = 1, .y = 70, .z = 2, .health = 20});
    update.block_changes.push_back({1, 2, 3, 4, 0});
    update.spawns.push_back({.id = 7, .kind = EntityKind::Item, .item_kind = 1, .item_id = 3, .item_count = 2});
    // Moves entity 7, which the same packet spawns; the despawn below names 6, which nothing in
    // these seeds spawned.
    update.updates.push_back({.id = 7, .x = 1});
    update.despawned.push_back(6);
    Chunk chunk;
    ChunkDataPacket chunk_packet{1, 2, 3, protocol::compress_chunk(chunk.as_bytes())};
    // No payload at all, so the decompressor is tried on zero bytes.
    ChunkDataPacket empty_chunk{0, 0, 0, {}};
    PlayerEventPacket joined{2, PlayerEventPacket::Kind::Joined, "Bo", ""};
    PlayerEventPacket left{2, PlayerEventPacket::Kind::Left, "", ""};
    ConsoleSnapshot snapshot;
    snapshot.server_name = "S";
    OperatorSnapshotPacket op{console_snapshot::to_json(snapshot)};
    ResourcePackSuggestPacket pack{"p", "https://example.com/p.zip", std::string(64, 'a'), 10, false};
    InventoryGrantPacket grant{1, 3, 4};
    ChallengePacket challenge{std::string(64, 'c'), "https://127.0.0.1:6767"};
    JoinRejectPacket reject{"Server full"};
    const Bytes accepted = serialize_packet(PacketType::JoinAccept, accept);
    // The accept leads the first two seeds because the messages after it count only once the
    // client has joined. The challenge and reject seeds go without one, reaching a client that is
    // still waiting to be let in.
    return {
        {"play", fuzz::join_messages({accepted, serialize_packet(PacketType::ServerRun, ServerRunPacket{7, 5, 900}),
                                      serialize_packet(PacketType::StateUpdate, update),
                                      serialize_packet(PacketType::ChunkData, chunk_packet),
                                      serialize_packet(PacketType::PlayerEvent, joined),
                                      serialize_packet(PacketType::PlayerEvent, left),
                                      serialize_packet(PacketType::OperatorSnapshot, op),
                                      serialize_packet(PacketType::ResourcePackSuggest, pack),
                                      serialize_packet(PacketType::InventoryGrant, grant),
                                      serialize_packet(PacketType::EditsSettled, EditsSettledPacket{3}),
                                      single_byte_message(PacketType::Ping)})},
        {"empty_chunk", fuzz::join_messages({accepted, serialize_packet(PacketType::ChunkData, empty_chunk)})},
        {"challenge", fuzz::join_messages({serialize_packet(PacketType::Challenge, challenge)})},
        {"reject", fuzz::join_messages({serialize_packet(PacketType::JoinReject, reject)})},
    };
}
