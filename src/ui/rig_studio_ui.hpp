// The Rig Studio window: choose a skeleton, dress each part in the block in
// hand, spawn the creature. It changes nothing; the frame applies its answer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "models/rig_studio.hpp"

namespace morvatel {
class GuiIntegration;
class BlockRegistry;
}  // namespace morvatel

namespace morvatel::rig_studio_ui {

struct RigStudioResponse {
    std::optional<std::size_t> assign_part;
    bool spawn = false;
    bool close = false;
    std::optional<SkeletonKind> new_skeleton;
};

// What the window shows for a state, worked out apart from drawing it.
struct PartRow {
    std::string part;   // the skeleton's name for it
    std::string block;  // the worn block's name, or "—"
    std::string set_label;
    bool can_set = false;
};
struct StudioView {
    std::vector<PartRow> rows;
    bool can_spawn = false;
};
StudioView view_of(const RigStudioState& state, const BlockRegistry& blocks, const std::optional<std::string>& held);

RigStudioResponse show_rig_studio(GuiIntegration& gui, const RigStudioState& state, const BlockRegistry& blocks,
                                  const std::optional<std::string>& held_block_name);

}  // namespace morvatel::rig_studio_ui
