// Aiming a held plan: ghost colour and place, turning, refusals said once a
// press, and where a confirmed site leads.
#include <gtest/gtest.h>

#include <cmath>

#include "items/inventory.hpp"
#include "sim/plans/plan_placement.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/plan_registry.hpp"
#include "world/world.hpp"

namespace morvatel {
namespace plan_placement_cases {

using Outcome = plan::PlacementFrame::Outcome;

// A loaded stone floor at y 64, a 2×1×1 stone plan in inventory slot 3.
struct Site {
    World world;
    BlockRegistry reg;
    Inventory inv;
    // One Placement serves every step of a test: anchor, rotation and the last refusal shown carry
    // over from call to call, so the order of the steps matters.
    plan::Placement placing{.inventory_slot = 3, .anchor = {0, 64, 0}};
    Site() {
        for (std::int32_t cx = -1; cx <= 1; ++cx)
            for (std::int32_t cz = -1; cz <= 1; ++cz) world.loaded_columns.insert({cx, cz});
        for (std::int32_t x = -8; x < 16; ++x)
            for (std::int32_t z = -8; z < 16; ++z) world.set_block(x, 64, z, block::STONE);
        inv.slots[3] = ItemStack{Item::plan(PlanData::from_imported("Bench", 2, 1, 1,
                                                                    {{0, 0, 0, block::STONE}, {1, 0, 0, block::STONE}})),
                                 1};
    }
    // Forces live and speaks on, so a case names only the keys and the aim it varies. A test that
    // needs a silent player has to call plan::step_placement itself.
    plan::PlacementFrame step(plan::PlacementInput in, std::vector<BlockPos> players = {}) {
        in.live = true;
        in.speaks = true;
        return plan::step_placement(placing, world, reg, inv, players, in);
    }
};

TEST(PlanPlacement, GhostStandsOnTheAimedGroundAndTakesItsColour) {
    struct Case {
        const char* what;
        bool creative;
        // The plan is made of two stone blocks, so 2 is just enough and 1 falls short.
        std::uint8_t stone_held;
        bool blocked;
        std::array<float, 3> want;
    };
    const Case cases[] = {
        {"blocks at hand", false, 2, false, plan::GHOST_GREEN},
        {"blocks missing", false, 1, false, plan::GHOST_YELLOW},
        {"creative needs none", true, 0, false, plan::GHOST_GREEN},
        {"site taken", false, 2, true, plan::GHOST_RED},
    };
    for (const Case& c : cases) {
        Site s;
        // With zero held, slot 0 stays empty instead of holding a stack with a count of 0.
        if (c.stone_held) s.inv.slots[0] = ItemStack{Item::block(block::STONE), c.stone_held};
        // This is the cell of the plan's second block: one up and one along x from the aimed (5,
        // 64, 2).
        if (c.blocked) s.world.set_block(6, 65, 2, block::DIRT);
        auto f = s.step({.pick = BlockPos{5, 64, 2}, .creative = c.creative});
        EXPECT_EQ(f.outcome, Outcome::Aiming) << c.what;
        EXPECT_EQ(f.colour, c.want) << c.what;
        EXPECT_EQ(f.ghost, (std::vector<BlockPos>{{5, 65, 2}, {6, 65, 2}})) << c.what;
    }
}

TEST(PlanPlacement, TurningAndAimingAtNothing) {
    Site s;
    // Sets the anchor that the later steps, which aim at nothing, go on using.
    s.step({.pick = BlockPos{5, 64, 2}});
    // Nothing aimed: the ghost stays where it was; E turns it a quarter.
    auto f = s.step({.rotate_right = true});
    // One right turn swings the second block from +x to +z, from (6, 65, 2) to (5, 65, 3), while
    // the first stays put.
    EXPECT_EQ(f.ghost, (std::vector<BlockPos>{{5, 65, 2}, {5, 65, 3}}));
    // Both keys in one frame cancel out.
    f = s.step({.rotate_left = true, .rotate_right = true});
    EXPECT_EQ(s.placing.rotation, 1);
    // Rotation is kept in 0 to 3. From 1, the first left turn gives 0 and the second wraps round
    // to 3 instead of going to -1.
    f = s.step({.rotate_left = true});
    f = s.step({.rotate_left = true});
    EXPECT_EQ(s.placing.rotation, 3);
}

TEST(PlanPlacement, ARefusalIsSaidOnceAPress) {
    Site s;
    // Takes the cell of the plan's second block, so aiming at (0, 64, 0) is refused.
    s.world.set_block(1, 65, 0, block::DIRT);
    const BlockPos aim{0, 64, 0};
    std::vector<bool> said;
    // Aim, hold for three frames, release, press again.
    for (bool attack : {false, true, true, true, false, true}) said.push_back(s.step({.pick = aim, .attack = attack}).notice.has_value());
    // The first notice comes from aiming alone, the second from the press. Holding the key and
    // letting go add nothing, and only the new press in the last frame speaks again.
    EXPECT_EQ(said, (std::vector<bool>{true, true, false, false, false, true}));
    auto f = s.step({.pick = aim});
    EXPECT_FALSE(f.notice);
    // A quiet player is never told.
    s.placing.last_shown.reset();
    // The step above had the key up and last_shown has just been cleared, so both the aim and the
    // fresh press would give a reason to speak. Only speaks, left at its default here, keeps the
    // notice back.
    EXPECT_FALSE(plan::step_placement(s.placing, s.world, s.reg, s.inv, {}, {.pick = aim, .live = true, .attack = true}).notice);
}

TEST(PlanPlacement, AHeldAttackConfirmsOnceTheAimReachesAValidSite) {
    Site s;
    // Five stone cover the two needed, so confirming leads to Choose and not to a guide.
    s.inv.slots[0] = ItemStack{Item::block(block::STONE), 5};
    s.world.set_block(1, 65, 0, block::DIRT);
    // The press lands on a blocked site, so nothing is confirmed and aiming goes on with the key
    // still down.
    EXPECT_EQ(s.step({.pick = BlockPos{0, 64, 0}, .attack = true}).outcome, Outcome::Aiming);
    // The key was never released between the two steps, so the confirmation comes from the aim
    // moving to a free site, not from a new press.
    auto f = s.step({.pick = BlockPos{4, 64, 4}, .attack = true});
    ASSERT_EQ(f.outcome, Outcome::Choose);
    // The choice carries the aimed ground block at y 64, not the cell above it where the first
    // block will stand.
    EXPECT_EQ(f.choice->anchor, (BlockPos{4, 64, 4}));
    EXPECT_EQ(f.choice->plan.name, "Bench");
    EXPECT_TRUE(f.ghost.empty());
}

TEST(PlanPlacement, WithoutTheBlocksAGuideIsLaidWhereTheBuildWouldStand) {
    Site s;
    // The guide must take over the turn: with rotation 1 the second block belongs at z 5, which is
    // why the stones below go to (4, 65, 4) and (4, 65, 5).
    s.placing.rotation = 1;
    auto f = s.step({.pick = BlockPos{4, 64, 4}, .attack = true});
    ASSERT_EQ(f.outcome, Outcome::Guide);
    ASSERT_TRUE(f.notice);
    EXPECT_EQ(f.notice->first, "Build guide for «Bench» laid — gather the blocks shown, then build along.");
    // On the ground, not in it: building the marked blocks finishes the guide.
    EXPECT_EQ(f.guide->origin, (BlockPos{4, 65, 4}));
    s.world.set_block(4, 65, 4, block::STONE);
    s.world.set_block(4, 65, 5, block::STONE);
    EXPECT_TRUE(build_guide::refresh(*f.guide, s.world).finished);
}

TEST(PlanPlacement, EndsOnCancelOrWhenThePlanLeavesItsSlot) {
    Site s;
    EXPECT_EQ(s.step({.pick = BlockPos{4, 64, 4}, .use = true}).outcome, Outcome::Cancelled);
    // The plan is looked up in its slot on each step. Once it is gone, Ended wins even over an
    // attack on a free site.
    s.inv.slots[3].reset();
    auto f = s.step({.pick = BlockPos{4, 64, 4}, .attack = true});
    EXPECT_EQ(f.outcome, Outcome::Ended);
    EXPECT_TRUE(f.ghost.empty());
}

TEST(PlanPlacement, StartsAboveTheAimedBlockOrAheadOnTheGround) {
    EXPECT_EQ(plan::placement_start(BlockPos{4, 10, -7}, {0, 0, 0}, 0, 0), (BlockPos{4, 11, -7}));
    // Looking along -z from (0.5, 20.5, 0.5) at the sky: three blocks ahead, one below the feet.
    EXPECT_EQ(plan::placement_start(std::nullopt, {0.5f, 20.5f, 0.5f}, 0.0f, 0.0f), (BlockPos{0, 19, -3}));
    // Bad coordinates are handled one axis at a time: NaN becomes 0 and 1e30 is clamped to the
    // largest 32-bit integer, while z still comes out as 0.5 - 3 = -2.5, floored to -3.
    EXPECT_EQ(plan::placement_start(std::nullopt, {NAN, 1e30f, 0.5f}, 0.0f, 0.0f), (BlockPos{0, 2147483647, -3}));
}

}  // namespace plan_placement_cases
}  // namespace morvatel
