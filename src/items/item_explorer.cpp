/*
 * Builds the explorer's flat item list, narrows it by tab and text, counts an item in an inventory
 * and adds stacks to one. Each entry is built once with its display name and a lower-cased copy,
 * so filtering only compares strings. The filtered result points into the caller's vector, which
 * must therefore outlive it and not be resized meanwhile.
 */
#include "items/item_explorer.hpp"

#include <fmt/format.h>

#include <cctype>
#include <memory>

#include "items/item_info.hpp"
#include "items/recipe_book.hpp"

namespace morvatel::inventory_explorer {

namespace {

// The lower-cased copy is taken before the moves in the return, which leave the locals
// unspecified. The unsigned char cast matters because tolower is undefined for negative values.
ExplorerEntry entry(Item item, std::uint8_t kind, const BlockRegistry& blocks) {
    std::string name = item_name(item, blocks);
    std::string lowered = name;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return {std::move(item), std::move(name), std::move(lowered), kind};
}

std::vector<ExplorerEntry> build(const BlockRegistry& blocks) {
    std::vector<ExplorerEntry> out;
    // Starts at 1, so block id 0 is not listed.
    for (std::size_t id = 1; id < blocks.size(); ++id)
        out.push_back(entry(Item::block(static_cast<std::uint16_t>(id)), KIND_BLOCK, blocks));
    auto material = [&](std::size_t i) { out.push_back(entry(Item::material(static_cast<MaterialId>(i)), KIND_MATERIAL, blocks)); };
    // Push order is list order: the two buckets sit between materials 46 and 47. The bounds are
    // literals, so a material numbered above 158 needs them raised.
    for (std::size_t i = 0; i <= 46; ++i) material(i);
    material(static_cast<std::size_t>(MaterialId::WaterBucket));
    material(static_cast<std::size_t>(MaterialId::LavaBucket));
    for (std::size_t i = 47; i <= 158; ++i) material(i);
    for (auto t : {ToolType::Pickaxe, ToolType::Axe, ToolType::Sword, ToolType::Shovel, ToolType::Hoe})
        for (auto m : {ToolMaterial::Wood, ToolMaterial::Stone, ToolMaterial::Iron, ToolMaterial::Diamond,
                       ToolMaterial::Zedaru})
            out.push_back(entry(Item::tool_new(t, m), KIND_TOOL, blocks));
    out.push_back(entry(Item::tool_new(ToolType::Bow, ToolMaterial::Wood), KIND_TOOL, blocks));
    out.push_back(entry(Item::tool_new(ToolType::FlintAndSteel, ToolMaterial::Iron), KIND_TOOL, blocks));
    out.push_back(entry(Item::tool_new(ToolType::Shears, ToolMaterial::Iron), KIND_TOOL, blocks));
    for (auto t : {ToolType::FishingRod, ToolType::Slingshot, ToolType::Eraser, ToolType::DraftingStamp})
        out.push_back(entry(Item::tool_new(t, ToolMaterial::Wood), KIND_TOOL, blocks));
    // Armour is filed under KIND_TOOL, so it shares the tools tab.
    for (auto [slot, mat] : armour::all_armour_combos())
        out.push_back(entry(Item::armour(slot, mat, armour_max_durability(slot, mat)), KIND_TOOL, blocks));
    return out;
}

// Tools and armour match on type and material alone, so a worn iron pickaxe equals a new one, and
// any two plans match. The kind test comes first because the as_tool and as_armour results for b
// are dereferenced unchecked.
bool same_kind_of_item(const Item& a, const Item& b) {
    if (a.kind() != b.kind()) return false;
    if (auto* t = a.as_tool()) return t->tool_type == b.as_tool()->tool_type && t->material == b.as_tool()->material;
    if (auto* p = a.as_armour()) return p->slot == b.as_armour()->slot && p->material == b.as_armour()->material;
    if (a.is_plan()) return true;
    return a == b;
}

}  // namespace

std::string_view kind_label(std::uint8_t kind) {
    switch (kind) {
    case KIND_BLOCK: return "[B]";
    case KIND_TOOL: return "[T]";
    case KIND_MATERIAL: return "[M]";
    default: return "[?]";
    }
}

std::vector<ExplorerEntry> enumerate_all_items(const BlockRegistry& blocks) { return build(blocks); }

std::vector<const ExplorerEntry*> filter_entries(const std::vector<ExplorerEntry>& entries, std::uint8_t tab,
                                                 std::string_view filter) {
    const std::string query = recipe_book_ui::normalise_query(filter);
    // As a signed byte TAB_ALL (255) becomes -1, so it and 0 show everything, while kinds 1 to 3
    // stay positive.
    const bool all = static_cast<std::int8_t>(tab) <= 0;
    std::vector<const ExplorerEntry*> out;
    for (const auto& e : entries)
        if ((all || e.kind == tab) && (query.empty() || e.lowered.find(query) != std::string::npos)) out.push_back(&e);
    return out;
}

unsigned held_count(const Inventory& inv, const Item& item) {
    unsigned n = 0;
    for (const Slot& s : inv.slots)
        if (s && same_kind_of_item(s->item, item)) n += s->count;
    return n;
}

std::string give(Inventory& inv, const ItemStack& stack, const BlockRegistry& blocks) {
    std::string name = item_name(stack.item, blocks);
    // What fits is added; the explorer's items cost nothing, so the rest just lapses.
    const auto rest = inv.add_item(stack);
    if (!rest) return "Added " + name + " to inventory";
    // Nothing went in. Otherwise a stack of 64 with 10 left over reports 54 of 64.
    if (rest->count >= stack.count) return "Inventory full — can't add " + name;
    return fmt::format("Inventory full — added {} of {} {}", stack.count - rest->count, stack.count, name);
}

}  // namespace morvatel::inventory_explorer
