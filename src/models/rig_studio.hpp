// The Rig Studio's choices: a skeleton and one block per part, kept for the
// whole game so the last creature stays set up between visits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "world/rig_display.hpp"

namespace morvatel {

struct RigStudioState {
    std::vector<std::uint16_t> blocks = std::vector<std::uint16_t>(6, 0);  // per part; 0 = none
    std::string name = "My Creature";
    SkeletonKind skeleton = SkeletonKind::Biped;

    // Another skeleton starts with every part bare.
    void choose_skeleton(SkeletonKind kind);
    bool any_part_set() const;
    // None when no part has a block.
    std::optional<RiggedModel> to_rig() const;
};

}  // namespace morvatel
