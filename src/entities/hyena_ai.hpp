#pragma once

#include <cstdint>

namespace morvatel {

struct HyenaData {
    std::uint32_t mode = 0;  // 0 rest, 1 hunt, 2 provoked
    std::uint32_t provoked_ticks = 0;
    std::uint64_t target = 0;
    bool operator==(const HyenaData&) const = default;
};

}  // namespace morvatel
