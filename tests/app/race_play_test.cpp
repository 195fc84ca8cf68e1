// Races in a headless game: the start line, the run through the real
// physics, the result and the records it leaves, and the ghost runners.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "entered_world.hpp"
#include "temp_worlds.hpp"

#include "app/command_handback.hpp"
#include "app/game_state.hpp"
#include "app/menu_flow.hpp"
#include "app/race_play.hpp"
#include "app/run_start.hpp"
#include "render/camera_uniform.hpp"
#include "sim/step/streaming.hpp"
#include "save/save.hpp"
#include "save/world_meta.hpp"
#include "scenario/builtins.hpp"
#include "scenario/trials.hpp"
#include "world/block_ids.hpp"
#include "world/lighting.hpp"

namespace morvatel {
namespace {

// A flat world of its own with the trial records in a temp profile.
struct RaceWorld {
    test::TempWorlds worlds;
    std::unique_ptr<GameState> gs;

    // experience: the race whose world this is, if any.
    explicit RaceWorld(std::optional<std::string> experience = std::nullopt) {
        WorldMeta meta = WorldMeta::create_at("Race", 0, 11);
        meta.world_type = "flat";
        meta.experience = std::move(experience);
        EXPECT_TRUE(save::save_world_meta("race", meta));
        gs = GameState::create(nullptr);
        gs->trial.profile_dir = worlds.dir() / "profile";
        gs->trial.bests = {};
        gs->display.settings.render_distance = 4;
        gs->enter_world("race");
        test::load_fully(*gs);
        gs->mode = PlayingMode{};
        gs->display.cursor_captured = true;
    }
    PlayerSlot& p() { return gs->players.slots[0]; }
    std::string toast() const { return gs->hud.play.toast ? gs->hud.play.toast->text : ""; }
    // Holds forward (sprinting when asked) towards +z until the race ends.
    std::uint32_t run(bool sprint) {
        p().yaw = p().camera.yaw = std::numbers::pi_v<float>;
        p().pitch = p().camera.pitch = 0;
        gs->hud.play.input.key_pressed(SDL_SCANCODE_W, InputClock::now());
        if (sprint) gs->hud.play.input.key_pressed(SDL_SCANCODE_LCTRL, InputClock::now());
        std::uint32_t ticks = 0;
        while (gs->trial.active && ticks < 4000) {
            gs->stream_chunks();
            gs->tick();
            ++ticks;
        }
        gs->hud.play.input.key_released(SDL_SCANCODE_W);
        gs->hud.play.input.key_released(SDL_SCANCODE_LCTRL);
        return ticks;
    }
};

TEST(RaceStart, OnlyAnExactIdStartsAndThePlayerStandsOnTheLine) {
    RaceWorld w;
    const auto before = w.p().position;
    race_play::start_trial(*w.gs, "Sprint");
    race_play::start_trial(*w.gs, "race:sprint");
    EXPECT_FALSE(w.gs->trial.active);
    EXPECT_EQ(w.p().position, before);

    w.p().velocity = {1, 2, 3};
    race_play::start_trial(*w.gs, "sprint");
    ASSERT_TRUE(w.gs->trial.active);
    const std::int32_t surface = race_play::surface_at(w.gs->sim.world, 0, 0);
    EXPECT_EQ(w.p().position, (std::array<float, 3>{0.5f, static_cast<float>(surface) + 1.0f, 0.5f}));
    EXPECT_EQ(w.p().velocity, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(race_play::race_distance(*w.gs), (std::pair<std::uint32_t, std::uint32_t>{0, 60}));
    EXPECT_EQ(w.toast(), "\u26a1 The Sprint \u2014 go! Reach the yellow beacon. Set the first time! (H for help)");
    EXPECT_TRUE(w.gs->scenario.objectives_open);
    // The finish column is loaded here, so the beacon stands already.
    const std::int32_t finish = race_play::surface_at(w.gs->sim.world, 0, 60);
    EXPECT_EQ(w.gs->sim.world.get_block(0, finish, 60), race_play::BEACON_BLOCK);
    EXPECT_EQ(w.gs->sim.world.get_block(0, finish - 2, 60), race_play::BEACON_BLOCK);

    // 80 blocks from the finish, any way, has covered nothing.
    for (auto [x, z] : {std::pair{80.5f, 60.5f}, std::pair{0.5f, 140.5f}, std::pair{-79.5f, 60.5f}}) {
        w.p().position = {x, 70, z};
        EXPECT_EQ(race_play::race_distance(*w.gs).first, 0u) << x << "," << z;
    }
    race_play::start_trial(*w.gs, "cross-country");
    EXPECT_EQ(race_play::race_distance(*w.gs).second, 224u);

    w.gs->trial.bests.bests["sprint"] = TrialBest{412, {}};
    race_play::start_trial(*w.gs, "sprint");
    EXPECT_EQ(w.toast(), "\u26a1 The Sprint \u2014 go! Reach the yellow beacon. Beat your best: 20.6s. (H for help)");
}

// Oak trees all around the start line, one of them on it.
void plant_forest(World& w, std::int32_t ground) {
    for (std::int32_t x = -9; x <= 9; x += 3)
        for (std::int32_t z = -9; z <= 9; z += 3) {
            for (std::int32_t y = ground + 1; y <= ground + 5; ++y) w.set_block(x, y, z, block::OAK_LOG);
            for (std::int32_t dx = -2; dx <= 2; ++dx)
                for (std::int32_t dz = -2; dz <= 2; ++dz)
                    for (std::int32_t y = ground + 4; y <= ground + 7; ++y)
                        if (w.get_block(x + dx, y, z + dz) == block::AIR) w.set_block(x + dx, y, z + dz, block::OAK_LEAVES);
        }
}

TEST(RaceStart, AForestLineIsClearedAndTheRunnerFacesTheBeacon) {
    RaceWorld w("The Sprint");
    World& world = w.gs->sim.world;
    const std::int32_t ground = race_play::surface_at(world, 0, 0);
    plant_forest(world, ground);
    ASSERT_EQ(world.get_block(0, ground + 1, 0), block::OAK_LOG);
    ASSERT_EQ(race_play::ground_at(world, w.gs->sim.registry, 0, 0), ground);

    race_play::start_trial(*w.gs, "sprint");
    ASSERT_TRUE(w.gs->trial.active);
    EXPECT_TRUE(w.gs->trial.active->on_line);
    EXPECT_EQ(w.p().position, (std::array<float, 3>{0.5f, static_cast<float>(ground) + 1.0f, 0.5f}));
    // Open ground: nothing but air about the runner, up past the treetops.
    for (std::int32_t x = -2; x <= 2; ++x)
        for (std::int32_t z = -2; z <= 2; ++z)
            for (std::int32_t y = ground + 1; y <= ground + 14; ++y)
                ASSERT_EQ(world.get_block(x, y, z), block::AIR) << x << "," << y << "," << z;

    // The finish beacon's pillar stands in the middle of the first view.
    const auto beacon = race_play::beacon_at(*w.gs);
    ASSERT_TRUE(beacon);
    EXPECT_FLOAT_EQ((*beacon)[0], 0.5f);
    EXPECT_FLOAT_EQ((*beacon)[2], 60.5f);
    const std::array<float, 3> eye{w.p().position[0], w.p().position[1] + 1.62f, w.p().position[2]};
    const CameraUniform cam = camera_uniform_for_view(eye, w.p().yaw, w.p().pitch, 70.0f, 16.0f / 9.0f);
    const Frustum view = Frustum::from_view_proj(cam.view_proj);
    EXPECT_TRUE(view.contains_aabb({(*beacon)[0] - 0.5f, eye[1] - 0.5f, (*beacon)[2] - 0.5f},
                                   {(*beacon)[0] + 0.5f, eye[1] + 0.5f, (*beacon)[2] + 0.5f}));
    EXPECT_FLOAT_EQ(w.p().pitch, 0.0f);
    // Straight ahead: looking along yaw reaches the finish's column.
    EXPECT_NEAR(-std::sin(w.p().yaw), 0.0f, 1e-5f);
    EXPECT_NEAR(-std::cos(w.p().yaw), 1.0f, 1e-5f);
    // The beacon's lanterns stand on the finish's ground.
    EXPECT_EQ(world.get_block(0, static_cast<std::int32_t>((*beacon)[1]), 60), race_play::BEACON_BLOCK);
}

// What the player built at the start and the finish, and a tree the world
// grew beside each.
struct Built {
    std::vector<BlockPos> placed, grown;
};
Built build_by_the_course(World& w, std::int32_t g) {
    Built b;
    auto place = [&](BlockPos p, std::uint16_t id) {
        w.place_player_block(p.x, p.y, p.z, id);
        b.placed.push_back(p);
    };
    auto grow = [&](BlockPos p, std::uint16_t id) {
        w.set_block(p.x, p.y, p.z, id);
        b.grown.push_back(p);
    };
    for (std::int32_t y = g + 1; y <= g + 3; ++y) place({1, y, 0}, block::OAK_LOG);
    place({-1, g + 1, 1}, block::TORCH);
    place({0, g + 1, -2}, block::WHEAT_STAGE_3);
    place({0, g + 1, 60}, race_play::BEACON_BLOCK);  // the player's own yellow lantern
    place({0, g + 2, 60}, block::OAK_PLANKS);        // under a roof on the finish
    place({1, g + 1, 59}, block::TORCH);
    for (std::int32_t y = g + 1; y <= g + 4; ++y) grow({2, y, -1}, block::OAK_LOG);
    grow({2, g + 5, -1}, block::OAK_LEAVES);
    grow({1, g + 3, 61}, block::OAK_LEAVES);
    return b;
}

// A race never touches a placed block; only a world made for the race loses
// the trees it grew. The beacon goes up like any edit (light, redraw, guests)
// and comes down again when the race ends or the world is left.
TEST(RaceCourse, PlacedBlocksStayAndTheBeaconComesDownAgain) {
    struct Case {
        const char* world;
        std::optional<std::string> experience;
        bool grown_kept;
        bool leave;  // ended by leaving the world, else by /trial stop
    };
    const Case cases[] = {
        {"the player's own world", std::nullopt, true, false},
        {"the player's own world, left", std::nullopt, true, true},
        {"a world made for the race", "The Sprint", false, false},
    };
    for (const Case& c : cases) {
        RaceWorld w(c.experience);
        GameState& gs = *w.gs;
        World& world = gs.sim.world;
        const std::int32_t g = race_play::surface_at(world, 0, 0);
        const Built built = build_by_the_course(world, g);
        std::vector<std::uint16_t> before;
        for (BlockPos p : built.placed) before.push_back(world.get_block(p.x, p.y, p.z));
        lighting::run_initial_pass_for_column(world, 0, 60 >> 4, gs.sim.registry);
        std::vector<std::uint8_t> light_before;
        for (std::int32_t y = g + 3; y <= g + 5; ++y) light_before.push_back(world.block_light_at(0, y, 60));
        gs.sim.changes.clear();

        race_play::start_trial(gs, "sprint");
        ASSERT_TRUE(gs.trial.active) << c.world;
        for (std::size_t i = 0; i < built.placed.size(); ++i) {
            const BlockPos p = built.placed[i];
            EXPECT_EQ(world.get_block(p.x, p.y, p.z), before[i]) << c.world << " at " << p.x << "," << p.y << "," << p.z;
        }
        for (BlockPos p : built.grown)
            EXPECT_EQ(world.get_block(p.x, p.y, p.z) != block::AIR, c.grown_kept) << c.world << " at " << p.y;
        // The beacon stands on the roof, lit and sent like an edit.
        for (std::int32_t y = g + 3; y <= g + 5; ++y) {
            ASSERT_EQ(world.get_block(0, y, 60), race_play::BEACON_BLOCK) << c.world << " at " << y;
            EXPECT_GE(world.block_light_at(0, y, 60), 12) << c.world;
            EXPECT_TRUE(std::ranges::any_of(gs.sim.changes, [&](const BlockChange& ch) {
                return ch.x == 0 && ch.y == y && ch.z == 60 && ch.new_block == race_play::BEACON_BLOCK;
            })) << c.world;
        }

        if (c.leave) ASSERT_TRUE(save_world_to_leave(gs)) << c.world;
        else EXPECT_TRUE(race_play::stop(gs));
        for (std::int32_t y = g + 3; y <= g + 5; ++y) {
            EXPECT_EQ(world.get_block(0, y, 60), block::AIR) << c.world << " at " << y;
            EXPECT_EQ(world.block_light_at(0, y, 60), light_before[static_cast<std::size_t>(y - g - 3)]) << c.world;
        }
        for (std::size_t i = 0; i < built.placed.size(); ++i) {
            const BlockPos p = built.placed[i];
            EXPECT_EQ(world.get_block(p.x, p.y, p.z), before[i]) << c.world;
        }
        if (c.leave) {
            // What was written holds no beacon either.
            World stored;
            ASSERT_TRUE(save::load_world("race", stored));
            EXPECT_EQ(stored.get_block(0, g + 3, 60), block::AIR);
            EXPECT_EQ(stored.get_block(0, g + 1, 60), race_play::BEACON_BLOCK);
        }
    }
}

// A start line far from anything loaded: its columns are made on the
// workers, the runner waits on the line until they are meshed, and the
// clock starts from 0.0 once the runner can move and does.
TEST(RaceStart, TheClockWaitsUntilTheLineIsInPlayAndDrawn) {
    RaceWorld w;
    GameState& gs = *w.gs;
    std::size_t uploads = 0;
    gs.streaming.on_chunk_uploaded = [&uploads](ChunkKey, const mesh::ChunkMeshes&) { ++uploads; };
    w.p().position = {3000.5f, 80.0f, 3000.5f};
    gs.stream_chunks();
    ASSERT_FALSE(gs.sim.world.is_column_loaded(0, 0));

    race_play::start_trial(gs, "sprint");
    ASSERT_TRUE(gs.trial.active);
    // Nothing was made on this thread.
    EXPECT_FALSE(gs.sim.world.is_column_loaded(0, 0));
    EXPECT_FALSE(gs.trial.active->on_line);
    EXPECT_TRUE(run_start::held(gs.trial));

    gs.hud.play.input.key_pressed(SDL_SCANCODE_W, InputClock::now());
    int frames = 0;
    while (run_start::held(gs.trial) && frames++ < 500) {
        gs.stream_chunks();
        run_start::frame(gs);
        if (!run_start::held(gs.trial)) break;
        const auto before = w.p().position;
        gs.tick();
        ASSERT_EQ(gs.trial.active->elapsed, 0u);
        ASSERT_TRUE(gs.trial.active->frames.empty());
        ASSERT_EQ(w.p().position[0], before[0]);
        ASSERT_EQ(w.p().position[2], before[2]);
        gs.pump_meshes(64, 64);
        if (gs.streaming.meshing) gs.streaming.meshing->wait();
    }
    ASSERT_FALSE(run_start::held(gs.trial)) << "still held after " << frames << " frames";
    EXPECT_GT(uploads, 0u);
    EXPECT_TRUE(gs.trial.active->on_line);
    EXPECT_EQ(gs.trial.active->elapsed, 0u);
    EXPECT_EQ(trials::time_text(gs.trial.active->elapsed), "0.0s");
    const std::int32_t ground = race_play::ground_at(gs.sim.world, gs.sim.registry, 0, 0);
    EXPECT_EQ(w.p().position, (std::array<float, 3>{0.5f, static_cast<float>(ground) + 1.0f, 0.5f}));
    EXPECT_TRUE(run_start::ground_ready(gs, {0, 0}));

    // The sprint's clock starts as the runner leaves the spot: the first tick moves them.
    gs.tick();
    EXPECT_EQ(gs.trial.active->elapsed, 0u);
    gs.tick();
    EXPECT_EQ(gs.trial.active->elapsed, 1u);
    gs.hud.play.input.key_released(SDL_SCANCODE_W);
}

TEST(RaceRun, ForwardInputReachesTheBeaconAndKeepsTheBest) {
    RaceWorld w;
    race_play::start_trial(*w.gs, "sprint");
    const std::uint32_t ticks = w.run(true);
    ASSERT_FALSE(w.gs->trial.active) << "the race ended within " << ticks << " ticks";
    ASSERT_TRUE(w.gs->trial.result);
    EXPECT_TRUE(w.gs->trial.result->text.ends_with("   \u2b50 first time!")) << w.gs->trial.result->text;
    EXPECT_TRUE(w.gs->trial.result->new_best);
    EXPECT_FALSE(w.gs->display.cursor_captured);
    EXPECT_TRUE(w.gs->p0_ui_modal_open());

    const TrialBests stored = TrialBests::load(w.gs->trial.profile_dir);
    const TrialBest* best = stored.best("sprint");
    ASSERT_NE(best, nullptr);
    ASSERT_EQ(best->ticks, best->ghost.frames.size());
    // The first frame is the first step off the line.
    const GhostFrame& first = best->ghost.frames.front();
    EXPECT_FLOAT_EQ(first.pos[0], 0.5f);
    EXPECT_GT(first.pos[2], 0.5f);
    EXPECT_LT(first.pos[2], 1.0f);
    const GhostFrame& last = best->ghost.frames.back();
    EXPECT_LE(std::hypot(last.pos[0] - 0.5f, last.pos[2] - 60.5f), 2.5f + 0.6f);
    const std::uint32_t first_ticks = best->ticks;

    // The retry's ghost starts a lane beside the runner, clear of the camera.
    race_play::restart(*w.gs);
    EXPECT_FALSE(w.gs->trial.result);
    const auto start_boxes = race_play::ghost_boxes(w.gs->trial);
    ASSERT_FALSE(start_boxes.empty());
    for (const auto& [at, size, colour] : start_boxes) {
        const float off_x = std::fabs(at[0] + size[0] / 2 - w.p().position[0]);
        const float off_z = std::fabs(at[2] + size[2] / 2 - w.p().position[2]);
        EXPECT_TRUE(off_x > size[0] / 2 + 0.3f || off_z > size[2] / 2 + 0.3f) << "the eye is inside a ghost box";
        EXPECT_LE(std::hypot(off_x, off_z), 2.0f) << "and the ghost stands beside the runner";
    }

    // A slower run leaves the stored best and its ghost as they were.
    const TrialBest fast{20, GhostRecording{{GhostFrame{{9, 9, 9}, 1, 2}}}};
    w.gs->trial.bests.bests["sprint"] = fast;
    w.gs->trial.bests.rivals["sprint"] = RivalGhost{"Friend", 1, {}};
    race_play::start_trial(*w.gs, "sprint");
    w.run(false);
    ASSERT_TRUE(w.gs->trial.result);
    const std::string& text = w.gs->trial.result->text;
    EXPECT_NE(text.find("   (your best 1.0s)"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\nFriend's ghost: 0.0s")) << text;
    EXPECT_FALSE(w.gs->trial.result->new_best);
    EXPECT_EQ(*TrialBests::load(w.gs->trial.profile_dir).best("sprint"), fast);

    // Beating a slow record is a new best.
    w.gs->trial.bests.bests["sprint"] = TrialBest{first_ticks + 500, {}};
    w.gs->trial.result.reset();
    race_play::start_trial(*w.gs, "sprint");
    w.run(true);
    ASSERT_TRUE(w.gs->trial.result);
    EXPECT_NE(w.gs->trial.result->text.find("   \u2b50 new best!"), std::string::npos) << w.gs->trial.result->text;
}

// Every race whose briefing promises the clock starts as the runner moves keeps that promise.
TEST(RaceStart, TheClockWaitsForTheFirstMoveWhereTheBriefingSaysSo) {
    for (const trials::TrialDef& def : trials::race_defs())
        EXPECT_EQ(def.clock_starts_on_move,
                  def.briefing.find("The moment you move, the clock starts") != std::string_view::npos)
            << def.id;
    EXPECT_TRUE(trials::find_def("sprint")->clock_starts_on_move);
}

// However long the runner stands on the line (a slow first frame, a late
// start), the clock reads 0.0 until the first step, so the best run's ghost
// leaves the line with the runner and stays beside them on every retry.
TEST(RaceRun, TheGhostLeavesTheLineWithTheRunnerHoweverLongTheyWait) {
    RaceWorld w;
    GameState& gs = *w.gs;
    auto body_of_best = [&]() -> std::optional<std::array<float, 3>> {
        for (const auto& [at, size, colour] : race_play::ghost_boxes(gs.trial))
            if (colour[0] < 0.5f) return std::array<float, 3>{at[0] + size[0] / 2, at[1], at[2] + size[2] / 2};
        return std::nullopt;
    };
    for (int wait : {40, 3, 25}) {
        SCOPED_TRACE(wait);
        const bool retry = gs.trial.bests.best("sprint") != nullptr;
        race_play::start_trial(gs, "sprint");
        ASSERT_TRUE(gs.trial.active);
        ASSERT_FALSE(run_start::held(gs.trial));
        const auto line = w.p().position;
        const std::array<float, 2> lane = race_play::lane_step(*gs.trial.active);
        for (int i = 0; i < wait; ++i) {
            gs.stream_chunks();
            gs.tick();
            ASSERT_EQ(gs.trial.active->elapsed, 0u);
            ASSERT_TRUE(gs.trial.active->frames.empty());
            ASSERT_EQ(body_of_best().has_value(), retry);
            if (retry) {
                // Beside the line, a lane to the right.
                const auto ghost = *body_of_best();
                EXPECT_NEAR(ghost[0] - lane[0], line[0], 1e-4f);
                EXPECT_NEAR(ghost[2] - lane[1] - line[2], 0.0f, 0.5f);
            }
        }
        w.p().yaw = w.p().camera.yaw = std::numbers::pi_v<float>;
        w.p().pitch = w.p().camera.pitch = 0;
        gs.hud.play.input.key_pressed(SDL_SCANCODE_W, InputClock::now());
        gs.hud.play.input.key_pressed(SDL_SCANCODE_LCTRL, InputClock::now());
        std::uint32_t ticks = 0;
        while (gs.trial.active && ticks++ < 4000) {
            gs.stream_chunks();
            gs.tick();
            if (!retry || !gs.trial.active) continue;
            // The same start again: off the line the ghost runs where the runner
            // does, a lane over (further on, a run's hunger and the creatures
            // about part the two a little).
            const auto ghost = body_of_best();
            ASSERT_TRUE(ghost) << ticks;
            if (ticks > 60) continue;
            ASSERT_NEAR((*ghost)[0] - lane[0], w.p().position[0], 1e-3f) << ticks;
            ASSERT_NEAR((*ghost)[2] - lane[1], w.p().position[2], 1e-3f) << ticks;
        }
        gs.hud.play.input.key_released(SDL_SCANCODE_W);
        gs.hud.play.input.key_released(SDL_SCANCODE_LCTRL);
        gs.hud.play.input.end_frame(true);  // the presses reached their ticks
        ASSERT_TRUE(gs.trial.result);
        const TrialBest* best = gs.trial.bests.best("sprint");
        ASSERT_NE(best, nullptr);
        EXPECT_EQ(best->ghost.frames.size(), best->ticks);
        gs.trial.result.reset();
        gs.display.cursor_captured = true;  // back in play, as the frame's cursor gate does
    }
}

// An autosave during a race holds none of the beacon's lanterns, even in a
// column the player edited; the beacon stands again straight after.
TEST(RaceCourse, AnAutosaveHoldsNoLantern) {
    RaceWorld w;
    GameState& gs = *w.gs;
    World& world = gs.sim.world;
    const std::int32_t g = race_play::surface_at(world, 0, 60);
    world.place_player_block(3, g + 1, 60, block::OAK_PLANKS);  // the finish column is the player's to keep
    race_play::start_trial(gs, "sprint");
    ASSERT_TRUE(gs.trial.active);
    for (std::int32_t y = g + 1; y <= g + 3; ++y) ASSERT_EQ(world.get_block(0, y, 60), race_play::BEACON_BLOCK);

    gs.world_session.autosave_counter = 6000;
    gs.tick();
    ASSERT_TRUE(gs.finish_saves());
    ASSERT_TRUE(save::has_autosave("race"));
    World stored;
    ASSERT_TRUE(save::load_autosave("race", stored));
    EXPECT_EQ(stored.get_block(3, g + 1, 60), block::OAK_PLANKS);
    for (std::int32_t y = g + 1; y <= g + 3; ++y) {
        EXPECT_EQ(stored.get_block(0, y, 60), block::AIR) << y;
        EXPECT_EQ(world.get_block(0, y, 60), race_play::BEACON_BLOCK) << y;
    }
}

TEST(RaceRun, GhostFramesStopAtTheCap) {
    auto gs = GameState::create(nullptr);
    gs->trial.active = ActiveTrial{.id = "sprint", .name = "The Sprint", .finish = {0.5f, 63, 1000.5f},
                                   .finish_radius = 2.5f};
    for (int i = 0; i < 12010; ++i) race_play::tick(*gs);
    ASSERT_TRUE(gs->trial.active);
    EXPECT_EQ(gs->trial.active->frames.size(), race_play::MAX_GHOST_FRAMES);
    EXPECT_EQ(gs->trial.active->elapsed, 12010u);
}

// Each ghost shows its run's frame (the last once the run is over), a lane
// to the side: the sprint runs along +z, so the best run's right is -x.
TEST(RaceGhosts, BoxesFollowEachRunsFrameALaneToTheSide) {
    auto gs = GameState::create(nullptr);
    EXPECT_TRUE(race_play::ghost_boxes(gs->trial).empty());
    auto frames = [](int n, float x) {
        std::vector<GhostFrame> out;
        for (int i = 0; i < n; ++i) out.push_back(GhostFrame{{x, 64, static_cast<float>(i)}, 0, 0});
        return out;
    };
    ActiveTrial t;
    t.id = "sprint";
    t.elapsed = 5;
    t.best_ghost = frames(3, 1);
    t.rival = RivalGhost{"Friend", 10, GhostRecording{frames(10, 4)}};
    gs->trial.active = t;
    const auto boxes = race_play::ghost_boxes(gs->trial);
    ASSERT_EQ(boxes.size(), 4u);
    const std::array<float, 4> blue{0.45f, 0.85f, 1.0f, 0.8f}, orange{1.0f, 0.65f, 0.24f, 0.8f};
    struct Want {
        float x, y, z, width, height;
        std::array<float, 4> colour;
    };
    const Want wants[] = {
        {1 - race_play::GHOST_LANE, 64, 2, 0.6f, 1.5f, blue},      {1 - race_play::GHOST_LANE, 65.5f, 2, 0.5f, 0.45f, blue},
        {4 + race_play::GHOST_LANE, 64, 5, 0.6f, 1.5f, orange},    {4 + race_play::GHOST_LANE, 65.5f, 5, 0.5f, 0.45f, orange},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& [at, size, colour] = boxes[i];
        const Want& w = wants[i];
        EXPECT_NEAR(at[0] + size[0] / 2, w.x, 1e-5f) << i;
        EXPECT_NEAR(at[2] + size[2] / 2, w.z, 1e-5f) << i;
        EXPECT_FLOAT_EQ(at[1], w.y) << i;
        EXPECT_EQ(size, (std::array<float, 3>{w.width, w.height, w.width})) << i;
        EXPECT_EQ(colour, w.colour) << i;
    }
}

TEST(TrialCommand, ListsStartsAndCancels) {
    auto gs = GameState::create(nullptr);
    gs->hud.screens_ui.chat.log.clear();
    (void)run_chat_command(*gs, "/trial");
    std::vector<std::string> lines;
    for (const auto& l : gs->hud.screens_ui.chat.log) lines.push_back(l.text);
    auto at_line = std::find(lines.begin(), lines.end(),
                             "\u26a1 Trials \u2014 each tests a different part of the game. /trial <id>:");
    ASSERT_NE(at_line, lines.end());
    ASSERT_GE(lines.end() - at_line, 1 + 1 + 3 + 1 + 39);
    EXPECT_EQ(at_line[2], "   sprint \u2014 The Sprint");
    EXPECT_EQ(at_line[5], "  CHALLENGES (do the thing):");

    auto r = run_chat_command(*gs, "/trial Sprint");
    ASSERT_TRUE(std::holds_alternative<commands::result::Error>(r));
    EXPECT_EQ(std::get<commands::result::Error>(r).text, "Unknown trial 'Sprint'. Try /trial list.");

    (void)run_chat_command(*gs, "/trial cancel");
    EXPECT_EQ(gs->hud.play.toast->text, "No trial is running.");

    // Far from the start line nothing is loaded: the ground there is made
    // on the workers, and once it stands the player stands on it, not inside it.
    gs->players.slots[0].position = {2000.5f, 70, 2000.5f};
    (void)run_chat_command(*gs, "/trial sprint");
    ASSERT_TRUE(gs->trial.active);
    for (int frame = 0; frame < 20 && run_start::held(gs->trial); ++frame) {
        gs->stream_chunks();
        run_start::frame(*gs);
    }
    ASSERT_FALSE(run_start::held(gs->trial));
    const auto& at = gs->players.slots[0].position;
    const int feet = static_cast<int>(std::floor(at[1]));
    EXPECT_TRUE(gs->sim.world.is_column_loaded(0, 0));
    const auto ground = gs->sim.world.get_block(0, feet - 1, 0);
    EXPECT_NE(ground, block::AIR);
    EXPECT_NE(ground, block::WATER);
    for (int y = feet; y <= 95; ++y) {
        const auto b = gs->sim.world.get_block(0, y, 0);
        EXPECT_TRUE(b == block::AIR || b == block::WATER) << "inside terrain at y " << y;
    }
    (void)run_chat_command(*gs, "/trial stop");
    EXPECT_FALSE(gs->trial.active);
    EXPECT_EQ(gs->hud.play.toast->text, "Trial cancelled.");

    (void)run_chat_command(*gs, "/trial eat");
    ASSERT_TRUE(gs->scenario.state);
    EXPECT_EQ(gs->scenario.state->def, *named_builtin_def("eat"));
}

}  // namespace
}  // namespace morvatel
