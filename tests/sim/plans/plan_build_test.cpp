// Checking a site, locking blocks, raising cells and placing the plaque.
#include <gtest/gtest.h>

#include "items/inventory.hpp"
#include "save/save.hpp"
#include "save/world_save.hpp"
#include "sim/plans/latent_print.hpp"
#include "sim/plans/plan_build.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/plan_registry.hpp"
#include "world/world.hpp"

namespace morvatel {
namespace {

// A loaded stone floor at y 64 around (0..31, 0..31).
struct Ground {
    World world;
    BlockRegistry reg;
    Ground() {
        // Loading is separate from setting blocks: the columns are entered by hand, and a site
        // that reaches past them is refused as Unloaded.
        for (std::int32_t cx = -1; cx <= 2; ++cx)
            for (std::int32_t cz = -1; cz <= 2; ++cz) world.loaded_columns.insert({cx, cz});
        // The stone covers −8 to 39 on both axes, which leaves a margin around the sites used
        // below.
        for (std::int32_t x = -8; x < 40; ++x)
            for (std::int32_t z = -8; z < 40; ++z) world.set_block(x, 64, z, block::STONE);
    }
};

// Cells are listed layer by layer, then by x, then by z, and tests rely on that build order. In a
// 3 × 3 × 1 box, index 4 is x 1, z 1. Note that the arguments run width, depth, height.
PlanData box_plan(std::uint8_t w, std::uint8_t d, std::uint8_t h, std::uint16_t id = block::OAK_PLANKS) {
    std::vector<CapturedCell> cells;
    for (std::uint8_t y = 0; y < h; ++y)
        for (std::uint8_t x = 0; x < w; ++x)
            for (std::uint8_t z = 0; z < d; ++z) cells.push_back({x, y, z, id});
    auto p = PlanData::from_imported("Box", w, d, h, std::move(cells));
    return p;
}

// Returns the number of steps taken until the anchor at `origin` is gone, or 0 if it is still
// there after `limit` steps. An origin where nothing was started gives 1, so callers check the
// start first. Each step runs the building phase for the whole world, not just this site.
std::size_t run_until_done(World& w, BlockPos origin, std::vector<BlockChange>& edits, int limit = 100) {
    for (int t = 1; t <= limit; ++t) {
        plan::run_building_phase(w, edits);
        if (!w.construction_anchors.contains(origin)) return static_cast<std::size_t>(t);
    }
    return 0;
}

// The row is 3 wide and 1 deep, so a quarter turn sends x to z, a half turn sends x to 2 − x, and
// three turns send x to z = 2 − x. Turns count modulo 4, so 5 acts as 1. The ids 1, 2, 3 show that
// the list keeps its order, which is also the build order.
TEST(PlanBuild, RotationTurnsCellsAndFootprint) {
    const std::vector<CapturedCell> row = {{0, 0, 0, 1}, {1, 0, 0, 2}, {2, 0, 0, 3}};
    struct Case {
        std::uint8_t turns;
        std::vector<CapturedCell> want;
    };
    const Case cases[] = {
        {0, row},
        {1, {{0, 0, 0, 1}, {0, 0, 1, 2}, {0, 0, 2, 3}}},
        {2, {{2, 0, 0, 1}, {1, 0, 0, 2}, {0, 0, 0, 3}}},
        {3, {{0, 0, 2, 1}, {0, 0, 1, 2}, {0, 0, 0, 3}}},
        {5, {{0, 0, 0, 1}, {0, 0, 1, 2}, {0, 0, 2, 3}}},
    };
    // Without the int conversion a std::uint8_t would be printed as a character.
    for (const Case& c : cases) EXPECT_EQ(plan::rotate_cells(row, 3, 1, c.turns), c.want) << int(c.turns);
    PlanData p;
    p.width = 3;
    p.depth = 1;
    // An odd number of turns swaps width and depth.
    EXPECT_EQ(plan::rotated_footprint(p, 1), (std::pair<std::uint8_t, std::uint8_t>{1, 3}));
}

TEST(PlanBuild, ValidationNamesTheFirstProblem) {
    using E = plan::PlacementError;
    Ground g;
    const PlanData p = box_plan(2, 2, 2);
    g.world.set_block(20, 65, 20, block::DIRT);  // something in the way at (20..21, 65.., 20..21)
    g.world.set_block(10, 64, 10, block::AIR);   // a hole under one column at (10, 10)
    // The plan is 2 wide, so a cell at x 9 lies outside its own box.
    PlanData damaged = p;
    damaged.cells.push_back({9, 0, 0, block::STONE});
    struct Case {
        const char* what;
        const PlanData* plan;
        BlockPos origin;
        std::vector<BlockPos> players;
        E want;
    };
    // With the origin at y 64 the box fills y 65 and 66. A player position is that of the feet,
    // with the head one above: feet at 64 put the head at 65, inside a cell, while feet at 67
    // stand clear on top. The box at x 47 also lies beyond the stone, which ends at 39, so
    // Unloaded is reported ahead of NoFoundation.
    const Case cases[] = {
        {"fits", &p, {0, 64, 0}, {}, E::None},
        {"blocked", &p, {20, 64, 20}, {}, E::Blocked},
        {"gap below", &p, {9, 64, 9}, {}, E::NoFoundation},
        {"unloaded", &p, {47, 64, 0}, {}, E::Unloaded},
        {"feet in a cell", &p, {0, 64, 0}, {{1, 65, 1}}, E::PlayerInWay},
        {"head in a cell", &p, {0, 64, 0}, {{1, 64, 1}}, E::PlayerInWay},
        {"standing on top", &p, {0, 64, 0}, {{1, 67, 1}}, E::None},
        {"cell out of its box", &damaged, {0, 64, 0}, {}, E::Damaged},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plan::validate_placement(g.world, g.reg, *c.plan, c.origin, 0, c.players), c.want) << c.what;
    EXPECT_EQ(plan::placement_error_text(E::Damaged), "This plan is damaged and can't be built.");
}

TEST(PlanBuild, FiveCellsRiseTwoAtATimeAndLeaveAPlaque) {
    Ground g;
    PlanData p = box_plan(5, 1, 1);
    // Changing the depth after the cells are made leaves them all in the row z = 0. The middle of
    // the footprint is then a free cell, and the plaque covers no plank.
    p.depth = 3;  // the plaque sits in the middle of a 5 × 3 footprint
    Inventory inv;
    inv.slots[2] = ItemStack{Item::block(block::OAK_PLANKS), 3};
    inv.slots[7] = ItemStack{Item::block(block::OAK_PLANKS), 4};
    auto started = plan::start_build(g.world, g.reg, "survival", p, 0, {10, 64, 20}, inv, {}, {0, 65, 0});
    ASSERT_EQ(std::get<BlockPos>(started), (BlockPos{10, 64, 20}));
    // Five planks are locked when the build starts, lower slots first: all 3 of slot 2, then 2 of
    // the 4 in slot 7.
    EXPECT_FALSE(inv.slots[2]);
    EXPECT_EQ(inv.slots[7]->count, 2);
    std::vector<std::size_t> per_step;
    std::vector<BlockChange> edits;
    std::vector<plan::BuildFinished> done;
    for (int t = 0; t < 3; ++t) {
        // The building phase appends to `edits`, so the growth in size is what one step placed.
        std::size_t before = edits.size();
        // Each step replaces `done`, so after the loop it holds only what the third step finished.
        done = plan::run_building_phase(g.world, edits);
        per_step.push_back(edits.size() - before);
    }
    // The third step places the last cell and then the plaque.
    EXPECT_EQ(per_step, (std::vector<std::size_t>{2, 2, 2}));
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].plan_name, "Box");
    // Half of 5 × 3, rounded down, is 2 and 1: x 10 + 2 = 12 and z 20 + 1 = 21, one above the
    // origin's height.
    EXPECT_EQ(done[0].plaque, (BlockPos{12, 65, 21}));
    EXPECT_TRUE(g.world.construction_anchors.empty());
    EXPECT_EQ(g.world.get_block(12, 65, 21), block::ARCHITECT_PLAQUE);
    EXPECT_EQ(g.world.architect_plaques.at({12, 65, 21}).derivation_chain, p.derivation_chain);
    EXPECT_TRUE(g.world.pending_graves.empty());  // every locked block went into the building

    // Either quarter turn makes the footprint 3 × 5, so the middle moves to x 10 + 1 = 11 and z 20
    // + 2 = 22.
    for (std::uint8_t turns : {1, 3}) {
        Ground h;
        // A creative build starts with nothing in the inventory. The anchor remembers this as
        // `skip_materials`.
        Inventory none;
        ASSERT_TRUE(std::holds_alternative<BlockPos>(
            plan::start_build(h.world, h.reg, "creative", p, turns, {10, 64, 20}, none, {}, {})));
        EXPECT_TRUE(h.world.construction_anchors.at({10, 64, 20}).skip_materials);
        run_until_done(h.world, {10, 64, 20}, edits);
        EXPECT_EQ(h.world.get_block(11, 65, 22), block::ARCHITECT_PLAQUE) << int(turns);
    }
}

TEST(PlanBuild, MissingBlocksTakeNothing) {
    Ground g;
    Inventory inv;
    inv.slots[0] = ItemStack{Item::block(block::OAK_PLANKS), 3};
    auto r = plan::start_build(g.world, g.reg, "survival", box_plan(2, 2, 1), 0, {0, 64, 0}, inv, {}, {});
    auto missing = std::get<plan::MissingMaterial>(r);
    EXPECT_EQ(missing.block, block::OAK_PLANKS);
    // This is the full amount the plan takes, not the one plank that is lacking.
    EXPECT_EQ(missing.needed, 4u);
    // Materials are checked before any are taken, so a failed start leaves the inventory as it was
    // and makes no anchor.
    EXPECT_EQ(inv.slots[0]->count, 3);
    EXPECT_TRUE(g.world.construction_anchors.empty());
}

TEST(PlanBuild, WhatWasSetOnTheSiteMeanwhileIsKept) {
    Ground g;
    Inventory inv;
    // Exactly the 3 × 3 × 1 = 9 planks the plan locks, so anything left over at the end comes from
    // the site.
    inv.slots[0] = ItemStack{Item::block(block::OAK_PLANKS), 9};
    const BlockPos origin{0, 64, 0};
    ASSERT_TRUE(std::holds_alternative<BlockPos>(
        plan::start_build(g.world, g.reg, "survival", box_plan(3, 3, 1), 0, origin, inv, {}, {})));
    // A chest with something in it lands on the middle cell, where the plaque would go.
    g.world.set_block(1, 65, 1, block::CHEST);
    ChestData chest;
    chest.slots.resize(27);
    chest.slots[0] = ItemStack{Item::block(block::DIAMOND_BLOCK), 5};
    g.world.insert_chest({1, 65, 1}, chest);
    std::vector<BlockChange> edits;
    ASSERT_GT(run_until_done(g.world, origin, edits), 0u);
    EXPECT_EQ(g.world.get_block(1, 65, 1), block::CHEST);
    ASSERT_NE(g.world.chest_at({1, 65, 1}), nullptr);
    // The whole chest is compared, because keeping the block but losing its contents would also be
    // a loss to the player.
    EXPECT_EQ(*g.world.chest_at({1, 65, 1}), chest);
    // The plaque goes on the first cell instead, and the unused plank waits there for its grave.
    EXPECT_EQ(g.world.get_block(0, 65, 0), block::ARCHITECT_PLAQUE);
    // Eight planks were raised and the one meant for the chest's cell was not. The plank that
    // gives way to the plaque on the first cell is not handed back, so the stack holds 1 and not
    // 2.
    ASSERT_EQ(g.world.pending_graves.size(), 1u);
    EXPECT_EQ(g.world.pending_graves[0].first, (BlockPos{0, 65, 0}));
    EXPECT_EQ(g.world.pending_graves[0].second, (std::vector{ItemStack{Item::block(block::OAK_PLANKS), 1}}));
}

TEST(PlanBuild, ASecondBuildAtOneOriginGivesTheFirstOnesBlocksBack) {
    Ground g;
    Inventory inv;
    inv.slots[0] = ItemStack{Item::block(block::OAK_PLANKS), 64};
    inv.slots[1] = ItemStack{Item::block(block::STONE), 64};
    const BlockPos origin{0, 64, 0};
    ASSERT_TRUE(std::holds_alternative<BlockPos>(
        plan::start_build(g.world, g.reg, "survival", box_plan(4, 4, 1), 0, origin, inv, {}, {})));
    EXPECT_EQ(inv.slots[0]->count, 48);
    // Anchors are keyed by origin, so the new build replaces the old one. The 16 planks locked by
    // the first come back, 48 + 16 = 64, and the new plan takes 4 stone. Without the refund they
    // would vanish along with the old anchor.
    ASSERT_TRUE(std::holds_alternative<BlockPos>(
        plan::start_build(g.world, g.reg, "survival", box_plan(2, 2, 1, block::STONE), 0, origin, inv, {}, {})));
    EXPECT_EQ(inv.slots[0]->count, 64);
    EXPECT_EQ(inv.slots[1]->count, 60);
    EXPECT_EQ(g.world.construction_anchors.size(), 1u);
}

TEST(PlanBuild, AnEmptyPlanCompletesAtOnceWithItsPlaque) {
    Ground g;
    Inventory inv;
    PlanData empty = PlanData::from_imported("Nothing", 1, 1, 1, {});
    ASSERT_TRUE(std::holds_alternative<BlockPos>(
        plan::start_build(g.world, g.reg, "survival", empty, 0, {3, 64, 3}, inv, {}, {})));
    std::vector<BlockChange> edits;
    // With no cells to raise, the first step places the plaque and removes the anchor. The start
    // was asserted above and the plaque is checked below, since 1 alone would also come back for a
    // site that never existed.
    EXPECT_EQ(run_until_done(g.world, {3, 64, 3}, edits), 1u);
    EXPECT_EQ(g.world.get_block(3, 65, 3), block::ARCHITECT_PLAQUE);
}

TEST(PlanBuild, AWorldSavedMidBuildContinuesWhereItStopped) {
    Ground g;
    Inventory inv;
    inv.slots[0] = ItemStack{Item::block(block::OAK_PLANKS), 9};
    const BlockPos origin{0, 64, 0};
    ASSERT_TRUE(std::holds_alternative<BlockPos>(
        plan::start_build(g.world, g.reg, "survival", box_plan(3, 3, 1), 0, origin, inv, {}, {})));
    std::vector<BlockChange> edits;
    // Two steps of two cells each leave `next_cell` at 4, in the middle of the 9.
    plan::run_building_phase(g.world, edits);
    plan::run_building_phase(g.world, edits);
    // A print block, a laid sheet and a plaque go into the same save, so each kind of stored plan
    // data makes the round trip beside the anchor.
    PlanData latent = PlanData::debug_3x3_stone();
    latent.develop_state = DevelopState::latent_with(700);
    g.world.insert_latent_print({5, 65, 5}, latent);
    g.world.set_face_attachment({6, 64, 6}, 0, FaceAttachment::blueprint(latent));
    g.world.architect_plaques[{9, 65, 9}] = ArchitectPlaqueData{latent.derivation_chain, "survival", std::nullopt};

    auto bytes = encode_world_save(save::gather_world_save(g.world, {}));
    ASSERT_TRUE(bytes);
    auto back = read_world_save(*bytes);
    ASSERT_TRUE(back) << back.error();
    Ground fresh;
    save::apply_world_save_state(fresh.world, *back);
    // The site is compared as a whole before any tick runs, because ticking moves it on.
    ASSERT_EQ(fresh.world.construction_anchors, g.world.construction_anchors);
    EXPECT_EQ(fresh.world.construction_anchors.at(origin).next_cell, 4u);
    EXPECT_EQ(*fresh.world.latent_print_at({5, 65, 5}), latent);
    EXPECT_EQ(fresh.world.architect_plaques, g.world.architect_plaques);
    ASSERT_NE(fresh.world.face_attachment_at({6, 64, 6}, 0), nullptr);
    // Both prints go on developing in the loaded world.
    for (BlockPos above : {BlockPos{5, 66, 5}, BlockPos{6, 65, 6}}) fresh.world.set_sky_light_at(above.x, above.y, above.z, 15);
    (void)latent_print::tick_develop(fresh.world, 12000);
    // 700 + 1: the count survives the save, and the site is watched again after loading without
    // the print being placed anew.
    EXPECT_EQ(fresh.world.latent_print_at({5, 65, 5})->develop_state, DevelopState::latent_with(701));
    EXPECT_EQ(std::get<BlueprintAttachment>(fresh.world.face_attachment_at({6, 64, 6}, 0)->value).plan.get().develop_state,
              DevelopState::latent_with(701));
    // The anchor must be written out before g.world is ticked below. Ticking changes it, and its
    // bytes would then no longer be found in the save.
    Writer stored;
    stored.put(g.world.construction_anchors.at(origin));
    auto next = plan::tick_build(fresh.world, origin);
    // Both worlds take the same step from the same state, so the loaded build must give identical
    // changes.
    EXPECT_EQ(next, plan::tick_build(g.world, origin));
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[0], (BlockChange{1, 65, 1, block::OAK_PLANKS, 0}));  // the fifth cell in build order

    // A presence byte other than 0 or 1 for the builder fails the whole read.
    auto at = std::search(bytes->begin(), bytes->end(), stored.bytes.begin(), stored.bytes.end());
    ASSERT_NE(at, bytes->end());
    auto bad = *bytes;
    // No builder was given at the start, so the anchor's encoding ends in the builder's presence
    // byte. That is the last byte of the match, at its offset plus its size minus 1.
    bad[static_cast<std::size_t>(at - bytes->begin()) + stored.bytes.size() - 1] = 2;
    EXPECT_FALSE(read_world_save(bad));
}

TEST(BuildGuide, CellsAreDoneMissingOrWrongAndTheLowestOpenLayerGlows) {
    using S = build_guide::CellStatus;
    World w;
    const BlockPos o{0, 70, 0};
    // Here the origin is the position of cell (0, 0, 0) itself, so layer 0 is at y 70. A build
    // started from a plan puts layer 0 one above its origin instead.
    build_guide::BuildGuide g{"Tower", {{0, 0, 0, block::STONE}, {1, 0, 0, block::STONE}, {0, 1, 0, block::GLASS},
                                        {0, 2, 0, block::AIR}, {1, 2, 0, block::AIR}},
                              o};
    w.set_block(0, 70, 0, block::STONE);  // done
    w.set_block(1, 72, 0, block::DIRT);   // an air cell holding a block is wrong
    // Results come in the order of the cells. The air cell at (0, 2, 0) counts as done because
    // nothing stands there.
    auto checks = build_guide::verify(g.cells, o, w);
    std::vector<S> got;
    for (const auto& c : checks) got.push_back(c.status);
    EXPECT_EQ(got, (std::vector<S>{S::Done, S::Missing, S::Missing, S::Done, S::Wrong}));

    auto r = build_guide::refresh(g, w);
    ASSERT_FALSE(r.finished);
    // Done cells get no marker, which leaves the two missing cells and the wrong one.
    ASSERT_EQ(r.markers.size(), 3u);
    EXPECT_EQ(r.markers[0].first, (BlockPos{1, 70, 0}));
    EXPECT_EQ(r.markers[0].second[3], 0.85f);  // the layer being built
    EXPECT_EQ(r.markers[1].second[3], 0.26f);  // a layer above it
    EXPECT_EQ(r.markers[2].second, (std::array{0.95f, 0.2f, 0.2f, 0.9f}));
    auto counts = build_guide::panel_counts(g, w);
    EXPECT_EQ(std::tuple(counts.done, counts.missing, counts.wrong, counts.total), std::tuple(2u, 2u, 1u, 5u));
    // The layer shown is the lowest one with open cells, counted from 1.
    EXPECT_EQ(std::pair(counts.layer, counts.layers), std::pair(std::size_t{1}, std::size_t{3}));

    w.set_block(1, 70, 0, block::STONE);
    w.set_block(0, 71, 0, block::GLASS);
    w.set_block(1, 72, 0, block::AIR);
    EXPECT_TRUE(build_guide::refresh(g, w).finished);
    // A guide without cells has nothing open and is finished at once.
    EXPECT_TRUE(build_guide::refresh(build_guide::BuildGuide{"Empty", {}, o}, w).finished);
}

TEST(BuildGuide, RemainingMaterialsMostNeededFirstThenById) {
    World w;
    std::vector<CapturedCell> cells;
    auto add = [&](std::uint16_t id, int n) {
        // The running size serves as x, so every cell gets a place of its own: glass at 0 and 1,
        // stone at 2 to 4, dirt at 5 and 6, and the plank at 7.
        for (int i = 0; i < n; ++i) cells.push_back({static_cast<std::uint8_t>(cells.size()), 0, 0, id});
    };
    add(block::GLASS, 2);
    add(block::STONE, 3);
    add(block::DIRT, 2);
    add(block::OAK_PLANKS, 1);
    w.set_block(7, 0, 0, block::OAK_PLANKS);  // the plank is in place
    // Glass was added before dirt with the same count, yet dirt comes first, so ties follow the id
    // and not the order of the cells. Materials already in place are left out altogether.
    auto left = build_guide::remaining_materials(cells, {0, 0, 0}, w);
    const std::vector<std::pair<std::uint16_t, std::uint32_t>> want = {
        {block::STONE, 3}, {block::DIRT, 2}, {block::GLASS, 2}};
    EXPECT_EQ(left, want);
}

}  // namespace
}  // namespace morvatel
