// What a brigand of a hideout band carries besides its mob bundle.
#pragma once

#include <cstdint>

#include "common/geom.hpp"

namespace morvatel {

// 0 Brigand, 1 Marauder, 2 Berserker.
struct BrigandTier {
    std::uint8_t tier = 0;
};

// The centre of the hideout the brigand belongs to.
struct HomeHideout {
    BlockPos centre;
};

}  // namespace morvatel
