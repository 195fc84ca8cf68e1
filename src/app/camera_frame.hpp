// The frame's camera work: the director's keys, zoom and Alt orbit before the
// slots act, the camera key's saved default after, and each viewport's
// uniform.
#pragma once

#include <vector>

#include "common/player_intent.hpp"
#include "render/camera_uniform.hpp"

namespace morvatel {
struct GameState;
struct World;
class BlockRegistry;
}

namespace morvatel::camera_frame {

// Runs the director for player 1 and turns zoom and Alt orbit into camera
// state; silences player 1's play input while the director is on.
void before_slots(GameState& gs, std::vector<PlayerIntent>& intents);
// After a slot acted: a camera mode the camera key chose becomes the saved default.
void after_slot(GameState& gs, std::size_t slot, CameraMode before);
// The camera as drawn: the record eases back out after a wall, but the view
// turns every frame, so a third-person camera never stands behind the first
// block in its way.
Camera drawn_camera(const Camera& record, const World& world, const BlockRegistry& registry);
// Closer than this to the eye, a pulled-in camera would look out of the player's own head.
inline constexpr float OWN_FIGURE_HIDE_DISTANCE = 1.0f;
// How much of the player's own figure a third-person camera shows: none when
// pulled in to within OWN_FIGURE_HIDE_DISTANCE of the eye, thinned when close
// and `fade` asks for it, else all of it.
float own_figure_alpha(const Camera& drawn, bool fade);
// The uniform of one viewport, before the frame's sky, fog and brightness.
CameraUniform viewport_uniform(GameState& gs, const Screen& screen);

}  // namespace morvatel::camera_frame
