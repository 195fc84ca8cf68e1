/*
 * Carries out menu, pause and window-closing actions on a headless GameState, then checks the
 * mode, the HUD and what reached the disk. The MenuFlow fixture gives a test its own worlds folder
 * and a game created after the settings point there; play() marks a world as in play and paused
 * without loading it. The tests about leaving a world go further: they enter a folder, leave it,
 * destroy the game and enter again with a second one, so what they count has come through the
 * save. The screenshot test at the end stands apart and uses its own folder.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "app/game_state.hpp"
#include "app/menu_flow.hpp"
#include "app/scenario_play.hpp"
#include "app/workshop_frame.hpp"
#include "entered_world.hpp"
#include "entities/entity.hpp"
#include "entities/villager.hpp"
#include "scenario/builtins.hpp"
#include "sim/plans/builder.hpp"
#include "save/save.hpp"
#include "world/block_ids.hpp"
#include "save/worlds_folder.hpp"
#include "common/process_settings.hpp"

namespace morvatel {
namespace {

namespace fs = std::filesystem;
namespace pc = menu::pause_code;

// The least an autosave needs here: one default player, so that tests can put an autosave beside a
// saved world without running a game.
save::SaveInputs one_player() {
    save::SaveInputs in;
    in.players.emplace_back();
    in.seed = 3;
    return in;
}

class MenuFlow : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep runs side by side apart, as in
        // morvatel-flow-4711-SplitScreenLeave.
        root = fs::temp_directory_path() /
               ("morvatel-flow-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        ::setenv("MORVATEL_WORLDS_DIR", root.c_str(), 1);
        // The order matters: the process settings are taken from the environment, so they are read
        // again after setenv and before the game is created.
        set_process_settings(settings_from_environment());
        gs = GameState::create(nullptr);
    }
    void TearDown() override {
        ::unsetenv("MORVATEL_WORLDS_DIR");
        // Read again once the variable is gone, or later tests in this process would still point
        // at the folder removed below.
        set_process_settings(settings_from_environment());
        fs::remove_all(root);
    }
    // A world in play, paused.
    void play(const std::string& folder) {
        // Sets the session by hand instead of entering the world. Just the metadata is written, so
        // a test that needs a world.dat to fall back on calls save_current_world() first.
        gs->world_session.name = folder;
        gs->world_session.in_play = true;
        ASSERT_TRUE(save::save_world_meta(folder, WorldMeta::create_at("Played", 0, 3)));
        gs->mode = PausedMode{};
    }
    fs::path root;
    std::unique_ptr<GameState> gs;
};

TEST_F(MenuFlow, PlayWorldLeavesTheLobbyWithTheSpawnChoice) {
    gs->mode = MenuMode{};
    // A lobby has to exist beforehand, or its absence after the action would prove nothing.
    gs->hud.ui.lobby = std::make_unique<MenuState>();
    carry_out_menu_action(*gs, menu_action::PlayWorld{"hills", SpawnPref::OnBeach});
    EXPECT_TRUE(std::holds_alternative<LoadingMode>(gs->mode));
    EXPECT_FALSE(gs->hud.ui.lobby);
    // The world is still loading at this point, so the spawn choice waits here.
    EXPECT_EQ(gs->hud.ui.pending_spawn, SpawnPref::OnBeach);
    EXPECT_EQ(gs->world_session.name, "hills");
}

// Settings that did not read at start are set aside and the defaults used;
// the first lobby tells the player so, and only the first.
TEST_F(MenuFlow, DamagedSettingsAreToldOnTheFirstLobbyOnly) {
    // The broken settings.json goes in the working directory, so that is moved to the test's
    // folder while the game is created. It is put back before the first ASSERT, which could
    // otherwise return early and leave the process in a folder TearDown deletes.
    const fs::path old_cwd = fs::current_path();
    fs::current_path(root);
    // The JSON breaks off before its value. The unnamed stream closes at the end of the statement,
    // so the text is on disk before the game reads it.
    std::ofstream("settings.json") << "{ \"render_distance\": ";
    auto fresh = GameState::create(nullptr);
    fs::current_path(old_cwd);
    EXPECT_TRUE(fs::exists(root / "settings.json.bad"));
    EXPECT_EQ(fresh->display.settings.render_distance, GraphicsSettings{}.render_distance);

    return_to_lobby_with(*fresh, std::nullopt);
    ASSERT_TRUE(fresh->hud.ui.lobby);
    ASSERT_TRUE(fresh->hud.ui.lobby->status);
    EXPECT_EQ(*fresh->hud.ui.lobby->status,
              "Your settings file could not be read, so the defaults are in use. The old file is kept as "
              "settings.json.bad.");
    return_to_lobby_with(*fresh, std::nullopt);
    // The same call with the same arguments now shows no status: the first lobby used the notice
    // up.
    EXPECT_FALSE(fresh->hud.ui.lobby->status);

    // Settings that read say nothing.
    EXPECT_TRUE(gs->hud.ui.start_notice.empty());
}

TEST_F(MenuFlow, WorkshopMetadataIsWrittenOnce) {
    gs->mode = MenuMode{};
    carry_out_menu_action(*gs, menu_action::ResetWorkshop{});
    EXPECT_TRUE(gs->workshop.reset_pending);
    WorldMeta m = save::load_world_meta("the_workshop");
    EXPECT_TRUE(m.is_workshop);
    EXPECT_EQ(m.game_mode, "creative");
    EXPECT_FALSE(m.mobs_enabled);
    // A marker: if entering wrote the metadata afresh, this text would be lost.
    m.description = "kept";
    ASSERT_TRUE(save::save_world_meta("the_workshop", m));
    carry_out_menu_action(*gs, menu_action::EnterWorkshop{});
    EXPECT_FALSE(gs->workshop.reset_pending);
    EXPECT_EQ(save::load_world_meta("the_workshop").description, "kept");
}

// The Bellows comes once, with a fresh Workshop; what a player keeps in the
// last hotbar slot afterwards is never taken for it on a later visit.
TEST_F(MenuFlow, TheBellowsIsGivenOncePerFreshWorkshop) {
    const Item bellows = Item::material(MaterialId::Bellows);
    // Adds up stack counts over all players' bags, so a second Bellows shows whether it is stacked
    // or in another slot.
    auto count_bellows = [&] {
        int n = 0;
        for (const PlayerSlot& s : gs->players.slots)
            for (const Slot& slot : s.inventory.slots)
                if (slot && slot->item == bellows) n += slot->count;
        return n;
    };
    // One whole visit from the lobby: enter, finish loading, then run one Workshop frame with the
    // step count at zero. Calling it twice on the same game gives the first and the later visit.
    auto visit = [&] {
        gs->mode = MenuMode{};
        carry_out_menu_action(*gs, menu_action::EnterWorkshop{});
        test::load_fully(*gs);
        gs->clocks.steps_this_frame = 0;
        workshop_frame::advance(*gs);
    };
    visit();
    ASSERT_EQ(gs->sim.play_mode, PlayMode::Creative);
    // Slots are optional, so this must hold before the next line reads through it.
    ASSERT_TRUE(gs->players.slots[0].inventory.slots[workshop_frame::BELLOWS_SLOT]);
    EXPECT_EQ(gs->players.slots[0].inventory.slots[workshop_frame::BELLOWS_SLOT]->item, bellows);
    EXPECT_EQ(count_bellows(), 1);

    // The player moves it and keeps stone in the last slot; the next visit keeps both.
    Inventory& inv = gs->players.slots[0].inventory;
    // Copy first, then overwrite: set_slot(3, ...) leaves the original where it was, and the next
    // line replaces it with stone. The other way round would copy the stone and lose the Bellows.
    inv.set_slot(3, inv.slots[workshop_frame::BELLOWS_SLOT]);
    inv.set_slot(workshop_frame::BELLOWS_SLOT, ItemStack{Item::block(block::STONE), 5});
    // The coming visit enters the Workshop again, so the rearranged bag has to be saved first.
    ASSERT_TRUE(gs->save_current_world());
    visit();
    const Inventory& back = gs->players.slots[0].inventory;
    ASSERT_TRUE(back.slots[workshop_frame::BELLOWS_SLOT]);
    EXPECT_EQ(back.slots[workshop_frame::BELLOWS_SLOT]->item, Item::block(block::STONE));
    EXPECT_EQ(back.slots[workshop_frame::BELLOWS_SLOT]->count, 5);
    EXPECT_EQ(count_bellows(), 1);
}

TEST(BellowsGift, TakesTheLastHotbarSlotOrTheFirstGap) {
    const Item bellows = Item::material(MaterialId::Bellows);
    const ItemStack dirt{Item::block(block::DIRT), 1};
    // The slots filled beforehand and the slot where the Bellows should land; no value means the
    // bag is full and give_bellows() returns false.
    struct Case {
        std::vector<std::size_t> taken;
        std::optional<std::size_t> lands;
    };
    std::vector<std::size_t> all_but_20, all;
    for (std::size_t i = 0; i < INVENTORY_SLOTS; ++i) {
        all.push_back(i);
        if (i != 20) all_but_20.push_back(i);
    }
    // An empty bag gives slot 8, the last of the hotbar. With 0 and 8 taken the search starts from
    // the front and finds 1. With all but 20 taken it goes past the hotbar to 20.
    const Case cases[] = {{{}, 8}, {{0, 8}, 1}, {all_but_20, 20}, {all, std::nullopt}};
    for (const Case& c : cases) {
        Inventory inv;
        for (std::size_t i : c.taken) inv.set_slot(i, dirt);
        EXPECT_EQ(workshop_frame::give_bellows(inv), c.lands.has_value());
        for (std::size_t i = 0; i < INVENTORY_SLOTS; ++i) {
            const bool is_bellows = inv.slots[i] && inv.slots[i]->item == bellows;
            // An empty optional equals no index, so for the full bag this expects no Bellows in
            // any slot.
            EXPECT_EQ(is_bellows, c.lands == i) << "slot " << i;
            if (!is_bellows && std::ranges::find(c.taken, i) != c.taken.end()) {
                EXPECT_EQ(inv.slots[i], Slot{dirt}) << "slot " << i << " keeps what it held";
            }
        }
    }
}

TEST_F(MenuFlow, SaveAndQuitSavesAndReturnsToAFreshLobby) {
    play("w");
    carry_out_pause_action(*gs, pc::SaveAndQuit, pause_inputs(*gs));
    EXPECT_TRUE(fs::exists(root / "w" / "world.dat"));
    EXPECT_TRUE(std::holds_alternative<MenuMode>(gs->mode));
    ASSERT_TRUE(gs->hud.ui.lobby);
    // The folder belongs to this test alone, so the new lobby lists just the world saved a moment
    // ago.
    EXPECT_EQ(gs->hud.ui.lobby->worlds.size(), 1u);
}

TEST_F(MenuFlow, FailedSaveKeepsTheAutosaveAndThePlayerInTheWorld) {
    play("w");
    // A good save comes first, so that there is a world.dat to damage and an autosave to lose.
    ASSERT_TRUE(gs->save_current_world());
    auto autosaved = save::autosave_world("w", gs->sim.world, one_player());
    ASSERT_TRUE(autosaved) << autosaved.error();
    // A world.dat that does not load is never saved over.
    std::ofstream(root / "w" / "world.dat") << "damaged";
    carry_out_pause_action(*gs, pc::SaveAndQuit, pause_inputs(*gs));
    EXPECT_TRUE(std::holds_alternative<PausedMode>(gs->mode));
    EXPECT_TRUE(gs->hud.ui.pause_error.starts_with("Save failed: "));
    EXPECT_TRUE(save::has_autosave("w"));
    // The pause menu is drawn from these inputs, so the error has to reach them as well as the
    // HUD.
    EXPECT_EQ(pause_inputs(*gs).error, gs->hud.ui.pause_error);
}

TEST_F(MenuFlow, QuitWithoutSavingDropsTheAutosave) {
    play("w");
    ASSERT_TRUE(gs->save_current_world());
    // This stands for play since the last save. Left behind after the quit, it could bring back
    // what the player chose to discard.
    auto autosaved = save::autosave_world("w", gs->sim.world, one_player());
    ASSERT_TRUE(autosaved) << autosaved.error();
    carry_out_pause_action(*gs, pc::QuitWithoutSaving, pause_inputs(*gs));
    EXPECT_FALSE(save::has_autosave("w"));
    EXPECT_TRUE(std::holds_alternative<MenuMode>(gs->mode));
}

TEST_F(MenuFlow, PauseChoicesRecordedInTheMetadata) {
    play("w");
    // The inputs carry the values as the menu shows them and the code says which one changed. The
    // test edits this one copy and passes it on, so earlier changes stay in it.
    menu::PauseInputs in = pause_inputs(*gs);
    in.difficulty = "hard";
    carry_out_pause_action(*gs, pc::DifficultyChanged, in);
    WorldMeta m = save::load_world_meta("w");
    EXPECT_EQ(m.difficulty, "hard");
    // One change makes one entry in the history.
    ASSERT_EQ(m.difficulty_history.size(), 1u);
    in.stash = true;
    carry_out_pause_action(*gs, pc::StashToggled, in);
    EXPECT_TRUE(save::load_world_meta("w").cloud_save);
    carry_out_pause_action(*gs, pc::SwitchToCreative, in);
    EXPECT_EQ(gs->sim.play_mode, PlayMode::Creative);
    EXPECT_EQ(save::load_world_meta("w").game_mode, "creative");
    // Switching to creative also closes the pause menu and resumes play.
    EXPECT_TRUE(std::holds_alternative<PlayingMode>(gs->mode));
}

// Counts stone in the first player's bag alone, so blocks locked in a commission are not included.
std::uint32_t stone_held(const GameState& g) {
    std::uint32_t n = 0;
    for (const Slot& s : g.players.slots[0].inventory.slots)
        if (s && s->item == Item::block(block::STONE)) n += s->count;
    return n;
}

// Commissions are not kept with the world, so whatever a save writes holds
// a walking builder's blocks and fee as the patron's, while the running game
// keeps the job; the next visit finds them whichever way the world was left.
TEST_F(MenuFlow, EveryWayOutGivesAWalkingBuildersBlocksAndFeeBack) {
    // One way to leave a world. The function gets a running game with a hired builder and must
    // either reach the lobby or set quit_requested.
    struct Case {
        const char* what;
        std::function<void(GameState&)> leave;
    };
    const Case cases[] = {
        {"Save, then Quit Without Saving",
         [](GameState& g) {
             g.mode = PausedMode{};
             carry_out_pause_action(g, pc::Save, pause_inputs(g));
             std::size_t still_walking = 0;
             g.sim.entities.each<VillagerComponent>([&](Entity, VillagerComponent& v) { still_walking += v.commission.has_value(); });
             EXPECT_EQ(still_walking, 1u) << "the save leaves the running job alone";
             carry_out_pause_action(g, pc::QuitWithoutSaving, pause_inputs(g));
         }},
        {"an autosave, then the game killed",
         [](GameState& g) {
             // finish_saves() completes the autosave before the game is dropped; without it the
             // reload could find nothing written.
             ASSERT_TRUE(g.autosave_current_world());
             ASSERT_TRUE(g.finish_saves());
             g.display.quit_requested = true;  // nothing more is written
         }},
        {"Save & Quit",
         [](GameState& g) {
             g.mode = PausedMode{};
             carry_out_pause_action(g, pc::SaveAndQuit, pause_inputs(g));
         }},
        {"closing the window",
         [](GameState& g) {
             g.mode = PlayingMode{};
             close_window(g);
             EXPECT_TRUE(g.display.quit_requested);
         }},
        {"a challenge's Leave",
         [](GameState& g) {
             // Leave is a challenge's choice, so the world is given a scenario first.
             g.scenario.state = ScenarioState::make(*named_builtin_def("eat"));
             g.mode = PausedMode{};
             carry_out_pause_action(g, pc::Leave, pause_inputs(g));
         }},
        {"the Workshop", [](GameState& g) { enter_workshop_for_skin_paint(g); }},
    };
    for (const Case& c : cases) {
        // The case's place in the table names its folder, w0 to w5, so no case finds another's
        // save.
        const std::string folder = std::string("w") + std::to_string(&c - cases);
        auto game = GameState::create(nullptr);
        game->display.settings.render_distance = 2;
        game->enter_world(folder);
        test::load_fully(*game);
        PlayerSlot& patron = game->players.slots[0];
        patron.inventory.slots[3] = ItemStack{Item::block(block::STONE), 12};
        const PlanData plan = PlanData::debug_3x3_stone();
        // Takes the plan's nine stones out of the bag: 12 - 9 leaves the 3 asserted below. The
        // result holds the block counts if the bag could pay, which the next line checks before
        // std::get.
        auto locked = builder::lock_materials_for_commission(plan, patron.inventory);
        ASSERT_TRUE(std::holds_alternative<builder::BlockCounts>(locked));
        ASSERT_EQ(stone_held(*game), 3u);
        const Entity hired = spawn_mob(game->sim.entities, MobType::Villager, patron.position);
        BuilderCommission job;
        job.plan = plan;
        job.locked = std::get<builder::BlockCounts>(locked);
        job.patron = builder::patron_key(0);
        job.site = {200, 70, 200};
        // The fee is set on the job without being taken from the patron, so giving it back shows
        // as 118 more than the tally read below.
        job.fee = 118;
        job.phase_started = game->sim.clock.tick_count;
        game->sim.entities.get<VillagerComponent>(hired)->commission = std::move(job);
        const std::uint64_t sats_before = patron.sats_tally;

        c.leave(*game);
        // The killed and closed games have no lobby to return to, so the mode is checked for the
        // others alone.
        if (!game->display.quit_requested) {
            EXPECT_TRUE(std::holds_alternative<MenuMode>(game->mode)) << c.what;
        }
        // The first game is gone before the second opens the folder, so nothing in memory can
        // stand in for the save.
        game.reset();

        auto again = GameState::create(nullptr);
        again->display.settings.render_distance = 2;
        again->enter_world(folder);
        test::load_fully(*again);
        // The 3 stones left in the bag and the 9 locked ones make 12 again. A lower count means
        // blocks were lost, a higher one that they were given back twice.
        EXPECT_EQ(stone_held(*again), 12u) << c.what;
        EXPECT_EQ(again->players.slots[0].sats_tally, sats_before + 118) << c.what;
        std::size_t still_hired = 0;
        again->sim.entities.each<VillagerComponent>([&](Entity, VillagerComponent& v) { still_hired += v.commission.has_value(); });
        // A commission that came back as well would hold blocks and a fee already returned.
        EXPECT_EQ(still_hired, 0u) << c.what;
    }
}

// The crafting grid and the stack on the cursor are the player's things too:
// every way out keeps them, in the bag or, where it has no room, in a grave
// at the feet.
TEST_F(MenuFlow, EveryWayOutKeepsTheCraftingGridAndTheCursor) {
    // With full_bag set, the grid and cursor stacks find no room in the bag and have to turn up in
    // a grave.
    struct Case {
        const char* what;
        bool full_bag;
        std::function<void(GameState&)> leave;
    };
    auto close = [](GameState& g) {
        g.mode = PlayingMode{};
        close_window(g);
    };
    auto autosave_then_kill = [](GameState& g) {
        ASSERT_TRUE(g.autosave_current_world());
        ASSERT_TRUE(g.finish_saves());
        g.display.quit_requested = true;
    };
    const Case cases[] = {
        {"closing the window", false, close},
        {"closing the window with a full bag", true, close},
        {"an autosave, then the game killed", false, autosave_then_kill},
        {"an autosave with a full bag, then the game killed", true, autosave_then_kill},
        {"Save, then Quit Without Saving", false,
         [](GameState& g) {
             g.mode = PausedMode{};
             carry_out_pause_action(g, pc::Save, pause_inputs(g));
             carry_out_pause_action(g, pc::QuitWithoutSaving, pause_inputs(g));
         }},
    };
    const Item torch = Item::block(block::TORCH);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = std::string("g") + std::to_string(&c - cases);
        auto game = GameState::create(nullptr);
        game->display.settings.render_distance = 2;
        game->enter_world(folder);
        test::load_fully(*game);
        PlayerSlot& p = game->players.slots[0];
        // Cleared first, so that nothing the player starts with adds to the counts.
        p.inventory.slots.fill(std::nullopt);
        // Full stacks of another block leave neither a gap nor a stack to merge into.
        if (c.full_bag)
            for (Slot& s : p.inventory.slots) s = ItemStack{Item::block(block::DIRT), 64};
        p.crafting.open_player_crafting();
        // Two cells hold torches, 64 + 10 = 74, so a save that kept just one of them falls short.
        // The cursor holds a different block and is counted apart.
        p.crafting.grid[0] = ItemStack{torch, 64};
        p.crafting.grid[4] = ItemStack{torch, 10};
        p.crafting.held = ItemStack{Item::block(block::SANDSTONE), 64};

        c.leave(*game);
        game.reset();

        auto again = GameState::create(nullptr);
        again->display.settings.render_distance = 2;
        again->enter_world(folder);
        test::load_fully(*again);
        // Totals by block id over the bag and all graves. Exact numbers catch a stack that is lost
        // and one that lands in both places.
        std::map<std::uint16_t, std::uint32_t> kept;
        auto count = [&](const Slot& s) {
            if (s && s->item.is_block()) kept[*s->item.block_id()] += s->count;
        };
        for (const Slot& s : again->players.slots[0].inventory.slots) count(s);
        for (const auto& [at, grave] : again->sim.world.iter_graves())
            for (const Slot& s : grave.slots) count(s);
        EXPECT_EQ(kept[block::TORCH], 74u);
        EXPECT_EQ(kept[block::SANDSTONE], 64u);
    }
}

// Play thrown away leaves the world's clock as the last save had it: an
// autosave's age and time of day go with it.
TEST_F(MenuFlow, QuitWithoutSavingPutsTheWorldClockBack) {
    play("w");
    // Three clocks follow: 4789 is saved, 6000 and 6500 are only autosaved. The second autosave
    // matters, for a game that merely went back one step would end at 6000.
    gs->sim.world.age_ticks = 4789;
    gs->sim.clock.time_of_day = 1000;
    ASSERT_TRUE(gs->save_current_world());
    gs->sim.world.age_ticks = 6000;
    gs->sim.clock.time_of_day = 2211;
    ASSERT_TRUE(gs->autosave_current_world());
    ASSERT_TRUE(gs->finish_saves());
    // An autosave moves the clock in the metadata too, which is why quitting has to put it back.
    ASSERT_EQ(save::load_world_meta("w").total_ticks, 6000u) << "a kill now finds the autosave's clock";
    gs->sim.world.age_ticks = 6500;
    ASSERT_TRUE(gs->autosave_current_world());
    ASSERT_TRUE(gs->finish_saves());
    carry_out_pause_action(*gs, pc::QuitWithoutSaving, pause_inputs(*gs));
    const WorldMeta meta = save::load_world_meta("w");
    EXPECT_EQ(meta.total_ticks, 4789u);
    EXPECT_EQ(meta.time_of_day, std::optional<std::uint32_t>(1000));
    EXPECT_FALSE(save::has_autosave("w"));
}

TEST_F(MenuFlow, SplitScreenLeave) {
    play("w");
    // The last player cannot leave: the slot stays and so does the pause.
    carry_out_pause_action(*gs, pc::RemovePlayer, pause_inputs(*gs));
    EXPECT_EQ(gs->players.slots.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<PausedMode>(gs->mode));
    // The second player is a copy of the first, so it needs its own index, and the position 99
    // marks which of the two remains later.
    gs->players.slots.push_back(gs->players.slots[0]);
    gs->players.slots[1].index = 1;
    gs->players.slots[1].position[0] = 99;
    // The code is RemovePlayer plus the slot's index. Slot 5 does not exist with two players, so
    // nothing is removed.
    carry_out_pause_action(*gs, pc::RemovePlayer + 5, pause_inputs(*gs));
    EXPECT_EQ(gs->players.slots.size(), 2u);
    carry_out_pause_action(*gs, pc::RemovePlayer, pause_inputs(*gs));
    ASSERT_EQ(gs->players.slots.size(), 1u);
    // The remaining player moves down to index 0 and keeps its own position. The notice counts
    // players from one, so slot 0 leaving reads as Player 1.
    EXPECT_EQ(gs->players.slots[0].index, 0u);
    EXPECT_EQ(gs->players.slots[0].position[0], 99);
    EXPECT_TRUE(gs->hud.ui.notice.starts_with("Player 1 left.")) << gs->hud.ui.notice;
    EXPECT_TRUE(std::holds_alternative<PlayingMode>(gs->mode));
}

}  // namespace
}  // namespace morvatel

namespace morvatel {
namespace {

TEST(ShotLobby, WritesEveryScreenAtThreeSizes) {
    auto dir = std::filesystem::temp_directory_path() / ("morvatel-shots-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    // The arguments are laid out as on a command line, program name first; 0 means success.
    ASSERT_EQ(run_shot_lobby({"morvatel", "--shot-lobby", dir.string()}), 0);
    for (const char* screen : {"lobby", "create", "delete", "pause", "hud"})
        for (const char* size : {"desktop", "tablet", "phone"}) {
            auto png = dir / (std::string(screen) + "-" + size + ".png");
            // Five screens at three sizes make 15 files. A missing one counts as 0 bytes and fails
            // here, where file_size() alone would throw; the 1000-byte floor also catches empty or
            // cut-off files.
            EXPECT_GT(std::filesystem::exists(png) ? std::filesystem::file_size(png) : 0u, 1000u) << png;
        }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace morvatel
