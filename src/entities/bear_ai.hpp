#pragma once

#include <cstdint>

namespace morvatel {

enum class BearStateKind : std::uint8_t { Forage, Approach, EatCrop, RaidChest, Angry };

// Fields used depend on the kind: Approach uses is_chest and the block;
// EatCrop and RaidChest the block and timer; Angry ticks_left and target.
struct BearState {
    BearStateKind kind = BearStateKind::Forage;
    bool is_chest = false;
    std::int32_t x = 0, y = 0, z = 0;
    std::uint32_t timer = 0;
    std::uint32_t ticks_left = 0;
    std::uint64_t target = 0;
    bool operator==(const BearState&) const = default;
};

struct BearData {
    BearState state;
    std::uint64_t last_scan_tick = 0;
    std::uint32_t cooldown = 0;
    bool operator==(const BearData&) const = default;
};

}  // namespace morvatel
