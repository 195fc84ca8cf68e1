// The tick's player stage: intents, silences, physics and camera, arm swings.
#pragma once

#include <cstddef>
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

// Moves one slot a tick and settles its camera.
void step_body(PlayerSlot& slot, const PlayerIntent& intent, const World& world, const BlockRegistry& registry,
               PlayMode mode);

// Free-look offsets ease back behind a player moving fast enough.
void recentre_freelook(Camera& camera, float horizontal_speed, bool alt_held);

// Swing counters and sneak records after a tick.
void update_swings(PlayState& play, const std::vector<PlayerIntent>& intents, std::size_t slot_count);

}  // namespace morvatel::player_steps
