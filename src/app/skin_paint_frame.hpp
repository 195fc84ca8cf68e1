// Painting the player's skin on the blown-up figure in the Workshop: the
// stand, the session's start, its keys and strokes each frame, pinning, and
// the trip to the Workshop from "Your look".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/player_intent.hpp"
#include "common/vertex.hpp"
#include "models/skin_layout.hpp"
#include "ui/hud_ui.hpp"

namespace morvatel {
struct GameState;
struct WorkshopProject;
struct WorkshopProjects;
}  // namespace morvatel

namespace morvatel::skin_paint_frame {

// Where the figure stands in the Workshop, and the cell its blow-up is kept at.
inline constexpr std::array<float, 3> STAND{0.5f, 80.0f, -3.5f};
inline constexpr std::array<std::int32_t, 3> STAND_CELL{0, 80, -4};
inline constexpr float STAND_SCALE = 4.0f;

// The figure's blow-up while it is fully up and not letting down.
const WorkshopProject* painted_project(const WorkshopProjects& list);

// A world ray in the stand figure's own frame (feet at the origin, life size).
std::pair<std::array<float, 3>, std::array<float, 3>> into_stand_frame(std::array<float, 3> eye,
                                                                      std::array<float, 3> direction);
// The part face under the first player's crosshair, with the session's layer and spread.
std::optional<SkinHit> aimed_hit(const GameState& gs);

// The first player's paint step: takes the waiting skin to the stand, starts
// the session, then its keys, requests and strokes. True while the figure is
// up, so the Workshop's own cell keys stay out of it.
bool step(GameState& gs, const PlayerIntent& intent);
// Pins the painting: into the wardrobe, saved and worn, and the figure lets down.
void pin(GameState& gs, std::uint32_t project_id);
// After the players: a session whose blow-up is gone closes and the worn skin shows again.
void drop_stale(GameState& gs);
// Leaves for the Workshop with the waiting skin (or back to it from there);
// an open session is dropped unsaved.
void enter_workshop(GameState& gs);
// The figure on the Workshop's stand in world space, skin-textured, unlit.
std::vector<Vertex> stand_vertices(const GameState& gs);
// The player paints the figure on the stand now: the session is open and its blow-up up.
bool painting(const GameState& gs, std::size_t slot);
// The painting keys' hint line and, when shown, the tools beside the first player's view.
void draw_panel(GameState& gs, std::size_t slot, const hud_ui::Viewport& vp);

}  // namespace morvatel::skin_paint_frame
