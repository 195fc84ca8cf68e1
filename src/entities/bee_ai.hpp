/*
 * Plain records of a bee's behaviour state, home and wandering; the defaulted comparisons look at
 * each field, so a NaN in the wander target makes a record unequal even to itself.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "common/geom.hpp"

namespace morvatel {

enum class BeeStateKind : std::uint8_t { Idle, Wander, ReturnHome, Angry };

struct BeeState {
    BeeStateKind kind = BeeStateKind::Idle;
    std::uint64_t target = 0;  // player slot, Angry only
    std::uint64_t until = 0;
    bool operator==(const BeeState&) const = default;
};

struct BeeData {
    BeeState state;
    std::optional<BlockPos> home;
    std::optional<std::array<float, 3>> wander_target;
    std::uint64_t last_wander_tick = 0;
    bool operator==(const BeeData&) const = default;
};

}  // namespace morvatel
