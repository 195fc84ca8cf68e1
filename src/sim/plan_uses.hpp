// The Drafting Stamp pressed on a paper floor: what stands on the paper
// becomes a capture waiting for its name and licence.
#pragma once

#include <optional>

#include "sim/edits.hpp"
#include "sim/plan_capture.hpp"

namespace morvatel::edits {

inline constexpr const char* NO_BLUEPRINT_TEXT = "No blueprint here — lay paper and build on it first";

struct StampResult {
    UseResult use;
    std::optional<plan::PendingCapture> pending;  // set: the capture dialog opens on it
};
// Not taken unless the stamp is held. Works in every play mode and never wears the stamp.
StampResult use_drafting_stamp(EditContext& ctx, std::size_t slot, BlockPos cell);

}  // namespace morvatel::edits
