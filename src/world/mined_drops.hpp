// What a block broken by a player drops: a fixed mapping from the block id,
// a few entries rolled from the break seed.
#pragma once

#include <cstdint>
#include <optional>

#include "world/item.hpp"

namespace morvatel {

// The seed of one break: the position and the game tick, so a second break
// of the same cell on another tick rolls afresh.
constexpr std::uint64_t break_seed(std::int32_t x, std::int32_t y, std::int32_t z, std::uint64_t tick) {
    auto ext = [](std::int32_t v) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(v)); };
    return (ext(x) * 73856093ull) ^ (ext(y) * 19349663ull) ^ (ext(z) * 83492791ull) ^ tick;
}

// The stack a broken block drops; a count of 0 (item block 0) drops nothing.
ItemStack mine_drop_with_seed(std::uint16_t id, std::uint64_t seed);

// The stack some blocks add after their drop (salt paths sometimes leave salt).
std::optional<ItemStack> mine_bonus_drop(std::uint16_t id, std::uint64_t seed);

}  // namespace morvatel
