/*
 * Looks up a block's hardness, favoured tool and required tier by numeric id and combines them
 * with the held tool. Speed and yield are decided apart: a matching tool type shortens the break,
 * while the drop of a tiered block depends on a good enough pickaxe. The lookups keep no state, so
 * they can be called in any order.
 */
#include "items/mining.hpp"

#include <algorithm>
#include <limits>

namespace morvatel::crafting {

namespace {

std::optional<ToolType> tool_class(std::uint16_t block) {
    switch (block) {
        case 1: case 10: case 12: case 16: case 17: case 18: case 20: case 21: case 22: case 25:
        case 26: case 27: case 28: case 29: case 61: case 62: case 63: case 293: case 294:
            return ToolType::Pickaxe;
        case 2: case 3: case 5: case 11: case 13: return ToolType::Shovel;
        case 7: case 9: case 14: return ToolType::Axe;
        default: return std::nullopt;
    }
}

std::optional<ToolMaterial> harvest_tier(std::uint16_t block) {
    switch (block) {
        case 1: case 10: case 12: case 16: case 20: return ToolMaterial::Wood;
        case 17: case 21: case 25: case 26: case 27: case 61: case 62: case 63: case 70: case 136: case 293:
        case 294:
            return ToolMaterial::Stone;
        case 18: case 22: case 28: case 29: return ToolMaterial::Iron;
        default: return std::nullopt;
    }
}

float tool_speed(ToolMaterial m) {
    switch (m) {
        case ToolMaterial::Wood: return 2.0f;
        case ToolMaterial::Stone: return 4.0f;
        case ToolMaterial::Iron: return 6.0f;
        case ToolMaterial::Diamond: return 8.0f;
        case ToolMaterial::Zedaru: return 9.0f;
    }
    return 1.0f;
}

}  // namespace

float block_hardness(std::uint16_t block) {
    switch (block) {
        case 23: return 0.0f;
        case 8: case 13: case 15: return 0.2f;
        case 19: return 0.3f;
        case 5: return 0.5f;
        case 11: return 0.6f;
        case 12: return 0.8f;
        case 9: case 10: case 14: return 2.0f;
        case 2: case 3: return 2.5f;
        case 16: case 17: case 18: case 293: case 294: return 3.0f;
        case 7: case 26: case 27: case 28: return 4.5f;
        case 20: case 21: case 22: case 29: return 5.0f;
        case 1: return 10.0f;
        case 25: case 61: case 62: case 63: return 15.0f;
        default: return 1.0f;
    }
}

// A block without a tier yields to anything, a bare hand included. The >= needs ToolMaterial's
// values to run from weakest to strongest.
bool can_harvest(std::uint16_t block, const std::optional<Tool>& tool) {
    auto tier = harvest_tier(block);
    if (!tier) return true;
    return tool && tool->tool_type == ToolType::Pickaxe && tool->material >= *tier;
}

// Tier plays no part here: a wooden pickaxe breaks block 18 in 3.0 / 2.0 * 20 = 30 ticks, although
// can_harvest wants iron for its drop.
std::uint32_t break_time_ticks(std::uint16_t block, const std::optional<Tool>& tool) {
    float speed = 1.0f;
    auto cls = tool_class(block);
    if (tool && cls && tool->tool_type == *cls) speed = tool_speed(tool->material);
    // Hardness 0 is raised to one tick; fractions are cut off by the cast below.
    float ticks = std::max(block_hardness(block) / speed * 20.0f, 1.0f);
    // A float of 2^32 or more does not fit the result, and casting it would be undefined.
    if (ticks >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(ticks);
}

}  // namespace morvatel::crafting
