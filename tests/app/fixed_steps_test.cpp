/*
 * Checks how elapsed time becomes simulation steps and how a player's state becomes input
 * messages. Time goes into a bank that pays out 50 ms steps and carries the rest to the next call.
 * The message builder changes two things its caller owns, a sequence number it raises and a list
 * of pending edits it takes from, so the tests call it repeatedly on the same pair.
 */
#include <gtest/gtest.h>

#include "app/game_state.hpp"
#include "app/input_message.hpp"
#include "common/encoding.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

using namespace std::chrono_literals;

TEST(FixedSteps, BankRunsAtMostTenStepsAndKeepsTheRest) {
    struct Case {
        Clock::duration elapsed;
        std::uint32_t steps;
        Clock::duration left;
    };
    // At 50 ms a step, 120 ms pays for 2 and leaves 20. 800 ms would pay for 16, but the batch
    // stops at 10 and the other 300 ms stay banked. A negative span leaves the bank at zero, not
    // in debt.
    const Case cases[] = {
        {49ms, 0, 49ms},
        {120ms, 2, 20ms},
        {800ms, 10, 300ms},
        {-30ms, 0, 0ms},
    };
    for (const Case& c : cases) {
        auto gs = GameState::create(nullptr);
        auto start = Clock::now();
        gs->clocks.last_step_at = start;
        gs->clocks.step_bank = {};
        EXPECT_EQ(gs->run_fixed_steps(start + c.elapsed), c.steps);
        EXPECT_EQ(gs->sim.clock.tick_count, c.steps);
        EXPECT_EQ(gs->clocks.step_bank, c.left);
    }
    // After a stall the next frames keep running full batches.
    auto gs = GameState::create(nullptr);
    auto start = Clock::now();
    gs->clocks.last_step_at = start;
    EXPECT_EQ(gs->run_fixed_steps(start + 800ms), 10u);
    // The bank still holds 300 ms from the stall, so 16 ms more make 316, enough for 6 steps.
    EXPECT_EQ(gs->run_fixed_steps(start + 816ms), 6u);
}

PlayerSlot fixed_slot() {
    PlayerSlot s = PlayerSlot::create(0, {1.5f, 64.0f, -2.25f}, 1.0f);
    s.yaw = 0.5f;
    s.pitch = -0.25f;
    s.health = 18.0f;
    s.hotbar_slot = 2;
    s.inventory.slots[2] = ItemStack{Item::block(9), 12};
    return s;
}

TEST(InputMessage, BytesOfAFixedSlot) {
    PlayerSlot s = fixed_slot();
    PlayerIntent intent;
    intent.movement = {1.0f, -1.0f};
    intent.sprint = true;
    intent.primary_held = true;
    std::uint64_t seq = 6;
    std::vector<BlockChange> pending = {{3, 64, -2, 0, 0}};
    InputPacket p = input_message::build(s, intent, seq, pending);
    EXPECT_EQ(seq, 7u);
    EXPECT_TRUE(pending.empty());
    // Numbers are little-endian: 1.5f is 3fc00000 and reads 0000c03f, and an edit's z of -2 reads
    // feffffff. The 01 before the hotbar slot says that one is present, and an eight-byte count
    // precedes the edits.
    EXPECT_EQ(hex_encode(input_message::serialize(p)),
              "01"                  // type
              "0700000000000000"    // sequence
              "0000c03f" "00008042" "000010c0"  // x y z
              "0000003f" "000080be" "00009041"  // yaw pitch health
              "0900" "01" "0900"    // held block, kind, id
              "0000803f" "000080bf" // movement
              "0100000001000000"    // flags
              "0102"                // hotbar 2
              "0100000000000000" "03000000" "40000000" "feffffff" "0000" "00");
}

TEST(InputMessage, AtMostFourEditsAnInputAndTheRestWait) {
    PlayerSlot s = fixed_slot();
    std::vector<BlockChange> pending;
    for (int i = 0; i < 6; ++i) pending.push_back({i, 64, 0, 1, 0});
    std::uint64_t seq = 0;
    auto first = input_message::build(s, {}, seq, pending);
    auto second = input_message::build(s, {}, seq, pending);
    ASSERT_EQ(first.block_edits.size(), 4u);
    ASSERT_EQ(second.block_edits.size(), 2u);
    EXPECT_EQ(first.block_edits[0].x, 0);
    EXPECT_EQ(second.block_edits[0].x, 4);
    EXPECT_EQ(second.sequence, 2u);

    // Slot 9 is no hotbar slot, so the message carries neither a slot nor a held item.
    s.hotbar_slot = 9;
    auto off = input_message::build(s, {}, seq, pending);
    EXPECT_FALSE(off.hotbar);
    EXPECT_EQ(off.held_kind, 0);

    pending.assign(3, BlockChange{});
    input_message::drop_unsent(pending, false);
    EXPECT_TRUE(pending.empty()) << "single player keeps no edits";
}

// An edit goes with what the hand held when it was made: the last of a stack
// leaves the hand empty, and edits made with other items go in inputs of their own.
TEST(InputMessage, EditsCarryTheItemTheyWereMadeWith) {
    PlayerSlot s = fixed_slot();
    s.inventory.slots[2] = ItemStack{Item::block(block::COBBLESTONE), 1};
    s.inventory.slots[3] = ItemStack{Item::material(MaterialId::OakSapling), 5};
    input_message::EditHands hands;
    std::vector<BlockChange> pending;
    std::uint64_t seq = 0;
    // This call must come while the last cobblestone is still in the hand: the slot is emptied
    // next, and the inputs built later cannot learn the item from it.
    hands.after_step(s, pending.size());

    // One step places the last cobblestone; the next, on another slot, two saplings.
    s.inventory.slots[2].reset();
    pending.push_back({0, 64, 0, block::COBBLESTONE, 0});
    // The pending count marks where a step's edits end: 1 here and 3 after the next step, so the
    // two saplings belong to that one.
    hands.after_step(s, pending.size());
    s.hotbar_slot = 3;
    s.inventory.slots[3]->count = 3;
    pending.push_back({1, 64, 0, block::SAPLING_OAK, 0});
    pending.push_back({2, 64, 0, block::SAPLING_OAK, 0});
    hands.after_step(s, pending.size());

    // Three edits would fit under the limit of four, so only the change of item splits them here.
    auto first = input_message::build(s, {}, seq, pending, hands);
    auto second = input_message::build(s, {}, seq, pending, hands);
    auto idle = input_message::build(s, {}, seq, pending, hands);
    EXPECT_EQ(first.block_edits.size(), 1u);
    EXPECT_EQ(first.held_kind, WIRE_ITEM_BLOCK);
    EXPECT_EQ(first.held_id, block::COBBLESTONE);
    EXPECT_EQ(second.block_edits.size(), 2u);
    EXPECT_EQ(second.held_kind, WIRE_ITEM_MATERIAL);
    EXPECT_EQ(second.held_id, static_cast<std::uint16_t>(MaterialId::OakSapling));
    EXPECT_TRUE(idle.block_edits.empty());
    EXPECT_EQ(idle.held_id, static_cast<std::uint16_t>(MaterialId::OakSapling)) << "the hand as it is";
}

}  // namespace
}  // namespace morvatel
