/*
 * Drives the per-player steps of a tick: some are called directly on bare state, others run
 * through GameState::tick on a small stone floor. Key presses go into the input object with their
 * own time stamps, so nothing has to wait for a real clock. Entering a world is tested with a
 * metadata file in a temporary folder, to which the process settings are pointed and from which
 * they are then turned back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/game_state.hpp"
#include "app/gamepad_play.hpp"
#include "app/player_steps.hpp"
#include "app/world_entry.hpp"
#include "world/block_ids.hpp"
#include "common/process_settings.hpp"

namespace morvatel {
namespace {

TEST(PlayerSteps, SwingCountsSixDownAndSneakIsRecorded) {
    PlayState play;
    PlayerIntent swing;
    swing.primary_held = true;
    swing.cursor_captured = true;
    swing.sneak = true;
    std::vector<std::uint32_t> seen;
    for (int t = 0; t < 8; ++t) {
        player_steps::update_swings(play, {swing}, 1);
        seen.push_back(play.swing_ticks[0]);
    }
    // A held button restarts the swing, but not until the count has stood at 0 for one tick.
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{6, 5, 4, 3, 2, 1, 0, 6}));
    EXPECT_TRUE(play.sneaking[0]);

    // Letting go does not cut a swing short: from 6 it runs on, and two ticks later stands at 4.
    PlayerIntent idle;
    player_steps::update_swings(play, {idle}, 1);
    player_steps::update_swings(play, {idle}, 1);
    EXPECT_EQ(play.swing_ticks[0], 4u);
    EXPECT_FALSE(play.sneaking[0]);

    swing.cursor_captured = false;
    // Two intents arrive but the slot count is 1, so the second is ignored. The count still falls
    // from 4 to 3, because losing the pointer prevents a new swing without stopping the old one.
    player_steps::update_swings(play, {swing, swing}, 1);
    EXPECT_EQ(play.swing_ticks[0], 3u) << "no swing without the pointer";
    EXPECT_FALSE(play.swing_ticks.contains(1)) << "entries beyond the slots are dropped";
}

struct Ground {
    std::unique_ptr<GameState> gs = GameState::create(nullptr);
    // Stone at y 62 puts the feet at 63. The pointer is captured and the game is in PlayingMode,
    // so that a key press reaches the player during the tick.
    Ground() {
        gs->sim.world.mark_column_loaded(0, 0);
        for (int x = 0; x < 16; ++x)
            for (int z = 0; z < 16; ++z) gs->sim.world.set_block(x, 62, z, block::STONE);
        gs->players.slots[0].position = {8.5f, 63.0f, 8.5f};
        gs->players.slots[0].on_ground = true;
        gs->display.cursor_captured = true;
        gs->mode = PlayingMode{};
    }
};

TEST(PlayerSteps, WalkingRidingAndPanelsInTheTick) {
    using namespace std::chrono_literals;
    Ground g;
    // W is not released in this test. That gives the later checks their meaning: the panel and the
    // ride have to hold back a key that is still down.
    g.gs->hud.play.input.key_pressed(SDL_SCANCODE_W, InputClock::now());
    g.gs->tick();
    EXPECT_LT(g.gs->players.slots[0].position[2], 8.5f) << "W walks along -z at yaw 0";
    EXPECT_TRUE(g.gs->hud.play.last_intent.movement[0] == 1.0f);
    EXPECT_FLOAT_EQ(g.gs->players.slots[0].camera.eye[1], g.gs->players.slots[0].position[1] + EYE_HEIGHT);

    float z = g.gs->players.slots[0].position[2];
    g.gs->players.slots[0].crafting.open = true;
    g.gs->tick();
    EXPECT_EQ(g.gs->hud.play.last_intent.movement[0], 0.0f) << "an open panel silences movement";
    g.gs->players.slots[0].crafting.open = false;

    // Riding clears the player's own velocity and the walk does not move them, even with 0.3 left
    // over from before.
    g.gs->players.slots[0].riding = true;
    g.gs->players.slots[0].velocity = {0.3f, 0, 0};
    z = g.gs->players.slots[0].position[2];
    g.gs->tick();
    EXPECT_EQ(g.gs->players.slots[0].velocity, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(g.gs->players.slots[0].position[2], z);
}

TEST(PlayerSteps, AFlightDoubleTapTogglesOnceHoweverManyTicksRun) {
    Ground g;
    g.gs->sim.play_mode = PlayMode::Creative;
    auto now = InputClock::now();
    g.gs->hud.play.input.key_pressed(SDL_SCANCODE_SPACE, now);
    g.gs->hud.play.input.key_released(SDL_SCANCODE_SPACE);
    // The second tap is stamped 100 ms after the first, near enough to count as a double tap.
    g.gs->hud.play.input.key_pressed(SDL_SCANCODE_SPACE, now + std::chrono::milliseconds(100));
    g.gs->hud.play.input.key_released(SDL_SCANCODE_SPACE);
    gamepad_play::latch_presses(*g.gs);  // as the frame does before its steps
    for (int i = 0; i < 3; ++i) g.gs->tick();
    EXPECT_TRUE(g.gs->players.slots[0].flying);
}

TEST(WorldEntry, LeavesOneFreshSlotAndReadsThePlayMode) {
    struct Case {
        const char* game_mode;
        PlayMode want;
    };
    // The name must match in lower case: "Creative" is not recognised and falls back to survival.
    const Case cases[] = {{"creative", PlayMode::Creative}, {"Creative", PlayMode::Survival}, {"adventure", PlayMode::Adventure}};
    for (const Case& c : cases) {
        auto gs = GameState::create(nullptr);
        // A second player and a moved first one give the entry something to undo: one slot has to
        // be left, back at the starting position.
        gs->players.slots.push_back(PlayerSlot::create(1, {5, 70, 5}, 1.0f));
        gs->players.slots[0].position = {40, 70, 40};
        // The metadata as a world folder would hold it.
        auto dir = std::filesystem::temp_directory_path() / ("morvatel-entry-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "w1");
        {
            // The inner block closes the file, so its text is written out before the entry reads
            // it.
            std::ofstream f(dir / "w1" / "world_meta.json");
            f << "{\"display_name\":\"w1\",\"game_mode\":\"" << c.game_mode << "\",\"seed\":77}";
        }
        ::setenv("MORVATEL_WORLDS_DIR", dir.c_str(), 1);
        // The process keeps its settings, so a changed variable has no effect until they are read
        // again. The same is done after unsetenv, or later tests would look for worlds in a folder
        // that has been deleted.
        set_process_settings(settings_from_environment());
        world_entry::enter(*gs, gs->hud.play, "w1", false);
        ::unsetenv("MORVATEL_WORLDS_DIR");
        set_process_settings(settings_from_environment());
        std::filesystem::remove_all(dir);
        EXPECT_EQ(gs->sim.biomes.seed, 77u);

        ASSERT_EQ(gs->players.slots.size(), 1u);
        EXPECT_EQ(gs->players.slots[0].position, (std::array<float, 3>{0.5f, 80.0f, 0.5f}));
        EXPECT_EQ(gs->sim.play_mode, c.want) << c.game_mode;
        EXPECT_EQ(gs->sim.play_mode, c.want) << c.game_mode;
        EXPECT_TRUE(gs->display.cursor_captured);
    }
}

}  // namespace
}  // namespace morvatel

namespace morvatel {
namespace {

TEST(PlayerSteps, FreeLookRecentresOnlyAtSpeedAfterTheDelay) {
    struct Case {
        const char* name;
        float speed, timer;
        bool alt;
        float yaw_after;
    };
    // At speed 0.6 one call takes 0.125 off, so 0.3 becomes 0.175. The other rows change one
    // condition each, and the yaw then stays as it was.
    const Case cases[] = {
        {"fast, timer run out", 0.6f, 0.0f, false, 0.3f - 0.125f},
        {"walking pace", 0.2f, 0.0f, false, 0.3f},
        {"timer still running", 0.6f, 0.5f, false, 0.3f},
        {"alt held", 0.6f, 0.0f, true, 0.3f},
    };
    for (const Case& c : cases) {
        Camera cam;
        cam.freelook_yaw = 0.3f;
        cam.freelook_pitch = -0.05f;
        cam.recentre_timer = c.timer;
        player_steps::recentre_freelook(cam, c.speed, c.alt);
        EXPECT_FLOAT_EQ(cam.freelook_yaw, c.yaw_after) << c.name;
    }
    Camera cam;
    // Nearer to zero than one step at this speed, so a plain subtraction would swing past to the
    // other side.
    cam.freelook_pitch = -0.05f;
    player_steps::recentre_freelook(cam, 1.0f, false);
    EXPECT_EQ(cam.freelook_pitch, 0.0f) << "stops at zero";
}

}  // namespace
}  // namespace morvatel
