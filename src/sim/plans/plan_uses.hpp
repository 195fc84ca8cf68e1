// The Drafting Stamp pressed on a paper floor: what stands on the paper
// becomes a capture waiting for its name and licence.
#pragma once

#include <optional>

#include "sim/edits/edits.hpp"
#include "sim/plans/plan_capture.hpp"

namespace morvatel::edits {

inline constexpr const char* NO_BLUEPRINT_TEXT = "No blueprint here — lay paper and build on it first";

struct StampResult {
    UseResult use;
    std::optional<plan::PendingCapture> pending;  // set: the capture dialog opens on it
};
// Not taken unless the stamp is held. Works in every play mode and never wears the stamp.
StampResult use_drafting_stamp(EditContext& ctx, std::size_t slot, BlockPos cell);

// The Eraser rubs out blank paper, laid on the clicked block's top or a
// paper block itself, and leaves a papyrus sheet. Not taken without an
// Eraser in hand, without paper there, or in a mode that may not build.
UseResult use_eraser(EditContext& ctx, std::size_t slot, BlockPos cell);

// Blank paper held against a wall takes the picture there as a plan. Not
// taken when nothing was captured or the plan found no room: placing goes on.
UseResult capture_picture(EditContext& ctx, std::size_t slot, BlockPos cell, std::array<std::int32_t, 3> normal);

// A print block taken back into the inventory; not taken for other blocks.
UseResult use_latent_print(EditContext& ctx, std::size_t slot, BlockPos cell);

// A held plan against a block: a latent one is laid on the floor to develop,
// a developed one hangs on a wall as a print. Not taken otherwise (a
// developed plan on a floor opens its inspect dialog instead).
UseResult use_held_plan(EditContext& ctx, std::size_t slot, BlockPos cell, std::array<std::int32_t, 3> normal);

}  // namespace morvatel::edits
