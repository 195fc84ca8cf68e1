/*
 * Drives scenarios through a headless game, from starting one to its end screen, along with the
 * keys, chat commands and test board around them. Player actions leave notes in the simulation;
 * take_notes empties that list into the running scenario, which counts steps and score, while
 * fire_challenge feeds it an event directly. The clock moves by fixed_step alone, so the tests
 * decide exactly how much time passes. Most cases build on Fixture, a small stone floor with one
 * player; the ones about saved worlds and the mailbox also work in temporary folders.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "entered_world.hpp"
#include "temp_worlds.hpp"

#include "app/command_handback.hpp"
#include "app/crafting_frame.hpp"
#include "app/game_state.hpp"
#include "app/scenario_play.hpp"
#include "common/process_settings.hpp"
#include "entities/entity.hpp"
#include "mailbox/mailbox.hpp"
#include "mailbox/store.hpp"
#include "mailbox/wire.hpp"
#include "app/run_start.hpp"
#include "save/world_meta.hpp"
#include "scenario/builtins.hpp"
#include "sim/creatures/animal_products.hpp"
#include "sim/creatures/combat_items.hpp"
#include "sim/edits/edits.hpp"
#include "world/block_ids.hpp"
#include "world/designs.hpp"

namespace morvatel {
namespace scenario_play_test {

using EK = ChallengeEvent::Kind;

// A headless game with one player on a stone floor at y 62.
struct Fixture {
    std::unique_ptr<GameState> gs = GameState::create(nullptr);

    Fixture() {
        // Marks the four columns that meet at the origin as loaded, which covers the floor from -8
        // to 7 on both axes.
        for (std::int32_t cx = -1; cx <= 0; ++cx)
            for (std::int32_t cz = -1; cz <= 0; ++cz) gs->sim.world.mark_column_loaded(cx, cz);
        for (int x = -8; x < 8; ++x)
            for (int z = -8; z < 8; ++z) gs->sim.world.set_block(x, 62, z, block::STONE);
        // The floor blocks fill y 62, so 63 puts the player's feet on top of them.
        slot().position = {0.5f, 63.0f, 0.5f};
    }
    PlayerSlot& slot() { return gs->players.slots[0]; }
    EditContext ctx() { return EditContext{gs->sim, gs->player_list(), gs->sim.changes, {}}; }
    // Starts a scenario with one objective, an action of the given kind, so the progress of that
    // kind can be read from step 0. It sets the state directly and skips what start_scenario does,
    // such as the kit and the toast.
    void run(EK kind, std::uint32_t count = 1) {
        ScenarioDef d;
        d.kind = ScenarioKind::Test;
        d.display_name = "My Task";
        d.objective.kind = Objective::Kind::Action;
        d.objective.event = ChallengeEvent::of(kind);
        d.objective.count = count;
        gs->scenario.state = ScenarioState::make(std::move(d));
    }
    // Hands the waiting notes to the scenario before reading its first step's count. run must have
    // been called, since the state is used without a check.
    std::uint32_t counted() {
        scenario_play::take_notes(*gs);
        return gs->scenario.state->step_counts.at(0);
    }
    std::string toast() const { return gs->hud.play.toast ? gs->hud.play.toast->text : ""; }
    // Fills slot 0 and selects it, because the rules act on the item in hand.
    void hold(ItemStack stack) {
        slot().hotbar_slot = 0;
        slot().inventory.slots[0] = stack;
    }
};

TEST(ScenarioEvents, TheRulesReportWhatPlayersDo) {
    struct Row {
        const char* what;
        EK kind;
        std::function<void(Fixture&)> act;
        std::uint32_t expect;
    };
    // The actions in rows capture this position by reference, so it has to outlive them.
    const BlockPos floor{2, 62, 2};
    const std::vector<Row> rows = {
        {"survival break", EK::BreakBlock, [&](Fixture& f) { auto c = f.ctx(); edits::survival_break(c, 0, floor, true); }, 1},
        {"creative break", EK::BreakBlock, [&](Fixture& f) { auto c = f.ctx(); edits::creative_break(c, 0, floor); }, 1},
        {"place", EK::PlaceBlock,
         [&](Fixture& f) {
             f.hold({Item::block(block::STONE), 4});
             auto c = f.ctx();
             edits::place_block(c, 0, {floor, {0, 1, 0}, block::STONE});
         },
         1},
        {"plot claim", EK::ClaimPlot,
         [&](Fixture& f) {
             f.hold({Item::material(MaterialId::PlotMarkerItem), 1});
             auto c = f.ctx();
             edits::place_block(c, 0, {floor, {0, 1, 0}, block::PLOT_MARKER});
         },
         1},
        {"plot claim refused", EK::ClaimPlot,
         [&](Fixture& f) {
             // Another owner's plot spans -11 to 21 on both axes and so covers the marker's spot
             // at 2, 2. The claim is turned down, and the expected count is 0.
             f.gs->sim.world.plots.push_back(PlotData{TradeOwner::npub("someone else"), {5, 63, 5}, -11, 21, -11, 21});
             f.hold({Item::material(MaterialId::PlotMarkerItem), 1});
             auto c = f.ctx();
             edits::place_block(c, 0, {floor, {0, 1, 0}, block::PLOT_MARKER});
         },
         0},
        {"eating", EK::EatFood,
         [&](Fixture& f) {
             f.slot().hunger = 2;
             f.hold({Item::material(MaterialId::Bread), 1});
             combat_items::use_held(f.gs->sim, f.slot(), 0);
         },
         1},
        {"craft", EK::CraftItem,
         [&](Fixture& f) {
             f.slot().inventory.slots[0] = ItemStack{Item::block(block::OAK_LOG), 1};
             f.slot().crafting.open = true;
             crafting_frame::Requests r;
             using K = ClickTarget::Kind;
             // Three clicks make the craft: pick up the log from the inventory, lay it in the
             // grid, take the result. Their order matters, as each works with what the one before
             // left.
             for (ClickTarget t : {ClickTarget{K::InventoryCell, false, 0, 0}, ClickTarget{K::GridCell, false, 1, 1},
                                   ClickTarget{K::ResultCell}})
                 r.clicks.emplace_back(0, t);
             crafting_frame::apply(f.gs->players.slots, f.gs->hud.play, f.gs->sim.registry, r, &f.gs->sim.challenge_notes);
         },
         1},
        {"bucket fill", EK::UseBucket,
         [&](Fixture& f) {
             // Water lives both as a block in the world and as a source in the water simulation,
             // so the setup writes both.
             f.gs->sim.world.set_block(floor.x, floor.y, floor.z, block::WATER);
             f.gs->sim.water.add_source(floor);
             f.hold({Item::material(MaterialId::Bucket), 1});
             auto c = f.ctx();
             edits::use_bucket(c, 0, floor, {0, 1, 0});
         },
         1},
    };
    for (const Row& row : rows) {
        // A new game for each row, since the actions change the floor, the inventory and the
        // plots.
        Fixture f;
        f.run(row.kind);
        row.act(f);
        EXPECT_EQ(f.counted(), row.expect) << row.what;
        // Counting must use the notes up. Any left over would be counted again at the next call.
        EXPECT_TRUE(f.gs->sim.challenge_notes.empty()) << row.what;
    }
}

TEST(ScenarioEvents, BreakWorkIsScoredAndGuestsAreNotCounted) {
    Fixture f;
    f.gs->scenario.state = ScenarioState::make(*named_builtin_def("vuze-vore"));
    f.hold(ItemStack{Item::tool_new(ToolType::Pickaxe, ToolMaterial::Stone), 1});
    auto c = f.ctx();
    edits::survival_break(c, 0, {1, 62, 1}, true);
    // Stands for a break by someone other than the local player, with 1000 units of work attached.
    f.gs->sim.challenge_notes.push_back({5, ChallengeEvent{.kind = EK::BreakBlock}, false, 1000});
    scenario_play::take_notes(*f.gs);
    // The score is the world's mining work scaled by 1.2 and nothing more, so the 1000 from the
    // pushed note did not reach it.
    EXPECT_EQ(f.gs->scenario.state->score, scaled_work(f.gs->sim.world.mining_work, 1.2f));
    // Without this, the check above would also pass with both sides at zero.
    EXPECT_GT(f.gs->scenario.state->score, 0u);
}

TEST(ScenarioStart, KitJoinsWhatThePlayerCarries) {
    Fixture f;
    f.slot().inventory.slots[3] = ItemStack{Item::block(block::TORCH), 10};
    scenario_play::start_scenario(*f.gs, *named_builtin_def("test"));
    // The kit must neither overwrite a filled slot nor change its count.
    EXPECT_EQ(f.slot().inventory.slots[3], (ItemStack{Item::block(block::TORCH), 10}));
    // Adds up the stone over all slots, so the test does not depend on where the kit was put.
    std::uint32_t stone = 0;
    for (const auto& s : f.slot().inventory.slots)
        if (s && s->item == Item::block(block::STONE)) stone += s->count;
    EXPECT_EQ(stone, 4u);
    EXPECT_TRUE(f.gs->scenario.objectives_open);
    EXPECT_EQ(f.toast(), "Experience started: Test Scenario");

    // More than the pockets hold lies at the player's feet.
    ScenarioDef big = *named_builtin_def("test");
    // Forty stacks of 64 are more than the inventory can take, so part of the kit has to end up as
    // item entities in the world.
    big.kit.assign(40, KitItem{"stone", 64});
    scenario_play::start_scenario(*f.gs, big);
    std::size_t on_ground = 0;
    f.gs->sim.entities.each<const ItemEntity>([&](Entity, const ItemEntity&) { ++on_ground; });
    EXPECT_GT(on_ground, 0u);
}

// Only a world made for the scenario loses its pockets and keeps a first-gem
// race across restarts; a player's own world runs it for the session alone.
TEST(ScenarioStart, OnlyTheScenariosOwnWorldIsEmptiedAndMarked) {
    // Each row gives the scenario name stored with the world and whether that makes the world the
    // rush's own. A different scenario's name counts the same as no name.
    struct Row {
        const char* what;
        std::optional<std::string> mark;
        bool own;
    };
    const Row rows[] = {
        {"player's world", std::nullopt, false},
        {"another scenario's world", "Vuze Vore", false},
        {"the rush's own world", "Zedaru Rush", true},
    };
    for (const Row& row : rows) {
        test::TempWorlds worlds;
        WorldMeta meta = WorldMeta::create_at("Rush", 0, 5);
        meta.world_type = "flat";
        // Not zero, so that the reset to 0 in the scenario's own world can be told from a clock
        // that had not moved.
        meta.total_ticks = 5000;
        meta.experience = row.mark;
        ASSERT_TRUE(save::save_world_meta("rush", meta));
        {
            // This game lives inside the braces and is gone before the next one opens the same
            // world, so the second can learn of the scenario just from what was saved.
            auto gs = GameState::create(nullptr);
            gs->display.settings.render_distance = 1;
            gs->enter_world("rush");
            test::load_fully(*gs);
            gs->players.slots[0].inventory.slots[20] = ItemStack{Item::block(block::TORCH), 10};
            scenario_play::start_scenario(*gs, *named_builtin_def("zedaru-rush"));
            // The torches in slot 20 were carried in before the start. They vanish in the rush's
            // own world and stay in the two others.
            EXPECT_EQ(!gs->players.slots[0].inventory.slots[20], row.own) << row.what;
            const WorldMeta after = save::load_world_meta("rush");
            EXPECT_EQ(after.scenario_def.has_value(), row.own) << row.what;
            EXPECT_EQ(after.total_ticks == 0, row.own) << row.what;
            // Starting a scenario leaves the world's mark as it was, so a player's world does not
            // turn into a scenario's own by running one.
            EXPECT_EQ(after.experience, row.mark) << row.what;
        }
        auto again = GameState::create(nullptr);
        again->display.settings.render_distance = 1;
        again->enter_world("rush");
        // The definition saved with the world brings the scenario back on entry. The other worlds
        // saved none and come back without a run.
        ASSERT_EQ(again->scenario.state.has_value(), row.own) << row.what;
        if (row.own) {
            EXPECT_EQ(again->scenario.state->def.display_name, "Zedaru Rush");
        }
    }
}

TEST(ScenarioStart, ChallengeToastAndBriefFromTheGuide) {
    Fixture f;
    // The guide's lines come from this replaceable function, so the test supplies them itself.
    f.gs->scenario.guide_lines_for = [](std::string_view) { return GuideLines{"Light the fire first.", "Raw beef is best."}; };
    scenario_play::start_scenario(*f.gs, *named_builtin_def("eat"));
    EXPECT_EQ(f.toast(), "\U0001f3af Trial: Campfire Cook \u2014 roast a meal and eat your fill \u2014 press H for what to do");
    ASSERT_TRUE(f.gs->scenario.guide_brief);
    EXPECT_EQ(f.gs->scenario.guide_brief->title, "Campfire Cook");
    f.gs->scenario.guide_lines_for = [](std::string_view) { return GuideLines{}; };
    scenario_play::start_scenario(*f.gs, *named_builtin_def("eat"));
    // A guide with no lines must also clear the brief left by the start before it, or the player
    // would read old advice.
    EXPECT_FALSE(f.gs->scenario.guide_brief);
}

TEST(ScenarioStart, StepMessageOnlyForSequences) {
    Fixture f;
    scenario_play::start_scenario(*f.gs, *named_builtin_def("onboarding"));
    // Three breaks are one short of the first step, so the toast from the start still stands. The
    // fourth break finishes the step and replaces it with the next step's text.
    for (int i = 0; i < 3; ++i) scenario_play::fire_challenge(*f.gs, ChallengeEvent::of(EK::BreakBlock));
    EXPECT_NE(f.toast().find("Trial"), std::string::npos);
    scenario_play::fire_challenge(*f.gs, ChallengeEvent::of(EK::BreakBlock));
    EXPECT_EQ(f.toast(), "\u2713 Step done!  Next: Craft your first item");

    scenario_play::start_scenario(*f.gs, *named_builtin_def("mine"));
    // Five breaks in this scenario must raise no step message.
    for (int i = 0; i < 5; ++i) scenario_play::fire_challenge(*f.gs, ChallengeEvent::of(EK::BreakBlock));
    EXPECT_EQ(f.toast().find("Step done"), std::string::npos);
}

// Publishing reaches nobody from here, but the try finishes the challenge
// that asks for it, and the notice says nothing went out.
TEST(ScenarioEvents, AWorkshopPublishFinishesOpenYourWorkshop) {
    Fixture f;
    NamedDesign d;
    d.name = "pin";
    d.faces = AuthoredFaces::solid(0xff2040ffu);
    // Gives stone a design in this world before the command runs, so there is something to
    // publish.
    f.gs->sim.world.adopted_overrides.add_block_design(block::STONE, std::move(d), FIRST_DESIGN_LAYER);
    scenario_play::start_scenario(*f.gs, *named_builtin_def("workshop-publish"));
    // The craft finishes step 0, which leaves the publish step, index 1, as the current one.
    scenario_play::fire_challenge(*f.gs, ChallengeEvent::of(EK::CraftItem));
    ASSERT_EQ(f.gs->scenario.state->current_step(), std::optional<std::size_t>{1});
    (void)run_chat_command(*f.gs, "/ws publish Blue Stone");
    (void)run_chat_command(*f.gs, "/ws publish confirm");
    EXPECT_EQ(f.toast(), "Sharing \u201cBlue Stone\u201d is web-only \u2014 open the game in your browser to publish.");
    // The command just leaves its note with the simulation. The scenario moves on when the notes
    // are taken.
    scenario_play::take_notes(*f.gs);
    EXPECT_TRUE(f.gs->scenario.state->completed);
}

TEST(ScenarioClock, TimedRunEndsOnItsStepAndHoldsTheScreen) {
    Fixture f;
    scenario_play::start_scenario(*f.gs, *named_builtin_def("test"));
    f.gs->display.cursor_captured = true;
    // The run lasts 100 steps. After 99 the end screen must still be down, and the next step
    // raises it and frees the cursor.
    for (int i = 0; i < 99; ++i) scenario_play::fixed_step(*f.gs);
    EXPECT_FALSE(scenario_play::end_screen_up(f.gs->scenario));
    scenario_play::fixed_step(*f.gs);
    EXPECT_TRUE(scenario_play::end_screen_up(f.gs->scenario));
    EXPECT_FALSE(f.gs->display.cursor_captured);
    EXPECT_TRUE(f.gs->p0_ui_modal_open());
}

// A timed run started where the ground around the player is not all in play
// (and so not drawn) keeps its clock at zero until it is.
TEST(ScenarioClock, ATimedRunWaitsForTheGroundToBeDrawn) {
    Fixture f;
    // The callback drops whatever it is given, so the hold below is lifted by loaded columns and
    // not by any real drawing.
    f.gs->streaming.on_chunk_uploaded = [](ChunkKey, const mesh::ChunkMeshes&) {};
    scenario_play::start_scenario(*f.gs, *named_builtin_def("vuze-vore"));
    ASSERT_TRUE(f.gs->scenario.state);
    // The fixture loaded four columns, from -1 to 0 on each axis, so the run begins on hold.
    ASSERT_TRUE(run_start::held(f.gs->trial));
    for (int i = 0; i < 5; ++i) {
        run_start::frame(*f.gs);
        scenario_play::fixed_step(*f.gs);
    }
    // Five rounds of frame and step have passed, yet the clock has not moved while the hold lasts.
    EXPECT_EQ(f.gs->scenario.state->elapsed_ticks, 0u);
    // Fills in the full square of nine columns around the player's own, which is what the hold
    // waits for.
    for (std::int32_t cx = -1; cx <= 1; ++cx)
        for (std::int32_t cz = -1; cz <= 1; ++cz) f.gs->sim.world.mark_column_loaded(cx, cz);
    run_start::frame(*f.gs);
    EXPECT_FALSE(run_start::held(f.gs->trial));
    // Lifting the hold costs no time: frame does not advance the clock, and the first tick comes
    // with the next fixed step.
    EXPECT_EQ(f.gs->scenario.state->elapsed_ticks, 0u);
    scenario_play::fixed_step(*f.gs);
    EXPECT_EQ(f.gs->scenario.state->elapsed_ticks, 1u);
}

TEST(ScenarioCommand, ListsAndStarts) {
    Fixture f;
    // Drops earlier chat lines, so the count below sees just what the command printed.
    f.gs->hud.screens_ui.chat.log.clear();
    (void)run_chat_command(*f.gs, "/scenario LIST");
    const auto& log = f.gs->hud.screens_ui.chat.log;
    std::size_t listed = 0;
    for (const auto& line : log)
        if (line.text.starts_with("  /scenario ")) ++listed;
    // One line for each listed scenario. Adding or removing one from the list means changing this
    // number.
    EXPECT_EQ(listed, 39u);
    EXPECT_FALSE(f.gs->scenario.state);

    (void)run_chat_command(*f.gs, "/Experience Test");
    // /Experience starts a scenario just as /scenario does, and capitals make no difference to
    // either the command or its argument.
    ASSERT_TRUE(f.gs->scenario.state);
    EXPECT_EQ(f.gs->scenario.state->def.display_name, "Test Scenario");

    auto r = run_chat_command(*f.gs, "/scenario nope");
    // std::get below throws on any other result type, so the test stops here if the command did
    // not fail.
    ASSERT_TRUE(std::holds_alternative<commands::result::Error>(r));
    EXPECT_EQ(std::get<commands::result::Error>(r).text, "unknown scenario: nope (try: /scenario list)");
}

TEST(ScenarioBoard, JTogglesTheBoardAndTheCursor) {
    Fixture f;
    f.gs->mode = PlayingMode{};
    f.gs->display.cursor_captured = true;
    // The flag stays set for the rest of the test, so each handle_keys call below acts as another
    // press of J.
    f.gs->hud.play.input.challenge_board_pressed = true;
    scenario_play::handle_keys(*f.gs);
    EXPECT_TRUE(f.gs->scenario.challenge_board_open);
    EXPECT_FALSE(f.gs->display.cursor_captured);
    EXPECT_TRUE(f.gs->p0_ui_modal_open());
    scenario_play::handle_keys(*f.gs);
    EXPECT_FALSE(f.gs->scenario.challenge_board_open);
    EXPECT_TRUE(f.gs->display.cursor_captured);
    // With the chat open J types.
    f.gs->hud.screens_ui.chat.open = true;
    // The flag is still raised, so the open chat alone keeps the board closed.
    scenario_play::handle_keys(*f.gs);
    EXPECT_FALSE(f.gs->scenario.challenge_board_open);
}

// H shows the objective, except while typing or flying the director's camera.
TEST(ScenarioBoard, HTogglesTheObjectiveUnlessTypingOrDirecting) {
    struct Case {
        const char* what;
        bool chat, director, opens;
    };
    for (const Case& c : {Case{"playing", false, false, true}, Case{"typing", true, false, false},
                          Case{"directing", false, true, false}}) {
        // A fresh game for each case, because an objective panel opened by one would hide the
        // result of the next.
        Fixture f;
        f.gs->hud.screens_ui.chat.open = c.chat;
        f.gs->replay.director.active = c.director;
        f.gs->hud.play.input.objective_pressed = true;
        scenario_play::handle_keys(*f.gs);
        EXPECT_EQ(f.gs->scenario.objectives_open, c.opens) << c.what;
    }
}

TEST(ScenarioBoard, ABrokenVerdictIsQueuedForTheMakers) {
    // The process's mailbox on "profile" in a folder of the test's own; with
    // no makers' key its worker leaves files and network alone.
    const auto old = std::filesystem::current_path();
    const auto dir = std::filesystem::temp_directory_path() / ("morvatel-playtest-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The mailbox is opened on the relative name "profile", so the working folder has to change
    // before init or its files would land elsewhere.
    std::filesystem::current_path(dir);
    // Order matters here: the variable is set first, then the settings are read from the
    // environment, and the mailbox starts after both.
    setenv("MORVATEL_MAKERS_KEY", "", 1);
    set_process_settings(settings_from_environment());
    native_mailbox::init("profile");

    Fixture f;
    // The same folder the mailbox was opened on, written as a full path.
    f.gs->trial.profile_dir = dir / "profile";
    f.gs->scenario.test_board.items = test_board::load_registry();
    // Taken from the loaded registry and not spelled out, so reordering the board's items does not
    // break the test.
    const std::string ref = f.gs->scenario.test_board.items[0].ref;
    scenario_play::answer_test_board(*f.gs, 0, test_board::Answer::Broken, "it \"jams\"");
    EXPECT_TRUE(f.toast().starts_with("Logged")) << f.toast();

    // Reads the queue back from its file, which shows that the verdict was stored on disk. The
    // body joins the item's ref, the verdict and the note, and the quotes in the note must survive
    // the JSON.
    auto stored = native_mailbox::outbox::load(dir / "profile" / "mailbox_outbox.json");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].kind, "playtest");
    EXPECT_EQ(stored[0].body, ref + " broken: it \"jams\"");
    auto rumor = native_mailbox::wire::build_rumor(nostr::Bytes32{}, stored[0]);
    EXPECT_EQ(rumor.tags.at(0), (std::vector<std::string>{"t", "playtest"}));

    // Steps back out of the folder before it is deleted, so the process is not left in a directory
    // that no longer exists.
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
    unsetenv("MORVATEL_MAKERS_KEY");
}

}  // namespace scenario_play_test
}  // namespace morvatel
