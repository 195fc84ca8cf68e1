// Painting a skin on the figure: the picture being painted, its undo and
// redo history, and the tools that decide what one frame of a stroke does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "models/skin_layout.hpp"

namespace morvatel {

using SkinRgba = std::array<std::uint8_t, 4>;

struct SkinPaintSession {
    std::vector<std::uint8_t> pixels;  // 64×64 RGBA
    std::vector<std::vector<std::uint8_t>> undo, redo;  // oldest first, 24 at most
    std::uint64_t pick_slot = 0;  // hotbar slot when the session began or a colour was last picked
    std::uint32_t project_id = 0;
    std::uint32_t entry_id = 0;
    float limb_spread = 0;
    std::uint32_t brush = 1;  // 1..3; 0 counts as 1
    bool clothes = false;
    bool apart = false;
    bool eraser = false;
    bool mirror = false;
    std::optional<SkinRgba> colour;  // none: the dye in hand
};

namespace skin_paint {

inline constexpr std::size_t HISTORY = 24;

// Keeps at most 24 snapshots, dropping the oldest.
void push_snapshot(std::vector<std::vector<std::uint8_t>>& stack, std::vector<std::uint8_t> pixels);
// Swaps in the newest snapshot; false ("Nothing to undo.") when there is none
// or it does not fit the picture (it is dropped then).
bool undo(SkinPaintSession& s);
bool redo(SkinPaintSession& s);

// A colour chosen in the panel is let go once another hotbar slot holding a
// dye is selected, so that dye paints.
void release_colour(SkinPaintSession& s, std::uint64_t selected_slot, bool dye_in_hand);

// One frame of a stroke on `hit`: the first frame of a stroke keeps an undo
// snapshot and empties redo. Paints the chosen colour or the dye in hand;
// with neither, or with the eraser, it rubs out (body texels back to
// `default_skin`, clothes texels to transparent). The square never leaves the
// face that was hit. Nothing happens to a picture that is not 64×64.
void stroke_step(SkinPaintSession& s, const SkinHit& hit, bool stroke_active, std::optional<SkinRgba> dye,
                 std::span<const std::uint8_t> default_skin);

// The texel under a hit on the current layer, as stored.
std::optional<SkinRgba> pick(const SkinPaintSession& s, const SkinHit& hit);

}  // namespace skin_paint

}  // namespace morvatel
