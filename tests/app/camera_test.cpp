/*
 * Checks the camera from single values up to whole frames: the uniform built from a Camera, the
 * keyframed path, the director camera with its keys, and the view a viewport receives during play.
 * The early tests fill in the objects by hand. The CameraFrame tests run a GameState without a
 * window, where keys go through interact and end_frame and viewport_uniform gives the result.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "app/camera_frame.hpp"
#include "app/director.hpp"
#include "app/game_state.hpp"
#include "app/play_frame.hpp"
#include "render/camera_uniform.hpp"

namespace morvatel {
namespace {

constexpr float PI = std::numbers::pi_v<float>;

TEST(CameraView, PitchBeyondTheLimitDrawsAtTheLimit) {
    Camera c;
    c.yaw = 0.7f;
    c.pitch = 1.6f;
    auto u = CameraUniform::from_camera(c);
    // cam_up = cross(right, forward) has y = cos(pitch) for the drawn pitch.
    EXPECT_NEAR(u.cam_up[1], std::cos(1.553343f), 1e-5f);
    EXPECT_NEAR(u.cam_right[0], std::cos(0.7f), 1e-5f);
    EXPECT_NEAR(u.cam_right[1], 0.0f, 1e-6f);
    EXPECT_NEAR(u.cam_right[2], -std::sin(0.7f), 1e-5f);
}

TEST(CameraView, RenderEyeFollowsModeAndCollision) {
    Camera c;
    c.eye = {10, 70, -4};
    c.yaw = 0.3f;
    c.mode = CameraMode::OverShoulder;
    // Zero pulls the drawn eye right onto the player's eye; one, used below, leaves it at the full
    // distance.
    c.collision_fraction = 0;
    auto flush = CameraUniform::from_camera(c);
    EXPECT_EQ((std::array<float, 3>{flush.camera_pos[0], flush.camera_pos[1], flush.camera_pos[2]}), c.eye);

    c.collision_fraction = 1;
    auto free = CameraUniform::from_camera(c);
    auto want = c.desired_render_eye();
    for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(free.camera_pos[a], want[a]);
    // Behind the player: yaw 0.3 looks along (-sin, 0, -cos), the eye sits 2.5 back.
    EXPECT_NEAR(want[0], 10 + 2.5f * std::sin(0.3f) + 0.65f * std::cos(0.3f), 1e-4f);
    // The shoulder view raises the eye by 0.25 from 70. The camera is level, so the distance back
    // adds no height.
    EXPECT_NEAR(want[1], 70.25f, 1e-4f);
}

TEST(CameraView, ZoomNarrowsTheFieldOfView) {
    Camera c;
    c.aspect = 1;
    c.zooming = true;
    auto u = CameraUniform::from_camera(c);
    // Element 5 is the projection's vertical scale, 1 / tan(fov / 2), which a level camera leaves
    // unchanged. The zoomed field of view is 20 degrees.
    EXPECT_NEAR(u.view_proj[5], 1.0f / std::tan(20.0f * 0.017453292f / 2), 1e-4f);
}

TEST(CameraPath, SamplingClampsAndWrapsAngles) {
    CameraPath p;
    EXPECT_FALSE(p.sample(0.5f));
    // From 3.0 to -3.0 the short way round is 2π - 6, about 0.283 radians. Halfway along it lies
    // π, while a plain average of the two yaws would give 0 and face the opposite way.
    p.keyframes = {{{0, 0, 0}, 3.0f, 0, 70, 0}, {{10, 4, -2}, -3.0f, 0.5f, 90, 1}};
    // The last keyframe is at time 1, so sampling at 2 must return that keyframe's values.
    auto end = p.sample(2.0f);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->position, (std::array<float, 3>{10, 4, -2}));
    EXPECT_FLOAT_EQ(end->fov, 90);
    EXPECT_NEAR(end->yaw, 3.0f + (2 * PI - 6.0f), 1e-5f);  // same heading as -3.0, reached the short way

    auto mid = p.sample(0.5f);
    ASSERT_TRUE(mid);
    EXPECT_NEAR(mid->yaw, PI, 1e-5f);  // through pi, never through 0
    EXPECT_NEAR(mid->pitch, 0.25f, 1e-6f);
}

TEST(Director, OrbitDistanceStaysInRange) {
    DirectorCamera d;
    d.mode = DirectorMode::Orbit;
    std::vector<TargetSnapshot> targets = {{{0, 70, 0}, 0, 0}};
    for (float forward : {1.0f, -1.0f}) {
        // 2000 steps of 0.1 s are far more than the distance needs to reach its limit, 1 going in
        // and 256 going out.
        for (int i = 0; i < 2000; ++i) d.update({0, 0, forward, 0, 0, false}, targets, 0.1f);
        EXPECT_FLOAT_EQ(d.orbit_distance, forward > 0 ? 1.0f : 256.0f);
        float dx = d.position[0], dy = d.position[1] - 70, dz = d.position[2];
        // The target stands at (0, 70, 0), so this also proves that the position was moved to
        // match the limited distance.
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), d.orbit_distance, 1e-2f);
    }
}

TEST(Director, KeysEditThePathAndCycleModes) {
    // There are two players because the wrap of the director's target below depends on the count.
    std::vector<PlayerSlot> slots = {PlayerSlot::create(0, {1, 64, 2}, 1.5f), PlayerSlot::create(1, {5, 64, 5}, 1.5f)};
    DirectorCamera d;
    InputState in;
    auto now = InputClock::now();
    in.f6_pressed = true;
    EXPECT_TRUE(run_director_frame(d, in, slots, 0.002f, now));
    // Turning the director on places it at the first player's eye, so the view does not jump.
    EXPECT_EQ(d.position, slots[0].camera.eye);
    in = {};
    for (int i = 0; i < 3; ++i) {
        in.enter_pressed = true;
        run_director_frame(d, in, slots, 0.002f, now);
    }
    ASSERT_EQ(d.path.keyframes.size(), 3u);
    // Keyframes added one after another are spaced one second apart, at 0, 1 and 2.
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(d.path.keyframes[i].time, static_cast<float>(i));

    in = {};
    in.f9_pressed = true;
    std::vector<int> seen;
    // Seven presses run once through the six modes and one step further, so the list comes back to
    // 0 and then 1.
    for (int i = 0; i < 7; ++i) {
        run_director_frame(d, in, slots, 0.002f, now);
        seen.push_back(static_cast<int>(d.mode));
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 0, 1}));

    in = {};
    in.f10_pressed = true;
    run_director_frame(d, in, slots, 0.002f, now);
    run_director_frame(d, in, slots, 0.002f, now);
    // Two presses with two slots go from 0 to 1 and back to 0.
    EXPECT_EQ(d.target, 0u);  // wraps at the slot count

    in = {};
    in.backspace_pressed = true;
    run_director_frame(d, in, slots, 0.002f, now);
    // A single press removed the three keyframes together, not just the latest.
    EXPECT_TRUE(d.path.keyframes.empty());
    in = {};
    in.f6_pressed = true;
    EXPECT_FALSE(run_director_frame(d, in, slots, 0.002f, now));
}

// A playing world without a window: the frame's camera work, as the viewports get it.
struct PlayingState {
    std::unique_ptr<GameState> gs = GameState::create(nullptr);
    // The process id keeps test runs at the same time out of each other's directory.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("morvatel_camera_test_" + std::to_string(::getpid()));
    PlayingState() {
        std::filesystem::create_directories(dir);
        // The camera key saves settings, so the path has to point into the test's own directory
        // before a frame runs.
        gs->display.settings_path = dir / "settings.json";
        gs->mode = PlayingMode{};
        gs->display.cursor_captured = true;
        gs->players.slots[0].position = {3, 90, 3};
        gs->players.slots[0].camera.eye = {3, 90 + EYE_HEIGHT, 3};
    }
    ~PlayingState() { std::filesystem::remove_all(dir); }
    // Keys stay down through both interact and end_frame and are released afterwards, so the frame
    // sees them as pressed and held.
    void frame(std::initializer_list<SDL_Scancode> keys) {
        for (auto k : keys) gs->hud.play.input.key_pressed(k, InputClock::now());
        play_frame::interact(*gs);
        play_frame::end_frame(*gs);
        for (auto k : keys) gs->hud.play.input.key_released(k);
    }
};

TEST(CameraFrame, CameraKeySavesTheDefaultAndViewportFollows) {
    PlayingState p;
    p.gs->display.settings.fov_y = 85;
    p.frame({SDL_SCANCODE_F5});
    EXPECT_EQ(p.gs->players.slots[0].camera.mode, CameraMode::OverShoulder);
    EXPECT_EQ(p.gs->display.settings.default_camera_mode, CameraMode::OverShoulder);
    // Loads the file again to show that the new default was written to disk and not just changed
    // in memory.
    EXPECT_EQ(GraphicsSettings::load(p.gs->display.settings_path).default_camera_mode, CameraMode::OverShoulder);

    Screen sc{0, 0, 800, 400, 0};
    auto u = camera_frame::viewport_uniform(*p.gs, sc);
    auto want = p.gs->players.slots[0].camera.desired_render_eye();
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(u.camera_pos[a], want[a], 1e-4f);
    EXPECT_FLOAT_EQ(p.gs->players.slots[0].camera.fov_y, 85);
    EXPECT_NEAR(u.view_proj[5], 1.0f / std::tan(85.0f * 0.017453292f / 2), 1e-4f);
}

TEST(CameraFrame, HeldZoomAndDirectorView) {
    PlayingState p;
    // Pressed here without frame(), which would release the key before the uniform could be read
    // with the zoom still held.
    p.gs->hud.play.input.key_pressed(SDL_SCANCODE_C, InputClock::now());
    play_frame::interact(*p.gs);
    Screen sc{0, 0, 640, 480, 0};
    auto zoomed = camera_frame::viewport_uniform(*p.gs, sc);
    EXPECT_NEAR(zoomed.view_proj[5], 1.0f / std::tan(20.0f * 0.017453292f / 2), 1e-4f);
    p.gs->hud.play.input.key_released(SDL_SCANCODE_C);
    play_frame::end_frame(*p.gs);

    p.frame({SDL_SCANCODE_F6});
    ASSERT_TRUE(p.gs->replay.director.active);
    // Moved after F6, because turning the director on sets its position from the player's eye.
    p.gs->replay.director.position = {50, 100, 50};
    auto u = camera_frame::viewport_uniform(*p.gs, sc);
    EXPECT_EQ((std::array<float, 3>{u.camera_pos[0], u.camera_pos[1], u.camera_pos[2]}),
              (std::array<float, 3>{50, 100, 50}));
    // Player 1 stands still while the director flies.
    auto before = p.gs->players.slots[0].yaw;
    // The mouse turn and the W key both arrive while the director is active, and the player's yaw
    // must stay as it was.
    p.gs->hud.play.input.mouse_motion(300, 0);
    p.frame({SDL_SCANCODE_W});
    EXPECT_EQ(p.gs->players.slots[0].yaw, before);
}

}  // namespace
}  // namespace morvatel
