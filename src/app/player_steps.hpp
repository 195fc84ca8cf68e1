// The tick's player stage: intents, silences, physics and camera, arm swings.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "app/play_state.hpp"

namespace morvatel {
struct GameState;
}

namespace morvatel::player_steps {

// The whole stage for one tick.
void run(GameState& gs, PlayState& play);

// A rider steers its animal for a tick (carts steer themselves); a bird
// sinking in the water throws its rider off.
void ride(GameState& gs, std::size_t slot, const PlayerIntent& intent);

// A rider's eye over an animal: above its head and a little behind it, so the
// head and neck sit low in the view and the way ahead shows. Measured from the
// animal's feet and along its facing.
inline constexpr float RIDER_EYE_ABOVE_MOUNT = 2.45f;
inline constexpr float RIDER_EYE_BEHIND_MOUNT = 0.3f;
// The eye of a slot riding an animal; none on foot or in a cart.
std::optional<std::array<float, 3>> rider_eye(const GameState& gs, const PlayerSlot& slot);
// Every rider's camera follows its seat, after the animals moved.
void rider_cameras(GameState& gs);

// Moves one slot a tick and settles its camera.
void step_body(PlayerSlot& slot, const PlayerIntent& intent, const World& world, const BlockRegistry& registry,
               PlayMode mode);

// Free-look offsets ease back behind a player moving fast enough.
void recentre_freelook(Camera& camera, float horizontal_speed, bool alt_held);

// Swing counters and sneak records after a tick.
void update_swings(PlayState& play, const std::vector<PlayerIntent>& intents, std::size_t slot_count);

}  // namespace morvatel::player_steps
