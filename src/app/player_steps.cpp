/*
 * Advances the local players by one tick. For each intent, run steers the mount, moves the body,
 * and eases the free-look camera back, then updates the arm swings of local and remote players.
 * Intents and slots are matched by index, so intent 0 belongs to player 1. Riders get their view
 * from rider_cameras, a separate call that has to come after the animals have moved, because it
 * reads the mount's position.
 */
#include "app/player_steps.hpp"

#include <algorithm>
#include <cmath>

#include "app/game_state.hpp"
#include "app/gamepad_play.hpp"
#include "app/remote_play.hpp"
#include "app/run_start.hpp"
#include "app/host.hpp"
#include "app/viewport_models.hpp"
#include "sim/blocks/mounts.hpp"
#include "entities/entity.hpp"
#include "entities/mob_ai.hpp"
#include "world/physics.hpp"
#include "world/raycast.hpp"

namespace morvatel::player_steps {

void step_body(PlayerSlot& s, const PlayerIntent& intent, const World& world, const BlockRegistry& registry,
               PlayMode mode) {
    // A rider's place comes from the mount, so the body is not ticked; zeroing the velocity keeps
    // old speed from carrying over when they get off.
    if (s.riding) {
        s.velocity = {};
        return;
    }
    Player body = s.body();
    // The tick is given the camera, so the slot's yaw and pitch must reach it first. The body is a
    // working copy until set_body writes it back.
    s.camera.yaw = s.yaw;
    s.camera.pitch = s.pitch;
    body.tick(intent, s.camera, world, registry, mode);
    s.set_body(body);
    camera_follow_body(s.camera, body, world, registry);
}

void recentre_freelook(Camera& c, float horizontal_speed, bool alt_held) {
    c.recentre_timer = std::max(c.recentre_timer - 0.05f, 0.0f);
    // The clamp above ends at exactly zero, which makes this comparison with 0.0f reliable.
    if (horizontal_speed < 0.5f || c.recentre_timer != 0.0f || alt_held) return;
    const float step = c.auto_centre_speed * 0.05f;
    // Stops at zero instead of swinging past it: with a step of 0.1, an offset of 0.25 goes to
    // 0.15, 0.05, then 0.
    auto toward_zero = [step](float v) { return v > 0 ? std::max(v - step, 0.0f) : std::min(v + step, 0.0f); };
    c.freelook_yaw = toward_zero(c.freelook_yaw);
    c.freelook_pitch = toward_zero(c.freelook_pitch);
}

void update_swings(PlayState& play, const std::vector<PlayerIntent>& intents, std::size_t slot_count) {
    for (std::size_t i = 0; i < intents.size(); ++i) {
        const PlayerIntent& in = intents[i];
        bool swinging = (in.primary_held || in.secondary_held) && in.cursor_captured;
        std::uint32_t& t = play.swing_ticks[i];
        // While held, the counter runs 6, 5, 4, 3, 2, 1, 0 and starts again at 6, a loop of seven
        // ticks. Once released it counts down to 0 and rests, so a begun swing finishes.
        if (swinging) t = t == 0 ? 6 : t - 1;
        else if (t > 0) --t;
        play.sneaking[i] = in.sneak;
    }
    // Entries of slots that no longer exist go, so a later player at that index does not inherit
    // them.
    std::erase_if(play.swing_ticks, [&](const auto& e) { return e.first >= slot_count; });
    std::erase_if(play.sneaking, [&](const auto& e) { return e.first >= slot_count; });
}

void ride(GameState& gs, std::size_t slot, const PlayerIntent& intent) {
    PlayerSlot& s = gs.players.slots[slot];
    if (!s.mount) return;
    const bool live = intent.cursor_captured;
    sim::mounts::RideControls controls;
    // Without the captured cursor the controls stay at their defaults, but steer still runs for
    // the mount.
    if (live) controls = {intent.movement[0], intent.movement[1], intent.jump || intent.jump_pressed, intent.sneak};
    if (sim::mounts::steer(gs.sim, s, controls) == sim::mounts::RideOutcome::Sank && slot == 0)
        gs.hud.play.show(sim::mounts::SANK_TEXT, 3.0);
}

std::optional<std::array<float, 3>> rider_eye(const GameState& gs, const PlayerSlot& s) {
    if (!sim::mounts::ridden_animal(gs.sim, s)) return std::nullopt;
    const Position* at = gs.sim.entities.get<Position>(*s.mount);
    if (!at) return std::nullopt;
    const MobAi* ai = gs.sim.entities.get<MobAi>(*s.mount);
    const float facing = ai ? ai->yaw : 0.0f;
    // At facing 0 the animal looks along +x: standing at (10, 64, 5), it puts the eye at (9.7,
    // 66.45, 5).
    return std::array<float, 3>{at->x - std::cos(facing) * RIDER_EYE_BEHIND_MOUNT, at->y + RIDER_EYE_ABOVE_MOUNT,
                                at->z - std::sin(facing) * RIDER_EYE_BEHIND_MOUNT};
}

void rider_cameras(GameState& gs) {
    for (PlayerSlot& s : gs.players.slots) {
        if (!s.mount) continue;
        camera_follow_body(s.camera, s.body(), gs.sim.world, gs.sim.registry);
        if (auto eye = rider_eye(gs, s)) {
            // The seat's eye replaces the one camera_follow_body just set, so the collision
            // fraction has to be worked out again from the new eye.
            s.camera.eye = *eye;
            s.camera.collision_fraction = step_collision_fraction(
                s.camera.collision_fraction, camera_collision_fraction(s.camera, gs.sim.world, gs.sim.registry));
        }
    }
}

void run(GameState& gs, PlayState& play) {
    // Each press reaches one tick however many ticks its frame runs.
    auto intents = gamepad_play::tick_intents(gs);
    if (intents.empty()) return;
    // The director's camera takes player 1's keys while it flies.
    if (gs.replay.director.active) silence_movement(intents[0]);
    // Stored after the silencing, so readers of last_intent do not see movement that went to the
    // director's camera.
    play.last_intent = intents[0];
    for (std::size_t i = 0; i < intents.size(); ++i) {
        PlayerSlot& s = gs.players.slots[i];
        // A timed run's runner waits where the start put them until it is drawn.
        if (i == 0 && run_start::held(gs.trial)) {
            s.velocity = {};
            continue;
        }
        // Comes before step_body, which checks whether the slot is riding.
        ride(gs, i, intents[i]);
        step_body(s, intents[i], gs.sim.world, gs.sim.registry, gs.sim.play_mode);
        s.camera.third_person_distance = gs.display.settings.third_person_distance;
        s.camera.auto_centre_speed = gs.display.settings.auto_centre_speed;
        s.camera.auto_centre_delay = gs.display.settings.auto_centre_delay;
        if (gs.display.settings.third_person_freelook) {
            // Alt is a keyboard key, so it can hold the view for player 1 alone.
            bool alt_held = i == 0 && play.input.held(SDL_SCANCODE_LALT);
            // Falling or jumping on the spot has no horizontal speed and does not recentre the
            // view.
            recentre_freelook(s.camera, std::hypot(s.velocity[0], s.velocity[2]), alt_held);
        }
    }
    update_swings(play, intents, gs.players.slots.size());
    if (gs.net.remote_game) viewport_models::update_remote_swings(play, gs.net.remote_game->entities.players);
    else if (gs.net.host_game) viewport_models::update_remote_swings(play, gs.net.host_game->guests.players);
}

}  // namespace morvatel::player_steps
