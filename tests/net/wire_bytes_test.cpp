/*
 * Pins the byte layout of the network records. Each test fills records with known values, writes
 * them back to back with one Writer and compares the hex of the whole run with a fixed string. One
 * Reader then takes the same bytes apart, and the caller names the type of each record, so the
 * gets must follow the order of the puts. Ending with no bytes remaining shows that reading used
 * up exactly what writing produced.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/encoding.hpp"
#include "net/protocol.hpp"

namespace morvatel {
namespace {

// The bytes of the fixture below, as written before the records listed their
// fields once.
constexpr std::string_view GOLDEN_HEX =
    "07000000000000000000c03f00808c42000040c00000b442000020c10000904105000121000000803f000000bf010001"
    "000001000101040100000000000000010000000200000003000000040005630000000000000001000000000000000200"
    "00000000803f00008242000080bf000034420000a04000008c41010c000105efcdab00000000000100000000000000fc"
    "ffffff3c0000000900000007000270170000000000000000000001000000000000000b0000001f000000000000400000"
    "8142000040400000344305000103001001000000000000000c000000000000c000008442000000410000f04102020000"
    "00000000000d0000000e0000000000003fe803000000000000900100000000000001000000feffffff03000000030000"
    "0000000000090807";

// Values differ field to field, so a field list out of order changes the bytes.
TEST(WireBytes, StateInputAndChunkRecordsKeepTheirBytes) {
    // Numbers go out low byte first: 7 becomes 0700000000000000 and 1.5f becomes 0000c03f. The
    // optional 4 is written as 0104, a presence byte and then the value.
    InputPacket input{7, 1.5f, 70.25f, -3.0f, 90.0f, -10.0f, 18.0f, 5, 1, 33, 1.0f, -0.5f,
                      true, false, true, false, false, true, false, true, std::uint8_t{4}, {}};
    // A list starts with its length in eight bytes. This edit follows as three 4-byte numbers, a
    // 2-byte 4 and a 1-byte 5.
    input.block_edits = {BlockChange{1, 2, 3, 4, 5}};
    StateUpdatePacket state;
    state.tick = 99;
    state.players = {PlayerState{2, 1.0f, 65.0f, -1.0f, 45.0f, 5.0f, 17.5f, 1, 12, 1, 5, 0xABCDEFull}};
    // Negative numbers are two's complement, so -4 is fcffffff.
    state.block_changes = {BlockChange{-4, 60, 9, 7, 2}};
    state.time_of_day = 6000;
    state.spawns = {EntitySpawn{11, EntityKind::Item, 2.0f, 64.5f, 3.0f, 180.0f, 5, 1, 3, 16}};
    state.updates = {EntityUpdate{12, -2.0f, 66.0f, 8.0f, 30.0f, 2}};
    state.despawned = {13, 14};
    state.reserve_level = 0.5f;
    state.reserve_capacity = 1000;
    state.reserve_remaining = 400;
    // These are the last bytes of the string: 01000000, feffffff, 03000000, the length 3 in eight
    // bytes, then 090807.
    ChunkDataPacket chunk{1, -2, 3, {9, 8, 7}};

    Writer w;
    w.put(input);
    w.put(state);
    w.put(chunk);
    EXPECT_EQ(hex_encode(w.bytes), GOLDEN_HEX);

    Reader r(w.bytes);
    EXPECT_EQ(r.get<InputPacket>(), input);
    EXPECT_EQ(r.get<StateUpdatePacket>(), state);
    EXPECT_EQ(r.get<ChunkDataPacket>(), chunk);
    EXPECT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.remaining(), 0u);
}

// The join and session records, as written before they listed their fields once.
constexpr std::string_view SESSION_GOLDEN_HEX =
    "060000000000000063306666656512000000000000007773733a2f2f706c61792e6578616d706c653a00000003000000"
    "0000000041646101aa0000000000000000000000000000000000000000000000000000000000005500f15365e2560000"
    "0300000000000000020000000000000009000000000000006368616c6c656e6765040000000000000061623132030000"
    "0000000000050000000000000072656c61790f000000000000007773733a2f2f722e6578616d706c6501000000000000"
    "00780000000000000000090000000000000068656c6c6f20e29c93000000070000000000000000000000000000000000"
    "000000000000000000000004000000000000000102030401010009000000000000000000000000000000000000000000"
    "000000000000000000050000001879000001000000000000000200000000000000010000000000000064040000000000"
    "00006e616d6502000000000000007b7d000000000000000000000000000000000000000000000000000000000000fe00"
    "020000000000000009098877665544332211040000000000000062656566030000000500000000000000477565737400"
    "0000000000000000000000000000000000020000004d0000000000c03f00008c42000004c17017000001020000000600"
    "0000000000004e6f726d616c010a000000000000007b226b696e64223a317d0300000000000000050607010000000000"
    "00000400000041000000feffffff010000000a0000000000000073756e7365742e706e67000000400000c03f0000003f"
    "060000000000000053756e73657401150000000000000068747470733a2f2f6578616d706c652e6f72672f7300013408"
    "0000000000000e000000000000007365727665722069732066756c6c0300000000000000030000000000000042656108"
    "000000000000006e70756231626561040000000100000004000000000000005061636b19000000000000006874747073"
    "3a2f2f6578616d706c652e6f72672f702e7a6970040000000000000030306666393000000000000001022c01100a0000"
    "00000000007b22747073223a32307d4d5256543a000000e2630400000000000000486f6d6502080101000000";

// A failed ASSERT_TRUE here leaves only this helper, so the calling test goes on to its next
// record. A mismatch is reported without the two values, since the comparison is reduced to a
// bool.
template <class T>
void expect_read_back(Reader& r, const T& want) {
    T got = r.get<T>();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(got == want);
}

TEST(WireBytes, JoinAndSessionRecordsKeepTheirBytes) {
    VarnetAuthEventWire auth;
    // Marking the first and last byte of the key shows its full width and direction. It is written
    // without a length, unlike sig, which has one.
    auth.pubkey[0] = 0xAA;
    auth.pubkey[31] = 0x55;
    auth.created_at = 1700000000;
    auth.kind = 22242;
    // Each list and each string carries its own eight-byte length, so the empty third tag is just
    // a length of 0.
    auth.tags = {{"challenge", "ab12"}, {"relay", "wss://r.example", "x"}, {}};
    // Lengths count bytes, not characters: the check mark is e29c93 in UTF-8, which makes this 9.
    auth.content = "hello ✓";
    auth.id[3] = 7;
    auth.sig = {1, 2, 3, 4};
    auth.natural_person = true;
    VarnetCredentialWire credential;
    credential.pubkey[1] = 9;
    credential.created_at = 5;
    credential.kind = 31000;
    credential.tags = {{"d", "name"}};
    credential.content = "{}";
    credential.id[30] = 0xFE;
    credential.sig = {9, 9};
    ChallengePacket challenge{"c0ffee", "wss://play.example"};
    // protocol_version stays at its default here, which is 3a000000 (58) in the expected bytes, so
    // changing the default changes the string. The guest below sets its own.
    JoinRequestPacket request;
    request.name = "Ada";
    request.auth_event = auth;
    request.credential = credential;
    request.skin_key = 0x1122334455667788ull;
    request.nonce = "beef";
    JoinRequestPacket guest;
    guest.protocol_version = 3;
    guest.name = "Guest";
    JoinAcceptPacket accept;
    accept.player_index = 2;
    accept.seed = 77;
    accept.spawn_x = 1.5f;
    accept.spawn_y = 70;
    accept.spawn_z = -8.25f;
    accept.time_of_day = 6000;
    accept.creative = true;
    accept.play_mode = PlayMode::Adventure;
    accept.difficulty = "Normal";
    accept.proof = ServerIdentityProof{"{\"kind\":1}", {5, 6, 7}};
    // Both states of an optional appear here: the link is 01 and its string, nullopt is a lone 00,
    // and 2100 is 01 and then 3408000000000000.
    accept.exhibits = {Exhibit{4, 65, -2, Presentation::Standing, "sunset.png", 2, 1.5f, 0.5f, "Sunset",
                               "https://example.org/s", std::nullopt, 2100}};
    JoinRejectPacket reject{"server is full"};
    PlayerEventPacket joined{3, PlayerEventPacket::Kind::Joined, "Bea", "npub1bea"};
    // A Left event is written as index and kind alone, 0400000001000000, and the pack's bytes
    // follow at once. Both strings are empty so that the record read back still compares equal.
    PlayerEventPacket left{4, PlayerEventPacket::Kind::Left, "", ""};
    ResourcePackSuggestPacket pack{"Pack", "https://example.org/p.zip", "00ff", 12345, true};
    // 300 needs two bytes, 2c01, while 2 and 16 take one each.
    InventoryGrantPacket grant{2, 300, 16};
    OperatorSnapshotPacket snapshot{"{\"tps\":20}"};
    ServerAnnouncePacket announce;
    announce.port = 25570;
    announce.name = "Home";
    announce.players = 2;
    announce.max_players = 8;
    announce.creative = true;
    announce.play_mode = PlayMode::Creative;

    Writer w;
    w.put(challenge);
    w.put(request);
    w.put(guest);
    w.put(accept);
    w.put(reject);
    w.put(joined);
    w.put(left);
    w.put(pack);
    w.put(grant);
    w.put(snapshot);
    w.put(announce);
    EXPECT_EQ(hex_encode(w.bytes), SESSION_GOLDEN_HEX);

    Reader r(w.bytes);
    expect_read_back(r, challenge);
    expect_read_back(r, request);
    expect_read_back(r, guest);
    // Four fields of this record are compared after reading; the others are held by the hex
    // comparison above. The get also moves the reader on to the reject record.
    auto got = r.get<JoinAcceptPacket>();
    EXPECT_EQ(got.player_index, accept.player_index);
    EXPECT_EQ(got.play_mode, accept.play_mode);
    EXPECT_EQ(got.proof, accept.proof);
    EXPECT_EQ(got.exhibits, accept.exhibits);
    expect_read_back(r, reject);
    expect_read_back(r, joined);
    expect_read_back(r, left);
    expect_read_back(r, pack);
    expect_read_back(r, grant);
    expect_read_back(r, snapshot);
    expect_read_back(r, announce);
    EXPECT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.remaining(), 0u);
}

}  // namespace
}  // namespace morvatel
