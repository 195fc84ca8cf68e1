/*
 * Turns input into camera state around the moment the player slots act, then works out what each
 * viewport draws. Before the slots act, the first slot's camera takes zoom and orbit, and its
 * intent loses the input the camera or director has used. Afterwards a changed mode goes into the
 * saved settings. Drawing uses a copy of the slot's camera, pulled in by walls, so the stored
 * camera keeps its own easing; the figure's alpha is worked out from such a drawn copy.
 */
#include "app/camera_frame.hpp"

#include <algorithm>

#include "app/game_state.hpp"
#include "common/log.hpp"
#include "world/raycast.hpp"

namespace morvatel::camera_frame {

namespace {
auto camera_log() { return log::get("morvatel_engine::camera"); }
constexpr float ORBIT_PITCH_LIMIT = 1.2f;
}  // namespace

void before_slots(GameState& gs, std::vector<PlayerIntent>& intents) {
    if (gs.players.slots.empty() || intents.empty()) return;
    const InputState& in = gs.hud.play.input;
    if (run_director_frame(gs.replay.director, in, gs.players.slots, gs.display.settings.mouse_sensitivity, InputClock::now())) {
        silence_movement(intents[0]);
        intents[0].toggle_crafting = false;
        intents[0].pad_start = false;
        intents[0].key_b = false;
    }
    Camera& cam = gs.players.slots[0].camera;
    cam.zooming = gs.display.cursor_captured && in.held(SDL_SCANCODE_C);
    const bool orbiting = gs.display.settings.third_person_freelook && cam.mode != CameraMode::FirstPerson &&
                          in.held(SDL_SCANCODE_LALT) && intents[0].cursor_captured && !gs.replay.director.active;
    if (orbiting) {
        float k = gs.display.settings.mouse_sensitivity * gs.display.settings.freelook_sensitivity;
        cam.freelook_yaw -= static_cast<float>(intents[0].look_delta[0]) * k;
        cam.freelook_pitch = std::clamp(cam.freelook_pitch - static_cast<float>(intents[0].look_delta[1]) * k,
                                        -ORBIT_PITCH_LIMIT, ORBIT_PITCH_LIMIT);
        cam.third_person_distance = gs.display.settings.third_person_distance;
        // Refilled on each orbiting frame, so the full delay is on the timer when Alt is let go.
        cam.recentre_timer = cam.auto_centre_delay;
        // The body keeps its heading while the camera swings round it.
        intents[0].look_delta = {};
    }
}

void after_slot(GameState& gs, std::size_t slot, CameraMode before) {
    CameraMode now = gs.players.slots[slot].camera.mode;
    // The file is written only when the mode changed and differs from the stored default, not on
    // ordinary frames. If saving fails, the new default still holds in memory.
    if (now == before || now == gs.display.settings.default_camera_mode) return;
    gs.display.settings.default_camera_mode = now;
    if (auto saved = gs.display.settings.save_checked(gs.display.settings_path); !saved)
        camera_log()->warn("Failed to save settings: {}", saved.error());
}

CameraUniform viewport_uniform(GameState& gs, const Screen& sc) {
    PlayerSlot& slot = gs.players.slots[sc.index];
    slot.camera.fov_y = gs.display.settings.fov_y;
    // A height of 0 counts as 1, so the division stays finite.
    float aspect = static_cast<float>(sc.width) / static_cast<float>(std::max<std::uint32_t>(sc.height, 1));
    if (sc.index == 0 && gs.replay.director.active)
        return CameraUniform::from_camera(gs.replay.director.view_camera(gs.display.settings.fov_y, aspect));
    slot.camera.aspect = aspect;
    return CameraUniform::from_camera(drawn_camera(slot.camera, gs.sim.world, gs.sim.registry));
}

Camera drawn_camera(const Camera& record, const World& world, const BlockRegistry& registry) {
    Camera view = record;
    // The smaller fraction wins: a recorded 0.8 with a block at 0.5 draws at 0.5, while a recorded
    // 0.3 stays at 0.3.
    if (view.mode != CameraMode::FirstPerson)
        view.collision_fraction = std::min(view.collision_fraction, camera_collision_fraction(view, world, registry));
    return view;
}

float own_figure_alpha(const Camera& drawn, bool fade) {
    if (drawn.mode == CameraMode::FirstPerson) return 0.0f;
    const auto desired = drawn.desired_render_eye();
    const float b = std::clamp(drawn.collision_fraction, 0.0f, 1.0f);
    float d2 = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const float step = (desired[k] - drawn.eye[k]) * b;
        d2 += step * step;
    }
    // The negated test also hides the figure when the distance is NaN. With the desired eye 4 away
    // and b at 0.2, the distance is 0.8 and nothing shows.
    if (!(d2 >= OWN_FIGURE_HIDE_DISTANCE * OWN_FIGURE_HIDE_DISTANCE)) return 0.0f;
    // The ramp meets full alpha at 0.6 without a jump: b = 0.3 gives 0.5 * 0.88 + 0.12 = 0.56.
    return fade && b < 0.6f ? b / 0.6f * 0.88f + 0.12f : 1.0f;
}

}  // namespace morvatel::camera_frame
