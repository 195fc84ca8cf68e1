#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace morvatel {

struct HyenaData {
    std::uint32_t mode = 0;  // 0 rest, 1 hunt, 2 provoked
    std::uint32_t provoked_ticks = 0;
    std::uint64_t target = 0;
    bool operator==(const HyenaData&) const = default;
};

namespace hyena_ai {

// Column offsets of a pack of n (at most nine), leader first.
inline std::vector<std::pair<std::int32_t, std::int32_t>> pack_offsets(std::uint32_t n) {
    static constexpr std::pair<std::int32_t, std::int32_t> ALL[] = {{0, 0},  {1, 0},   {-1, 0}, {0, 1}, {0, -1},
                                                                     {1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
    return {std::begin(ALL), std::begin(ALL) + std::min<std::uint32_t>(n, 9)};
}

}  // namespace hyena_ai

}  // namespace morvatel
