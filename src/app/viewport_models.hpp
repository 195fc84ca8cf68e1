// The figures of one split-screen viewport: the player's own body outside
// first person, the other local players, the server's players or a host's
// guests, and the first-person arm with the item in hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "common/vertex.hpp"
#include "models/avatar.hpp"
#include "net/protocol.hpp"

namespace morvatel {

struct GameState;
struct PlayState;

namespace viewport_models {

// The skin layer other figures are drawn with: local players by slot (player
// 1's own skin is layer 0), remote players spread over the tinted layers so
// none of them wears the viewer's own skin.
inline std::uint32_t local_skin_layer(std::size_t slot) { return static_cast<std::uint32_t>(slot < 6 ? slot : 6); }
inline std::uint32_t remote_skin_layer(std::uint32_t index) { return 1 + index % 6; }

// Progress of a swing with t ticks left: 0 idle, up to 1.
float swing_progress(std::uint32_t ticks_left);

// Local slot j as the figure builder sees it.
PlayerState local_player_state(const GameState& gs, std::size_t j);

struct AvatarLists {
    std::vector<Vertex> skins;  // drawn with the skin texture array
    std::vector<Vertex> items;  // held items, drawn with the entities
};
AvatarLists avatar_lists(const GameState& gs, std::size_t i, float sky_factor);

// The arm and the held item in first person; none outside it.
std::optional<ViewmodelVertices> viewmodel(const GameState& gs, std::size_t i, float sky_factor);

// Remote players' swing timers follow the swing bit of their records, a tick at a time.
void update_remote_swings(PlayState& play, const std::vector<PlayerState>& players);

// Builds and hands one viewport's figures and arm to the renderer.
void draw_viewport(GameState& gs, std::size_t i, float sky_factor, float aspect, std::vector<Vertex>& entities);

}  // namespace viewport_models
}  // namespace morvatel
