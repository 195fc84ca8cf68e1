/*
 * Turns one press of the use action into fishing, eating or shooting. use_held tries them in that
 * order, and an ItemUse that is not `taken` passes the press on to the next. Fishing spans several
 * presses through fishing_state: 2 is no line out, 0 is waiting and 1 is a bite. A cast moves 2 to
 * 0, fishing_bite moves 0 to 1 once bite_tick is reached, and the next press returns to 2, so
 * fishing_bite has to be called regularly with the same clock.
 */
#include "sim/creatures/combat_items.hpp"

#include <cmath>
#include <fmt/format.h>

#include "entities/entity.hpp"
#include "entities/projectile.hpp"
#include "items/item_info.hpp"
#include "sim/creatures/combat.hpp"
#include "sim/state/player_record.hpp"
#include "sim/state/sim_state.hpp"
#include "world/block_ids.hpp"

namespace morvatel::combat_items {

namespace {

const Slot* held_slot(const PlayerRecord& p) {
    return p.hotbar_slot < HOTBAR_SLOTS ? &p.inventory.slots[p.hotbar_slot] : nullptr;
}

std::optional<ToolType> held_tool_type(const PlayerRecord& p) {
    if (auto t = p.held_tool()) return t->tool_type;
    return std::nullopt;
}

}  // namespace

ItemUse eat(PlayerRecord& p) {
    const Slot* held = held_slot(p);
    if (!held || !*held) return {};
    // Read before a piece is taken, since `held` points into the slot that may then be emptied.
    // Both refusals come before the inventory is touched, so no food is lost.
    auto value = food_value((*held)->item);
    if (!value || !p.may_eat()) return {};
    (void)p.inventory.take_one_from_hotbar(p.hotbar_slot);
    p.eat(*value);
    return {.taken = true, .cooldown = 16};
}

ItemUse shoot(SimState& sim, PlayerRecord& p, std::size_t slot) {
    const auto type = held_tool_type(p);
    if (type != ToolType::Bow && type != ToolType::Slingshot) return {};
    const MaterialId ammo = type == ToolType::Bow ? MaterialId::Arrow : MaterialId::RubberBall;
    // The first matching stack in slot order pays for the shot. Its last piece clears the slot, so
    // no stack with a count of 0 is left behind.
    for (Slot& s : p.inventory.slots) {
        if (!s || s->item != Item::material(ammo)) continue;
        if (s->count <= 1) s.reset();
        else --s->count;
        projectile::shoot(sim.entities, combat::eye_of(p), combat::aim_of(p.yaw, p.pitch),
                          type == ToolType::Bow ? projectile::BOW : projectile::SLINGSHOT, slot);
        return {.taken = true, .cooldown = 8, .wear = p.inventory.use_hotbar_tool(p.hotbar_slot)};
    }
    return {};
}

ItemUse fish(SimState& sim, PlayerRecord& p, std::size_t slot) {
    if (held_tool_type(p) != ToolType::FishingRod) return {};
    const std::uint64_t tick = sim.clock.tick_count;
    if (p.fishing_state == 2) {
        const auto eye = combat::eye_of(p), look = combat::aim_of(p.yaw, p.pitch);
        // Samples the line of sight every half block from 0.5 to 12 and casts at the first sample
        // in water.
        for (int k = 1; k <= 24; ++k) {
            const float d = 0.5f * static_cast<float>(k);
            if (sim.world.get_block(floor_to_i32(eye[0] + d * look[0]), floor_to_i32(eye[1] + d * look[1]),
                                    floor_to_i32(eye[2] + d * look[2])) != block::WATER)
                continue;
            // Mixed from tick and slot, so the same cast always waits equally long. The remainder
            // runs from 0 to 200, which puts the bite 100 to 300 ticks ahead.
            const std::uint64_t h = tick * 0x3B0BA36A51959E83ull + slot * 0x0F2A1C698BD6D047ull;
            p.bite_tick = tick + 100 + h % 201;
            p.fishing_state = 0;
            return {.taken = true, .cooldown = 10, .notice = std::pair{std::string("Line cast. Wait for a bite…"), 2.0},
                    .tone = true};
        }
        // Still counts as taken, so a missed cast does not go on to eating or shooting.
        return {.taken = true, .cooldown = 6, .notice = std::pair{std::string("Aim at water to fish."), 2.0}};
    }
    // Read before the state is reset, as the line comes in whether or not something bit.
    const bool biting = p.fishing_state == 1;
    p.fishing_state = 2;
    if (!biting) return {.taken = true, .cooldown = 10, .notice = std::pair{std::string("You reeled in early — nothing bit."), 2.0}};

    // Of the 100 possible values, 0 to 69 give one fish, 70 to 89 two, 90 to 96 a bone and 97 to
    // 99 leather.
    const std::uint64_t r = (tick * 0xF901935BD39CD045ull + slot * 0xEDFA2B39B941B82Aull) % 100;
    ItemStack caught{Item::material(MaterialId::RawFish), 1};
    if (r >= 97) caught = {Item::material(MaterialId::Leather), 1};
    else if (r >= 90) caught = {Item::material(MaterialId::Bone), 1};
    else if (r >= 70) caught.count = 2;
    const std::string name = item_name(caught.item, sim.registry);
    const unsigned count = caught.count;
    sim::note_challenge(sim, slot, ChallengeEvent::Kind::CatchFish, true);
    auto rest = p.inventory.add_item(caught);
    // What does not fit lies at the player's feet rather than being lost.
    if (rest) spawn_item(sim.entities, p.position, *rest, static_cast<std::uint32_t>(tick * 2654435761u));
    // Only a catch wears the rod here, and its durability stops at 0.
    if (Slot& rod = p.inventory.slots[p.hotbar_slot]; rod)
        if (Tool* t = std::get_if<Tool>(&rod->item.value); t && t->durability > 0) --t->durability;
    return {.taken = true,
            .cooldown = 10,
            .notice = std::pair{rest ? std::string("Caught something — but your bag is full!")
                                     : fmt::format("You caught {}× {}!", count, name),
                                3.0},
            .tone = true};
}

bool fishing_bite(PlayerRecord& p, std::uint64_t tick) {
    // True once per cast, because the state leaves 0 at once; the bite then holds until the player
    // reels in.
    if (p.fishing_state != 0 || tick < p.bite_tick) return false;
    p.fishing_state = 1;
    return true;
}

ItemUse use_held(SimState& sim, PlayerRecord& p, std::size_t slot) {
    if (p.dead) return {};
    if (auto f = fish(sim, p, slot); f.taken) return f;
    if (auto e = eat(p); e.taken) {
        sim::note_challenge(sim, slot, ChallengeEvent::Kind::EatFood, true);
        return e;
    }
    return shoot(sim, p, slot);
}

}  // namespace morvatel::combat_items
