/*
 * Checks how pistons push, stop, retract and notice changes in the world. A bench places a piston
 * with a lever behind it, and switching that lever runs the power network until the piston's power
 * has settled. tick_pistons then moves the blocks and returns a list of changes, whose size the
 * tests compare along with the blocks left in the world. The order matters: blocks are put first,
 * then the lever is switched, then the pistons are ticked.
 */
#include <gtest/gtest.h>

#include "worldgen/pistons.hpp"
#include "worldgen/power.hpp"

using namespace morvatel;
using piston::facing_step;
using piston::PISTON;
using piston::PISTON_HEAD;
using piston::STICKY_PISTON;
using piston::tick_pistons;

namespace {

constexpr std::int32_t PY = 40;
constexpr std::uint16_t STONE = 1, SAND = 5, BEDROCK = 4, WATER_ID = 6;

// A loaded patch of columns around the origin with a lever beside the piston
// cell to switch it.
struct PistonBench {
    World w;
    std::uint64_t now = 0;
    PistonBench() {
        for (std::int32_t cx = -1; cx <= 1; ++cx)
            for (std::int32_t cz = -1; cz <= 1; ++cz) w.mark_column_loaded(cx, cz);
    }
    // Places a block the way the power network needs it: a device record is added for ids that
    // call for one, then the cell is marked dirty and its neighbours are queued for an update.
    void put(BlockPos p, std::uint16_t id, std::uint8_t meta = 0) {
        w.set_block(p.x, p.y, p.z, id);
        w.set_meta(p, meta);
        if (power::makes_device(id))
            w.insert_power_device(p, PowerDeviceData{.kind = power::device_kind_for(id), .facing = Facing::North});
        w.mark_dirty(p);
        w.update_scheduler.enqueue_neighbours(p);
    }
    // A lever on the far side of the piston from its facing.
    void piston(BlockPos p, std::uint16_t id, std::uint8_t meta) {
        put(p, id, meta);
        // Subtracting the step puts the lever behind the piston. With meta 5 the step is +x, so a
        // piston at x 0 gets its lever at x -1, out of the way of the push.
        BlockPos s = facing_step(meta);
        put({p.x - s.x, p.y - s.y, p.z - s.z}, power::LEVER);
    }
    // The lever's position is worked out again from the piston's, so both arguments must match
    // those given to piston(). Each call flips the lever.
    void lever(BlockPos piston_at, std::uint8_t meta) {
        BlockPos s = facing_step(meta);
        power::use_device(w, {piston_at.x - s.x, piston_at.y - s.y, piston_at.z - s.z}, now);
        for (int i = 0; i < 3; ++i) power::power_tick(w, ++now, {});
    }
    std::uint16_t at(BlockPos p) const { return w.get_block(p.x, p.y, p.z); }
};

}  // namespace

TEST(Pistons, PushesUpToTwelveBlocks) {
    for (std::size_t blocks : {0u, 12u, 13u}) {
        SCOPED_TRACE(blocks);
        PistonBench b;
        b.piston({0, PY, 0}, PISTON, 5);  // pushes +x
        for (std::size_t i = 0; i < blocks; ++i) b.put({static_cast<std::int32_t>(i) + 1, PY, 0}, STONE);
        // The placed mark starts on cell 1. After the push the head stands there unmarked, and the
        // mark has moved to cell 2 with its stone.
        b.w.set_placed(1, PY, 0, true);
        b.lever({0, PY, 0}, 5);
        auto moved = tick_pistons(b.w);
        // One block over the limit stops the whole push: the 13 stones stay in cells 1 to 13 and
        // cell 14 stays empty.
        if (blocks == 13) {
            EXPECT_TRUE(moved.empty());
            EXPECT_EQ(b.at({1, PY, 0}), STONE);
            EXPECT_EQ(b.at({14, PY, 0}), 0);
            continue;
        }
        // Every pushed block adds two changes and the head adds one, so 12 blocks give 25 and an
        // empty front gives 1.
        EXPECT_EQ(moved.size(), 2 * blocks + 1);
        EXPECT_EQ(b.at({1, PY, 0}), PISTON_HEAD);
        EXPECT_EQ(b.w.meta_at({1, PY, 0}), 5);
        EXPECT_FALSE(b.w.is_placed(1, PY, 0));
        if (blocks) {
            EXPECT_EQ(b.at({static_cast<std::int32_t>(blocks) + 1, PY, 0}), STONE);
            EXPECT_TRUE(b.w.is_placed(2, PY, 0)) << "a placed block stays placed where it was pushed";
        }
        EXPECT_TRUE(tick_pistons(b.w).empty()) << "an extended piston stays still";
    }
}

TEST(Pistons, ImmovableOrUnwritableCellsStopThePush) {
    struct Case {
        const char* name;
        BlockPos piston;
        std::uint8_t meta;
        std::uint16_t blocker;  // put one cell beyond a stone, 0 for none
    };
    // In the last three cases the stone itself sits in a valid cell and its target does not. From
    // a piston at y 94 the stone at 95 would have to go to 96, and from y 1 the stone at 0 would
    // go to -1.
    const Case cases[] = {
        {"bedrock", {0, PY, 0}, 5, BEDROCK},
        {"water", {0, PY, 0}, 5, WATER_ID},
        {"top of the world", {0, 94, 0}, 1, 0},
        {"bottom of the world", {0, 1, 0}, 0, 0},
        {"unloaded column", {30, PY, 0}, 5, 0},  // stone at x 31, column 2 never loaded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PistonBench b;
        b.piston(c.piston, PISTON, c.meta);
        BlockPos s = facing_step(c.meta);
        BlockPos stone{c.piston.x + s.x, c.piston.y + s.y, c.piston.z + s.z};
        b.put(stone, STONE);
        if (c.blocker) b.put({stone.x + s.x, stone.y + s.y, stone.z + s.z}, c.blocker);
        // Counted after the setup, since placing blocks may itself create chunks.
        std::size_t chunks = b.w.chunks.size();
        b.lever(c.piston, c.meta);
        EXPECT_TRUE(tick_pistons(b.w).empty());
        EXPECT_EQ(b.at(stone), STONE);
        EXPECT_EQ(b.w.chunks.size(), chunks) << "no chunk is made outside the loaded columns";
    }
}

TEST(Pistons, RetractingStickyPullsBack) {
    struct Case {
        std::uint16_t piston;
        std::uint16_t beyond;
        std::uint16_t head_cell_after;
        std::uint16_t beyond_after;
    };
    const Case cases[] = {
        {STICKY_PISTON, SAND, SAND, 0},
        {PISTON, SAND, 0, SAND},
        {STICKY_PISTON, BEDROCK, 0, BEDROCK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.piston * 1000 + c.beyond);
        PistonBench b;
        b.piston({0, PY, 0}, c.piston, 3);  // pushes +z
        b.put({0, PY, 1}, c.beyond);
        b.lever({0, PY, 0}, 3);
        // Sand moves to z 2 and the head takes z 1, which makes three changes. Bedrock blocks the
        // push, so nothing changes.
        ASSERT_EQ(tick_pistons(b.w).size(), c.beyond == BEDROCK ? 0u : 3u);
        // The piston could not extend against bedrock, so the extended state is built by hand,
        // with the head at z 1 and the bedrock behind it. Retracting must then remove the head and
        // leave the bedrock in place.
        if (c.beyond == BEDROCK) {
            b.put({0, PY, 1}, PISTON_HEAD, 3);
            b.put({0, PY, 2}, BEDROCK);
        }
        // The second switch cuts the power, which is what makes the piston retract.
        b.lever({0, PY, 0}, 3);
        tick_pistons(b.w);
        EXPECT_EQ(b.at({0, PY, 1}), c.head_cell_after);
        EXPECT_EQ(b.at({0, PY, 2}), c.beyond_after);
    }
}

TEST(Pistons, FacingsSixAndSevenPushDown) {
    // All three values step down in y, so the lever stands above the piston and the sand goes from
    // PY - 1 to PY - 2.
    for (std::uint8_t meta : {0, 6, 7}) {
        SCOPED_TRACE(meta);
        PistonBench b;
        b.piston({0, PY, 0}, PISTON, meta);
        b.put({0, PY - 1, 0}, SAND);
        b.lever({0, PY, 0}, meta);
        EXPECT_EQ(tick_pistons(b.w).size(), 3u);
        EXPECT_EQ(b.at({0, PY - 1, 0}), PISTON_HEAD);
        EXPECT_EQ(b.at({0, PY - 2, 0}), SAND);
    }
}

TEST(Pistons, APistonPlacedAfterAStepIsFoundInTheNext) {
    PistonBench b;
    b.put({0, PY, 0}, STONE);  // the chunk exists and is read once empty of pistons
    EXPECT_TRUE(tick_pistons(b.w).empty());
    // This piston goes into the chunk that was just read, so a remembered result of no pistons
    // must not outlive the change.
    b.piston({2, PY, 0}, PISTON, 5);
    b.lever({2, PY, 0}, 5);
    EXPECT_EQ(tick_pistons(b.w).size(), 1u);
    EXPECT_EQ(b.at({3, PY, 0}), PISTON_HEAD);
}
