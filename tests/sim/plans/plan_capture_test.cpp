// Paper, the Drafting Stamp's capture, pictures, parents and committing.
#include <gtest/gtest.h>

#include <limits>
#include <tuple>

#include "items/inventory.hpp"
#include "sim/plans/plan_capture.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/plan_registry.hpp"
#include "world/world.hpp"

namespace morvatel {
namespace {

// The top face is the one that takes paper, and capture_art refuses it because a picture needs a
// wall.
constexpr std::array<std::int32_t, 3> UP{0, 1, 0};

// A stone floor at y 63 with paper laid on the given rectangle.
struct Site {
    World world;
    BlockRegistry reg;
    Site() {
        // The floor is wide enough for the 33-tile sheet below and ends at z 40, so the wall at z
        // 50 stands clear of it.
        for (std::int32_t x = -40; x <= 40; ++x)
            for (std::int32_t z = -4; z <= 40; ++z) world.set_block(x, 63, z, block::STONE);
    }
    // Both corners are included. A failed ASSERT leaves only this helper, and the calling test
    // goes on.
    void paper(std::int32_t x0, std::int32_t z0, std::int32_t x1, std::int32_t z1) {
        for (std::int32_t x = x0; x <= x1; ++x)
            for (std::int32_t z = z0; z <= z1; ++z)
                ASSERT_TRUE(blueprint_attach::lay_blank_blueprint_paper(world, reg, {x, 63, z}, UP).ok);
    }
};

// std::get throws if the capture succeeded, so an unexpected success fails the test too.
plan::CaptureError error_of(const plan::CaptureResult& r) { return std::get<plan::CaptureError>(r); }
// The reference points into `r`. Keep the result in a variable, or use the plan within the same
// expression, as the hash comparison does.
const PlanData& plan_of(const plan::CaptureResult& r) { return std::get<plan::CaptureCandidate>(r).plan; }

TEST(PlanCapture, PaperLiesOnlyOnTopFacesOfSolidBlocksAndGivesBackWhatItCovers) {
    Site s;
    EXPECT_FALSE(blueprint_attach::lay_blank_blueprint_paper(s.world, s.reg, {0, 63, 0}, {1, 0, 0}).ok);
    EXPECT_FALSE(blueprint_attach::lay_blank_blueprint_paper(s.world, s.reg, {0, 64, 0}, UP).ok);  // air
    auto first = blueprint_attach::lay_blank_blueprint_paper(s.world, s.reg, {0, 63, 0}, UP);
    EXPECT_TRUE(first.ok && !first.replaced);
    // A covered face is not refused. The new sheet takes its place and the old one comes back in
    // `replaced`, from which the item to return is made: paper here, and the full plan in the next
    // step.
    auto sheet = blueprint_attach::lay_blueprint_on_floor(s.world, s.reg, {0, 63, 0}, UP, PlanData::debug_3x3_stone());
    ASSERT_TRUE(sheet.ok && sheet.replaced);
    EXPECT_EQ(blueprint_attach::recovered_item_for(*sheet.replaced).item, Item::block(block::BLUEPRINT_PAPER));
    auto again = blueprint_attach::lay_blank_blueprint_paper(s.world, s.reg, {0, 63, 0}, UP);
    ASSERT_TRUE(again.replaced);
    EXPECT_EQ(blueprint_attach::recovered_item_for(*again.replaced).item, Item::plan(PlanData::debug_3x3_stone()));
}

TEST(PlanCapture, PaperIsFoundUpTo32BlocksBelowTheClick) {
    Site s;
    s.paper(0, 0, 0, 0);
    // The limit is inclusive: a click at y 95 still finds the paper at 63, and one at 96 does not.
    EXPECT_EQ(blueprint_attach::paper_tile_under(s.world, {0, 63 + 32, 0}), (BlockPos{0, 63, 0}));
    EXPECT_FALSE(blueprint_attach::paper_tile_under(s.world, {0, 63 + 33, 0}));
    // Searching 32 blocks down from here would run below the smallest 32-bit value, so the search
    // has to stop before it overflows.
    EXPECT_FALSE(blueprint_attach::paper_tile_under(s.world, {0, std::numeric_limits<std::int32_t>::min() + 3, 0}));
}

TEST(PlanCapture, StructureOnThePaperBecomesAPlan) {
    Site s;
    // Six tiles, x 0 to 2 and z 0 to 1, which give the plan its 3 × 2 base. The height of 2 comes
    // from the post.
    s.paper(0, 0, 2, 1);
    s.paper(3, 2, 3, 2);  // touches the first sheet only at a corner
    // A 2-high post, a block beside it and one overhanging the box, which is cut.
    s.world.set_block(0, 64, 0, block::OAK_PLANKS);
    s.world.set_block(0, 65, 0, block::OAK_PLANKS);
    s.world.set_block(1, 64, 0, block::GLASS);
    // This block touches the post but lies at x −1, outside the box, so no cell is made for it.
    s.world.set_block(-1, 64, 0, block::STONE);
    s.world.set_block(3, 64, 2, block::STONE);
    for (const char* mode : {"creative", "survival"}) {
        // Capturing leaves paper and blocks as they are, which is why the same site can be
        // captured again and again here.
        auto r = plan::capture(s.world, {1, 63, 1}, mode);
        const PlanData& p = plan_of(r);
        EXPECT_EQ(p.name, "Plan: 3×2");
        EXPECT_EQ(std::tuple(p.width, p.depth, p.height), std::tuple(3, 2, 2));
        EXPECT_EQ(std::get<plan::CaptureCandidate>(r).paper_tiles.size(), 6u);
        // Seeds in the paper's visiting order, then outward from them.
        const std::vector<CapturedCell> want = {
            {1, 0, 0, block::GLASS}, {0, 0, 0, block::OAK_PLANKS}, {0, 1, 0, block::OAK_PLANKS}};
        EXPECT_EQ(p.cells, want);
        EXPECT_EQ(p.authored_in, mode);
        // The mode decides: a creative capture is developed at once, and a survival one still has
        // to lie in daylight.
        EXPECT_EQ(p.develop_state.latent, std::string(mode) != "creative");
        EXPECT_TRUE(p.derivation_chain.empty());
    }
    // The same structure twice is the same plan.
    EXPECT_EQ(plan::content_hash(plan_of(plan::capture(s.world, {2, 63, 1}, "survival"))),
              plan::content_hash(plan_of(plan::capture(s.world, {2, 63, 1}, "survival"))));
}

// The sheets do not touch, so each start reaches only its own. Nothing is built on the 33-wide
// sheet either, yet it reports TooLarge, so size is checked before content.
TEST(PlanCapture, FailuresNameTheirCause) {
    Site s;
    s.paper(0, 10, 32, 10);  // 33 wide
    s.paper(0, 20, 1, 21);   // empty
    struct Case {
        BlockPos start;
        plan::CaptureError want;
        const char* text;
    };
    const Case cases[] = {
        {{0, 63, 10}, plan::CaptureError::TooLarge, "Plan too large — max 32×32×32"},
        {{0, 63, 20}, plan::CaptureError::Empty, "Nothing built on the paper yet — build on it first"},
        {{5, 63, 30}, plan::CaptureError::NoPaper, "Blueprint tiles must all be connected"},
    };
    for (const Case& c : cases) {
        auto got = error_of(plan::capture(s.world, c.start, "survival"));
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(plan::capture_error_text(got), c.text);
    }
}

TEST(PlanCapture, PicturesComeFromTheWallPlaneAndAreAlwaysLatent) {
    Site s;
    // An L of three blocks in the plane z = 50, facing −z, off the floor.
    for (auto [x, y] : {std::pair{0, 64}, {1, 64}, {1, 65}}) s.world.set_block(x, y, 50, block::GLASS);
    // Solid and touching the L, but one step along the normal's axis. Only blocks in the plane of
    // the clicked one are gathered.
    s.world.set_block(1, 64, 51, block::STONE);  // behind the wall: not part of the picture
    auto r = plan::capture_art(s.world, {0, 64, 50}, {0, 0, -1}, "creative");
    const PlanData& p = plan_of(r);
    EXPECT_EQ(p.name, "Cyanotype: 2×2");
    // An L is not symmetric, so a picture mirrored left to right would give different cells.
    const std::vector<CapturedCell> want = {{0, 0, 0, block::GLASS}, {1, 0, 0, block::GLASS}, {1, 1, 0, block::GLASS}};
    EXPECT_EQ(p.cells, want);
    EXPECT_EQ(p.kind, PlanKind::Art);
    // The mode passed is creative, which would give an ordinary capture a developed plan.
    EXPECT_TRUE(p.develop_state.latent);
    EXPECT_EQ(p.depth, 1);
    EXPECT_EQ(error_of(plan::capture_art(s.world, {0, 64, 50}, UP, "creative")), plan::CaptureError::NotFlat);
    EXPECT_EQ(error_of(plan::capture_art(s.world, {0, 70, 50}, {0, 0, -1}, "creative")), plan::CaptureError::Empty);
}

TEST(PlanCapture, AWideWallIsRefusedWithoutWalkingAllOfIt) {
    World w;
    // 200 wide and 10 high, so only the width breaks the limit of 32.
    for (std::int32_t x = -100; x < 100; ++x)
        for (std::int32_t y = 60; y < 70; ++y) w.set_block(x, y, 0, block::STONE);
    EXPECT_EQ(error_of(plan::capture_art(w, {0, 64, 0}, {0, 0, 1}, "survival")), plan::CaptureError::TooLarge);
}

// Every plan gets the same 4 × 4 × 4 box, so name and cells are what tells them apart.
PlanData plan_with(std::string name, std::vector<CapturedCell> cells) {
    PlanData p;
    p.name = std::move(name);
    p.width = p.depth = p.height = 4;
    p.cells = std::move(cells);
    return p;
}

TEST(PlanCapture, ParentDetectionPrefersCopiesThenTheLastDerivative) {
    const std::vector<CapturedCell> four = {{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}};
    PlanData fresh = plan_with("Hut", four);
    // Everything changed on `copy` below must not count: a plan with the same name and cells stays
    // a copy whatever its state, kind, mode or lineage.
    PlanData copy = fresh;
    copy.develop_state = DevelopState::latent_with(9);
    copy.kind = PlanKind::Art;
    copy.authored_in = "creative";
    copy.derivation_chain.resize(3);
    PlanData renamed = plan_with("Other", four);
    PlanData half = plan_with("Half", {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 3, 0, 2}});
    PlanData licence_copy = fresh;
    licence_copy.is_master = false;
    using R = plan::ParentRelation;
    struct Case {
        const char* what;
        std::vector<std::pair<std::size_t, const PlanData*>> held;
        std::optional<plan::Parent> want;
        const PlanData* fresh;
    };
    PlanData three = plan_with("Three", {{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}});
    PlanData one_of_three = plan_with("One", {{0, 0, 0, 1}});
    PlanData empty = plan_with("Empty", {});
    PlanData empty_other = plan_with("Empty 2", {});
    // Sharing 2 of the fresh plan's 4 cells makes a derivative, and 1 of 3 does not. Among
    // derivatives the slot decides and not the likeness: `half` in slot 6 beats `renamed` in slot
    // 1, which shares all four cells. Plans without cells share nothing, so they match only as
    // copies with the same name.
    const Case cases[] = {
        {"copy beats derivatives", {{1, &renamed}, {4, &copy}, {7, &half}}, plan::Parent{4, R::Copy}, &fresh},
        {"renamed is a derivative", {{2, &renamed}}, plan::Parent{2, R::Derivative}, &fresh},
        {"licence copies never", {{3, &licence_copy}}, std::nullopt, &fresh},
        {"2 of 4 shared", {{5, &half}}, plan::Parent{5, R::Derivative}, &fresh},
        {"1 of 3 shared", {{5, &one_of_three}}, std::nullopt, &three},
        {"higher slot wins", {{1, &renamed}, {6, &half}}, plan::Parent{6, R::Derivative}, &fresh},
        {"empty only as copy", {{0, &empty_other}}, std::nullopt, &empty},
        {"empty copy", {{0, &empty}}, plan::Parent{0, R::Copy}, &empty},
    };
    for (const Case& c : cases) EXPECT_EQ(plan::detect_parent(*c.fresh, c.held), c.want) << c.what;

    PlanData parent = fresh;
    for (int i = 0; i < 3; ++i) parent.derivation_chain.push_back({"", "gen" + std::to_string(i), PlanLicense::CC0, 0, {}});
    PlanData child = renamed;
    plan::apply_lineage(child, &parent);
    // The size is asserted first because std::equal below reads as many links from the child as
    // the parent has.
    ASSERT_EQ(child.derivation_chain.size(), 4u);
    EXPECT_TRUE(std::equal(parent.derivation_chain.begin(), parent.derivation_chain.end(), child.derivation_chain.begin()));
    EXPECT_EQ(child.derivation_chain[3], plan::identity_link(child));
}

TEST(PlanCapture, CommitSpendsOnlyPaperAndNeedsRoomForThePlan) {
    Site s;
    s.paper(0, 0, 1, 0);
    s.world.set_block(0, 64, 0, block::STONE);
    Inventory inv;
    PlanData held = plan_of(plan::capture(s.world, {0, 63, 0}, "creative"));
    // Same cells under another name make this the parent as a derivative. Its one link, "root", is
    // what the new plan should inherit.
    held.name = "Earlier";
    held.derivation_chain = {{"", "root", PlanLicense::CC0, 0, {}}};
    inv.slots[3] = ItemStack{Item::plan(held), 1};
    auto pending = plan::make_pending(std::get<plan::CaptureCandidate>(plan::capture(s.world, {0, 63, 0}, "creative")), inv);
    ASSERT_TRUE(pending.parent);
    EXPECT_EQ(pending.parent->slot, 3u);
    // A sheet laid on one tile since the capture is not spent.
    blueprint_attach::lay_blueprint_on_floor(s.world, s.reg, {1, 63, 0}, UP, PlanData::debug_3x3_stone());

    Inventory full = inv;
    // Only empty slots are filled, so the parent stays in slot 3 and lack of room is the sole
    // reason for the refusal.
    for (auto& slot : full.slots)
        if (!slot) slot = ItemStack{Item::block(block::DIRT), 64};
    auto refused = plan::commit_capture(s.world, full, pending);
    EXPECT_FALSE(refused.added);
    EXPECT_TRUE(blueprint_attach::is_paper(s.world, {0, 63, 0}));

    // Another plan moved into the parent's slot lends nothing.
    Inventory swapped = inv;
    swapped.slots[3] = ItemStack{Item::plan(PlanData::debug_3x3_stone()), 1};
    auto lone = plan::commit_capture(s.world, swapped, pending);
    // The parent is looked at again on commit, not just its slot number. With a different plan
    // there, the chain holds only the new plan's own link.
    EXPECT_EQ(lone.plan.derivation_chain.size(), 1u);
    // The commit into `swapped` spent this sheet, so it is laid again for the last one.
    s.paper(0, 0, 0, 0);

    auto done = plan::commit_capture(s.world, inv, pending);
    ASSERT_TRUE(done.added);
    EXPECT_EQ(done.paper_tiles, (std::vector<BlockPos>{{0, 63, 0}}));
    EXPECT_EQ(s.world.face_attachment_at({0, 63, 0}, 0), nullptr);
    ASSERT_NE(s.world.face_attachment_at({1, 63, 0}, 0), nullptr);
    EXPECT_EQ(s.world.face_attachment_at({1, 63, 0}, 0)->kind(), FaceAttachmentKind::Blueprint);
    // The inherited "root" comes first, then the plan's own link.
    ASSERT_EQ(done.plan.derivation_chain.size(), 2u);
    EXPECT_EQ(done.plan.derivation_chain[0].plan_name, "root");
    // Slot 0 is the first empty one, and the plan stored there already carries its lineage.
    EXPECT_EQ(*inv.slots[0]->item.as_plan(), done.plan);
}

}  // namespace
}  // namespace morvatel
