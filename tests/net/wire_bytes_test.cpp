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
    InputPacket input{7, 1.5f, 70.25f, -3.0f, 90.0f, -10.0f, 18.0f, 5, 1, 33, 1.0f, -0.5f,
                      true, false, true, false, false, true, false, true, std::uint8_t{4}, {}};
    input.block_edits = {BlockChange{1, 2, 3, 4, 5}};
    StateUpdatePacket state;
    state.tick = 99;
    state.players = {PlayerState{2, 1.0f, 65.0f, -1.0f, 45.0f, 5.0f, 17.5f, 1, 12, 1, 5, 0xABCDEFull}};
    state.block_changes = {BlockChange{-4, 60, 9, 7, 2}};
    state.time_of_day = 6000;
    state.spawns = {EntitySpawn{11, EntityKind::Item, 2.0f, 64.5f, 3.0f, 180.0f, 5, 1, 3, 16}};
    state.updates = {EntityUpdate{12, -2.0f, 66.0f, 8.0f, 30.0f, 2}};
    state.despawned = {13, 14};
    state.reserve_level = 0.5f;
    state.reserve_capacity = 1000;
    state.reserve_remaining = 400;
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

}  // namespace
}  // namespace morvatel
