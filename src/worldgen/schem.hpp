// Sponge schematic files (.schem) read as building plans: gzip, then NBT,
// then a palette and one varint palette index per cell. Only the block
// layout is imported, mapped onto a dozen of our blocks by name.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "world/item.hpp"

namespace morvatel::schematic {

// Inflating stops here: a small file must not become gigabytes in memory.
inline constexpr std::size_t MAX_INFLATED = 64u << 20;

// The most blocks a plan may hold; unpacking stops as soon as a file holds more.
inline constexpr std::size_t MAX_CELLS = 32768;

// The plan named `plan_name`, or the error text; nothing is made on error.
Result<PlanData> parse_schem(std::span<const std::uint8_t> bytes, std::string plan_name);

// Unsigned 7-bit groups, lowest first; a value still open at the end is dropped.
std::vector<std::uint32_t> decode_varints(std::span<const std::uint8_t> bytes);

// The block a palette name becomes; 0 for no cell.
std::uint16_t block_for_state_name(std::string_view name);

}  // namespace morvatel::schematic
