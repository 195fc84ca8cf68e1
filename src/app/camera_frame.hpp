// The frame's camera work: the director's keys, zoom and Alt orbit before the
// slots act, the camera key's saved default after, and each viewport's
// uniform.
#pragma once

#include <vector>

#include "common/player_intent.hpp"
#include "render/camera_uniform.hpp"

namespace morvatel {
struct GameState;
}

namespace morvatel::camera_frame {

// Runs the director for player 1 and turns zoom and Alt orbit into camera
// state; silences player 1's play input while the director is on.
void before_slots(GameState& gs, std::vector<PlayerIntent>& intents);
// After a slot acted: a camera mode the camera key chose becomes the saved default.
void after_slot(GameState& gs, std::size_t slot, CameraMode before);
// The uniform of one viewport, before the frame's sky, fog and brightness.
CameraUniform viewport_uniform(GameState& gs, const Screen& screen);

}  // namespace morvatel::camera_frame
