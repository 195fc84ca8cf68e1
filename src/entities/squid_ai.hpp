// Squids, glow squids and fish.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace morvatel {

struct SquidData {
    bool out_of_water = false;
    std::uint64_t air_deadline = 0;
    std::optional<std::array<float, 3>> swim_target;
    std::uint64_t last_retarget_tick = 0;
    bool operator==(const SquidData&) const = default;
};

}  // namespace morvatel
