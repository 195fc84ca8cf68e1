// Hit points of mobs and who last hurt them.
#pragma once

#include <cstdint>

namespace morvatel {

struct Health {
    float current = 0;
    float max = 0;
    std::uint32_t hurt_flash_ticks = 0;
    std::uint32_t invulnerable_ticks = 0;
    bool operator==(const Health&) const = default;
};

// Index of the local player slot whose hit last hurt the mob.
struct LastAttacker {
    std::uint64_t slot = 0;
};

}  // namespace morvatel
