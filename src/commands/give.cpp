// Reads a typed item name: blocks first, then tools, materials and the test plan.
#include <unordered_map>

#include <fmt/format.h>

#include "commands/builtins.hpp"
#include "commands/parser.hpp"
#include "world/block.hpp"

namespace morvatel::commands::give {

namespace {

// Built on the first call and kept for the rest of the run. The registry is needed only while
// building, because the ids are copied out. The keys are views, so the text of the name table must
// outlive the map.
const std::unordered_map<std::string_view, std::uint16_t>& block_ids() {
    static const auto MAP = [] {
        BlockRegistry registry;
        std::unordered_map<std::string_view, std::uint16_t> out;
        // A name whose block the registry does not know is left out, so it later reads as no
        // block. If a name occurs twice, emplace keeps the first.
        for (auto [name, registry_name] : block_name_table())
            if (auto id = registry.id_of(registry_name)) out.emplace(name, *id);
        return out;
    }();
    return MAP;
}

const std::unordered_map<std::string_view, MaterialId>& material_ids() {
    static const auto MAP = [] {
        std::unordered_map<std::string_view, MaterialId> out;
        for (auto [name, m] : material_name_table()) out.emplace(name, m);
        return out;
    }();
    return MAP;
}

// Takes words that are already in lower case with '_' for '-', as resolve_item prepares them.
std::optional<ToolMaterial> material_word(std::string_view w) {
    if (w == "wood" || w == "wooden") return ToolMaterial::Wood;
    if (w == "stone") return ToolMaterial::Stone;
    if (w == "iron") return ToolMaterial::Iron;
    if (w == "diamond") return ToolMaterial::Diamond;
    if (w == "gem" || w == "zedaru" || w == "orange" || w == "orangegem" || w == "orange_gem") return ToolMaterial::Zedaru;
    return std::nullopt;
}

std::optional<ToolType> tool_word(std::string_view w) {
    if (w == "pickaxe") return ToolType::Pickaxe;
    if (w == "axe") return ToolType::Axe;
    if (w == "sword") return ToolType::Sword;
    if (w == "shovel") return ToolType::Shovel;
    if (w == "hoe") return ToolType::Hoe;
    return std::nullopt;
}

// Tools that are typed without a material word, each with one fixed material. Their third value is
// written here instead of coming from Tool::max_durability. tool_word knows none of them, so
// "iron_bow" is not read as a bow.
std::optional<Tool> special_tool(std::string_view n) {
    if (n == "bow") return Tool{ToolType::Bow, ToolMaterial::Wood, 59};
    if (n == "rod" || n == "fishingrod" || n == "fishing_rod") return Tool{ToolType::FishingRod, ToolMaterial::Wood, 64};
    if (n == "sling" || n == "slingshot") return Tool{ToolType::Slingshot, ToolMaterial::Wood, 64};
    if (n == "eraser" || n == "rubber_eraser") return Tool{ToolType::Eraser, ToolMaterial::Wood, 32};
    if (n == "stamp" || n == "drafting_stamp") return Tool{ToolType::DraftingStamp, ToolMaterial::Wood, 32};
    if (n == "shears") return Tool{ToolType::Shears, ToolMaterial::Iron, 238};
    if (n == "lighter" || n == "flintandsteel" || n == "flint_and_steel")
        return Tool{ToolType::FlintAndSteel, ToolMaterial::Iron, 65};
    return std::nullopt;
}

}  // namespace

// Tries the readings in a fixed order and takes the first that fits, so a block wins over a
// material of the same name. Blocks and materials get the asked count, with 0 raised to 1; tools
// and the plan come as a single item whatever the count.
Result<ItemStack> resolve_item(std::string_view name, std::uint8_t count) {
    std::string n = to_lower(name);
    for (char& c : n)
        if (c == '-') c = '_';
    std::uint8_t many = std::max<std::uint8_t>(count, 1);
    if (auto it = block_ids().find(n); it != block_ids().end()) return ItemStack{Item::block(it->second), many};
    // Splits at the last underscore because the material may contain one itself:
    // "orange_gem_sword" gives "orange_gem" and "sword". Both halves must be known; "fishing_rod"
    // fails on "fishing" and goes on to the special tools.
    if (auto cut = n.rfind('_'); cut != std::string::npos) {
        auto material = material_word(std::string_view(n).substr(0, cut));
        auto type = tool_word(std::string_view(n).substr(cut + 1));
        if (material && type) return ItemStack{Item::tool(*type, *material, Tool::max_durability(*type, *material)), 1};
    }
    if (auto t = special_tool(n)) return ItemStack{Item{*t}, 1};
    if (auto it = material_ids().find(n); it != material_ids().end()) return ItemStack{Item::material(it->second), many};
    if (n == "plan" || n == "test_plan" || n == "debug_plan") return ItemStack{Item::plan(PlanData::debug_3x3_stone()), 1};
    // The message quotes the name as typed, not the lower-case form used for the search.
    return fail(fmt::format(
        "unknown item: '{}' (try /give stone, /give wooden_pickaxe, /give bow, /give arrow, /give coal, etc.)", name));
}

}  // namespace morvatel::commands::give
