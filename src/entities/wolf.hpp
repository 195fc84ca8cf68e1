/*
 * Holds a wolf's saved state, its AI state followed by its owner. AiStateRule writes target and
 * until only for the kinds wolf_kind_has_target accepts.
 */
#pragma once

#include <cstdint>

#include "entities/tameable.hpp"

namespace morvatel {

enum class WolfAiKind : std::uint8_t { Idle, Follow, Sit, AttackHostile, AttackRecentAttacker };
// Handed to read_variant_index as the count of kinds when a state is decoded, so it must grow with
// the enum.
constexpr std::uint32_t variant_count(WolfAiKind) { return 5; }
constexpr bool wolf_kind_has_target(WolfAiKind k) {
    return k == WolfAiKind::AttackHostile || k == WolfAiKind::AttackRecentAttacker;
}

struct WolfAiState {
    WolfAiKind kind = WolfAiKind::Idle;
    std::uint64_t target = 0;  // entity id bits, attack states only
    std::uint64_t until = 0;   // tick, attack states only
    bool operator==(const WolfAiState&) const = default;
};

struct WolfData {
    WolfAiState state;
    OwnershipData ownership;
    bool operator==(const WolfData&) const = default;
    static constexpr auto FIELDS = std::tuple{
        Via<&WolfData::state, AiStateRule<WolfAiState, wolf_kind_has_target>>{}, &WolfData::ownership};
};

}  // namespace morvatel
