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
    // What the fee put in the village treasury, which a refund takes back.
    std::uint64_t treasury_credit = 0;
    BlockPos table;
    std::uint8_t rotation = 0;
    bool operator==(const BuilderCommission&) const = default;
};

}  // namespace morvatel
