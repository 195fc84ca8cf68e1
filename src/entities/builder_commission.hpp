// A builder villager's building job; kept in memory only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/geom.hpp"
#include "world/item.hpp"

namespace morvatel {

enum class CommissionPhase : std::uint8_t { WalkingToSite, Constructing, Returning, Done, Cancelled };

struct BuilderCommission {
    PlanData plan;
    std::vector<std::pair<std::uint16_t, std::uint32_t>> locked;  // (block id, count), ascending ids
    std::string patron;
    CommissionPhase phase = CommissionPhase::WalkingToSite;
    std::uint64_t phase_started = 0;
    std::optional<std::pair<std::int32_t, std::int32_t>> village;
    BlockPos site;
    std::uint32_t fee = 0;
    // What the fee puts in the village treasury once he reaches the site; until
    // then the whole fee is held here, the patron's.
    std::uint64_t treasury_credit = 0;
    BlockPos table;
    std::uint8_t rotation = 0;
    bool operator==(const BuilderCommission&) const = default;
};

}  // namespace morvatel
