// One brigand hideout's running state, kept in the world by hideout cell and
// saved with it.
#pragma once

#include <cstdint>
#include <optional>

#include "common/binary.hpp"
#include "common/geom.hpp"

namespace morvatel {

struct HideoutData {
    BlockPos centre;  // centre column and its ground height
    std::int32_t grid_x = 0, grid_z = 0;
    std::uint32_t alive = 0;
    std::uint32_t max_brigands = 4;
    bool has_berserker = false;
    std::uint64_t last_spawn_tick = 0;  // 0 = never
    // When the chest was first seen empty with nobody home.
    std::optional<std::uint64_t> emptied_at;
    std::uint32_t seed = 0;  // to re-roll the loot

    bool operator==(const HideoutData&) const = default;

    static constexpr auto FIELDS = std::tuple{
        &HideoutData::centre, &HideoutData::grid_x, &HideoutData::grid_z, &HideoutData::alive,
        &HideoutData::max_brigands, &HideoutData::has_berserker, &HideoutData::last_spawn_tick,
        &HideoutData::emptied_at, &HideoutData::seed};
};

}  // namespace morvatel
