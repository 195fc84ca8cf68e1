#pragma once

#include <cstdint>

namespace morvatel {

struct RabbitData {
    std::uint64_t last_hop_tick = 0;
    std::uint8_t mode = 0;  // 0 resting, 1 hopping, 2 fleeing
    bool operator==(const RabbitData&) const = default;
};

}  // namespace morvatel
