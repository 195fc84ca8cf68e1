/*
 * Checks the two ways a vow ends: an oak plank that completes a flat 3×3 square, and a countdown
 * of 24000 ticks. The state they share is each player's vow_since, which is set while the vow is
 * in force and emptied when it lifts. The Memorial tests go through edits::place_block, so the
 * square is found as part of an ordinary placement, and they collect the notices left in the
 * SimState. The remaining tests call the shape check and the countdown directly.
 */
#include "sim/creatures/vow.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "sim/edits/edits.hpp"
#include "sim/state/player_record.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

// Level of the stone floor; the planks of a square lie one above it, at GY + 1.
constexpr std::int32_t GY = 40;

// A stone floor; two players stand well off the cells the memorial takes.
struct Memorial : ::testing::Test {
    std::unique_ptr<SimState> sim = std::make_unique<SimState>();
    PlayerRecord one, two;
    std::vector<BlockChange> changes;
    std::vector<std::string> notices;

    void SetUp() override {
        for (std::int32_t cx = -1; cx <= 1; ++cx)
            for (std::int32_t cz = -1; cz <= 1; ++cz) sim->world.mark_column_loaded(cx, cz);
        for (std::int32_t x = -6; x <= 6; ++x)
            for (std::int32_t z = -6; z <= 6; ++z) sim->world.set_block(x, GY, z, block::STONE);
        one.position = {10.5f, GY + 1.0f, 10.5f};
        two.position = {-10.5f, GY + 1.0f, -10.5f};
        one.inventory.set_slot(0, ItemStack{Item::block(block::OAK_PLANKS), 64});
    }
    // The 3×3 square from (x0, z0) on the floor, but for the cells skipped.
    void square(std::int32_t x0, std::int32_t z0, std::vector<std::pair<std::int32_t, std::int32_t>> skip = {}) {
        for (std::int32_t x = x0; x < x0 + 3; ++x)
            for (std::int32_t z = z0; z < z0 + 3; ++z)
                if (std::ranges::find(skip, std::pair{x, z}) == skip.end())
                    sim->world.set_block(x, GY + 1, z, block::OAK_PLANKS);
    }
    // Clicks the top face of the floor block at (x, z), so the new block lands at GY + 1. Player
    // 0, who places it, is `one`, and both players are in the context so that a finished square
    // can reach every vow.
    edits::PlaceOutcome place(std::int32_t x, std::int32_t z, std::uint16_t id = block::OAK_PLANKS) {
        EditEvents events;
        EditContext ctx{*sim, {&one, &two}, changes, &events};
        const auto got = edits::place_block(ctx, 0, {{x, GY, z}, {0, 1, 0}, id, true, {}});
        // The exchange empties the sim's queue, so each notice is collected once even when a test
        // places several blocks.
        for (const auto& n : std::exchange(sim->notices, {})) notices.push_back(n.text);
        return got;
    }
};

// The gaps tried are the four corners and the centre, so a check that took the new plank for the
// middle of the square would fail on the corners.
TEST_F(Memorial, TheLastPlankOfASquareLiftsEveryVow) {
    // Each cell of the square may be the one that completes it.
    for (auto [x, z] : {std::pair{0, 0}, {1, 1}, {2, 2}, {2, 0}, {0, 2}}) {
        // Wipes the planks of the previous round with a margin around them, so no leftover plank
        // can complete a square early.
        for (std::int32_t cx = -3; cx <= 5; ++cx)
            for (std::int32_t cz = -3; cz <= 5; ++cz) sim->world.set_block(cx, GY + 1, cz, block::AIR);
        notices.clear();
        square(0, 0, {{x, z}});
        one.vow_since = 5;
        two.vow_since = 7;
        ASSERT_EQ(place(x, z), edits::PlaceOutcome::Placed);
        EXPECT_FALSE(one.vow_since) << x << "," << z;
        EXPECT_FALSE(two.vow_since) << "every player's vow goes";
        // Two vows were lifted but the text appears once, so the notice belongs to the event and
        // not to each player.
        EXPECT_EQ(notices, std::vector<std::string>{virurare_vow::LIFTED_TEXT});
    }
}

TEST_F(Memorial, OnlyAPlankThatCompletesASquareCounts) {
    square(0, 0);  // finished before anyone took a vow
    one.vow_since = 5;
    // The finished square covers x 0 to 2. Any square holding (3, 1) also needs other cells at x
    // 3, and those are empty.
    ASSERT_EQ(place(3, 1), edits::PlaceOutcome::Placed) << "beside the square, not inside one";
    square(-4, -4, {{-3, -3}});
    ASSERT_EQ(place(-3, -3, block::STONE), edits::PlaceOutcome::Placed) << "another block fills the gap";
    EXPECT_TRUE(one.vow_since);
    EXPECT_TRUE(notices.empty());

    // Both vows are cleared before a square is truly completed, so silence here comes from the
    // missing vow and not from a missing square.
    two.vow_since.reset();
    one.vow_since.reset();
    square(0, -4, {{1, -3}});
    ASSERT_EQ(place(1, -3), edits::PlaceOutcome::Placed);
    EXPECT_TRUE(notices.empty()) << "with no vow in force nothing is said";
}

TEST(MemorialShape, ASquareOnAnotherLevelOrWithAGapIsNone) {
    World world;
    // The bool adds 1 to the height for the corner (2, 2) alone, which leaves a gap at level 10
    // and a plank at 11.
    for (std::int32_t x = 0; x < 3; ++x)
        for (std::int32_t z = 0; z < 3; ++z) world.set_block(x, 10 + (x == 2 && z == 2), z, block::OAK_PLANKS);
    EXPECT_FALSE(virurare_vow::detect_memorial({1, 10, 1}, world)) << "one plank a level up";
    // Fills the gap while the raised plank stays, so a plank above the square does not spoil it.
    world.set_block(2, 10, 2, block::OAK_PLANKS);
    EXPECT_TRUE(virurare_vow::detect_memorial({1, 10, 1}, world));
    EXPECT_FALSE(virurare_vow::detect_memorial({1, 11, 1}, world)) << "the cell itself must be a plank";
    // Looking at neighbours of such a cell with plain int32 sums would overflow, which is
    // undefined for signed integers; the answer must still be a plain no.
    EXPECT_FALSE(virurare_vow::detect_memorial({INT32_MAX, 10, INT32_MIN}, world));
}

TEST(VowCountdown, EndsADayAfterTheKillWithItsNotice) {
    const auto sim = std::make_unique<SimState>();
    PlayerRecord held, free;
    held.vow_since = 100;
    // `held` comes second on purpose: the notice's slot is the place in this list, so it must read
    // 1.
    const PlayerList players{&free, &held};
    EXPECT_EQ(virurare_vow::remaining(held, 100), 24000u);
    // 2430 ticks have passed since 100, and 24000 - 2430 = 21570.
    EXPECT_EQ(virurare_vow::remaining(held, 2530), 21570u);
    EXPECT_EQ(virurare_vow::remaining(held, 50), 24000u) << "a clock that went back counts from now";
    EXPECT_FALSE(virurare_vow::remaining(free, 100));

    // One tick short of the end: 24099 - 100 = 23999, so the vow holds and nothing is said. At
    // 24100 the full 24000 have passed.
    virurare_vow::count_down(*sim, players, 24099);
    EXPECT_TRUE(sim->notices.empty());
    EXPECT_EQ(virurare_vow::remaining(held, 24099), 1u);
    virurare_vow::count_down(*sim, players, 24100);
    // Taking the queue out leaves it empty, so the last check sees only what the final call adds.
    const auto notices = std::exchange(sim->notices, {});
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].slot, 1u);
    EXPECT_EQ(notices[0].to, SimNotice::To::Player);
    EXPECT_EQ(notices[0].text, virurare_vow::LIFTED_TEXT);
    EXPECT_EQ(notices[0].seconds, 4.0);
    EXPECT_FALSE(held.vow_since);
    virurare_vow::count_down(*sim, players, 24101);
    EXPECT_TRUE(sim->notices.empty()) << "said once";
}

}  // namespace
}  // namespace morvatel
