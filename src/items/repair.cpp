/*
 * Works out how much durability the inventory's material can restore, shows it as a view, and
 * carries it out. The view and the repair share tool_in, count_of and plan_for, so the panel's
 * numbers match what execute_repair does on an unchanged inventory. Execution makes its checks
 * before it takes any material, so a refusal costs nothing.
 */
#include "items/repair.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "items/item_info.hpp"

namespace morvatel::repair {

namespace {

// The pointer aims into the inventory's own slot, so it lasts only while that slot keeps its item.
const Tool* tool_in(const Inventory& inv, std::size_t slot) {
    if (slot >= HOTBAR_SLOTS || !inv.slots[slot]) return nullptr;
    return inv.slots[slot]->item.as_tool();
}

// Summed in 32 bits and capped, so a large total can't wrap to a small count.
std::uint16_t count_of(const Inventory& inv, MaterialId m) {
    std::uint32_t n = 0;
    for (const Slot& s : inv.slots)
        if (s && s->item == Item::material(m)) n += s->count;
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(n, 65535));
}

struct Plan {
    std::uint16_t restore = 0, units = 0;
};
// Durability must not exceed the maximum, or the unsigned difference wraps; both callers check
// first. With 120 missing, needed is (120 + 49) / 50 = 3: three units restore 120, not 150, while
// two available units restore 100.
Plan plan_for(const Tool& t, std::uint16_t available) {
    const std::uint16_t max = Tool::max_durability(t.tool_type, t.material);
    const std::uint32_t diff = max - t.durability;
    const std::uint32_t needed = (diff + DURABILITY_PER_UNIT - 1) / DURABILITY_PER_UNIT;
    const std::uint32_t used = std::min<std::uint32_t>(available, needed);
    return {static_cast<std::uint16_t>(std::min<std::uint32_t>(diff, used * DURABILITY_PER_UNIT)),
            static_cast<std::uint16_t>(used)};
}

}  // namespace

std::optional<MaterialId> repair_material(ToolMaterial m) {
    switch (m) {
    case ToolMaterial::Iron: return MaterialId::IronIngot;
    case ToolMaterial::Diamond: return MaterialId::Diamond;
    case ToolMaterial::Zedaru: return MaterialId::Zedaru;
    default: return std::nullopt;
    }
}

void apply_repair(Tool& tool, std::uint16_t amount) {
    const std::uint16_t max = Tool::max_durability(tool.tool_type, tool.material);
    // Added in 32 bits so the sum can't wrap before it is capped.
    tool.durability = static_cast<std::uint16_t>(std::min<std::uint32_t>(std::uint32_t{tool.durability} + amount, max));
}

std::optional<RepairOutcome> execute_repair(Inventory& inv, std::size_t slot) {
    const Tool* t = tool_in(inv, slot);
    if (!t) return std::nullopt;
    auto mat = repair_material(t->material);
    if (!mat) return std::nullopt;
    const std::uint16_t avail = count_of(inv, *mat);
    if (t->durability >= Tool::max_durability(t->tool_type, t->material) || avail == 0) return std::nullopt;
    const Plan p = plan_for(*t, avail);
    std::uint32_t owed = p.units;
    // The plan uses no more units than count_of found, so owed reaches 0 by the last slot. The
    // tool's own slot is passed over, as it holds no material.
    for (Slot& s : inv.slots) {
        if (owed == 0) break;
        if (!s || s->item != Item::material(*mat)) continue;
        const std::uint32_t take = std::min<std::uint32_t>(owed, s->count);
        s->count = static_cast<std::uint8_t>(s->count - take);
        owed -= take;
        // An emptied stack becomes an empty slot rather than a stack of zero.
        if (s->count == 0) s.reset();
    }
    apply_repair(*inv.slots[slot]->item.as_tool(), p.restore);
    return RepairOutcome{p.restore, p.restore, p.units};
}

RepairView view_for(const Inventory& inv, std::size_t slot) {
    RepairView v;
    const Tool* t = tool_in(inv, slot);
    if (!t) return v;
    v.tool_name = fmt::format("{} {}", tool_material_name(t->material), tool_type_name(t->tool_type));
    v.durability = t->durability;
    v.max_durability = Tool::max_durability(t->tool_type, t->material);
    auto mat = repair_material(t->material);
    if (!mat) {
        v.blocked_reason = "This tool can't be repaired here (iron, diamond, or zedaru only).";
        return v;
    }
    v.material_name = material_display_name(*mat);
    v.available = count_of(inv, *mat);
    if (t->durability >= v.max_durability) v.blocked_reason = "Already at full durability.";
    else if (v.available == 0) v.blocked_reason = "No repair material in your inventory.";
    else {
        const Plan p = plan_for(*t, v.available);
        v.restore = p.restore;
        v.units = p.units;
    }
    return v;
}

// view_for leaves charged false, so the line says free unless the caller sets charged and
// price_sats.
std::string restore_line(const RepairView& v) {
    const std::string cost = v.charged ? fmt::format("{} sats", v.price_sats) : std::string("free");
    return fmt::format("Restore {} durability  \u00b7  {} {}  \u00b7  {}", v.restore, v.units, v.material_name, cost);
}

}  // namespace morvatel::repair
