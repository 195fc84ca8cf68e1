/*
 * Holds one goat's AI memory: its current state with target and deadline, and where it is
 * wandering.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace morvatel {

enum class GoatStateKind : std::uint8_t { Idle, Wander, Charge, Cooldown };

struct GoatState {
    GoatStateKind kind = GoatStateKind::Idle;
    std::uint64_t target = 0;  // player slot, Charge only
    std::uint64_t until = 0;   // Charge and Cooldown
    bool operator==(const GoatState&) const = default;
};

// The defaults describe an idle goat with no wander point, as attached by spawn_mob.
struct GoatData {
    GoatState state;
    std::optional<std::array<float, 3>> wander_target;
    std::uint64_t last_retarget_tick = 0;
    bool operator==(const GoatData&) const = default;
};

}  // namespace morvatel
