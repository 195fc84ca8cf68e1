// The wire protocol: one type byte, then the record of that type in the common
// binary encoding. Every record here has encode/decode next to it; framing and
// the body bounds live in serialize_packet / decode_body.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/binary.hpp"
#include "common/error.hpp"
#include "common/read_text.hpp"
#include "net/wire_records.hpp"
#include "world/block_change.hpp"
#include "world/item.hpp"

namespace morvatel {

inline constexpr std::uint32_t PROTOCOL_VERSION = 58;

// The largest body the server takes from a client, checked before decoding:
// 64 KiB holds any input or signed join with room to spare, and keeps what one
// peer can make the server buffer small.
inline constexpr std::size_t SERVER_MESSAGE_BODY_LIMIT = 64 * 1024;
// State updates grow with players and entities; the client takes them up to this.
inline constexpr std::size_t CLIENT_MESSAGE_BODY_LIMIT = 4 * 1024 * 1024;

enum class PacketType : std::uint8_t {
    Input = 1,
    StateUpdate = 2,
    ChunkData = 3,
    JoinRequest = 10,
    JoinAccept = 11,
    JoinReject = 12,
    Leave = 20,
    PlayerEvent = 21,
    Ping = 30,
    Pong = 31,
    ServerAnnounce = 40,
    Challenge = 50,
    OperatorSnapshot = 51,
    ResourcePackSuggest = 52,
    InventoryGrant = 53,
    // Not among the records every peer knows: one that does not know it
    // ignores it as any type byte it does not know, and loses nothing.
    EditsSettled = 54,
    ServerRun = 55,
};

// The known type bytes; anything else is ignored by both sides.
std::optional<PacketType> packet_type_of(std::uint8_t byte);

// ---- gameplay records ----------------------------------------------------

// How a held item, a lying item or a granted stack is named on the wire: a kind
// and an id within it. Plans and armour have no wire name.
inline constexpr std::uint8_t WIRE_ITEM_BLOCK = 1;     // id: the block id
inline constexpr std::uint8_t WIRE_ITEM_TOOL = 2;      // id: the tool's material
inline constexpr std::uint8_t WIRE_ITEM_MATERIAL = 3;  // id: the material id
struct WireItem {
    std::uint8_t kind = 0;
    std::uint16_t id = 0;
};
std::optional<WireItem> wire_item(const Item& item);

struct InputPacket {
    std::uint64_t sequence = 0;
    float x = 0, y = 0, z = 0;
    float yaw = 0, pitch = 0;
    float health = 0;
    std::uint16_t held_block = 0;
    std::uint8_t held_kind = 0;
    std::uint16_t held_id = 0;
    float move_forward = 0, move_right = 0;
    bool sprint = false, sneak = false, jump = false, toggle_flight = false;
    bool primary = false, secondary = false, action_e = false, action_q = false;
    std::optional<std::uint8_t> hotbar;
    std::vector<BlockChange> block_edits;

    friend bool operator==(const InputPacket&, const InputPacket&) = default;
    static constexpr auto FIELDS = std::tuple{
        &InputPacket::sequence, &InputPacket::x, &InputPacket::y, &InputPacket::z, &InputPacket::yaw,
        &InputPacket::pitch, &InputPacket::health, &InputPacket::held_block, &InputPacket::held_kind,
        &InputPacket::held_id, &InputPacket::move_forward, &InputPacket::move_right, &InputPacket::sprint,
        &InputPacket::sneak, &InputPacket::jump, &InputPacket::toggle_flight, &InputPacket::primary,
        &InputPacket::secondary, &InputPacket::action_e, &InputPacket::action_q, &InputPacket::hotbar,
        &InputPacket::block_edits};
};

struct PlayerState {
    std::uint32_t player_index = 0;
    float x = 0, y = 0, z = 0;
    float yaw = 0, pitch = 0;
    float health = 0;
    std::uint8_t held_kind = 0;
    std::uint16_t held_id = 0;
    std::uint8_t anim_state = 0;  // 0 standing, 1 walking, 2 unknown
    std::uint8_t flags = 0;       // bit 0 swinging, bit 1 sneaking, bit 2 movement known
    std::uint64_t skin_key = 0;

    friend bool operator==(const PlayerState&, const PlayerState&) = default;
    static constexpr auto FIELDS = std::tuple{
        &PlayerState::player_index, &PlayerState::x, &PlayerState::y, &PlayerState::z, &PlayerState::yaw,
        &PlayerState::pitch, &PlayerState::health, &PlayerState::held_kind, &PlayerState::held_id,
        &PlayerState::anim_state, &PlayerState::flags, &PlayerState::skin_key};
};

// Wire index order; the declared one-byte value of each kind is entity_kind_value().
enum class EntityKind : std::uint32_t {
    Cow, Chicken, Pig, Sheep, Villager, WanderingVillager, Wolf, Horse, Rabbit, Goat, Bee, Squid,
    Virurare, Bear, Hyena, Brigand, Marauder, Berserker, Knight, Cart, Fish, Shark, GlowSquid, Fox,
    PolarBear, Reindeer, Cat, Parrot, Donkey, Mule, Crab, Item,
};
constexpr std::uint32_t variant_count(EntityKind) { return 32; }
std::uint8_t entity_kind_value(EntityKind kind);
// MobType index (Cow 0 … Crab 29) to its kind; Peddler travels as WanderingVillager.
std::optional<EntityKind> entity_kind_from_mob_index(std::uint32_t mob_index);

struct EntitySpawn {
    std::uint32_t id = 0;
    EntityKind kind = EntityKind::Cow;
    float x = 0, y = 0, z = 0;
    float yaw = 0;
    std::uint16_t health = 0;
    std::uint8_t item_kind = 0;
    std::uint16_t item_id = 0;
    std::uint8_t item_count = 0;

    friend bool operator==(const EntitySpawn&, const EntitySpawn&) = default;
    static constexpr auto FIELDS = std::tuple{
        &EntitySpawn::id, &EntitySpawn::kind, &EntitySpawn::x, &EntitySpawn::y, &EntitySpawn::z, &EntitySpawn::yaw,
        &EntitySpawn::health, &EntitySpawn::item_kind, &EntitySpawn::item_id, &EntitySpawn::item_count};
};

struct EntityUpdate {
    std::uint32_t id = 0;
    float x = 0, y = 0, z = 0;
    float yaw = 0;
    std::uint8_t state = 0;

    friend bool operator==(const EntityUpdate&, const EntityUpdate&) = default;
    static constexpr auto FIELDS = std::tuple{
        &EntityUpdate::id, &EntityUpdate::x, &EntityUpdate::y, &EntityUpdate::z, &EntityUpdate::yaw,
        &EntityUpdate::state};
};

// The players list of every update is whole: each player the receiver may
// see, itself included. A player missing from it has left view or the game.
struct StateUpdatePacket {
    std::uint64_t tick = 0;
    std::vector<PlayerState> players;
    std::vector<BlockChange> block_changes;
    std::int32_t time_of_day = 0;
    std::uint64_t reserved = 0;  // always 0
    std::vector<EntitySpawn> spawns;
    std::vector<EntityUpdate> updates;
    std::vector<std::uint32_t> despawned;
    float reserve_level = 0.75f;
    std::uint64_t reserve_capacity = 60000;
    std::uint64_t reserve_remaining = 45230;

    friend bool operator==(const StateUpdatePacket&, const StateUpdatePacket&) = default;
    static constexpr auto FIELDS = std::tuple{
        &StateUpdatePacket::tick, &StateUpdatePacket::players, &StateUpdatePacket::block_changes,
        &StateUpdatePacket::time_of_day, &StateUpdatePacket::reserved, &StateUpdatePacket::spawns,
        &StateUpdatePacket::updates, &StateUpdatePacket::despawned, &StateUpdatePacket::reserve_level,
        &StateUpdatePacket::reserve_capacity, &StateUpdatePacket::reserve_remaining};
};

struct ChunkDataPacket {
    std::int32_t cx = 0, cy = 0, cz = 0;
    std::vector<std::uint8_t> data;  // u32 LE uncompressed size, then one raw LZ4 block

    friend bool operator==(const ChunkDataPacket&, const ChunkDataPacket&) = default;
    static constexpr auto FIELDS = std::tuple{
        &ChunkDataPacket::cx, &ChunkDataPacket::cy, &ChunkDataPacket::cz, &ChunkDataPacket::data};
};

// ---- join and session records --------------------------------------------

struct ChallengePacket {
    std::string challenge;  // 64 lowercase hex digits
    std::string origin;

    friend bool operator==(const ChallengePacket&, const ChallengePacket&) = default;
    static constexpr auto FIELDS = std::tuple{
        Via<&ChallengePacket::challenge, Utf8Text>{}, Via<&ChallengePacket::origin, Utf8Text>{}};
};

struct JoinRequestPacket {
    std::uint32_t protocol_version = PROTOCOL_VERSION;
    std::string name;
    std::optional<VarnetAuthEventWire> auth_event;
    std::optional<VarnetCredentialWire> credential;
    std::uint64_t skin_key = 0;
    std::string nonce;  // 64 lowercase hex digits

    friend bool operator==(const JoinRequestPacket&, const JoinRequestPacket&) = default;
    static constexpr auto FIELDS = std::tuple{
        &JoinRequestPacket::protocol_version, Via<&JoinRequestPacket::name, Utf8Text>{},
        &JoinRequestPacket::auth_event, &JoinRequestPacket::credential, &JoinRequestPacket::skin_key,
        Via<&JoinRequestPacket::nonce, Utf8Text>{}};
};

struct JoinAcceptPacket {
    std::uint32_t player_index = 0;
    std::uint32_t seed = 0;
    float spawn_x = 0, spawn_y = 0, spawn_z = 0;
    std::int32_t time_of_day = 0;
    bool creative = false;
    PlayMode play_mode = PlayMode::Survival;
    std::string difficulty;
    std::optional<ServerIdentityProof> proof;
    std::vector<Exhibit> exhibits;

    static constexpr auto FIELDS = std::tuple{
        &JoinAcceptPacket::player_index, &JoinAcceptPacket::seed, &JoinAcceptPacket::spawn_x,
        &JoinAcceptPacket::spawn_y, &JoinAcceptPacket::spawn_z, &JoinAcceptPacket::time_of_day,
        &JoinAcceptPacket::creative, &JoinAcceptPacket::play_mode, Via<&JoinAcceptPacket::difficulty, Utf8Text>{},
        &JoinAcceptPacket::proof, &JoinAcceptPacket::exhibits};
};

struct JoinRejectPacket {
    std::string reason;

    friend bool operator==(const JoinRejectPacket&, const JoinRejectPacket&) = default;
    static constexpr auto FIELDS = std::tuple{Via<&JoinRejectPacket::reason, Utf8Text>{}};
};

struct PlayerEventPacket {
    enum class Kind : std::uint32_t { Joined = 0, Left = 1 };
    std::uint32_t player_index = 0;
    Kind event = Kind::Left;
    std::string name;  // Joined only
    std::string npub;  // Joined only; empty for a guest

    friend bool operator==(const PlayerEventPacket&, const PlayerEventPacket&) = default;
    void encode(Writer& w) const;
    static PlayerEventPacket decode(Reader& r);
};

struct ResourcePackSuggestPacket {
    std::string name;
    std::string url;
    std::string sha256;
    std::uint64_t size = 0;
    bool required = false;

    friend bool operator==(const ResourcePackSuggestPacket&, const ResourcePackSuggestPacket&) = default;
    static constexpr auto FIELDS = std::tuple{
        Via<&ResourcePackSuggestPacket::name, Utf8Text>{}, Via<&ResourcePackSuggestPacket::url, Utf8Text>{},
        Via<&ResourcePackSuggestPacket::sha256, Utf8Text>{}, &ResourcePackSuggestPacket::size,
        &ResourcePackSuggestPacket::required};
};

struct InventoryGrantPacket {
    std::uint8_t kind = 0;
    std::uint16_t id = 0;
    std::uint8_t count = 0;

    friend bool operator==(const InventoryGrantPacket&, const InventoryGrantPacket&) = default;
    static constexpr auto FIELDS = std::tuple{
        &InventoryGrantPacket::kind, &InventoryGrantPacket::id, &InventoryGrantPacket::count};
};

// Every block edit of the inputs up to `sequence` is settled: made, or
// refused and answered in the updates sent before this message (bedrock, then
// the cell as the server keeps it). The game that predicted an edit refused
// undoes it; the rest were made. Sent after the update that carries the last
// of those answers; a server that never sends it answers nothing this way.
struct EditsSettledPacket {
    std::uint64_t sequence = 0;

    friend bool operator==(const EditsSettledPacket&, const EditsSettledPacket&) = default;
    static constexpr auto FIELDS = std::tuple{&EditsSettledPacket::sequence};
};

// Which run of the server this is: a number drawn when it started, never
// from a clock, and the run whose save it started from with that run's tick
// at the save (0 and 0: a new world, or a save that does not say). Sent right
// after the welcome; a server that never sends it leaves its runs untold.
struct ServerRunPacket {
    std::uint64_t run = 0;
    std::uint64_t saved_by = 0;
    std::uint64_t saved_at = 0;

    friend bool operator==(const ServerRunPacket&, const ServerRunPacket&) = default;
    static constexpr auto FIELDS =
        std::tuple{&ServerRunPacket::run, &ServerRunPacket::saved_by, &ServerRunPacket::saved_at};
};

struct OperatorSnapshotPacket {
    std::string json;

    friend bool operator==(const OperatorSnapshotPacket&, const OperatorSnapshotPacket&) = default;
    static constexpr auto FIELDS = std::tuple{Via<&OperatorSnapshotPacket::json, Utf8Text>{}};
};

struct ServerAnnouncePacket {
    std::array<std::uint8_t, 4> magic{'M', 'R', 'V', 'T'};
    std::uint32_t protocol_version = PROTOCOL_VERSION;
    std::uint16_t port = 0;
    std::string name;
    std::uint8_t players = 0;
    std::uint8_t max_players = 0;
    bool creative = false;
    PlayMode play_mode = PlayMode::Survival;

    friend bool operator==(const ServerAnnouncePacket&, const ServerAnnouncePacket&) = default;
    static constexpr auto FIELDS = std::tuple{
        &ServerAnnouncePacket::magic, &ServerAnnouncePacket::protocol_version, &ServerAnnouncePacket::port,
        Via<&ServerAnnouncePacket::name, Utf8Text>{}, &ServerAnnouncePacket::players,
        &ServerAnnouncePacket::max_players, &ServerAnnouncePacket::creative, &ServerAnnouncePacket::play_mode};
};

// ---- framing ---------------------------------------------------------------

// The type byte followed by the record.
template <class T>
std::vector<std::uint8_t> serialize_packet(PacketType type, const T& record) {
    Writer w;
    w.u8(static_cast<std::uint8_t>(type));
    w.put(record);
    return std::move(w.bytes);
}

inline std::vector<std::uint8_t> single_byte_message(PacketType type) { return {static_cast<std::uint8_t>(type)}; }

// Decodes a message body (the bytes after the type byte): bounded, strict UTF-8,
// and exactly as long as its record.
template <class T>
Result<T> decode_body(std::span<const std::uint8_t> body, std::size_t limit) {
    return decode_wire<T>(body, limit);
}

// Which side reads a message; each acts on its own set of types.
enum class Side { Client, Server };

// The first steps of receiving, shared by both sides: empty messages, unknown
// type bytes and types this side does not read are ignored; a ping is answered
// with the single byte 31 on the same connection without decoding anything.
enum class Intake { Ignore, AnswerPing, Decode };
Intake classify_incoming(std::span<const std::uint8_t> message, Side side);

// The bound a side puts on a body before decoding it.
std::size_t body_limit(Side side);

// ---- chunk payloads ---------------------------------------------------------

inline constexpr std::size_t CHUNK_DECOMPRESS_LIMIT = 16384;

namespace protocol {

// The payload of ChunkDataPacket.data back to chunk file bytes; never allocates
// more than CHUNK_DECOMPRESS_LIMIT for the output.
Result<std::vector<std::uint8_t>> decompress_chunk(std::span<const std::uint8_t> data);
std::vector<std::uint8_t> compress_chunk(std::span<const std::uint8_t> raw);

}  // namespace protocol

}  // namespace morvatel
