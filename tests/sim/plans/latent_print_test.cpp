// Prints developing in daylight, taking a print block back, and a held plan
// laid on a floor or hung on a wall.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/edits/edits.hpp"
#include "sim/plans/latent_print.hpp"
#include "sim/plans/plan_uses.hpp"
#include "sim/state/player_record.hpp"
#include "world/block_ids.hpp"

using namespace morvatel;

namespace print_tests {

namespace {

// Sheets lie on the top face of blocks at this height, and print blocks stand one higher. The
// light that counts is the one in the cell above, so FLOOR_Y + 1 for a sheet and FLOOR_Y + 2 for a
// print block.
constexpr std::int32_t FLOOR_Y = 40;
constexpr std::uint32_t NOON = 12000;
constexpr std::uint32_t MIDNIGHT = 0;

// `ticks` is the number of bright ticks already counted. Everything else stays as in the debug
// plan, which is itself developed, so a bare debug_3x3_stone() serves as the developed counterpart
// in these tests.
PlanData latent_plan(std::uint16_t ticks = 0) {
    PlanData p = PlanData::debug_3x3_stone();
    p.develop_state = DevelopState::latent_with(ticks);
    return p;
}

// A 9 × 9 stone floor under full sky light with one player. Light is written by hand, so a test
// that wants shade, or a print above the floor, sets the cell concerned itself.
struct Yard {
    std::unique_ptr<SimState> sim = std::make_unique<SimState>();
    PlayerRecord p;
    std::vector<BlockChange> changes;
    EditEvents events;
    Yard() {
        // Floor coordinates run from −4 to 4, and negative ones fall in column −1, so the columns
        // around 0 are needed as well.
        for (std::int32_t cx = -1; cx <= 1; ++cx)
            for (std::int32_t cz = -1; cz <= 1; ++cz) sim->world.mark_column_loaded(cx, cz);
        for (std::int32_t x = -4; x <= 4; ++x)
            for (std::int32_t z = -4; z <= 4; ++z) {
                sim->world.set_block(x, FLOOR_Y, z, block::STONE);
                sim->world.set_sky_light_at(x, FLOOR_Y + 1, z, 15);
            }
    }
    World& world() { return sim->world; }
    // The context points at this Yard's player and events and records into its `changes`, so the
    // Yard must outlive it. Changes pile up over several edits in one test.
    EditContext ctx() { return EditContext{*sim, {&p}, changes, &events}; }
    // Works only where a sheet lies: a bare face would dereference null, and blank paper would
    // make std::get throw.
    const PlanData& sheet(BlockPos at) {
        return std::get<BlueprintAttachment>(world().face_attachment_at(at, 0)->value).plan.get();
    }
    // Overwrites whatever slot 0 held and selects it, so the item is also the one in hand.
    void hold(Item item) {
        p.inventory.set_slot(0, ItemStack{std::move(item), 1});
        p.hotbar_slot = 0;
    }
    // Full stacks of a foreign block leave neither an empty slot nor a stack that a plan or paper
    // could join.
    void fill_inventory() {
        for (std::size_t i = 0; i < p.inventory.slots.size(); ++i)
            p.inventory.set_slot(i, ItemStack{Item::block(block::DIRT), 64});
    }
};

}  // namespace

// The bright span is symmetric about noon: 12000 − 6678 and 17322 − 12000 are both 5322. Testing
// both sides of each edge catches a threshold that is off by one tick.
TEST(LatentPrint, DaylightBoundsWhenPrintsCollect) {
    struct Case {
        std::uint32_t time;
        bool collects;
    };
    // The first and last ticks of the day bright enough, and their neighbours.
    const Case cases[] = {{MIDNIGHT, false}, {6000, false}, {6677, false}, {6678, true},
                          {NOON, true},      {17322, true}, {17323, false}, {23999, false}};
    for (const Case& c : cases)
        EXPECT_EQ(latent_print::daylight_factor(c.time) >= latent_print::MIN_DAYLIGHT, c.collects) << c.time;
    EXPECT_FLOAT_EQ(latent_print::daylight_factor(NOON), 1.0f);
    // Midnight still gives a little more than zero, so darkness has to be decided by comparing
    // with MIN_DAYLIGHT and not by testing for zero.
    EXPECT_FLOAT_EQ(latent_print::daylight_factor(MIDNIGHT), 0.05f);
}

TEST(LatentPrint, LaidSheetDevelopsOnItsThousandEighthHundredthBrightTick) {
    Yard y;
    const BlockPos at{0, FLOOR_Y, 0};
    y.world().set_face_attachment(at, 0, FaceAttachment::blueprint(latent_plan()));
    // Starting at 1 runs the loop DEVELOP_TICKS − 1 = 1799 times, which stops one tick short of
    // developing. An empty result each time means that counting alone asks for no redraw.
    for (int t = 1; t < latent_print::DEVELOP_TICKS; ++t)
        ASSERT_TRUE(latent_print::tick_develop(y.world(), NOON).empty()) << t;
    EXPECT_EQ(y.sheet(at).develop_state, DevelopState::latent_with(1799));
    EXPECT_EQ(latent_print::tick_develop(y.world(), NOON), std::vector<BlockPos>{at}) << "its chunk is redrawn now";
    EXPECT_EQ(y.sheet(at).develop_state, DevelopState::developed());
    EXPECT_TRUE(latent_print::tick_develop(y.world(), NOON).empty()) << "developed is final";
}

// Three prints start at 5. A hundred midnight ticks add nothing, and a hundred noon ticks bring
// the two under open sky to 105 while the roofed one stays at 5. Lost light pauses the count and
// does not reset it.
TEST(LatentPrint, DarkOrCoveredPrintsKeepTheirCount) {
    Yard y;
    const BlockPos open{0, FLOOR_Y, 0}, roofed{2, FLOOR_Y, 0};
    // One level below the 15 over the open sheet is already enough to stop the count.
    y.world().set_sky_light_at(roofed.x, roofed.y + 1, roofed.z, 14);
    for (BlockPos at : {open, roofed}) y.world().set_face_attachment(at, 0, FaceAttachment::blueprint(latent_plan(5)));
    // A print block is two things in the world, the block id and the plan stored at its position,
    // and both are set here.
    y.world().set_block(0, FLOOR_Y + 1, 3, block::LATENT_PRINT);
    y.world().insert_latent_print({0, FLOOR_Y + 1, 3}, latent_plan(5));
    // The Yard lights only FLOOR_Y + 1, which this block fills itself, so the cell above it needs
    // its own light.
    y.world().set_sky_light_at(0, FLOOR_Y + 2, 3, 15);
    for (int t = 0; t < 100; ++t) (void)latent_print::tick_develop(y.world(), MIDNIGHT);
    EXPECT_EQ(y.sheet(open).develop_state, DevelopState::latent_with(5)) << "night";
    EXPECT_EQ(y.world().latent_print_at({0, FLOOR_Y + 1, 3})->develop_state, DevelopState::latent_with(5));
    for (int t = 0; t < 100; ++t) (void)latent_print::tick_develop(y.world(), NOON);
    EXPECT_EQ(y.sheet(roofed).develop_state, DevelopState::latent_with(5)) << "under a roof";
    EXPECT_EQ(y.sheet(open).develop_state, DevelopState::latent_with(105));
    EXPECT_EQ(y.world().latent_print_at({0, FLOOR_Y + 1, 3})->develop_state, DevelopState::latent_with(105));
}

// `latent_sites` is the set of positions that tick_develop looks at. Setting, replacing and
// removing a print must each keep it in step, or a tick would visit a place with nothing latent or
// miss a print.
TEST(LatentPrint, PrintsComeAndGoFromTheWatchedSites) {
    Yard y;
    const BlockPos swapped{0, FLOOR_Y, 0}, relaid{2, FLOOR_Y, 0}, broken{0, FLOOR_Y + 1, 3};
    // A latent sheet replaced by a developed one, one taken up and laid
    // again, and a print block broken.
    y.world().set_face_attachment(swapped, 0, FaceAttachment::blueprint(latent_plan()));
    // The second sheet is developed, so replacing the first must also take the position out of the
    // set.
    y.world().set_face_attachment(swapped, 0, FaceAttachment::blueprint(PlanData::debug_3x3_stone()));
    y.world().set_face_attachment(relaid, 0, FaceAttachment::blueprint(latent_plan(9)));
    (void)y.world().remove_face_attachments_at(relaid);
    y.world().set_face_attachment(relaid, 0, FaceAttachment::blueprint(latent_plan(3)));
    y.world().insert_latent_print(broken, latent_plan());
    y.world().remove_block_entity(broken);

    (void)latent_print::tick_develop(y.world(), NOON);
    EXPECT_EQ(y.sheet(swapped).develop_state, DevelopState::developed());
    // 3 + 1 = 4: the count comes from the sheet lying there now, not from the 9 of the one taken
    // up.
    EXPECT_EQ(y.sheet(relaid).develop_state, DevelopState::latent_with(4));
    EXPECT_EQ(y.world().latent_sites, (std::set<BlockPos>{relaid})) << "nothing latent is left to look at elsewhere";

    // One tick short of 1800, so a single bright tick finishes the sheet, reports it and drops its
    // site.
    y.world().set_face_attachment(relaid, 0, FaceAttachment::blueprint(latent_plan(1799)));
    EXPECT_EQ(latent_print::tick_develop(y.world(), NOON), std::vector<BlockPos>{relaid});
    EXPECT_TRUE(y.world().latent_sites.empty()) << "a developed sheet is not looked at again";
}

TEST(LatentPrint, PrintBlockWithAFullCountDevelopsOnItsFirstBrightTick) {
    // 1800 is exactly the full count, and 65535 is the largest value the 16-bit counter holds.
    // Adding one to the latter without a check would wrap to 0 and start the print over.
    for (std::uint16_t saved : {std::uint16_t{1800}, std::uint16_t{65535}}) {
        Yard y;
        const BlockPos at{1, FLOOR_Y + 1, 1};
        y.world().set_block(at.x, at.y, at.z, block::LATENT_PRINT);
        y.world().insert_latent_print(at, latent_plan(saved));
        y.world().set_sky_light_at(at.x, at.y + 1, at.z, 15);
        // Unlike a laid sheet, a print block that finishes is left out of the returned positions,
        // so its new state has to be read from the stored plan.
        EXPECT_TRUE(latent_print::tick_develop(y.world(), NOON).empty()) << "a print block looks the same";
        EXPECT_EQ(y.world().latent_print_at(at)->develop_state, DevelopState::developed()) << saved;
    }
}

TEST(LatentPrint, RetrievingNeedsRoomAndGivesBackWhatLayOnIt) {
    Yard y;
    const BlockPos at{1, FLOOR_Y + 1, 1};
    y.world().set_block(at.x, at.y, at.z, block::LATENT_PRINT);
    y.world().insert_latent_print(at, latent_plan(40));
    y.world().set_face_attachment(at, 0, FaceAttachment::blank_paper());

    // With no room the whole retrieval is refused: block, stored plan and covering paper all stay,
    // and the player gets a notice and the cooldown.
    y.fill_inventory();
    auto c = y.ctx();
    EXPECT_EQ(edits::use_latent_print(c, 0, at).cooldown, 8u);
    EXPECT_EQ(y.world().get_block(at.x, at.y, at.z), block::LATENT_PRINT);
    EXPECT_NE(y.world().latent_print_at(at), nullptr);
    EXPECT_NE(y.world().face_attachment_at(at, 0), nullptr);
    ASSERT_EQ(y.sim->notices.size(), 1u);
    EXPECT_EQ(y.sim->notices[0].text, "Inventory full — can't retrieve the print.");

    // Two slots are needed, one for the plan and one for the paper that lay on the block. They are
    // filled in that order.
    y.p.inventory.set_slot(0, std::nullopt);
    y.p.inventory.set_slot(1, std::nullopt);
    auto c2 = y.ctx();
    EXPECT_TRUE(edits::use_latent_print(c2, 0, at).taken);
    EXPECT_EQ(y.world().get_block(at.x, at.y, at.z), block::AIR);
    EXPECT_EQ(y.world().latent_print_at(at), nullptr);
    EXPECT_EQ(y.world().face_attachment_at(at, 0), nullptr);
    EXPECT_EQ(y.p.inventory.slots[0], (ItemStack{Item::plan(latent_plan(40)), 1})) << "still latent";
    EXPECT_EQ(y.p.inventory.slots[1], (ItemStack{Item::block(block::BLUEPRINT_PAPER), 1}));
    // `changes` covers both attempts, so a single entry also shows that the refused one recorded
    // nothing.
    EXPECT_EQ(y.changes, (std::vector<BlockChange>{{at.x, at.y, at.z, 0, 0}}));
}

TEST(LatentPrint, HeldPlanLaysOnFloorsOrHangsOnWalls) {
    Yard y;
    const BlockPos floor{0, FLOOR_Y, 0};
    // A latent plan lies only on a top face; elsewhere the press is still spent.
    y.hold(Item::plan(latent_plan()));
    auto c = y.ctx();
    // A side face is refused for a latent plan. The press costs its cooldown, but the plan stays
    // in slot 0 for the next attempt.
    EXPECT_EQ(edits::use_held_plan(c, 0, floor, {1, 0, 0}).cooldown, 8u);
    EXPECT_TRUE(y.p.inventory.slots[0].has_value());
    y.world().set_face_attachment(floor, 0, FaceAttachment::blank_paper());
    EXPECT_TRUE(edits::use_held_plan(c, 0, floor, {0, 1, 0}).taken);
    EXPECT_EQ(y.sheet(floor), latent_plan());
    // The only plan in the stack has left slot 0, which frees it for the recovered sheet.
    EXPECT_EQ(y.p.inventory.slots[0], (ItemStack{Item::block(block::BLUEPRINT_PAPER), 1})) << "the paper it covered";

    // A developed plan hangs as a print in front of a wall, and opens its dialog on a floor.
    y.hold(Item::plan(PlanData::debug_3x3_stone()));
    // `taken` is false here because nothing is placed, so the plan is still in hand for the wall
    // below.
    EXPECT_FALSE(edits::use_held_plan(c, 0, floor, {0, 1, 0}).taken);
    // The clicked block is the floor's eastern edge. Its +x face looks onto the empty cell at x =
    // 5, and that is where the print goes.
    EXPECT_TRUE(edits::use_held_plan(c, 0, {4, FLOOR_Y, 0}, {1, 0, 0}).taken);
    EXPECT_EQ(y.world().get_block(5, FLOOR_Y, 0), block::CYANOTYPE_PRINT);
    EXPECT_FALSE(y.p.inventory.slots[0].has_value());
}

}  // namespace print_tests
