/*
 * Handles a right-click on a campfire or a drying rack with whatever the player's hotbar slot
 * holds. use_campfire picks one action from the block's lit state and the held item, and that
 * action updates the fire's record, the held stack and the world; use_drying_rack works on the
 * rack's record in the same way. Rubbing spans several presses, so its start is kept in the
 * player's friction_strike, which other campfire uses clear. A result that is not taken passes the
 * press on, while a taken one ends it even when nothing changed.
 */
#include "sim/edits/fire_uses.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "items/campfire.hpp"
#include "items/furnace.hpp"
#include "world/block_ids.hpp"
#include "world/lighting.hpp"
#include "common/cell_centre.hpp"

namespace morvatel::edits {

namespace {

void say(EditContext& ctx, std::size_t slot, std::string text) {
    ctx.tell(slot, std::move(text), 2.0);
}

// Goes into the sim's effects and not through the context's events, so it is emitted even where
// nobody reads notices.
void tone(EditContext& ctx, BlockPos p) { emit_effect(ctx.sim.effects, {SimEffect::Kind::UseTone, cell_centre(p), 0, 0}); }

// The change is recorded in every context, while the redraw is dropped when the context has no
// events.
void changed(EditContext& ctx, BlockPos p, std::uint16_t id) {
    ctx.changes.push_back(BlockChange{p.x, p.y, p.z, id, 0});
    ctx.redraw(p);
}

// The unlit fire catches: block, light, the change, and smoke when it has some.
void light(EditContext& ctx, BlockPos p, bool with_smoke) {
    // The cell must hold CAMPFIRE_UNLIT on entry, because the lighting update is told that as the
    // old id.
    World& w = ctx.sim.world;
    w.set_block(p.x, p.y, p.z, block::CAMPFIRE);
    lighting::update_for_block_change(w, p, block::CAMPFIRE_UNLIT, block::CAMPFIRE, ctx.sim.registry);
    ctx.relight(p);
    changed(ctx, p, block::CAMPFIRE);
    const CampfireData* c = w.campfire_at(p);
    if (with_smoke && c && c->smoke_ticks > 0)
        for (BlockPos smoke : campfire::place_smoke_pillar(w, p.x, p.y, p.z)) changed(ctx, smoke, block::CAMPFIRE_SMOKE);
}

// Compares b with the room left above a, since a + b could wrap: with a 10 below the maximum, b =
// 11 gives the maximum and b = 4 is simply added.
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
    return b > std::numeric_limits<std::uint32_t>::max() - a ? std::numeric_limits<std::uint32_t>::max() : a + b;
}

// Null for an empty slot or an index past the hotbar. The pointer leads into the live inventory,
// so take_one_held may empty the slot behind it.
Slot* held_stack(PlayerRecord& s) {
    if (s.hotbar_slot >= HOTBAR_SLOTS || !s.inventory.slots[s.hotbar_slot]) return nullptr;
    return &s.inventory.slots[s.hotbar_slot];
}

// Call it only after held_stack gave a stack, as the slot is read unchecked here.
void take_one_held(PlayerRecord& s) {
    Slot& h = s.inventory.slots[s.hotbar_slot];
    if (h->item.is_block()) (void)s.inventory.take_block_from_hotbar(s.hotbar_slot);
    else if (h->count <= 1) h.reset();
    else --h->count;
}

UseResult strike(EditContext& ctx, std::size_t slot, BlockPos cell, bool flint) {
    PlayerRecord& s = *ctx.players[slot];
    CampfireData& c = ctx.sim.world.campfire_at_mut_or_default(cell);
    if (c.fuel_ticks == 0) {
        say(ctx, slot, "The campfire needs fuel first.");
    } else {
        light(ctx, cell, true);
        tone(ctx, cell);
    }
    // The tool wears whether or not there was fuel to light.
    if (flint)
        if (auto wear = s.inventory.use_hotbar_tool(s.hotbar_slot); wear)
            ctx.worn(slot, *wear);
    s.friction_strike.reset();
    return {true, 8};
}

UseResult rub(EditContext& ctx, std::size_t slot, BlockPos cell) {
    PlayerRecord& s = *ctx.players[slot];
    const CampfireData* c = ctx.sim.world.campfire_at(cell);
    const std::uint64_t now = ctx.sim.clock.tick_count;
    if (!c || c->fuel_ticks == 0) {
        say(ctx, slot, "Add fuel first (wood), then strike to light.");
        s.friction_strike.reset();
        return {true, 8};
    }
    // The first press, or one on a different cell, just notes the cell and the tick. Its cooldown
    // of 0 lets the next press follow at once.
    if (!s.friction_strike || s.friction_strike->first != cell) {
        s.friction_strike = {cell, now};
        return {true, 0};
    }
    // With a start at tick 1000, a press at 1099 still waits and one at 1100 goes on to the roll.
    if (now - s.friction_strike->second < FRICTION_TICKS) return {true, 0};
    // The stick is spent before the roll, so a failed try costs one too.
    take_one_held(s);
    if (campfire::strike_roll(cell, now) % 100 < 70) {
        light(ctx, cell, true);
        tone(ctx, cell);
        say(ctx, slot, "Friction fire started!");
    } else {
        say(ctx, slot, "The stick wasn't dry enough.");
    }
    s.friction_strike.reset();
    return {true, 16};
}

UseResult feed(EditContext& ctx, BlockPos cell, PlayerRecord& s, const Item& item, std::uint32_t value) {
    take_one_held(s);
    // Feeding a fire with no record yet makes one, so the fuel is not lost.
    CampfireData& c = ctx.sim.world.campfire_at_mut_or_default(cell);
    // Worked out before the fuel is added, while 0 still shows a burnt-out fire. Embers then light
    // the new fuel without a strike; a cold fire just stores it.
    const bool relight = c.fuel_ticks == 0 && c.ember_ticks > 0;
    c.fuel_ticks = saturating_add(c.fuel_ticks, value);
    if (relight) c.ember_ticks = 0;
    if (item == Item::material(MaterialId::GreenLog)) c.smoke_ticks = saturating_add(c.smoke_ticks, 1200);
    if (item == Item::block(block::OAK_LEAVES)) c.smoke_ticks = saturating_add(c.smoke_ticks, 60);
    if (relight && ctx.sim.world.get_block(cell.x, cell.y, cell.z) == block::CAMPFIRE_UNLIT) light(ctx, cell, false);
    tone(ctx, cell);
    return {true, 4};
}

// The food goes into the first empty place, lit or not. With no place free, or no record for the
// fire, the press is taken but the food stays in hand.
UseResult cook(EditContext& ctx, std::size_t slot, BlockPos cell, PlayerRecord& s, MaterialId raw) {
    CampfireData* c = ctx.sim.world.block_entity_mut<CampfireData>(cell);
    if (!c) return {true, 0};
    for (CookSlot& place : c->slots) {
        if (place.material) continue;
        place = CookSlot{raw, 0};
        take_one_held(s);
        tone(ctx, cell);
        const bool burning =
            ctx.sim.world.get_block(cell.x, cell.y, cell.z) == block::CAMPFIRE && c->fuel_ticks > 0;
        say(ctx, slot, burning ? "On the fire — cooking…" : "On the fire — light it to start cooking");
        sim::note_challenge(ctx.sim, slot, ChallengeEvent::Kind::CookAtCampfire, false);
        return {true, 4};
    }
    return {true, 0};
}

UseResult take_cooked(EditContext& ctx, std::size_t slot, BlockPos cell, PlayerRecord& s) {
    CampfireData* c = ctx.sim.world.block_entity_mut<CampfireData>(cell);
    if (!c) return {true, 0};
    for (CookSlot& place : c->slots) {
        if (!place.material || place.progress < campfire::COOK_STEPS) continue;
        ItemStack food{Item::material(*campfire::yield_of(place)), 1};
        // add_item returns what did not fit. With a single item that means nothing was stored, so
        // the place keeps its food for a later try.
        if (s.inventory.add_item(food)) {
            say(ctx, slot, "Inventory full");
            return {true, 0};
        }
        place = CookSlot{};
        emit_effect(ctx.sim.effects, {SimEffect::Kind::UseTone, cell_centre(cell), 0, 0});
        return {true, 4};
    }
    return {true, 0};
}

}  // namespace

UseResult use_campfire(EditContext& ctx, std::size_t slot, BlockPos cell) {
    World& w = ctx.sim.world;
    const std::uint16_t id = w.get_block(cell.x, cell.y, cell.z);
    if (id != block::CAMPFIRE && id != block::CAMPFIRE_UNLIT) return {};
    PlayerRecord& s = *ctx.players[slot];
    Slot* held = held_stack(s);
    const bool unlit = id == block::CAMPFIRE_UNLIT;
    // These tests come before the fuel test, so a stick used on an unlit fire is rubbed and never
    // fed to it.
    if (held && unlit) {
        if (const Tool* t = (*held)->item.as_tool(); t && t->tool_type == ToolType::FlintAndSteel)
            return strike(ctx, slot, cell, true);
        if ((*held)->item == Item::material(MaterialId::MagnesiumFirestarter)) return strike(ctx, slot, cell, false);
        if ((*held)->item == Item::material(MaterialId::Stick)) return rub(ctx, slot, cell);
    }
    s.friction_strike.reset();
    if (!held) return take_cooked(ctx, slot, cell, s);
    // A copy, because feed still reads the item after take_one_held may have emptied the slot.
    const Item item = (*held)->item;
    if (auto v = furnace::fuel_value(item)) return feed(ctx, cell, s, item, *v);
    if (auto m = item.material_id(); m && campfire::is_raw_cookable(*m)) return cook(ctx, slot, cell, s, *m);
    return {true, 0};
}

UseResult use_drying_rack(EditContext& ctx, std::size_t slot, BlockPos cell) {
    World& w = ctx.sim.world;
    if (w.get_block(cell.x, cell.y, cell.z) != block::DRYING_RACK) return {};
    PlayerRecord& s = *ctx.players[slot];
    DryingRackData& rack = w.drying_racks[cell];
    Slot* held = held_stack(s);
    if (held && (*held)->item == Item::material(MaterialId::GreenLog)) {
        if (!rack.try_place_green()) {
            say(ctx, slot, "Rack full");
            return {true, 4};
        }
        take_one_held(s);
        tone(ctx, cell);
        say(ctx, slot, "Log added — drying");
        return {true, 4};
    }
    if (held) return {true, 0};
    if (rack.take_mature()) {
        if (s.inventory.add_item({Item::material(MaterialId::SeasonedLog), 1})) {
            // take_mature has already removed the log, so it goes back with its drying steps full
            // and does not start over.
            if (auto i = rack.empty_slot()) rack.slots[*i] = RackSlot{LogSpecies::Green, RACK_DRY_STEPS};
            say(ctx, slot, "Inventory full");
            return {true, 0};
        }
        tone(ctx, cell);
        say(ctx, slot, "Seasoned log!");
        return {true, 4};
    }
    say(ctx, slot, fmt::format("Not ready yet — {}%", static_cast<long>(std::lround(rack.max_progress() * 100.0f))));
    return {true, 4};
}

}  // namespace morvatel::edits
