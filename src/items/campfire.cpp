/*
 * Holds the campfire rules that need no state of their own: what raw food turns into, the smoke
 * column above a fire, the strike roll and the hover text. Cooking rests on cooked_of, which
 * is_raw_cookable and yield_of consult, so a new dish needs one new case there. The smoke
 * functions change the world and return the cells they touched, while hover_label only reads the
 * fire's data.
 */
#include "items/campfire.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "items/item_info.hpp"
#include "world/block_ids.hpp"

namespace morvatel::campfire {

namespace {
// Fuel and embers count steps of every 4th tick, 20 ticks a second.
std::uint64_t seconds_of(std::uint32_t steps) { return std::uint64_t{steps} * 4 / 20; }
}  // namespace

std::optional<MaterialId> cooked_of(MaterialId raw) {
    switch (raw) {
    case MaterialId::RawBeef: return MaterialId::CookedBeef;
    case MaterialId::RawPorkchop: return MaterialId::CookedPorkchop;
    case MaterialId::RawChicken: return MaterialId::CookedChicken;
    case MaterialId::RawMutton: return MaterialId::CookedMutton;
    case MaterialId::Carrot: return MaterialId::BakedCarrot;
    case MaterialId::Potato: return MaterialId::BakedPotato;
    case MaterialId::Corn: return MaterialId::BakedCorn;
    case MaterialId::RawFish: return MaterialId::CookedFish;
    default: return std::nullopt;
    }
}

bool is_raw_cookable(MaterialId m) { return cooked_of(m).has_value(); }

std::optional<MaterialId> yield_of(const CookSlot& s) {
    if (!s.material) return std::nullopt;
    // A finished item without a cooked form comes back as itself, so a filled place does not yield
    // nothing.
    if (s.progress >= COOK_STEPS) return cooked_of(*s.material).value_or(*s.material);
    return s.material;
}

std::vector<BlockPos> place_smoke_pillar(World& w, std::int32_t x, std::int32_t y, std::int32_t z) {
    std::vector<BlockPos> out;
    for (std::int32_t dy = 1; dy <= SMOKE_HEIGHT; ++dy) {
        // Stops at the first obstacle, so smoke does not appear above a roof: with a block at y +
        // 3 only y + 1 and y + 2 are filled.
        if (w.get_block(x, y + dy, z) != block::AIR) break;
        w.set_block(x, y + dy, z, block::CAMPFIRE_SMOKE);
        out.push_back({x, y + dy, z});
    }
    return out;
}

std::vector<BlockPos> clear_smoke_pillar(World& w, std::int32_t x, std::int32_t y, std::int32_t z) {
    std::vector<BlockPos> out;
    for (std::int32_t dy = 1; dy <= SMOKE_HEIGHT; ++dy) {
        const std::uint16_t id = w.get_block(x, y + dy, z);
        if (id == block::AIR) continue;  // a gap a blast or a break cut into the pillar
        if (id != block::CAMPFIRE_SMOKE) break;
        w.set_block(x, y + dy, z, block::AIR);
        out.push_back({x, y + dy, z});
    }
    return out;
}

std::uint64_t strike_roll(BlockPos p, std::uint64_t tick) {
    // Negative coordinates are widened with their sign, and the unsigned products wrap by
    // definition, so one position and tick give the same roll on each machine.
    auto ext = [](std::int32_t v) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(v)); };
    std::uint64_t r = (ext(p.x) * 73856093ull) ^ (ext(p.y) * 19349663ull) ^ (ext(p.z) * 83492791ull) ^ tick;
    return r * 6364136223846793005ull + 1442695040888963407ull;
}

HoverLabel hover_label(const CampfireData& fire, bool lit, const BlockRegistry& names) {
    HoverLabel out;
    // A lit fire without fuel is not burning; it falls through to the ember or cold text. Fuel is
    // looked at before embers, so a refuelled warm fire reads as ready to light.
    const bool burning = lit && fire.fuel_ticks > 0;
    if (burning) {
        out.title = "Campfire — Lit";
        out.lines.push_back(fmt::format("Fuel: {} s left", seconds_of(fire.fuel_ticks)));
        // Each doubling of the fuel adds one block: 512 steps give 9 - 5 = 4. The clamp holds the
        // radius at 2 up to 128 steps and at 6 from 2048.
        const float radius = std::clamp(std::log2(static_cast<float>(fire.fuel_ticks)) - 5.0f, 2.0f, 6.0f);
        out.lines.push_back(fmt::format("Heat: radius {} blocks", radius));
        if (fire.smoke_ticks > 0) out.lines.push_back("Smoke: on");
    } else if (fire.fuel_ticks > 0) {
        out.title = "Campfire — Ready to light";
        out.lines.push_back(fmt::format("Fuel: {} s", seconds_of(fire.fuel_ticks)));
        out.lines.push_back("Strike with a stick, or use flint & steel");
    } else if (fire.ember_ticks > 0) {
        out.title = "Campfire — Smouldering";
        out.lines.push_back(fmt::format("Still warm for {} s", seconds_of(fire.ember_ticks)));
        out.lines.push_back("Drop fuel to relight");
    } else {
        out.title = "Campfire — Cold";
        out.lines.push_back("Add fuel (wood), then light with a stick or flint & steel");
    }
    bool any = false;
    for (const CookSlot& s : fire.slots) {
        if (!s.material) continue;
        any = true;
        if (s.progress >= COOK_STEPS) {
            // The place holds a material here, so yield_of has a value to dereference.
            out.lines.push_back(fmt::format("Ready: {} (empty hand to take)",
                                            item_name(Item::material(*yield_of(s)), names)));
        } else {
            // Widened before the multiplication so that it cannot overflow; 50 of 200 steps show
            // as 25%.
            const std::uint64_t pct = std::min<std::uint64_t>(std::uint64_t{s.progress} * 100 / COOK_STEPS, 100);
            out.lines.push_back(fmt::format("Cooking: {} — {}%", item_name(Item::material(*s.material), names), pct));
        }
    }
    if (!any && burning) out.lines.push_back("Right-click raw meat to cook");
    return out;
}

}  // namespace morvatel::campfire
