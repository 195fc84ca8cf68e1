/*
 * Pins the byte layout of network messages, the rules for refusing malformed ones, and the
 * compressed form of chunks. A message is one type byte followed by a body of little-endian
 * numbers, with lists and strings preceded by an eight-byte length. Tests encode a packet, compare
 * its bytes or size with literal values, then decode it again or first damage one byte and expect
 * a refusal. Because both ends of a connection must agree on these bytes, a changed literal here
 * means a changed protocol.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "net/protocol.hpp"

namespace morvatel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Skips the type byte without checking it, so the caller picks T to match and the message must not
// be empty. The side chooses the size bound of the receiver: the client's by default, the server's
// for what players send.
template <class T>
Result<T> decode_message(const Bytes& message, Side side = Side::Client) {
    return decode_body<T>(std::span(message).subspan(1), body_limit(side));
}

TEST(Framing, JoinRejectExactBytesAndTrailingByteRefused) {
    Bytes bytes = serialize_packet(PacketType::JoinReject, JoinRejectPacket{"x"});
    // Type 0x0C, then the length 1 in eight bytes, then the letter x (0x78). A decoder that
    // ignored leftovers would accept the extra zero byte added below.
    EXPECT_EQ(bytes, (Bytes{0x0C, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x78}));
    auto ok = decode_message<JoinRejectPacket>(bytes);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->reason, "x");
    bytes.push_back(0);
    EXPECT_FALSE(decode_message<JoinRejectPacket>(bytes));
}

TEST(Framing, GuestJoinRequestAndPlayerEventBytes) {
    JoinRequestPacket req;
    req.name = "Ann";
    req.nonce = std::string(64, 'a');
    Bytes body = encode_to_bytes(req);
    // A body alone has no type byte. It starts with 0x3A as a four-byte number, then length 3 and
    // the name; the ten zero bytes are the fields left unset, and the nonce follows with its
    // length of 64.
    Bytes expect{0x3A, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 'A', 'n', 'n', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0};
    expect.insert(expect.end(), 64, 'a');
    EXPECT_EQ(body, expect);

    PlayerEventPacket left{2, PlayerEventPacket::Kind::Left, "", ""};
    // The kind is a four-byte variant number, 1 for Left. The two strings of the struct are not
    // written for Left, so the message ends there; Joined carries them and is checked by a round
    // trip.
    EXPECT_EQ(serialize_packet(PacketType::PlayerEvent, left), (Bytes{0x15, 2, 0, 0, 0, 1, 0, 0, 0}));
    PlayerEventPacket joined{1, PlayerEventPacket::Kind::Joined, "Bo", "npub1x"};
    auto back = decode_message<PlayerEventPacket>(serialize_packet(PacketType::PlayerEvent, joined));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, joined);
}

TEST(Framing, EncodedSizes) {
    InputPacket input;
    EXPECT_EQ(encode_to_bytes(input).size(), 62u);
    input.hotbar = 3;
    EXPECT_EQ(encode_to_bytes(input).size(), 63u);
    // An empty list already costs its eight-byte length within the 62, so two edits add just 2 x
    // 15 = 30 bytes. The hotbar likewise has a marker byte when unset and gains one byte when set.
    input.block_edits = {BlockChange{1, 2, 3, 4, 5}, BlockChange{}};
    EXPECT_EQ(encode_to_bytes(input).size(), 63u + 30u);
    EXPECT_EQ(encode_to_bytes(PlayerState{}).size(), 41u);
    EXPECT_EQ(encode_to_bytes(EntitySpawn{}).size(), 30u);
    EXPECT_EQ(encode_to_bytes(EntityUpdate{}).size(), 21u);
    EXPECT_EQ(encode_to_bytes(BlockChange{}).size(), 15u);

    ServerAnnouncePacket announce;
    announce.name = "world";
    Bytes msg = serialize_packet(PacketType::ServerAnnounce, announce);
    // The terms add up to 31: the type byte comes first, and 8 + 5 are the length and letters of
    // the name.
    EXPECT_EQ(msg.size(), 1u + 4 + 4 + 2 + 8 + 5 + 1 + 1 + 1 + 4);
    EXPECT_EQ(Bytes(msg.begin() + 1, msg.begin() + 6), (Bytes{'M', 'R', 'V', 'T', 58}));
}

TEST(Framing, RecordsRoundTrip) {
    StateUpdatePacket up;
    up.tick = 7;
    up.players = {PlayerState{1, 1.5f, 2, 3, 0.1f, 0.2f, 20, 1, 4, 1, 5, 99}};
    up.block_changes = {BlockChange{-1, 95, 3, 6, 2}};
    up.time_of_day = 6001;
    up.spawns = {EntitySpawn{9, EntityKind::Item, 1, 2, 3, 0, 0, 3, 168, 64}};
    up.updates = {EntityUpdate{9, 1, 2, 3, 0.5f, 2}};
    up.despawned = {4, 5};
    auto back = decode_message<StateUpdatePacket>(serialize_packet(PacketType::StateUpdate, up));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, up);

    InputPacket in;
    in.sequence = 12;
    in.hotbar = 8;
    in.jump = in.action_q = true;
    in.block_edits = {BlockChange{1, 2, 3, 4, 5}};
    // Input travels from player to server, so it is decoded under the server's smaller bound.
    auto in_back = decode_message<InputPacket>(serialize_packet(PacketType::Input, in), Side::Server);
    ASSERT_TRUE(in_back);
    EXPECT_EQ(*in_back, in);

    JoinAcceptPacket acc;
    acc.player_index = 3;
    acc.play_mode = PlayMode::Spectator;
    acc.proof = ServerIdentityProof{"att", {1, 2, 3}};
    acc.exhibits.resize(1);
    Bytes acc_bytes = serialize_packet(PacketType::JoinAccept, acc);
    auto acc_back = decode_message<JoinAcceptPacket>(acc_bytes);
    ASSERT_TRUE(acc_back);
    EXPECT_EQ(acc_back->play_mode, PlayMode::Spectator);
    EXPECT_EQ(acc_back->proof, acc.proof);
    EXPECT_EQ(acc_back->exhibits.size(), 1u);
}

// Each case breaks one rule of the body encoding.
TEST(Framing, DecodeFailures) {
    Bytes reject_body = encode_to_bytes(JoinRejectPacket{"ok"});
    Bytes pack = encode_to_bytes(ResourcePackSuggestPacket{"n", "u", "", 0, true});
    Bytes bad_bool = pack;
    bad_bool.back() = 2;
    StateUpdatePacket one_spawn;
    one_spawn.spawns = {EntitySpawn{}};
    Bytes spawn_msg = serialize_packet(PacketType::StateUpdate, one_spawn);
    // The spawn's kind sits after tick, two empty lists, time, reserved and the spawn count and id.
    std::size_t kind_at = 1 + 8 + 8 + 8 + 4 + 8 + 8 + 4;
    Bytes kind31 = spawn_msg, kind32 = spawn_msg;
    // The offset comes to 49, and a new field ahead of the spawns would shift it. The byte is the
    // position in the wire's list of kinds, where 31 is Item and the last one accepted;
    // entity_kind_value gives 38 for the same kind, so the two numberings must not be mixed.
    kind31[kind_at] = 31;
    kind32[kind_at] = 32;
    Bytes bad_utf8 = encode_to_bytes(JoinRejectPacket{"ab"});
    // 0xFF can't occur in UTF-8, and the length is left at 2, so the text itself is the one thing
    // wrong.
    bad_utf8.back() = 0xFF;
    Bytes event_variant = encode_to_bytes(PlayerEventPacket{1, PlayerEventPacket::Kind::Left, "", ""});
    // Byte 4 is the low byte of the variant, after the four-byte player index. Joined and Left
    // take 0 and 1, so 2 is the first value out of range.
    event_variant[4] = 2;
    Bytes short_body(reject_body.begin(), reject_body.end() - 1);
    Bytes trailing = reject_body;
    trailing.push_back(0);

    EXPECT_FALSE(decode_body<ResourcePackSuggestPacket>(bad_bool, SERVER_MESSAGE_BODY_LIMIT)) << "bool 2";
    EXPECT_FALSE(decode_body<PlayerEventPacket>(event_variant, SERVER_MESSAGE_BODY_LIMIT)) << "enum range";
    EXPECT_FALSE(decode_body<JoinRejectPacket>(bad_utf8, SERVER_MESSAGE_BODY_LIMIT)) << "utf-8";
    EXPECT_FALSE(decode_body<JoinRejectPacket>(short_body, SERVER_MESSAGE_BODY_LIMIT)) << "short";
    EXPECT_FALSE(decode_body<JoinRejectPacket>(trailing, SERVER_MESSAGE_BODY_LIMIT)) << "trailing";
    EXPECT_FALSE(decode_message<StateUpdatePacket>(kind32)) << "kind 32";
    auto item = decode_message<StateUpdatePacket>(kind31);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->spawns[0].kind, EntityKind::Item);

    // A huge claimed length fails without reserving it.
    Bytes huge{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
    EXPECT_FALSE(decode_body<JoinRejectPacket>(huge, SERVER_MESSAGE_BODY_LIMIT));

    // Over the server's bound it is refused before decoding; the client takes big state updates.
    StateUpdatePacket big;
    // 5,000 changes of 15 bytes make 75,000 bytes, past the server's bound but within the
    // client's.
    big.block_changes.resize(5000);
    Bytes big_msg = serialize_packet(PacketType::StateUpdate, big);
    ASSERT_GT(big_msg.size(), 65537u);
    EXPECT_FALSE(decode_message<StateUpdatePacket>(big_msg, Side::Server));
    EXPECT_TRUE(decode_message<StateUpdatePacket>(big_msg, Side::Client));
}

TEST(Framing, IntakeBySide) {
    struct Case {
        Bytes message;
        Intake client, server;
    };
    // No type in this table is decoded on both sides: one that a side doesn't expect is ignored,
    // as are unknown types and an empty message. A ping is answered by either side, even with
    // extra bytes after its type.
    const Case cases[] = {
        {{}, Intake::Ignore, Intake::Ignore},
        {{30}, Intake::AnswerPing, Intake::AnswerPing},
        {{30, 1, 2, 3}, Intake::AnswerPing, Intake::AnswerPing},
        {{31}, Intake::Ignore, Intake::Ignore},
        {{4}, Intake::Ignore, Intake::Ignore},
        {{0, 1}, Intake::Ignore, Intake::Ignore},
        {{200}, Intake::Ignore, Intake::Ignore},
        {{20}, Intake::Ignore, Intake::Decode},
        {{1}, Intake::Ignore, Intake::Decode},
        {{2}, Intake::Decode, Intake::Ignore},
        {{40}, Intake::Ignore, Intake::Ignore},
        {{53}, Intake::Decode, Intake::Ignore},
        {{54}, Intake::Decode, Intake::Ignore},
        {{55}, Intake::Decode, Intake::Ignore},
        {{56}, Intake::Ignore, Intake::Ignore},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classify_incoming(c.message, Side::Client), c.client) << int(c.message.empty() ? -1 : c.message[0]);
        EXPECT_EQ(classify_incoming(c.message, Side::Server), c.server) << int(c.message.empty() ? -1 : c.message[0]);
    }
}

TEST(Framing, EntityKindsFromMobTypes) {
    EXPECT_EQ(entity_kind_from_mob_index(0), EntityKind::Cow);
    EXPECT_EQ(entity_kind_from_mob_index(5), EntityKind::WanderingVillager);  // Peddler
    EXPECT_EQ(entity_kind_from_mob_index(18), EntityKind::Knight);
    EXPECT_EQ(entity_kind_from_mob_index(19), EntityKind::Fish);
    EXPECT_EQ(entity_kind_from_mob_index(29), EntityKind::Crab);
    // Indices run from 0 to 29, so 30 is the first past the end and must give no kind.
    EXPECT_FALSE(entity_kind_from_mob_index(30));
    EXPECT_EQ(entity_kind_value(EntityKind::Villager), 9);
    EXPECT_EQ(entity_kind_value(EntityKind::Item), 38);
}

TEST(Framing, WireNamesOfItems) {
    struct Case {
        Item item;
        std::optional<std::pair<std::uint8_t, std::uint16_t>> want;
    };
    // A tool's id is its material alone, so the wire form doesn't tell a pickaxe from another
    // diamond tool. Armour and plans have no wire form, and callers must handle the empty result.
    const Case cases[] = {
        {Item::block(517), std::pair{WIRE_ITEM_BLOCK, std::uint16_t{517}}},
        {Item::tool_new(ToolType::Pickaxe, ToolMaterial::Diamond),
         std::pair{WIRE_ITEM_TOOL, static_cast<std::uint16_t>(ToolMaterial::Diamond)}},
        {Item::material(MaterialId::Coal), std::pair{WIRE_ITEM_MATERIAL, static_cast<std::uint16_t>(MaterialId::Coal)}},
        {Item::armour(ArmourSlot::Boots, ArmourMaterial::Iron, 10), std::nullopt},
        {Item::plan(PlanData{}), std::nullopt},
    };
    for (const auto& c : cases) {
        auto w = wire_item(c.item);
        ASSERT_EQ(w.has_value(), c.want.has_value()) << static_cast<int>(c.item.kind());
        if (w) {
            EXPECT_EQ(std::pair(w->kind, w->id), *c.want);
        }
    }
}

TEST(ChunkPayload, RoundTripsBothChunkForms) {
    for (std::size_t size : {std::size_t{8704}, std::size_t{8192}}) {
        Bytes raw(size);
        // The test holds for multiples of 13, so isolated values sit between runs of zeros and the
        // data has both literals and repeats.
        for (std::size_t i = 0; i < size; ++i) raw[i] = static_cast<std::uint8_t>((i * 7) % 13 == 0 ? i : 0);
        auto back = protocol::decompress_chunk(protocol::compress_chunk(raw));
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, raw);
    }
}

TEST(ChunkPayload, RefusesBombsAndBrokenInput) {
    // The first four bytes hold the unpacked size, here 0x4001 = 16385, one over the limit. The
    // claim is refused before the missing block is looked at.
    auto bomb = protocol::decompress_chunk(Bytes{0x01, 0x40, 0x00, 0x00, 0x00});
    ASSERT_FALSE(bomb);
    EXPECT_EQ(bomb.error(), "LZ4 decompression bomb: claimed 16385 > 16384");

    // In turn: a header cut to three bytes, a claim of 8192 with no block, a claim of zero with no
    // block, and a block whose literal length ends on 0xFF, which announces another length byte
    // that isn't there.
    for (const Bytes& input : {Bytes{0x00, 0x20, 0x00}, Bytes{0x00, 0x20, 0x00, 0x00}, Bytes{0, 0, 0, 0},
                               Bytes{0x10, 0, 0, 0, 0xF0, 0xFF}}) {
        auto r = protocol::decompress_chunk(input);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with("LZ4 decompress: ")) << r.error();
    }

    // A block that writes past its claimed size fails; a shorter one is returned short.
    Bytes raw(100, 7);
    Bytes payload = protocol::compress_chunk(raw);
    // 100 fits in the header's lowest byte, so changing that byte alone changes the claim while
    // the block still unpacks to 100. The claim is an upper bound, not an exact size, so a caller
    // that needs a full chunk has to check the length it gets.
    payload[0] = 50;
    EXPECT_FALSE(protocol::decompress_chunk(payload));
    payload[0] = 200;
    auto shorter = protocol::decompress_chunk(payload);
    ASSERT_TRUE(shorter);
    EXPECT_EQ(shorter->size(), 100u);
}

}  // namespace
}  // namespace morvatel
