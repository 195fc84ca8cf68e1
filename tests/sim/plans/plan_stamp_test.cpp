// Laying paper by hand and pressing the Drafting Stamp on what stands on it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/edits/edits.hpp"
#include "sim/plans/plan_uses.hpp"
#include "sim/state/player_record.hpp"
#include "world/block_ids.hpp"

using namespace morvatel;

namespace {

constexpr std::int32_t FLOOR_Y = 40;
// Normal of a block's top face, the face on which paper can lie.
constexpr std::array<std::int32_t, 3> FLOOR_UP{0, 1, 0};

// A small stone floor with one player, whose inventory, world and notices persist through a test.
// Counts checked late in a test therefore include all the earlier lays and presses.
struct PaperFloor {
    std::unique_ptr<SimState> sim = std::make_unique<SimState>();
    PlayerRecord p;
    std::vector<BlockChange> changes;
    EditEvents events;
    // Copies the text of each notice still held by the sim. Nothing here clears that list, so
    // tests look at the last entry or compare sizes before and after a press.
    std::vector<std::string> notices() const {
        std::vector<std::string> said;
        for (const auto& n : sim->notices) said.push_back(n.text);
        return said;
    }
    PaperFloor() {
        for (std::int32_t cx = -1; cx <= 1; ++cx)
            for (std::int32_t cz = -1; cz <= 1; ++cz) sim->world.mark_column_loaded(cx, cz);
        for (std::int32_t x = -4; x <= 4; ++x)
            for (std::int32_t z = -4; z <= 4; ++z) sim->world.set_block(x, FLOOR_Y, z, block::STONE);
        // Stands beside the floor, which ends at x and z 4, with the feet level with its top.
        p.position = {8.5f, FLOOR_Y + 1.0f, 8.5f};
    }
    // The player list has one entry, so the index 0 passed to the edits below means p. Each call
    // gets a new context over the same sim, changes and events.
    EditContext ctx() {
        return EditContext{*sim, {&p}, changes, &events};
    }
    // Asks for paper whatever slot 0 holds, so a test must stock the paper itself before it counts
    // sheets.
    edits::PlaceOutcome lay(BlockPos against, std::array<std::int32_t, 3> normal) {
        auto c = ctx();
        return edits::place_block(c, 0, {against, normal, block::BLUEPRINT_PAPER, true, {}});
    }
    // Overwrites slot 0 with a fresh stamp and selects it, so whatever the slot held before is
    // lost.
    edits::StampResult stamp(BlockPos cell) {
        p.inventory.set_slot(0, ItemStack{Item{Tool{ToolType::DraftingStamp, ToolMaterial::Wood, 32}}, 1});
        p.hotbar_slot = 0;
        auto c = ctx();
        return edits::use_drafting_stamp(c, 0, cell);
    }
};

}  // namespace

TEST(PaperByHand, LiesOnFloorsOnlyAndGivesBackWhatItCovers) {
    PaperFloor f;
    f.p.inventory.set_slot(0, ItemStack{Item::block(block::BLUEPRINT_PAPER), 3});
    // The floor's edge block is clicked on its +x side. An ordinary block would go to (5, 40, 0),
    // which is why that cell is checked for air next.
    EXPECT_EQ(f.lay({4, FLOOR_Y, 0}, {1, 0, 0}), edits::PlaceOutcome::Refused) << "a wall is no floor";
    EXPECT_EQ(f.sim->world.get_block(5, FLOOR_Y, 0), block::AIR) << "never placed as a block";
    ASSERT_EQ(f.lay({0, FLOOR_Y, 0}, FLOOR_UP), edits::PlaceOutcome::Attached);
    EXPECT_EQ(f.p.inventory.slots[0]->count, 2);
    EXPECT_TRUE(blueprint_attach::is_paper(f.sim->world, {0, FLOOR_Y, 0}));

    // A sheet lying there comes back to the inventory when paper covers it.
    f.sim->world.set_face_attachment({1, FLOOR_Y, 0}, 0, FaceAttachment::blueprint(PlanData::debug_3x3_stone()));
    // This lay also costs a sheet: the stack goes from 2 to 1, while the plan that lay there moves
    // to the inventory.
    ASSERT_EQ(f.lay({1, FLOOR_Y, 0}, FLOOR_UP), edits::PlaceOutcome::Attached);
    bool plan_back = false;
    // All slots are searched because the test does not fix which one receives the plan.
    for (const Slot& slot : f.p.inventory.slots) plan_back |= slot && slot->item == Item::plan(PlanData::debug_3x3_stone());
    EXPECT_TRUE(plan_back);

    f.sim->play_mode = PlayMode::Adventure;
    EXPECT_EQ(f.lay({2, FLOOR_Y, 0}, FLOOR_UP), edits::PlaceOutcome::Refused);
    f.sim->play_mode = PlayMode::Creative;
    ASSERT_EQ(f.lay({2, FLOOR_Y, 0}, FLOOR_UP), edits::PlaceOutcome::Attached);
    // Two survival lays brought the stack from 3 to 1, and the adventure attempt was refused, so 1
    // here means the creative lay took nothing.
    EXPECT_EQ(f.p.inventory.slots[0]->count, 1) << "creative keeps its paper";

    // Holding the use button re-lays on the same tile: no paper is minted or spent.
    for (PlayMode mode : {PlayMode::Creative, PlayMode::Survival}) {
        f.sim->play_mode = mode;
        EXPECT_EQ(f.lay({2, FLOOR_Y, 0}, FLOOR_UP), edits::PlaceOutcome::Refused);
        EXPECT_EQ(f.p.inventory.slots[0]->count, 1);
        EXPECT_TRUE(blueprint_attach::is_paper(f.sim->world, {2, FLOOR_Y, 0}));
    }
}

TEST(DraftingStamp, CapturesWhatStandsOnThePaperOrSaysWhy) {
    PaperFloor f;
    // Nothing under the click: the press is taken with a short cooldown.
    auto none = f.stamp({0, FLOOR_Y + 1, 0});
    EXPECT_TRUE(none.use.taken && !none.pending);
    // This failed press waits 4, half of the 8 that a successful capture gives below.
    EXPECT_EQ(none.use.cooldown, 4u);
    ASSERT_EQ(f.notices().size(), 1u);
    EXPECT_EQ(f.notices()[0], "No blueprint here — lay paper and build on it first");

    // Lays the nine tiles straight into the world, with no player or inventory involved, so slot 0
    // is free for the stamp.
    for (std::int32_t x = 0; x < 3; ++x)
        for (std::int32_t z = 0; z < 3; ++z)
            ASSERT_TRUE(blueprint_attach::lay_blank_blueprint_paper(f.sim->world, f.sim->registry, {x, FLOOR_Y, z}, FLOOR_UP).ok);
    // The click is on the middle paper tile itself. Paper is found this time, so the notice is
    // about the missing build and not about missing paper.
    auto empty = f.stamp({1, FLOOR_Y, 1});
    EXPECT_FALSE(empty.pending);
    EXPECT_EQ(f.notices().back(), "Nothing built on the paper yet — build on it first");

    // A tower three high: clicking its top still finds the paper under it.
    for (std::int32_t y = 1; y <= 3; ++y) f.sim->world.set_block(1, FLOOR_Y + y, 1, block::OAK_PLANKS);
    // Remembered so that the capture can be shown to add no notice of its own.
    const std::size_t said = f.notices().size();
    // The click is at y 43 and the paper lies on the floor block at y 40, so the search has to go
    // down through the planks.
    auto got = f.stamp({1, FLOOR_Y + 3, 1});
    ASSERT_TRUE(got.pending);
    EXPECT_EQ(got.use.cooldown, 8u);
    EXPECT_EQ(f.notices().size(), said);
    EXPECT_EQ(got.pending->candidate.plan.cells.size(), 3u);
    // All nine tiles belong to the candidate, though planks stand over only the middle one.
    EXPECT_EQ(got.pending->candidate.paper_tiles.size(), 9u);
    EXPECT_EQ(f.p.inventory.slots[0]->count, 1) << "the stamp is not spent";

    // Another held item is not the stamp's business.
    f.p.inventory.set_slot(0, ItemStack{Item::block(block::STONE), 1});
    // Called directly, because stamp() would put the stamp back into slot 0 and hide the stone.
    auto c = f.ctx();
    EXPECT_FALSE(edits::use_drafting_stamp(c, 0, {1, FLOOR_Y + 3, 1}).use.taken);
}
