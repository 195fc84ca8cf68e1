/*
 * Runs the village guide and villager conversations through a headless GameState. The GuideWorld
 * tests use real saved worlds in a temporary folder: metadata is written first, then the world is
 * entered, loaded and ticked, and a second entry shows what the save kept. The Conversation tests
 * skip loading and set up mode, blocks and villager by hand. They drive the talk window by drawing
 * frames with a simulated button press and reading back the texts drawn.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <SDL.h>
#include <imgui.h>

#include "app/desktop.hpp"
#include "app/game_state.hpp"
#include "app/play_frame.hpp"
#include "app/talk_frame.hpp"
#include "common/process_settings.hpp"
#include "entities/entity.hpp"
#include "entities/villager.hpp"
#include "save/world_meta.hpp"
#include "sim/villages/tavrik.hpp"
#include "sim/villages/villager_talk.hpp"
#include "ui/ui_kit.hpp"
#include "ui/villager_ui.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

// Gives each test an empty worlds folder. The process id in its name keeps test processes running
// side by side out of each other's saves.
struct GuideWorld : ::testing::Test {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("morvatel_guide_worlds_" + std::to_string(::getpid()));
    void SetUp() override {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        ::setenv("MORVATEL_WORLDS_DIR", dir.c_str(), 1);
        // The environment variable takes effect only once the settings are read again, so this
        // must follow setenv; TearDown does the same after unsetenv.
        set_process_settings(settings_from_environment());
    }
    void TearDown() override {
        ::unsetenv("MORVATEL_WORLDS_DIR");
        set_process_settings(settings_from_environment());
        std::filesystem::remove_all(dir);
    }
    // Calling it again with the same name rewrites the metadata and leaves the rest of the save
    // alone. A failed ASSERT here leaves only this helper, not the test that called it.
    static void make_world(const std::string& name, bool guide) {
        WorldMeta meta;
        meta.display_name = name;
        meta.world_type = "normal";
        meta.tavrik_enabled = guide;
        ASSERT_TRUE(save::save_world_meta(name, meta));
    }
    // Loads the world to the end, 64 steps of budget at a time, then runs 40 ticks so the
    // simulation has settled before a test looks for the guide. The short render distance keeps
    // the load small.
    static std::unique_ptr<GameState> enter(const std::string& name) {
        auto gs = GameState::create(nullptr);
        gs->display.settings.render_distance = 2;
        gs->enter_world(name);
        gs->begin_load();
        while (gs->step_load(64) > 0) {
        }
        for (int t = 0; t < 40; ++t) gs->tick();
        return gs;
    }
    static std::vector<Entity> guides(GameState& gs) { return gs.sim.entities.collect<const TavrikMarker>(); }
};

TEST_F(GuideWorld, HutGuideSummonGiftsAndTheirSave) {
    make_world("guide", true);
    {
        // The inner scope destroys this game before the world is entered again, so what the second
        // one knows can only come from disk.
        auto gs = enter("guide");
        const TavrikState& st = gs->sim.world.tavrik;
        ASSERT_TRUE(st.home);
        EXPECT_EQ(gs->sim.world.get_block(st.home->x, st.home->y, st.home->z), block::OAK_PLANKS);
        ASSERT_EQ(guides(*gs).size(), 1u);

        gs->players.slots[0].position = {20.5f, gs->players.slots[0].position[1], 14.5f};
        gs->hud.play.input.summon_pressed = true;
        talk_frame::handle_keys(*gs);
        // Nothing else resets the flag between these direct calls, so it is cleared by hand to
        // make the summons a single key press.
        gs->hud.play.input.summon_pressed = false;
        ASSERT_TRUE(gs->hud.play.toast);
        EXPECT_EQ(gs->hud.play.toast->text, "Tavrik is on his way.");
        for (int t = 0; t < 400; ++t) gs->tick();
        const Position at = *gs->sim.entities.get<Position>(guides(*gs).at(0));
        const auto& me = gs->players.slots[0].position;
        // Measures across the ground only, since height may differ on uneven terrain. He has to
        // end up within 1.8 blocks of the player; the small extra allows for float rounding.
        EXPECT_LE(std::hypot(at.x - me[0], at.z - me[2]), 1.8f + 1e-3f);

        Inventory& bag = gs->players.slots[0].inventory;
        TavrikState& state = gs->sim.world.tavrik;
        EXPECT_TRUE(tavrik::give_welcome_gift(state, bag));
        EXPECT_TRUE(tavrik::give_schematic(state, bag));
        ASSERT_TRUE(gs->save_current_world());
    }
    auto gs = enter("guide");
    const TavrikState& st = gs->sim.world.tavrik;
    EXPECT_TRUE(st.home);
    // The test never sets has_greeted itself, yet it must be set in the save along with the two
    // gift flags.
    EXPECT_TRUE(st.has_gifted && st.schematic_gifted && st.has_greeted);
    ASSERT_EQ(guides(*gs).size(), 1u) << "back in his hut after the load";
}

TEST_F(GuideWorld, TheWorldsFlagDecidesOverTheSave) {
    make_world("flag", true);
    {
        auto gs = enter("flag");
        ASSERT_TRUE(gs->sim.world.tavrik.enabled);
        ASSERT_TRUE(gs->save_current_world());
    }
    // Only the metadata changes here. The save still holds a state with the guide enabled, which
    // the load must overrule.
    make_world("flag", false);
    auto off = enter("flag");
    EXPECT_FALSE(off->sim.world.tavrik.enabled);
    EXPECT_TRUE(guides(*off).empty());
    // 2 is the answer when there is no guide to summon.
    EXPECT_EQ(tavrik::toggle_summon(off->sim.entities), 2);
}

// Escape ends an open conversation the way Close would; only the next one pauses.
TEST(Conversation, EscapeClosesItBeforeItPauses) {
    auto gs = GameState::create(nullptr);
    gs->mode = PlayingMode{};
    const Entity villager = spawn_mob(gs->sim.entities, MobType::Villager, {2.5f, 64.0f, 0.5f});
    SDL_KeyboardEvent esc{};
    esc.keysym.scancode = SDL_SCANCODE_ESCAPE;
    // One villager entity stands in for both kinds of partner, since only the slot's field tells
    // them apart. The game is reused, so the first round must leave it in play for the second.
    for (const bool guide : {false, true}) {
        SCOPED_TRACE(guide ? "guide" : "villager");
        PlayerSlot& s = gs->players.slots[0];
        (guide ? s.talking_to_tavrik : s.talking_to_villager) = villager;
        gs->scenario.test_board.note = "half a thought";
        handle_key_down(*gs, esc, true);
        EXPECT_FALSE(s.talking_to_tavrik || s.talking_to_villager);
        EXPECT_TRUE(std::holds_alternative<PlayingMode>(gs->mode));
        if (guide) {
            EXPECT_TRUE(gs->scenario.test_board.note.empty()) << "left like \"I'll come back\"";
        }
    }
    // With no conversation left to close, the same key now reaches the pause.
    handle_key_down(*gs, esc, false);
    EXPECT_TRUE(std::holds_alternative<PausedMode>(gs->mode));
}

// A farmer of a village, as a player meets him: the offer, Accept, the
// progress as the wheat comes in, the hand-in and the standing it earns.
TEST(Conversation, AFarmersQuestFromOfferToReward) {
    auto gs = GameState::create(nullptr);
    gs->mode = PlayingMode{};
    World& w = gs->sim.world;
    // Four columns cover x and z from -16 to 15, so the 12 by 12 floor laid next falls inside
    // loaded ground.
    for (std::int32_t cx = -1; cx <= 0; ++cx)
        for (std::int32_t cz = -1; cz <= 0; ++cz) w.mark_column_loaded(cx, cz);
    for (int x = -6; x < 6; ++x)
        for (int z = -6; z < 6; ++z) w.set_block(x, 62, z, block::STONE);
    // The farmer's workstation, set into the floor; his component below names this same cell.
    w.set_block(1, 62, -3, block::TILLED_SOIL);
    const Entity farmer = spawn_mob(gs->sim.entities, MobType::Villager, {0.5f, 63.0f, -1.5f});
    *gs->sim.entities.get<VillagerComponent>(farmer) = {Profession::Farmer, BlockPos{1, 62, -3}, {}, 0, {}};
    const GridCell village{0, 0};
    // Ties the farmer's surroundings to a village cell. The reputation earned at the end is looked
    // up under this cell.
    w.village_anchors[village] = {0, 63, -2};
    // The offer's selector is the tick plus the label's length: this makes it "Bring me 5 × Wheat".
    gs->sim.clock.tick_count = 4 - villager_talk::short_text(farmer).size() % 4;
    PlayerSlot& me = gs->players.slots[0];
    me.position = {0.5f, 63.0f, 0.5f};
    me.yaw = me.pitch = 0;  // facing the farmer, within reach to the north

    // Draws one frame of the talk window and returns whether it is still open, with the texts
    // drawn. The press is queued before the frame begins so the button finds it while being drawn.
    // Recording is switched off before returning because it points at a local vector.
    auto frame = [&](std::string_view press = {}) {
        std::vector<std::string> texts;
        if (!press.empty()) ui::press_for_test(press);
        gs->gui->begin_frame(1280, 720, 1.0 / 60);
        ui::record_texts(&texts);
        const bool open = talk_frame::draw_villager(*gs, 0, {0, 0, 1280, 720});
        ui::record_texts(nullptr);
        ImGui::Render();
        return std::pair{open, texts};
    };
    // Compares whole strings, so an offer with progress appended does not match the plain offer.
    auto has = [](const std::vector<std::string>& t, std::string_view s) { return std::ranges::find(t, s) != t.end(); };
    PlayWorld pw = play_frame::world_of(*gs);
    auto talk = [&] {
        // No ticks run in this test to wear the cooldown down, so without this a later talk could
        // be turned away. The still clock also keeps the offer the same.
        me.use_cooldown = 0;
        return talk_frame::use(pw, 0);
    };

    ASSERT_TRUE(talk());
    auto [open, texts] = frame();
    ASSERT_TRUE(open);
    EXPECT_TRUE(has(texts, villager_talk::villager_label(farmer, Profession::Farmer)));
    EXPECT_TRUE(has(texts, "Bring me 5 \u00d7 Wheat. Reward: 12 sats + +5 rep."));
    std::tie(open, texts) = frame("Accept");
    EXPECT_FALSE(me.talking_to_villager) << "Accept closes the conversation";
    ASSERT_TRUE(gs->hud.play.toast);
    EXPECT_EQ(gs->hud.play.toast->text, villager_talk::ACCEPTED_NOTICE);

    me.inventory.set_slot(3, ItemStack{Item::material(MaterialId::Wheat), 2});
    ASSERT_TRUE(talk());
    std::tie(open, texts) = frame();
    EXPECT_TRUE(has(texts, "Bring me 5 \u00d7 Wheat. Reward: 12 sats + +5 rep.  Progress: 2 / 5."));
    EXPECT_FALSE(has(texts, "Turn in"));
    std::tie(open, texts) = frame("Close");

    // Now 2 + 4 = 6 wheat in two stacks; the progress shown stops at the 5 asked for.
    me.inventory.set_slot(4, ItemStack{Item::material(MaterialId::Wheat), 4});
    ASSERT_TRUE(talk());
    std::tie(open, texts) = frame();
    EXPECT_TRUE(has(texts, "Bring me 5 \u00d7 Wheat. Reward: 12 sats + +5 rep.  Progress: 5 / 5."));
    std::tie(open, texts) = frame("Turn in");
    EXPECT_FALSE(me.talking_to_villager);
    ASSERT_TRUE(gs->hud.play.toast);
    EXPECT_TRUE(gs->hud.play.toast->text.starts_with("Quest complete! +5 rep")) << gs->hud.play.toast->text;
    EXPECT_EQ(me.reputation.score(village), 5);
    // Counts over all slots because the five may be taken from either stack: 6 - 5 leaves 1.
    int wheat = 0;
    for (const Slot& s : me.inventory.slots)
        if (s && s->item == Item::material(MaterialId::Wheat)) wheat += s->count;
    EXPECT_EQ(wheat, 1);

    // The farmer offers again; a refusal keeps him quiet for this player.
    ASSERT_TRUE(talk());
    std::tie(open, texts) = frame();
    EXPECT_FALSE(has(texts, villager_ui::NO_QUEST_TEXT));
    std::tie(open, texts) = frame("Decline");
    // Declining doesn't stop the farmer from being spoken to: the window opens again, but without
    // a quest.
    ASSERT_TRUE(talk());
    std::tie(open, texts) = frame();
    EXPECT_TRUE(has(texts, villager_ui::NO_QUEST_TEXT));
}

}  // namespace
}  // namespace morvatel
