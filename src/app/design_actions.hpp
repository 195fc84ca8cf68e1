// Bringing the designs in force to the screen: which sets are drawn, their
// texture layers, the reshaped blocks, and keeping the player's wardrobe on disk.
#pragma once

#include <cstdint>
#include <vector>

namespace morvatel {
struct GameState;
struct WorldMeta;
struct PlanData;
}  // namespace morvatel

namespace morvatel::design_actions {

// The wardrobe is saved this many ticks after its first unsaved change.
inline constexpr std::uint32_t WARDROBE_SAVE_DELAY = 200;

// Rebuilds the drawn designs from the official, personal and world sets,
// refills the micro models and re-meshes.
void reapply_overrides(GameState& gs);
// The design pictures to the texture array and every loaded chunk re-meshed.
void rebuild_overrides_and_remesh(GameState& gs);
// On entering a world: an unsaved wardrobe is written first, then the
// remember switch and the wardrobe are read afresh and designs re-applied.
void enter_world(GameState& gs, const WorldMeta& meta);
// After an edit of the personal designs: marks them unsaved and redraws.
void personal_changed(GameState& gs, bool redraw = true);
// A build captured at the player's feet becomes a new shape-only design of
// the block, worn at once; a build that does not fit the block is logged and
// changes nothing. False when refused.
bool reshape_block(GameState& gs, const PlanData& plan, std::uint16_t block);
inline constexpr const char* PIN_TOO_MANY_LAYERS =
    "Too many custom block designs for this device — remove some in the Wardrobe (K) first.";
// Pins a blown-up block's paint or sculpt as a new design of its block and
// shrinks the balloon; every outcome shows its notice. Nothing happens for
// an unknown project.
void pin_block_project(GameState& gs, std::uint32_t project_id);
// Another player's design blob handed over outside a world: kept until the
// next tick inside one, replacing any earlier one.
void adopt_later(GameState& gs, std::vector<std::uint8_t> bytes);
// Takes a waiting adoption into the wardrobe, every design inactive, and
// says how it went.
void adopt_pending(GameState& gs);
// Every tick: saves the wardrobe once it has waited long enough; a failed
// save is tried again after the same wait.
void tick(GameState& gs);
// Leaving a world: an unsaved wardrobe is written now.
void flush(GameState& gs);
// The texture layers the device allows, never above the game's own cap;
// unbounded without a renderer.
std::uint32_t device_layer_limit(const GameState& gs);

}  // namespace morvatel::design_actions
