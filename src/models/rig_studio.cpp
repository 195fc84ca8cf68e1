/*
 * Keeps the block chosen for each part of a skeleton and turns those choices into a model that
 * lists only the dressed parts.
 */
#include "models/rig_studio.hpp"

#include <algorithm>

#include "models/rigged_model.hpp"

namespace morvatel {

void RigStudioState::choose_skeleton(SkeletonKind kind) {
    skeleton = kind;
    // Resizes as well as clears, so the indices fit the new table: a quadruped gets 7 zeros.
    blocks.assign(skeleton::parts(kind).size(), 0);
}

bool RigStudioState::any_part_set() const {
    return std::ranges::any_of(blocks, [](std::uint16_t b) { return b != 0; });
}

std::optional<RiggedModel> RigStudioState::to_rig() const {
    RiggedModel rig;
    rig.name = name;
    rig.kind = skeleton;
    const auto table = skeleton::parts(skeleton);
    // `blocks` is open to callers and may differ in length from the table, so both bound the loop.
    for (std::size_t i = 0; i < blocks.size() && i < table.size(); ++i) {
        if (blocks[i] == 0) continue;
        auto same = std::ranges::find(rig.parts, std::uint64_t{i}, &RiggedPart::skeleton_part);
        if (same != rig.parts.end()) same->micro_model_block = blocks[i];
        else rig.parts.push_back({i, blocks[i], std::nullopt});
    }
    if (rig.parts.empty()) return std::nullopt;
    return rig;
}

}  // namespace morvatel
