// A held plan from the ground to a standing building: the inspect dialog,
// aiming with Q, the confirming click, the build choice and the rising cells.
#include <gtest/gtest.h>

#include <fstream>

#include "app/game_state.hpp"
#include "app/interaction.hpp"
#include "app/plan_frame.hpp"
#include "entities/entity.hpp"
#include "save/world_meta.hpp"
#include "save/worlds_folder.hpp"
#include "temp_worlds.hpp"
#include "ui/graphics_settings.hpp"
#include "world/block_ids.hpp"
#include "world/plan_registry.hpp"

namespace morvatel {
namespace plan_frame_cases {

// One player on a stone floor at y 62, looking down at the ground two blocks
// ahead (-z), holding a 2×1×1 stone plan.
struct Fixture {
    std::unique_ptr<GameState> gs = GameState::create(nullptr);
    PlayState play;
    PlayWorld pw;

    // pw is built from gs and play, and members are initialised in the order they are declared, so
    // it has to stay below both.
    Fixture() : pw{gs->sim, gs->players.slots, play, gs->sim.changes} {
        // Points at the game's own guide, so one laid through pw can be read back from gs->plans.
        pw.build_guide = &gs->plans.build_guide;
        for (std::int32_t cx = -1; cx <= 0; ++cx)
            for (std::int32_t cz = -1; cz <= 0; ++cz) gs->sim.world.mark_column_loaded(cx, cz);
        for (int x = -8; x < 12; ++x)
            for (int z = -8; z < 8; ++z) gs->sim.world.set_block(x, 62, z, block::STONE);
        PlayerSlot& s = gs->players.slots[0];
        // The place, yaw and pitch belong together: they make the aim land on floor block (3, 62,
        // -1), which open_and_place asserts. Changing one of them moves the positions that the
        // tests expect.
        s.position = {3.5f, 63.0f, 1.5f};
        s.yaw = 0.0f;
        s.pitch = -0.6f;
        s.hotbar_slot = 0;
        s.inventory.slots[0] = ItemStack{
            Item::plan(PlanData::from_imported("Bench", 2, 1, 1, {{0, 0, 0, block::STONE}, {1, 0, 0, block::STONE}})), 1};
    }
    PlayerSlot& slot() { return gs->players.slots[0]; }
    // Runs one frame of input with the pointer captured, whatever the caller passed. A button
    // counts as held over from the last frame until a frame without it has run.
    void frame(PlayerIntent in) {
        in.cursor_captured = true;
        interaction::run_slot(pw, 0, in, 0.0f);
    }
    // Goes from a plan in hand to one being aimed: pick finds the ground, use_block opens the
    // dialog for hotbar slot 0, and start_placing turns the dialog into a placement. A failed
    // ASSERT in here returns from this helper, not from the test that called it.
    void open_and_place() {
        interaction::pick(pw, slot());
        ASSERT_EQ(slot().pick_target, (BlockPos{3, 62, -1}));
        interaction::use_block(pw, 0);
        ASSERT_EQ(slot().inspect_plan, 0u);
        plan_frame::start_placing(*gs, 0);
        ASSERT_TRUE(slot().plan_placement);
        // Without this empty frame the next primary_held would look like the same press going on,
        // and would not confirm.
        frame({});  // the click on the dialog is let go
    }
};

TEST(PlanFrame, QTurnsTheAimedPlanAndTheClickOnlyConfirms) {
    Fixture f;
    // In creative the confirming click leads to the build choice though the pack holds no blocks.
    // In survival the same click would lay a guide at once, as a later test shows.
    f.gs->sim.play_mode = PlayMode::Creative;
    f.open_and_place();
    // Q is the drop key, so the slot is checked as well as the rotation: while a plan is being
    // aimed, the key must not throw it.
    f.frame({.drop_item = true});
    EXPECT_EQ(f.slot().plan_placement->rotation, 3);
    EXPECT_TRUE(f.slot().inventory.slots[0]) << "Q turned the plan; it was not thrown";
    f.frame({.primary_held = true});
    EXPECT_FALSE(f.slot().plan_placement);
    ASSERT_TRUE(f.slot().pending_build);
    // The rotation has to travel from the placement, which the click ends, into the pending build.
    EXPECT_EQ(f.slot().pending_build->rotation, 3);
    // Still held on the next frame: the ground under the aim is not broken.
    f.slot().pending_build.reset();
    // The pending build was cleared, so an open choice cannot be what protects the ground; the
    // button still being held has to do it.
    f.frame({.primary_held = true});
    EXPECT_EQ(f.gs->sim.world.get_block(3, 62, -1), block::STONE);
}

TEST(PlanFrame, BuildingAutomaticallyRaisesTheCellsOverTicks) {
    Fixture f;
    f.gs->sim.play_mode = PlayMode::Creative;
    std::vector<CapturedCell> row;
    for (std::uint8_t x = 0; x < 5; ++x) row.push_back({x, 0, 0, block::STONE});
    // Replaces the two-cell plan before it is opened. Five cells do not divide evenly by two,
    // which gives the last tick a part load.
    f.slot().inventory.slots[0] = ItemStack{Item::plan(PlanData::from_imported("Wall", 5, 1, 1, row)), 1};
    f.open_and_place();
    f.frame({.primary_held = true});
    ASSERT_TRUE(f.slot().pending_build);
    EXPECT_TRUE(plan_frame::carry_out_choice(*f.gs, 0, plan_frame::Choice::Automatic));
    EXPECT_FALSE(f.slot().pending_build);
    // The anchor is the ground block that was aimed at, y 62, while the cells rise one row higher,
    // at y 63.
    EXPECT_TRUE(f.gs->sim.world.construction_anchors.contains(BlockPos{3, 62, -1}));
    // Two cells every tick, bottom row first, on the ground's next row.
    const World& w = f.gs->sim.world;
    // Five cells at two a tick stand at 2, 4 and 5 after three ticks. In the third the build is
    // finished, and the plaque takes the middle of the row, x 3 + 2 = 5.
    const std::vector<std::uint16_t> want[] = {
        {block::STONE, block::STONE, block::AIR, block::AIR, block::AIR},
        {block::STONE, block::STONE, block::STONE, block::STONE, block::AIR},
        {block::STONE, block::STONE, block::ARCHITECT_PLAQUE, block::STONE, block::STONE},
    };
    for (const auto& cells : want) {
        f.gs->tick();
        std::vector<std::uint16_t> got;
        for (int x = 3; x < 8; ++x) got.push_back(w.get_block(x, 63, -1));
        EXPECT_EQ(got, cells) << "tick " << f.gs->sim.clock.tick_count;
    }
    // A finished build gives up its anchor, which is also how the grave test below knows when to
    // stop ticking.
    EXPECT_TRUE(w.construction_anchors.empty());
    EXPECT_TRUE(w.architect_plaques.contains(BlockPos{5, 63, -1}));
    // Its plaque opens with a right-click, plan in hand or not.
    f.slot().pick_target = BlockPos{5, 63, -1};
    f.slot().pick_normal = {0, 1, 0};
    // The click that opened the plan may have left a cooldown, which would swallow this one.
    f.slot().use_cooldown = 0;
    interaction::use_block(f.pw, 0);
    EXPECT_EQ(f.slot().plaque_panel, (BlockPos{5, 63, -1}));
}

// A cell someone filled meanwhile leaves its block unused: it waits in a
// grave by the plaque, which a save keeps, rather than on the ground.
TEST(PlanFrame, AFinishedBuildsUnusedBlocksLieInAGrave) {
    // The fixture's mode is left as it is, so the build must be paid for from the pack.
    Fixture f;
    std::vector<CapturedCell> row;
    for (std::uint8_t x = 0; x < 5; ++x) row.push_back({x, 0, 0, block::STONE});
    f.slot().inventory.slots[0] = ItemStack{Item::plan(PlanData::from_imported("Wall", 5, 1, 1, row)), 1};
    // Exactly one block for each of the five cells, so a leftover can come from nothing but a cell
    // that could not be raised.
    f.slot().inventory.slots[1] = ItemStack{Item::block(block::STONE), 5};
    f.open_and_place();
    f.frame({.primary_held = true});
    ASSERT_TRUE(plan_frame::carry_out_choice(*f.gs, 0, plan_frame::Choice::Automatic));
    EXPECT_FALSE(f.slot().inventory.slots[1]) << "the build holds the blocks";
    World& w = f.gs->sim.world;
    // This is the fourth cell, x 3 + 3 = 6, due in the second tick. It is filled before the first
    // tick, so the build finds it taken.
    w.set_block(6, 63, -1, block::DIRT);
    // Three ticks are enough for five cells; the limit of four ends the loop should the build
    // never finish.
    for (int t = 0; t < 4 && !w.construction_anchors.empty(); ++t) f.gs->tick();
    ASSERT_TRUE(w.construction_anchors.empty());
    std::size_t graves = 0, stone = 0;
    for (const auto& [at, grave] : w.iter_graves()) {
        ++graves;
        // The stored grave and the block in the world must agree on the place.
        EXPECT_EQ(w.get_block(at.x, at.y, at.z), block::GRAVE);
        for (const Slot& s : grave.slots)
            if (s && s->item == Item::block(block::STONE)) stone += s->count;
    }
    EXPECT_EQ(graves, 1u);
    // Five blocks were held and one of the five cells was taken, so one stone is left over.
    EXPECT_EQ(stone, 1u);
    // Nothing may still be waiting to drop or to become a grave, or the count above would be
    // incomplete.
    EXPECT_TRUE(w.pending_drops.empty() && w.pending_graves.empty());
}

// The build choice answers the player who made it, in that player's view.
TEST(PlanFrame, TheChoiceIsToldToThePlayerWhoChose) {
    Fixture f;
    f.gs->sim.play_mode = PlayMode::Creative;
    f.gs->players.slots.push_back(PlayerSlot::create(1, {3.5f, 63.0f, 3.5f}, 1.0f));
    // A copy, since the plan is handed to player index 1 afresh for both cases while the item
    // stays in the first player's hand.
    const PlanData bench = *f.slot().inventory.slots[0]->item.as_plan();
    struct Case {
        plan_frame::Choice choice;
        const char* told;
    };
    const Case cases[] = {
        {plan_frame::Choice::Automatic, "Building «Bench»…"},
        {plan_frame::Choice::Guided, "Build guide for «Bench» laid — build along; the panel lists what's left."},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so that a toast from the first choice cannot answer for the
        // second.
        f.gs->hud.play.toast.reset();
        f.gs->hud.play.slot_toasts.clear();
        f.gs->players.slots[1].pending_build = plan::PendingBuild{bench, BlockPos{-4, 62, 4}, 0};
        EXPECT_TRUE(plan_frame::carry_out_choice(*f.gs, 1, c.choice));
        // Messages for player index 1 are kept under that index, while the first player's own go
        // to the plain toast. The message two lines down counts players from one.
        ASSERT_TRUE(f.gs->hud.play.slot_toasts.contains(1)) << c.told;
        EXPECT_EQ(f.gs->hud.play.slot_toasts.at(1).text, c.told);
        EXPECT_FALSE(f.gs->hud.play.toast) << "player 1 is told nothing";
    }
}

TEST(PlanFrame, SurvivalWithoutBlocksLaysTheGuideAndRightClickCancels) {
    // The pack holds the plan and no blocks, which decides what the confirming click does at the
    // end.
    Fixture f;
    f.open_and_place();
    f.frame({.secondary_held = true});
    EXPECT_FALSE(f.slot().plan_placement);
    // The cancelling click does not reopen the plan.
    f.frame({.secondary_held = true});
    EXPECT_FALSE(f.slot().inspect_plan);

    // Lets the button go and clears the cooldown, so that the plan can be opened again with a
    // fresh click.
    f.frame({});
    f.slot().use_cooldown = 0;
    f.open_and_place();
    f.frame({.primary_held = true});
    EXPECT_FALSE(f.slot().pending_build);
    // With nothing to build from there is no choice to offer, so the click lays the guide straight
    // away. Its origin is one block above the ground that was aimed at.
    ASSERT_TRUE(f.gs->plans.build_guide);
    EXPECT_EQ(f.gs->plans.build_guide->origin, (BlockPos{3, 63, -1}));

    // The guide stays with the world it was laid in.
    test::TempWorlds worlds;
    f.gs->enter_world("elsewhere");
    EXPECT_FALSE(f.gs->plans.build_guide);
}

TEST(PlanFrame, ARightClickOnAVillagerInReachOpensItsTalk) {
    Fixture f;
    // A level view meets the villager, who stands two blocks ahead at z -0.5; the fixture's
    // downward pitch aims at the floor.
    f.slot().pitch = 0.0f;
    // With the plan in hand the right-click would have another use, that of opening its dialog.
    f.slot().inventory.slots[0].reset();
    const Entity v = spawn_mob(f.gs->sim.entities, MobType::Villager, {3.5f, 63.0f, -0.5f});
    // A frame with no buttons first, so that the next one is a new press.
    f.frame({});
    f.frame({.secondary_held = true});
    ASSERT_TRUE(f.slot().talking_to_villager);
    EXPECT_EQ(*f.slot().talking_to_villager, v);
}

TEST(PlanFrame, LicenceIntroductionIsRememberedInSettingsAndWorld) {
    test::TempWorlds worlds;
    struct Case {
        const char* what;
        const char* damage;  // written over the saved metadata; none: left as saved
        bool world_marked;
    };
    const Case cases[] = {
        {"world that reads", nullptr, true},
        {"damaged metadata is left alone", "{not json", false},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.gs->world_session.name = "w";
        f.gs->display.settings_path = worlds.dir() / "settings.json";
        WorldMeta meta;
        // Marking the world rewrites its metadata; this name shows that the other fields come
        // through it.
        meta.display_name = "Keep me";
        ASSERT_TRUE(save::save_world_meta("w", meta));
        // The unnamed stream closes at once, so the damaged text is on disk before the metadata is
        // read.
        if (c.damage) std::ofstream(save::world_dir("w") / "world_meta.json") << c.damage;
        plan_frame::acknowledge_license_onboarding(*f.gs);
        // The session and the settings remember the introduction in both cases, even when the
        // world's own file cannot be marked.
        EXPECT_TRUE(f.gs->plans.license_onboarding_seen) << c.what;
        EXPECT_TRUE(GraphicsSettings::load(f.gs->display.settings_path).has_seen_license_onboarding) << c.what;
        std::ifstream in(save::world_dir("w") / "world_meta.json");
        // Takes the file character by character with its white space, so the damaged text can be
        // compared exactly.
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        if (c.world_marked) {
            EXPECT_TRUE(save::load_world_meta("w").has_seen_license_onboarding) << c.what;
            EXPECT_EQ(save::load_world_meta("w").display_name, "Keep me") << c.what;
        } else {
            EXPECT_EQ(text, c.damage) << c.what;
        }
    }
}

}  // namespace plan_frame_cases
}  // namespace morvatel
