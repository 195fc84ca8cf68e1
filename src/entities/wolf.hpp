#pragma once

#include <cstdint>

#include "entities/tameable.hpp"

namespace morvatel {

enum class WolfAiKind : std::uint8_t { Idle, Follow, Sit, AttackHostile, AttackRecentAttacker };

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
    void encode(Writer& w) const;
    static WolfData decode(Reader& r);
};

}  // namespace morvatel
