/*
 * Holds a virurare's saved state: its owner, what it is doing, and two tick countdowns. The AI
 * state goes through AiStateRule, which asks virurare_kind_has_target whether target and until
 * follow the kind.
 */
#pragma once

#include <cstdint>

#include "entities/tameable.hpp"

namespace morvatel {

enum class VirurareAiKind : std::uint8_t { Wander, Flee, Kick, Charge, Follow, Sit };
constexpr std::uint32_t variant_count(VirurareAiKind) { return 6; }
// Writer and reader both ask this, so moving a kind in or out changes the encoded layout of its
// states.
constexpr bool virurare_kind_has_target(VirurareAiKind k) {
    return k == VirurareAiKind::Flee || k == VirurareAiKind::Kick || k == VirurareAiKind::Charge;
}

struct VirurareAiState {
    VirurareAiKind kind = VirurareAiKind::Wander;
    std::uint64_t target = 0;  // player slot; Flee, Kick and Charge only
    std::uint64_t until = 0;
    bool operator==(const VirurareAiState&) const = default;
};

struct VirurareData {
    OwnershipData ownership;
    VirurareAiState state;
    std::uint32_t lay_ticks_remaining = 24000;
    std::uint32_t feather_ticks_remaining = 3000;
    bool operator==(const VirurareData&) const = default;
    static constexpr auto FIELDS = std::tuple{
        &VirurareData::ownership, Via<&VirurareData::state, AiStateRule<VirurareAiState, virurare_kind_has_target>>{},
        &VirurareData::lay_ticks_remaining, &VirurareData::feather_ticks_remaining};
    std::uint64_t encoded_size() const;
};

}  // namespace morvatel
